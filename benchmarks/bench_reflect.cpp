// Body-data reflection and the chart-number change.
//  - A run of 1,000 source rows with six mapped values into a year table that already holds
//    50,000 rows: well under 2 s.
//  - One Dynamics name lookup of the chart-number change: under 10 ms.
#include "bar/bridges/frmKarteNoEditor.h"
#include "bar/bridges/frmPDReflect.h"
#include "bar/startup/basEnv.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/ToolDbs.h"
#include "platform/Dialogs.h"
#include "platform/Jet.h"
#include "platform/Paths.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using bench::EnsureApplication;

// Answers every message box with Yes and keeps its text, so a failed run can report the last
// message through SkipWithError. Input, folder, file and colour requests get no answer.
class YesDialogs : public plat::DialogResponder {
public:
    QString last;
    int message(const plat::MessageRequest& r) override {
        last = r.text;
        return plat::vbYes;
    }
    std::optional<QString> input(const plat::InputRequest&) override { return std::nullopt; }
    QString folder(const QString&) override { return QString(); }
    QString file(const plat::FileRequest&) override { return QString(); }
    std::optional<long> colour(long) override { return std::nullopt; }
};

// Converts a UTF-8 literal, because the table, field and path names here are Japanese.
QString S(const char* s) { return QString::fromUtf8(s); }

// Appends one option to the global option list. A key that is already present gets a second entry
// rather than a replaced one.
void Opt(const char* key, const QString& value) {
    EnvOption o;
    o.EKey = S(key);
    o.EValue = value;
    gBar().gEnvOptions.push_back(o);
}

void BM_ReflectThousandRowsSixValues(benchmark::State& state) {
    EnsureApplication();
    QTemporaryDir root;
    plat::SetRoot(root.path());
    plat::SetAppPath(S("c:\\vek\\Toravel"));
    plat::CreateFolder(S("c:\\vek\\Toravel"));
    ResetBarState();
    BarState& b = gBar();
    b.gCompanyID = S("C000");
    b.gDbPassword = S("bench-pw");
    const QString server = S("c:\\DynaData\\DATA.mdb"), inspect = S("c:\\vek\\Data\\Inspect.mdb");
    fixtures::CreateDynamicsServerDb(server);
    {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, server);
        cn.BeginTrans();
        for (long i = 0; i < 1000; ++i) {
            // Chart numbers run 10 + i × 10 + 1, from 11 for i = 0 to 9,991 for i = 999. Every one
            // falls in the range 0 to 99999999 that is entered below, and each has one visit dated
            // 2024/05/01.
            cn.Execute(QStringLiteral("Insert Into 患者マスター (カルテ番号, 氏名, フリガナ, 性別コード) Values (%1, '患者%1', 'ｶﾝｼﾞｬ', 1)").arg(10 + i * 10 + 1));
            cn.Execute(QStringLiteral("Insert Into 受診症状 (受診コード, カルテ番号, 順番, 日付, 身長, 体重, 体温, 腹囲) Values (%1, %2, 1, #2024/05/01#, 170.5, 65, 36.5, 80)")
                           .arg(i).arg(10 + i * 10 + 1));
        }
        // Six mappings, with height and weight listed twice. MeasureNo is padded to four digits
        // (0001 to 0006), and DPointNum alternates 0, 1 through i % 2.
        const char* const fields[] = {"身長", "体重", "体温", "腹囲", "身長", "体重"};
        for (int i = 0; i < 6; ++i)
            cn.Execute(QStringLiteral("Insert Into [_■検査管理連携マスタ] (ID, TableName, FieldName, MeasureNo, MeasureName, MeasureUnit, DPointNum) "
                                      "Values (%1, '受診症状', '%2', '%3', '項目', 'u', %4)")
                           .arg(i + 1).arg(S(fields[i])).arg(i + 1, 4, 10, QLatin1Char('0')).arg(i % 2));
        cn.CommitTrans();
    }
    fixtures::CreateOptionsDbWithLinks(Rtn_EnvDbFile(), server);
    fixtures::CreatePersonalDb(inspect, b.gDbPassword);
    fixtures::AddInspectYearTable(inspect, b.gDbPassword, 2024);
    {
        plat::jet::Connection cn;
        cn.OpenPath(inspect, b.gDbPassword);
        cn.BeginTrans();
        // 50,000 rows are already in the year table, so the run writes into a large table. SeqNo
        // is padded to eight digits (i = 1 gives "00000001"), and the KarteNo values 900001 to
        // 950000 lie outside the source chart numbers.
        for (int i = 1; i <= 50000; ++i)
            cn.Execute(QStringLiteral("Insert Into tblDatInspect2024 (SeqNo, KarteNo, MeasureNo, MeasureDate, OneSelf) Values ('%1', '%2', '0001', '2024/03/01', '1')")
                           .arg(i, 8, 10, QLatin1Char('0')).arg(900000 + i));
        cn.CommitTrans();
    }
    Opt("pADBInspect", inspect);
    Opt("pCnnStringBase2", S("PWD="));
    YesDialogs dialogs;
    // Installed before the loop so that every confirmation is answered with Yes. It is cleared
    // before the root is reset.
    plat::SetDialogResponder(&dialogs);
    for (auto _ : state) {
        frmPDReflect w;
        w.txtKarteNo(0)->setText(S("0"));
        w.txtKarteNo(1)->setText(S("99999999"));
        w.txtDate(0)->setText(S("2024/01/01"));
        w.txtDate(1)->setText(S("2024/12/31"));
        w.Rtn_ReflectRun();
        // 1,000 source rows × 6 mapped values gives 6,000 expected. Any other count skips the run
        // with the last message box text.
        if (w.Count() != 6000) state.SkipWithError(qPrintable(dialogs.last));
    }
    plat::SetDialogResponder(nullptr);
    plat::SetRoot(QString());
}
BENCHMARK(BM_ReflectThousandRowsSixValues)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ChartNumberNameLookup(benchmark::State& state) {
    EnsureApplication();
    QTemporaryDir root;
    plat::SetRoot(root.path());
    ResetBarState();
    const fixtures::DynamicsPaths p = fixtures::MakeSampleClinic();
    gBar().gSetting.ServerDB = p.serverDb;
    // Uses the sample clinic's server database through gSetting.ServerDB. The chart number is set
    // once, and the same lookup is repeated in every iteration.
    frmKarteNoEditor w({});
    w.txtKateNo(0)->setText(S("123"));
    for (auto _ : state) w.Rtn_PatientNameLookup(0);
    // The name label is checked only once, after all iterations, to confirm that the lookup found
    // a patient.
    if (w.lblName(0)->text().isEmpty()) state.SkipWithError("no name");
    plat::SetRoot(QString());
}
BENCHMARK(BM_ChartNumberNameLookup)->Unit(benchmark::kMillisecond);

} // namespace
