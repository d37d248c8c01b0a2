// The bar window: load, layout, patient panel, barcode panel, timers and keys.
#include "window_fixture.h"

#include "bar/startup/basLayout.h"
#include "bar/startup/basToolKey.h"
#include "bar/startup/frmLinkbar.h"
#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// Tool lines for AllSystems.ini, each a key, a caption and a colour; an '@' in a caption becomes a
// line break on the button, so "ダイナミクス@起動" shows as "ダイナミクス\n起動".
const QStringList kToolList = {
    QStringLiteral("Set,ルモラ@設定,-2147483633"),  QStringLiteral("Info,患者情報,"),
    QStringLiteral("S-2-14a,保険証ﾘｰﾀﾞｰ,12648384"), QStringLiteral("S-2-14b,サムネイル,12648384"),
    QStringLiteral("Dyna,ダイナミクス@起動,-2147483633"), QStringLiteral("Dyna-End,ダイナミクス@強制終了,-2147483633"),
    QStringLiteral("F-1-38,ダイナミクス@起動一覧,-2147483633"), QStringLiteral("S-2-20,バーコード受付,"),
};

// Builds a patient file whose KarteNo is the chart without its last character and whose
// KarteNoBranch is the whole chart; "1234" gives KarteNo=123 and KarteNoBranch=1234, which the
// panel shows as "123-4".
QStringList PatientLines(const QString& chart, const QString& name, const QStringList& doctors = {}) {
    // The order is fixed: index 3 is the KarteNoBranch line, which the half-written-file test
    // overwrites in place.
    QStringList l = {QStringLiteral("[Patient.Info]"), QStringLiteral("Status=1"),
                     QStringLiteral("KarteNo=") + chart.left(chart.size() - 1), QStringLiteral("KarteNoBranch=") + chart,
                     QStringLiteral("Name=") + name, QStringLiteral("Kana=ｶﾅ"), QStringLiteral("Age=40歳"),
                     QStringLiteral("Sex=女")};
    // The [Doctor] section appears only when doctors are given; each doctor is numbered by its
    // position from 1, and empty entries are skipped without renumbering, so {院長, "", 副院長} gives
    // 1=院長 and 3=副院長.
    if (!doctors.isEmpty()) {
        l << QStringLiteral("[Doctor]");
        for (int i = 0; i < doctors.size(); ++i)
            if (!doctors[i].isEmpty()) l << QString::number(i + 1) + QLatin1Char('=') + doctors[i];
    }
    return l;
}

// Adds a tool list, a layout file and an existing client database to the bar folder, so each test
// starts with a window that can load without the environment options.
class BarWindowTest : public BarFolderTest {
protected:
    void SetUp() override {
        BarFolderTest::SetUp();
        WriteBarFile(QStringLiteral("AllSystems.ini"), kToolList);
        // AddSlotLines reads the layout file back through layout::LayoutFilePath(), so this must
        // run before any test adds slots.
        Rtn_InitLayoutFile();
        // A configured client database, so the environment options never open.
        ASSERT_TRUE(env_->writeCp932(QStringLiteral("c:\\dyna\\DYNA_cnt.mdb"), QStringLiteral("x")));
        // Only the file's existence is needed: the options window tests show an empty path or a
        // missing file both open it.
        gBar().gSetting.ClientDB = QStringLiteral("c:\\dyna\\DYNA_cnt.mdb");
        // With 0 the second timer stays off at load; the timer test sets 1 to see it start at 5000
        // ms.
        gBar().gSetting.DataReflection = 0;
    }
    void TearDown() override {
        // The window goes first, while the globals and the test environment it was built on still
        // exist.
        w_.reset();
        BarFolderTest::TearDown();
    }
    // Replacing w_ destroys any window from an earlier Load, so a test may load again within
    // itself.
    frmLinkbar& Load() {
        w_ = std::make_unique<frmLinkbar>();
        w_->Form_Load();
        return *w_;
    }
    // Slot lines take the form "slot=key,caption,colour,flag" and are appended to the current
    // layout; they take effect only for a Load that follows.
    void AddSlotLines(const QStringList& lines) {
        QStringList all = plat::ReadTextLines(layout::LayoutFilePath());
        WriteBarFile(QStringLiteral("ルモラ.ini"), all + lines);
    }
    std::unique_ptr<frmLinkbar> w_;
};

