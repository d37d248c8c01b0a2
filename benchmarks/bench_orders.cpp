// Radiography orders.
//  - Opening the CR order form on 1,000 menus, 200 sets and 2,000 details (every grid loaded
//    and filled): target well under 200 ms.
//  - One order document built and written under its name (temporary file, rename): under 1 ms.
#include "bar/bridges/basCROrder.h"
#include "bar/bridges/frmCROrder.h"
#include "bar/startup/basEnv.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "fixtures/CRMenuDb.h"
#include "platform/Grid.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Creates the process's one QApplication on first call and leaves it for the rest of the run, so
// the forms below can be built. The offscreen platform is chosen only when QT_QPA_PLATFORM is
// unset. argc and argv are static because QApplication keeps references to them for its whole
// lifetime.
void EnsureApplication() {
    if (QApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "lumora_benchmarks";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The one patient both order benchmarks use, held in gBar().gPatient for the form and passed
// directly to FCRMenuOrder.
PatientRecord Patient() {
    PatientRecord p;
    p[PatientRecord::KarteNo] = QStringLiteral("1234");
    p[PatientRecord::KarteNoBranch] = QStringLiteral("12345");
    p[PatientRecord::Name] = QStringLiteral("山田 太郎");
    p[PatientRecord::Kana] = QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ");
    p[PatientRecord::Sex] = QStringLiteral("1");
    p[PatientRecord::Birth] = QStringLiteral("1950/01/02");
    return p;
}

void BM_CROrderFormOpen(benchmark::State& state) {
    EnsureApplication();
    QTemporaryDir root;
    plat::SetRoot(root.path());
    plat::SetAppPath(QStringLiteral("c:\\vek\\Toravel"));
    plat::CreateFolder(QStringLiteral("c:\\vek\\Toravel"));
    ResetBarState();
    fixtures::CreateCRMenuDb(Rtn_EnvDbFile());
    {
        plat::jet::Connection cn;
        cn.OpenPath(Rtn_EnvDbFile());
        // 1,000 menus and 200 sets with 10 details each, which gives the 2,000 details of the
        // target (200 × 10).
        fixtures::FillCRMenus(cn, 1000, 200, 10);
        cn.Close();
    }
    gCROrderKind = 1;
    gBar().gPatient = Patient();
    // Each iteration constructs and destroys a whole form, so the time covers loading and filling
    // every grid. DoNotOptimize on the first grid's row count keeps that work from being dropped.
    for (auto _ : state) {
        frmCROrder form;
        benchmark::DoNotOptimize(form.grdList[0]->rows());
    }
    // The root is cleared before the QTemporaryDir goes out of scope and removes its folder.
    plat::SetRoot(QString());
}
BENCHMARK(BM_CROrderFormOpen)->Unit(benchmark::kMillisecond);

void BM_OrderFileBuildAndWrite(benchmark::State& state) {
    QTemporaryDir root;
    plat::SetRoot(root.path());
    const QString folder = QStringLiteral("c:\\Devices\\FCROrder\\");
    plat::CreateFolder(folder);
    const std::vector<CROrderMenu> menus = {{QStringLiteral("001"), QStringLiteral("CHEST PA"), QStringLiteral("胸部正面")},
                                            {QStringLiteral("002"), QStringLiteral("CHEST LAT"), QStringLiteral("胸部側面")}};
    const PatientRecord p = Patient();
    // The time is fixed, so every iteration builds the same document for the same moment.
    QDateTime at(QDate(2026, 12, 14), QTime(9, 0, 0));
    for (auto _ : state) {
        const QString path = orders::WriteOrderFile(folder, QStringLiteral(".xml"), orders::FCRMenuOrder(p, menus), at);
        // Deleting the written file is left out of the timing, so each timed write starts in a
        // folder without the previous run's file.
        state.PauseTiming();
        plat::DeleteFile(path);
        state.ResumeTiming();
    }
    plat::SetRoot(QString());
}
BENCHMARK(BM_OrderFileBuildAndWrite)->Unit(benchmark::kMicrosecond);

} // namespace
