/*
 * Tests the chart-number change of frmKarteNoEditor from input to result. The fixture builds a
 * Dynamics server database with three patient rows, a password-protected image database with its
 * filing INI, and two tool records. Each test then adds image rows and files under the card
 * folder, queues the dialog answers it expects, and drives the form through Change. It reads the
 * outcome back through Rows (the image table ordered by PersonalID and ImageID) and Files (the
 * card folder listing), so it compares the whole state before and after. A failed change shows up
 * as plat::ProgramEnded, thrown after the error message.
 */
#include "bar/bridges/frmKarteNoEditor.h"
#include "bar/startup/basPublic.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/ToolDbs.h"
#include "platform/FileWriter.h"
#include "startup_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

const QString kImageDb = QStringLiteral("c:\\vek\\CardData\\Image.mdb");
const QString kPw = QStringLiteral("card-pw");
const QString kCards = QStringLiteral("c:\\vek\\CardData\\Images\\");
const QString kDone = QStringLiteral("カルテ番号の変更が完了しました。");
// Confirmation asked before anything is touched: a Yes answer goes on and is followed by kDone
// with OK, while a No answer stops with nothing changed.
const QString kAsk = QStringLiteral("カルテ番号を一括で変更します。");

class KarteNoChangeTest : public startup_test::BarFixture {
protected:
    void SetUp() override {
        BarFixture::SetUp();
        BarState& b = gBar();
        b.gSystemFolder = QStringLiteral("c:\\vek\\");
        b.gSetting.ServerDB = QStringLiteral("c:\\DynaData\\DATA.mdb");
        fixtures::CreateDynamicsServerDb(b.gSetting.ServerDB);
        {
            plat::jet::Connection cn;
            fixtures::OpenDb(cn, b.gSetting.ServerDB);
            fixtures::DynaPatient p;
            // The three rows share the leading digits 123, and two of them are marked main
            // insurance; the name lookup test expects 枝三 for the text "123".
            for (auto [no, name, main] : {std::tuple{1231L, "枝一", false}, {1232L, "枝二", true}, {1233L, "枝三", true}}) {
                p.karteNo = no;
                p.name = QString::fromUtf8(name);
                p.mainInsurance = main;
                fixtures::AddPatient(cn, p);
            }
        }
        // Both the database and the INI use kPw; the INI stores it as a character-code list, and a
        // later test rewrites it as "%0" to show a database that cannot be opened is skipped.
        fixtures::CreateImageDb(kImageDb, kPw);
        fixtures::WriteImageFilingIni(QStringLiteral("c:\\vek\\CardReader"), QStringLiteral("c:\\vek\\CardData\\"),
                                      QStringLiteral("Image.mdb"), fixtures::CharCodeList(kPw));
        // The third test shows that removing the second record, S-2-14a, leaves the card images
        // untouched, so these records decide whether the change reaches the cards at all.
        tools.push_back(ToolRecord{QStringLiteral("S-2-14b"), {}, {}, {}, 1});
        tools.push_back(ToolRecord{QStringLiteral("S-2-14a"), {}, {}, {}, 1});
    }

    // Adds one image row and, unless withFiles is false, writes its file; with dicom set, a
    // sibling ".dcm" is written too, built by replacing the last four characters, so names must
    // end in a four-character extension such as ".jpg".
    void Image(int id, const char* personal, const char* file, int dicom = 0, bool withFiles = true, int group = 1) {
        const QString path = kCards + QString::fromUtf8(file);
        fixtures::AddImage(kImageDb, kPw, id, QString::fromUtf8(personal), group, group, path, dicom);
        if (withFiles) {
            env->writeBytes(path, QByteArray("jpeg ") + file);
            if (dicom) env->writeBytes(path.left(path.size() - 4) + QStringLiteral(".dcm"), QByteArray("dicom ") + file);
        }
    }
    // The defaulted equality lets EXPECT_EQ compare whole row vectors, so one mismatch in id,
    // personal ID or name fails the test.
    struct Row {
        int id;
        QString personal, file;
        bool operator==(const Row&) const = default;
    };
    // FileName is read through plat::WinFileName, so the comparison uses the bare names the tests
    // pass to Image; the ordering makes the vector deterministic.
    std::vector<Row> Rows() {
        plat::jet::Connection cn;
        cn.OpenPath(kImageDb, kPw);
        auto rs = cn.OpenRecordset(QStringLiteral("Select * From tblDataImage Order By PersonalID, ImageID"));
        std::vector<Row> out;
        for (; !rs->EOF_(); rs->MoveNext())
            out.push_back({static_cast<int>(rs->Field(QStringLiteral("ImageID")).toLongLong()), rs->Field(QStringLiteral("PersonalID")).toString(),
                           plat::WinFileName(rs->Field(QStringLiteral("FileName")).toString())});
        return out;
    }
    QStringList Files() { return plat::ListDir(kCards + QStringLiteral("*")); }

