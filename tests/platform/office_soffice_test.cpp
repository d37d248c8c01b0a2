// The written files opened by the desktop's office program: every file is converted to PDF in
// one headless run with its own profile, and the PDFs' text, pictures and page sizes are read
// back with poppler's tools. Pages of the templates are kept as PNG in <build>/office-pages.
#include "fixtures/OfficeFiles.h"
#include "fixtures/Programs.h"
#include "platform/Document.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Workbook.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Starts the tool and waits up to 180000 ms (three minutes). It returns only standard output,
// decoded as UTF-8, and drops standard error. When exitCode is given, it receives the tool's exit
// code, or -1 if the tool crashed, so a crash can be told apart from an ordinary nonzero exit.
QString RunTool(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(180000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads a built template whole. If the file can't be opened, QFile::readAll yields an empty array,
// which is why the test first checks that every template path is non-empty.
QByteArray Built(const QString& name) {
    QFile f(fixtures::BuiltTemplate(name));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Page size in millimetres, from pdfinfo ("Page size: 340.16 x 666.14 pts").
QSizeF PageSizeMm(const QString& pdf) {
    // By default pdfinfo reports the size of the first page only, so this is the paper of page 1.
    const QString info = RunTool(QStringLiteral("pdfinfo"), {pdf});
    const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    // With no match (a missing tool or unexpected output), the result is an empty 0 x 0 size. The
    // caller's EXPECT_NEAR checks then fail instead of reading garbage.
    if (!m.hasMatch()) return {};
    // Points become millimetres by 25.4/72. The example's 340.16 x 666.14 pts gives about 120.0 x
    // 235.0 mm, which is the vertical envelope's expected paper further down.
    return {m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72};
}

// Placeholder-to-text pairs. The same table fills the documents, then checks each value in the
// filled PDFs and each placeholder in the unfilled envelope templates.
const plat::Replacements kEnvelope = {
    {QStringLiteral("@紹介先@"), QStringLiteral("さくら総合病院")},  {QStringLiteral("@紹介先科@"), QStringLiteral("循環器内科")},
    {QStringLiteral("@宛名@"), QStringLiteral("山田太郎　御侍史")}, {QStringLiteral("@郵便番号@"), QStringLiteral("123-4567")},
    {QStringLiteral("@住所１@"), QStringLiteral("東京都千代田区丸の内一丁目")}, {QStringLiteral("@住所２@"), QStringLiteral("さくらビル三階")},
    {QStringLiteral("@住所３@"), QStringLiteral("受付気付")},
};

// 84 half-width columns: 84 half-width or 42 full-width characters.
const QString kHalfWidthLine = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ12").left(84);
// Ten characters repeated five times give 50, cut to 42: the full-width counterpart of the 84
// half-width columns above.
const QString kFullWidthLine = QString(QStringLiteral("症状経過良好血圧安定")).repeated(5).left(42);

} // namespace

// Fills copies of the templates and two small files, converts all of them to PDF in a single run,
// then checks text, pictures and paper size in the PDFs.
TEST(OfficeSoffice, WrittenFilesAndTemplatesOpenInTheOfficeProgram) {
    const QString soffice = plat::OfficeProgram();
    ASSERT_FALSE(soffice.isEmpty()) << "LibreOffice (soffice) is needed: scripts/install-deps installs it";
    const QStringList names = {QStringLiteral("診療情報提供書1.xls"), QStringLiteral("診療情報提供書2.xls"), QStringLiteral("封筒縦.doc"),
                               QStringLiteral("封筒横.doc"), QStringLiteral("検査のご案内.xls")};
    // Stops before any work if a template hasn't been built, since Built would otherwise hand over
    // empty bytes.
    for (const QString& n : names) ASSERT_FALSE(fixtures::BuiltTemplate(n).isEmpty()) << n.toStdString();

    TestEnv env;
    // A Windows-style folder that TestEnv maps under its root. env.local gives the real path used
    // when listing files for the conversion.
    const QString dir = QStringLiteral("c:\\work\\");
    // Copies carry the prefix "tpl-" so that the untouched templates and the "filled-" outputs
    // convert side by side from one folder.
    for (const QString& n : names) ASSERT_TRUE(env.writeBytes(dir + QStringLiteral("tpl-") + n, Built(n)));
    ASSERT_TRUE(env.writeBytes(dir + QStringLiteral("small.xls"), fixtures::SmallWorkbook()));
    ASSERT_TRUE(env.writeBytes(dir + QStringLiteral("smalldoc.doc"), fixtures::SmallDocument()));
    ASSERT_TRUE(env.writeBytes(dir + QStringLiteral("logo.png"), fixtures::TinyPng()));

    // The small workbook: texts, a number, line feeds, & < >, a hidden row, a deleted sheet, a picture.
    auto xl = plat::ExcelApplication::Create();
    {
        plat::Workbook& wb = xl->Workbooks().Open(dir + QStringLiteral("small.xls"));
        plat::Worksheet& ws = wb.Sheets(1);
        ws.SetCell(5, 3, QStringLiteral("一行目の文\n二行目の文"));
        ws.SetCell(6, 1, QStringLiteral("A&B<C>D"));
        ws.SetCell(7, 1, QStringLiteral("123-4"));
        ws.SetCell(8, 2, 98765);
        ws.SetCell(9, 1, QStringLiteral("隠れた行の文"));
        // Height 0 hides row 9. Row 10 is hidden and then set to 13.5, so it must show again: the
        // PDF checks expect the first text absent and the second present.
        ws.SetRowsHeight(QStringLiteral("9:9"), 0);
        ws.SetCell(10, 1, QStringLiteral("戻った行の文"));
        ws.SetRowsHeight(QStringLiteral("10:10"), 0);
        ws.SetRowsHeight(QStringLiteral("10:10"), 13.5);
        // Going by the drawing offsets checked in the workbook test, the numbers are top 200 pt,
        // left 70 pt, height 28.5 pt and width 245.25 pt.
        ws.InsertPicture(dir + QStringLiteral("logo.png"), 200, 70, 28.5, 245.25);
        // Sheet 2 holds the text "Reply", which must then be missing from the PDF.
        wb.Sheets(2).Delete();
        wb.SaveAs(dir + QStringLiteral("filled-small.xls"));
    }
    // The letter template, sheet 1: sections fitted as the letter program fits them.
    {
        plat::Workbook& wb = xl->Workbooks().Open(dir + QStringLiteral("tpl-診療情報提供書1.xls"));
        plat::Worksheet& ws = wb.Sheets(1);
        ws.SetCell(7, 3, QStringLiteral("さくら総合病院"));
        ws.SetCell(15, 9, QStringLiteral("山田　花子　様"));
        ws.SetCell(21, 9, QStringLiteral("高血圧症"));
        // Section 1 spans rows 21 to 120. Rows 21 and 22 stay at 13.5, rows 23 to 119 are hidden,
        // and row 120 shrinks to 0.75 pt.
        ws.SetRowsHeight(21, 22, 13.5);
        ws.SetRowsHeight(23, 119, 0);
        ws.SetRowsHeight(120, 120, 0.75);
        // Section 2 (rows 321 to 420) gets a text and is then hidden whole, so neither that text
        // nor the section's caption may reach the PDF.
        ws.SetCell(321, 9, QStringLiteral("隠れた紹介目的"));
        ws.SetRowsHeight(321, 420, 0);
        ws.SetCell(22, 9, kHalfWidthLine);   // the widest line the letter program writes
        ws.SetCell(621, 9, QStringLiteral("特記すべき既往なし"));
        ws.SetCell(622, 9, kFullWidthLine);
        // Section 3 (rows 621 to 720) keeps three rows at 13.5, hides rows 624 to 719 and shrinks
        // row 720 to 0.75 pt, matching section 1.
        ws.SetRowsHeight(621, 623, 13.5);
        ws.SetRowsHeight(624, 719, 0);
        ws.SetRowsHeight(720, 720, 0.75);
        // Sections start 300 rows apart (21, 321, 621, and so on). For i = 4 to 6 this hides rows
        // 921 to 1020, 1221 to 1320 and 1521 to 1620 entirely.
        for (int i = 4; i <= 6; ++i) ws.SetRowsHeight(21 + 300 * (i - 1), 21 + 300 * (i - 1) + 99, 0);
        wb.Sheets(2).Delete();
        wb.SaveAs(dir + QStringLiteral("filled-letter.xls"));
    }
    // The examination guide with its clinic.
    {
        plat::Workbook& wb = xl->Workbooks().Open(dir + QStringLiteral("tpl-検査のご案内.xls"));
        wb.Sheets(1).SetCell(8, 3, QStringLiteral("鈴木一郎"));
        wb.Sheets(1).SetCell(24, 4, QStringLiteral("みどりクリニック"));
        wb.Sheets(1).SetCell(24, 7, QStringLiteral("電話　045-123-4567"));
        wb.SaveAs(dir + QStringLiteral("filled-guide.xls"));
    }
    // The documents: the small one and both envelopes.
    auto word = plat::WordApplication::Create();
    // The small document goes through the same replacement as the envelopes, so its own
    // placeholders are filled as well.
    for (const QString& n : {QStringLiteral("smalldoc.doc"), QStringLiteral("tpl-封筒縦.doc"), QStringLiteral("tpl-封筒横.doc")}) {
        plat::Document& doc = word->Documents().Open(dir + n);
        doc.Replace(kEnvelope);
        // Shapes are numbered from 1 and get their own Replace call besides the body's.
        for (int i = 1; i <= doc.ShapeCount(); ++i) {
            doc.Shapes(i).HideOutline();
            doc.Shapes(i).Replace(kEnvelope);
        }
        // "tpl-封筒縦.doc" is saved as "filled-封筒縦.doc", and "smalldoc.doc" as "filled-smalldoc.doc".
        doc.SaveAs(dir + QStringLiteral("filled-") + QString(n).remove(QStringLiteral("tpl-")));
    }

    // One conversion of every file, with a profile of its own.
    const QString out = env.local(QStringLiteral("c:\\pdf"));
    ASSERT_TRUE(QDir().mkpath(out));
    QStringList files;
    for (const QString& f : QDir(env.local(dir)).entryList({QStringLiteral("*.xls"), QStringLiteral("*.doc")}, QDir::Files, QDir::Name))
        files << env.local(dir + f);
    // 13 files: 5 templates, small.xls, smalldoc.doc and 6 filled files. logo.png is left out by
    // the name filter, so a SaveAs that wrote nothing shows up here, before the slow conversion.
    ASSERT_EQ(files.size(), 13);
    int code = 0;
    // The profile lives under the env root and is given as a file URL, so the run neither reads
    // nor changes the user's own profile. One call converts every file into out, naming each PDF
    // after its source.
    RunTool(soffice,
        QStringList{QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(env.root() + QStringLiteral("/profile")).toString(),
                    QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                    QStringLiteral("--outdir"), out} +
            files,
        &code);
    // A failed conversion, or a crash reported as -1, stops the test before any PDF is read.
    ASSERT_EQ(code, 0);
    auto pdf = [&](const QString& base) { return out + QLatin1Char('/') + base + QStringLiteral(".pdf"); };
    auto text = [&](const QString& base) { return fixtures::NoBlanks(fixtures::PdfText(pdf(base))); };

    const QString small = text(QStringLiteral("filled-small"));
    for (const char* s : {"一行目の文", "二行目の文", "A&B<C>D", "123-4", "98765", "戻った行の文", "Title", "inline"})
        EXPECT_TRUE(small.contains(QString::fromUtf8(s))) << s << "\n" << small.toStdString();
    EXPECT_FALSE(small.contains(QStringLiteral("隠れた行の文")));
    EXPECT_FALSE(small.contains(QStringLiteral("Reply")));   // the deleted sheet
    const QString images = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf(QStringLiteral("filled-small"))});
    EXPECT_GE(images.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 3) << images.toStdString();   // header, rule, a picture

    const QString letter = text(QStringLiteral("filled-letter"));
    for (const char* s : {"診療情報提供書", "さくら総合病院", "山田花子様", "高血圧症", "特記すべき既往なし", "傷病名", "既往歴及び家族歴"})
        EXPECT_TRUE(letter.contains(QString::fromUtf8(s))) << s << "\n" << letter.toStdString();
    // Both the hidden text and the captions of hidden sections must be gone.
    for (const char* s : {"隠れた紹介目的", "紹介目的", "治療経過"}) EXPECT_FALSE(letter.contains(QString::fromUtf8(s))) << s;
    // Pages in the extracted text end with a form feed (0x0C). Exactly one therefore means every
    // shown section, including the 84-column line, stayed on a single page.
    EXPECT_EQ(fixtures::PdfText(pdf(QStringLiteral("filled-letter"))).count(QChar(0x0C)), 1);   // fitted onto one page
    // Lines of 84 half-width columns fit between the caption and the frame's right edge.
    EXPECT_TRUE(letter.contains(kHalfWidthLine)) << letter.toStdString();
    EXPECT_TRUE(letter.contains(kFullWidthLine));

    const QString guide = text(QStringLiteral("filled-guide"));
    for (const char* s : {"検査のご案内", "鈴木一郎", "みどりクリニック", "電話045-123-4567"}) EXPECT_TRUE(guide.contains(QString::fromUtf8(s))) << s;
    // The template's "○○○○" (checked below as "○○○○クリニック") must be gone once the clinic's name is
    // written at row 24.
    EXPECT_FALSE(guide.contains(QStringLiteral("○○○○")));

    for (const QString& base : {QStringLiteral("filled-smalldoc"), QStringLiteral("filled-封筒縦"), QStringLiteral("filled-封筒横")}) {
        const QString t = text(base);
        // Any '@' left over is an unreplaced placeholder, whether in the body or in a shape.
        EXPECT_FALSE(t.contains(QLatin1Char('@'))) << base.toStdString() << ": " << t.toStdString();
    }
    for (const QString& base : {QStringLiteral("filled-封筒縦"), QStringLiteral("filled-封筒横")}) {
        const QString t = text(base);
        for (const auto& [key, value] : kEnvelope)
            EXPECT_TRUE(t.contains(fixtures::NoBlanks(value))) << base.toStdString() << ": " << value.toStdString() << "\n" << t.toStdString();
    }
    const QString smallDoc = text(QStringLiteral("filled-smalldoc"));
    // The replaced name lands between the document's own "宛先：" and "様", so replacement keeps the
    // surrounding text.
    for (const char* s : {"宛先：山田太郎御侍史様", "〒123-4567", "さくら総合病院", "循環器内科"})
        EXPECT_TRUE(smallDoc.contains(QString::fromUtf8(s))) << s << "\n" << smallDoc.toStdString();

    // The templates as they are: their forms' texts, their paper.
    const QString t1 = text(QStringLiteral("tpl-診療情報提供書1"));
    // Captions of the unfilled form, which also confirm that the template itself converts.
    for (const char* s : {"診療情報提供書", "御返事", "カルテ番号", "患者氏名", "傷病名", "現在の処方", "備考"})
        EXPECT_TRUE(t1.contains(QString::fromUtf8(s))) << s;
    EXPECT_TRUE(text(QStringLiteral("tpl-診療情報提供書2")).contains(QStringLiteral("症状経過及び検査結果・治療経過")));
    EXPECT_TRUE(text(QStringLiteral("tpl-検査のご案内")).contains(QStringLiteral("○○○○クリニック")));
    for (const QString& base : {QStringLiteral("tpl-封筒縦"), QStringLiteral("tpl-封筒横")}) {
        const QString t = text(base);
        // Unfilled envelopes must still show every placeholder. This proves that the filled checks
        // above test a real replacement.
        for (const auto& [key, value] : kEnvelope) EXPECT_TRUE(t.contains(key)) << base.toStdString() << ": " << key.toStdString();
    }
    struct Paper {
        const char* base;
        double w, h;
    };
    // Expected paper in millimetres, within 1 mm: 210 x 297 for the workbooks, 120 x 235 and 162 x
    // 114 for the envelopes.
    for (const Paper& p : {Paper{"tpl-診療情報提供書1", 210, 297}, Paper{"tpl-診療情報提供書2", 210, 297}, Paper{"tpl-検査のご案内", 210, 297},
                           Paper{"tpl-封筒縦", 120, 235}, Paper{"tpl-封筒横", 162, 114}}) {
        const QSizeF s = PageSizeMm(pdf(QString::fromUtf8(p.base)));
        EXPECT_NEAR(s.width(), p.w, 1.0) << p.base;
        EXPECT_NEAR(s.height(), p.h, 1.0) << p.base;
    }

    // First pages of every file, kept for a person to look at.
    const QString pages = QDir(fixtures::BuildDir()).filePath(QStringLiteral("office-pages"));
    QDir().mkpath(pages);
    for (const QString& f : QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
        // Renders at 60 dpi, first page only (-f 1 -l 1). The last argument is a prefix to which
        // pdftoppm adds the page number and ".png". completeBaseName removes ".pdf" from the
        // source name.
        RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-l"), QStringLiteral("1"), QDir(out).filePath(f),
                                          QDir(pages).filePath(QFileInfo(f).completeBaseName())},
            &code);
        // A failed rendering is reported per file, and the loop carries on with the rest.
        EXPECT_EQ(code, 0) << f.toStdString();
    }
}
