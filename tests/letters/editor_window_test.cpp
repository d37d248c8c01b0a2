/*
 * Tests the editor window as loaded by Open. They cover the letter list and fields for a start
 * chart number, the entry and editing modes, and placement from the ini with scrolling on a small
 * screen. They also cover key handling, the date box and its picker, the honorific and option
 * settings, zooming a text box from its header, the command row at top or bottom, the second
 * layout, the stored doctor index, and a load without a database. Most tests call the window's
 * handlers directly and read widget state; the keyboard and mouse tests send events through
 * QApplication.
 */
#include "editor_fixture.h"

#include <QApplication>
#include <QDateEdit>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include "common/basCommon.h"
#include "letters/editor/basLetter.h"

using namespace letters_test;
using letters::gL;

namespace {

class EditorWindowTest : public EditorFixture {};

// 1231 is shown as 123-1: the last digit is the branch.
TEST_F(EditorWindowTest, StartWithAChartNumberShowsTodaysLetter) {
    Open(S("1231"));
    EXPECT_EQ(w->txtPersonalID->text(), S("123-1"));
    EXPECT_EQ(Find<QLabel>("lblInfo_0")->text(), S("123"));
    EXPECT_EQ(Find<QLabel>("lblInfo_1")->text(), S("山田 太郎"));
    EXPECT_EQ(Find<QLabel>("lblInfo_4")->text(), S("1970/3/12"));
    // Age worked from the fixed today: born 1970/3/12, by 2024/6/5 the birthday has passed, so
    // 2024 - 1970 = 54.
    EXPECT_EQ(Find<QLabel>("lblInfo_5")->text(), S("54歳"));
    // Row 1 is the new-letter row; the stored letters of both branches follow newest first,
    // today's with its time.
    EXPECT_EQ(ListRows(), (QStringList{S("　　　　　 （新規）||123-1"), S(" 2024/06/05 10:30 （水）|2024/06/05 10:30|123-1"),
                                       S(" 2024/05/08 （水）|2024/05/08|123-2"), S(" 2024/04/10 （水）|2024/04/10|123-1")}));
    EXPECT_EQ(w->grdMatrixD->row(), 2);
    EXPECT_EQ(w->txtIDate->text(), S("2024/06/05 10:30"));
    EXPECT_EQ(w->cboIInst[0]->currentText(), S("渋谷中央病院"));
    EXPECT_TRUE(w->optReportTitle[1]->isChecked());
    EXPECT_EQ(w->txtIData[0]->toPlainText(), S("高血圧症"));
    // The row of the other branch, 123-2, gets its own fore colour, while row 2, of 123-1, keeps
    // the default -1.
    EXPECT_EQ(w->grdMatrixD->cellForeColor(3, 1), 0x40C0);
    EXPECT_EQ(w->grdMatrixD->cellForeColor(2, 1), -1);
    EXPECT_FALSE(w->mDirty);
    EXPECT_TRUE(w->cmdCopy->isEnabled());
    EXPECT_TRUE(w->txtPersonalID->isReadOnly());
    EXPECT_EQ(dialogs->count(), 0);
    // Closing right after the load asks nothing and stores the doctor index.
    w->close();
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("Option"), S("DoctorIndex")), S("0"));
}

TEST_F(EditorWindowTest, WithoutALetterOfTodayTheNewLetterRowIsSelected) {
    // A day later than the sample letter, so no stored letter is today's.
    common::SetToday(QDate(2024, 6, 6));
    Open(S("123-1"));
    EXPECT_EQ(w->grdMatrixD->row(), 1);
    EXPECT_TRUE(w->txtIDate->text().startsWith(S("2024/06/06 ")));
    EXPECT_FALSE(Find<QLabel>("lblNewData")->isHidden());
    // Copy and delete stay off while the unsaved new row is selected.
    EXPECT_FALSE(w->cmdCopy->isEnabled());
    EXPECT_FALSE(w->cmdDelete->isEnabled());
    EXPECT_FALSE(w->mDirty);
}

