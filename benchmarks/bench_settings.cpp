// The layout editor: opening it on a clinic's files with 502 buttons (company "C000") should take
// well under 200 ms, and one drop with its two slot-line writes well under 10 ms.
#include "bar/settings/basSettingLayout.h"
#include "bar/settings/frmSetting.h"
#include "bar/startup/basLayout.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using bench::EnsureApplication;

// A clinic's files: 120 tools, 40 of them on the grid, both panels placed.
void WriteClinic(QTemporaryDir& root) {
    bench::MakeBarFolder(root.path());
    QStringList tools{QStringLiteral("Set,ルモラ@設定,"), QStringLiteral("Info,患者情報,"), QStringLiteral("S-2-20,バーコード受付,")};
    QStringList lines{QStringLiteral("[Info]"), QStringLiteral("CompanyID=C000"), QStringLiteral("SystemFolder=c:\\vek\\"), QString(),
                      QStringLiteral("[System]"), QStringLiteral("0=Info,患者情報,,1"), QStringLiteral("10=S-2-20,バーコード受付,,1"),
                      QStringLiteral("38=Set,ルモラ@設定,-2147483633,1")};
    for (int i = 0; i < 120; ++i) {
        tools << QStringLiteral("F-1-%1,ツール@%1,12648384").arg(i + 100);
        if (i < 40) lines << QStringLiteral("%1=F-1-%2,ツール@%2,12648384,1").arg(54 + i).arg(i + 100);
    }
    plat::WriteTextLines(layout::ToolListPath(), tools);
    plat::WriteTextLines(layout::LayoutFilePath(), lines);
    gBar().gCompanyID = QStringLiteral("C000");
}

void BM_OpenLayoutEditorC000(benchmark::State& state) {
    EnsureApplication();
    QTemporaryDir root;
    WriteClinic(root);
    for (auto _ : state) {
        frmSetting w;
        w.show();
        benchmark::DoNotOptimize(w.model().highest());
        w.close();
    }
}
BENCHMARK(BM_OpenLayoutEditorC000)->Unit(benchmark::kMillisecond);

void BM_OneDropWithItsTwoLines(benchmark::State& state) {
    QTemporaryDir root;
    WriteClinic(root);
    setting::EditorLayout m(QStringLiteral("C000"));
    m.Load(layout::ToolListPath(), layout::LayoutFilePath(), {});
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.Rtn_DropItem(setting::DropItem::ButtonAt(54), setting::DropItem::ButtonAt(55)));
    }
}
BENCHMARK(BM_OneDropWithItsTwoLines)->Unit(benchmark::kMillisecond);

} // namespace