TEST_F(BarWindowTest, LoadBuildsTheGridFromTheLayoutFile) {
    // Slot 431 becomes the last slot of the grid, so buttons exist up to 431 and not past it.
    AddSlotLines({QStringLiteral("20=S-2-20,バーコード受付,,1"), QStringLiteral("431=Dyna,最後,255,1")});
    frmLinkbar& w = Load();
    EXPECT_EQ(w.objectName(), QStringLiteral("frmLinkbar"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("ルモラ"));
    // The system folder is the parent of the app folder c:\vek\Toravel, with its trailing
    // backslash.
    EXPECT_EQ(gBar().gSystemFolder, QStringLiteral("c:\\vek\\"));
    ASSERT_NE(w.cmdDiscription(431), nullptr);
    EXPECT_EQ(w.cmdDiscription(432), nullptr);
    // Buttons are 94 by 43 and overlap their neighbours by one pixel: slot 18 spans x 3 to 96, and
    // slot 1 starts at x 96.
    EXPECT_EQ(w.cmdDiscription(1)->geometry(), QRect(96, 3, 94, 43));
    EXPECT_EQ(w.cmdDiscription(18)->geometry(), QRect(3, 45, 94, 43));
    // A hidden slot keeps its key, as the next check on slot 38 shows.
    EXPECT_TRUE(w.cmdDiscription(38)->isHidden());   // slot 38 lies in the barcode panel's block
    EXPECT_EQ(w.ButtonKey(38), QStringLiteral("Set"));
    EXPECT_EQ(w.ButtonKey(4), QStringLiteral("Dyna"));
    EXPECT_EQ(w.cmdDiscription(4)->text(), QStringLiteral("ダイナミクス\n起動"));
    EXPECT_FALSE(w.cmdDiscription(431)->isHidden());
    // The layout's colour 255 appears as pure red on the button.
    EXPECT_EQ(w.cmdDiscription(431)->palette().color(QPalette::Button), QColor(255, 0, 0));
    EXPECT_TRUE(w.cmdDiscription(0)->isHidden());
    EXPECT_FALSE(w.picInfo()->isHidden());
    EXPECT_EQ(w.picInfo()->geometry(), QRect(6, 6, 181, 121));
    EXPECT_FALSE(w.pic2_20()->isHidden());
    // Index -20 is the barcode panel, which has no button key; the dispatcher is later run with it
    // from the barcode box.
    EXPECT_EQ(w.ButtonKey(-20), QString());
    // The panels lie above every button, the barcode panel uppermost.
    const QObjectList kids = w.children();
    EXPECT_GT(kids.indexOf(w.pic2_20()), kids.indexOf(w.picInfo()));
    EXPECT_GT(kids.indexOf(w.picInfo()), kids.indexOf(w.cmdDiscription(431)));
    // A button of an empty slot, made when first asked for, keeps the grid's order.
    const QPushButton* empty = w.cmdDiscription(100);
    const QObjectList now = w.children();
    EXPECT_LT(now.indexOf(w.cmdDiscription(4)), now.indexOf(empty));
    EXPECT_LT(now.indexOf(empty), now.indexOf(w.cmdDiscription(431)));
    // One entry more than the tool lines written.
    EXPECT_EQ(w.Tools().size(), static_cast<size_t>(kToolList.size() + 1));
}

// Each timer has its own switch: timTimer always runs at 1000 ms, timTimer2 at 5000 ms only with
// DataReflection, timTimer3 at 3000 ms only with gNoticeBarActive.
TEST_F(BarWindowTest, TimersStartByTheSettingsAtLoad) {
    gBar().gSetting.DataReflection = 1;
    gBar().gNoticeBarActive = true;
    frmLinkbar& w = Load();
    EXPECT_TRUE(w.timTimer().isActive());
    EXPECT_EQ(w.timTimer().interval(), 1000);
    EXPECT_TRUE(w.timTimer2().isActive());
    EXPECT_EQ(w.timTimer2().interval(), 5000);
    EXPECT_TRUE(w.timTimer3().isActive());
    EXPECT_EQ(w.timTimer3().interval(), 3000);
    w.UnloadBar();
    EXPECT_FALSE(w.timTimer().isActive() || w.timTimer2().isActive() || w.timTimer3().isActive());
    // gWindowFile "RVWindow_@.ini" with '@' replaced by the computer name TESTPC gives the
    // placement file UnloadBar writes.
    EXPECT_FALSE(plat::GetProfileString(kBar + QStringLiteral("\\RVWindow_TESTPC.ini"), QStringLiteral("frmLinkbar"),
                                        QStringLiteral("WindowState"))
                     .isEmpty());

    // ShowBar reads the settings again, so changes made while unloaded decide which timers
    // restart.
    gBar().gSetting.DataReflection = 0;
    gBar().gNoticeBarActive = false;
    w.ShowBar();
    EXPECT_TRUE(w.timTimer().isActive());
    EXPECT_FALSE(w.timTimer2().isActive());
    EXPECT_FALSE(w.timTimer3().isActive());
}

TEST_F(BarWindowTest, WithoutClientDbButWithTheSignInToolTheBarRunsWithoutPatientTimer) {
    gBar().gSetting.ClientDB.clear();
    // A client database path is cleared, yet a folder for tool S-3-9a under the system folder lets
    // the load go on without the options window; the patient timer then stays off.
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\vek\\") + Rtn_ToolFolderName(QStringLiteral("S-3-9a"))));
    frmLinkbar& w = Load();
    EXPECT_FALSE(w.timTimer().isActive());
}

TEST_F(BarWindowTest, PatientPanelFollowsTheFileAndTheDoctorListIsReadOncePerLoad) {
    // Check box 0 follows BarcodeVisit and box 1 follows BarcodeCheckIn.
    gBar().gSetting.BarcodeVisit = 1;
    gBar().gSetting.BarcodeCheckIn = 0;
    frmLinkbar& w = Load();
    // Before the first refresh: message panel, empty labels, loading.
    EXPECT_TRUE(w.Loading());
    EXPECT_FALSE(w.picInfoMessage()->isHidden());
    EXPECT_TRUE(w.lblInfo(0)->text().isEmpty());

    // With no patient file the chart labels show "-1" and the doctor list holds one entry with
    // nothing selected.
    w.Rtn_RefreshPatientInfo();   // no file
    EXPECT_FALSE(w.Loading());
    EXPECT_TRUE(w.NoPatient());
    EXPECT_FALSE(w.picInfoMessage()->isHidden());
    EXPECT_EQ(w.lblInfo(0)->text(), QStringLiteral("-1"));
    EXPECT_EQ(w.lblInfo(1)->text(), QStringLiteral("-1"));
    EXPECT_EQ(w.cbo2_20_Doctor()->count(), 1);
    EXPECT_EQ(w.cbo2_20_Doctor()->currentIndex(), -1);
    EXPECT_EQ(w.chk2_20(0)->checkState(), Qt::Checked);
    EXPECT_EQ(w.chk2_20(1)->checkState(), Qt::Unchecked);
    // Setting the boxes from the settings wrote nothing back.
    EXPECT_FALSE(plat::FileExists(BarFile(QStringLiteral("Lumora.ini"))));

    // The second doctor is empty, so the file holds numbers 1 and 3 only.
    WriteBarFile(QStringLiteral("カルテ番号.ini"), PatientLines(QStringLiteral("1234"), QStringLiteral("佐藤 花子"),
                                                            {QStringLiteral("院長"), QString(), QStringLiteral("副院長")}));
    w.Rtn_RefreshPatientInfo();
    EXPECT_FALSE(w.NoPatient());
    EXPECT_TRUE(w.picInfoMessage()->isHidden());
    EXPECT_EQ(w.lblInfo(1)->text(), QStringLiteral("123-4"));
    EXPECT_EQ(w.lblInfo(2)->text(), QStringLiteral("佐藤 花子"));
    EXPECT_EQ(w.lblInfo(5)->text(), QStringLiteral("女"));
    // The file's "女" is kept in the patient record as "2".
    EXPECT_EQ(gBar().gPatient[PatientRecord::Sex], QStringLiteral("2"));
    // The doctor list was already read by the first refresh of this load, so the new [Doctor]
    // section is ignored until the next load.
    EXPECT_EQ(w.cbo2_20_Doctor()->count(), 1);   // read at the first refresh of a load only

    w.UnloadBar();
    w.ShowBar();
    EXPECT_TRUE(gBar().gPatient[PatientRecord::KarteNoBranch].isEmpty());   // a load clears the patient
    w.Rtn_RefreshPatientInfo();
    ASSERT_EQ(w.cbo2_20_Doctor()->count(), 3);
    EXPECT_EQ(w.cbo2_20_Doctor()->itemText(2), QStringLiteral("3　:　副院長"));
    EXPECT_EQ(w.cbo2_20_Doctor()->itemData(2).toInt(), 3);
    EXPECT_EQ(gBar().gPatient[PatientRecord::KarteNoBranch], QStringLiteral("1234"));
}

// A tick that finds the file as it was changes nothing; it still puts back a patient record that
// was cleared meanwhile, and follows the file once the file changes.
TEST_F(BarWindowTest, UnchangedPatientFileStillRestoresAClearedRecord) {
    WriteBarFile(QStringLiteral("カルテ番号.ini"), PatientLines(QStringLiteral("1234"), QStringLiteral("佐藤 花子")));
    frmLinkbar& w = Load();
    w.Rtn_RefreshPatientInfo();
    // A second refresh on an unchanged file keeps the shown patient.
    w.Rtn_RefreshPatientInfo();
    EXPECT_EQ(w.lblInfo(2)->text(), QStringLiteral("佐藤 花子"));
    gBar().gPatient.clear();
    // The file is unchanged, yet the cleared record is filled again from it.
    w.Rtn_RefreshPatientInfo();
    EXPECT_EQ(gBar().gPatient[PatientRecord::KarteNoBranch], QStringLiteral("1234"));
    EXPECT_EQ(gBar().gPatient[PatientRecord::Name], QStringLiteral("佐藤 花子"));
    WriteBarFile(QStringLiteral("カルテ番号.ini"), PatientLines(QStringLiteral("5678"), QStringLiteral("鈴木 一郎")));
    w.Rtn_RefreshPatientInfo();
    EXPECT_EQ(w.lblInfo(1)->text(), QStringLiteral("567-8"));
    EXPECT_EQ(gBar().gPatient[PatientRecord::Name], QStringLiteral("鈴木 一郎"));
}

// Another patient repaints the value labels whose text changed, and nothing of the grid under
// or beside the panel.
TEST_F(BarWindowTest, AnotherPatientRepaintsOnlyTheChangedValueLabels) {
    AddSlotLines({QStringLiteral("430=Dyna,赤,255,1")});
    WriteBarFile(QStringLiteral("カルテ番号.ini"), PatientLines(QStringLiteral("1234"), QStringLiteral("佐藤 花子")));
    frmLinkbar& w = Load();
    // The window must be on screen to get paint events; processEvents flushes the first paints
    // before counting starts.
    w.show();
    w.Rtn_RefreshPatientInfo();
    QApplication::processEvents();

    // Records "objectName/Index" for each painted object; returning false lets every paint go
    // through.
    struct PaintCounter : QObject {
        QStringList painted;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint) painted << o->objectName() + QLatin1Char('/') + o->property("Index").toString();
            return false;
        }
    } counter;
    qApp->installEventFilter(&counter);
    // Same age and sex: only the chart number, the name and the kana change.
    WriteBarFile(QStringLiteral("カルテ番号.ini"),
                 QStringList(PatientLines(QStringLiteral("5678"), QStringLiteral("鈴木 一郎"))).replaceInStrings(
                     QStringLiteral("Kana=ｶﾅ"), QStringLiteral("Kana=ｽｽﾞｷ")));
    w.Rtn_RefreshPatientInfo();
    QApplication::processEvents();
    qApp->removeEventFilter(&counter);
    QStringList labels = counter.painted.filter(QStringLiteral("lblInfo/"));
    labels.sort();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("lblInfo/1"), QStringLiteral("lblInfo/2"), QStringLiteral("lblInfo/3")}));
    // The red slot 430 from the layout lets this check see a button repaint if the patient panel's
    // change spread to the grid.
    EXPECT_TRUE(counter.painted.filter(QStringLiteral("cmdDiscription")).isEmpty()) << counter.painted.join(u' ').toStdString();
    EXPECT_TRUE(counter.painted.filter(QStringLiteral("frmLinkbar")).isEmpty());
}

