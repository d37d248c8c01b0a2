// The bar window's one-second patient refresh while the same patient stays open: it runs for
// the whole day, so one tick should cost well under a millisecond of CPU.
#include "bar/startup/basLayout.h"
#include "bar/startup/basPatient.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/frmLinkbar.h"
#include "common/Globals.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using bench::EnsureApplication;

void BM_PatientRefreshTickSamePatient(benchmark::State& state) {
    EnsureApplication();
    QTemporaryDir root;
    const QString bar = bench::MakeBarFolder(root.path());
    plat::WriteTextLines(layout::ToolListPath(), {QStringLiteral("Info,患者情報,"), QStringLiteral("Set,ルモラ@設定,-2147483633")});
    plat::WriteTextLines(layout::LayoutFilePath(), layout::DefaultLayoutLines());
    plat::WriteTextLines(bar + QStringLiteral("\\DYNA_cnt.mdb"), {QStringLiteral("x")});
    gBar().gSetting.ClientDB = bar + QStringLiteral("\\DYNA_cnt.mdb");
    gBar().gSetting.DataReflection = 0;

    QStringList file = {QStringLiteral("[Patient.Info]"), QStringLiteral("Status=1"), QStringLiteral("KarteNo=123"),
                        QStringLiteral("KarteNoBranch=1234"), QStringLiteral("Name=田中 太郎"), QStringLiteral("Kana=ﾀﾅｶ ﾀﾛｳ"),
                        QStringLiteral("Age=54歳"), QStringLiteral("Sex=男性"), QStringLiteral("Birth=1970/04/01"),
                        QStringLiteral("Postal=100-0001"), QStringLiteral("Address=東京都千代田区千代田1-1"),
                        QStringLiteral("Tel=03-1111-2222"), QStringLiteral("Job=会社員"), QStringLiteral("Address1=東京都千代田区"),
                        QStringLiteral("Address2=千代田1-1"), QStringLiteral("JDate=2024/05/01"), QStringLiteral("JCode=77"),
                        QStringLiteral("[Doctor]")};
    for (int n = 1; n <= 20; ++n) file << QString::number(n) + QStringLiteral("=医師") + QString::number(n);
    plat::WriteTextLines(patient::PatientFilePath(), file);

    {
        frmLinkbar w;
        w.Form_Load();
        w.Rtn_RefreshPatientInfo();   // the patient is shown
        for (auto _ : state) {
            w.Rtn_RefreshPatientInfo();
            benchmark::DoNotOptimize(gBar().gPatient);
        }
        w.UnloadBar();
    }
    ResetBarState();
    plat::SetAppPath(QString());
    plat::SetRoot(QString());
}
BENCHMARK(BM_PatientRefreshTickSamePatient)->Unit(benchmark::kMicrosecond);

} // namespace
