// A whole import of a 100,000-link bookmark file through ImportRunner (read, plan, store;
// page details answered at once, as the network is not what is measured), on the localbase
// instance in $LOCALBASE_DIR. Prints "RESULT <name> <value>" lines:
//   import_run_links        links in the file
//   import_run_file_kib     the file's size
//   import_run_peak_kib     peak resident memory above the memory held before the import
//   import_run_ms           the whole import
//   import_run_stall_ms     the interface thread's longest stretch without serving its events
// BENCH_IMPORT_LINKS (100000).
#include "usecases/details_filler.h"
#include "usecases/import_runner.h"

#include "integration/datalayer_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace kepto;
using namespace kepto::test;

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Links in nested folders, as a browser writes them: dates, a tag now and then, a note now and then.
QByteArray bookmarkFile(int links)
{
    QByteArray html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                      "charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    const int folders = 40;
    for (int folder = 0; folder < folders; ++folder) {
        html += "    <DT><H3 ADD_DATE=\"1600000000\">폴더 " + QByteArray::number(folder) + "</H3>\n    <DL><p>\n";
        html += "        <DT><H3>하위 " + QByteArray::number(folder) + "</H3>\n        <DL><p>\n";
        for (int i = folder; i < links; i += folders) {
            html += "            <DT><A HREF=\"https://site" + QByteArray::number(i % 997) + ".example.com/articles/"
                    + QByteArray::number(i) + "?utm_source=feed\" ADD_DATE=\"" + QByteArray::number(1'500'000'000 + i)
                    + "\"" + (i % 3 == 0 ? " TAGS=\"reading,t" + QByteArray::number(i % 50) + "\"" : QByteArray())
                    + ">Saved article number " + QByteArray::number(i) + " about things</A>\n";
            if (i % 5 == 0)
                html += "            <DD>A note on " + QByteArray::number(i) + ", kept from the bookmark file\n";
        }
        html += "        </DL><p>\n    </DL><p>\n";
    }
    html += "</DL><p>\n";
    return html;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int links = qEnvironmentVariableIsSet("BENCH_IMPORT_LINKS") ? qEnvironmentVariableIntValue("BENCH_IMPORT_LINKS")
                                                                       : 100'000;
    try {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bookmarks.html"));
        qint64 fileBytes = 0;
        {
            const QByteArray bytes = bookmarkFile(links);
            fileBytes = bytes.size();
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                throw std::runtime_error("cannot write the bookmark file");
        }
        auto installation = signedInInstallation(LocalbaseEnv::load(), QStringLiteral("bench-import"));
        ImportBackend backend = ImportBackend::over(*installation->supabase);
        backend.makeFiller = [](QObject* parent) {
            return std::make_unique<DetailsFiller>([](QString) -> QCoro::Task<OgFetched> { co_return OgFetched{}; },
                                                   [](QString, OgMetadata, bool) -> QCoro::Task<> { co_return; },
                                                   DetailsFiller::kDefaultConcurrency, parent);
        };
        ImportRunner runner(backend, dir.filePath(QStringLiteral("jobs")));

        // The interface thread's longest gap between two turns of a 5 ms timer.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticks;
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
        });

        const qint64 before = statusKib("VmRSS");
        QElapsedTimer whole;
        whole.start();
        sinceTick.start();
        ticks.start();
        interchange::ImportFile file = await(ImportRunner::readFile(path));
        ImportPlan plan = await(runner.plan(file));
        await(runner.run(std::move(file), std::move(plan), QStringLiteral("bookmarks.html")));
        ticks.stop();
        const qint64 elapsed = whole.elapsed();
        const qint64 peak = statusKib("VmHWM");
        if (runner.stored() != links)
            throw std::runtime_error("stored " + std::to_string(runner.stored()) + " links");

        std::printf("RESULT import_run_links %d\n", links);
        std::printf("RESULT import_run_file_kib %lld\n", fileBytes / 1024);
        std::printf("RESULT import_run_peak_kib %lld\n", std::max<qint64>(0, peak - before));
        std::printf("RESULT import_run_ms %lld\n", elapsed);
        std::printf("RESULT import_run_stall_ms %lld\n", longestGap);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_import_run: %s\n", error.what());
        return 1;
    }
}
