// The examination-guide sheet: the template filled with the patient and the clinic, saved in
// the documents folder, handed to the desktop and read back.
#include "utils_fixture.h"

#include "fixtures/ClinicUtilityData.h"
#include "fixtures/OfficeFiles.h"
#include "platform/FileWriter.h"
#include "platform/Workbook.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace utils_test {
namespace {

// The template path, the documents folder and the fixed output name that every export writes to.
const QString kTemplate = QStringLiteral("c:\\vek\\ExamGuide\\検査のご案内.xls");
const QString kDocuments = QStringLiteral("c:\\Users\\lumora\\Documents\\");
const QString kOutput = QStringLiteral("c:\\Users\\lumora\\Documents\\検査のご案内A.xls");

// An unreadable file gives an empty array, not an error.
QByteArray ReadLocal(const QString& local) {
    QFile f(local);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ExamGuideTest : public UtilsTest {
protected:
    void SetUp() override {
        UtilsTest::SetUp();
        // The clinic's template as the build makes it.
        const QString built = fixtures::BuiltTemplate(QStringLiteral("検査のご案内.xls"));
        ASSERT_FALSE(built.isEmpty());
        // The built template is written at the c: path the routine reads. The clinic name and
        // telephone set below are the values expected in the footer cells.
        ASSERT_TRUE(env->writeBytes(kTemplate, ReadLocal(built)));
        ASSERT_TRUE(plat::CreateFolder(kDocuments));
        BarState& b = gBar();
        b.gMyDocuments = kDocuments;
        b.gClinicName = QStringLiteral("ルミナ内科クリニック");
        b.gClinicTel = QStringLiteral("03-1234-5678");
    }

    void SetPatient(const QString& branch, const QString& name, const QString& sex) {
        PatientRecord& p = gBar().gPatient;
        // The chart number is the branch form minus its last character: "1234" gives "123", and
        // the sheet shows "123-4".
        p[PatientRecord::KarteNo] = branch.left(branch.size() - 1);
        p[PatientRecord::KarteNoBranch] = branch;
        p[PatientRecord::Name] = name;
        p[PatientRecord::Kana] = QStringLiteral("ヤマダ タロウ");
        p[PatientRecord::Age] = QStringLiteral("54歳 4ヶ月");
        p[PatientRecord::Sex] = sex;
        p[PatientRecord::JDate] = QStringLiteral("R6/05/06");
        p[PatientRecord::Birth] = QStringLiteral("S45/01/02");
        p[PatientRecord::Address] = QStringLiteral("東京都渋谷区神宮前1-2-3");
        p[PatientRecord::Tel] = QStringLiteral("03-1111-2222");
    }

    // The first sheet of the saved sheet, as a spreadsheet reads it.
    struct Saved {
        // The application is kept in the struct so the workbook stays alive while ws, a raw
        // pointer into it, is read.
        std::shared_ptr<plat::ExcelApplication> xl = plat::ExcelApplication::Create();
        plat::Worksheet* ws = nullptr;
        QString operator()(int r, int c) const { return ws->Cell(r, c).toString(); }
    };
    static Saved ReadBack() {
        Saved s;
        // Opens the saved output and takes its first sheet.
        s.ws = &s.xl->Workbooks().Open(kOutput).Sheets(1);
        return s;
    }
};

TEST_F(ExamGuideTest, ThePatientAndTheClinicFillTheirCells) {
    SetPatient(QStringLiteral("1234"), QStringLiteral("山田 太郎"), QStringLiteral("1"));
    Rtn_ExamGuideExport(kTemplate);
    // A successful export shows no dialog.
    EXPECT_EQ(dialogs->count(), 0);
    const Saved s = ReadBack();
    const struct {
        int row, col;
        const char* text;
    } cells[] = {
        {6, 3, "123-4"},         {8, 3, "山田 太郎"},     {10, 3, "R6/05/06"},
        {20, 3, "S45/01/02"},    {21, 3, "54歳 4ヶ月"},   {20, 6, "東京都渋谷区神宮前1-2-3"},
        {21, 6, "男性"},         {22, 6, "ヤマダ タロウ"}, {21, 9, "03-1111-2222"},
        {24, 4, "ルミナ内科クリニック"}, {24, 7, "電話　03-1234-5678"}, {2, 2, "検　査　の　ご　案　内"},
    };
    for (const auto& c : cells) EXPECT_EQ(s(c.row, c.col), QString::fromUtf8(c.text)) << c.row << "," << c.col;
    // The chart cell holds "123-4" as text.
    EXPECT_TRUE(s.ws->Cell(6, 3).isText());
    // The template stays as it was; the filled sheet is handed to the desktop.
    EXPECT_EQ(plat::ExcelApplication::Create()->Workbooks().Open(kTemplate).Sheets(1).Cell(8, 3).toString(), QString());
    // The output is handed to the desktop once, by its local path, and the window state stays
    // normal under the default option.
    ASSERT_EQ(env->opened().size(), 1);
    EXPECT_EQ(env->opened()[0].target, env->local(kOutput));
    EXPECT_EQ(Rtn_ExamGuideWindowState(), plat::xlNormal);
}

TEST_F(ExamGuideTest, WithoutAPatientOnlyTheClinicIsFilledIn) {
    Rtn_ExamGuideExport(kTemplate);
    const Saved s = ReadBack();
    // With no patient loaded, every patient cell is empty, but the clinic footer is still filled.
    for (const auto& [r, c] : {std::pair{6, 3}, {8, 3}, {10, 3}, {20, 3}, {21, 3}, {20, 6}, {21, 6}, {22, 6}, {21, 9}})
        EXPECT_EQ(s(r, c), QString()) << r << "," << c;
    EXPECT_EQ(s(24, 4), QStringLiteral("ルミナ内科クリニック"));
    EXPECT_EQ(s(24, 7), QStringLiteral("電話　03-1234-5678"));
}

TEST_F(ExamGuideTest, TheSexCodeGivesItsWordOrNothing) {
    // Code 1 and code 2 each give a word; 0 and an empty code leave the cell empty.
    for (const auto& [code, word] : {std::pair{"1", "男性"}, {"2", "女性"}, {"0", ""}, {"", ""}}) {
        SCOPED_TRACE(code);
        SetPatient(QStringLiteral("71"), QStringLiteral("中村 健"), QString::fromUtf8(code));
        Rtn_ExamGuideExport(kTemplate);
        EXPECT_EQ(ReadBack()(21, 6), QString::fromUtf8(word));
    }
}

TEST_F(ExamGuideTest, ATemplateWithoutThePlaceholderKeepsItsClinic) {
    // With false, the template lacks the clinic placeholder, so the footer keeps the template's
    // own clinic and telephone while the patient cells are still filled.
    fixtures::WriteExamGuideTestTemplate(kTemplate, false);
    SetPatient(QStringLiteral("1234"), QStringLiteral("山田 太郎"), QStringLiteral("2"));
    Rtn_ExamGuideExport(kTemplate);
    const Saved s = ReadBack();
    EXPECT_EQ(s(24, 4), QStringLiteral("青空診療所"));
    EXPECT_EQ(s(24, 7), QStringLiteral("電話　03-9999-0000"));
    EXPECT_EQ(s(8, 3), QStringLiteral("山田 太郎"));
}

// Both exports use the same name, so the second overwrites the first: the folder holds one file,
// and the chart "20511" shows as "2051-1". The file is handed to the desktop twice.
TEST_F(ExamGuideTest, ASecondExportReplacesTheFirst) {
    SetPatient(QStringLiteral("1234"), QStringLiteral("山田 太郎"), QStringLiteral("1"));
    Rtn_ExamGuideExport(kTemplate);
    SetPatient(QStringLiteral("20511"), QStringLiteral("佐藤 次郎"), QStringLiteral("1"));
    Rtn_ExamGuideExport(kTemplate);
    EXPECT_EQ(ReadBack()(8, 3), QStringLiteral("佐藤 次郎"));
    EXPECT_EQ(ReadBack()(6, 3), QStringLiteral("2051-1"));
    EXPECT_EQ(plat::ListDir(kDocuments + QLatin1Char('*')), QStringList{QStringLiteral("検査のご案内A.xls")});
    EXPECT_EQ(env->opened().size(), 2);
}

TEST_F(ExamGuideTest, TheMaximiseRequestFollowsTheOption) {
    // Option 1 asks for a maximised window; 0 and 2 both give normal.
    for (const auto& [option, state] : {std::pair{1, plat::xlMaximized}, {0, plat::xlNormal}, {2, plat::xlNormal}}) {
        SCOPED_TRACE(option);
        gBar().gSetting.ExamGuideMaximize = static_cast<short>(option);
        Rtn_ExamGuideExport(kTemplate);
        EXPECT_EQ(Rtn_ExamGuideWindowState(), state);
    }
}

TEST_F(ExamGuideTest, AChartNumberThatIsNotANumberIsReportedAndTheBarGoesOn) {
    // A chart number with a letter shows the error text with the type-mismatch reason and an
    // information icon. It does not end the bar, and no output is saved.
    SetPatient(QStringLiteral("12A4"), QStringLiteral("山田 太郎"), QStringLiteral("1"));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("予想外の不具合が発生しました。\n"));
    Rtn_ExamGuideExport(kTemplate);
    EXPECT_EQ(dialogs->lastMessage(), QStringLiteral("予想外の不具合が発生しました。\n型が一致しません。"));
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbInformation);
    EXPECT_FALSE(plat::FileExists(kOutput));
}

