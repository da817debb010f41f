/*
 * Checks how a link is picked out of clipboard text and how the last used collection is
 * remembered. A stub clipboard hands a fixed text to the link search, and a table pairs such texts
 * with the link expected. The collection test goes through a preferences file, and results are
 * obtained with test::await.
 */
#include "platform/clipboard.h"
#include "services/preferences.h"
#include "usecases/quick_save.h"

#include <QTemporaryDir>

#include "support/await.h"

#include <gtest/gtest.h>

using namespace kepto;

namespace {

// Gives the same text on every call, or nullopt for a clipboard without text, so the system
// clipboard plays no part in the result.
class FixedClipboard : public Clipboard {
public:
    explicit FixedClipboard(std::optional<QString> text)
        : m_text(std::move(text))
    {
    }
    std::optional<QString> text() override { return m_text; }

private:
    std::optional<QString> m_text;
};

struct LinkCase {
    const char* name;
    std::optional<QString> clipboard;
    std::optional<QString> link;
};

class ClipboardLink : public testing::TestWithParam<LinkCase> {};

} // namespace

TEST_P(ClipboardLink, FindsFirstLink)
{
    FixedClipboard clipboard(GetParam().clipboard);
    EXPECT_EQ(test::await(QuickSave::urlFromClipboard(clipboard)), GetParam().link);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClipboardLink,
    testing::Values(
        LinkCase{"two_links_first_wins", u"see https://a.example/x and http://b.example/y"_qs, u"https://a.example/x"_qs},
        LinkCase{"plain_http", u"http://a.example"_qs, u"http://a.example"_qs},
        LinkCase{"upper_case_scheme", u"HTTPS://A.EXAMPLE/x"_qs, std::nullopt},
        LinkCase{"mixed_case_scheme", u"Https://a.example/x"_qs, std::nullopt},
        LinkCase{"scheme_alone", u"https://"_qs, std::nullopt},
        LinkCase{"scheme_then_space", u"https:// a.example"_qs, std::nullopt},
        LinkCase{"closing_parenthesis_kept", u"(https://a.example/x)"_qs, u"https://a.example/x)"_qs},
        LinkCase{"full_stop_kept", u"Read https://a.example/x."_qs, u"https://a.example/x."_qs},
        LinkCase{"ideographic_space_ends", u"https://a.example/가\u3000다음"_qs, u"https://a.example/가"_qs},
        LinkCase{"no_break_space_ends", u"https://a.example/x\u00A0y"_qs, u"https://a.example/x"_qs},
        LinkCase{"tab_ends", u"https://a.example/x\ty"_qs, u"https://a.example/x"_qs},
        LinkCase{"line_break_ends", u"line1\nhttps://a.example/x\r\nline3"_qs, u"https://a.example/x"_qs},
        LinkCase{"no_link", u"just words"_qs, std::nullopt},
        LinkCase{"empty_text", QString(), std::nullopt},
        LinkCase{"no_text", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LastCollection, RoundTripAndReplace)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("preferences.json")));
    EXPECT_EQ(test::await(QuickSave::lastCollection(prefs)), std::nullopt);

    test::await(QuickSave::setLastCollection(prefs, u"c-1"_qs));
    test::await(QuickSave::setLastCollection(prefs, u"c-2"_qs));
    EXPECT_EQ(test::await(QuickSave::lastCollection(prefs)), u"c-2"_qs);

    // A second store on the same path shows that the id was saved, and under which key.
    Preferences reopened(prefs.filePath());
    EXPECT_EQ(reopened.getString(u"last_collection_id"_qs), u"c-2"_qs);
}