// A value label looks as a plain label of the same font, colour, place and text on the panel.
TEST_F(BarWindowTest, ValueLabelsDrawAsPlainLabels) {
    frmLinkbar& w = Load();
    // With the message panel hidden, the value labels are what is drawn in the patient panel.
    w.picInfoMessage()->hide();
    for (const QString& text : {QStringLiteral("山田 花子"), QStringLiteral("ﾔﾏﾀﾞ ﾊﾅｺ"), QStringLiteral("123-2"),
                                QStringLiteral("<b>A&B</b>"), QString()}) {
        SCOPED_TRACE(text.toStdString());
        PatientLabel* value = w.lblInfo(2);
        value->setText(text);
        // A reference panel with the patient panel's palette and a plain-text QLabel with the
        // value label's font, palette and geometry; both are grabbed over the same rectangle and
        // compared pixel by pixel.
        QWidget panel;
        panel.resize(w.picInfo()->size());
        panel.setPalette(w.picInfo()->palette());
        panel.setAutoFillBackground(true);
        QLabel plain(text, &panel);
        plain.setTextFormat(Qt::PlainText);
        plain.setFont(value->font());
        plain.setPalette(value->palette());
        plain.setGeometry(value->geometry());
        const QRect at = value->geometry();
        const QImage expected = panel.grab(at).toImage();
        const QImage shown = w.picInfo()->grab(at).toImage();
        EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(value->text(), text);
    }
}

