#include "bar/settings/frmEnv.h"
#include "bar/settings/frmNameEditor.h"
#include "bar/settings/frmSetSystem.h"
#include "bar/settings/frmSetting.h"
#include "bar/startup/basLayout.h"
#include "platform/Cp932.h"
#include "platform/ScreenEdge.h"
#include "startup_fixture.h"
#include "support/WindowSystem.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
// Mouse events travel the window system's way, so the pressed control holds the mouse.
#define QTEST_QPA_MOUSE_HANDLING
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using startup_test::BarFixture;
using setting::DropItem;

namespace {

const QString kHeader = QStringLiteral("[Info]\nCompanyID=C001\nSystemFolder=c:\\vek\\\n\n[System]\n");
const QString kTools = QStringLiteral(
    "Set,ルモラ@設定,\nInfo,患者情報,\nDyna,ダイナミクス@起動,\nS-2-20,バーコード受付,\nF-1-38,ダイナミクス@起動一覧,\n"
    "S-2-14a,保険証ﾘｰﾀﾞｰ,12648384\n");
const QString kSlots = QStringLiteral(
    "38=Set,ルモラ@設定,-2147483633,1\n0=Info,患者情報,,1\n4=Dyna,ダイナミクス@起動,-2147483633,1\n10=S-2-20,バーコード受付,,1\n");

class EditorWindowTest : public BarFixture {
protected:
    void SetUp() override {
        BarFixture::SetUp();
        gBar().gCompanyID = QStringLiteral("C001");
        ASSERT_TRUE(env->writeCp932(layout::ToolListPath(), kTools));
        ASSERT_TRUE(env->writeCp932(layout::LayoutFilePath(), kHeader + kSlots));
        w = std::make_unique<frmSetting>();
        w->show();
        reported = std::make_unique<test_support::ReportedSize>(w.get());
        // Larger than the tests' screen, which the placement keeps the window within: the whole
        // control area in view; the scrolling has its own test.
        w->resize(1700, 1100);
        ASSERT_TRUE(reported->WaitForItsOwnSize()) << "the window system did not answer: it reported " << reported->last().width() << "x"
                                                    << reported->last().height() << ", the window is " << w->width() << "x" << w->height();
        QApplication::setActiveWindow(w.get());
    }
    void TearDown() override {
        reported.reset();
        w.reset();
        BarFixture::TearDown();
    }
    // Press on from at fromPos, move in steps, release over to at toPos.
    void Drag(QWidget* from, QPoint fromPos, QWidget* to, QPoint toPos) {
        QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, fromPos);
        const QPoint end = to->mapTo(w.get(), toPos);
        const QPoint start = from->mapTo(w.get(), fromPos);
        for (int i = 1; i <= 4; ++i) QTest::mouseMove(w.get(), start + (end - start) * i / 4);
        QTest::mouseRelease(w.get(), Qt::LeftButton, Qt::NoModifier, end);
    }
    QPoint Centre(QWidget* x) { return x->rect().center(); }
    void ExpectFile(const QString& slotLines) {
        const QString expected = QStringLiteral("c:\\expected\\ルモラ.ini");
        ASSERT_TRUE(env->writeCp932(expected, kHeader + slotLines));
        EXPECT_EQ(env->readBytes(layout::LayoutFilePath()), env->readBytes(expected)) << env->readCp932(layout::LayoutFilePath()).toStdString();
    }
    std::unique_ptr<frmSetting> w;
    std::unique_ptr<test_support::ReportedSize> reported;
};

