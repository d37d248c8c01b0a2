/*
 * Tests how the editor follows the patient named in an ini file. Each call of timTimer_Timer reads
 * Status, KarteNo and KarteNoBranch from its Patient.Info section. When the status is 1 and the
 * family differs from the one shown, it switches the window to that branch. The tests write the
 * file with BarPatient, call the tick directly, and check the chart box, the stored letters and
 * the fixture's dialog recorder. They also cover the destination combos, whose lists narrow one
 * another, and the options window, whose check boxes write the letter ini at once.
 */
#include "common/basCommon.h"
#include "editor_fixture.h"
#include "letters/editor/basLetter.h"
#include "letters/output/frmEnv.h"

#include <QDialog>

using namespace letters_test;
using letters::gL;

namespace {

class EditorFollowTest : public EditorFixture {
protected:
    // The file each tick reads; FollowTable deletes it to cover the case without one.
    static QString PatientFile() { return S("c:\\vek\\Toravel\\カルテ番号.ini"); }
    void BarPatient(const QString& status, const QString& karteNo, const QString& branch) {
        ASSERT_TRUE(plat::WriteProfileString(PatientFile(), S("Patient.Info"), S("Status"), status));
        ASSERT_TRUE(plat::WriteProfileString(PatientFile(), S("Patient.Info"), S("KarteNo"), karteNo));
        ASSERT_TRUE(plat::WriteProfileString(PatientFile(), S("Patient.Info"), S("KarteNoBranch"), branch));
    }
    QStringList Items(QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    }
};

// Worked case: status 1 with KarteNo 205 and branch 2051 shows 205-1, while family 123 with branch
// 1232 keeps 123-1 on show, so only a change of family switches.
TEST_F(EditorFollowTest, FollowTable) {
    struct Case {
        const char* what;
        const char* status;   // nullptr: no patient file
        const char* karteNo;
        const char* branch;
        const char* shownAfter;
    } cases[] = {
        {"no file", nullptr, "", "", "123-1"},
        {"status not 1", "0", "205", "2051", "123-1"},
        {"same family", "1", "123", "1232", "123-1"},
        {"another family", "1", "205", "2051", "205-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed at each case so a file written by the previous case cannot reach this one.
        plat::DeleteFile(PatientFile());
        Open(S("1231"));
        if (c.status) BarPatient(S(c.status), S(c.karteNo), S(c.branch));
        w->timTimer_Timer();
        EXPECT_EQ(w->txtPersonalID->text(), S(c.shownAfter));
        // Deleted here and set to null so the next Open and TearDown do not meet the old window.
        delete w;
        w = nullptr;
    }
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(EditorFollowTest, TheFollowSavesSilentlyBeforeSwitching) {
    Open(S("1231"));
    w->txtIData[5]->setPlainText(S("追記"));
    BarPatient(S("1"), S("205"), S("2051"));
    w->timTimer_Timer();
    EXPECT_EQ(w->txtPersonalID->text(), S("205-1"));
    // After the switch the start chart number holds the bar's branch as written, without a dash.
    EXPECT_EQ(gL().gStartKarteNo, S("2051"));
    // Setting the key of today's letter of 123-1 and reading it back shows the edit was stored
    // before the switch: box 5 comes back in IData[6].
    gL().gLetter.PersonalID = S("123-1");
    gL().gLetter.IDate = S("2024/06/05 10:30");
    letters::Rtn_ReadLetter();
    EXPECT_EQ(gL().gLetter.IData[6], S("追記"));
    EXPECT_EQ(dialogs->count(), 0);
}

// Each new palette makes the style draw a control again into new pixmaps and keep them under
// the palette's key: following patient after patient makes no new palettes, so nothing of the
// drawing piles up (the modes switch back and forth, the target box goes back to box 3).
TEST_F(EditorFollowTest, FollowingPatientsMakesNoNewPalettes) {
    Open(S("1231"));
    const QList<QWidget*> controls{w->cboIInst[0], w->cboIInst[2], w->cboDoctor, w->txtIDate, w->txtIData[3],
                                   w->fraSuffix,   w->optSuffix[1], w->shpIDate,  w->shpHeaderM[3], w->shpHeaderM[0]};
    // A palette's cacheKey changes whenever the palette is changed, so equal keys mean no new
    // palettes were set on these controls.
    const auto keys = [&controls] {
        QList<qint64> k;
        for (QWidget* c : controls) k << c->palette().cacheKey();
        return k;
    };
    // The first switch is taken before the baseline, so the keys compared are those of the editing
    // mode after a switch.
    BarPatient(S("1"), S("205"), S("2051"));
    w->timTimer_Timer();
    ASSERT_EQ(w->txtPersonalID->text(), S("205-1"));
    const QList<qint64> before = keys();
    for (const char* family : {"123", "205", "123"}) {
        BarPatient(S("1"), S(family), S(family) + S("1"));
        w->timTimer_Timer();
        ASSERT_EQ(w->lblInfo[0]->text(), S(family));
        EXPECT_EQ(keys(), before) << family;
    }
    // The colours still follow the modes.
    EXPECT_EQ(w->txtIDate->palette().color(QPalette::Base), QColor(255, 255, 255));
    // Back to entry mode, where the same controls turn grey.
    w->Rtn_ClearForm(false);
    EXPECT_EQ(w->txtIDate->palette().color(QPalette::Base), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(w->fraSuffix->palette().color(QPalette::Window), QColor(0xE0, 0xE0, 0xE0));
}

TEST_F(EditorFollowTest, NoTickInsideABoxOrAModalWindow) {
    Open(S("1231"));
    BarPatient(S("1"), S("205"), S("2051"));
    QDialog modal;
    modal.setModal(true);
    modal.show();
    // The tick runs while another modal window is shown; the check after it shows the switch is
    // held back.
    w->timTimer_Timer();
    EXPECT_EQ(w->txtPersonalID->text(), S("123-1"));
    modal.hide();
    // A tick inside a message box of the window does nothing either.
    w->txtIData[0]->setPlainText(S("x"));
    // Calls the tick from inside whatever message box the window raises, then answers No, which
    // leaves the typed text in place.
    struct TickInBox : plat::DialogResponder {
        letters::frmZudodidaduze* f;
        int message(const plat::MessageRequest&) override {
            f->timTimer_Timer();
            return plat::vbNo;
        }
        std::optional<QString> input(const plat::InputRequest&) override { return std::nullopt; }
        QString folder(const QString&) override { return QString(); }
        QString file(const plat::FileRequest&) override { return QString(); }
        std::optional<long> colour(long) override { return std::nullopt; }
    } inBox;
    inBox.f = w;
    plat::SetDialogResponder(&inBox);
    w->cmdClear_Click();
    // The fixture's recorder is put back before the checks so later messages are counted as usual.
    plat::SetDialogResponder(dialogs.get());
    EXPECT_EQ(w->txtPersonalID->text(), S("123-1"));
    EXPECT_EQ(w->txtIData[0]->toPlainText(), S("x"));
}

TEST_F(EditorFollowTest, FailingChecksKeepTheLetterAndAreNotRepeated) {
    Open(S("1231"));
    // 31 copies of one character, one more than the limit the expected message names.
    const QString tooLong(31, QChar(0x3042));
    w->cboIInst[0]->setEditText(tooLong);
    BarPatient(S("1"), S("205"), S("2051"));
    dialogs->expectMessage(plat::vbOK, S("[紹介先医療機関（機関名）]は30文字以内で入力して下さい。"));
    w->timTimer_Timer();
    EXPECT_EQ(w->txtPersonalID->text(), S("123-1"));
    EXPECT_EQ(w->cboIInst[0]->currentText(), tooLong);
    // The edits are unchanged, so the second tick neither switches nor repeats the message.
    w->timTimer_Timer();   // no second message
    EXPECT_EQ(dialogs->count(), 1);
    // Once the edits are valid, the next tick switches.
    w->cboIInst[0]->setEditText(S("渋谷中央病院"));
    dialogs->expectMessage(plat::vbYes, S("データを保存します。"));
    // Saving with a Yes answer stores the valid edits, after which nothing holds the switch back.
    w->Rtn_SaveMain(false);
    w->timTimer_Timer();
    EXPECT_EQ(w->txtPersonalID->text(), S("205-1"));
}

TEST_F(EditorFollowTest, ABarPatientNotRegisteredIsReportedOnce) {
    Open(S("1231"));
    BarPatient(S("1"), S("999"), S("9991"));
    dialogs->expectMessage(plat::vbOK, S("カルテ番号9991は登録されていません。"));
    w->timTimer_Timer();
    // Further ticks with the same unregistered bar number add no message.
    w->timTimer_Timer();
    w->timTimer_Timer();
    EXPECT_EQ(dialogs->count(), 1);
    // The bar moves on to a registered patient: the follow takes it.
    BarPatient(S("1"), S("205"), S("2051"));
    w->timTimer_Timer();
    EXPECT_EQ(w->txtPersonalID->text(), S("205-1"));
}

// The user typed another patient: the next tick goes back to the bar's patient.
TEST_F(EditorFollowTest, TypedPatientGoesBackToTheBarsPatient) {
    BarPatient(S("1"), S("123"), S("1231"));
    Open(S("1231"));
    w->Rtn_ClearForm(false);
    w->txtPersonalID->setText(S("2051"));
    w->Rtn_DataDispMain();
    ASSERT_EQ(w->txtPersonalID->text(), S("205-1"));
    // The bar has not changed since Open, yet the tick switches back from the typed patient.
    w->timTimer_Timer();
    EXPECT_EQ(w->txtPersonalID->text(), S("123-1"));
}

TEST_F(EditorFollowTest, DestinationCombos) {
    Open(S("1231"));
    EXPECT_EQ(gL().gReferralFee.Code, 113);
    QComboBox* inst = w->cboIInst[0];
    QComboBox* dept = w->cboIInst[1];
    QComboBox* doc = w->cboIInst[2];
    // Counts from the sample database before any filter: three institutions, four departments,
    // three doctors.
    EXPECT_EQ(inst->count(), 3);
    EXPECT_EQ(dept->count(), 4);
    EXPECT_EQ(doc->count(), 3);
    // Cleared so the check after the click shows the click alone marks the letter changed.
    w->mDirty = false;
    const int shibuya = inst->findText(S("渋谷中央病院"));
    ASSERT_GE(shibuya, 0);
    inst->setCurrentIndex(shibuya);
    w->cboIInst_Click(0, shibuya);
    EXPECT_TRUE(w->mDirty);
    QStringList depts = Items(dept);
    depts.sort();
    EXPECT_EQ(depts, (QStringList{S("循環器内科"), S("消化器内科")}));
    EXPECT_EQ(dept->count(), 2);
    EXPECT_EQ(doc->count(), 2);
    EXPECT_EQ(inst->currentText(), S("渋谷中央病院"));
    EXPECT_TRUE(dept->currentText().isEmpty());   // refilled lists start empty
    EXPECT_TRUE(doc->currentText().isEmpty());
    // A department narrows the doctors.
    const int circ = dept->findText(S("循環器内科"));
    dept->setCurrentIndex(circ);
    w->cboIInst_Click(1, circ);
    EXPECT_EQ(Items(doc), QStringList{S("田中 健一")});
    // A typed institution counts as none chosen.
    inst->setEditText(S("渋谷中央病院"));
    // ChosenItem gives the index only when the edit text equals an item; a partial name gives -1.
    EXPECT_EQ(w->ChosenItem(0), shibuya);
    inst->setEditText(S("渋谷中央"));
    EXPECT_EQ(w->ChosenItem(0), -1);
    // Refilling from the institution with none chosen drops its filter: all four departments
    // return, while the doctors stay narrowed to the chosen department.
    w->Rtn_RefillDestCombos(0);
    EXPECT_EQ(dept->count(), 4);
    EXPECT_EQ(doc->count(), 1);   // the chosen department still narrows
    // Emptying the institution refills both without its filter.
    w->cboIInst_Click(1, -1);
    inst->setEditText(QString());
    EXPECT_EQ(dept->count(), 4);
    EXPECT_EQ(doc->count(), 3);
}

TEST_F(EditorFollowTest, OptionsWindow) {
    Open(S("1231"));
    const QByteArray before = env->readBytes(LetterIni());
    letters::frmEnv env1(w);
    EXPECT_EQ(env1.windowTitle(), S(" 環境設定"));
    EXPECT_EQ(env1.lblVersion->text(), letters::VersionText());
    EXPECT_TRUE(letters::VersionText().startsWith(S("Version ")));
    EXPECT_EQ(env->readBytes(LetterIni()), before);   // opening writes nothing
    EXPECT_EQ(Rtn_CommandRowDesignTop(w->picButton), plat::TwipsToPixels(11340));

    // Each check box writes its key to the Option section and the global options at once; the
    // first one also moves the command row between design tops of 1755 and 11340 twips.
    env1.chkData[0]->click();
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("Option"), S("ButtonTop")), S("1"));
    EXPECT_EQ(gL().gLetterOptions.ButtonTop, 1);
    EXPECT_EQ(Rtn_CommandRowDesignTop(w->picButton), plat::TwipsToPixels(1755));
    env1.chkData[0]->click();
    EXPECT_EQ(Rtn_CommandRowDesignTop(w->picButton), plat::TwipsToPixels(11340));

    env1.chkData[1]->click();
    // The second option also checks the editor's own option box.
    EXPECT_TRUE(w->chkOption->isChecked());
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("Option"), S("Elasticity")), S("1"));
    EXPECT_EQ(gL().gLetterOptions.Elasticity, 1);

    env1.chkData[2]->click();
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("Option"), S("Honorific")), S("1"));
    EXPECT_EQ(gL().gLetterOptions.Honorific, 1);

    env1.cmdEnd->click();
    // Closing with cmdEnd stores the options window's state under its own section.
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("frmEnv"), S("WindowState")), S("0"));
}

} // namespace
