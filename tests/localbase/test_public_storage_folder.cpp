// Public storage objects read from a folder: what is served, and that no name
// reaches a file outside its bucket (links included).
#include "public_storage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using localbase::HttpRequest;
using localbase::HttpResponse;
using localbase::PublicStorage;

namespace {

// A test path is this prefix plus "bucket/name", with percent escapes left as a client would send
// them.
const QByteArray kPrefix = "/storage/v1/object/public/";

// A failed open ends only this helper; the failure is recorded and SetUp goes on. The file is
// flushed and closed when it leaves scope.
void write(const QString& path, const QByteArray& bytes)
{
    // Makes missing parent folders, so the first file written into a bucket also creates that
    // bucket.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives the first header whose name matches in any letter case. A missing header reads as empty,
// so comparing it with an expected value fails instead of crashing.
QByteArray header(const HttpResponse& response, const QByteArray& name)
{
    for (const auto& [key, value] : response.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Builds a new tree for each test: the bucket "legal" under root, plus a "secret" folder beside
// root that no request may reach.
class PublicStorageFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString root = dir.filePath("root");
        write(root + "/legal/terms.html", "<img src=\"{{origin}}/a.png\">약관");
        // 0x89 alone is not valid UTF-8, so the bytes would come back changed if the image were
        // handled as text.
        write(root + "/legal/logo.png", "\x89PNG\r\n");
        write(root + "/legal/style.css", "body{}");
        write(root + "/legal/notes.txt", "plain");
        write(root + "/legal/.hidden.html", "hidden");
        // One byte over the cap, the smallest size that must be refused.
        write(root + "/legal/big.png", QByteArray(PublicStorage::kMaxObjectBytes + 1, 'x'));
        write(root + "/outside.html", "next to the buckets");
        write(dir.filePath("secret/key.html"), "outside the root");
        // The target exists and has a served type, so a 404 for the link can only come from the
        // link check. Creation is asserted because a missing link would give 404 too.
        ASSERT_TRUE(QFile::link(root + "/outside.html", root + "/legal/escape.html"));
        ASSERT_TRUE(QFile::link(dir.filePath("secret"), root + "/linked"));
        storage = std::make_unique<PublicStorage>(root, "http://127.0.0.1:9");
    }

    // Calls the handler directly, without a server or socket.
    HttpResponse get(const QByteArray& rawPath, const QByteArray& method = "GET") const
    {
        HttpRequest request;
        request.method = method;
        request.rawPath = rawPath;
        // Both forms are filled in: for "legal/%2e%2e/outside.html" rawPath keeps the escapes
        // while path holds "legal/../outside.html".
        request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath));
        return storage->handle(request);
    }

    // Declared before storage, so the folder is removed only after the storage object is gone.
    QTemporaryDir dir;
    std::unique_ptr<PublicStorage> storage;
};

TEST_F(PublicStorageFolder, ServesFilesOfKnownTypesWithTheOriginFilledIntoPages)
{
    const struct {
        QByteArray name;
        QByteArray type;
        QByteArray body;
    } cases[] = {
        {"legal/terms.html", "text/html; charset=utf-8", "<img src=\"http://127.0.0.1:9/a.png\">약관"},
        {"legal/logo.png", "image/png", "\x89PNG\r\n"},
        {"legal/style.css", "text/css; charset=utf-8", "body{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const HttpResponse response = get(kPrefix + c.name);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(header(response, "Content-Type"), c.type);
        EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(response.body, c.body);
    }
}

TEST_F(PublicStorageFolder, EverythingElseIsNotFound)
{
    const QByteArray paths[] = {
        kPrefix + "legal/missing.html",
        kPrefix + "legal/notes.txt",           // a type not served
        kPrefix + "legal/.hidden.html",
        kPrefix + "legal/big.png",             // over the size cap
        kPrefix + "legal/escape.html",         // a link out of the bucket
        kPrefix + "linked/key.html",           // a bucket linked out of the root
        kPrefix + "legal/../outside.html",
        kPrefix + "legal/%2e%2e/outside.html",
        kPrefix + "legal/..%2Foutside.html",
        kPrefix + "legal%2Fterms.html",
        kPrefix + "legal/..\\outside.html",
        kPrefix + "legal/%5C..%5Coutside.html",
        kPrefix + "/etc/passwd",
        kPrefix + "legal//terms.html",
        kPrefix + "legal/sub/terms.html",
        kPrefix + "Legal/terms.html",
        kPrefix + "legal",
        kPrefix,
        "/storage/v1/object/public",
        kPrefix + "legal/" + QByteArray(129, 'a') + ".png",
    };
    for (const QByteArray& path : paths) {
        // The path with the 129-letter name is 165 bytes long; the cut keeps the failure message
        // readable.
        SCOPED_TRACE(path.left(120).toStdString());
        const HttpResponse response = get(path);
        EXPECT_EQ(response.status, 404);
        // The body is the same for every path, so an answer does not tell a refused file from a
        // missing one.
        EXPECT_EQ(response.body, R"({"statusCode":"404","error":"not_found","message":"Object not found"})");
    }
}

TEST_F(PublicStorageFolder, OnlyReadingMethodsAreAllowed)
{
    for (const QByteArray method : {"POST", "PUT", "PATCH", "DELETE"}) {
        SCOPED_TRACE(method.toStdString());
        // GET serves this page with 200, so a 405 here comes from the method alone.
        const HttpResponse response = get(kPrefix + "legal/terms.html", method);
        EXPECT_EQ(response.status, 405);
        EXPECT_EQ(header(response, "Allow"), "GET, HEAD");
    }
    EXPECT_EQ(get(kPrefix + "legal/terms.html", "HEAD").status, 200);
}

} // namespace
