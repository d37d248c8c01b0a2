// The editor's output buttons on the sample clinic: Excel出力 writes and shows the workbook of
// the letter, 封筒印刷 opens the destination book and writes the envelope, データ移行 copies
// Dynamics' own letter into the list.
#include "editor_fixture.h"
#include "letters/editor/basLetter.h"
#include "letters/output/frmDestination.h"
#include "letters/output/frmShift.h"
#include "fixtures/OfficeFiles.h"
#include "output_fixture.h"
#include "platform/OfficeServer.h"
#include "platform/Process.h"
#include "platform/Paths.h"

#include <QTimer>

using namespace letters_test;
using letters::gL;

namespace {

// Editor fixture plus the built templates in the Template folder beside the letter database, the
// ini's SystemDB key, and an opener that reports 4242.
class OutputEditorTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        InstallBuiltTemplates(plat::WinParent(provision.systemDb) + S("\\Template\\"));
        LetterIniKey(S("System"), S("SystemDB"), provision.systemDb);
        env->opener().setResult(4242);
    }

    // Runs f on the modal window of that name once it shows.
    template <typename T>
    void WhenShown(std::function<void(T*)> f) {
        // A zero timer runs from the event loop the modal window starts, so f reaches the window
        // after it shows. A failure is recorded if no visible top-level window of type T exists.
        QTimer::singleShot(0, [f]() {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* t = qobject_cast<T*>(top); t && t->isVisible()) {
                    f(t);
                    return;
                }
            ADD_FAILURE() << "window not shown";
        });
    }
};

TEST_F(OutputEditorTest, ExportWritesAndShowsTheLetterWorkbook) {
    Open(S("1231"));
    ASSERT_EQ(w->grdMatrixD->row(), 2);   // the letter of today, 2024/06/05 10:30
    dialogs->expectMessage(plat::vbYes, S("診療情報提供書をExcelに出力します。よろしいですか。"));
    w->cmdExport_Click();
    // The file name joins the personal ID and the letter's date (not today, 2024/06/10), and the
    // file is opened by its local path.
    const QString file = S("c:\\vek\\Quellith\\帳票\\診療情報提供書-123-1-20240605.xls");
    ASSERT_TRUE(plat::FileExists(file));
    ASSERT_FALSE(env->opened().isEmpty());
    EXPECT_EQ(env->opened().last().target, env->local(file));
    auto xl = plat::ExcelApplication::Create();
    plat::Worksheet& ws = xl->Workbooks().Open(file).Sheets(1);
    // The title is in B2, the institution in C7 and the first diagnosis in I21.
    EXPECT_EQ(ws.Cell(2, 2).toString(), S("診　療　報　告　書"));
    EXPECT_EQ(ws.Cell(7, 3).toString(), S("渋谷中央病院"));
    EXPECT_EQ(ws.Cell(21, 9).toString(), S("高血圧症"));
}

