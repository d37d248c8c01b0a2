// Letters printed and exported through the workbook templates: cells of both layouts, the
// section rows and their heights, the honorifics, the logo, a missing template and a target
// file held open.
#include "letters/output/basExcel.h"
#include "letters/output/basPrint.h"
#include "output_fixture.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace letters_test;
using letters::gL;

namespace {

QString Cell(plat::Worksheet& ws, int r, int c) { return ws.Cell(r, c).toString(); }

class PrintTest : public OutputFixture {
protected:
    QString ExportedFile() { return OutputFolder() + S("診療情報提供書-123-1-20240605.xls"); }

    // Exports afresh: the file of the previous export is taken away first.
    plat::Worksheet& Export() {
        // Removing the earlier export first means the FileExists check below proves that this call
        // wrote the file. It also keeps the export from meeting an existing file of the same name,
        // which would otherwise raise the overwrite question.
        if (plat::FileExists(ExportedFile())) {
            EXPECT_TRUE(plat::DeleteFile(ExportedFile()));
        }
        letters::Rtn_PrintLetter1(S("Export"));
        EXPECT_TRUE(plat::FileExists(ExportedFile()));
        // The workbook is kept in the member so that a test can also check the book itself, such
        // as its sheet count, and not only the first sheet this returns.
        book = &Reopen(ExportedFile());
        return book->Sheets(1);
    }
    // Holds the workbook opened by the latest Export. It is null until Export has run once.
    plat::Workbook* book = nullptr;
};

// Runs layout 1 once for each ReportTitle, 0 to 2, and checks that only the title cell and the
// place of the IData[4] text change. The header cells stay the same for all three kinds.
TEST_F(PrintTest, LayoutOneHeaderCellsForEachTitle) {
    const char* titles[] = {"診　療　情　報　提　供　書", "診　療　報　告　書", "御　　返　　事"};
    // kind indexes titles directly, so ReportTitle 2 expects the third title, the reply.
    for (short kind = 0; kind <= 2; ++kind) {
        SCOPED_TRACE(kind);
        gL().gLetter.ReportTitle = kind;
        // The CRLF-separated text shows how IData[4] is placed. In the letter and report it is
        // split into one row per line. In the reply it stays one cell, with CR LF read back as a
        // bare LF.
        gL().gLetter.IData[4] = S("一行目\r\n二行目");
        plat::Worksheet& ws = Export();
        // The export is expected to keep a single sheet of the template.
        EXPECT_EQ(book->SheetCount(), 1);
        EXPECT_EQ(Cell(ws, 2, 2), S(titles[kind]));
        EXPECT_EQ(Cell(ws, 4, 30), S("令和 6年 6月 5日"));
        EXPECT_EQ(Cell(ws, 7, 3), S("渋谷中央病院"));
        EXPECT_EQ(Cell(ws, 8, 3), S("循環器内科　田中 健一　先生御侍史"));
        EXPECT_EQ(Cell(ws, 7, 24), S("〒150-0001"));
        EXPECT_EQ(Cell(ws, 8, 24), S("東京都渋谷区神宮前一丁目２番３号"));
        EXPECT_EQ(Cell(ws, 9, 24), S("ルミナ内科クリニック"));
        EXPECT_EQ(Cell(ws, 10, 33), S("03-1234-5678"));
        EXPECT_EQ(Cell(ws, 11, 33), S("03-1234-5679"));
        EXPECT_EQ(Cell(ws, 12, 27), S("青木 誠"));
        EXPECT_EQ(Cell(ws, 14, 9), S("ヤマダ タロウ"));
        EXPECT_EQ(Cell(ws, 15, 9), S("山田 太郎　殿"));
        EXPECT_EQ(Cell(ws, 14, 30), S("男性"));
        EXPECT_EQ(Cell(ws, 16, 9), S("〒150-0001"));
        EXPECT_EQ(Cell(ws, 17, 9), S("東京都渋谷区神宮前二丁目５番８号"));
        EXPECT_EQ(Cell(ws, 18, 9), S("03-3401-1111"));
        // Only the start of this cell is fixed here: the birth date in the Japanese era followed
        // by the age in brackets. Anything after that is not checked.
        EXPECT_TRUE(Cell(ws, 19, 9).startsWith(S("昭和 45年 3月 12日　（ 54 歳 ）"))) << Cell(ws, 19, 9).toStdString();
        EXPECT_EQ(Cell(ws, 19, 30), S("会社員"));
        // The reply puts the whole text in row 22, column 3, and leaves row 21, column 9 empty.
        if (kind == 2) {
            EXPECT_EQ(Cell(ws, 22, 3), S("一行目\n二行目"));
            EXPECT_EQ(Cell(ws, 21, 9), QString());
        } else {
            EXPECT_EQ(Cell(ws, 21, 9), QString());
            // For kinds 0 and 1, row 27 stays empty because the lines go into the section that
            // starts at row 921, one line per row.
            EXPECT_EQ(Cell(ws, 27, 9), QString());   // IData4 written as rows 921…
            EXPECT_EQ(Cell(ws, 921, 9), S("一行目"));
            EXPECT_EQ(Cell(ws, 922, 9), S("二行目"));
        }
    }
}

// Suffix 0 gives 先生御侍史 and suffixes 1 to 3 give 先生侍史. Honorific 0 gives 殿 and 1 gives 様. A
// non-empty SignDoctor replaces the default signer 青木 誠 in row 12, column 27.
TEST_F(PrintTest, HonorificsSuffixesAndSigner) {
    struct Case {
        short suffix, honorific;
        const char* sign;
        const char* dest;
        const char* patient;
        const char* signer;
    } cases[] = {
        {0, 0, "", "循環器内科　田中 健一　先生御侍史", "山田 太郎　殿", "青木 誠"},
        {1, 1, "佐々木 医師", "循環器内科　田中 健一　先生侍史", "山田 太郎　様", "佐々木 医師"},
        {2, 0, "", "循環器内科　田中 健一　先生侍史", "山田 太郎　殿", "青木 誠"},
        {3, 1, "", "循環器内科　田中 健一　先生侍史", "山田 太郎　様", "青木 誠"},
    };
    // Each case exports afresh through Export, so the options left by one case are overwritten by
    // the next before it exports.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        gL().gLetterOptions.Suffix = c.suffix;
        gL().gLetterOptions.Honorific = c.honorific;
        gL().gLetter.SignDoctor = S(c.sign);
        plat::Worksheet& ws = Export();
        EXPECT_EQ(Cell(ws, 8, 3), S(c.dest));
        EXPECT_EQ(Cell(ws, 15, 9), S(c.patient));
        EXPECT_EQ(Cell(ws, 12, 27), S(c.signer));
    }
}

