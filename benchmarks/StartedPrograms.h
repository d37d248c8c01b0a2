#pragma once
// What the benchmarks that start the real programs share: the build folder the programs lie in,
// and the end of everything a run started under the clinic root it made.
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <chrono>
#include <csignal>
#include <thread>

namespace bench {

// The folder of this benchmark program, where the programs it starts were built.
inline QString BuildFolder() { return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath(); }

// Ends every process whose program lies under the clinic root (the bar and what it started) and
// waits until they have gone, so the root can be removed then. Only a root of a run's own, made
// under the temporary folder: an empty or short one would name every program of the machine.
inline void EndStartedUnder(const QString& root) {
    if (root.contains(QStringLiteral("/../"))) return;
    bool ours = false;
    for (const QString& t : {QDir::tempPath(), QDir(QDir::tempPath()).canonicalPath()}) {
        const QString temp = t + QLatin1Char('/');
        if (!t.isEmpty() && root.startsWith(temp) && root.size() > temp.size()) ours = true;
    }
    if (!ours) return;
    for (int round = 0; round < 50; ++round) {
        bool any = false;
        for (const QString& p : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            if (p.toLongLong() <= 0) continue;
            const QString exe = QFileInfo(QStringLiteral("/proc/") + p + QStringLiteral("/exe")).symLinkTarget();
            if (!exe.startsWith(root + QLatin1Char('/'))) continue;
            ::kill(static_cast<pid_t>(p.toLongLong()), SIGKILL);
            any = true;
        }
        if (!any) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace bench