// The window follows the bar's patient every 10 s. A follow that falls between the print's
// question and the print (while the box is open, and while the letter is converted) neither drops
// the print nor prints another patient's letter; the window follows once the print is done.
TEST_F(OutputEditorTest, AFollowAroundThePrintNeitherDropsItNorPrintsAnotherPatient) {
    if (plat::OfficeProgram().isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
    fixtures::ScopedStandInPrinter printer;
    Open(S("1231"));
    ASSERT_EQ(w->grdMatrixD->row(), 2);
    const QString patientFile = S("c:\\vek\\Toravel\\カルテ番号.ini");
    int ticks = 0;
    dialogs->expectMessage(plat::vbYes, S("診療情報提供書を印刷します。よろしいですか。")).whileOpen([&] {
        // The bar switches to another patient while the question is open.
        plat::WriteProfileString(patientFile, S("Patient.Info"), S("Status"), S("1"));
        plat::WriteProfileString(patientFile, S("Patient.Info"), S("KarteNo"), S("205"));
        plat::WriteProfileString(patientFile, S("Patient.Info"), S("KarteNoBranch"), S("2051"));
        w->timTimer_Timer();
        ++ticks;
        // And the follow's timer fires again from the loop that keeps the window painted.
        QTimer::singleShot(0, w, [&] {
            w->timTimer_Timer();
            ++ticks;
        });
    });
    w->cmdPrint_Click();
    // Drains queued events and stops the conversion server, so both ticks have run and the job
    // list is final.
    QCoreApplication::processEvents();
    plat::office::StopServer();
    dialogs->verifyDone();
    EXPECT_EQ(ticks, 2);
    const auto jobs = fixtures::ScopedStandInPrinter::Jobs();
    // Exactly one job, titled with the first patient's ID, containing that patient's name and not
    // the other's.
    ASSERT_EQ(jobs.size(), 1) << "the print is not dropped";
    EXPECT_EQ(jobs[0].value(S("title")), S("診療報告書 123-1"));
    const QString text = fixtures::PdfText(jobs[0].value(S("pdf")));
    EXPECT_TRUE(text.contains(S("山田"))) << text.toStdString();
    EXPECT_FALSE(text.contains(S("佐藤"))) << "no other patient's data";
    // The window still shows 123-1. Only the next tick, after the print, moves it to 205-1.
    EXPECT_EQ(w->txtPersonalID->text(), S("123-1"));
    w->timTimer_Timer();
    EXPECT_EQ(w->txtPersonalID->text(), S("205-1")) << "it follows after the print";
}

TEST_F(OutputEditorTest, EnvelopeFromTheEditor) {
    Open(S("1231"));
    w->optSuffix[1]->setChecked(true);
    plat::CreateFolder(S("c:\\vek\\Quellith\\帳票"));
    QString proposed;
    // The destination window is modal, so its checks and the envelope click are queued to run once
    // it shows.
    WhenShown<letters::frmDestination>([&](letters::frmDestination* f) {
        proposed = f->txtDDate[0]->text() + S("|") + f->txtDDate[2]->text() + S("|") + f->txtDDate[3]->text();
        dialogs->expectMessage(plat::vbYes, S("封筒・縦を印刷します。よろしいですか。"));
        f->cmdEnvelope[0]->click();
    });
    w->cmdEnvelope_Click();
    // The proposal takes the honorific of the chosen suffix option after a full-width space, with
    // an empty addressee part.
    EXPECT_EQ(proposed, S("渋谷中央病院|　侍史|150-0043"));
    const QStringList made = plat::ListDir(S("c:\\vek\\Quellith\\帳票\\封筒縦_*.doc"));
    ASSERT_EQ(made.size(), 1);
    // The name holds the letter's date 20240605 followed by six time digits.
    EXPECT_TRUE(made[0].contains(QRegularExpression(S("^封筒縦_20240605[0-9]{6}\\.doc$")))) << made[0].toStdString();
}

TEST_F(OutputEditorTest, MigrationListsDynamicsOwnLetter) {
    Open(S("1231"));
    // Migration is offered before it runs and hidden once it has run.
    ASSERT_TRUE(w->cmdShift->isVisibleTo(w));
    WhenShown<letters::frmShift>([&](letters::frmShift* f) {
        dialogs->expectMessage(plat::vbYes, S("ダイナミクスの紹介状からデータを移行します。"));
        dialogs->expectMessage(plat::vbOK, S("データ移行が完了しました。"));
        f->cmdProcess[0]->click();
    });
    w->cmdShift_Click();
    EXPECT_FALSE(w->cmdShift->isVisibleTo(w));
    w->Rtn_ListLetters(false);
    // The old letter dated 2005/03/01 appears once among 123-1's letters.
    EXPECT_TRUE(ListRows().filter(S("|2005/03/01|123-1")).size() == 1) << ListRows().join(S("\n")).toStdString();
}

TEST_F(OutputEditorTest, ApostrophesStayByteForByteThroughSaveReadExportAndMigration) {
    // Single, doubled and trailing apostrophes, and CRLF line breaks. The editor gets LF, and the
    // stored texts are compared with the CRLF forms byte for byte through UTF-8.
    const QString inst[3] = {S("St. Mary's Hospital"), S("Dr.'s 内科"), S("O'Brien 'Pat'")};
    const QString text[6] = {S("Crohn's病"), S("'精査' 御願い''します'"), S("父: Parkinson's病\r\n母: なし'"),
                             S("It's\r\n'\r\n''"), S("Loxonin's 60mg"), S("'")};
    Open(S("1231"));
    ASSERT_EQ(w->grdMatrixD->row(), 2);   // the letter of 2024/06/05 10:30
    for (int i = 0; i < 3; ++i) w->cboIInst[static_cast<size_t>(i)]->setEditText(inst[i]);
    for (int i = 0; i < 6; ++i) w->txtIData[static_cast<size_t>(i)]->setPlainText(QString(text[i]).replace(S("\r\n"), S("\n")));
    dialogs->expectMessage(plat::vbYes, S("データを保存します。よろしいですか。"));
    w->cmdSave_Click();
    dialogs->verifyDone();
    ASSERT_FALSE(w->mDirty);

    // Stored and read back unchanged.
    {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, provision.systemDb);
        auto rs = cn.OpenRecordset(S("Select * From 診療情報提供書データ Where PersonalID = '123-1' And IDate = '2024/06/05 10:30'"));
        ASSERT_FALSE(rs->EOF_());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rs->Field(QStringLiteral("IInst%1").arg(i + 1)).toString().toUtf8(), inst[i].toUtf8()) << i;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(rs->Field(QStringLiteral("IData%1").arg(i + 1)).toString().toUtf8(), text[i].toUtf8()) << i;
    }
    letters::LetterRecord& l = gL().gLetter;
    l = {};
    l.PersonalID = S("123-1");
    l.IDate = S("2024/06/05 10:30");
    // Reads back into gLetter, whose IInst and IData arrays start at index 1.
    letters::Rtn_ReadLetter();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(l.IInst[static_cast<size_t>(i + 1)], inst[i]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(l.IData[static_cast<size_t>(i + 1)], text[i]);
    w->Rtn_ListLetters(true);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w->txtIData[static_cast<size_t>(i)]->toPlainText(), QString(text[i]).replace(S("\r\n"), S("\n")));

    // Exported: the cells hold the texts as stored.
    dialogs->expectMessage(plat::vbYes, S("診療情報提供書をExcelに出力します。よろしいですか。"));
    w->cmdExport_Click();
    dialogs->verifyDone();
    auto xl = plat::ExcelApplication::Create();
    plat::Worksheet& ws = xl->Workbooks().Open(S("c:\\vek\\Quellith\\帳票\\診療情報提供書-123-1-20240605.xls")).Sheets(1);
    EXPECT_EQ(ws.Cell(7, 3).toString(), inst[0]);
    // Department and doctor join the institution's second cell with full-width spaces and the
    // honorific suffix.
    EXPECT_EQ(ws.Cell(8, 3).toString(), inst[1] + S("　") + inst[2] + S("　先生御侍史"));
    EXPECT_EQ(ws.Cell(21, 9).toString(), text[0]);
    // Each text block starts 300 rows below the last, from row 21. A multi-line text takes one row
    // per line, as rows 621 to 622 and 921 to 923 show.
    EXPECT_EQ(ws.Cell(321, 9).toString(), text[1]);
    EXPECT_EQ(ws.Cell(621, 9).toString() + S("|") + ws.Cell(622, 9).toString(), S("父: Parkinson's病|母: なし'"));
    EXPECT_EQ(ws.Cell(921, 9).toString() + S("|") + ws.Cell(922, 9).toString() + S("|") + ws.Cell(923, 9).toString(), S("It's|'|''"));
    EXPECT_EQ(ws.Cell(1221, 9).toString(), text[4]);
    EXPECT_EQ(ws.Cell(1521, 9).toString(), text[5]);

    // Migrated from Dynamics' own letters unchanged.
    {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, dyna.serverDb);
        // Empties the bar's own letter tables, so the one old letter below is the only one to
        // migrate.
        cn.Execute(S("Delete From 紹介状"));
        cn.Execute(S("Delete From 紹介状追加"));
        fixtures::DynaOldLetter old;
        old.letterNo = 1;
        old.karteNo = 1231;
        old.date = QDate(2005, 3, 1);
        old.institution = inst[0];
        old.department = inst[1];
        old.doctor = inst[2];
        old.diagnosis = text[0];
        old.purpose = text[1];
        old.treatment = S("Ménétrier's");
        old.tests = S("'CT'");
        old.remarks = text[5];
        old.diagnoses = {{S("Crohn's病"), S("'H17'")}};
        old.lines = {{S("Loxonin's"), S("'60mg'"), S("'")}};
        fixtures::AddOldLetter(cn, old);
        cn.Close();
    }
    WhenShown<letters::frmShift>([&](letters::frmShift* f) {
        dialogs->expectMessage(plat::vbYes, S("ダイナミクスの紹介状からデータを移行します。"));
        dialogs->expectMessage(plat::vbOK, S("データ移行が完了しました。"));
        f->cmdProcess[0]->click();
    });
    w->cmdShift_Click();
    plat::jet::Connection cn;
    fixtures::OpenDb(cn, provision.systemDb);
    auto rs = cn.OpenRecordset(S("Select * From 診療情報提供書データ Where IDate = '2005/03/01'"));
    ASSERT_FALSE(rs->EOF_());
    const char* columns[] = {"IInst1", "IInst2", "IInst3", "IData1", "IData2", "IData3", "IData4", "IData5", "IData6"};
    // Diagnosis pairs are joined by a full-width space, and treatment and tests by CRLF. The first
    // two parts of a line are joined by a full-width space and the third follows directly, giving
    // the doubled apostrophe at the end.
    const QString expected[] = {inst[0], inst[1], inst[2], text[0], text[1], S("Crohn's病　'H17'"), S("Ménétrier's\r\n'CT'"),
                                S("Loxonin's　'60mg''"), text[5]};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rs->Field(S(columns[i])).toString().toUtf8(), expected[i].toUtf8()) << columns[i];
}

} // namespace