TEST_F(BarWindowTest, CheckBoxesWriteTheirStateOnlyAfterTheFirstRefresh) {
    frmLinkbar& w = Load();
    // The click changes the box, but no file is written before the first refresh.
    w.chk2_20(0)->click();   // while loading: nothing written
    EXPECT_FALSE(plat::FileExists(BarFile(QStringLiteral("Lumora.ini"))));
    w.Rtn_RefreshPatientInfo();
    // The first refresh sets the box again from the settings, overriding the click made during
    // loading.
    EXPECT_EQ(w.chk2_20(0)->checkState(), Qt::Unchecked);
    w.chk2_20(0)->click();
    // After loading, each click writes the box's state to Lumora.ini under S-2-20 and updates the
    // matching setting.
    EXPECT_EQ(plat::GetProfileString(BarFile(QStringLiteral("Lumora.ini")), QStringLiteral("S-2-20"), QStringLiteral("Check1")),
              QStringLiteral("1"));
    EXPECT_EQ(gBar().gSetting.BarcodeVisit, 1);
    w.chk2_20(1)->click();
    // Two clicks return the box to unchecked, which is written as "0".
    w.chk2_20(1)->click();
    EXPECT_EQ(plat::GetProfileString(BarFile(QStringLiteral("Lumora.ini")), QStringLiteral("S-2-20"), QStringLiteral("Check2")),
              QStringLiteral("0"));
    EXPECT_EQ(gBar().gSetting.BarcodeCheckIn, 0);
}

