// The patient output and the linkage-folder intake.
//  - One intake pass of 10,000 patient lines in 100 files, up to finished files and database
//    rows: target 1 s on a local disk. Argument 1: every outside system switched on; 0: every one
//    but the three that make a file per patient (J1, ECG 2, CR). Those folders fill with
//    thousands of new files within one pass; the platform layer keeps a folder's names and
//    follows its changes rather than listing it for each new file (the case-insensitive name
//    lookup, the writer's sweep of stale temporary files). The all-on pass is measured at
//    1,000 lines as well, to show it grows linearly.
//  - A tick on an empty linkage folder: well under 1 ms.
//  - Every device line layout for 10,000 patients, built and encoded: well under 100 ms.
#include "bar/bridges/basDeviceLine.h"
#include "bar/bridges/basHanei.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "fixtures/ToolDbs.h"
#include "platform/AppExit.h"
#include "platform/Cp932.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"

#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using bench::SilentDialogs;

QString S(const char* s) { return QString::fromUtf8(s); }

void Opt(const QString& key, const QString& value) {
    EnvOption o;
    o.EKey = key;
    o.EValue = value;
    gBar().gEnvOptions.push_back(o);
}

// Every target on, into folders and databases under c:\dev\.
void AllTargetsOn(bool perPatientFiles = true) {
    ResetBarState();
    BarState& b = gBar();
    b.gCompanyID = S("C000");
    b.gDbPassword = S("bench-pw");
    const auto folder = [](const char* name) {
        const QString f = S("c:\\dev\\") + S(name) + S("\\");
        plat::CreateFolder(f);
        return f;
    };
    fixtures::CreateFinDb(S("c:\\dev\\DynL0010.mdb"), b.gDbPassword);
    fixtures::CreatePersonalDb(S("c:\\dev\\Inspect.mdb"), b.gDbPassword);
    fixtures::CreatePersonalDb(S("c:\\dev\\Image.mdb"), b.gDbPassword);
    fixtures::CreateFitnessDb(S("c:\\dev\\Fit.mdb"), b.gDbPassword);
    fixtures::CreateReservationDb(S("c:\\dev\\Yoyaku.mdb"));
    Opt(S("pAFinDbs"), S("c:\\dev\\DynL0010.mdb"));
    Opt(S("pCnnStringBase1"), S(";PWD="));
    for (const char* k : {"pAppInspect", "pAppReservation", "pAppImageViewer", "pAppFitness", "pAppElectroDiogram",
                          "pAppElectroDiogram3", "pAppPACS", "pAppFCR", "pAppFCR2", "pAppFCR3", "pAppNewCR1xxx", "pAppNewCR2",
                          "pAppSoft1"})
        Opt(S(k), S("TRUE"));
    for (const char* k : {"pAppJ1", "pAppElectroDiogram2", "pAppCR"}) Opt(S(k), perPatientFiles ? S("TRUE") : S("FALSE"));
    Opt(S("pADBInspect"), S("c:\\dev\\Inspect.mdb"));
    Opt(S("pADBReservation"), S("c:\\dev\\Yoyaku.mdb"));
    Opt(S("pADBImageViewer"), S("c:\\dev\\Image.mdb"));
    Opt(S("pADBFitness"), S("c:\\dev\\Fit.mdb"));
    Opt(S("pAFolderJ1"), folder("j1"));
    Opt(S("pAFolderEDiogram"), folder("ecg"));
    Opt(S("pFileEDiogram"), S("ECG"));
    Opt(S("pAFolderEDiogram3"), folder("ecg3"));
    Opt(S("pAFolderCR"), folder("cr"));
    Opt(S("pAFolderPACS"), folder("pacs"));
    Opt(S("pAFolderFCRKanja"), folder("fcrg"));
    Opt(S("pAFolderFCR2"), folder("fcr2"));
    Opt(S("pAFolderFCR3"), folder("fcr3"));
    Opt(S("pAFolderNewCR1"), folder("newcr1"));
    Opt(S("pAFolderNewCR2"), folder("newcr2"));
    Opt(S("pAFolderSoft1"), folder("soft1"));
}

