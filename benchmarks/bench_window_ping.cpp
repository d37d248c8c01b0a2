// How the running bar's window answers while the linkage-folder intake works, seen from outside
// as a window manager sees it: the real program on the demo clinic, under the X server that
// DISPLAY names (with a window manager, as a clinic's desktop has one), is sent _NET_WM_PING
// messages at its top-level window, one at a time, the next 20 ms after the last answer; each
// answer's delay is recorded (a window that stalls answers late; one still unanswered at the end
// counts with its age then). An idle bare Qt window beside it is watched the same way: what it
// shows too is the X server's or the machine's delay, not the bar's (ref_*). Situations:
//  - known patients: a pass of 10,000 lines of patients sent before, whose files are in the
//    device folders (each is written over the old one); the first pass that made them is
//    measured too (new_*);
//  - restart on leftovers: the bar starts on 30,000 stages that a killed run of this computer
//    left in the folders of the files made per patient, with a 1,000-line pass waiting in the
//    linkage folder; watched from the window's first answer to the end of that pass;
//  - quiet start: the same start with nothing to do, watched 12 s: what the start itself costs.
// The starts run with the bar's office program (office:1, as a clinic has it) and without it
// (office:0): on a virtual X server its start holds every window of the screen for seconds.
// Counters: longest_ms, p99_ms, over_100ms (answers later than 100 ms), pings; ref_longest_ms,
// ref_over_100ms. The iteration's time is the pass: from the files laid down (the window's first
// answer at a restart) until the linkage folder, the staged files and the record of the delivery
// are gone and every patient's file has been written.
// Without an X server (DISPLAY unset) it says so and measures nothing.
//   Xvfb :131 & DISPLAY=:131 openbox & DISPLAY=:131 lumora_benchmarks --benchmark_filter=WindowPing
// LUMORA_BAR_BUILD: another build folder whose bar is measured (a before and after in one
// session); LUMORA_PING_LOG: a file each answer is added to (seconds since the watch began, ms).
#include "platform/Cp932.h"
#include "platform/HiddenFiles.h"
#include "platform/Paths.h"
#include "StartedPrograms.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#ifdef LUMORA_HAVE_XCB
#include <poll.h>
#include <xcb/xcb.h>
#endif

namespace {

using bench::BuildFolder;
using bench::EndStartedUnder;

using Clock = std::chrono::steady_clock;

QString S(const char* s) { return QString::fromUtf8(s); }

#ifdef LUMORA_HAVE_XCB

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The 32-bit values of a window's property (empty when it has none).
std::vector<uint32_t> Property32(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    std::vector<uint32_t> out;
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 1024), nullptr);
    if (r && r->format == 32) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
        out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
}