TEST_F(BarWindowTest, StoredGreyCheckStateIsShownButClicksOnlyTickAndClear) {
    // A stored 2 shows as the grey state; from there each click alternates 1, 0, 1, 0 and never
    // returns to grey.
    gBar().gSetting.BarcodeVisit = 2;
    frmLinkbar& w = Load();
    w.Rtn_RefreshPatientInfo();
    EXPECT_EQ(w.chk2_20(0)->checkState(), Qt::PartiallyChecked);
    const QString ini = BarFile(QStringLiteral("Lumora.ini"));
    for (const char* want : {"1", "0", "1", "0"}) {
        SCOPED_TRACE(want);
        w.chk2_20(0)->click();
        EXPECT_EQ(plat::GetProfileString(ini, QStringLiteral("S-2-20"), QStringLiteral("Check1")), QString::fromLatin1(want));
        EXPECT_EQ(gBar().gSetting.BarcodeVisit, QString::fromLatin1(want).toShort());
    }
}

TEST_F(BarWindowTest, StoredCheckStateOutsideTheBoxStatesEndsTheBar) {
    // 5 is none of the box's three states; the refresh shows a message containing "(380)" and ends
    // the program.
    gBar().gSetting.BarcodeCheckIn = 5;
    frmLinkbar& w = Load();
    ScriptedDialogs dialogs;
    dialogs.expectMessage(plat::vbOK, QStringLiteral("(380)"));
    EXPECT_THROW(w.Rtn_RefreshPatientInfo(), plat::ProgramEnded);
}

TEST_F(BarWindowTest, HalfWrittenPatientFileKeepsTheShownPatient) {
    frmLinkbar& w = Load();
    WriteBarFile(QStringLiteral("カルテ番号.ini"), PatientLines(QStringLiteral("1234"), QStringLiteral("佐藤 花子")));
    w.Rtn_RefreshPatientInfo();
    // The writer has put the new chart number in but not yet its base.
    QStringList mixed = PatientLines(QStringLiteral("1234"), QStringLiteral("鈴木 一郎"));
    // KarteNoBranch now says 56781 while KarteNo is still 123, not 5678, so the refresh keeps the
    // shown patient and the record.
    mixed[3] = QStringLiteral("KarteNoBranch=56781");
    WriteBarFile(QStringLiteral("カルテ番号.ini"), mixed);
    w.Rtn_RefreshPatientInfo();
    EXPECT_EQ(w.lblInfo(2)->text(), QStringLiteral("佐藤 花子"));
    EXPECT_EQ(gBar().gPatient[PatientRecord::KarteNoBranch], QStringLiteral("1234"));
    // The next tick finds it complete.
    WriteBarFile(QStringLiteral("カルテ番号.ini"), PatientLines(QStringLiteral("56781"), QStringLiteral("鈴木 一郎")));
    w.Rtn_RefreshPatientInfo();
    // The complete file gives KarteNo=5678, shown as "5678-1".
    EXPECT_EQ(w.lblInfo(1)->text(), QStringLiteral("5678-1"));
    EXPECT_EQ(gBar().gPatient[PatientRecord::Name], QStringLiteral("鈴木 一郎"));
}

TEST_F(BarWindowTest, CtrlQSavesThePlacementAndEndsTheBar) {
    frmLinkbar& w = Load();
    // 81 is the code of the Q key. Neither Ctrl+Shift (3) nor no modifier (0) ends the bar; only
    // Ctrl alone (2) does.
    w.Form_KeyDown(81, 3);   // Ctrl+Shift+Q
    w.Form_KeyDown(81, 0);
    const QString placement = kBar + QStringLiteral("\\RVWindow_TESTPC.ini");
    EXPECT_FALSE(plat::FileExists(placement));
    EXPECT_THROW(w.Form_KeyDown(81, 2), plat::ProgramEnded);
    // The placement is saved before the program ends.
    EXPECT_TRUE(plat::FileExists(placement));
    // Also while the focus is in the barcode box.
    QKeyEvent ctrlQ(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("q"));
    w.txt2_20_bpcode()->setFocus();
    // Ctrl+Q is handled even when the barcode box has the focus.
    EXPECT_THROW(QApplication::sendEvent(w.txt2_20_bpcode(), &ctrlQ), plat::ProgramEnded);
}

