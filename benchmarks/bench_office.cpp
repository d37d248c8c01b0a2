#include "BenchSupport.h"
#include "fixtures/OfficeFiles.h"
#include "fixtures/Programs.h"
#include "platform/Document.h"
#include "platform/OfficeServer.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Workbook.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Puts a built template into the drive tree; false when the build did not make it.
bool PutTemplate(const QString& name, const QString& winPath) {
    QFile f(fixtures::BuiltTemplate(name));
    return f.open(QIODevice::ReadOnly) && WriteRawFile(winPath, f.readAll());
}

const QString kLetter = QStringLiteral("c:\\vek\\Quellith\\Template\\診療情報提供書1.xls");
const QString kEnvelope = QStringLiteral("c:\\vek\\Quellith\\帳票\\封筒縦_20240501093015.doc");

} // namespace

// A letter printed or exported: the template of six framed sections (about 1,800 rows) opened,
// 600 cells and 600 row heights written, and the workbook saved.
static void BM_LetterTemplateFillAndSave(benchmark::State& state) {
    ScopedRoot root;
    if (!PutTemplate(QStringLiteral("診療情報提供書1.xls"), kLetter)) {
        state.SkipWithError("templates not built");
        return;
    }
    plat::CreateFolder(QStringLiteral("c:\\vek\\Quellith\\帳票"));
    const QString line = QStringLiteral("高血圧症にて加療中。血圧は安定しております。今後ともよろしくお願い申し上げます。");
    for (auto _ : state) {
        auto xl = plat::ExcelApplication::Create();
        plat::Workbook& wb = xl->Workbooks().Open(kLetter);
        plat::Worksheet& ws = wb.Sheets(1);
        for (int i = 1; i <= 6; ++i) {
            const int e = 21 + 300 * (i - 1);
            for (int j = 0; j < 100; ++j) {
                ws.SetCell(e + j, 9, line);
                ws.SetRowsHeight(e + j, e + j, j < 99 ? 13.5 : 0.75);
            }
        }
        wb.SaveAs(QStringLiteral("c:\\vek\\Quellith\\帳票\\診療情報提供書-123-4-20240501.xls"));
    }
}
BENCHMARK(BM_LetterTemplateFillAndSave)->Unit(benchmark::kMillisecond);

