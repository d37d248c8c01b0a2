// The bar window's one-second patient refresh. It runs for the whole day, so a tick should cost
// little more than looking at the file: each benchmark times the tick and, in the same loop,
// its floor (a stat, open, read and close of the same file), and prints both and their ratio
// (aim: at most 2 with the file unchanged, at most 5 with the file rewritten before every tick).
// When another patient is opened, what a person waits for is the tick and the repaint of the
// patient panel on a shown bar with a full grid: the tick against reading the file (aim: at most
// 2), the repaint against the same six labels repainted in a bare window (aim: at most 2).
#include "bar/startup/basLayout.h"
#include "bar/startup/basPatient.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/frmLinkbar.h"
#include "common/Globals.h"
#include "platform/Cp932.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using bench::EnsureApplication;

QStringList PatientLines(const QString& age, int other = 0) {
    const QString chart = other ? QStringLiteral("5678") : QStringLiteral("1234");
    QStringList file = {QStringLiteral("[Patient.Info]"), QStringLiteral("Status=1"), QStringLiteral("KarteNo=") + chart.chopped(1),
                        QStringLiteral("KarteNoBranch=") + chart,
                        QStringLiteral("Name=") + (other ? QStringLiteral("鈴木 花子") : QStringLiteral("田中 太郎")),
                        QStringLiteral("Kana=") + (other ? QStringLiteral("ｽｽﾞｷ ﾊﾅｺ") : QStringLiteral("ﾀﾅｶ ﾀﾛｳ")),
                        QStringLiteral("Age=") + age, QStringLiteral("Sex=") + (other ? QStringLiteral("女性") : QStringLiteral("男性")),
                        QStringLiteral("Birth=1970/04/01"),
                        QStringLiteral("Postal=100-0001"), QStringLiteral("Address=東京都千代田区千代田1-1"),
                        QStringLiteral("Tel=03-1111-2222"), QStringLiteral("Job=会社員"), QStringLiteral("Address1=東京都千代田区"),
                        QStringLiteral("Address2=千代田1-1"), QStringLiteral("JDate=2024/05/01"), QStringLiteral("JCode=77"),
                        QStringLiteral("[Doctor]")};
    for (int n = 1; n <= 20; ++n) file << QString::number(n) + QStringLiteral("=医師") + QString::number(n);
    return file;
}

// What any reader of the file pays at least.
void StatOpenReadClose(const QByteArray& local) {
    struct stat st;
    if (::stat(local.constData(), &st) != 0) return;
    char buf[8192];
    const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    benchmark::DoNotOptimize(::read(fd, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(st.st_size))));
    ::close(fd);
}

enum class FileCase { Unchanged, RewrittenEachTick, Missing, PatientSwitched };

// The six labels of the patient panel in a bare window: what repainting them costs at least.
class BarePanel {
public:
    explicit BarePanel(const frmLinkbar& bar) {
        window_.setAttribute(Qt::WA_DontShowOnScreen, false);
        window_.resize(bar.size());
        const QWidget* info = bar.lblInfo(1)->parentWidget();
        auto* panel = new QWidget(&window_);
        panel->setGeometry(info->geometry());
        panel->setPalette(info->palette());
        panel->setAutoFillBackground(true);
        for (int i = 0; i < 6; ++i) {
            const PatientLabel* from = bar.lblInfo(i);
            auto* l = new QLabel(panel);
            l->setFont(from->font());
            l->setGeometry(from->geometry());
            l->setTextFormat(Qt::PlainText);
            l->setVisible(!from->isHidden());
            labels_[static_cast<size_t>(i)] = l;
        }
        window_.show();
        QApplication::processEvents();   // shown and exposed
        Repaint();
    }
    void Set(const frmLinkbar& bar) {
        for (int i = 0; i < 6; ++i) labels_[static_cast<size_t>(i)]->setText(bar.lblInfo(i)->text());
    }
    void Repaint() { SyncPaint(&window_); }
    // What the event loop does with the window's update request: paints what changed.
    static void SyncPaint(QWidget* w) {
        QEvent e(QEvent::UpdateRequest);
        QApplication::sendEvent(w, &e);
    }

private:
    QWidget window_;
    std::array<QLabel*, 6> labels_{};
};

