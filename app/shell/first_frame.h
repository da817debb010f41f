#pragma once

// Start-up figures for the benchmarks (scripts/bench): on a window's first frame, prints
// "FIRST_FRAME <wall clock ms> <resident KiB> <peak resident KiB>" and optionally exits;
// once the window has settled, "SETTLED <wall clock ms of its last frame> <resident KiB>".

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kepto {

inline qint64 statusKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Both take the time as the frame is swapped, on whichever thread renders: a
// queued report would wait for the interface thread, which may be busy with
// work that came after the frame.
inline void reportFirstFrame(QQuickWindow* window, bool quit)
{
    if (!window)
        return;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [quit] {
            static std::atomic_bool done = false;
            if (done.exchange(true))
                return;
            std::printf("FIRST_FRAME %lld %lld %lld\n", QDateTime::currentMSecsSinceEpoch(), statusKiB("VmRSS:"),
                        statusKiB("VmHWM:"));
            std::fflush(stdout);
            // Ends here, so an instruction count stops at the first frame
            // rather than taking in the teardown.
            if (quit)
                std::_Exit(0);
        },
        Qt::DirectConnection);
}

// The window has settled when no frame follows its last one for a second (the
// screens load, pictures arrive and animations end, each with a frame): prints
// that last frame's time and quits.
inline void reportSettled(QQuickWindow* window)
{
    if (!window)
        return;
    auto* quiet = new QTimer(window);
    quiet->setSingleShot(true);
    quiet->setInterval(1000);
    auto last = std::make_shared<std::atomic<qint64>>(0);
    QObject::connect(window, &QQuickWindow::frameSwapped, quiet, [last] {
        *last = QDateTime::currentMSecsSinceEpoch();
    }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, quiet, [quiet] { quiet->start(); }, Qt::QueuedConnection);
    QObject::connect(quiet, &QTimer::timeout, quiet, [last] {
        std::printf("SETTLED %lld %lld\n", last->load(), statusKiB("VmRSS:"));
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}

} // namespace kepto