// The examination guide's check of its clinic cell: open the letter template and read one cell.
static void BM_LetterTemplateOpenAndReadOneCell(benchmark::State& state) {
    ScopedRoot root;
    if (!PutTemplate(QStringLiteral("診療情報提供書1.xls"), kLetter)) {
        state.SkipWithError("templates not built");
        return;
    }
    for (auto _ : state) {
        auto xl = plat::ExcelApplication::Create();
        plat::Value v = xl->Workbooks().Open(kLetter).Sheets(1).Cell(2, 2);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_LetterTemplateOpenAndReadOneCell)->Unit(benchmark::kMillisecond);

// An envelope: seven placeholders replaced in the body and in every shape, outlines hidden, saved.
static void BM_EnvelopeReplaceAndSave(benchmark::State& state) {
    ScopedRoot root;
    QFile f(fixtures::BuiltTemplate(QStringLiteral("封筒縦.doc")));
    if (!f.open(QIODevice::ReadOnly)) {
        state.SkipWithError("templates not built");
        return;
    }
    const QByteArray bytes = f.readAll();
    const plat::Replacements values = {
        {QStringLiteral("@紹介先@"), QStringLiteral("さくら総合病院")},   {QStringLiteral("@紹介先科@"), QStringLiteral("循環器内科")},
        {QStringLiteral("@宛名@"), QStringLiteral("山田太郎　御侍史")},  {QStringLiteral("@郵便番号@"), QStringLiteral("123-4567")},
        {QStringLiteral("@住所１@"), QStringLiteral("東京都千代田区丸の内一丁目")}, {QStringLiteral("@住所２@"), QStringLiteral("さくらビル三階")},
        {QStringLiteral("@住所３@"), QStringLiteral("受付気付")},
    };
    for (auto _ : state) {
        state.PauseTiming();
        WriteRawFile(kEnvelope, bytes);
        state.ResumeTiming();
        auto word = plat::WordApplication::Create();
        plat::Document& doc = word->Documents().Open(kEnvelope);
        doc.Replace(values);
        for (int i = 1; i <= doc.ShapeCount(); ++i) {
            doc.Shapes(i).HideOutline();
            doc.Shapes(i).Replace(values);
        }
        doc.Save();
    }
}
BENCHMARK(BM_EnvelopeReplaceAndSave)->Unit(benchmark::kMillisecond);

// ---- Printing a letter: the session's office process against a cold office program ----------------
//
// The three run in one process on the same file: the shipped letter template with one section
// of text. "First" is the first print of a session (the office process starts with a new
// profile), "Second" a later print of the same session, "Cold" one "soffice --headless
// --convert-to pdf" with a profile of its own, which is what every print cost before. The print
// command is the stand-in printer, so the figures are what the user waits for up to the spooler.

namespace {

constexpr const char* kPrintedLetter = "c:\\vek\\Quellith\\帳票\\print-bench.xls";

// The letter as it is printed: the template with its first section filled.
bool PrepareLetter() {
    if (!PutTemplate(QStringLiteral("診療情報提供書1.xls"), kLetter)) return false;
    plat::CreateFolder(QStringLiteral("c:\\vek\\Quellith\\帳票"));
    auto xl = plat::ExcelApplication::Create();
    plat::Workbook& wb = xl->Workbooks().Open(kLetter);
    plat::Worksheet& ws = wb.Sheets(1);
    for (int j = 0; j < 5; ++j) ws.SetCell(21 + j, 9, QStringLiteral("高血圧症にて加療中。血圧は安定しております。"));
    wb.SaveAs(QString::fromUtf8(kPrintedLetter));
    return true;
}

void PrintLetter() {
    auto xl = plat::ExcelApplication::Create();
    xl->Workbooks().Open(QString::fromUtf8(kPrintedLetter)).Sheets(1).PrintOut();
}

class BenchPrinter {
public:
    BenchPrinter() : previous_(qgetenv("LUMORA_PRINT_COMMAND")) {
        bench::EnsureApplication();   // the build folder is the application's
        qputenv("LUMORA_PRINT_COMMAND", QDir(fixtures::BuildDir()).filePath(QStringLiteral("PrintSpooler")).toLocal8Bit());
    }
    ~BenchPrinter() { qputenv("LUMORA_PRINT_COMMAND", previous_); }

private:
    QByteArray previous_;
};

bool NeedsOffice(benchmark::State& state) {
    bench::EnsureApplication();
    if (!plat::OfficeProgram().isEmpty()) return true;
    state.SkipWithError("LibreOffice is not installed");
    return false;
}

// A drive root with the letter to print, the stand-in printer as the print command; ok false
// (and the benchmark skipped) when LibreOffice or the templates are missing.
struct PrintBench {
    ScopedRoot root;
    BenchPrinter printer;
    bool ok = false;
    explicit PrintBench(benchmark::State& state) {
        if (!NeedsOffice(state)) return;
        ok = PrepareLetter();
        if (!ok) state.SkipWithError("templates not built");
    }
};

static void BM_PrintLetterFirstOfSession(benchmark::State& state) {
    PrintBench bench(state);
    if (!bench.ok) return;
    for (auto _ : state) {
        state.PauseTiming();
        plat::office::StopServer();
        state.ResumeTiming();
        PrintLetter();
    }
    plat::office::StopServer();
}
BENCHMARK(BM_PrintLetterFirstOfSession)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

static void BM_PrintLetterSecondOfSession(benchmark::State& state) {
    PrintBench bench(state);
    if (!bench.ok) return;
    PrintLetter();   // the session's first print, not timed
    for (auto _ : state) PrintLetter();
    plat::office::StopServer();
}
BENCHMARK(BM_PrintLetterSecondOfSession)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

// One "soffice --headless --convert-to pdf" of the file with a new profile: seconds (0 on failure).
double ColdConvertSeconds(const QString& file) {
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProgram(plat::OfficeProgram());
    p.setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
                    QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                    QStringLiteral("pdf"), QStringLiteral("--outdir"), dir.path(), file});
    p.start();
    if (!p.waitForFinished(300000) || p.exitCode() != 0) return 0;
    return static_cast<double>(t.nsecsElapsed()) * 1e-9;
}

} // namespace