// Three malformed numbers share one message; a well-formed number with no patient gets a message
// naming it.
TEST_F(EditorWindowTest, ChartNumbersThatAreNoPatient) {
    struct Case {
        const char* start;
        const char* message;
    } cases[] = {{"9999999999", "カルテ番号が不正です。"}, {"12a", "カルテ番号が不正です。"}, {"99999999999", "カルテ番号が不正です。"},
                 {"99999", "カルテ番号99999は登録されていません。"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        dialogs->expectMessage(plat::vbOK, S(c.message));
        Open(S(c.start));
        EXPECT_EQ(dialogs->lastMessage(), S(c.message));
        EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
        // After the message the window stays in entry mode with saving off.
        EXPECT_FALSE(w->txtPersonalID->isReadOnly());
        EXPECT_FALSE(w->cmdSave->isEnabled());
        delete w;
        w = nullptr;
    }
}

// Typed with the input method on, the chart number and the letter date read as ASCII.
TEST_F(EditorWindowTest, FullWidthChartNumberAndDateReadAsAscii) {
    Open(QString());
    // The conversion happens on setText alone, with no editing-finished signal, and the full-width
    // dash-like mark becomes '-'.
    w->txtPersonalID->setText(S("１２３ー４"));
    EXPECT_EQ(w->txtPersonalID->text(), S("123-4"));
    w->txtIDate->setText(S("２０２４／４／１"));
    EXPECT_EQ(w->txtIDate->text(), S("2024/4/1"));
}

TEST_F(EditorWindowTest, EntryAndEditingModes) {
    Open(QString());
    EXPECT_FALSE(w->txtPersonalID->isReadOnly());
    EXPECT_EQ(w->txtPersonalID->palette().color(QPalette::Base), QColor(255, 255, 255));
    // In entry mode every editing control listed is disabled; only close and options stay usable.
    for (QWidget* c : {static_cast<QWidget*>(w->txtIDate), static_cast<QWidget*>(w->cboIInst[0]),
                       static_cast<QWidget*>(w->txtIData[3]), static_cast<QWidget*>(w->cmdSave),
                       static_cast<QWidget*>(w->cmdClear), static_cast<QWidget*>(w->optSuffix[0])}) {
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    }
    EXPECT_EQ(w->txtIDate->palette().color(QPalette::Base), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_TRUE(w->cmdClose->isEnabled());
    EXPECT_TRUE(w->cmdEnv->isEnabled());

    w->txtPersonalID->setText(S("1231"));
    // Looking up the typed number switches to editing mode and locks the chart box.
    w->Rtn_DataDispMain();
    EXPECT_TRUE(w->txtPersonalID->isReadOnly());
    EXPECT_EQ(w->txtPersonalID->palette().color(QPalette::Base), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_TRUE(w->txtIDate->isEnabled());
    EXPECT_TRUE(w->cmdSave->isEnabled());
    EXPECT_TRUE(w->dtpIDate->isEnabled());
    EXPECT_EQ(w->fraSuffix->palette().color(QPalette::Window), QColor(255, 255, 255));

    w->Rtn_ClearForm(false);
    EXPECT_FALSE(w->txtPersonalID->isReadOnly());
    // Clearing returns to entry mode but keeps the chart number text; the list keeps only row 0.
    EXPECT_EQ(w->txtPersonalID->text(), S("123-1"));
    EXPECT_EQ(w->grdMatrixD->rows(), 1);
    EXPECT_FALSE(w->dtpIDate->isEnabled());
    EXPECT_EQ(w->fraSuffix->palette().color(QPalette::Window), QColor(0xE0, 0xE0, 0xE0));
}

TEST_F(EditorWindowTest, Placement) {
    // No section: centred in the screen's free area, or, wider than that area, with its left
    // edge and title in view.
    Open(QString());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    if (w->width() < screen.width())
        EXPECT_NEAR(w->x() + w->width() / 2.0, screen.width() / 2.0, 1.0);
    else
        EXPECT_TRUE(screen.contains(w->geometry().topLeft())) << w->x() << "," << w->y();
    delete w;
    w = nullptr;
    // A stored size is never applied; state 2 maximised.
    LetterIniKey(S("frmZudodidaduze"), S("WindowState"), S("2"));
    // WinLeft, WinTop and WinWidth are in twips, as the WinWidth check at the end of this test
    // shows.
    LetterIniKey(S("frmZudodidaduze"), S("WinLeft"), S("1500"));
    LetterIniKey(S("frmZudodidaduze"), S("WinTop"), S("750"));
    LetterIniKey(S("frmZudodidaduze"), S("WinWidth"), S("3000"));
    Open(QString());
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    // The design width, or what the free area holds of it.
    EXPECT_LE(w->width(), 1230);
    // The exact width is required only when the free area exceeds it by more than 40 pixels.
    if (screen.width() > 1230 + 40) {
        EXPECT_EQ(w->width(), 1230);
    }
    // The stored place, moved into the free area (the window is larger than the test's screen).
    EXPECT_LE(w->geometry().top(), 50);
    EXPECT_TRUE(screen.contains(w->geometry().topLeft()));
    delete w;
    w = nullptr;

    // A state that is not a number leaves the window unmaximised.
    LetterIniKey(S("frmZudodidaduze"), S("WindowState"), S("x"));
    Open(QString());
    EXPECT_FALSE(w->windowState() & Qt::WindowMaximized);
    // Nothing written while minimised.
    ASSERT_TRUE(plat::DeleteProfileSection(LetterIni(), S("frmZudodidaduze")));
    w->setWindowState(Qt::WindowMinimized);
    letters::Rtn_SaveWindowPos(w);
    EXPECT_TRUE(plat::GetProfileString(LetterIni(), S("frmZudodidaduze"), S("WindowState")).isEmpty());
    w->setWindowState(Qt::WindowNoState);
    letters::Rtn_SaveWindowPos(w);
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("frmZudodidaduze"), S("WindowState")), S("0"));
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("frmZudodidaduze"), S("WinWidth")),
              common::PlacementNumberText(plat::PixelsToTwips(w->width())));
}