TEST_F(ExamGuideTest, AFailedSaveKeepsTheEarlierSheetAndTheBar) {
    SetPatient(QStringLiteral("1234"), QStringLiteral("山田 太郎"), QStringLiteral("1"));
    gBar().gSetting.ExamGuideMaximize = 1;
    Rtn_ExamGuideExport(kTemplate);
    const QByteArray before = env->readBytes(kOutput);

    SetPatient(QStringLiteral("20511"), QStringLiteral("佐藤 次郎"), QStringLiteral("1"));
    // The hook treats the output file differently from every other target, so saving the second
    // sheet fails. It is cleared at once so later writes go through.
    plat::SetWriteFailureHook([](const QString& target, qint64) { return !target.endsWith(QStringLiteral("検査のご案内A.xls")); });
    dialogs->expectMessage(plat::vbOK, QStringLiteral("予想外の不具合が発生しました。\n"));
    Rtn_ExamGuideExport(kTemplate);
    plat::SetWriteFailureHook({});
    // The earlier file is untouched, the window state is normal although the option asks for
    // maximised, and nothing new is handed to the desktop.
    EXPECT_TRUE(env->readBytes(kOutput) == before);
    EXPECT_EQ(Rtn_ExamGuideWindowState(), plat::xlNormal);
    EXPECT_EQ(env->opened().size(), 1);

    // The documents folder gone.
    gBar().gMyDocuments = QStringLiteral("c:\\Users\\gone\\");
    dialogs->expectMessage(plat::vbOK, QStringLiteral("予想外の不具合が発生しました。\n"));
    Rtn_ExamGuideExport(kTemplate);
}