TEST_F(EditorWindowTest, OpensOnTheFiles) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ルモラ設定"));
    EXPECT_EQ(w->cmdDiscription(4)->text(), QStringLiteral("ダイナミクス\n起動"));
    EXPECT_TRUE(w->panel(DropItem::Info)->isVisible());
    EXPECT_FALSE(w->panel(DropItem::InfoR)->isVisible());
    EXPECT_FALSE(w->cmdDiscription(0)->isVisible());
    EXPECT_EQ(w->cmdDiscription(600)->text(), QStringLiteral("ダイナミクス\n起動一覧"));
    EXPECT_EQ(gBar().gSystemFolder, QStringLiteral("c:\\vek\\"));
    EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("lblVersion"))->text().startsWith(QStringLiteral("Version ")));
    EXPECT_EQ(w->cmdDiscription(686), nullptr);
    EXPECT_EQ(w->model().highest(), 686);
}

// Drags through Qt's test functions: a tool to an empty slot, a swap, the patient panel by its
// handle, a panel back into the reserve; the file then holds the moves and the bar reads them.
TEST_F(EditorWindowTest, DragAndDropWritesTheLayout) {
    Drag(w->cmdDiscription(4), Centre(w->cmdDiscription(4)), w->cmdDiscription(6), Centre(w->cmdDiscription(6)));
    EXPECT_EQ(w->cmdDiscription(6)->text(), QStringLiteral("ダイナミクス\n起動"));
    EXPECT_TRUE(w->cmdDiscription(4)->text().isEmpty());
    Drag(w->cmdDiscription(6), Centre(w->cmdDiscription(6)), w->cmdDiscription(38), Centre(w->cmdDiscription(38)));
    EXPECT_EQ(w->cmdDiscription(6)->text(), QStringLiteral("ルモラ\n設定"));
    EXPECT_EQ(w->focusWidget(), w->cmdDiscription(38));
    // The patient panel by its top-left corner, one row down: over its own slots.
    QWidget* info = w->panel(DropItem::Info);
    const QRect slot18 = w->cmdDiscription(18)->geometry();
    Drag(info, QPoint(5, 5), w->findChild<QWidget*>(QStringLiteral("canvas")), slot18.topLeft() + QPoint(8, 8));
    EXPECT_EQ(w->model().info().slot, 18);
    EXPECT_TRUE(w->cmdDiscription(0)->isVisible());
    EXPECT_FALSE(w->cmdDiscription(54)->isVisible());
    // A press on the panel's label starts nothing.
    Drag(info, QPoint(100, 100), w->cmdDiscription(120), Centre(w->cmdDiscription(120)));
    EXPECT_EQ(w->model().info().slot, 18);
    // The barcode panel back into the reserve area, on a place of it beside the reserve's
    // buttons that a window of the width of a small screen shows.
    QWidget* reserve = w->reserveArea();
    const QPoint besideTheButtons(w->cmdDiscription(600)->x() / 2, w->cmdDiscription(608)->geometry().center().y());
    ASSERT_EQ(reserve->childAt(besideTheButtons), nullptr);
    auto* view = w->findChild<QScrollArea*>(QStringLiteral("scrGrid"))->viewport();
    ASSERT_TRUE(view->rect().contains(reserve->mapTo(view, besideTheButtons)));
    Drag(w->panel(DropItem::Barcode), QPoint(4, 4), reserve, besideTheButtons);
    EXPECT_FALSE(w->panel(DropItem::Barcode)->isVisible());
    EXPECT_TRUE(w->panel(DropItem::BarcodeR)->isVisible());
    ExpectFile(QStringLiteral(
        "38=Dyna,ダイナミクス@起動,-2147483633,1\n0=,,,\n4=,,,\n10=,,,\n6=Set,ルモラ@設定,16761024,1\n18=Info,患者情報,,1\n"));

    w->close();
    const layout::BarLayout bar = layout::ReadBarLayout(layout::ToolListPath(), layout::LayoutFilePath());
    EXPECT_EQ(bar.buttons[38].tag, QStringLiteral("Dyna"));
    EXPECT_EQ(bar.buttons[6].tag, QStringLiteral("Set"));
    EXPECT_EQ(bar.info.slot, 18);
    EXPECT_FALSE(bar.barcode.visible);
}