void DropLinkFiles(int files, int linesPerFile) {
    int chart = 10;
    for (int f = 0; f < files; ++f) {
        QString text;
        for (int l = 0; l < linesPerFile; ++l, ++chart)
            text += QStringLiteral("%1,山田 太郎%1,ﾔﾏﾀﾞ ﾀﾛｳ,%2,1950/01/02,150-0001,東京都渋谷区神宮前1-2-3,ルミナビル5F,03-1234-5678\r\n")
                        .arg(chart * 10 + 1)
                        .arg(1 + chart % 2);
        const QString local = plat::ToLocal(bridges::kLinkFolder + QStringLiteral("DYNA%1.csv").arg(f, 4, 10, QLatin1Char('0')));
        QFile out(local);
        out.open(QIODevice::WriteOnly);
        out.write(plat::cp932::Encode(text));
        out.flush();
        out.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
    }
}

void BM_IntakePass(benchmark::State& state) {
    QTemporaryDir root;
    plat::SetRoot(root.path());
    SilentDialogs dialogs;
    plat::SetDialogResponder(&dialogs);
    AllTargetsOn(state.range(0) == 1);
    const int linesPerFile = static_cast<int>(state.range(1)) / 100;
    plat::CreateFolder(bridges::kLinkFolder);
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* sub : {"pacs", "fcr2", "fcr3", "newcr1", "newcr2", "soft1", "fcrg", "ecg3", "j1", "cr", "ecg"})
            QDir(plat::ToLocal(S("c:\\dev\\") + S(sub))).removeRecursively(), plat::CreateFolder(S("c:\\dev\\") + S(sub));
        DropLinkFiles(100, linesPerFile);
        ++run;
        const QDateTime moment = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0)).addSecs(run);
        bridges::SetClock([moment] { return moment; });
        bridges::ResetIntake();
        state.ResumeTiming();
        Rtn_LinkFolderIntake();
    }
    if (!plat::ListDir(bridges::kLinkFolder + QStringLiteral("*")).isEmpty()) state.SkipWithError("files left in the folder");
    state.counters["patients"] = static_cast<double>(state.range(1));
    bridges::SetClock({});
    plat::SetDialogResponder(nullptr);
    plat::SetRoot(QString());
}
BENCHMARK(BM_IntakePass)->Args({0, 10000})->Args({1, 1000})->Args({1, 10000})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_IntakeTickOnEmptyFolder(benchmark::State& state) {
    QTemporaryDir root;
    plat::SetRoot(root.path());
    AllTargetsOn();
    plat::CreateFolder(bridges::kLinkFolder);
    for (auto _ : state) Rtn_LinkFolderIntake();
    plat::SetRoot(QString());
}
BENCHMARK(BM_IntakeTickOnEmptyFolder)->Unit(benchmark::kMicrosecond);

void BM_AllLayouts10000Patients(benchmark::State& state) {
    std::vector<PatientRecord> ps(10000);
    for (int i = 0; i < 10000; ++i) {
        PatientRecord& p = ps[static_cast<size_t>(i)];
        p[PatientRecord::KarteNo] = QString::number(1000 + i);
        p[PatientRecord::Name] = QStringLiteral("山田 太郎");
        p[PatientRecord::Kana] = QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ");
        p[PatientRecord::Sex] = QString::number(1 + i % 2);
        p[PatientRecord::Birth] = i % 3 ? QStringLiteral("1950/01/02") : QString();
        p[PatientRecord::Postal] = QStringLiteral("150-0001");
        p[PatientRecord::Address1] = QStringLiteral("東京都渋谷区神宮前1-2-3");
        p[PatientRecord::Address2] = QStringLiteral("ルミナビル5F");
        p[PatientRecord::Tel] = QStringLiteral("03-1234-5678");
    }
    const QString now = QStringLiteral("20261214090000");
    for (auto _ : state) {
        qint64 bytes = 0;
        for (const PatientRecord& p : ps) {
            bytes += lines::J1(p).size() + lines::Promech(p, 0, 0).size() + lines::EDiogram(p).size() +
                     lines::EDiogram2(p).size() + lines::CR(p, 0).size() + lines::PACS(p, now).size() +
                     lines::NewCR1(p).size() + lines::NewCR2(p).size() + lines::Soft1(p).size() +
                     lines::FCRPatient(p).size() + lines::FCR2(p, 0).size() + lines::FCR3(p, 0).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_AllLayouts10000Patients)->Unit(benchmark::kMillisecond);

} // namespace
