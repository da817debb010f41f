/*
 * Checks canonicalUrl against a tab-separated fixture table and against a few odd addresses listed
 * in code. The expected column is also fed back in, since a canonical address has to map to
 * itself. A table that cannot be opened comes back empty, which the row count check in the first
 * test reports as a failure.
 */
#include "core/canonical_url.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

struct Case {
    QString input;
    QString expected;
};

// The table the backend's SQL form is held to as well.
QList<Case> cases()
{
    QFile file(QStringLiteral(KEPTO_FIXTURES_DIR "/canonical_urls.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Case> result;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> parts = line.split('\t');
        // A row needs exactly one tab; lines with another number of columns are dropped without a
        // message.
        if (parts.size() == 2)
            result.append({QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1])});
    }
    return result;
}

TEST(CanonicalUrl, MatchesTheSharedTable)
{
    const QList<Case> table = cases();
    // Keeps the loop below from passing on an empty or badly split table.
    ASSERT_GE(table.size(), 20);
    for (const Case& c : table)
        EXPECT_EQ(kepto::canonicalUrl(c.input).toStdString(), c.expected.toStdString()) << c.input.toStdString();
}

TEST(CanonicalUrl, IsStableWhenAppliedAgain)
{
    for (const Case& c : cases())
        EXPECT_EQ(kepto::canonicalUrl(c.expected).toStdString(), c.expected.toStdString());
}

TEST(CanonicalUrl, KeepsOddAuthoritiesAsWritten)
{
    const std::pair<const char*, const char*> table[] = {
        {"https://user@EXAMPLE.com:443", "https://user@example.com/"},
        {"http://example.com:", "http://example.com:/"},
        {"https://[::1", "https://[::1/"},
        {"https://", "https:///"},
        {"HTTP://a.example?utm_x=1#f", "http://a.example/"},
    };
    for (const auto& [input, expected] : table)
        EXPECT_EQ(kepto::canonicalUrl(QString::fromUtf8(input)).toStdString(), expected) << input;
}

} // namespace