// At a small window a drag held at the edge of the grid's view scrolls it, so a slot out of
// view is reached; a release beyond the view drops on nothing.
TEST_F(EditorWindowTest, ADragHeldAtTheEdgeScrollsToASlotOutOfView) {
    // The window manager answers the new size later; an answer to the requests of the opening
    // that comes in between would give the window its large size again during the drag.
    w->resize(640, 480);
    ASSERT_TRUE(reported->WaitFor(QSize(640, 480))) << "the window system did not answer; it reported "
                                                     << reported->last().width() << "x" << reported->last().height();
    auto* area = w->findChild<QScrollArea*>(QStringLiteral("scrGrid"));
    QWidget* view = area->viewport();
    QPushButton* target = w->cmdDiscription(414);   // the last row of the L
    ASSERT_FALSE(view->rect().contains(target->mapTo(view, Centre(target))));
    QPushButton* source = w->cmdDiscription(4);
    // Released beyond the view: nothing happens.
    const QPoint beyond(view->width() / 4, view->height() + 30);
    QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, Centre(source));
    QTest::mouseMove(view, beyond);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, beyond);
    EXPECT_EQ(w->model().button(4).tag, QStringLiteral("Dyna"));
    area->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();

    QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, Centre(source));
    const QPoint bottom(view->width() / 4, view->height() - 4);
    for (int i = 0; i < 400 && !view->rect().adjusted(0, 0, 0, -40).contains(target->mapTo(view, Centre(target))); ++i)
        QTest::mouseMove(view, bottom + QPoint(i % 2, 0));
    const QPoint over = target->mapTo(view, Centre(target));
    ASSERT_TRUE(view->rect().contains(over));
    EXPECT_GT(area->verticalScrollBar()->value(), 0);
    QTest::mouseMove(view, over + QPoint(0, -2));
    QTest::mouseMove(view, over);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, over);
    EXPECT_EQ(w->model().button(414).tag, QStringLiteral("Dyna"));
    EXPECT_TRUE(w->model().button(4).tag.isEmpty());
}

// The first opening shows the control area whole where the screen has room for it, and never
// more than the screen's free area holds.
TEST_F(EditorWindowTest, OpensAtASizeThatShowsItsControls) {
    frmSetting fresh;
    const QSize wanted = fresh.size();
    const QRect controls = fresh.reserveArea()->geometry();
    EXPECT_GT(wanted.width(), controls.right());
    EXPECT_GT(wanted.height(), controls.bottom());
    fresh.show();
    const QRect area = plat::FreeArea(&fresh);
    const QMargins frame = plat::FrameMargins(&fresh);
    EXPECT_TRUE(area.contains(fresh.geometry().marginsAdded(frame)));
    const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    EXPECT_EQ(fresh.size(), wanted.boundedTo(room));
}

TEST_F(EditorWindowTest, SetToTheReserveIsRefused) {
    dialogs->expectMessage(plat::vbOK, QStringLiteral("【ルモラ設定】ボタンを予備に移動する事は出来ません。"));
    Drag(w->cmdDiscription(38), Centre(w->cmdDiscription(38)), w->cmdDiscription(601), Centre(w->cmdDiscription(601)));
    EXPECT_EQ(dialogs->messages().at(0).icon(), plat::vbExclamation);
    EXPECT_EQ(w->cmdDiscription(38)->text(), QStringLiteral("ルモラ\n設定"));
}