    // A fresh form per call, so no text or state carries over between calls within one test.
    void Change(const char* from, const char* to) {
        frmKarteNoEditor w(tools);
        w.txtKateNo(0)->setText(QString::fromUtf8(from));
        w.txtKateNo(1)->setText(QString::fromUtf8(to));
        w.Rtn_KarteNoChange();
    }

    std::vector<ToolRecord> tools;
};

// Chart 123 has three group-1 images and one group-2 image. Only the group-1 rows move: they
// become ImageIDs 5, 6 and 7 under 456, after 4. Their files are renamed from 123_ to 456_, and
// the dcm sibling of image 2 follows. The row whose file is missing moves but keeps its name, and
// the group-2 row stays under 123.
TEST_F(KarteNoChangeTest, CardsMoveToTheNewNumberAfterItsLastImage) {
    Image(1, "123", "123_20240105_1.jpg");
    Image(2, "123", "123_20240105_2.jpg", 1);
    Image(3, "123", "123_x.jpg", 0, false);            // its file is missing
    Image(1, "123", "123_other.jpg", 0, true, 2);      // not an insurance card
    Image(4, "456", "456_old.jpg");
    // Answers are consumed in order: Yes to the confirmation, then OK to the completion notice.
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, kDone);
    Change("123", "456");
    EXPECT_EQ(dialogs->messages()[0].caption, QStringLiteral("Lumora"));
    EXPECT_EQ(Rows(), (std::vector<Row>{{1, "123", "123_other.jpg"},
                                        {4, "456", "456_old.jpg"},
                                        {5, "456", "456_20240105_1.jpg"},
                                        {6, "456", "456_20240105_2.jpg"},
                                        {7, "456", "123_x.jpg"}}));
    EXPECT_EQ(Files(), (QStringList{"123_other.jpg", "456_20240105_1.jpg", "456_20240105_2.dcm", "456_20240105_2.jpg", "456_old.jpg"}));
}

TEST_F(KarteNoChangeTest, ChecksComeFirst) {
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    const Case cases[] = {
        {"", "456", "変更前のカルテ番号を入力して下さい。"}, {"12a", "456", "変更前のカルテ番号が不正です。"},
        {"1.5", "456", "変更前のカルテ番号が不正です。"}, {"123", "", "変更後のカルテ番号を入力して下さい。"},
        {"123", "-4", "変更後のカルテ番号が不正です。"}, {"123", "123", "同じカルテ番号を指定しています。"},
    };
    Image(1, "123", "123_a.jpg");
    // Only the error message is queued, never kAsk, so each check must stop the change before the
    // confirmation; otherwise the dialog expectations fail.
    for (const Case& c : cases) {
        dialogs->expectMessage(plat::vbOK, QString::fromUtf8(c.message));
        Change(c.from, c.to);
    }
    // 0123 and 123 differ as texts; answered No, nothing changes.
    dialogs->expectMessage(plat::vbNo, kAsk);
    Change("0123", "123");
    EXPECT_EQ(Files(), QStringList{"123_a.jpg"});
}

TEST_F(KarteNoChangeTest, NothingChangesWithTheImageFilingSystemOrWithoutTheCardReader) {
    Image(1, "123", "123_a.jpg");
    // With this folder present the change still reports kDone, but the card files stay as they
    // were.
    plat::CreateFolder(QStringLiteral("c:\\vek\\ImageViewer1"));
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, kDone);
    Change("123", "456");
    EXPECT_EQ(Files(), QStringList{"123_a.jpg"});
    plat::DeleteFolder(QStringLiteral("c:\\vek\\ImageViewer1"));
    // Drops S-2-14a, leaving only S-2-14b.
    tools.erase(tools.begin() + 1);
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, kDone);
    Change("123", "456");
    EXPECT_EQ(Files(), QStringList{"123_a.jpg"});
    // A stored password of "%0" (none) does not open a protected database: skipped.
    tools.push_back(ToolRecord{QStringLiteral("S-2-14a"), {}, {}, {}, 1});
    fixtures::WriteImageFilingIni(QStringLiteral("c:\\vek\\CardReader"), QStringLiteral("c:\\vek\\CardData\\"),
                                  QStringLiteral("Image.mdb"), QStringLiteral("%0"));
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, kDone);
    Change("123", "456");
    EXPECT_EQ(Files(), QStringList{"123_a.jpg"});
}