// The patient panel is set to chart 1231 and 山田 太郎, while the letter's PersonalID 123-2 names
// another family member. The export must show 山田 花子 and 女性, and must leave gDynaPatient.Name as it
// was.
TEST_F(PrintTest, LetterOfAnotherFamilyMemberShowsThatPatientAndLeavesThePanelAlone) {
    gL().gDynaPatient.KarteNo = 1231;
    gL().gDynaPatient.Name = S("山田 太郎");
    gL().gLetter.PersonalID = S("123-2");
    letters::Rtn_PrintLetter1(S("Export"));
    // The file name carries the letter's PersonalID, 123-2, and not the panel's patient.
    plat::Worksheet& ws = Reopen(OutputFolder() + S("診療情報提供書-123-2-20240605.xls")).Sheets(1);
    EXPECT_EQ(Cell(ws, 15, 9), S("山田 花子　殿"));
    EXPECT_EQ(Cell(ws, 14, 30), S("女性"));
    EXPECT_EQ(gL().gDynaPatient.Name, S("山田 太郎"));
}

TEST_F(PrintTest, BirthDateThatIsNoDateLeavesItsCells) {
    // A chart number Dynamics does not know: no patient, no birth date.
    gL().gLetter.PersonalID = S("999-9");
    letters::Rtn_PrintLetter1(S("Export"));
    plat::Worksheet& ws = Reopen(OutputFolder() + S("診療情報提供書-999-9-20240605.xls")).Sheets(1);
    // With no patient found, the birth-date cell is left empty rather than filled with a date.
    EXPECT_EQ(Cell(ws, 19, 9), QString());
    // With an empty name, only the full-width space and the honorific remain.
    EXPECT_EQ(Cell(ws, 15, 9), S("　殿"));
}