TEST_F(BarWindowTest, EnterInTheBarcodeBoxReachesTheDispatcherOnlyWithANumber) {
    frmLinkbar& w = Load();
    w.Rtn_RefreshPatientInfo();
    ScriptedDialogs dialogs;
    w.txt2_20_bpcode()->setText(QString());
    // Enter (13) returns 0 in each case, but with empty or non-digit text it shows no dialog and
    // runs nothing.
    EXPECT_EQ(w.txt2_20_bpcode_KeyPress(13), 0);   // a beep only
    w.txt2_20_bpcode()->setText(QStringLiteral("12AB"));
    EXPECT_EQ(w.txt2_20_bpcode_KeyPress(13), 0);
    EXPECT_EQ(dialogs.count(), 0);
    // Keys other than Enter come back unchanged.
    EXPECT_EQ(w.txt2_20_bpcode_KeyPress('5'), '5');
    // Digits: the dispatcher runs for index -20 (the barcode tool is not installed here).
    dialogs.expectMessage(plat::vbOK, QStringLiteral("ソフトウェアがインストールされていません。"));
    w.txt2_20_bpcode()->setText(QStringLiteral("000123"));
    EXPECT_EQ(w.txt2_20_bpcode_KeyPress(13), 0);
    // A scanner's Enter arrives as a key of the box, with or without Shift.
    for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        dialogs.expectMessage(plat::vbOK, QStringLiteral("ソフトウェアがインストールされていません。"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, m, QStringLiteral("\r"));
        w.txt2_20_bpcode()->setFocus();
        QApplication::sendEvent(w.txt2_20_bpcode(), &enter);
    }
    // One dialog from the direct Enter at 378 and one for each of the two key events.
    EXPECT_EQ(dialogs.count(), 3);
    // A scanner used with the input method on sends full-width digits, key by key or at once:
    // the box holds them as digits and Enter reaches the dispatcher.
    for (bool atOnce : {false, true}) {
        w.txt2_20_bpcode()->clear();
        w.txt2_20_bpcode()->setFocus();
        // Full-width digits are turned into ASCII: "１２３１" becomes "1231" whether typed key by key
        // or committed at once.
        const QString scanned = QStringLiteral("１２３１");
        if (atOnce) {
            QInputMethodEvent commit;
            commit.setCommitString(scanned);
            QApplication::sendEvent(w.txt2_20_bpcode(), &commit);
        } else {
            for (const QChar c : scanned) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(w.txt2_20_bpcode(), &key);
            }
        }
        EXPECT_EQ(w.txt2_20_bpcode()->text(), QStringLiteral("1231"));
        dialogs.expectMessage(plat::vbOK, QStringLiteral("ソフトウェアがインストールされていません。"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(w.txt2_20_bpcode(), &enter);
    }
    // Two more dialogs, one for each way of entering the digits.
    EXPECT_EQ(dialogs.count(), 5);
}

TEST_F(BarWindowTest, TicksWaitWhileAModalWindowIsOpen) {
    frmLinkbar& w = Load();
    WriteBarFile(QStringLiteral("カルテ番号.ini"), PatientLines(QStringLiteral("1234"), QStringLiteral("佐藤 花子")));
    QDialog modal;
    modal.setModal(true);
    modal.show();
    ASSERT_NE(QApplication::activeModalWidget(), nullptr);
    // Busy follows the active modal widget, so it is cleared as soon as the dialog is hidden.
    EXPECT_TRUE(w.Busy());
    // While busy a tick refreshes nothing: the bar stays in loading and the patient record stays
    // empty.
    w.timTimer_Timer();
    EXPECT_TRUE(w.Loading());
    EXPECT_TRUE(gBar().gPatient[PatientRecord::KarteNoBranch].isEmpty());
    modal.hide();
    EXPECT_FALSE(w.Busy());
    w.timTimer_Timer();
    EXPECT_EQ(gBar().gPatient[PatientRecord::KarteNoBranch], QStringLiteral("1234"));
}

TEST_F(BarWindowTest, MirelleWarningShowsWhileItsProgramIsNotRunning) {
    gBar().gNoticeBarActive = true;
    frmLinkbar& w = Load();
    EXPECT_TRUE(w.picInfoMessage2()->isHidden());
    // The warning panel shows because the program is not running.
    w.timTimer3_Timer();   // the program is not even installed here
    EXPECT_FALSE(w.picInfoMessage2()->isHidden());
}

// The bar has no maximise box: a maximise through the window manager falls back at once, and a
// placement stored maximised comes back in its normal size; nothing maximised is ever saved.
TEST_F(BarWindowTest, TheBarRefusesTheMaximisedState) {
    const QString placement = kBar + QStringLiteral("\\RVWindow_TESTPC.ini");
    const auto stored = [&placement](const char* key) {
        return plat::GetProfileString(placement, QStringLiteral("frmLinkbar"), QString::fromLatin1(key));
    };
    frmLinkbar& w = Load();
    w.show();
    w.setGeometry(40, 50, 400, 200);
    const QRect normal = w.geometry();
    for (Qt::WindowState s : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        w.setWindowState(s);
        QApplication::processEvents();
        // Maximised and full-screen both fall back at once to the earlier geometry.
        EXPECT_EQ(w.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen), Qt::WindowNoState);
        EXPECT_EQ(w.geometry(), normal);
    }
    w.UnloadBar();
    EXPECT_EQ(stored("WindowState"), QStringLiteral("0"));
    // Sizes are stored at 15 units per pixel: width 400 gives 6000 and height 200 gives 3000.
    EXPECT_EQ(stored("WinWidth"), QStringLiteral("6000"));
    EXPECT_EQ(stored("WinHeight"), QStringLiteral("3000"));

    // A placement saved maximised by an earlier version.
    ASSERT_TRUE(plat::WriteProfileString(placement, QStringLiteral("frmLinkbar"), QStringLiteral("WindowState"), QStringLiteral("2")));
    w_.reset();
    frmLinkbar& again = Load();
    again.show();
    QApplication::processEvents();
    EXPECT_FALSE(again.isMaximized());
    EXPECT_EQ(again.size(), QSize(400, 200));
}

