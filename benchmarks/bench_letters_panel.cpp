// The editor's Dynamics data panel and destination lists on the sample clinic: choosing 注射
// for a patient with 50 visits of which only the oldest has injections (50 queries on one
// connection, the grid filled once) should stay under 100 ms, showing one visit's
// prescriptions under 20 ms, refilling the department and doctor lists from 5,000 doctors
// under 30 ms.
#include "BenchSupport.h"
#include "common/Globals.h"
#include "common/basDbcn.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/LetterDb.h"
#include "fixtures/PanelData.h"
#include "letters/editor/basComboSet.h"
#include "letters/editor/basDynaInfo.h"
#include "letters/editor/basDynaPanel.h"
#include "letters/editor/basMain.h"
#include "platform/Dialogs.h"
#include "platform/Grid.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

using bench::EnsureApplication;

// A drive root with the sample clinic, the letter program provisioned, a family 950 with 50
// visits (the oldest with an injection) and 5,000 destination doctors; the panel built in a
// bare picture with its target box.
struct PanelBench {
    QTemporaryDir root;
    bench::SilentDialogs dialogs;
    std::unique_ptr<QWidget> pic;
    QPlainTextEdit* box = nullptr;
    std::unique_ptr<letters::DynaPanel> panel;
    PanelBench() {
        EnsureApplication();
        const fixtures::DynamicsPaths p = bench::ProvisionLetterClinic(root.path());
        {
            plat::jet::Connection server;
            fixtures::OpenDb(server, p.serverDb);
            fixtures::AddManyVisitsFamily(server, 950, 50);
            server.BeginTrans();
            for (int i = 0; i < 5000; ++i)
                fixtures::AddDestinationDoctor(server, S("医師 %1").arg(i), S("診療科%1").arg(i % 20),
                                               S("医療機関%1").arg(i % 50));
            server.CommitTrans();
            server.Close();
        }
        plat::SetDialogResponder(&dialogs);
        pic = std::make_unique<QWidget>();
        box = new QPlainTextEdit(pic.get());
        panel = std::make_unique<letters::DynaPanel>(pic.get(), [this]() { return box; }, []() { return false; });
    }
    void ReadFamily(long base) {
        std::unique_ptr<plat::jet::Connection> cn;
        letters::Rtn_SystemDbOpen(cn);
        letters::Rtn_ReadVisits(base, cn.get());
        Rtn_DbClose(cn);
        letters::gL().gDynaPatient.KarteNo = base * 10 + 1;
    }
    ~PanelBench() {
        panel.reset();
        pic.reset();
        plat::SetDialogResponder(nullptr);
        common::ResetGlobals();
    }
};

void BM_InjectionsAtTheFiftiethVisit(benchmark::State& state) {
    PanelBench b;
    b.ReadFamily(950);
    int opens = 0;
    letters::SetPanelDbOpener([&opens](std::unique_ptr<plat::jet::Connection>& cn) {
        ++opens;
        return letters::Rtn_SystemDbOpen(cn);
    });
    for (auto _ : state) b.panel->optDynaInfo_Click(1);
    letters::SetPanelDbOpener({});
    if (letters::gL().gVisitIndex != 50 || b.panel->grdList->rows() != 2 || b.dialogs.shown != 0 ||
        opens != static_cast<int>(state.iterations()))
        state.SkipWithError("wrong entry");
}
BENCHMARK(BM_InjectionsAtTheFiftiethVisit)->Unit(benchmark::kMillisecond);

void BM_OneVisitsPrescriptions(benchmark::State& state) {
    PanelBench b;
    b.ReadFamily(123);
    for (auto _ : state) b.panel->optDynaInfo_Click(0);
    if (b.panel->grdList->rows() != 4 || b.dialogs.shown != 0) state.SkipWithError("wrong entry");
}
BENCHMARK(BM_OneVisitsPrescriptions)->Unit(benchmark::kMillisecond);

void BM_RefillDepartmentsAndDoctors5000(benchmark::State& state) {
    PanelBench b;
    QComboBox dept, doc;
    dept.setEditable(true);
    doc.setEditable(true);
    for (auto _ : state) {
        // The institution emptied: both lists without a filter.
        letters::Rtn_FillDestCombo(&dept, 2, QString(), QString());
        letters::Rtn_FillDestCombo(&doc, 3, QString(), QString());
    }
    if (doc.count() < 5000) state.SkipWithError("wrong list");
}
BENCHMARK(BM_RefillDepartmentsAndDoctors5000)->Unit(benchmark::kMillisecond);

void BM_RefillForOneInstitution(benchmark::State& state) {
    PanelBench b;
    QComboBox dept, doc;
    dept.setEditable(true);
    doc.setEditable(true);
    for (auto _ : state) {
        letters::Rtn_FillDestCombo(&dept, 2, S("医療機関7"), QString());
        letters::Rtn_FillDestCombo(&doc, 3, S("医療機関7"), QString());
    }
    if (doc.count() != 100 || dept.count() != 2) state.SkipWithError("wrong list");
}
BENCHMARK(BM_RefillForOneInstitution)->Unit(benchmark::kMillisecond);

} // namespace