// The window answers as Qt does for every top-level: it sends the message back to the root
// window, to the clients that follow the root's own changes (StructureNotify) and to the window
// manager.
class Pinger {
public:
    bool Open() {
        mC = xcb_connect(nullptr, nullptr);
        if (!mC || xcb_connection_has_error(mC)) return false;
        mRoot = xcb_setup_roots_iterator(xcb_get_setup(mC)).data->root;
        mProtocols = Atom(mC, "WM_PROTOCOLS");
        mPing = Atom(mC, "_NET_WM_PING");
        mPid = Atom(mC, "_NET_WM_PID");
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(mC, mRoot, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(mC);
        return true;
    }
    ~Pinger() {
        Stop();
        if (mC) xcb_disconnect(mC);
    }

    // The shown top-level window of the process that answers pings (its frame's client under a
    // window manager), or 0 while it has none.
    xcb_window_t FindWindowOf(qint64 pid) { return Search(mRoot, static_cast<uint32_t>(pid), 0); }

    void Start(xcb_window_t w) {
        mWindow = w;
        mBegan = Clock::now();
        mRun = true;
        mThread = std::thread([this] { Loop(); });
    }
    void Stop() {
        if (!mThread.joinable()) return;
        mRun = false;
        mThread.join();
    }
    // The delays recorded since the last call, in ms; with LUMORA_PING_LOG set, each is added to
    // that file with the moment its ping was sent (seconds since the watch began).
    std::vector<double> Take() {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<double> out;
        out.swap(mDelays);
        if (!qEnvironmentVariableIsEmpty("LUMORA_PING_LOG")) {
            QFile log(qEnvironmentVariable("LUMORA_PING_LOG"));
            if (log.open(QIODevice::Append)) {
                for (const auto& [at, ms] : mLog) log.write(QByteArray::number(at, 'f', 3) + ' ' + QByteArray::number(ms, 'f', 1) + '\n');
                log.write("--\n");
            }
        }
        mLog.clear();
        return out;
    }

private:
    xcb_window_t Search(xcb_window_t w, uint32_t pid, int depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(mC, xcb_query_tree(mC, w), nullptr);
        if (!tree) return 0;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        xcb_window_t found = 0;
        for (int i = n - 1; i >= 0 && !found; --i) {   // topmost first
            xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(mC, xcb_get_window_attributes(mC, kids[i]), nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            if (!viewable) continue;
            const std::vector<uint32_t> p = Property32(mC, kids[i], mPid, XCB_ATOM_CARDINAL);
            const std::vector<uint32_t> protocols = Property32(mC, kids[i], mProtocols, XCB_ATOM_ATOM);
            if (!p.empty() && p[0] == pid && std::find(protocols.begin(), protocols.end(), mPing) != protocols.end())
                found = kids[i];
            else if (depth < 2)
                found = Search(kids[i], pid, depth + 1);
        }
        std::free(tree);
        return found;
    }

    void Send(uint32_t stamp) {
        xcb_client_message_event_t e;
        std::memset(&e, 0, sizeof e);
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = mWindow;
        e.type = mProtocols;
        e.data.data32[0] = mPing;
        e.data.data32[1] = stamp;
        e.data.data32[2] = mWindow;
        xcb_send_event(mC, 0, mWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(mC);
    }
    void Record(Clock::time_point sentAt, double ms) {
        std::lock_guard<std::mutex> lock(mMutex);
        mDelays.push_back(ms);
        mLog.emplace_back(std::chrono::duration<double>(sentAt - mBegan).count(), ms);
    }

    void Loop() {
        uint32_t stamp = 0;
        bool waiting = false;
        Clock::time_point sentAt{}, nextAt = Clock::now();
        const int fd = xcb_get_file_descriptor(mC);
        while (mRun) {
            if (!waiting && Clock::now() >= nextAt) {
                Send(++stamp);
                sentAt = Clock::now();
                waiting = true;
            }
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 2);
            while (xcb_generic_event_t* ev = xcb_poll_for_event(mC)) {
                if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
                    if (waiting && m->type == mProtocols && m->data.data32[0] == mPing && m->data.data32[1] == stamp) {
                        const Clock::time_point now = Clock::now();
                        Record(sentAt, std::chrono::duration<double, std::milli>(now - sentAt).count());
                        waiting = false;
                        nextAt = now + std::chrono::milliseconds(20);
                    }
                }
                std::free(ev);
            }
            if (xcb_connection_has_error(mC)) break;
        }
        // Unanswered at the end: it has waited at least this long.
        if (waiting) Record(sentAt, std::chrono::duration<double, std::milli>(Clock::now() - sentAt).count());
    }

    xcb_connection_t* mC = nullptr;
    xcb_window_t mRoot = 0, mWindow = 0;
    xcb_atom_t mProtocols = 0, mPing = 0, mPid = 0;
    std::atomic<bool> mRun{false};
    std::thread mThread;
    std::mutex mMutex;
    std::vector<double> mDelays;
    std::vector<std::pair<double, double>> mLog;
    Clock::time_point mBegan;
};

struct Answers {
    double longest = 0, p99 = 0;
    int over100 = 0, count = 0;
};
Answers Summary(std::vector<double> d) {
    Answers a;
    if (d.empty()) return a;
    std::sort(d.begin(), d.end());
    a.count = static_cast<int>(d.size());
    a.longest = d.back();
    a.p99 = d[static_cast<size_t>(std::max(0.0, std::ceil(0.99 * static_cast<double>(d.size())) - 1))];
    a.over100 = static_cast<int>(d.end() - std::upper_bound(d.begin(), d.end(), 100.0));
    return a;
}

// The demo clinic's intake: its linkage folder and the folders of the files made per patient.
const QString kLink = S("c:\\vek\\Toravel\\ダイナミクス他社連携\\");
const QStringList kPerPatientFolders = {S("c:\\Devices\\J1"), S("c:\\Devices\\CR"), S("c:\\Devices\\ECG1")};

// Lines of patients first .. first+count-1 in files of 100 lines, as Dynamics leaves them (a
// little in the past, so the intake takes them at once).
void DropLinkFiles(int first, int count) {
    for (int f = 0; f * 100 < count; ++f) {
        QString text;
        for (int l = 0; l < 100 && f * 100 + l < count; ++l) {
            // The chart number with its branch digit; the device files are named by the chart.
            const int chart = first + f * 100 + l;
            text += QStringLiteral("%1,山田 太郎%1,ﾔﾏﾀﾞ ﾀﾛｳ,%2,1950/01/02,150-0001,東京都渋谷区神宮前1-2-3,ルミナビル5F,03-1234-5678\r\n")
                        .arg(chart * 10 + 1)
                        .arg(1 + chart % 2);
        }
        // Written beside the folder and moved in whole.
        const QString name = QStringLiteral("DYNA%1.csv").arg(f, 4, 10, QLatin1Char('0'));
        QFile out(plat::ToLocal(S("c:\\vek\\")) + QLatin1Char('/') + name);
        out.open(QIODevice::WriteOnly);
        out.write(plat::cp932::Encode(text));
        out.flush();
        out.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
        out.close();
        out.rename(plat::ToLocal(kLink + name));
    }
}

// The pass is over: nothing in the linkage folder (held files included), no stage in the folders
// of the files made per patient, no record of a delivery under way.
bool PassOver() {
    if (!QDir(plat::ToLocal(kLink)).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty()) return false;
    for (const QString& f : kPerPatientFolders)
        if (!plat::LocalNamesWithPrefix(plat::ToLocal(f), QStringLiteral(".")).isEmpty()) return false;
    return QDir(plat::ToLocal(S("c:\\vek\\Data"))).entryList({S("*.jnl")}, QDir::Files | QDir::Hidden).isEmpty();
}

// Files the intake refused (moved aside with a notice): the measurement is void then.
bool AnyRefused() {
    const QString refused = plat::ToLocal(S("c:\\vek\\Toravel\\ダイナミクス他社連携（取込不可）"));
    return QDir(refused).exists() && !QDir(refused).entryList(QDir::Files).isEmpty();
}

// The files of a folder of per-patient files written since a moment.
int FilesSince(const QString& folder, const QDateTime& since) {
    int n = 0;
    for (const QFileInfo& f : QDir(plat::ToLocal(folder)).entryInfoList(QDir::Files))
        if (f.lastModified() >= since) ++n;
    return n;
}

// Waits until the pass is over and every patient's J1 file has been written since it began
// (checked every 100 ms): its seconds, or -1 after limitS.
double WaitForPass(Clock::time_point from, const QDateTime& dropped, int patients, double limitS) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double s = std::chrono::duration<double>(Clock::now() - from).count();
        if (PassOver() && FilesSince(S("c:\\Devices\\J1"), dropped) >= patients) return s;
        if (s > limitS) return -1;
    }
}