TEST_F(KarteNoChangeTest, ATargetThatExistsOrASaveThatFailsLeavesEverythingAsBefore) {
    Image(1, "123", "123_a.jpg");
    Image(2, "123", "123_b.jpg", 1);
    // Renaming 123_b.dcm onto this existing file must fail; the whole change is then undone,
    // including 123_a.jpg and the rows, as the equality checks below require.
    env->writeBytes(kCards + QStringLiteral("456_b.dcm"), QByteArray("in the way"));
    const auto rows = Rows();
    const auto files = Files();
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("予期せぬエラーが発生しました。"));
    EXPECT_THROW(Change("123", "456"), plat::ProgramEnded);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Files(), files);

    // An ImageID beyond 16 bits is refused before anything is touched.
    plat::DeleteFile(kCards + QStringLiteral("456_b.dcm"));
    // With 32766 as 456's last ImageID, the two group-1 images of 123 would need 32767 and 32768,
    // and the latter exceeds 32767, the largest signed 16-bit value.
    Image(32766, "456", "456_z.jpg");
    const auto rows2 = Rows();
    const auto files2 = Files();
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("予期せぬエラーが発生しました。"));
    EXPECT_THROW(Change("123", "456"), plat::ProgramEnded);
    EXPECT_EQ(Rows(), rows2);
    EXPECT_EQ(Files(), files2);

    // A save that fails (the database locked by another program) after the first rename: the
    // file comes back and the rows stay as they were.
    plat::jet::Connection other;
    other.OpenPath(kImageDb, kPw);
    other.BeginTrans();
    other.Execute(QStringLiteral("Update tblDataImage Set DicomFlg = 0 Where PersonalID = '999'"));
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("予期せぬエラーが発生しました。"));
    // 457 has no images of its own, so the numbering stays small, the 16-bit refusal above is not
    // reached, and the failure comes from the database held open by other.
    EXPECT_THROW(Change("123", "457"), plat::ProgramEnded);
    other.RollbackTrans();
    other.Close();
    EXPECT_EQ(Rows(), rows2);
    EXPECT_EQ(Files(), files2);
}

TEST_F(KarteNoChangeTest, TheNameLookupTakesTheMainInsuranceFirst) {
    frmKarteNoEditor w(tools);
    w.txtKateNo(0)->setText(QStringLiteral("123"));
    w.Rtn_PatientNameLookup(0);
    // Of the rows starting with 123, the main-insurance one named 枝三 is expected.
    EXPECT_EQ(w.lblName(0)->text(), QStringLiteral("枝三"));
    w.txtKateNo(1)->setText(QStringLiteral("999"));
    w.Rtn_PatientNameLookup(1);
    EXPECT_EQ(w.lblName(1)->text(), QStringLiteral("（ダイナミクスに登録されていません）"));
    w.txtKateNo(1)->setText(QStringLiteral("abc"));
    w.Rtn_PatientNameLookup(1);
    // Text that is no number clears the label rather than showing the not-registered notice.
    EXPECT_EQ(w.lblName(1)->text(), QString());
}

} // namespace

namespace {

// LUMORA_SHOW_WINDOWS=<ms>: the window with both names looked up stays on screen that long (for
// a screenshot under a real display).
TEST_F(KarteNoChangeTest, ShownWithBothNames) {
    frmKarteNoEditor w(tools);
    w.txtKateNo(0)->setText(QStringLiteral("123"));
    w.Rtn_PatientNameLookup(0);
    w.txtKateNo(1)->setText(QStringLiteral("999"));
    w.Rtn_PatientNameLookup(1);
    w.show();
    // Returns 0 when the variable is unset or not a number, so the wait is skipped in normal runs.
    const int ms = qEnvironmentVariableIntValue("LUMORA_SHOW_WINDOWS");
    if (ms > 0) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_TRUE(w.isVisible());
    // The expected title begins with a space.
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" カルテ番号変更"));
}

} // namespace
