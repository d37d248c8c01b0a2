/*
 * Tests the workbook routines Rtn_ExcelCreate, Rtn_ExcelOpen, Rtn_ExcelClose, Rtn_ExcelActivate
 * and Rtn_CreateDesktopShortcut against real templates placed in a test environment. The fixture
 * resets the shared globals, turns the fatal-error routine into a list of error numbers, copies
 * two built templates to the Windows-style paths the routines expect, and creates the documents
 * folder. A typical test creates and opens in one mode, edits cells of the instance's first
 * workbook, and then closes in an export, print or exit mode. It then checks the instance's flags,
 * the files handed to the environment's opener and, for printing, the jobs the printer fixture
 * collected. Errors that end the program come back as plat::ProgramEnded, and EndsWith turns them
 * into the number the fatal routine saw.
 */
#include "common/Globals.h"
#include "common/basExcel.h"
#include "fixtures/OfficeFiles.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Windows-style paths as the routines receive them; TestEnv keeps them under its own root, and
// env.local gives the local file a path maps to.
const QString kTemplate = QStringLiteral("c:\\vek\\ExamGuide\\検査のご案内.xls");
const QString kLetter = QStringLiteral("c:\\vek\\Quellith\\Template\\診療情報提供書1.xls");
const QString kDocs = QStringLiteral("c:\\Users\\clinic\\Documents\\");

struct BasExcel : ::testing::Test {
    TestEnv env;
    ScriptedDialogs dialogs;
    QList<long> fatal;   // errors handed to the fatal-error routine

    // Globals are reset before anything is set, so a title or handler left by an earlier test
    // cannot change the captions or error numbers checked here.
    void SetUp() override {
        common::ResetGlobals();
        // Message boxes take this title as their caption, which the dialog checks below compare
        // against.
        common::g().gAppTitle = QStringLiteral("ルモラ");
        // The handler only records the number; the routines are expected to end the program
        // afterwards, which EndsWith catches as plat::ProgramEnded.
        common::g().fatal = [this](const plat::Error& e) { fatal << e.number(); };
        const QString built = fixtures::BuiltTemplate(QStringLiteral("検査のご案内.xls"));
        // A failed ASSERT in SetUp returns from SetUp, and the test body is then skipped rather
        // than run against missing templates.
        ASSERT_FALSE(built.isEmpty()) << "the build makes the templates";
        QFile f(built);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(env.writeBytes(kTemplate, f.readAll()));
        QFile l(fixtures::BuiltTemplate(QStringLiteral("診療情報提供書1.xls")));
        ASSERT_TRUE(l.open(QIODevice::ReadOnly));
        ASSERT_TRUE(env.writeBytes(kLetter, l.readAll()));
        ASSERT_TRUE(plat::CreateFolder(kDocs));
        env.opener().setResult(99);
    }
    // Resetting again after each test keeps this fixture's title and its handler, which captures
    // this, from reaching a later test.
    void TearDown() override { common::ResetGlobals(); }

    // Create and open in one mode; the instance's first workbook.
    plat::Workbook& Started(ExcelObject& xl, const QString& mode, const QString& path) {
        // EXPECT rather than ASSERT: a failed create or open is reported, and the caller still
        // gets Item(1), whose index is 1-based.
        EXPECT_TRUE(Rtn_ExcelCreate(xl, mode));
        EXPECT_TRUE(Rtn_ExcelOpen(xl, mode, path));
        return xl.app->Workbooks().Item(1);
    }
    // Runs f, which is expected to end the program through the fatal-error routine.
    long EndsWith(const std::function<void()>& f) {
        // Cleared first, so only numbers raised by f count; the result is 0 if f ended the program
        // without calling the fatal routine.
        fatal.clear();
        EXPECT_THROW(f(), plat::ProgramEnded);
        return fatal.isEmpty() ? 0 : fatal.last();
    }
};

// Sets an environment variable for one scope and restores it on destruction; had tells a variable
// that was unset apart from one set to an empty value, so the destructor unsets it rather than
// leaving it empty.
struct ScopedEnv {
    QByteArray name, old;
    bool had;
    ScopedEnv(const char* n, const QByteArray& value) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) { qputenv(n, value); }
    ~ScopedEnv() {
        if (had) qputenv(name.constData(), old);
        else qunsetenv(name.constData());
    }
};

} // namespace