std::string Counts(const QDateTime& since) {
    std::string out;
    for (const QString& f : kPerPatientFolders)
        out += " " + f.section(QLatin1Char('\\'), -1).toStdString() + "=" + std::to_string(FilesSince(f, since)) + "/" +
               std::to_string(QDir(plat::ToLocal(f)).entryList(QDir::Files | QDir::Hidden).size());
    out += " link=" + std::to_string(QDir(plat::ToLocal(kLink)).entryList(QDir::Files | QDir::Hidden).size());
    return out;
}


// The bar on a new demo clinic, started under the X server, its window watched; beside it an
// idle bare Qt window watched the same way, the reference: a delay both show is the X server's
// (or the machine's), not the bar's. Ends what it started.
class RunningBar {
public:
    bool Make(benchmark::State& state) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            state.SkipWithError("no X server: set DISPLAY (Xvfb with a window manager)");
            return false;
        }
        if (!mBarPings.Open() || !mRefPings.Open()) {
            state.SkipWithError("the X server did not answer");
            return false;
        }
        mBuild = qEnvironmentVariableIsEmpty("LUMORA_BAR_BUILD") ? BuildFolder() : qEnvironmentVariable("LUMORA_BAR_BUILD");
        mLocal = QDir(mRoot.path()).canonicalPath();
        if (QProcess::execute(mBuild + S("/make_demo_clinic"), {mLocal, mBuild, S(LUMORA_SOURCE_DIR "/demo/installation.ini")}) != 0) {
            state.SkipWithError("the demo clinic was not made");
            return false;
        }
        plat::SetRoot(mLocal);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(S("QT_QPA_PLATFORM"), S("xcb"));
        env.insert(S("LUMORA_BARE_READ_EACH_SECOND"), plat::ToLocal(S("c:\\vek\\Toravel\\Lumora.ini")));   // stays open
        mRef.setProcessEnvironment(env);
        mRef.setProgram(BuildFolder() + S("/bare_qt_window"));
        mRef.setArguments({S("label")});
        mRef.setStandardOutputFile(QProcess::nullDevice());
        mRef.setStandardErrorFile(QProcess::nullDevice());
        mRef.start();
        return WatchWindow(state, mRef, mRefPings, "the reference window was not shown");
    }
    // office false: the bar starts without its office program (no helper for it), which on a
    // virtual X server holds every window of the screen for seconds while it starts.
    bool Start(benchmark::State& state, bool office = true) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(S("LUMORA_ROOT"), mLocal);
        if (!office) env.insert(S("LUMORA_OFFICE_HELPER"), mLocal + S("/no-office-helper"));
        env.insert(S("QT_QPA_PLATFORM"), S("xcb"));
        env.remove(S("LUMORA_QUIT_WHEN_SHOWN"));
        mBar.setProcessEnvironment(env);
        mBar.setProgram(mLocal + S("/c/vek/Toravel/Lumora.exe"));
        mBar.setStandardOutputFile(QProcess::nullDevice());
        mBar.setStandardErrorFile(QProcess::nullDevice());
        mBar.start();
        if (!mBar.waitForStarted()) {
            state.SkipWithError("the bar did not start");
            return false;
        }
        return WatchWindow(state, mBar, mBarPings, "the bar's window was not shown");
    }
    // The delays of the bar's window and of the reference since the last call.
    std::pair<Answers, Answers> Take() { return {Summary(mBarPings.Take()), Summary(mRefPings.Take())}; }
    bool Running() const { return mBar.state() == QProcess::Running; }
    ~RunningBar() {
        mBarPings.Stop();
        mRefPings.Stop();
        if (mLocal.isEmpty()) return;   // nothing was made or started
        EndStartedUnder(mLocal);
        mBar.waitForFinished(10000);
        mRef.kill();
        mRef.waitForFinished(10000);
        plat::SetRoot(QString());
        // The bar's office helper leaves its work folder as it ends, a moment later.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        QDir(mLocal).removeRecursively();
    }