// The floor: a cold conversion of the same file by a new office program with a new profile.
static void BM_PrintLetterColdSofficeConvert(benchmark::State& state) {
    if (!NeedsOffice(state)) return;
    ScopedRoot root;
    if (!PrepareLetter()) {
        state.SkipWithError("templates not built");
        return;
    }
    const QString file = plat::ToLocal(QString::fromUtf8(kPrintedLetter));
    for (auto _ : state) {
        const double s = ColdConvertSeconds(file);
        if (s <= 0) state.SkipWithError("soffice failed");
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_PrintLetterColdSofficeConvert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

// As a clinic prints: the letter program is started for the patient (no office process runs
// yet: the bar is not running), the session's office process is asked for after the window's
// first paint, the letter is written for 20 s, then printed. Timed: the print, from the press
// of 印刷 to the job handed to the spooler. In each iteration, beside it, a cold conversion of
// the same workbook ("cold_ms"); "ratio_to_cold" is their ratio (aim: at most 0.3).
static void BM_PrintLetterAsAClinicPrints(benchmark::State& state) {
    PrintBench bench(state);
    if (!bench.ok) return;
    double cold = 0, ratio = 0;
    for (auto _ : state) {
        plat::office::StopServer();
        const double c = ColdConvertSeconds(plat::ToLocal(QString::fromUtf8(kPrintedLetter)));
        if (c <= 0) {
            state.SkipWithError("soffice failed");
            break;
        }
        plat::office::WarmUp();   // the letter window has been painted
        std::this_thread::sleep_for(std::chrono::seconds(20));   // the letter is written
        QElapsedTimer t;
        t.start();
        PrintLetter();
        const double p = static_cast<double>(t.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(p);
        cold += c;
        ratio += p / c;
    }
    plat::office::StopServer();
    const double n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters["cold_ms"] = cold / n * 1e3;
        state.counters["ratio_to_cold"] = ratio / n;
    }
}
BENCHMARK(BM_PrintLetterAsAClinicPrints)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// As a clinic starts its day: the bar and the letter program are started together (each asks for
// the session's office process after its first paint; the bar is a second process here), and
// 印刷 is pressed about 5 s later, while the office process may still be starting. Timed: the
// print, from the press to the job handed to the spooler; beside it in each iteration a cold
// conversion of the same workbook ("cold_ms") and their ratio ("ratio_to_cold"; aim: below 1).
static void BM_PrintLetterProgramsStartedTogether(benchmark::State& state) {
    PrintBench bench(state);
    if (!bench.ok) return;
    double cold = 0, ratio = 0;
    for (auto _ : state) {
        plat::office::StopServer();
        const double c = ColdConvertSeconds(plat::ToLocal(QString::fromUtf8(kPrintedLetter)));
        if (c <= 0) {
            state.SkipWithError("soffice failed");
            break;
        }
        int go[2];
        if (::pipe(go) != 0) {
            state.SkipWithError("pipe");
            break;
        }
        const pid_t bar = ::fork();
        if (bar == 0) {
            ::close(go[1]);
            plat::office::WarmUp();   // the bar's window has been painted
            char ch;
            if (::read(go[0], &ch, 1) < 0) _exit(1);   // the bar runs until it is told to end
            _exit(0);
        }
        ::close(go[0]);
        plat::office::WarmUp();   // the letter window has been painted
        std::this_thread::sleep_for(std::chrono::seconds(5));
        QElapsedTimer t;
        t.start();
        PrintLetter();
        const double p = static_cast<double>(t.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(p);
        ::close(go[1]);
        int status = 0;
        ::waitpid(bar, &status, 0);
        cold += c;
        ratio += p / c;
    }
    plat::office::StopServer();
    const double n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters["cold_ms"] = cold / n * 1e3;
        state.counters["ratio_to_cold"] = ratio / n;
    }
}
BENCHMARK(BM_PrintLetterProgramsStartedTogether)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
