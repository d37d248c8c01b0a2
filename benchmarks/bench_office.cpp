#include "fixtures/OfficeFiles.h"
#include "platform/Document.h"
#include "platform/Paths.h"
#include "platform/Workbook.h"
#include "support/TestEnv.h"

#include <QFile>
#include <benchmark/benchmark.h>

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