// A tool list and a layout with every slot of the grid placed but the patient panel's.
void WriteFullLayout() {
    QStringList tools = {QStringLiteral("Info,患者情報,")}, lines = layout::DefaultLayoutLines().mid(0, 5);
    lines << QStringLiteral("0=Info,患者情報,,1");
    for (int n = 0; n < layout::kSlots; ++n) {
        tools << QStringLiteral("F-2%1,ツール%2,").arg(QChar(u'a' + n % 9)).arg(n);
        if (n % layout::kColumns < 3 && n / layout::kColumns < 2) continue;   // under the panel
        lines << QStringLiteral("%1=F-2%2,ツール@%1,12648384,1").arg(n).arg(QChar(u'a' + n % 9));
    }
    plat::WriteTextLines(layout::ToolListPath(), tools);
    plat::WriteTextLines(layout::LayoutFilePath(), lines);
}

void RunTicks(benchmark::State& state, FileCase fileCase) {
    const bool switching = fileCase == FileCase::PatientSwitched;
    const bool rewriteEachTick = fileCase == FileCase::RewrittenEachTick || switching;
    EnsureApplication();
    QTemporaryDir root;
    const QString bar = bench::MakeBarFolder(root.path());
    if (switching) {
        WriteFullLayout();
    } else {
        plat::WriteTextLines(layout::ToolListPath(), {QStringLiteral("Info,患者情報,"), QStringLiteral("Set,ルモラ@設定,-2147483633")});
        plat::WriteTextLines(layout::LayoutFilePath(), layout::DefaultLayoutLines());
    }
    plat::WriteTextLines(bar + QStringLiteral("\\DYNA_cnt.mdb"), {QStringLiteral("x")});
    gBar().gSetting.ClientDB = bar + QStringLiteral("\\DYNA_cnt.mdb");
    gBar().gSetting.DataReflection = 0;

    // The writer rewrites the same patient with an age that alternates: the bytes change, the
    // patient does not.
    // Or another patient is opened before every tick.
    const QStringList versions[] = {PatientLines(QStringLiteral("54歳")),
                                    PatientLines(QStringLiteral("55歳"), switching ? 1 : 0)};
    const QString path = patient::PatientFilePath();
    plat::WriteTextLines(path, versions[0]);
    const QByteArray local = QFile::encodeName(plat::ToLocal(path));
    const bool missing = fileCase == FileCase::Missing;

    using Clock = std::chrono::steady_clock;
    double tickSeconds = 0, floorSeconds = 0, repaintSeconds = 0, bareSeconds = 0;
    long long n = 0;
    {
        frmLinkbar w;
        w.Form_Load();
        std::unique_ptr<BarePanel> bare;
        if (switching) {
            w.show();
            QApplication::processEvents();   // shown and exposed
            BarePanel::SyncPaint(&w);
            bare = std::make_unique<BarePanel>(w);
        }
        w.Rtn_RefreshPatientInfo();   // the patient is shown
        if (missing) {
            // No patient open: the file's writer has removed it.
            QFile::remove(QFile::decodeName(local));
            w.Rtn_RefreshPatientInfo();
            // The folder stays as it is for a while, as it does while no patient is open.
            std::this_thread::sleep_for(std::chrono::milliseconds(2100));
            w.Rtn_RefreshPatientInfo();
        }
        for (auto _ : state) {
            if (rewriteEachTick) plat::WriteTextLines(path, versions[(switching ? n + 1 : n) % 2]);
            // The two take turns at coming first after a rewrite, which finds the caches cold.
            const bool tickFirst = n % 4 < 2;
            const auto t0 = Clock::now();
            if (tickFirst) w.Rtn_RefreshPatientInfo();
            else StatOpenReadClose(local);
            const auto t1 = Clock::now();
            if (tickFirst) StatOpenReadClose(local);
            else w.Rtn_RefreshPatientInfo();
            const auto t2 = Clock::now();
            const double first = std::chrono::duration<double>(t1 - t0).count();
            const double second = std::chrono::duration<double>(t2 - t1).count();
            double tick = tickFirst ? first : second;
            tickSeconds += tick;
            floorSeconds += tickFirst ? second : first;
            if (switching) {
                // The bar's panel repainted as the event loop repaints it, and the same texts in
                // the bare window. They too take turns at coming first: the first to draw a new
                // text finds the caches cold, the second finds them warm.
                bare->Set(w);
                const auto r0 = Clock::now();
                if (tickFirst) BarePanel::SyncPaint(&w);
                else bare->Repaint();
                const auto r1 = Clock::now();
                if (tickFirst) bare->Repaint();
                else BarePanel::SyncPaint(&w);
                const auto r2 = Clock::now();
                const double firstPaint = std::chrono::duration<double>(r1 - r0).count();
                const double secondPaint = std::chrono::duration<double>(r2 - r1).count();
                const double repaint = tickFirst ? firstPaint : secondPaint;
                repaintSeconds += repaint;
                bareSeconds += tickFirst ? secondPaint : firstPaint;
                tick += repaint;
            }
            ++n;
            state.SetIterationTime(tick);
        }
        const QString expected = missing ? QString() : switching && n % 2 ? QStringLiteral("5678") : QStringLiteral("1234");
        if (gBar().gPatient[PatientRecord::KarteNoBranch] != expected) state.SkipWithError("the panel does not follow the file");
        w.UnloadBar();
    }
    if (n > 0) {
        state.counters["floor_us"] = floorSeconds / static_cast<double>(n) * 1e6;
        state.counters["ratio"] = tickSeconds / floorSeconds;
        if (switching) {
            state.counters["tick_us"] = tickSeconds / static_cast<double>(n) * 1e6;
            state.counters["repaint_us"] = repaintSeconds / static_cast<double>(n) * 1e6;
            state.counters["bare_repaint_us"] = bareSeconds / static_cast<double>(n) * 1e6;
            state.counters["repaint_ratio"] = repaintSeconds / bareSeconds;
        }
    }
    ResetBarState();
    plat::SetAppPath(QString());
    plat::SetRoot(QString());
}

