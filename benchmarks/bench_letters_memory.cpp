// The letter program over a long day: the editor, shown and painted, follows 2,000 patients one
// after the other as the bar's patient file names them (each with visits, a summary and
// letters). The heap in use (malloc's own count) is read at the start and after 100, 300,
// 1,000 and 2,000 patients; after the first few hundred it must stay flat (the floor: what
// the first 300 patients left, which caches and pools keep), and the time of one follow is
// the wait.
#include "BenchSupport.h"
#include "common/Globals.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/LetterDb.h"
#include "letters/editor/basMain.h"
#include "letters/editor/frmZudodidaduze.h"
#include "platform/Dialogs.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

constexpr long kFirstFamily = 5000;
constexpr int kPatients = 2000;

double HeapInUseMB() {
    const struct mallinfo2 m = ::mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

// The sample clinic with 2,000 more families: patient f*10+1 with three visits (one line of
// each kind the panel shows), a summary and two letters.
struct ManyFamilies {
    QTemporaryDir root;
    ManyFamilies() {
        bench::ProvisionLetterClinic(root.path());
        plat::jet::Connection server, letterDb;
        fixtures::OpenDb(server, fixtures::DefaultDynamicsPaths().serverDb);
        const QDate first(2023, 4, 3);
        server.BeginTrans();
        for (long f = kFirstFamily; f < kFirstFamily + kPatients; ++f) {
            const long karte = f * 10 + 1;
            fixtures::DynaPatient p;
            p.karteNo = karte;
            p.name = S("追跡 ") + QString::number(f);
            p.kana = S("ツイセキ タロウ");
            p.sex = 1 + static_cast<int>(f % 2);
            p.birth = QDate(1940 + static_cast<int>(f % 60), 1 + static_cast<int>(f % 12), 1 + static_cast<int>(f % 28));
            p.postal = S("150-0001");
            p.address1 = S("東京都渋谷区神宮前");
            fixtures::AddPatient(server, p);
            for (int v = 0; v < 3; ++v) {
                const long code = f * 10 + v;
                const QDate day = first.addDays(f % 300 + 30L * v);
                fixtures::AddVisit(server, fixtures::DynaVisit{code, karte, day, 1});
                fixtures::AddPrescription(server, fixtures::DynaVisitLine{code, karte, 1, 1001, S("アムロジピン錠５ｍｇ"), 1, S("錠")});
                fixtures::AddTest(server, fixtures::DynaVisitLine{code, karte, 1, 2001, S("血算"), 1, S("回")});
            }
            fixtures::AddSummary(server, f, karte, first, S("経過良好。\r\n服薬継続。"));
        }
        server.CommitTrans();
        server.Close();
        fixtures::OpenDb(letterDb, letters::gL().gSystemDB);
        letterDb.BeginTrans();
        for (long f = kFirstFamily; f < kFirstFamily + kPatients; ++f) {
            for (int l = 0; l < 2; ++l) {
                fixtures::LetterRow row = fixtures::MakeLetterRow(QString::number(f) + S("-1"),
                                                                  first.addDays(l).toString(S("yyyy/MM/dd")), S("ルミナ総合病院"));
                row.data[0] = S("高血圧症");
                row.data[3] = S("経過観察中。");
                fixtures::AddLetter(letterDb, row);
            }
        }
        letterDb.CommitTrans();
    }
};

void BM_FollowTwoThousandPatientsHeap(benchmark::State& state) {
    bench::EnsureApplication();
    ManyFamilies clinic;
    bench::SilentDialogs dialogs;
    plat::SetDialogResponder(&dialogs);
    const QString file = S("c:\\vek\\Toravel\\カルテ番号.ini");
    const auto open = [&file](long family) {
        plat::WriteProfileString(file, S("Patient.Info"), S("Status"), S("1"));
        plat::WriteProfileString(file, S("Patient.Info"), S("KarteNo"), QString::number(family));
        plat::WriteProfileString(file, S("Patient.Info"), S("KarteNoBranch"), QString::number(family * 10 + 1));
    };
    letters::gL().gStartKarteNo = QString::number(kFirstFamily * 10 + 1);
    auto w = std::make_unique<letters::frmZudodidaduze>();
    w->Form_Load();
    w->show();
    QApplication::processEvents();

    double at0 = 0, at100 = 0, at300 = 0, at1000 = 0, at2000 = 0;
    double followSeconds = 0;
    int shown = 0;
    for (auto _ : state) {
        at0 = HeapInUseMB();
        for (int i = 1; i <= kPatients; ++i) {
            const long family = kFirstFamily + i % kPatients;
            open(family);
            const auto start = std::chrono::steady_clock::now();
            w->Rtn_FollowBarPatient();
            followSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Drawn as the screen would show it before the next tick.
            w->repaint();
            QApplication::processEvents();
            if (w->lblInfo[0]->text() == QString::number(family)) ++shown;
            if (i == 100) at100 = HeapInUseMB();
            if (i == 300) at300 = HeapInUseMB();
            if (i == 1000) at1000 = HeapInUseMB();
            if (i == kPatients) at2000 = HeapInUseMB();
        }
    }
    state.counters["heap_start_MB"] = at0;
    state.counters["heap_100_MB"] = at100;
    state.counters["heap_300_MB"] = at300;
    state.counters["heap_1000_MB"] = at1000;
    state.counters["heap_2000_MB"] = at2000;
    const double perSwitchKB = (at2000 - at300) * 1024.0 / (kPatients - 300);
    state.counters["growth_after_300_kB_per_patient"] = perSwitchKB;
    state.counters["follow_ms"] = followSeconds * 1000.0 / kPatients;
    std::fprintf(stderr, "heap in use (MB): start %.1f, after 100 %.1f, 300 %.1f, 1000 %.1f, 2000 %.1f; %.2f kB a patient after 300; follow %.1f ms\n",
                 at0, at100, at300, at1000, at2000, perSwitchKB, followSeconds * 1000.0 / kPatients);
    if (shown != kPatients) state.SkipWithError("a patient was not shown");
    else if (perSwitchKB > 1.0) state.SkipWithError("the heap grows with every patient followed");
    w->mDirty = false;
    w.reset();
    plat::SetDialogResponder(nullptr);
    common::ResetGlobals();
}
BENCHMARK(BM_FollowTwoThousandPatientsHeap)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
