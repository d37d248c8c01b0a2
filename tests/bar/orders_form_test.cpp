// The CR order form and its pick dialog driven offscreen through their widgets, and the
// menu orders they write.
#include "bridges_fixture.h"

#include "bar/bridges/basCRMenu.h"
#include "bar/bridges/frmCROrder.h"
#include "bar/bridges/frmCROrderAdd.h"
#include "bar/startup/basEnv.h"
#include "fixtures/CRMenuDb.h"
#include "platform/Grid.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QLabel>
#include <QMouseEvent>

namespace bridges_test {
namespace {

// These are the same fixture and file readers as in the bar test, each with a marker text when the
// file cannot be opened.
QByteArray OrderFixture(const char* name) {
    QFile f(QStringLiteral(LUMORA_FIXTURE_DIR "/orders/") + QString::fromUtf8(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing fixture>");
}
QByteArray Read(const QString& winPath) {
    QFile f(plat::ToLocal(winPath));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing file>");
}

// Creates the CR menu database in the environment database and keeps cn open. Fixtures are added
// through cn, and stored values are read back through it. TearDown closes cn before the base
// teardown.
class CROrderFormTest : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        fixtures::CreateCRMenuDb(Rtn_EnvDbFile());
        cn.OpenPath(Rtn_EnvDbFile());
        // Ten menus in use, row 5 with "&"; one out of use.
        const char* names[10][3] = {{"001", "CHEST PA", "胸部正面"},   {"002", "CHEST LAT", "胸部側面"}, {"003", "ABDOMEN", "腹部臥位"},
                                    {"004", "L-SPINE", "腰椎正面"},   {"005", "HAND&WRIST", "手&手関節"}, {"006", "KNEE", "膝"},
                                    {"007", "FOOT", "足"},           {"008", "C-SPINE", "頸椎"},       {"009", "SKULL", "頭部"},
                                    {"010", "PELVIS", "骨盤"}};
        // The sort numbers 1 to 10 follow the codes, so grid row r holds menu 00r (row 10 holds
        // 010).
        for (int i = 0; i < 10; ++i)
            fixtures::AddCRMenu(cn, QString::fromUtf8(names[i][0]), QString::fromUtf8(names[i][1]), QString::fromUtf8(names[i][2]),
                                i + 1);
        fixtures::AddCRMenu(cn, QStringLiteral("099"), QStringLiteral("OLD"), QStringLiteral("旧"), 99, true);
        // Set 1 has details with seqno 1, 2 and 3; the first two share the value 2. Seqno 7 names
        // a missing menu, so only three rows show, although 7 is the largest seqno stored. Set 2
        // has no details.
        fixtures::AddCRSet(cn, 1, QStringLiteral("腹部セット"), 1);
        fixtures::AddCRDetail(cn, 1, 1, QStringLiteral("003"), 2);
        fixtures::AddCRDetail(cn, 1, 2, QStringLiteral("001"), 2);
        fixtures::AddCRDetail(cn, 1, 3, QStringLiteral("003"), 3);
        fixtures::AddCRDetail(cn, 1, 7, QStringLiteral("GONE"), 9);   // its menu is missing
        fixtures::AddCRSet(cn, 2, QStringLiteral("胸部セット"), 2);
        Folder("pAFolderFCROrder", "fcrorder");
        Folder("pAFolderNewCR1", "newcr1");
        // The patient's name is 70 characters long, as in the bar test's LongName. gCROrderKind 1
        // opens the form in FCR mode, and CROrderTab 0 picks the tab it opens on.
        PatientRecord p = Patient("7", "78", "", "ﾔﾏﾀﾞ", "2", "2020/05/01");
        p[PatientRecord::Name] = QStringLiteral("ﾔﾏﾀﾞ abc") + QString(62, QChar(0x4E00));
        gBar().gPatient = p;
        gCROrderKind = 1;
        gBar().gSetting.CROrderTab = 0;
    }
    void TearDown() override {
        cn.Close();
        OutputFixture::TearDown();
    }
    // Grid row 0 is the header, so data row r is table item r-1. Press and release go straight to
    // the viewport with sendEvent, which needs no real pointer.
    void Click(plat::Grid* g, int row, int col = 1) {
        const QPointF at = g->visualItemRect(g->item(row - 1, col)).center();
        const QPointF global = g->viewport()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(g->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(g->viewport(), &release);
    }
    // Makes the cell current first, so the key acts on that row and column.
    void Key(plat::Grid* g, int row, int col, Qt::Key key) {
        g->setCurrentCell(row - 1, col);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(g, &press);
    }
    // Collects a column from row 1 on, skipping the header row.
    QStringList Column(plat::Grid* g, int col) {
        QStringList out;
        for (int r = 1; r < g->rows(); ++r) out << g->textMatrix(r, col);
        return out;
    }
    plat::jet::Connection cn;
};

TEST_F(CROrderFormTest, ClicksChooseMenusInGridOrderAndTabZeroDropsThem) {
    frmCROrder form;
    form.show();
    // Eleven rows are the header and the ten menus in use; menu 099 is left out.
    EXPECT_EQ(form.grdList[0]->rows(), 11);   // the menu out of use is not offered
    // Rows 5, 2, 9 and 4 are clicked, and a second click on row 4 unmarks it. That leaves 002, 005
    // and 009, written in grid order to match studyinfo_tab0.xml.
    for (int r : {5, 2, 9, 4}) Click(form.grdList[0], r);
    Click(form.grdList[0], 4);   // a second click drops it again
    EXPECT_TRUE(form.grdList[0]->rowSelected(5));
    EXPECT_FALSE(form.grdList[0]->rowSelected(4));
    // The bar's patient cannot change the order of a form already open.
    PatientRecord other = PatientA();
    // The output still matches the long-name patient, so the form keeps the patient it was opened
    // with.
    gBar().gPatient = other;
    dialogs->expectMessage(plat::vbYes, QStringLiteral("CRオーダーを出力します。よろしいですか。"))
        .expectMessage(plat::vbOK, QStringLiteral("CRオーダーを出力しました。"));
    form.cmdMake->click();
    EXPECT_EQ(dialogs->messages().first().caption, QStringLiteral("CRオーダー"));
    EXPECT_EQ(Read(Dev("fcrorder\\20261214-090807.xml")), OrderFixture("studyinfo_tab0.xml"));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(gBar().gSetting.CROrderTab, 0);
}

// Going to tab 2 disables the make button. Coming back to tab 0 clears the mark on row 3, so the
// second click complains again. After a No, verifyDone checks that every scripted message was
// used.
TEST_F(CROrderFormTest, NothingChosenSaysSoAndTabZeroAgainDropsTheMarks) {
    frmCROrder form;
    form.show();
    dialogs->expectMessage(plat::vbOK, QStringLiteral("メニューを選択して下さい。"));
    form.cmdMake->click();
    Click(form.grdList[0], 3);
    form.tabMain->setCurrentIndex(2);
    EXPECT_FALSE(form.cmdMake->isEnabled());
    form.tabMain->setCurrentIndex(0);
    EXPECT_FALSE(form.grdList[0]->rowSelected(3));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("メニューを選択して下さい。"));
    form.cmdMake->click();
    Click(form.grdList[0], 3);
    dialogs->expectMessage(plat::vbNo, QStringLiteral("CRオーダーを出力します。"));
    form.cmdMake->click();
    dialogs->verifyDone();
    EXPECT_TRUE(Files("fcrorder").isEmpty());
}

TEST_F(CROrderFormTest, SetTabOrdersTheSetsMenusInTheSetsOrder) {
    frmCROrder form;
    form.show();
    form.tabMain->setCurrentIndex(1);
    EXPECT_EQ(form.lblSetMenuName[0]->text(), QStringLiteral("腹部セット"));
    // Set 1's details are shown by their shared value and then by seqno: 003, 001, 003.
    EXPECT_EQ(Column(form.grdListSetDetail[0], 3), (QStringList{QStringLiteral("003"), QStringLiteral("001"), QStringLiteral("003")}));
    dialogs->expectMessage(plat::vbYes).expectMessage(plat::vbOK);
    form.cmdMake->click();
    EXPECT_EQ(Read(Dev("fcrorder\\20261214-090807.xml")), OrderFixture("studyinfo_tab1.xml"));
    EXPECT_EQ(gBar().gSetting.CROrderTab, 1);
}

// In NewCR1 mode, tabs 1 and 3 are hidden. A stored tab of 3 falls back to tab 0, and column 2 of
// both menu grids is hidden. Clicks 9, 2, 5 give the bar test's newcr1_menu.txt.
TEST_F(CROrderFormTest, NewCR1ModeHidesTheSetTabsAndTheKanjiColumn) {
    gCROrderKind = 3;
    gBar().gSetting.CROrderTab = 3;   // not reachable: tab 0 opens
    frmCROrder form;
    form.show();
    EXPECT_EQ(form.tabMain->currentIndex(), 0);
    EXPECT_FALSE(form.tabMain->isTabVisible(1));
    EXPECT_FALSE(form.tabMain->isTabVisible(3));
    EXPECT_TRUE(form.grdList[0]->colHidden(2));
    EXPECT_TRUE(form.grdList[1]->colHidden(2));
    for (int r : {9, 2, 5}) Click(form.grdList[0], r);
    dialogs->expectMessage(plat::vbYes).expectMessage(plat::vbOK);
    form.cmdMake->click();
    EXPECT_EQ(Read(Dev("newcr1\\20261214-090807.txt")), OrderFixture("newcr1_menu.txt"));
}

// Tab 3 maintains the sets. maxSeqNo is 3, counting the three shown details, not the hidden seqno
// 7.
TEST_F(CROrderFormTest, SetMaintenanceDeleteNewSetMovesAndPicks) {
    frmCROrder form;
    form.show();
    form.tabMain->setCurrentIndex(3);
    plat::Grid* sets = form.grdListSet[1];
    plat::Grid* details = form.grdListSetDetail[1];
    EXPECT_EQ(Column(details, 2), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(form.ctl.maxSeqNo, 3);

    // Del on a column other than 0 does nothing; on column 0 it asks twice.
    Key(sets, 2, 2, Qt::Key_Delete);
    dialogs->expectMessage(plat::vbYes, QStringLiteral("このセットを削除します。よろしいですか。\n"))
        .expectMessage(plat::vbNo, QStringLiteral("本当によろしいですか。\n"));
    // Deleting a set asks two questions; a No to the second keeps the set. Three rows are the
    // header and sets 1 and 2.
    Key(sets, 2, 0, Qt::Key_Delete);
    EXPECT_EQ(sets->rows(), 3);
    dialogs->expectMessage(plat::vbYes).expectMessage(plat::vbYes);
    Key(sets, 2, 0, Qt::Key_Delete);
    EXPECT_EQ(sets->rows(), 2);

    // Moves: the first row cannot go up; equal sort numbers are renumbered so the move is kept.
    details->setRow(1);
    form.cmdMove[0]->click();
    EXPECT_EQ(Column(details, 3).first(), QStringLiteral("003"));
    details->setRow(1);
    form.cmdMove[1]->click();
    EXPECT_EQ(details->row(), 2);
    form.cmdDisplay[1]->click();
    EXPECT_EQ(Column(form.grdListSetDetail[1], 3), (QStringList{QStringLiteral("001"), QStringLiteral("003"), QStringLiteral("003")}));

    // Picks take numbers above every stored seqno (7 of the detail whose menu is gone).
    {
        // The pick dialog offers the eleven rows of the menu grid. Each double-click on its row 2
        // adds menu 002 with seqno 8 and then 9, above the stored 7, while column 6 goes on at 4
        // and 5.
        frmCROrderAdd add(&form);
        EXPECT_EQ(add.grdList->rows(), 11);
        emit add.grdList->cellDoubleClick(2, 0);
        emit add.grdList->cellDoubleClick(2, 0);
    }
    EXPECT_EQ(Column(details, 2).mid(3), (QStringList{QStringLiteral("8"), QStringLiteral("9")}));
    EXPECT_EQ(Column(details, 3).mid(3), (QStringList{QStringLiteral("002"), QStringLiteral("002")}));
    EXPECT_EQ(Column(details, 6).mid(3), (QStringList{QStringLiteral("4"), QStringLiteral("5")}));

    // Delete a detail; the new set; with no set the buttons are off.
    dialogs->expectMessage(plat::vbYes, QStringLiteral("この項目を削除します。よろしいですか。\n"));
    // Deleting a detail asks one question. Five rows are the header and four details.
    Key(details, 1, 3, Qt::Key_Delete);
    EXPECT_EQ(details->rows(), 5);
    form.cmdInsert[0]->click();
    // The deleted set 2 had the largest code: the new set takes it again.
    EXPECT_EQ(sets->textMatrix(sets->rows() - 1, 1), QStringLiteral("2"));
    EXPECT_EQ(sets->textMatrix(sets->rows() - 1, 2), QStringLiteral("（新規）"));
    for (int i = 0; i < 2; ++i) {
        dialogs->expectMessage(plat::vbYes).expectMessage(plat::vbYes);
        Key(sets, 1, 0, Qt::Key_Delete);
    }
    // With only the header left, no set is current, and the insert and move buttons are disabled.
    EXPECT_EQ(sets->rows(), 1);
    EXPECT_FALSE(form.cmdInsert[1]->isEnabled());
    EXPECT_FALSE(form.cmdMove[0]->isEnabled());
}

TEST_F(CROrderFormTest, ANewSetPastTheLargestCodeIsRefusedWithAMessage) {
    // 2147483647 is the largest value of a 32-bit int, so a new set would need a code past it. The
    // grid and the table stay at three sets: 1, 2 and this one.
    fixtures::AddCRSet(cn, 2147483647, QStringLiteral("最後"), 3);
    frmCROrder form;
    form.show();
    form.tabMain->setCurrentIndex(3);
    const int rows = form.grdListSet[1]->rows();
    dialogs->expectMessage(plat::vbOK, QStringLiteral("セットメニューコードが上限（2147483647）に達しているため"));
    form.cmdInsert[0]->click();
    dialogs->verifyDone();
    EXPECT_EQ(dialogs->messages().first().caption, common::g().gAppTitle);
    EXPECT_EQ(form.grdListSet[1]->rows(), rows);
    auto rs = cn.OpenRecordset(QStringLiteral("Select Count(*) From [_■FCRセットメニュー]"));
    EXPECT_EQ(rs->Field(0).toLongLong(), 3);
}

TEST_F(CROrderFormTest, MenuEditsAreValidatedAndStored) {
    // Full-width digits such as "１２" pass as a sort number; empty text, letters and "1.5x" do not.
    EXPECT_TRUE(CROrderController::ValidSortNo(QStringLiteral("１２")));
    for (const char* bad : {"", "a", "1.5x"}) EXPECT_FALSE(CROrderController::ValidSortNo(QString::fromUtf8(bad))) << bad;
    frmCROrder form;
    form.show();
    // Row 1, column 2 is the kanji name of menu 001. The first edit puts an apostrophe in the
    // text, and the second puts back the original.
    form.ctl.MenuEdited(1, 2, QStringLiteral("胸部'正面"));
    form.ctl.MenuEdited(1, 2, QStringLiteral("胸部正面"));   // unchanged now: nothing stored
    // The stored name reads back as the original text.
    auto rs = cn.OpenRecordset(QStringLiteral("Select menunamekanji From [_■FCRメニュー] Where menucode='001'"));
    EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("胸部正面"));
    // The check box of the maintenance grid stores the row it was clicked in.
    form.tabMain->setCurrentIndex(2);
    // A click in column 4 of grid row 2 marks menu 002 as out of use in the database.
    Click(form.grdList[1], 2, 4);
    auto rs2 = cn.OpenRecordset(QStringLiteral("Select nouseflg From [_■FCRメニュー] Where menucode='002'"));
    EXPECT_TRUE(rs2->Field(0).toLongLong() != 0);
}

} // namespace
} // namespace bridges_test