void BM_PatientTickUnchangedFile(benchmark::State& state) { RunTicks(state, FileCase::Unchanged); }
BENCHMARK(BM_PatientTickUnchangedFile)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PatientTickFileRewrittenEachTick(benchmark::State& state) { RunTicks(state, FileCase::RewrittenEachTick); }
BENCHMARK(BM_PatientTickFileRewrittenEachTick)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Another patient opened before every tick, on a shown bar with a full grid: the tick (ratio to
// reading the file) and the panel's repaint (repaint_ratio to the bare window's).
void BM_PatientTickPatientSwitchedWithRepaint(benchmark::State& state) { RunTicks(state, FileCase::PatientSwitched); }
BENCHMARK(BM_PatientTickPatientSwitchedWithRepaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

// No patient open: the file is missing (its floor: a stat that fails).
void BM_PatientTickNoPatientFile(benchmark::State& state) { RunTicks(state, FileCase::Missing); }
BENCHMARK(BM_PatientTickNoPatientFile)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// What a tick does with a file it has not seen before, without the file system: decode, parse
// and compare with the patient shown.
void BM_PatientFileParseAndCompare(benchmark::State& state) {
    QByteArray bytes;
    for (const QString& l : PatientLines(QStringLiteral("54歳"))) bytes += plat::cp932::Encode(l) + "\r\n";
    patient::PatientPanel panel;
    PatientRecord record;
    patient::ApplyPatientFile(patient::PatientFile::FromBytes(plat::WatchedFile::State::Read, bytes), panel, record);
    for (auto _ : state) {
        const patient::PatientFile f = patient::PatientFile::FromBytes(plat::WatchedFile::State::Read, bytes);
        benchmark::DoNotOptimize(patient::ApplyPatientFile(f, panel, record));
    }
}
BENCHMARK(BM_PatientFileParseAndCompare)->Unit(benchmark::kMicrosecond);

} // namespace