TEST_F(EditorWindowTest, ModesAndCommands) {
    w->findChild<QPushButton*>(QStringLiteral("optOption_2"))->click();
    EXPECT_EQ(w->mode(), 2);
    EXPECT_FALSE(w->findChild<QLabel*>(QStringLiteral("lblThing_2"))->isVisible());
    // A click opens the per-tool settings of the tool, with its caption without "@".
    QString shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (auto* l = d->findChild<QLabel*>(QStringLiteral("lblSystemName"))) shown = l->text();
            if (d->objectName() == QLatin1String("frmEnv")) shown = QStringLiteral("frmEnv");
            d->close();
        }
    });
    closer.start(10);
    w->cmdDiscription(4)->click();
    EXPECT_EQ(shown, QStringLiteral("ダイナミクス起動"));
    EXPECT_EQ(gBar().gCurrentTool.Key, QStringLiteral("Dyna"));
    w->findChild<QPushButton*>(QStringLiteral("cmdProcess_0"))->click();
    EXPECT_EQ(shown, QStringLiteral("frmEnv"));
    // Renaming a reserve button is refused.
    w->findChild<QPushButton*>(QStringLiteral("optOption_1"))->click();
    dialogs->expectMessage(plat::vbOK, QStringLiteral("予備では名称の変更が出来ません。"));
    w->cmdDiscription(600)->click();
    // Scrolling.
    const QString first = w->cmdDiscription(600)->text();
    w->findChild<QPushButton*>(QStringLiteral("cmdProcess_1"))->click();
    EXPECT_NE(w->cmdDiscription(600)->text(), first);
    w->findChild<QPushButton*>(QStringLiteral("cmdProcess_2"))->click();
    EXPECT_EQ(w->cmdDiscription(600)->text(), first);
    // The chart-number change without a server database: the message, then the options window.
    shown.clear();
    dialogs->expectMessage(plat::vbOK, QStringLiteral("ダイナミクスのサーバーファイルが見つかりません。\n先にダイナミクスの設定を行ってください。"));
    w->findChild<QPushButton*>(QStringLiteral("cmdProcess_3"))->click();
    EXPECT_EQ(shown, QStringLiteral("frmEnv"));
}

// With a server database the change gets a copy of the tool list (it is not built yet: its
// message); a path that names a missing file counts as none.
TEST_F(EditorWindowTest, ChartNumberChangeGetsTheToolList) {
    gBar().gSetting.ServerDB = QStringLiteral("c:\\dyna\\DYNA_svr.mdb");
    bool envShown = false;
    QStringList shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            envShown = d->objectName() == QLatin1String("frmEnv");
            shown << d->objectName();
            d->close();
        }
    });
    closer.start(10);
    dialogs->expectMessage(plat::vbOK, QStringLiteral("ダイナミクスのサーバーファイルが見つかりません。"));
    w->Rtn_ExecuteCommand(3);
    EXPECT_TRUE(envShown);
    EXPECT_TRUE(gBar().gToolTable.empty());
    ASSERT_TRUE(env->writeBytes(gBar().gSetting.ServerDB, QByteArray("db")));
    w->findChild<QMenuBar*>()->actions().at(0)->menu()->actions().at(2)->trigger();
    EXPECT_EQ(shown.last(), QStringLiteral("frmKarteNoEditor"));
    ASSERT_EQ(gBar().gToolTable.size(), 7u);
    EXPECT_TRUE(gBar().gToolTable[0].Key.isEmpty());
    EXPECT_EQ(gBar().gToolTable[3].Key, QStringLiteral("Dyna"));
}