// Buttons of graphical style show their own colour flat, as the layout gives it (no gradient of
// the style over it), and the system button face where it gives none.
TEST_F(BarWindowTest, ButtonsShowTheirColourFlat) {
    // Slot 431 has an empty colour, so it gets the system button face.
    AddSlotLines({QStringLiteral("430=Dyna,赤,255,1"), QStringLiteral("431=Dyna,無色,,1")});
    frmLinkbar& w = Load();
    w.show();
    const struct {
        int slot;
        QColor colour;
    } cases[] = {
        {2, QColor(192, 255, 192)},   // 12648384 = &HC0FFC0
        {38, QColor(192, 192, 255)},  // "Set" with the system face: &HFFC0C0
        {430, QColor(255, 0, 0)},
        {431, QApplication::palette().color(QPalette::Button)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        QPushButton* b = w.cmdDiscription(c.slot);
        ASSERT_FALSE(b->isHidden());
        // The text is cleared so that only the button's colour remains in the image.
        b->setText(QString());
        const QImage img = b->grab().toImage();
        // Every pixel inside the edge is the colour itself.
        int other = 0;
        // A border of four pixels is skipped so that the frame's edge is not counted.
        for (int y = 4; y < img.height() - 4; ++y)
            for (int x = 4; x < img.width() - 4; ++x)
                if (QColor(img.pixel(x, y)) != c.colour) ++other;
        EXPECT_EQ(other, 0) << QColor(img.pixel(img.width() / 2, 5)).name().toStdString();
    }
}

// The no-patient and Mirelle panels cover the patient panel to every edge, and every label of the
// panels holds its glyphs: the barcode hint's three lines lie inside the panel below the doctor
// list, one under the other.
TEST_F(BarWindowTest, PanelsCoverTheirEdgesAndNoLineIsCut) {
    AddSlotLines({QStringLiteral("20=S-2-20,バーコード受付,,1")});
    frmLinkbar& w = Load();
    w.show();
    const QRect patientPanel = w.picInfo()->rect();
    for (const char* name : {"picInfoMessage", "picInfoMessage2"}) {
        const QWidget* m = w.picInfo()->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(m, nullptr);
        // Each cover panel sits at (-1, -1) and contains the whole patient panel, so no edge of
        // the patient panel shows past it.
        EXPECT_TRUE(m->geometry().contains(patientPanel)) << name;
        EXPECT_EQ(m->pos(), QPoint(-1, -1)) << name;
    }
    for (const QLabel* l : w.findChildren<QLabel*>()) {
        if (l->text().isEmpty()) continue;
        // Each non-empty label must be at least one line of its font tall.
        EXPECT_GE(l->height(), QFontMetrics(l->font()).height()) << l->text().toStdString();
    }
    const QWidget* panel = w.pic2_20();
    const QWidget* doctors = panel->findChild<QWidget*>(QStringLiteral("cbo2_20_Doctor"));
    ASSERT_NE(doctors, nullptr);
    // Each hint line's ink must start below the bottom of the previous item, starting with the
    // doctor list.
    int previousBottom = doctors->geometry().bottom();
    for (int i = 1; i <= 3; ++i) {
        const QLabel* line = nullptr;
        for (const QLabel* l : panel->findChildren<QLabel*>(QStringLiteral("lbl2_20")))
            if (l->property("Index").toInt() == i) line = l;
        ASSERT_NE(line, nullptr);
        // The ink of the text, with the text at the top of the label and its baseline at the ascent.
        const QFontMetrics fm(line->font());
        // tightBoundingRect is measured from the baseline, so it is moved by the label's position
        // plus the ascent, with the text taken to start at the label's top.
        const QRect ink = fm.tightBoundingRect(line->text()).translated(line->x(), line->y() + fm.ascent());
        EXPECT_GT(ink.top(), previousBottom) << i;
        EXPECT_LT(ink.bottom(), panel->height()) << i;
        EXPECT_TRUE(line->geometry().contains(ink)) << i;
        previousBottom = ink.bottom();
    }
    // Four labels share the name lbl2_20; only indices 1 to 3 are the hint lines checked above.
    EXPECT_EQ(panel->findChildren<QLabel*>(QStringLiteral("lbl2_20")).size(), 4);
}

TEST_F(BarWindowTest, TopmostUnlessNotWindowTop) {
    for (short notTop : {0, 1}) {
        SCOPED_TRACE(notTop);
        gBar().gSetting.NotWindowTop = notTop;
        // Each pass loads a new window, which replaces the previous one.
        frmLinkbar& w = Load();
        w.show();
        w.resize(500, 300);
        // Form_Resize is called directly after the resize, and the topmost flag is checked after
        // it.
        w.Form_Resize();
        EXPECT_EQ(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint), notTop == 0);
        w.hide();
    }
}

