// The letter program's readers and start-up on the sample clinic with a busy family: the
// patient reader (60 visits, 20 summaries) and the family query (500 letters) should stay
// under 10 ms, wrapping 10,000 characters under 1 ms, the start-up to the window with the
// three start-up tables present under 50 ms.
#include "BenchSupport.h"
#include "common/Globals.h"
#include "common/basDbcn.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/LetterDb.h"
#include "letters/editor/basDynaInfo.h"
#include "letters/editor/basDynaRead.h"
#include "letters/editor/basLetter.h"
#include "letters/editor/basMain.h"
#include "letters/editor/frmZudodidaduze.h"
#include "platform/Grid.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

using bench::EnsureApplication;
using bench::SilentDialogs;

// A drive root with the sample clinic, the letter program provisioned and a busy family 777.
struct LetterClinic {
    // Temporary folder used as the drive root; it is deleted together with the fixture, so every
    // benchmark that builds its own LetterClinic starts from freshly provisioned files.
    QTemporaryDir root;
    LetterClinic() {
        // The letter database is opened below through gL().gSystemDB, which is read only after
        // this provisioning call has run.
        const fixtures::DynamicsPaths p = bench::ProvisionLetterClinic(root.path());
        plat::jet::Connection server, letterDb;
        fixtures::OpenDb(server, p.serverDb);
        fixtures::OpenDb(letterDb, letters::gL().gSystemDB);
        // Adds family 777 as 60 visits, 20 summaries and 500 letters. Patient 7771 (777*10+1) and
        // the letter key "777-1" used by the benchmarks belong to this family.
        fixtures::AddBusyFamily(server, letterDb, 777, 60, 20, 500);
    }
};

// The clinic is built before the timing loop, so only Rtn_ReadPatient is measured.
void BM_ReadPatientBusyFamily(benchmark::State& state) {
    LetterClinic clinic;
    for (auto _ : state) {
        letters::Rtn_ReadPatient(7771);
        // Index 50 lies within the 60 visits. Reading it keeps the read's result observable to the
        // optimiser.
        benchmark::DoNotOptimize(letters::gL().gVisits[50].VisitCode);
    }
}
BENCHMARK(BM_ReadPatientBusyFamily)->Unit(benchmark::kMillisecond);