TEST_F(EditorWindowTest, OnAScreenSmallerThanTheEditorTheBottomRowCanBeReached) {
    // The test's screen is smaller than the editor's design.
    Open(QString());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Runs only when the free area is at most 858 pixels tall.
    if (screen.height() > 798 + 60) GTEST_SKIP() << "the screen holds the whole editor";
    EXPECT_LE(w->height(), screen.height());
    auto* scroll = w->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The scroll area brings the close button in; its centre must then lie inside the window, with
    // a two-pixel allowance at the top.
    scroll->ensureWidgetVisible(w->cmdClose);
    const QRect seen(w->cmdClose->mapTo(w, QPoint(0, 0)), w->cmdClose->size());
    EXPECT_TRUE(w->rect().contains(seen.center())) << seen.x() << "," << seen.y();
    EXPECT_GT(seen.y(), 0 - 2);
    EXPECT_LT(seen.bottom(), w->height());
}

TEST_F(EditorWindowTest, KeysMoveOnAndEnterLooksUp) {
    Open(QString());
    w->show();
    QApplication::setActiveWindow(w);
    // Enter in the chart-number box looks the number up.
    w->txtPersonalID->setText(S("1231"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent straight to the box, so no real key press or focus is needed.
    QApplication::sendEvent(w->txtPersonalID, &enter);
    EXPECT_EQ(w->txtPersonalID->text(), S("123-1"));
    // Locked: Enter does nothing.
    QKeyEvent enter2(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The box is now read-only; a second Enter raises no message.
    QApplication::sendEvent(w->txtPersonalID, &enter2);
    EXPECT_EQ(dialogs->count(), 0);
    // Down in a multi-line box moves to the next control instead of the next line.
    w->txtIData[0]->setFocus();
    w->txtIData[0]->setPlainText(S("a\nb"));
    QTextCursor c = w->txtIData[0]->textCursor();
    // Cursor on the first of two lines, where Down would otherwise move to the second.
    c.setPosition(0);
    w->txtIData[0]->setTextCursor(c);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(w->txtIData[0], &down);
    EXPECT_EQ(w->txtIData[0]->textCursor().position(), 0);
    EXPECT_NE(QApplication::focusWidget(), w->txtIData[0]);
    w->hide();
}

TEST_F(EditorWindowTest, DateBoxReformatAndPicker) {
    Open(S("1231"));
    struct Case {
        const char* typed;
        const char* shown;
    } cases[] = {{"2024/5/1", "2024/05/01"},       {"2024/5/1 9:30", "2024/05/01 09:30"}, {"2024/5/1 0:00", "2024/05/01"},
                 {"R6/5/1", "2024/05/01"},         {"abc", "abc"},                        {"2024/02/30", "2024/02/30"}};
    // Each case is typed, then editingFinished is emitted by hand, as leaving the box would. Dates
    // pad to two digits and a zero time is dropped. The R6 form comes out as 2024. Text that is no
    // date, or no real date such as 2024/02/30, stays as typed.
    for (const Case& c : cases) {
        w->txtIDate->setText(S(c.typed));
        emit w->txtIDate->editingFinished();
        EXPECT_EQ(w->txtIDate->text(), S(c.shown)) << c.typed;
    }
    // The reformatting marks the letter changed.
    EXPECT_TRUE(w->mDirty);
    w->txtIDate->setText(S("2024/5/1"));
    // Text set in the box moves the picker, and a date set in the picker is written back padded.
    EXPECT_EQ(w->dtpIDate->date(), QDate(2024, 5, 1));
    w->dtpIDate->setDate(QDate(2024, 7, 8));
    EXPECT_EQ(w->txtIDate->text(), S("2024/07/08"));
    // The picker typed with the input method on: its year, then its day, in full-width digits.
    for (const auto& [section, keys] : {std::pair{QDateTimeEdit::YearSection, S("２０２３")}, {QDateTimeEdit::DaySection, S("１２")}}) {
        w->dtpIDate->setSelectedSection(section);
        for (const QChar c : keys) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w->dtpIDate, &key);
        }
    }
    EXPECT_EQ(w->dtpIDate->date(), QDate(2023, 7, 12));
    EXPECT_EQ(w->txtIDate->text(), S("2023/07/12"));
}

TEST_F(EditorWindowTest, OptionsWrittenBack) {
    LetterIniKey(S("Option"), S("Suffix"), S("7"));
    letters::Rtn_ReadLetterSettings();
    // Set after reading the settings so the window opens the sample database.
    gL().gSystemDB = provision.systemDb;
    Open(S("1231"));
    EXPECT_TRUE(w->optSuffix[0]->isChecked());   // outside 0 to 3: 御侍史
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("Option"), S("Suffix")), S("7"));   // the load writes nothing
    // Choosing an option writes the ini and the global options at once, unlike the load.
    w->optSuffix[2]->setChecked(true);
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("Option"), S("Suffix")), S("2"));
    EXPECT_EQ(gL().gLetterOptions.Suffix, 2);
    w->chkOption->setChecked(true);
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("Option"), S("Elasticity")), S("1"));
    EXPECT_EQ(gL().gLetterOptions.Elasticity, 1);
}

