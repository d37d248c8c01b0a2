// The bar's start-up on the sample clinic of the extended edition, up to the point where the
// bar window would be shown: settings, layout file, clinic record, options store, output-history
// check, Korrith started. It should stay well under 200 ms. Then the two programs started
// together as whole processes (below).
#include "bar/startup/basEnv.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "fixtures/DynamicsDb.h"
#include "platform/AppExit.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "StartedPrograms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

using bench::BuildFolder;
using bench::EndStartedUnder;

class SilentDialogs : public plat::DialogResponder {
public:
    int shown = 0;
    int message(const plat::MessageRequest&) override { ++shown; return plat::vbOK; }
    std::optional<QString> input(const plat::InputRequest&) override { ++shown; return std::nullopt; }
    QString folder(const QString&) override { return QString(); }
    QString file(const plat::FileRequest&) override { return QString(); }
    std::optional<long> colour(long) override { return std::nullopt; }
};

void BM_BarStartUpToWindow(benchmark::State& state) {
    QTemporaryDir root;
    plat::SetRoot(root.path());
    const QString bar = QStringLiteral("c:\\vek\\Toravel");
    plat::CreateFolder(bar);
    plat::SetAppPath(bar);
    qputenv("LUMORA_COMMAND_LINE", QByteArray());

    const fixtures::DynamicsPaths p = fixtures::MakeSampleClinic();
    const QString ini = bar + QStringLiteral("\\Lumora.ini");
    plat::WriteProfileString(ini, QStringLiteral("System"), QStringLiteral("ClientDB"), p.clientDb);
    plat::WriteProfileString(ini, QStringLiteral("System"), QStringLiteral("ServerDB"), p.serverDb);
    plat::WriteTextLines(bar + QStringLiteral("\\ルモラ.ini"),
                         {QStringLiteral("[Info]"), QStringLiteral("CompanyID=C000"), QStringLiteral("SystemFolder=c:\\vek\\"),
                          QString(), QStringLiteral("[System]")});
    fixtures::CreateEnvTemplateDb(Rtn_EnvTemplateFile());
    {
        plat::jet::Connection client;
        fixtures::OpenDb(client, p.clientDb);
        for (long i = 1; i <= 200; ++i)
            fixtures::AddEnvOption(client, i, QStringLiteral("pAOption%1").arg(i), QStringLiteral("value %1").arg(i));
        client.Close();
    }
    const QString korrith = plat::ToLocal(bar + QStringLiteral("\\Korrith.exe"));
    {
        QFile f(korrith);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }

    SilentDialogs dialogs;
    plat::SetDialogResponder(&dialogs);
    const plat::EndHandler previous = plat::SetEndHandler([](int code) { throw plat::ProgramEnded(code); });

    // The first start builds the options database; the timed ones find it, as every later
    // start of the bar does.
    Rtn_StartUp();
    for (auto _ : state) {
        ResetBarState();
        common::ResetGlobals();
        benchmark::DoNotOptimize(Rtn_StartUp());
    }
    if (dialogs.shown != 0 || gBar().gEnvOptions.size() < 201) state.SkipWithError("start-up did not run cleanly");

    plat::SetEndHandler(previous);
    plat::SetDialogResponder(nullptr);
    plat::SetAppPath(QString());
    plat::SetRoot(QString());
    qunsetenv("LUMORA_COMMAND_LINE");
}
BENCHMARK(BM_BarStartUpToWindow)->Unit(benchmark::kMillisecond);

} // namespace

// ---- The bar and the letter program started as whole processes ------------------------------------
//
// A clinic's morning: the bar and the letter program started at the same moment on the demo
// clinic, each as the installed program, each ending once its window has been painted
// (LUMORA_QUIT_WHEN_SHOWN) and printing that moment. The time is from the start to the later of
// the two windows shown; the counters give each program's own. A second case keeps the bar
// running (it goes on with its start-up after its window, as it does all day, and gets the
// session's office process ready) and times the letter program started beside it. Under an X
// display when DISPLAY is set, else off screen.

namespace {

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The moment a program printed as its window's first paint (0 when it printed none).
long long ShownAt(QProcess& p) {
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("shown-at-ns ")) return line.mid(12).trimmed().toLongLong();
    return 0;
}