private:
    // Waits for the program's window to be shown, then watches it.
    static bool WatchWindow(benchmark::State& state, QProcess& program, Pinger& pinger, const char* failure) {
        const Clock::time_point t0 = Clock::now();
        xcb_window_t w = 0;
        while (!(w = pinger.FindWindowOf(program.processId()))) {
            if (!program.waitForStarted() || program.state() != QProcess::Running || Clock::now() - t0 > std::chrono::seconds(60)) {
                state.SkipWithError(failure);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        pinger.Start(w);
        return true;
    }

    QTemporaryDir mRoot;
    QString mLocal, mBuild;
    QProcess mBar, mRef;
    Pinger mBarPings, mRefPings;
};

void Report(benchmark::State& state, const char* prefix, const std::pair<Answers, Answers>& a) {
    const std::string p(prefix);
    state.counters[p + "longest_ms"] = a.first.longest;
    state.counters[p + "p99_ms"] = a.first.p99;
    state.counters[p + "over_100ms"] = a.first.over100;
    state.counters[p + "pings"] = a.first.count;
    state.counters[p + "ref_longest_ms"] = a.second.longest;
    state.counters[p + "ref_over_100ms"] = a.second.over100;
}

void BM_WindowPingKnownPatients(benchmark::State& state) {
    RunningBar bar;
    if (!bar.Make(state) || !bar.Start(state)) return;
    std::this_thread::sleep_for(std::chrono::seconds(12));   // past the start (see the quiet start)
    bar.Take();
    constexpr int kLines = 10000;
    for (auto _ : state) {
        // The patients' first pass makes their files.
        const QDateTime firstAt = QDateTime::currentDateTime().addSecs(-1);
        DropLinkFiles(1000, kLines);
        const double first = WaitForPass(Clock::now(), firstAt, kLines, 900);
        const auto fresh = bar.Take();
        if (first < 0 || AnyRefused()) {
            state.SkipWithError(("the first pass did not end with every patient's file, or refused files:" + Counts(firstAt)).c_str());
            return;
        }
        // The NewCR2 program takes its patient file (the next is written only once it has).
        QFile::remove(plat::ToLocal(S("c:\\Devices\\NewCR2\\kanjya.txt")));
        // Dynamics sends the same patients again: every file is written over.
        std::this_thread::sleep_for(std::chrono::seconds(2));   // the files' times tell the passes apart
        const QDateTime againAt = QDateTime::currentDateTime();
        DropLinkFiles(1000, kLines);
        const double again = WaitForPass(Clock::now(), againAt, kLines, 900);
        const auto known = bar.Take();
        if (again < 0 || AnyRefused()) {
            state.SkipWithError(("the pass of known patients did not end, or refused files:" + Counts(againAt)).c_str());
            return;
        }
        state.SetIterationTime(again);
        Report(state, "", known);
        Report(state, "new_", fresh);
        state.counters["new_pass_s"] = first;
    }
    if (!bar.Running()) state.SkipWithError("the bar ended");
}
BENCHMARK(BM_WindowPingKnownPatients)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WindowPingRestartOnLeftovers(benchmark::State& state) {
    RunningBar bar;
    if (!bar.Make(state)) return;
    for (auto _ : state) {
        // What a bar of this computer killed once a batch of 10,000 patients was staged left:
        // three files each, under the names of a process that is gone.
        const QString host = plat::OwnComputer();
        const std::pair<QString, QString> kinds[] = {{S("c:\\Devices\\J1"), S("J1_%1.txt")},
                                                     {S("c:\\Devices\\CR"), S("%1.CSV")},
                                                     {S("c:\\Devices\\ECG1"), S("ID_%1.CSV")}};
        for (const auto& [folder, pattern] : kinds) {
            const QString dir = plat::ToLocal(folder);
            for (int i = 0; i < 10000; ++i) {
                QFile f(dir + QLatin1Char('/') +
                        plat::ComposeHiddenName({pattern.arg(100000 + i), plat::hidden::kStageReplace, host, 999999999, S("k1x1"), {}}));
                f.open(QIODevice::WriteOnly);
                f.write("1,a\r\n");
            }
        }
        const QDateTime droppedAt = QDateTime::currentDateTime().addSecs(-1);
        DropLinkFiles(1000, 1000);
        bar.Take();
        if (!bar.Start(state, state.range(0) == 1)) return;
        const double pass = WaitForPass(Clock::now(), droppedAt, 1000, 900);
        const auto a = bar.Take();
        if (pass < 0 || AnyRefused()) {
            state.SkipWithError(("the pass after the restart did not end, or refused files:" + Counts(droppedAt)).c_str());
            return;
        }
        state.SetIterationTime(pass);
        Report(state, "", a);
    }
    if (!bar.Running()) state.SkipWithError("the bar ended");
}
BENCHMARK(BM_WindowPingRestartOnLeftovers)->ArgNames({"office"})->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The reference of the restart: the same start with nothing left over and nothing to take,
// watched 12 s from the window's first answer; what the start itself costs the window.
void BM_WindowPingQuietStart(benchmark::State& state) {
    RunningBar bar;
    if (!bar.Make(state)) return;
    for (auto _ : state) {
        bar.Take();
        if (!bar.Start(state, state.range(0) == 1)) return;
        std::this_thread::sleep_for(std::chrono::seconds(12));
        state.SetIterationTime(12);
        Report(state, "", bar.Take());
    }
    if (!bar.Running()) state.SkipWithError("the bar ended");
}
BENCHMARK(BM_WindowPingQuietStart)->ArgNames({"office"})->Arg(1)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

#else

void BM_WindowPingKnownPatients(benchmark::State& state) { state.SkipWithError("built without libxcb"); }
BENCHMARK(BM_WindowPingKnownPatients);

#endif

} // namespace
