// The bar's start-up on the sample clinic of the extended edition, up to the point where the
// bar window would be shown: settings, layout file, clinic record, options store, output-history
// check, Korrith started. It should stay well under 200 ms.
#include "bar/startup/basEnv.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "fixtures/DynamicsDb.h"
#include "platform/AppExit.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

class SilentDialogs : public plat::DialogResponder {
public:
    int shown = 0;
    int message(const plat::MessageRequest&) override { ++shown; return plat::vbOK; }
    std::optional<QString> input(const plat::InputRequest&) override { ++shown; return std::nullopt; }
    QString folder(const QString&) override { return QString(); }
    QString file(const plat::FileRequest&) override { return QString(); }
    std::optional<long> colour(long) override { return std::nullopt; }
};

void BM_BarStartUpToWindow(benchmark::State& state) {
    QTemporaryDir root;
    plat::SetRoot(root.path());
    const QString bar = QStringLiteral("c:\\vek\\Toravel");
    plat::CreateFolder(bar);
    plat::SetAppPath(bar);
    qputenv("LUMORA_COMMAND_LINE", QByteArray());

    const fixtures::DynamicsPaths p = fixtures::MakeSampleClinic();
    const QString ini = bar + QStringLiteral("\\Lumora.ini");
    plat::WriteProfileString(ini, QStringLiteral("System"), QStringLiteral("ClientDB"), p.clientDb);
    plat::WriteProfileString(ini, QStringLiteral("System"), QStringLiteral("ServerDB"), p.serverDb);
    plat::WriteTextLines(bar + QStringLiteral("\\ルモラ.ini"),
                         {QStringLiteral("[Info]"), QStringLiteral("CompanyID=C000"), QStringLiteral("SystemFolder=c:\\vek\\"),
                          QString(), QStringLiteral("[System]")});
    fixtures::CreateEnvTemplateDb(Rtn_EnvTemplateFile());
    {
        plat::jet::Connection client;
        fixtures::OpenDb(client, p.clientDb);
        for (long i = 1; i <= 200; ++i)
            fixtures::AddEnvOption(client, i, QStringLiteral("pAOption%1").arg(i), QStringLiteral("value %1").arg(i));
        client.Close();
    }
    const QString korrith = plat::ToLocal(bar + QStringLiteral("\\Korrith.exe"));
    {
        QFile f(korrith);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }

    SilentDialogs dialogs;
    plat::SetDialogResponder(&dialogs);
    const plat::EndHandler previous = plat::SetEndHandler([](int code) { throw plat::ProgramEnded(code); });

    // The first start builds the options database; the timed ones find it, as every later
    // start of the bar does.
    Rtn_StartUp();
    for (auto _ : state) {
        ResetBarState();
        common::ResetGlobals();
        benchmark::DoNotOptimize(Rtn_StartUp());
    }
    if (dialogs.shown != 0 || gBar().gEnvOptions.size() < 201) state.SkipWithError("start-up did not run cleanly");

    plat::SetEndHandler(previous);
    plat::SetDialogResponder(nullptr);
    plat::SetAppPath(QString());
    plat::SetRoot(QString());
    qunsetenv("LUMORA_COMMAND_LINE");
}
BENCHMARK(BM_BarStartUpToWindow)->Unit(benchmark::kMillisecond);

} // namespace
