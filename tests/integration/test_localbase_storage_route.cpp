// The pages localbase serves as public storage objects, asked for over a raw
// connection so that every request target reaches the server exactly as written.
#include "support/localbase_env.h"

#include <QFile>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>

using namespace kepto::test;

namespace {

// Filled by ask(); a field keeps its default when the answer has nothing for it, so a missing
// header reads as an empty value.
struct RawAnswer {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// One request on its own connection, read up to the end its Content-Length gives.
RawAnswer ask(const QUrl& base, const QByteArray& method, const QByteArray& target)
{
    // The waitFor calls below drive this socket without an event loop; each blocks for at most ten
    // seconds.
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    if (!socket.waitForConnected(10000))
        throw std::runtime_error("cannot connect to localbase");
    socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: " + base.authority().toUtf8()
                 + "\r\nContent-Length: 0\r\n\r\n");
    QByteArray raw;
    RawAnswer answer;
    // Stays -1 until the blank line that ends the head has been found.
    qsizetype headEnd = -1;
    qint64 length = 0;
    // The 4 counts the bytes of the blank line itself. With the head ending at offset 120 and a
    // Content-Length of 10, reading goes on until 134 bytes have arrived.
    while (headEnd < 0 || raw.size() < headEnd + 4 + length) {
        if (!socket.waitForReadyRead(10000))
            throw std::runtime_error("no complete answer to " + target.toStdString());
        raw += socket.readAll();
        // The head is parsed once, when its end first shows up. Before that there is too little to
        // parse, and after it further reads just extend the body.
        if (headEnd >= 0 || (headEnd = raw.indexOf("\r\n\r\n")) < 0)
            continue;
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed() takes
        // off the header values below.
        const QList<QByteArray> lines = raw.left(headEnd).split('\n');
        // The second word of the status line: "HTTP/1.1 404 Not Found" gives 404. A line without
        // one gives 0.
        answer.status = lines.value(0).split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Cutting at the first colon keeps values that contain colons whole.
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                answer.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // An answer to HEAD states the length of a body it does not send. Waiting for those bytes
        // would end in a timeout, so the length stays 0.
        if (method != "HEAD")
            length = answer.headers.value("content-length").toLongLong();
    }
    answer.body = raw.mid(headEnd + 4);
    return answer;
}

class PublicStorageRoute : public ::testing::Test {
protected:
    // Must stay above base, which is initialised from env.url.
    LocalbaseEnv env = LocalbaseEnv::load();
    QUrl base{env.url};
    const QByteArray prefix = "/storage/v1/object/public/";
};

TEST_F(PublicStorageRoute, ServesTheLegalAndDemoObjectsOfTheRepository)
{
    const QByteArray origin = env.url.toUtf8();
    // One row per expected fragment, so a page with two fragments to check appears twice.
    const struct {
        QByteArray name;
        QByteArray type;
        QByteArray contains;
    } cases[] = {
        {"legal/terms.html", "text/html; charset=utf-8", "이용약관"},
        {"legal/terms.html", "text/html; charset=utf-8", "이 문서는 개발용 자리표시 문서입니다."},
        {"legal/privacy.html", "text/html; charset=utf-8", "개인정보 처리방침"},
        {"demo/jeju.html", "text/html; charset=utf-8",
         "<meta property=\"og:image\" content=\"" + origin + "/storage/v1/object/public/demo/jeju.png\">"},
        {"demo/jeju.png", "image/png", "\x89PNG\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const RawAnswer answer = ask(base, "GET", prefix + c.name);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.headers.value("content-type"), c.type);
        EXPECT_TRUE(answer.body.contains(c.contains));
        EXPECT_FALSE(answer.body.contains("{{origin}}"));
    }

    QFile picture(QStringLiteral(KEPTO_SOURCE_DIR "/localbase/storage/demo/jeju.png"));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_EQ(ask(base, "GET", prefix + "demo/jeju.png").body, picture.readAll());
    const RawAnswer head = ask(base, "HEAD", prefix + "demo/jeju.png");
    EXPECT_EQ(head.status, 200);
    // size() is the length of the whole file, so it still holds after readAll() has moved to the
    // end.
    EXPECT_EQ(head.headers.value("content-length").toLongLong(), picture.size());
    EXPECT_TRUE(head.body.isEmpty());
}

TEST_F(PublicStorageRoute, RefusesUnknownNamesTraversalAndWrites)
{
    // The 404 rows spell a path in unusual ways: plain and encoded dot segments, encoded slashes,
    // backslashes, a doubled slash and a name starting with a dot. The 405 rows name existing
    // objects, so the method alone is refused.
    const struct {
        QByteArray method;
        QByteArray target;
        int status;
    } cases[] = {
        {"GET", prefix + "demo/missing.html", 404},
        {"GET", prefix + "legal/../../../localbase/main.cpp", 404},
        {"GET", prefix + "legal/%2e%2e/%2e%2e/%2e%2e/README.md", 404},
        {"GET", prefix + "legal%2Fterms.html", 404},
        {"GET", prefix + "demo/..%2F..%2Fdemo%2Fjeju.html", 404},
        {"GET", prefix + "legal/..\\..\\..\\README.md", 404},
        {"GET", prefix + "/etc/passwd", 404},
        {"GET", prefix + "demo/.page.css", 404},
        {"POST", prefix + "legal/terms.html", 405},
        {"DELETE", prefix + "demo/jeju.png", 405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.method + ' ' + c.target).toStdString());
        const RawAnswer answer = ask(base, c.method, c.target);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_TRUE(answer.headers.value("content-type").startsWith("application/json"));
        // The error body repeats the status as a JSON string, not as a number: "statusCode":"404".
        EXPECT_TRUE(answer.body.contains("\"statusCode\":\"" + QByteArray::number(c.status) + "\""));
    }
}

} // namespace
