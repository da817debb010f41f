// Scrolls the home grid over 500 collections with four pictures each, served
// from 127.0.0.1, and prints frame-time figures per column count.
// Usage: bench_home_scroll [columns...]   (default: 2 5)
// Runs with the software renderer unless QT_QUICK_BACKEND says otherwise.
#include "shell/qml_root.h"

#include "support/bare_qml.h"
#include "support/test_http_server.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <cstdio>

// Draws a set of JPEGs in memory, publishes them under 2,000 addresses on a local server and hands
// the matching collection entries to a QML view. For each column count the grid then drives
// itself: a swapped frame records the time since the one before and moves the grid on, which in
// turn asks for the next frame. The collected intervals go through figuresOf, and one line is
// printed per count. The same view and grid serve every count, so each pass starts by going back
// to the top.
Q_IMPORT_QML_PLUGIN(KeptoPlugin)

using namespace kepto;

namespace {

// The hue advances by 29 degrees per index and wraps, so index 13 gives 377 % 360 = 17; the 24
// indexes used here all get different hues.
QByteArray picture(int index)
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 29) % 360, 140, 220));
    QPainter painter(&image);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.drawEllipse(QPoint(120 + index % 400, 240), 90, 90);
    // Painting has to be finished before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

struct Figures {
    double mean = 0, p50 = 0, p95 = 0, worst = 0;
    int frames = 0;
};

// Takes its own copy because it sorts it. With no samples, all figures stay zero, which also
// avoids dividing by zero.
Figures figuresOf(std::vector<double> ms)
{
    Figures f;
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    f.frames = int(ms.size());
    for (double m : ms)
        f.mean += m;
    f.mean /= ms.size();
    f.p50 = ms[ms.size() / 2];
    // The index is truncated: 100 samples give index 95, while 10 samples give index 9, the same
    // frame as the worst.
    f.p95 = ms[std::min(ms.size() - 1, size_t(ms.size() * 0.95))];
    f.worst = ms.back();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before any window exists, because Qt Quick reads it when choosing its backend. The
    // heading printed below reads it back.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    QmlRoot::prepareApplication();
    QList<int> columnCounts;
    for (int i = 1; i < argc; ++i)
        columnCounts.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (columnCounts.isEmpty())
        columnCounts = {2, 5};

    kepto::test::BareQml bare;
    QmlRoot& qml = bare.qml;

    kepto::test::TestHttpServer server;
    QVariantList entries;
    const QStringList colors = {"#6366F1", "#EC4899", "#F59E0B", "#10B981", "#EF4444", "#8B5CF6", "#06B6D4", "#F43F5E"};
    const QStringList icons = {"📁", "💍", "💻", "🍜", "✈️", "🎬", "📚", "🛍️", "🎨", "⭐"};
    QList<QByteArray> pictures;
    for (int i = 0; i < 24; ++i)
        pictures.append(picture(i));
    // Every preview has its own address though only 24 pictures exist, so a cache keyed by address
    // sees 2,000 different images. Collection 6 starts at (6 * 4) % 24 = 0 and reuses the pictures
    // of collection 0.
    for (int c = 0; c < 500; ++c) {
        QStringList previews;
        for (int p = 0; p < 4; ++p) {
            const QByteArray path = "/img/" + QByteArray::number(c) + "-" + QByteArray::number(p) + ".jpg";
            server.serve(path, 200, "image/jpeg", pictures[(c * 4 + p) % pictures.size()]);
            previews.append(server.url(QString::fromLatin1(path)));
        }
        entries.append(QVariantMap{{"name", QStringLiteral("컬렉션 %1").arg(c + 1)},
                                   {"icon", icons[c % icons.size()]},
                                   {"color", colors[c % colors.size()]},
                                   {"count", 4 + c % 9},
                                   {"shared", c % 7 == 0},
                                   {"previews", previews}});
    }

    QQuickView view(&qml.engine(), nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1100, 760);
    view.setSource(QUrl::fromLocalFile(QStringLiteral(KEPTO_BENCH_QML)));
    if (view.status() != QQuickView::Ready) {
        for (const auto& error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }
    QQuickItem* root = view.rootObject();
    root->setProperty("entries", entries);
    view.show();
    auto* grid = root->property("view").value<QQuickItem*>();

    std::printf("home grid, 500 collections x 4 pictures, backend %s, window 1100x760\n",
                qgetenv("QT_QUICK_BACKEND").constData());
    for (int columns : columnCounts) {
        root->setProperty("columns", columns);
        grid->setProperty("contentY", 0);
        // Gives the new column count time to lay out and load before contentHeight is read; the
        // scroll distance depends on it.
        QTest::qWait(1500);
        // The largest contentY: the content's height less the visible part.
        const double end = grid->property("contentHeight").toDouble() - grid->height();
        std::vector<double> frameMs;
        QElapsedTimer clock;
        QElapsedTimer total;
        // One step per drawn frame, about 2,400 px/s at 60 frames a second.
        QObject::connect(&view, &QQuickWindow::frameSwapped, grid, [&] {
            // The first swap only starts the clock, so n swaps give n - 1 intervals.
            if (clock.isValid())
                frameMs.push_back(clock.nsecsElapsed() / 1e6);
            clock.restart();
            const double y = grid->property("contentY").toDouble();
            // The last step is cut to land exactly on the end, which the wait below tests for.
            if (y < end)
                grid->setProperty("contentY", std::min(end, y + 40));
        });
        total.start();
        // A first nudge off the top gets a frame drawn; from then on the handler keeps the scroll
        // going.
        grid->setProperty("contentY", 1);
        (void)QTest::qWaitFor([&] { return grid->property("contentY").toDouble() >= end; }, 600000);
        // The handler refers to this pass's local variables, so it must be gone before they are.
        QObject::disconnect(&view, &QQuickWindow::frameSwapped, grid, nullptr);
        const Figures f = figuresOf(frameMs);
        std::printf("%d columns: %d frames over %.0f px in %.1f s; frame ms mean %.1f, median %.1f, p95 %.1f, worst %.1f\n",
                    columns, f.frames, end, total.elapsed() / 1000.0, f.mean, f.p50, f.p95, f.worst);
    }
    return 0;
}
