// The clinic utilities: the prescription count over 100,000 prescription lines (target: under
// 100 ms for the whole count, the two answers and the result box included), and the backup of
// a Dynamics server database of about 200 MB against a plain copy of the same file (target:
// within 1.5 times the plain copy). The large database is built once per build, in bench-data
// beside the benchmark program (LUMORA_BENCH_DATA overrides it), and never committed.
#include "bar/bridges/basFree.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "fixtures/ClinicUtilityData.h"
#include "fixtures/DynamicsDb.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "support/TestEnv.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Answers the two dates and every box without a word.
class Answers : public plat::DialogResponder {
public:
    QString last;
    int message(const plat::MessageRequest& r) override {
        last = r.text;
        return plat::vbYes;
    }
    std::optional<QString> input(const plat::InputRequest& r) override {
        return r.prompt.startsWith(QStringLiteral("開始")) ? QStringLiteral("1900/01/01") : QStringLiteral("2024/12/31");
    }
    QString folder(const QString&) override { return QString(); }
    QString file(const plat::FileRequest&) override { return QString(); }
    std::optional<long> colour(long) override { return std::nullopt; }
};

struct Scoped {
    Answers answers;
    Scoped() { plat::SetDialogResponder(&answers); }
    ~Scoped() {
        plat::SetDialogResponder(nullptr);
        ResetBarState();
    }
};

void BM_PrescriptionCount100k(benchmark::State& state) {
    ScopedRoot root;
    Scoped scoped;
    const QString server = QStringLiteral("c:\\DynaData\\DATA.mdb");
    plat::CreateFolder(QStringLiteral("c:\\DynaData"));
    fixtures::CreateDynamicsServerDb(server);
    // 100,000 lines on 33,334 visits, a visit a day from 2024/12/31 backwards, five drugs; two
    // of them counted over the whole period: 40,000 lines.
    fixtures::AddPrescriptionLines(server, 1, 100000, 3, 5, QStringLiteral("2024/12/31"));
    gBar().gSetting.ServerDB = server;
    gBar().gSetting.DrugCode[1] = QStringLiteral("620000001");
    gBar().gSetting.DrugCode[3] = QStringLiteral("620000003");
    for (auto _ : state) Rtn_PrescriptionCount();
    state.SetLabel(scoped.answers.last.toStdString());
}
BENCHMARK(BM_PrescriptionCount100k)->Unit(benchmark::kMillisecond)->Iterations(20);

// The large server database: built once, kept for later runs.
QString LargeServerLocal() {
    QString dir = qEnvironmentVariable("LUMORA_BENCH_DATA");
    // Beside the benchmark program (the build folder), never in the shared temporary folder.
    if (dir.isEmpty()) dir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath() + QStringLiteral("/bench-data");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/DATA.mdb");
}

constexpr qint64 kLargeBytes = 200LL * 1024 * 1024;

// The backup tree of one run: the large database linked into a fresh drive root.
struct LargeClinic {
    ScopedRoot root;
    Scoped scoped;
    QString server = QStringLiteral("c:\\DynaData\\DATA.mdb");
    LargeClinic() {
        const QString big = LargeServerLocal();
        if (QFileInfo(big).size() < kLargeBytes) {
            ScopedRoot build;
            const QString w = QStringLiteral("c:\\DATA.mdb");
            fixtures::CreateDynamicsServerDb(w);
            fixtures::GrowServerDb(w, kLargeBytes);
            QFile::remove(big);
            QFile::copy(plat::ToLocal(w), big);
        }
        plat::CreateFolder(QStringLiteral("c:\\DynaData"));
        QFile::link(big, plat::ToLocal(server));
        gBar().gSetting.ServerDB = server;
    }
};

void BM_BackupOf200MB(benchmark::State& state) {
    LargeClinic clinic;
    for (auto _ : state) {
        state.PauseTiming();
        // Always generation 1, so the runs need room for one copy only.
        plat::DeleteFolder(QStringLiteral("c:\\DP"));
        state.ResumeTiming();
        if (!Rtn_DynamicsBackup()) state.SkipWithError("backup failed");
    }
    state.SetBytesProcessed(state.iterations() * plat::FileSize(clinic.server));
}
BENCHMARK(BM_BackupOf200MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainCopyOf200MB(benchmark::State& state) {
    LargeClinic clinic;
    const QString from = QFileInfo(plat::ToLocal(clinic.server)).symLinkTarget();
    const QString to = clinic.root.path() + QStringLiteral("/plain-copy.mdb");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(to);
        state.ResumeTiming();
        if (!QFile::copy(from, to)) state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(from).size());
}
BENCHMARK(BM_PlainCopyOf200MB)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