// Section 2 covers rows 321 to 620. In these checks row 420 (e + 99) acts as the closing row for
// up to 99 lines, and row 620 (e + 299) closes anything longer. Elasticity 1 fits the row heights
// to the text, while 0 keeps the template's heights.
TEST_F(PrintTest, SectionHeights) {
    // n lines in IData2 (section 2, rows 321…620; minimum 2 lines).
    struct Case {
        int lines;
        int elasticity;
    } cases[] = {{0, 1}, {1, 1}, {98, 1}, {99, 1}, {100, 1}, {150, 1}, {300, 1}, {301, 1}, {150, 0}};
    // e is the first row of section 2.
    const int e = 321;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        SCOPED_TRACE(c.elasticity);
        QStringList text;
        for (int i = 1; i <= c.lines; ++i) text << QStringLiteral("行%1").arg(i);
        gL().gLetter.IData[2] = text.join(S("\r\n"));
        gL().gLetterOptions.Elasticity = static_cast<short>(c.elasticity);
        // More than 300 lines cannot fit, so the 301st line onwards is announced as dropped before
        // the export goes on.
        if (c.lines > 300) dialogs->expectMessage(plat::vbOK, S("[紹介目的]の301行目以降は帳票に入りきらないため出力されません。"));
        // Without fitting, the shipped frame shows three lines of this section.
        if (c.elasticity == 0 && c.lines > 3) dialogs->expectMessage(plat::vbOK, S("[紹介目的]の4行目以降は帳票に入りきらないため出力されません。"));
        plat::Worksheet& ws = Export();
        // Only 300 lines are written, so 301 lines give written = 300.
        const int written = std::min(c.lines, 300);
        if (written > 0) {
            // The last written line sits at e + written - 1. For example, 150 lines put 行150 in
            // row 470.
            EXPECT_EQ(Cell(ws, e + written - 1, 9), QStringLiteral("行%1").arg(written));
        }
        // The row after the last line is empty. For 300 lines this is row 621, which is also the
        // first row of the next section.
        EXPECT_EQ(Cell(ws, e + written, 9), QString());
        EXPECT_EQ(Cell(ws, 621, 9), QString());   // never into the next section
        if (c.elasticity == 0) {
            // Not into the shipped frame's closing row, which stays 0.75 points high.
            EXPECT_EQ(Cell(ws, e + 99, 9), QString());
            EXPECT_EQ(Cell(ws, e + 100, 9), S("行101"));
            // The row heights are compared with those of a freshly opened template, which shows
            // that without fitting the export keeps the template's heights.
            auto app = plat::ExcelApplication::Create();
            plat::Workbook& tpl = app->Workbooks().Open(TemplateFolder() + S("診療情報提供書1.xls"));
            for (int r : {e, e + 50, e + 98, e + 99, e + 149, e + 200})
                EXPECT_EQ(ws.RowHeight(r), tpl.Sheets(1).RowHeight(r)) << r;
            // Without fitting, the fitted height checks below do not apply.
            continue;
        }
        // n is the number of rows shown: none for an empty text, otherwise at least 2. For
        // example, 0 gives 0, 1 gives 2, 150 gives 150 and 301 gives 300.
        const int n = c.lines == 0 ? 0 : std::max(written, 2);
        if (n == 0) {
            // An empty section hides its first hundred rows, including closing row 420.
            for (int r = e; r <= e + 99; ++r) EXPECT_EQ(ws.RowHeight(r), 0) << r;
        } else if (n <= 99) {
            for (int r = e; r < e + n; ++r) EXPECT_EQ(ws.RowHeight(r), 13.5) << r;
            for (int r = e + n; r <= e + 98; ++r) EXPECT_EQ(ws.RowHeight(r), 0) << r;
            EXPECT_EQ(ws.RowHeight(e + 99), 0.75);
        } else {
            // The text runs on through the first closing row; the section's last row closes it.
            for (int r = e; r < e + n; ++r) EXPECT_EQ(ws.RowHeight(r), 13.5) << r;
            // For example, 150 lines show rows 321 to 470 and hide rows 471 to 619.
            for (int r = e + n; r < e + 299; ++r) EXPECT_EQ(ws.RowHeight(r), 0) << r;
            // With exactly 300 lines, the last row carries text, so it keeps the text height
            // instead of the 0.75-point closing height.
            EXPECT_EQ(ws.RowHeight(e + 299), n == 300 ? 13.5 : 0.75);
        }
    }
}