// A file the bar cannot read either ends the program with a box that names the file and the
// line, and nothing is written back.
TEST_F(EditorWindowTest, MalformedLayoutEndsNamingTheFileAndTheLine) {
    struct Case { QByteArray bytes; const char* line; const char* reason; };
    const QByteArray header = plat::cp932::Encode(kHeader);
    const Case cases[] = {
        {header + plat::cp932::Encode(QStringLiteral("6=Set,設定,-2147483633,1\r\n4=Dyna,ダイナ,赤,1\r\n")),
         "7行目：4=Dyna,ダイナ,赤,1", "行の形式が正しくありません。"},
        {header + plat::cp932::Encode(QStringLiteral("4=Dyna\r\n5=Dyna-End,終了\r\n")), "7行目：5=Dyna-End,終了",
         "行の形式が正しくありません。"},
        {kHeader.toUtf8() + QStringLiteral("4=Dyna,ダイナミクス@起動,,1\r\n").toUtf8(), "6行目：4=Dyna,ダイナミクス@起動,,1",
         "UTF-8 で保存されています。"},
        {header + QByteArray("4=Dyna,\x82\xff,,1\r\n"), "6行目：", "Shift_JIS（cp932）で読めない文字があります。"},
        {QByteArray("[Info]\r\nCompanyID=C001\r\n"), "", "5行目の「[System]」までの見出しの行がありません。"},
        {QByteArray("[Info]\r\nCompanyID=C001\r\nSystemFolder\r\n\r\n[System]\r\n"), "3行目：SystemFolder",
         "3行目は「SystemFolder=」とフォルダです。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        ASSERT_TRUE(env->writeBytes(layout::LayoutFilePath(), c.bytes));
        dialogs->expectMessage(plat::vbOK, QStringLiteral("設定ファイルの内容が正しくないため読み込めません。"));
        frmSetting editor;
        EXPECT_THROW(editor.show(), plat::ProgramEnded);
        const QString shown = dialogs->lastMessage();
        EXPECT_TRUE(shown.contains(layout::LayoutFilePath())) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.line))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.reason))) << shown.toStdString();
        EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
        EXPECT_EQ(env->readBytes(layout::LayoutFilePath()), c.bytes);
    }
}