struct DemoClinic {
    QTemporaryDir dir;
    QString root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    bool ok = false;
    DemoClinic() {
        root = QDir(dir.path()).canonicalPath();
        const QString build = BuildFolder();
        ok = QProcess::execute(build + QStringLiteral("/make_demo_clinic"),
                               {root, build, QStringLiteral(LUMORA_SOURCE_DIR "/demo/installation.ini")}) == 0;
        env.insert(QStringLiteral("LUMORA_ROOT"), root);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), env.contains(QStringLiteral("DISPLAY")) ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
        env.remove(QStringLiteral("LUMORA_QUIT_WHEN_SHOWN"));
    }
    ~DemoClinic() { EndStartedUnder(root); }
    QString Bar() const { return root + QStringLiteral("/c/vek/Toravel/Lumora.exe"); }
    QString Letters() const { return root + QStringLiteral("/c/vek/Quellith/Zudodidaduze.exe"); }
    void Prepare(QProcess& p, const QString& program, bool quitWhenShown) const {
        QProcessEnvironment e = env;
        if (quitWhenShown) e.insert(QStringLiteral("LUMORA_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
        p.setProcessEnvironment(e);
        p.setProgram(program);
        p.setStandardInputFile(QProcess::nullDevice());
    }

    // The bar and the letter program started at one moment (the letter program ending when
    // shown, the bar too when barQuits); that moment.
    long long StartBoth(QProcess& bar, QProcess& letters, bool barQuits) const {
        Prepare(bar, Bar(), barQuits);
        Prepare(letters, Letters(), true);
        const long long start = NowNs();
        bar.start();
        letters.start();
        return start;
    }

    // Both started together, each ending when shown: ms to each window (0 when one was not shown).
    std::pair<double, double> StartTogether() const {
        QProcess bar, letters;
        const long long start = StartBoth(bar, letters, true);
        const bool ended = bar.waitForFinished(60000) && letters.waitForFinished(60000);
        const long long b = ShownAt(bar), l = ShownAt(letters);
        Settle();
        if (!ended || b == 0 || l == 0) return {0, 0};
        return {static_cast<double>(b - start) * 1e-6, static_cast<double>(l - start) * 1e-6};
    }

    // The bar goes on running; ms to the letter window shown (0 when it was not).
    double StartBesideRunningBar() const {
        QProcess bar, letters;
        const long long start = StartBoth(bar, letters, false);
        const bool ended = letters.waitForFinished(60000);
        const long long l = ShownAt(letters);
        // Two seconds of the bar's day, its office process's start in them.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        bar.kill();
        bar.waitForFinished(10000);
        Settle();
        return ended && l > 0 ? static_cast<double>(l - start) * 1e-6 : 0;
    }

    // What the programs started ends; the office server and its office process end after them.
    void Settle() const {
        EndStartedUnder(root);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
};

} // namespace

static void BM_BarAndLetterProgramStartedTogether(benchmark::State& state) {
    DemoClinic clinic;
    if (!clinic.ok) {
        state.SkipWithError("no demo clinic");
        return;
    }
    double barMs = 0, lettersMs = 0;
    for (auto _ : state) {
        const auto [b, l] = clinic.StartTogether();
        if (b == 0) state.SkipWithError("a window was not shown");
        state.SetIterationTime(std::max(b, l) * 1e-3);
        barMs += b;
        lettersMs += l;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bar_shown_ms"] = barMs / n;
    state.counters["letters_shown_ms"] = lettersMs / n;
}
BENCHMARK(BM_BarAndLetterProgramStartedTogether)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

static void BM_LetterProgramStartedBesideARunningBar(benchmark::State& state) {
    DemoClinic clinic;
    if (!clinic.ok) {
        state.SkipWithError("no demo clinic");
        return;
    }
    for (auto _ : state) {
        const double l = clinic.StartBesideRunningBar();
        if (l == 0) state.SkipWithError("the letter window was not shown");
        state.SetIterationTime(l * 1e-3);
    }
}
BENCHMARK(BM_LetterProgramStartedBesideARunningBar)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