// Section 3 starts at row 621 and closes at row 720. One line of text still shows three rows of
// 13.5 points, hides the rest and leaves the closing row at 0.75.
TEST_F(PrintTest, SectionMinimumRows) {
    gL().gLetterOptions.Elasticity = 1;
    gL().gLetter.IData[3] = S("既往なし");
    plat::Worksheet& ws = Export();
    for (int r = 621; r <= 623; ++r) EXPECT_EQ(ws.RowHeight(r), 13.5) << r;
    EXPECT_EQ(ws.RowHeight(624), 0);
    EXPECT_EQ(ws.RowHeight(719), 0);
    EXPECT_EQ(ws.RowHeight(720), 0.75);
}

// Layout 2 has fixed cells. Dates are written without the padding spaces used in layout 1, the
// chart number is stored as a number, and the six IData texts each go to one cell, with CR LF read
// back as LF.
TEST_F(PrintTest, LayoutTwoCells) {
    letters::LetterRecord& l = gL().gLetter;
    for (int i = 1; i <= 6; ++i) l.IData[static_cast<size_t>(i)] = QStringLiteral("本文%1\r\n続き").arg(i);
    letters::Rtn_PrintLetter2(S("Export"));
    plat::Workbook& wb = Reopen(ExportedFile());
    plat::Worksheet& ws = wb.Sheets(1);
    EXPECT_EQ(Cell(ws, 3, 26), S("令和6年6月5日"));
    EXPECT_EQ(Cell(ws, 2, 5), S("〒150-0043　東京都渋谷区道玄坂一丁目１０番８号"));
    EXPECT_EQ(Cell(ws, 3, 5), S("渋谷中央病院"));
    EXPECT_EQ(Cell(ws, 5, 5), S("循環器内科"));
    EXPECT_EQ(Cell(ws, 6, 5), S("田中 健一"));
    EXPECT_EQ(Cell(ws, 8, 27), S("青木 誠"));
    EXPECT_EQ(Cell(ws, 15, 9), S("山田 太郎"));
    EXPECT_EQ(Cell(ws, 16, 9), S("東京都渋谷区神宮前二丁目５番８号"));
    EXPECT_EQ(Cell(ws, 17, 9), S("03-3401-1111"));
    EXPECT_EQ(Cell(ws, 18, 9), S("昭和45年3月12日"));
    EXPECT_EQ(Cell(ws, 18, 21), S("54"));
    // The chart number 1231 is read as an integer, because this cell holds a number rather than
    // text.
    EXPECT_EQ(ws.Cell(15, 33).toLongLong(), 1231);
    EXPECT_EQ(Cell(ws, 16, 33), S("男性"));
    EXPECT_EQ(Cell(ws, 18, 33), S("会社員"));
    // Row and column pairs for IData[1] to IData[6], in that order.
    const int cells[6][2] = {{20, 11}, {22, 11}, {24, 11}, {28, 5}, {47, 11}, {49, 11}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Cell(ws, cells[i][0], cells[i][1]), QStringLiteral("本文%1\n続き").arg(i + 1));
}