TEST_F(EditorWindowTest, HonorificOptionsHoldTheirLabelsApart) {
    Open(S("1231"));
    for (size_t i = 0; i < 4; ++i) {
        QRadioButton* o = w->optSuffix[i];
        // Each label gets at least its size hint, stays inside the frame, and keeps more than 8
        // pixels before the next option.
        EXPECT_GE(o->width(), o->sizeHint().width()) << o->text().toStdString();
        EXPECT_LE(o->geometry().right(), w->fraSuffix->width()) << o->text().toStdString();
        if (i < 3) {
            EXPECT_LT(o->geometry().right() + 8, w->optSuffix[i + 1]->x()) << o->text().toStdString();
        }
    }
}

TEST_F(EditorWindowTest, ZoomByHeaderLabels) {
    Open(S("1231"));
    struct Case {
        const char* label;
        int box;
        const char* caps[3];
    } cases[] = {{"lblHeaderM_0", 0, {"傷病名", "", ""}},          {"lblHeaderM_1", 1, {"紹介目的", "", ""}},
                 {"lblHeaderM_3", 2, {"既往歴", "及び", "家族歴"}}, {"lblHeaderM_7", 3, {"症状・治療経過", "及び", "検査結果"}},
                 {"lblHeaderM_8", 4, {"現在の処方", "", ""}},      {"lblHeaderM_9", 5, {"備考", "", ""}},
                 {"lblHeaderM2_2", 2, {"既往歴", "及び", "家族歴"}}};
    // Design top and height in twips of boxes 0 to 5, restored after each zoom.
    const int designTop[6] = {135, 855, 1575, 2565, 6435, 7425};
    const int designHeight[6] = {465, 465, 735, 3615, 735, 1320};
    // Header labels map to boxes by their own numbering: label 3 and the second header's label 2
    // both zoom box 2, and label 7 zooms box 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DoubleClick(Find<QWidget>(c.label));
        EXPECT_TRUE(w->Zoomed());
        EXPECT_EQ(w->TargetBox(), c.box);
        // The zoomed box's header turns (255, 128, 0), and the three zoom captions show its title,
        // blank where it has one line.
        EXPECT_EQ(Find<QFrame>(("shpHeaderM_" + std::to_string(c.box)).c_str())->palette().color(QPalette::Window),
                  QColor(255, 128, 0));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Find<QLabel>(("lblHeaderZ_" + std::to_string(k + 1)).c_str())->text(), S(c.caps[k]));
        // Every box zooms to the same pixel rectangle, and all other boxes are hidden.
        EXPECT_EQ(w->txtIData[c.box]->geometry(), QRect(114, 9, 541, 574));
        EXPECT_EQ(w->shpIData[c.box]->geometry(), QRect(108, 0, 553, 592));
        for (int i = 0; i < 6; ++i) EXPECT_EQ(w->txtIData[i]->isHidden(), i != c.box);
        // Double-clicking zoom caption 0 restores the design geometry and shows all six boxes
        // again.
        DoubleClick(Find<QWidget>("lblHeaderZ_0"));
        EXPECT_FALSE(w->Zoomed());
        EXPECT_EQ(w->txtIData[c.box]->geometry().top(), plat::TwipsToPixels(designTop[c.box]));
        EXPECT_EQ(w->txtIData[c.box]->geometry().height(), plat::TwipsToPixels(designHeight[c.box]));
        for (int i = 0; i < 6; ++i) EXPECT_FALSE(w->txtIData[i]->isHidden());
    }
    // Restoring when not zoomed changes nothing.
    const QRect before = w->txtIData[3]->geometry();
    w->Rtn_ZoomText(-1);
    EXPECT_EQ(w->txtIData[3]->geometry(), before);
    // Clicking a header or entering a box makes it the target.
    Click(Find<QWidget>("lblHeaderM_5"));
    EXPECT_EQ(w->TargetBox(), 3);
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    // Focus entering a box moves the highlight to its header and sets the old one back to (192,
    // 192, 255).
    QApplication::sendEvent(w->txtIData[5], &in);
    EXPECT_EQ(w->TargetBox(), 5);
    EXPECT_EQ(w->shpHeaderM[5]->palette().color(QPalette::Window), QColor(255, 128, 0));
    EXPECT_EQ(w->shpHeaderM[3]->palette().color(QPalette::Window), QColor(192, 192, 255));
    dialogs->expectMessage(plat::vbOK, S("各見出しをダブルクリックすると拡大表示されます。"));
    // The help shows as an information message.
    w->cmdHelp_Click();
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbInformation);
}