TEST_F(ExamGuideTest, AMissingTemplateIsReportedByTheOfficeRoutine) {
    // A missing template is reported, and no output file appears.
    dialogs->expectMessage(plat::vbOK, QStringLiteral("テンプレートファイルが指定のフォルダに存在しません。"));
    Rtn_ExamGuideExport(QStringLiteral("c:\\vek\\ExamGuide\\gone.xls"));
    EXPECT_FALSE(plat::FileExists(kOutput));
}

TEST_F(ExamGuideTest, TheSavedSheetOpensInTheSpreadsheetProgram) {
    const QString soffice = plat::OfficeProgram();
    // The test is skipped where no office program is found.
    if (soffice.isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
    SetPatient(QStringLiteral("1234"), QStringLiteral("山田 太郎"), QStringLiteral("1"));
    Rtn_ExamGuideExport(kTemplate);
    QTemporaryDir out;
    QProcess p;
    // A separate user profile inside the temporary folder keeps the headless conversion from
    // sharing a profile already in use.
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + out.filePath(QStringLiteral("profile")),
                      QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                      QStringLiteral("--outdir"), out.path(), env->local(kOutput)});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString pdf = out.filePath(QStringLiteral("検査のご案内A.pdf"));
    ASSERT_TRUE(QFileInfo::exists(pdf)) << p.readAllStandardError().toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    // Spaces are removed because the name cell holds a space between its parts.
    const QString shown = QString::fromUtf8(text.readAllStandardOutput()).remove(QLatin1Char(' '));
    EXPECT_TRUE(shown.contains(QStringLiteral("山田太郎"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("ルミナ内科クリニック"))) << shown.toStdString();
}

} // namespace
} // namespace utils_test