// Sets both install codes to the clinic's code and places a small JPEG at the logo path. The chart
// number 123-1 must then appear in row 13, column 9, and a picture must be stored in the exported
// workbook.
TEST_F(PrintTest, ChartNumberCellAndLogo) {
    gL().gInstall.ChartNumberCellCode = S("1312345");
    gL().gInstall.LogoCode = S("1312345");
    gL().gClinic.Code = S("1312345");
    QImage img(40, 10, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(env->local(S("c:\\vek\\Quellith\\logo.jpg")), "JPG"));
    gL().gLetter.ReportTitle = 2;
    letters::Rtn_PrintLetter1(S("Export"));
    plat::Worksheet& ws = Reopen(ExportedFile()).Sheets(1);
    EXPECT_EQ(Cell(ws, 13, 9), S("123-1"));
    const QByteArray bytes = env->readBytes(ExportedFile());
    // The raw file is searched for xl/media/, the folder that pictures take inside an Office Open
    // XML package.
    EXPECT_TRUE(bytes.contains("xl/media/")) << "the picture is stored in the workbook";
}

// Without the layout 1 template, the export reports it and stops. No file is written and nothing
// is opened.
TEST_F(PrintTest, MissingTemplateWritesNothing) {
    ASSERT_TRUE(plat::DeleteFile(TemplateFolder() + S("診療情報提供書1.xls")));
    dialogs->expectMessage(plat::vbOK, S("テンプレートファイルが指定のフォルダに存在しません。"));
    letters::Rtn_PrintLetter1(S("Export"));
    EXPECT_FALSE(plat::FileExists(ExportedFile()));
    EXPECT_TRUE(env->opened().isEmpty());
}

// A lock file in LibreOffice's .~lock.<name># form marks the earlier export as held open. The
// second export is allowed to overwrite, but it is then told to close the file. The old bytes must
// stay, and the filled workbook must be shown under some other name.
TEST_F(PrintTest, TargetHeldOpenShowsTheFilledWorkbookUnsaved) {
    letters::Rtn_PrintLetter1(S("Export"));
    const QByteArray first = env->readBytes(ExportedFile());
    ASSERT_FALSE(first.isEmpty());
    // An office program holds the file open.
    ASSERT_TRUE(env->writeBytes(OutputFolder() + S(".~lock.診療情報提供書-123-1-20240605.xls#"), "lock"));
    gL().gLetter.IInst[1] = S("新宿総合医療センター");
    // The count of opened files is taken before the second export, so the check below sees exactly
    // one new opening.
    const int shown = env->opened().size();
    dialogs->expectMessage(plat::vbYes, S("【診療情報提供書-123-1-20240605.xls】 は既に出力されています。"));
    dialogs->expectMessage(plat::vbOK, S("先に 【診療情報提供書-123-1-20240605.xls】 ファイルを閉じて下さい。"));
    letters::Rtn_PrintLetter1(S("Export"));
    EXPECT_EQ(env->readBytes(ExportedFile()), first);
    ASSERT_EQ(env->opened().size(), shown + 1);
    // The extra opening must not be the exported file itself, which still holds the first letter.
    EXPECT_FALSE(env->opened().last().target.endsWith(S("20240605.xls")));
}