void BM_FamilyQuery500Letters(benchmark::State& state) {
    LetterClinic clinic;
    for (auto _ : state) {
        // The connection is opened and closed inside the loop, so the cost of opening it is part
        // of the measured query time.
        std::unique_ptr<plat::jet::Connection> cn;
        letters::Rtn_SystemDbOpen(cn);
        auto rs = cn->OpenRecordset(letters::Rtn_FamilyQuerySql(S("777-1")));
        long n = 0;
        for (; !rs->EOF_(); rs->MoveNext()) ++n;
        rs->Close();
        Rtn_DbClose(cn);
        // The family must list exactly its 500 letters. Any other count ends the run as an error
        // instead of reporting a time.
        if (n != 500) state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_FamilyQuery500Letters)->Unit(benchmark::kMillisecond);

void BM_WrapLines10000(benchmark::State& state) {
    QString text;
    while (text.size() < 10000) text += S("高血圧症にて当院通院中の方です。Blood pressure 130/80.\r\n");
    text.truncate(10000);
    // Created once and passed to every call, so each iteration hands Rtn_WrapLines the same list.
    QStringList rows;
    for (auto _ : state) benchmark::DoNotOptimize(letters::Rtn_WrapLines(text, rows));
}
BENCHMARK(BM_WrapLines10000)->Unit(benchmark::kMicrosecond);

void BM_LetterStartUpToWindow(benchmark::State& state) {
    EnsureApplication();
    LetterClinic clinic;
    SilentDialogs dialogs;
    plat::SetDialogResponder(&dialogs);
    // Set once before the loop and removed after it, so every timed start-up sees the same command
    // line "1231".
    qputenv("LUMORA_COMMAND_LINE", QByteArray("1231"));
    for (auto _ : state) {
        // Resets the letter state at the start of each iteration, so every Rtn_StartUp begins from
        // a cleared state rather than from the previous run.
        letters::ResetLetterState();
        letters::Rtn_StartUp();
        // The window is built and destroyed inside the loop, so its construction and teardown are
        // timed along with the start-up.
        std::unique_ptr<letters::frmZudodidaduze> w(new letters::frmZudodidaduze());
        benchmark::DoNotOptimize(w.get());
    }
    // Undoes the environment, the dialog responder and the globals, so later benchmarks in the
    // process do not inherit them.
    qunsetenv("LUMORA_COMMAND_LINE");
    plat::SetDialogResponder(nullptr);
    common::ResetGlobals();
}
BENCHMARK(BM_LetterStartUpToWindow)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The editor on the busy family 777 with 200 letters and 50 visits.
struct EditorBench {
    // Members are destroyed in reverse order. The window is therefore released first, then the
    // dialog responder object, and the clinic's files last.
    LetterClinic clinic;
    SilentDialogs dialogs;
    std::unique_ptr<letters::frmZudodidaduze> w;
    EditorBench() {
        EnsureApplication();
        plat::SetDialogResponder(&dialogs);
        plat::jet::Connection server, letterDb;
        fixtures::OpenDb(server, fixtures::DefaultDynamicsPaths().serverDb);
        fixtures::OpenDb(letterDb, letters::gL().gSystemDB);
        // Family 888 gets 50 visits, 5 summaries and 200 letters. Both connections are closed
        // before the window opens the databases itself.
        fixtures::AddBusyFamily(server, letterDb, 888, 50, 5, 200);
        server.Close();
        letterDb.Close();
        // Set before the window is created and loaded, so Form_Load opens on patient 8881.
        letters::gL().gStartKarteNo = S("8881");
        w.reset(new letters::frmZudodidaduze());
        w->Form_Load();
    }
    ~EditorBench() {
        // Cleared before the window is released, so teardown does not treat the edited letter as
        // unsaved.
        w->mDirty = false;
        w.reset();
        plat::SetDialogResponder(nullptr);
        common::ResetGlobals();
    }
};

void BM_DataDispMain200Letters(benchmark::State& state) {
    EditorBench b;
    for (auto _ : state) {
        b.w->txtPersonalID->setText(S("8881"));
        b.w->Rtn_DataDispMain();
    }
    // Checked once after the loop: the list must have 202 rows for family 888's 200 letters.
    if (b.w->grdMatrixD->rows() != 202) state.SkipWithError("wrong list");
}
BENCHMARK(BM_DataDispMain200Letters)->Unit(benchmark::kMillisecond);

void BM_SilentSaveAndListAgain(benchmark::State& state) {
    EditorBench b;
    b.w->grdMatrixD->setRow(2);
    int n = 0;
    for (auto _ : state) {
        // The counter makes each iteration's text differ from the previous one, so every save
        // writes a real change.
        b.w->txtIData[0]->setPlainText(S("変更 %1").arg(++n));
        b.w->Rtn_SaveMain(true);
    }
    // Afterwards the letter must no longer be marked as changed.
    if (b.w->mDirty) state.SkipWithError("not saved");
}
BENCHMARK(BM_SilentSaveAndListAgain)->Unit(benchmark::kMillisecond);

void BM_FollowTickUnchangedPatient(benchmark::State& state) {
    EditorBench b;
    const QString file = S("c:\\vek\\Toravel\\カルテ番号.ini");
    // The patient file names family 888 and patient 8881, which is the window's own patient. Every
    // tick therefore measures the path where the patient has not changed.
    plat::WriteProfileString(file, S("Patient.Info"), S("Status"), S("1"));
    plat::WriteProfileString(file, S("Patient.Info"), S("KarteNo"), S("888"));
    plat::WriteProfileString(file, S("Patient.Info"), S("KarteNoBranch"), S("8881"));
    for (auto _ : state) b.w->timTimer_Timer();
}
BENCHMARK(BM_FollowTickUnchangedPatient)->Unit(benchmark::kMicrosecond);

} // namespace