TEST_F(EditorWindowTest, CtrlQEndsCtrlShiftQDoesNot) {
    QTest::keyClick(w->cmdDiscription(4), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(env->endCount(), 0);
    EXPECT_THROW(QTest::keyClick(w->cmdDiscription(4), Qt::Key_Q, Qt::ControlModifier), plat::ProgramEnded);
}

// --- The name dialog --------------------------------------------------------------------------

class NameDialogTest : public EditorWindowTest {
protected:
    // Clicks button index in 名称変更 mode; act works on the dialog while it is open, which is
    // closed afterwards when act left it open.
    void Rename(int index, const std::function<void(frmNameEditor&)>& act) {
        w->findChild<QPushButton*>(QStringLiteral("optOption_1"))->click();
        bool seen = false;
        QTimer t;
        QObject::connect(&t, &QTimer::timeout, [&] {
            auto* d = qobject_cast<frmNameEditor*>(QApplication::activeModalWidget());
            if (!d || seen) return;
            seen = true;
            act(*d);
            if (d->isVisible()) d->close();
        });
        t.start(10);
        w->cmdDiscription(index)->click();
        EXPECT_TRUE(seen);
    }
    static void Click(QWidget& d, const char* name) { d.findChild<QPushButton*>(QString::fromUtf8(name))->click(); }
    QByteArray File() { return env->readBytes(layout::LayoutFilePath()); }
};

TEST_F(NameDialogTest, NoChangeWritesNothing) {
    const QByteArray before = File();
    Rename(4, [](frmNameEditor& d) {
        EXPECT_EQ(d.txtTitle->toPlainText(), QStringLiteral("ダイナミクス\n起動"));
        EXPECT_EQ(d.txtBitle->toPlainText(), QStringLiteral("ダイナミクス\n起動"));
        Click(d, "cmdUpdate");
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_FALSE(gBar().gNameEdit.Changed);
    EXPECT_EQ(File(), before);
}

TEST_F(NameDialogTest, ColourOnlyRewritesTheLineWithTheOldCaption) {
    dialogs->expectColour(0x00FF00L);
    Rename(4, [](frmNameEditor& d) {
        Click(d, "cmdColor");
        Click(d, "cmdUpdate");
    });
    // The colour dialog starts on the colour the button shows (here the button face).
    const QColor face = QApplication::palette().color(QPalette::Button);
    EXPECT_EQ(dialogs->colours(), QList<long>({static_cast<long>(face.red() | (face.green() << 8) | (face.blue() << 16))}));
    ExpectFile(QStringLiteral(
        "38=Set,ルモラ@設定,-2147483633,1\n0=Info,患者情報,,1\n4=Dyna,ダイナミクス@起動,65280,1\n10=S-2-20,バーコード受付,,1\n"));
    EXPECT_EQ(w->model().button(4).colour, 0x00FF00L);
}

// A slot written again leaves no stale line of the same slot behind (a later one, or one whose
// number is written otherwise), and every other line as it was.
TEST_F(NameDialogTest, ARewrittenSlotLeavesNoStaleDuplicate) {
    w.reset();
    ASSERT_TRUE(env->writeCp932(layout::LayoutFilePath(),
                                kHeader + kSlots + QStringLiteral("4=Dyna,古い名前,-2147483633,1\n7=\n04=Dyna,もっと古い,,1\n")));
    w = std::make_unique<frmSetting>();
    w->resize(1700, 1100);
    w->show();
    QApplication::setActiveWindow(w.get());
    dialogs->expectColour(0x00FF00L);
    Rename(4, [](frmNameEditor& d) {
        Click(d, "cmdColor");
        Click(d, "cmdUpdate");
    });
    ExpectFile(QStringLiteral(
        "38=Set,ルモラ@設定,-2147483633,1\n0=Info,患者情報,,1\n4=Dyna,ダイナミクス@起動,65280,1\n10=S-2-20,バーコード受付,,1\n7=\n"));
}

// What the layout file cannot hold is refused as it is typed, and never reaches the file.
TEST_F(NameDialogTest, CharactersOutsideTheCodePageAndTabsAreRefusedWhenTyped) {
    struct Case { const char* typed; const char* kept; const char* named; };
    const Case cases[] = {
        {"Café", "Caf", "é"},
        {"A😀B", "AB", "😀"},
        {"한", "", "한"},
        {"A\tB", "AB", "タブ"},
        {"ﾀﾞｲﾅ①髙", "ﾀﾞｲﾅ①髙", nullptr},   // half-width kana, circled digits, 髙: all in the code page
    };
    const QByteArray before = File();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.named) dialogs->expectMessage(plat::vbOK, QStringLiteral("ボタン名に使用できない文字です。"));
        Rename(4, [&](frmNameEditor& d) {
            d.txtTitle->clear();
            d.txtTitle->setFocus();
            // Typed one character at a time, as a keyboard or an input method hands them over.
            const QString typed = QString::fromUtf8(c.typed);
            for (int i = 0; i < typed.size(); ++i) {
                QString one(typed[i]);
                if (typed[i].isHighSurrogate()) one += typed[++i];
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
                QApplication::sendEvent(d.txtTitle, &press);
            }
            EXPECT_EQ(d.txtTitle->toPlainText(), QString::fromUtf8(c.kept));
        });
        if (c.named) {
            EXPECT_TRUE(dialogs->lastMessage().contains(QString::fromUtf8(c.named))) << dialogs->lastMessage().toStdString();
        }
    }
    EXPECT_EQ(File(), before);
    // Tab moves on to the buttons; the labels say which box is which.
    Rename(4, [](frmNameEditor& d) {
        d.txtTitle->setFocus();
        QTest::keyClick(d.txtTitle, Qt::Key_Tab);
        EXPECT_FALSE(d.txtTitle->toPlainText().contains(QLatin1Char('\t')));
        EXPECT_NE(QApplication::focusWidget(), d.txtTitle);
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("lblTitle"))->text(), QStringLiteral("新しい名称と色"));
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("lblBitle"))->text(), QStringLiteral("既定の名称と色"));
    });
    EXPECT_EQ(frmNameEditor::UnwritableCharacters(QStringLiteral("ルモラ\n設定")), QString());
    // A caption that does not survive the code page is not written, whatever hands it over.
    setting::EditorLayout& m = w->model();
    m.button(4).caption = QStringLiteral("Café");
    EXPECT_FALSE(m.WriteSlot(4));
    EXPECT_EQ(File(), before);
}