TEST_F(EditorWindowTest, ButtonBarAtTheTopAndBack) {
    Open(S("1231"));
    // The option is read when Rtn_ArrangeButton runs, so it is set first.
    gL().gLetterOptions.ButtonTop = 1;
    w->Rtn_ArrangeButton();
    // At the top the row sits at 1755 twips and the list and main area move down to 2430;
    // chkOption is hidden there.
    EXPECT_EQ(Rtn_CommandRowDesignTop(w->picButton), plat::TwipsToPixels(1755));
    EXPECT_EQ(w->grdMatrixD->y(), plat::TwipsToPixels(2430));
    EXPECT_EQ(w->picMain->y(), plat::TwipsToPixels(2430));
    EXPECT_TRUE(w->chkOption->isHidden());
    gL().gLetterOptions.ButtonTop = 0;
    w->Rtn_ArrangeButton();
    EXPECT_EQ(Rtn_CommandRowDesignTop(w->picButton), plat::TwipsToPixels(11340));
    EXPECT_EQ(w->picMain->y(), plat::TwipsToPixels(1755));
    EXPECT_FALSE(w->chkOption->isHidden());
}

// On a screen smaller than the window (the tests' screen is), the window takes the free area
// and its contents scroll, while the row of commands stays in view, at the bottom or, with
// ButtonTop, at the top.
TEST_F(EditorWindowTest, OnASmallScreenTheCommandRowStaysInView) {
    Open(S("1231"));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The area is made only when the window does not fit its screen, hence the assertion's
    // message.
    auto* scroll = w->findChild<QScrollArea*>(S("scrFitToFreeArea"));
    ASSERT_NE(scroll, nullptr) << "the screen holds the whole window";
    EXPECT_LE(w->height(), area.height());
    const auto inView = [this](QWidget* c) { return w->rect().contains(QRect(c->mapTo(w, QPoint(0, 0)), c->size())); };
    // The text boxes scroll with the area while the command row sits outside it, which keeps its
    // buttons in view.
    EXPECT_TRUE(scroll->isAncestorOf(w->txtIData[0]));
    EXPECT_FALSE(scroll->isAncestorOf(w->picButton));
    EXPECT_TRUE(inView(w->cmdSave) && inView(w->cmdPrint) && inView(w->cmdClose));
    EXPECT_GT(w->picButton->y(), w->height() / 2);
    gL().gLetterOptions.ButtonTop = 1;
    w->Rtn_ArrangeButton();
    EXPECT_TRUE(inView(w->cmdSave) && inView(w->cmdClose));
    EXPECT_LT(w->picButton->y(), w->height() / 2);
    // With the row at the top, the scroll area begins below it.
    EXPECT_GE(scroll->y(), w->picButton->geometry().bottom());
}

} // namespace