// Each case loads with a client database path that is empty or names a missing file; the options
// window must open once, before the bar is shown.
TEST_F(BarWindowTest, MissingClientDbOpensTheEnvironmentOptionsBeforeTheBarAppears) {
    const QString existing = gBar().gSetting.ClientDB;
    const struct {
        const char* what;
        QString clientDb;     // at load
        QString setUp;        // what the options window leaves in gSetting.ClientDB
        bool ends;
        bool patientTimerWhileOpen;
    } cases[] = {
        {"empty, closed without a set-up", QString(), QString(), true, false},
        {"a missing file, closed without a set-up", QStringLiteral("c:\\dyna\\gone.mdb"), QStringLiteral("c:\\dyna\\gone.mdb"), true,
         true},
        {"empty, set up with a client database", QString(), existing, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gBar().gSetting.ClientDB = c.clientDb;
        gBar().gSetting.DataReflection = 1;
        // A local window, not w_, so each case builds and runs Form_Load on its own.
        auto w = std::make_unique<frmLinkbar>();
        int closed = 0;
        bool timerWhileOpen = false;
        QTimer closer;
        // Every 10 ms this looks for an active modal window; on finding one it notes whether the
        // patient timer is already running, leaves the case's set-up value in ClientDB and closes
        // the window.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                if (m->objectName() == QLatin1String("frmEnv")) ++closed;
                timerWhileOpen = w->timTimer().isActive();
                gBar().gSetting.ClientDB = c.setUp;
                m->close();
            }
        });
        closer.start(10);
        if (c.ends) {
            // Closing without a usable client database ends the program from inside Form_Load.
            EXPECT_THROW(w->Form_Load(), plat::ProgramEnded);
        } else {
            w->Form_Load();
            // With the existing database set up, the load goes on and starts both timers, since
            // DataReflection is 1.
            EXPECT_TRUE(w->timTimer().isActive());
            EXPECT_TRUE(w->timTimer2().isActive());
        }
        EXPECT_EQ(closed, 1);
        // With a missing file the patient timer is already running while the options are open;
        // with an empty path it is not.
        EXPECT_EQ(timerWhileOpen, c.patientTimerWhileOpen);
        EXPECT_FALSE(w->isVisible());   // the bar had not appeared
    }
}

TEST_F(BarWindowTest, ClosingTheLayoutEditorWhileTheBarIsUnloadedDoesNotEndTheBar) {
    frmLinkbar& w = Load();
    w.show();
    int exitCode = -1;
    // All of this runs inside the application's event loop, so closing the editor through its
    // close box goes through the same path as a real run.
    QTimer::singleShot(0, [&w] {
        w.UnloadBar();
        QDialog editor;   // a window of its own, closed by its close box
        QTimer::singleShot(10, &editor, [&editor] { editor.close(); });
        editor.exec();
        w.ShowBar();
        QTimer::singleShot(50, [] { QCoreApplication::exit(42); });
    });
    // The loop must end only through the explicit exit; any other end, such as closing the editor
    // while the bar is hidden, would not return 42.
    exitCode = QCoreApplication::exec();
    EXPECT_EQ(exitCode, 42);
    EXPECT_TRUE(w.isVisible());
    w.hide();
}

TEST_F(BarWindowTest, FocusReturnsToTheBarcodeBoxEveryEleventhRefresh) {
    AddSlotLines({QStringLiteral("20=S-2-20,バーコード受付,,1")});
    frmLinkbar& w = Load();
    w.cmdDiscription(4)->setFocus();
    ASSERT_EQ(w.focusWidget(), w.cmdDiscription(4));
    // Ten refreshes leave the focus where it was; the eleventh moves it to the barcode box.
    for (int i = 0; i < 10; ++i) w.Rtn_RefreshPatientInfo();
    EXPECT_EQ(w.focusWidget(), w.cmdDiscription(4));
    w.Rtn_RefreshPatientInfo();
    EXPECT_EQ(w.focusWidget(), w.txt2_20_bpcode());

    // Without the barcode panel the focus stays where it is.
    WriteBarFile(QStringLiteral("ルモラ.ini"), layout::DefaultLayoutLines());
    w.UnloadBar();
    w.ShowBar();
    w.cmdDiscription(4)->setFocus();
    // Thirty refreshes cover more than one eleven-refresh cycle, and the focus never moves.
    for (int i = 0; i < 30; ++i) w.Rtn_RefreshPatientInfo();
    EXPECT_EQ(w.focusWidget(), w.cmdDiscription(4));
    w.hide();
}

} // namespace