TEST_F(NameDialogTest, ThirtyCharactersOnThreeLinesPassThirtyOneFail) {
    Rename(38, [this](frmNameEditor& d) {
        d.txtTitle->setPlainText(QStringLiteral("ABCDEFGHIJ\nKLMNOPQRST\nUVWXYZ1234"));
        Click(d, "cmdUpdate");
        EXPECT_FALSE(d.isVisible());
        (void)this;
    });
    ExpectFile(QStringLiteral("38=Set,ABCDEFGHIJ@KLMNOPQRST@UVWXYZ1234,16761024,1\n0=Info,患者情報,,1\n"
                              "4=Dyna,ダイナミクス@起動,-2147483633,1\n10=S-2-20,バーコード受付,,1\n"));
    EXPECT_EQ(w->model().button(38).tag, QStringLiteral("Set"));
    const QByteArray before = File();
    struct Case { const char* text; const char* message; };
    const Case refused[] = {
        {"ABCDEFGHIJ\nKLMNOPQRST\nUVWXYZ12345", "30文字以内で入力して下さい。"},
        {"1234567890123456789012345678901", "30文字以内で入力して下さい。"},
        {"A,B", "ボタン名に「,」「=」「@」は使用できません。"},
        {"A=B", "ボタン名に「,」「=」「@」は使用できません。"},
        {"A@B", "ボタン名に「,」「=」「@」は使用できません。"},
        {"", "ボタン名を入力して下さい。"},
    };
    for (const Case& c : refused) {
        dialogs->expectMessage(plat::vbOK, QString::fromUtf8(c.message));
        Rename(4, [&](frmNameEditor& d) {
            d.txtTitle->setPlainText(QString::fromUtf8(c.text));
            Click(d, "cmdUpdate");
            EXPECT_TRUE(d.isVisible()) << c.text;
        });
        EXPECT_EQ(dialogs->lastMessage(), QString::fromUtf8(c.message));
        EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
    }
    EXPECT_EQ(File(), before);
}

TEST_F(NameDialogTest, DefaultOfAnUnlistedKeyIsEmptyAndRefused) {
    ASSERT_TRUE(env->writeCp932(layout::LayoutFilePath(), kHeader + kSlots + QStringLiteral("5=X-9,未登録,255,1\n")));
    w = std::make_unique<frmSetting>();
    w->show();
    const QByteArray before = File();
    dialogs->expectMessage(plat::vbOK, QStringLiteral("ボタン名を入力して下さい。"));
    Rename(5, [](frmNameEditor& d) {
        Click(d, "cmdDefault");
        EXPECT_TRUE(d.txtTitle->toPlainText().isEmpty());
        EXPECT_EQ(d.titleColour(), setting::kButtonFace);
        Click(d, "cmdUpdate");
        EXPECT_TRUE(d.isVisible());
        Click(d, "cmdClose");
    });
    EXPECT_FALSE(gBar().gNameEdit.Changed);
    EXPECT_EQ(File(), before);
}

TEST(NameEditorColours, DefaultColoursByKey) {
    EXPECT_EQ(frmNameEditor::DefaultColour(QStringLiteral("Set")), 0xFFC0C0L);
    EXPECT_EQ(frmNameEditor::DefaultColour(QStringLiteral("S-2-14b")), 0xC0FFC0L);
    EXPECT_EQ(frmNameEditor::DefaultColour(QStringLiteral("S-2-18b")), 0xC0E0FFL);
    EXPECT_EQ(frmNameEditor::DefaultColour(QStringLiteral("S-2-12")), 0x87B8DEL);
    EXPECT_EQ(frmNameEditor::DefaultColour(QStringLiteral("S-0-208")), 0xE6D8ADL);
    EXPECT_EQ(frmNameEditor::DefaultColour(QStringLiteral("Dyna")), setting::kButtonFace);
}

} // namespace
