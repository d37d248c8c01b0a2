// The idle bar: a patient open and unchanged, the Mirelle program running, nothing pressed. Each
// iteration is one second of the bar's life: the patient tick every second, the linkage-folder
// intake every fifth and the Mirelle watch every third, with 300 other processes running on the
// machine. Prints the bar's CPU per second (aim: at most 1 ms), and beside it what one watch
// costs when it has to look through every process (the Mirelle program not running).
#include "bar/startup/basLayout.h"
#include "bar/startup/basMirelle.h"
#include "bar/startup/basPatient.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basToolKey.h"
#include "bar/startup/frmLinkbar.h"
#include "common/Globals.h"
#include "fixtures/Programs.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <csignal>
#include <chrono>
#include <ctime>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kOtherProcesses = 300;

void EnsureApplication() {
    if (QApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "lumora_benchmarks";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Other programs of the machine: sleepers that are none of the bar's.
class OtherProcesses {
public:
    explicit OtherProcesses(int count) {
        char sleep[] = "/bin/sleep";
        char seconds[] = "600";
        char* argv[] = {sleep, seconds, nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (posix_spawn(&pid, sleep, nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
        }
    }
    ~OtherProcesses() {
        for (pid_t p : pids_) ::kill(p, SIGKILL);
        for (pid_t p : pids_) ::waitpid(p, nullptr, 0);
    }
    OtherProcesses(const OtherProcesses&) = delete;
    OtherProcesses& operator=(const OtherProcesses&) = delete;

private:
    std::vector<pid_t> pids_;
};

// A bar folder with the patient panel placed, a patient open and the Mirelle program installed
// beside it with one complete check condition.
class IdleBar {
public:
    IdleBar() {
        EnsureApplication();
        plat::SetRoot(root_.path());
        const QString bar = QStringLiteral("c:\\vek\\Toravel");
        plat::SetAppPath(bar);
        plat::CreateFolder(bar);
        common::g().gAppTitle = QStringLiteral("ルモラ");
        common::g().gWindowFile = QStringLiteral("RVWindow_@.ini");
        plat::WriteTextLines(layout::ToolListPath(), {QStringLiteral("Info,患者情報,"), QStringLiteral("Set,ルモラ@設定,-2147483633")});
        plat::WriteTextLines(layout::LayoutFilePath(), layout::DefaultLayoutLines());
        plat::WriteTextLines(bar + QStringLiteral("\\DYNA_cnt.mdb"), {QStringLiteral("x")});
        gBar().gSetting.ClientDB = bar + QStringLiteral("\\DYNA_cnt.mdb");
        gBar().gSetting.DataReflection = 1;
        plat::WriteTextLines(patient::PatientFilePath(),
                             {QStringLiteral("[Patient.Info]"), QStringLiteral("Status=1"), QStringLiteral("KarteNo=123"),
                              QStringLiteral("KarteNoBranch=1234"), QStringLiteral("Name=田中 太郎"), QStringLiteral("Kana=ﾀﾅｶ ﾀﾛｳ"),
                              QStringLiteral("Age=54歳"), QStringLiteral("Sex=男性")});
        mirelle_ = QStringLiteral("c:\\vek\\") + Rtn_ToolFolderName(QStringLiteral("F-1-98")) + QStringLiteral("\\Mirelle.exe");
        plat::CreateFolder(plat::WinParent(mirelle_));
        // A program that stays until it is ended, whatever its command line.
        const QString local = plat::ToLocal(mirelle_);
        {
            QFile f(local);
            if (f.open(QIODevice::WriteOnly)) f.write("#!/bin/sh\nsleep 600\n");
        }
        QFile::setPermissions(local, QFile::permissions(local) | QFile::ExeOwner);
        gBar().gNoticeBarActive = true;
    }
    ~IdleBar() {
        plat::KillByImageName(QStringLiteral("Mirelle.exe"));
        ResetBarState();
        plat::SetAppPath(QString());
        plat::SetRoot(QString());
    }
    IdleBar(const IdleBar&) = delete;
    IdleBar& operator=(const IdleBar&) = delete;

private:
    QTemporaryDir root_;
    QString mirelle_;
};

void RunIdleBar(benchmark::State& state, bool patientOpen) {
    const OtherProcesses others(kOtherProcesses);
    IdleBar bar;
    Rtn_StartNoticeBar(false);   // starts the Mirelle program, as at start-up
    frmLinkbar w;
    w.Form_Load();
    if (!patientOpen) {
        QFile::remove(plat::ToLocal(patient::PatientFilePath()));
        // The folder stays as it is for a while, as it does while no patient is open.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
    w.Rtn_RefreshPatientInfo();
    w.timTimer3_Timer();
    bool warned = false;
    long long second = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double t0 = ThreadCpuSeconds();
        w.timTimer_Timer();
        if (second % 5 == 0) w.timTimer2_Timer();
        if (second % 3 == 0) w.timTimer3_Timer();
        const double t1 = ThreadCpuSeconds();
        warned = warned || !w.picInfoMessage2()->isHidden();
        cpu += t1 - t0;
        ++second;
        state.SetIterationTime(t1 - t0);
    }
    if (warned) state.SkipWithError("the Mirelle warning showed although the program runs");
    if (w.NoPatient() == patientOpen) state.SkipWithError("the patient panel does not follow the file");
    if (second > 0) state.counters["cpu_ms_per_s"] = cpu / static_cast<double>(second) * 1e3;
    w.UnloadBar();
}

void BM_IdleBarCpuPerSecond(benchmark::State& state) { RunIdleBar(state, true); }
BENCHMARK(BM_IdleBarCpuPerSecond)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same with no patient open (the patient file missing).
void BM_IdleBarNoPatientCpuPerSecond(benchmark::State& state) { RunIdleBar(state, false); }
BENCHMARK(BM_IdleBarNoPatientCpuPerSecond)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The watch when the Mirelle program is not running: every process of the machine looked at.
void BM_MirelleWatchLooksThroughEveryProcess(benchmark::State& state) {
    const OtherProcesses others(kOtherProcesses);
    IdleBar bar;
    long long processes = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Rtn_NoticeBarRunning());
    if (Rtn_NoticeBarRunning()) state.SkipWithError("a Mirelle program runs");
    for (const QString& e : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs))
        if (e.toInt() > 0) ++processes;
    state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_MirelleWatchLooksThroughEveryProcess)->Unit(benchmark::kMicrosecond);

} // namespace
