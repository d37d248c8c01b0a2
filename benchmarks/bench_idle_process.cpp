// The running bar as a clinic has it all day: the real program on the demo clinic (off screen),
// a patient open and unchanged, Korrith and the Mirelle program started by it, nothing pressed.
// Each iteration is one second of its life, measured from outside as the processor time that
// the kernel counts for all of its threads; beside it, in the same second, an idle bare Qt window
// with one label that reads the same patient file once a second (the least a shown window that
// watches the file costs). Prints both in ms of CPU per second and their ratio (aim: at most 1.2).
// The bar is measured at rest: past its start, its first ticks and the blinking of its caret.
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "StartedPrograms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

using bench::BuildFolder;
using bench::EndStartedUnder;

// Nanoseconds on a processor of every thread of a process (the first field of each thread's
// schedstat).
double CpuSeconds(qint64 pid) {
    double ns = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& t : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + t + QStringLiteral("/schedstat"));
        if (!f.open(QIODevice::ReadOnly)) continue;
        ns += f.readAll().split(' ').value(0).toDouble();
    }
    return ns * 1e-9;
}

void BM_RunningBarCpuPerSecond(benchmark::State& state) {
    const QString build = BuildFolder();
    // LUMORA_BAR_BUILD: the build folder whose bar is measured (another tree's, for a before and
    // after in one session); the bare window is always this one's.
    const QString barBuild = qEnvironmentVariableIsEmpty("LUMORA_BAR_BUILD") ? build : qEnvironmentVariable("LUMORA_BAR_BUILD");
    QTemporaryDir root;
    const QString local = QDir(root.path()).canonicalPath();
    if (QProcess::execute(barBuild + QStringLiteral("/make_demo_clinic"),
                          {local, barBuild, QStringLiteral(LUMORA_SOURCE_DIR "/demo/installation.ini")}) != 0) {
        state.SkipWithError("no demo clinic");
        return;
    }
    plat::SetRoot(local);
    // A patient open in Dynamics, as its writer leaves the file.
    plat::WriteTextLines(QStringLiteral("c:\\vek\\Toravel\\カルテ番号.ini"),
                         {QStringLiteral("[Patient.Info]"), QStringLiteral("Status=1"), QStringLiteral("KarteNo=123"),
                          QStringLiteral("KarteNoBranch=1234"), QStringLiteral("Name=山田 太郎"), QStringLiteral("Kana=ﾔﾏﾀﾞ ﾀﾛｳ"),
                          QStringLiteral("Age=54歳"), QStringLiteral("Sex=男性")});
    plat::SetRoot(QString());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMORA_ROOT"), local);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("LUMORA_QUIT_WHEN_SHOWN"));
    QProcessEnvironment bareEnv = env;
    plat::SetRoot(local);
    bareEnv.insert(QStringLiteral("LUMORA_BARE_READ_EACH_SECOND"), plat::ToLocal(QStringLiteral("c:\\vek\\Toravel\\カルテ番号.ini")));
    plat::SetRoot(QString());
    QProcess bar, bare;
    bar.setProcessEnvironment(env);
    bare.setProcessEnvironment(bareEnv);
    bar.setProgram(local + QStringLiteral("/c/vek/Toravel/Lumora.exe"));
    bare.setProgram(build + QStringLiteral("/bare_qt_window"));
    bare.setArguments({QStringLiteral("label")});
    bar.start();
    bare.start();
    if (!bar.waitForStarted() || !bare.waitForStarted()) {
        state.SkipWithError("not started");
        EndStartedUnder(local);
        return;
    }
    // Past its start-up, its first ticks and the caret's blinking (which stops after 10 s
    // without input).
    std::this_thread::sleep_for(std::chrono::seconds(12));
    double barCpu = 0, bareCpu = 0;
    long long seconds = 0;
    for (auto _ : state) {
        const double b0 = CpuSeconds(bar.processId()), f0 = CpuSeconds(bare.processId());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double b1 = CpuSeconds(bar.processId()), f1 = CpuSeconds(bare.processId());
        barCpu += b1 - b0;
        bareCpu += f1 - f0;
        ++seconds;
        state.SetIterationTime(b1 - b0);
    }
    const bool running = bar.state() == QProcess::Running;
    bare.kill();
    bare.waitForFinished();
    EndStartedUnder(local);
    bar.waitForFinished();
    if (!running) state.SkipWithError("the bar ended");
    if (seconds > 0) {
        state.counters["bar_cpu_ms_per_s"] = barCpu / static_cast<double>(seconds) * 1e3;
        state.counters["bare_cpu_ms_per_s"] = bareCpu / static_cast<double>(seconds) * 1e3;
        if (bareCpu > 0) state.counters["ratio"] = barCpu / bareCpu;
    }
}
BENCHMARK(BM_RunningBarCpuPerSecond)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