TEST_F(BasExcel, StartAndOpenActOnlyForExportAndPrint) {
    // Modes are compared with case, so "export" is not "Export"; every mode here is a no-op that
    // returns true, leaves xl unset and does not even look for the file.
    for (const char* mode : {"Export2", "export", "PrintExit", ""}) {
        ExcelObject xl;
        EXPECT_TRUE(Rtn_ExcelCreate(xl, QString::fromUtf8(mode))) << mode;
        EXPECT_TRUE(xl.IsNothing()) << mode;
        EXPECT_TRUE(Rtn_ExcelOpen(xl, QString::fromUtf8(mode), QStringLiteral("c:\\無い.xls"))) << mode;
    }
    // Only "Export" and "Print" start an instance; it opens the template hidden with alerts off,
    // so nothing prompts while cells are filled.
    for (const char* mode : {"Export", "Print"}) {
        ExcelObject xl;
        plat::Workbook& wb = Started(xl, QString::fromUtf8(mode), kTemplate);
        EXPECT_EQ(wb.Name(), QStringLiteral("検査のご案内.xls"));
        EXPECT_FALSE(xl.app->DisplayAlerts());
        EXPECT_FALSE(xl.app->Visible());
    }
    // Neither creating nor opening hands a file to the opener; showing happens only on close.
    EXPECT_TRUE(env.opened().isEmpty());

    // A missing template: the message, false, nothing opened.
    ExcelObject xl;
    // Created in Export mode so that the open below reaches the check for the template file.
    Rtn_ExcelCreate(xl, QStringLiteral("Export"));
    // expectMessage queues the message and the button ScriptedDialogs answers with before the call
    // that shows it.
    dialogs.expectMessage(plat::vbOK, QStringLiteral("テンプレートファイルが指定のフォルダに存在しません。"));
    EXPECT_FALSE(Rtn_ExcelOpen(xl, QStringLiteral("Export"), QStringLiteral("c:\\vek\\ExamGuide\\無い.xls")));
    EXPECT_EQ(dialogs.messages().last().caption, QStringLiteral("ルモラ"));
    EXPECT_EQ(dialogs.messages().last().icon(), plat::vbExclamation);
    // A missing template leaves the instance with no workbook at all.
    EXPECT_EQ(xl.app->Workbooks().Count(), 0);
    // A template that is not a workbook ends the program with a numbered error.
    ASSERT_TRUE(env.writeBytes(QStringLiteral("c:\\vek\\ExamGuide\\壊れ.xls"), "not a workbook"));
    // A file that exists but is not a workbook goes to the fatal routine with 1004.
    EXPECT_EQ(EndsWith([&] { Rtn_ExcelOpen(xl, QStringLiteral("Export"), QStringLiteral("c:\\vek\\ExamGuide\\壊れ.xls")); }), 1004);
    // Opening without an instance.
    ExcelObject none;
    // With no instance the open itself fails, giving ObjectNotSet.
    EXPECT_EQ(EndsWith([&] { Rtn_ExcelOpen(none, QStringLiteral("Export"), kTemplate); }), plat::err::ObjectNotSet);
}

