// Reading a 100,000-link bookmark file (nested folders) with readImportFile,
// against a bare gumbo parse of the same bytes (the floor), interleaved; and
// each one's peak memory above what the process held before it read the file,
// measured in a child process of its own. Prints "RESULT <name> <value>" rows.
#include "interchange/import_file.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gumbo.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Shaped like a browser's export: folders three deep, attributes browsers write,
// entities in some titles, tags on some links.
QByteArray bookmarkFile(int links)
{
    QByteArray out = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                     "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                     "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    int n = 0;
    int folder = 0;
    std::function<void(int)> addFolder = [&](int depth) {
        const QByteArray pad(depth * 4, ' ');
        out += pad + "<DT><H3 ADD_DATE=\"1600000000\" LAST_MODIFIED=\"1700000000\">Folder " + QByteArray::number(++folder)
            + " &amp; more</H3>\n" + pad + "<DL><p>\n";
        for (int i = 0; i < 200 && n < links; ++i) {
            ++n;
            out += pad + "    <DT><A HREF=\"https://www.site" + QByteArray::number(n % 997) + ".example/articles/2023/"
                + QByteArray::number(n) + "/a-longer-slug-for-the-page?ref=feed&amp;id=" + QByteArray::number(n)
                + "\" ADD_DATE=\"" + QByteArray::number(1500000000 + n) + "\" LAST_MODIFIED=\""
                + QByteArray::number(1600000000 + n) + "\"";
            if (n % 3 == 0)
                out += " TAGS=\"reading,topic" + QByteArray::number(n % 17) + "\"";
            out += ">A page title number " + QByteArray::number(n) + " &mdash; 한국어 제목</A>\n";
            if (n % 10 == 0)
                out += pad + "    <DD>A note written for link " + QByteArray::number(n) + "\n";
        }
        if (depth < 3 && n < links)
            addFolder(depth + 1);
        out += pad + "</DL><p>\n";
    };
    while (n < links)
        addFolder(1);
    out += "</DL><p>\n";
    return out;
}

long statusKib(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, std::strlen(field)) == 0)
            value = std::atol(line + std::strlen(field) + 1);
    }
    std::fclose(f);
    return value;
}

const GumboOptions& gumboOptions()
{
    static const GumboOptions options = [] {
        GumboOptions o = kGumboDefaultOptions;
        o.max_errors = 0;  // as the app's own HTML reading does
        return o;
    }();
    return options;
}

void parseWithGumbo(const QByteArray& bytes)
{
    GumboOutput* output = gumbo_parse_with_options(&gumboOptions(), bytes.constData(), size_t(bytes.size()));
    gumbo_destroy_output(&gumboOptions(), output);
}

void readWithKepto(const QByteArray& bytes)
{
    const auto file = kepto::interchange::readImportFile(bytes);
    if (file.records.isEmpty())
        std::fprintf(stderr, "no records read\n");
}

// Peak resident memory, in KiB, of reading the file at `path` in a fresh child
// process, above what that child held before it read the file.
long peakAboveIdle(const QString& path, void (*reader)(const QByteArray&))
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const long idle = statusKib("VmRSS:");
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        reader(bytes);
        const long peak = statusKib("VmHWM:") - idle;
        if (write(pipeFds[1], &peak, sizeof peak) != sizeof peak)
            _exit(1);
        _exit(0);
    }
    close(pipeFds[1]);
    long peak = -1;
    if (::read(pipeFds[0], &peak, sizeof peak) != sizeof peak)
        peak = -1;
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    return peak;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    const QByteArray bytes = bookmarkFile(100000);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bookmarks.html"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    const long fileKib = long(bytes.size() / 1024);
    const long keptoPeak = peakAboveIdle(path, readWithKepto);
    const long gumboPeak = peakAboveIdle(path, parseWithGumbo);

    std::vector<double> kepto, gumbo;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        parseWithGumbo(bytes);
        gumbo.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        readWithKepto(bytes);
        kepto.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("RESULT import_parse_ms %.1f\n", median(kepto));
    std::printf("RESULT gumbo_parse_ms %.1f\n", median(gumbo));
    std::printf("RESULT import_parse_file_kib %ld\n", fileKib);
    std::printf("RESULT import_parse_peak_kib %ld\n", keptoPeak);
    std::printf("RESULT gumbo_parse_peak_kib %ld\n", gumboPeak);
    return 0;
}
