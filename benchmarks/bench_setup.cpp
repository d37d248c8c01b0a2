// The clinic set-up: a second full run on a clinic where every tool of the family is installed
// and was set up once (the image filing system, the old shared database and the options database
// of company "C000" included). Target: well under 2 s per run, with its links (about 190)
// re-made where they no longer point at the server's tables.
#include "BenchSupport.h"
#include "bar/setup/basFileSet.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/ToolShipped.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <benchmark/benchmark.h>

namespace {

using Silent = bench::SilentDialogs;

void BM_SetupSecondRun(benchmark::State& state) {
    ScopedRoot root;
    ScopedAppPath app(QStringLiteral("c:\\vek\\Toravel"));
    Silent silent;
    plat::SetDialogResponder(&silent);
    ResetBarState();
    gBar().gCompanyID = QStringLiteral("C000");
    common::g().gAppTitle = QStringLiteral("ルモラ");
    const QString pw = QStringLiteral("bench-pw");
    gBar().gDbPassword = pw;
    const fixtures::DynamicsPaths dyna = fixtures::MakeSampleClinic();
    fixtures::CreateEnvTemplateDb(QStringLiteral("c:\\vek\\Toravel\\環境設定（空）.mdb"));
    fixtures::InstallShippedTools(QStringLiteral("c:\\vek\\"), pw);
    fixtures::InstallImageFilingSystem(QStringLiteral("c:\\vek\\"), QStringLiteral("c:\\ImageFiling\\"), pw);
    fixtures::CreateOldSharedDb(QStringLiteral("c:\\DynaData\\vek\\VekCommon.mdb"));
    if (!setup::Rtn_FileSetRun(dyna.clientDb).completed) state.SkipWithError("first run did not complete");
    for (auto _ : state) {
        const auto r = setup::Rtn_FileSetRun(dyna.clientDb);
        if (!r.completed || !r.failures.isEmpty()) state.SkipWithError("second run failed");
    }
    state.counters["boxes_per_run"] = benchmark::Counter(silent.shown, benchmark::Counter::kAvgIterations);
    plat::SetDialogResponder(nullptr);
    ResetBarState();
}
BENCHMARK(BM_SetupSecondRun)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