TEST_F(BasExcel, ExportModesShowSaveAndClose) {
    const QString out = kDocs + QStringLiteral("検査のご案内A.xls");
    {   // "Export": marked saved, shown from a temporary copy (the template is never shown or written).
        ExcelObject xl;
        Started(xl, QStringLiteral("Export"), kTemplate).Sheets(1).SetCell(6, 3, QStringLiteral("123-4"));
        EXPECT_TRUE(Rtn_ExcelClose(xl, QStringLiteral("Export")));
        // After the close the workbook is marked saved, and the instance is made visible with
        // alerts back on.
        EXPECT_TRUE(xl.app->Workbooks().Item(1).Saved());
        EXPECT_TRUE(xl.app->Visible());
        EXPECT_TRUE(xl.app->DisplayAlerts());
        ASSERT_EQ(env.opened().size(), 1);
        // The one file shown is not the template's local path, so the template itself is never
        // opened for the user.
        EXPECT_NE(env.opened()[0].target, env.local(kTemplate));
    }
    {   // "Export2" to a path that does not exist yet: nothing is closed, saved there and shown.
        ExcelObject xl;
        Started(xl, QStringLiteral("Export"), kTemplate).Sheets(1).SetCell(6, 3, QStringLiteral("123-4"));
        // The third argument is the target path for "Export2".
        EXPECT_TRUE(Rtn_ExcelClose(xl, QStringLiteral("Export2"), out));
        EXPECT_EQ(xl.app->Workbooks().Count(), 1);
        EXPECT_TRUE(xl.app->Visible());
        // env.opened() counts across the blocks of this test, so this block's show is the second
        // entry.
        ASSERT_EQ(env.opened().size(), 2);
        EXPECT_EQ(env.opened()[1].target, env.local(out));
    }
    {   // "Export2" while this instance holds a workbook of that name: it is closed first.
        ExcelObject xl;
        Started(xl, QStringLiteral("Export"), kTemplate).Sheets(1).SetCell(6, 3, QStringLiteral("555-1"));
        // Opening the target path in the same instance makes it hold a workbook of that name; the
        // count returning to 1 shows it was closed before the save.
        xl.app->Workbooks().Open(out);
        EXPECT_TRUE(Rtn_ExcelClose(xl, QStringLiteral("Export2"), out));
        EXPECT_EQ(xl.app->Workbooks().Count(), 1);
        // A separate instance reads the saved file back to show the edited cell reached disk.
        auto check = plat::ExcelApplication::Create();
        EXPECT_EQ(check->Workbooks().Open(out).Sheets(1).Cell(6, 3).toString(), QStringLiteral("555-1"));
    }
    {   // "ExportExit" closes the workbook passed in; given the application, a numbered error.
        ExcelObject xl;
        plat::Workbook& wb = Started(xl, QStringLiteral("Export"), kTemplate);
        // An object that carries the workbook as well as the application; ExportExit closes that
        // workbook.
        ExcelObject book{xl.app, &wb};
        EXPECT_TRUE(Rtn_ExcelClose(book, QStringLiteral("ExportExit")));
        EXPECT_EQ(xl.app->Workbooks().Count(), 0);
        EXPECT_TRUE(xl.app->Visible());
        // Passing the object that holds only the application ends the program with 438.
        EXPECT_EQ(EndsWith([&] { Rtn_ExcelClose(xl, QStringLiteral("ExportExit")); }), 438);
    }
    {   // "PrintExit" quits without saving anything; an unknown mode does nothing.
        ExcelObject xl;
        Started(xl, QStringLiteral("Print"), kTemplate).Sheets(1).SetCell(1, 1, QStringLiteral("x"));
        // Lower-case "export2" is an unknown mode: nothing is saved or closed.
        EXPECT_TRUE(Rtn_ExcelClose(xl, QStringLiteral("export2"), out));
        EXPECT_EQ(xl.app->Workbooks().Count(), 1);
        EXPECT_TRUE(Rtn_ExcelClose(xl, QStringLiteral("PrintExit")));
        EXPECT_TRUE(xl.app->HasQuit());
        EXPECT_EQ(xl.app->Workbooks().Count(), 0);
    }
    // One show from "Export" and one from each of the two "Export2" closes; the exit modes show
    // nothing.
    EXPECT_EQ(env.opened().size(), 3);
    // The template's bytes are compared with the built file to show none of the edits or saves
    // above wrote to it.
    const QByteArray built = [] {
        QFile f(fixtures::BuiltTemplate(QStringLiteral("検査のご案内.xls")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_EQ(env.readBytes(kTemplate), built);
}

TEST_F(BasExcel, FailedExport2SaveShowsAMessageKeepsTheFileAndGoesOn) {
    const QString out = kDocs + QStringLiteral("検査のご案内A.xls");
    ASSERT_TRUE(env.writeBytes(out, "earlier"));
    // A lock file of this name beside the target makes the routine treat the target as held open,
    // so the save is refused.
    ASSERT_TRUE(env.writeBytes(kDocs + QStringLiteral(".~lock.検査のご案内A.xls#"), "held"));
    ExcelObject xl;
    Started(xl, QStringLiteral("Export"), kTemplate);
    dialogs.expectMessage(plat::vbOK, QStringLiteral("先に 【検査のご案内A.xls】 ファイルを閉じて下さい。"));
    EXPECT_FALSE(Rtn_ExcelClose(xl, QStringLiteral("Export2"), out));
    EXPECT_EQ(dialogs.messages().last().icon(), plat::vbExclamation);
    // The refused save leaves the earlier file's bytes as they were.
    EXPECT_EQ(env.readBytes(out), QByteArray("earlier"));

    // A folder that does not exist gives the general message rather than the one naming the file.
    dialogs.expectMessage(plat::vbOK, QStringLiteral("予想外の不具合が発生しました。\n"));
    EXPECT_FALSE(Rtn_ExcelClose(xl, QStringLiteral("Export2"), QStringLiteral("c:\\無いフォルダ\\検査のご案内A.xls")));
    EXPECT_EQ(dialogs.messages().last().caption, QStringLiteral("ルモラ"));
    // Both failures are reported only by a message and a false result: no fatal error, no program
    // end and no file shown.
    EXPECT_TRUE(fatal.isEmpty());
    EXPECT_EQ(env.endCount(), 0);
    EXPECT_TRUE(env.opened().isEmpty());
}

TEST_F(BasExcel, PrintModesSpoolOnlyTheChosenSheet) {
    // While this object lives, print jobs are collected and can be read back through Jobs().
    fixtures::ScopedStandInPrinter printer;
    {   // "Print", last page 0, quit false: no upper bound; the instance keeps its workbook.
        ExcelObject xl;
        plat::Workbook& wb = Started(xl, QStringLiteral("Print"), kLetter);
        wb.Sheets(2).SetCell(22, 3, QStringLiteral("ご紹介ありがとうございました。\n経過は良好です。"));
        // The arguments after the empty path are the sheet, the copies, the first page, the last
        // page and whether to quit; sheet 2 with 2 copies from page 1 with last page 0 gives the
        // job below.
        EXPECT_TRUE(Rtn_ExcelClose(xl, QStringLiteral("Print"), QString(), plat::Value(2), 2, 1, 0, false));
        EXPECT_FALSE(xl.app->HasQuit());
        EXPECT_EQ(xl.app->Workbooks().Count(), 1);
        EXPECT_TRUE(xl.app->Workbooks().Item(1).Saved());
        EXPECT_FALSE(xl.app->Visible());
    }
    {   // "Print2": the printer is named, no last page; quit ends the instance.
        ExcelObject xl;
        Started(xl, QStringLiteral("Print"), kTemplate).Sheets(1).SetCell(8, 3, QStringLiteral("山田太郎"));
        // The sheet is picked by name here, and the trailing argument names the printer used
        // instead of the default.
        EXPECT_TRUE(Rtn_ExcelClose(xl, QStringLiteral("Print2"), QString(), plat::Value(QStringLiteral("検査のご案内")), 1, 2, 5, true,
                                   QStringLiteral("受付プリンタ")));
        EXPECT_TRUE(xl.app->HasQuit());
    }
    const auto jobs = fixtures::ScopedStandInPrinter::Jobs();
    ASSERT_EQ(jobs.size(), 2);
    // Job 0 is the first block's: 2 copies, pages from 1 with no end, collated, on the default
    // printer.
    EXPECT_EQ(jobs[0]["copies"], QStringLiteral("2"));
    EXPECT_EQ(jobs[0]["pages"], QStringLiteral("1-"));
    EXPECT_EQ(jobs[0]["collate"], QStringLiteral("true"));
    EXPECT_EQ(jobs[0]["printer"], QStringLiteral("default"));
    EXPECT_EQ(jobs[1]["printer"], QStringLiteral("受付プリンタ"));
    // Job 1 starts at the first page given, 2, and its range stays open-ended.
    EXPECT_EQ(jobs[1]["pages"], QStringLiteral("2-"));
    // The job's PDF text with blanks removed, so text wrapped across lines in the sheet still
    // matches.
    const QString reply = fixtures::NoBlanks(fixtures::PdfText(jobs[0]["pdf"]));
    EXPECT_TRUE(reply.contains(QStringLiteral("御返事"))) << reply.toStdString();
    EXPECT_TRUE(reply.contains(QStringLiteral("経過は良好です。")));
    EXPECT_FALSE(reply.contains(QStringLiteral("診療情報提供書")));   // the other sheet is not printed
    EXPECT_FALSE(reply.contains(QStringLiteral("傷病名")));
}

TEST_F(BasExcel, PrintWithoutOfficeProgramOrPrintCommandEndsWith1004) {
    ExcelObject xl;
    // The same instance is used for every failure below; each ends the program before anything
    // reaches a printer.
    Started(xl, QStringLiteral("Print"), kTemplate);
    {
        // A print command path that does not exist ends the program with 1004.
        ScopedEnv noCommand("LUMORA_PRINT_COMMAND", QByteArray("/nonexistent/lp"));
        EXPECT_EQ(EndsWith([&] { Rtn_ExcelClose(xl, QStringLiteral("Print"), QString(), plat::Value(1), 1, 1, 0, true); }), 1004);
    }
    {
        fixtures::ScopedStandInPrinter printer;
        // A PATH with no office program ends it with 1004 as well, even with the printer fixture
        // in place.
        ScopedEnv noOffice("PATH", QByteArray("/nonexistent"));
        EXPECT_EQ(EndsWith([&] { Rtn_ExcelClose(xl, QStringLiteral("Print"), QString(), plat::Value(1), 1, 1, 0, true); }), 1004);
    }
    // A sheet index the workbook doesn't have ends the program with 9 before any printing is
    // tried.
    EXPECT_EQ(EndsWith([&] { Rtn_ExcelClose(xl, QStringLiteral("Print"), QString(), plat::Value(7), 1, 1, 0, true); }), 9);
    EXPECT_TRUE(fixtures::ScopedStandInPrinter::Jobs().isEmpty());
}

// The examination-guide sheet's calling order, end to end on the built template.
TEST_F(BasExcel, ExaminationGuideOrderOnItsTemplate) {
    const QString out = kDocs + QStringLiteral("検査のご案内A.xls");
    ASSERT_TRUE(env.writeBytes(out, "an earlier guide"));
    ExcelObject xl;
    // The steps follow the calling order of the sheet's code: create, open, select, fill cells,
    // close with "Export2", maximize, release, activate.
    ASSERT_TRUE(Rtn_ExcelCreate(xl, QStringLiteral("Export")));
    ASSERT_TRUE(Rtn_ExcelOpen(xl, QStringLiteral("Export"), kTemplate));
    plat::Worksheet& ws = xl.app->Workbooks().Item(1).Sheets(1);
    ws.Select();
    ws.SetCell(6, 3, QStringLiteral("123-4"));
    ws.SetCell(8, 3, QStringLiteral("山田　太郎"));
    ws.SetCell(21, 6, QStringLiteral("男性"));
    // Checks the template's own placeholder before it is overwritten, so a changed template fails
    // here rather than later.
    ASSERT_EQ(ws.Cell(24, 4).toString(), QStringLiteral("○○○○クリニック"));
    ws.SetCell(24, 4, QStringLiteral("さくらクリニック"));
    ws.SetCell(24, 7, QStringLiteral("電話　03-1234-5678"));
    ASSERT_TRUE(Rtn_ExcelClose(xl, QStringLiteral("Export2"), out));
    xl.app->SetWindowState(plat::xlMaximized);
    // Release drops the references held in xl; Rtn_ExcelActivate is then called with no object.
    xl.Release();
    Rtn_ExcelActivate();

    // Only the saved output is shown, once.
    ASSERT_EQ(env.opened().size(), 1);
    EXPECT_EQ(env.opened()[0].target, env.local(out));
    auto check = plat::ExcelApplication::Create();
    plat::Worksheet& back = check->Workbooks().Open(out).Sheets(1);
    EXPECT_EQ(back.Cell(6, 3).toString(), QStringLiteral("123-4"));
    // The dashed chart number is read back as text, not turned into a number or a date.
    EXPECT_TRUE(back.Cell(6, 3).isText());
    EXPECT_EQ(back.Cell(24, 4).toString(), QStringLiteral("さくらクリニック"));
    EXPECT_EQ(back.Cell(4, 2).toString().left(4), QStringLiteral("下記の日"));   // the template's own text stays
}

TEST_F(BasExcel, DesktopShortcutMadeTwiceIsOneFileWithTheLastTarget) {
    // Made twice with different folders; the same file name is reused, so the desktop holds one
    // entry pointing at the second folder.
    Rtn_CreateDesktopShortcut(QStringLiteral("c:\\vek\\ExamGuide"));
    Rtn_CreateDesktopShortcut(QStringLiteral("c:\\vek\\Quellith\\Template"));
    const QString desktop = plat::DesktopFolder();
    // ListDir with "*" returns every name on the desktop, so any second file would fail this.
    EXPECT_EQ(plat::ListDir(plat::WinJoin(desktop, QStringLiteral("*"))), QStringList{QStringLiteral("vezave.desktop")});
    const QString text = QString::fromUtf8(env.readBytes(plat::WinJoin(desktop, QStringLiteral("vezave.desktop"))));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Link\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=vezave\n")));
    // The target is written as a fully encoded file URL of the local folder, so the non-ASCII
    // folder name appears percent-encoded.
    const QString url = QUrl::fromLocalFile(env.local(QStringLiteral("c:\\vek\\Quellith\\Template"))).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(text.contains(QStringLiteral("\nURL=") + url + QStringLiteral("\n"))) << text.toStdString();
}
