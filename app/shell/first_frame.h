#pragma once

// Start-up figures for the benchmarks (scripts/bench): on a window's first frame, prints
// "FIRST_FRAME <wall clock ms> <resident KiB> <peak resident KiB>" and optionally quits.

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QQuickWindow>

#include <cstdio>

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

inline void reportFirstFrame(QQuickWindow* window, bool quit)
{
    if (!window)
        return;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [quit] {
            static bool done = false;
            if (done)
                return;
            done = true;
            std::printf("FIRST_FRAME %lld %lld %lld\n", QDateTime::currentMSecsSinceEpoch(), statusKiB("VmRSS:"),
                        statusKiB("VmHWM:"));
            std::fflush(stdout);
            if (quit)
                QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

} // namespace kepto