namespace {

class EditorLayoutTest : public EditorFixture {};

TEST_F(EditorLayoutTest, SecondLayoutOfItsClinicCode) {
    // With this value set before Open, the load uses the second layout.
    gL().gInstall.SecondLayoutCode = S("1312345");
    // A day with no letter, so the new letter's proposals show.
    common::SetToday(QDate(2024, 6, 6));
    Open(S("1231"));
    EXPECT_TRUE(w->cboIInst[2]->isHidden());
    EXPECT_TRUE(w->cmdRegist->isHidden());
    EXPECT_TRUE(w->picHeader->isHidden());
    EXPECT_TRUE(w->chkOption->isHidden());
    EXPECT_FALSE(w->picExtend->isHidden());
    EXPECT_EQ(w->picExtend->pos(), QPoint(plat::TwipsToPixels(11745), plat::TwipsToPixels(855)));
    EXPECT_EQ(w->cboIInst[0]->width(), w->cboIInst[1]->width());
    // The extra list holds as many items as the doctor combo.
    EXPECT_EQ(w->lstExIInst->count(), w->cboIInst[2]->count());
    // The new letter proposes the prescription line; the extra doctor box is the doctor.
    EXPECT_EQ(w->txtIData[4]->toPlainText(), S("当院処方は別紙の通りです。"));
    // The extra doctor box is saved as IInst[3], and box 4 as IData[5], both read back below.
    w->txtExIInst->setPlainText(S("田中 健一、小林 直子"));
    w->txtIDate->setText(S("2024/06/06 09:00"));
    dialogs->expectMessage(plat::vbYes, S("データを保存します。"));
    w->Rtn_SaveMain(false);
    gL().gLetter.PersonalID = S("123-1");
    gL().gLetter.IDate = S("2024/06/06 09:00");
    letters::Rtn_ReadLetter();
    EXPECT_EQ(gL().gLetter.IInst[3], S("田中 健一、小林 直子"));
    EXPECT_EQ(gL().gLetter.IData[5], S("当院処方は別紙の通りです。"));
}

TEST_F(EditorLayoutTest, DoctorIndexAndActiveControl) {
    // Index 2 selects the third doctor.
    gL().gLetterOptions.DoctorIndex = 2;
    Open(QString());
    EXPECT_EQ(w->cboDoctor->currentIndex(), 2);
    delete w;
    w = nullptr;
    gL().gLetterOptions.DoctorIndex = 3;   // a doctor was removed: none selected
    Open(QString());
    EXPECT_EQ(w->cboDoctor->currentIndex(), -1);
    w->show();
    QApplication::setActiveWindow(w);
    w->txtPersonalID->setFocus();
    // Names the focused control by its object name.
    EXPECT_EQ(w->Rtn_GetActiveControlName(), S("txtPersonalID"));
    w->close();
    // Closing writes the index shown, -1 when none is selected.
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("Option"), S("DoctorIndex")), S("-1"));
}

} // namespace

namespace {

class EditorNoDatabaseTest : public EditorFixture {};

// The letter database cannot be opened at load: the window opens without the lists.
TEST_F(EditorNoDatabaseTest, WindowOpensWithEmptyLists) {
    // A database path that does not open.
    gL().gSystemDB = S("c:\\nowhere\\Zudodidaduze.mdb");
    Open(QString());
    EXPECT_EQ(w->cboDoctor->count(), 0);
    EXPECT_EQ(w->cboIInst[0]->count(), 0);
    EXPECT_EQ(w->cboIInst[2]->count(), 0);
    // Entry mode still holds, and the failure raises no message.
    EXPECT_FALSE(w->txtPersonalID->isReadOnly());
    EXPECT_EQ(dialogs->count(), 0);
}

} // namespace