namespace bridges_test {
namespace {

// Pictures of the windows on a real X server: set LUMORA_ORDER_SHOTS to a folder and run this
// test with QT_QPA_PLATFORM=xcb on a display with a window manager.
TEST_F(CROrderFormTest, ScreenshotsWhenAsked) {
    // Without the folder variable the test skips, so normal runs take no pictures.
    const QString dir = qEnvironmentVariable("LUMORA_ORDER_SHOTS");
    if (dir.isEmpty()) GTEST_SKIP() << "LUMORA_ORDER_SHOTS not set";
    // Settling is 30 rounds of event processing with a 20 ms sleep each, about 600 ms in all. This
    // lets the window manager finish before the screen is grabbed.
    auto settle = [] {
        for (int i = 0; i < 30; ++i) {
            QApplication::processEvents();
            QThread::msleep(20);
        }
    };
    auto shot = [&](const QString& name) {
        settle();
        QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name);
    };
    // Mode 1 shows all four tabs. Mode 3 hides tabs 1 and 3, so only tabs 0 and 2 are shot.
    for (short kind : {short(1), short(3)}) {
        gCROrderKind = kind;
        gBar().gSetting.CROrderTab = 0;
        frmCROrder form;
        form.move(100, 60);
        form.show();
        for (int r : {2, 5, 9}) Click(form.grdList[0], r);
        for (int t : kind == 1 ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{0, 2}) {
            form.tabMain->setCurrentIndex(t);
            shot(QStringLiteral("crorder-%1-tab%2.png").arg(kind == 1 ? QStringLiteral("fcr") : QStringLiteral("newcr1")).arg(t));
        }
        if (kind == 1) {
            form.tabMain->setCurrentIndex(3);
            // The pick dialog is opened over the maintenance tab and given one double-click, so
            // its picture shows the dialog and the detail it added.
            frmCROrderAdd add(&form);
            add.move(220, 180);
            add.show();
            emit add.grdList->cellDoubleClick(2, 0);
            shot(QStringLiteral("crorder-pick.png"));
        }
        // The form is hidden before it goes out of scope, so the next mode's pictures do not show
        // it.
        form.hide();
    }
}

} // namespace
} // namespace bridges_test