// The cases combine both layouts with both answers. The first export's date carries a time and the
// second's does not, yet both share one day and so one file name.
TEST_F(PrintTest, ASecondExportOfTheDayAsksBeforeReplacingTheFirst) {
    // Two letters of one day share the file name; the second export asks, いいえ keeps the first.
    const QString q = S("【診療情報提供書-123-1-20240605.xls】 は既に出力されています。\n上書きしてよろしいですか。");
    struct Case {
        int layout;
        int answer;
        const char* kept;
    } cases[] = {{1, plat::vbNo, "一通目"}, {1, plat::vbYes, "二通目"}, {2, plat::vbNo, "一通目"}, {2, plat::vbYes, "二通目"}};
    for (const Case& c : cases) {
        // Layout and answer are folded into one number so that each case can be told apart in a
        // failure trace.
        SCOPED_TRACE(c.layout * 10 + c.answer);
        // Each case starts with no export on disk, so only the second export meets an existing
        // file.
        if (plat::FileExists(ExportedFile())) {
            ASSERT_TRUE(plat::DeleteFile(ExportedFile()));
        }
        gL().gLetter.IDate = S("2024/06/05 10:30");
        gL().gLetter.IInst[1] = S("一通目");
        auto put = c.layout == 1 ? letters::Rtn_PrintLetter1 : letters::Rtn_PrintLetter2;
        put(S("Export"));
        const int shown = env->opened().size();
        gL().gLetter.IDate = S("2024/06/05");
        gL().gLetter.IInst[1] = S("二通目");
        dialogs->expectMessage(c.answer, q);
        put(S("Export"));
        dialogs->verifyDone();
        // The question must be a Yes/No dialog whose second button, いいえ, is the default.
        EXPECT_EQ(dialogs->messages().last().text, q);
        EXPECT_EQ(dialogs->messages().last().buttons(), plat::vbYesNo);
        EXPECT_EQ(dialogs->messages().last().defaultButton(), plat::vbDefaultButton2);
        // IInst[1] is found in row 7, column 3 in layout 1 and in row 3, column 5 in layout 2, so
        // the kept letter can be read back from either.
        EXPECT_EQ(Cell(Reopen(ExportedFile()).Sheets(1), c.layout == 1 ? 7 : 3, c.layout == 1 ? 3 : 5), S(c.kept));
        // Answering いいえ must neither write nor open anything. Answering はい opens the new export
        // once.
        EXPECT_EQ(env->opened().size(), shown + (c.answer == plat::vbYes ? 1 : 0)) << "いいえ shows nothing";
    }
}

} // namespace

namespace {

// A print that fails says why, and never asks to close a file, even when the letter's export
// of that day exists; nothing reaches a printer.
TEST_F(PrintTest, FailedPrintSaysWhyItFailed) {
    // This export leaves a file of the same day on disk, so the print failures below happen while
    // an earlier export exists.
    letters::Rtn_PrintLetter1(S("Export"));   // the day's exported workbook exists
    const QString oldPath = qEnvironmentVariable("PATH");
    // A print command that fails without a word, with an lpstat beside it that finds the print
    // service running: what this machine's own print service does plays no part.
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    // Writes a small shell script into the temporary folder and makes it executable for the owner
    // only.
    const auto script = [&tools](const char* name, const QByteArray& body) {
        QFile f(tools.path() + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    // This lp fails with exit code 1 and prints nothing.
    script("lp", "exit 1\n");
    script("lpstat", "echo 'scheduler is running'\n");
    // The script path is encoded to local file-name bytes so that it can be passed as an
    // environment value.
    const QByteArray failingLp = QFile::encodeName(tools.path() + QStringLiteral("/lp"));
    struct Case {
        const char* name;
        const char* value;
        QString says;
    };
    // One case per failure cause: an lp that fails, an lp that cannot be found, and no office
    // program found on PATH.
    const Case cases[] = {
        {"LUMORA_PRINT_COMMAND", failingLp.constData(), S("印刷できません。プリンタに送れませんでした。")},
        {"LUMORA_PRINT_COMMAND", "/nonexistent/lp", S("印刷できません。印刷コマンド (lp) が見つかりません。")},
        {"PATH", "/nonexistent", S("印刷できません。オフィスプログラム (LibreOffice) がインストールされていません。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // var lives only for one pass of the loop, so each case sets only its own variable.
        ScopedVar var(c.name, c.value);
        const int before = static_cast<int>(dialogs->messages().size());
        dialogs->expectMessage(plat::vbOK, c.says);
        letters::Rtn_PrintLetter1(S("Print"));
        dialogs->verifyDone();
        // Each failing print must raise exactly one message, the one expected for that cause.
        ASSERT_EQ(static_cast<int>(dialogs->messages().size()), before + 1);
        EXPECT_FALSE(dialogs->lastMessage().contains(S("閉じて下さい"))) << dialogs->lastMessage().toStdString();
    }
    EXPECT_TRUE(fixtures::ScopedStandInPrinter::Jobs().isEmpty());
}

} // namespace
