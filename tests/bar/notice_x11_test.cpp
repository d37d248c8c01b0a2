// The intake's notices on a real X server with openbox (QT_QPA_PLATFORM=xcb, as scripts/test-x11
// runs them): a notice opens on top without taking the keyboard from the bar, keys typed as a
// person or a barcode scanner types them (letters, Escape, Return) reach the bar's barcode box
// and never close it, a later notice joins it, only its button closes it, and where it overlaps
// the on-top bar it stands above it.
#include "window_fixture.h"
#include "support/X11Tools.h"

#include "bar/startup/basLayout.h"
#include "bar/startup/frmLinkbar.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <algorithm>

namespace {

// The top-level windows the window manager manages, bottom to top, as it announces them on the
// root window (_NET_CLIENT_LIST_STACKING); empty when it cannot be read.
std::vector<WId> StackingOrder(const QString& xprop) {
    QProcess p;
    p.start(xprop, {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    if (!p.waitForFinished(5000) || p.exitCode() != 0) return {};
    // _NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x200007, 0x400012
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    const int hash = out.indexOf(QLatin1Char('#'));
    if (hash < 0) return {};
    std::vector<WId> ids;
    for (const QString& id : out.mid(hash + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const WId w = id.trimmed().toULongLong(&ok, 16);
        if (ok) ids.push_back(w);
    }
    return ids;
}

class IntakeNoticeOnX : public BarFolderTest {
protected:
    void SetUp() override {
        BarFolderTest::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server (QT_QPA_PLATFORM=xcb)";
        xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool_.isEmpty()) GTEST_SKIP() << "needs xdotool";
        xprop_ = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        if (xprop_.isEmpty()) LUMORA_SKIP_WITHOUT_X11_TOOL("needs xprop");
        WriteBarFile(QStringLiteral("AllSystems.ini"), {QStringLiteral("S-2-20,バーコード受付,")});
        Rtn_InitLayoutFile();
        ASSERT_TRUE(env_->writeCp932(QStringLiteral("c:\\dyna\\DYNA_cnt.mdb"), QStringLiteral("x")));
        gBar().gSetting.ClientDB = QStringLiteral("c:\\dyna\\DYNA_cnt.mdb");
        gBar().gSetting.DataReflection = 0;
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) delete w;
        bar_.reset();
        BarFolderTest::TearDown();
    }

    static void Wait(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QTest::qWait(10);
    }
    // Keys typed through the X server into whatever window has the keyboard, as a scanner types.
    void Type(const QStringList& args) {
        QProcess p;
        p.start(xdotool_, args);
        ASSERT_TRUE(p.waitForStarted(5000));
        QElapsedTimer t;
        t.start();
        while (p.state() != QProcess::NotRunning && t.elapsed() < 10000) QTest::qWait(10);
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        Wait(200);   // the last keys delivered
    }
    static std::vector<QMessageBox*> Notices() {
        std::vector<QMessageBox*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                out.push_back(b);
        return out;
    }

    // Where the notice and the bar overlap on the screen, the notice is the one seen: the window
    // manager stacks it above the bar.
    // With LUMORA_SHOTS set (scripts/test-x11 sets it), a picture of the screen is saved there.
    void ExpectNoticeAboveTheBar(QMessageBox* notice, const char* when) {
        SCOPED_TRACE(when);
        if (const QString dir = qEnvironmentVariable("LUMORA_SHOTS"); !dir.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/notice-") +
                                                                 QString::fromUtf8(when).replace(QLatin1Char(' '), QLatin1Char('-')) +
                                                                 QStringLiteral(".png"));
        EXPECT_TRUE(notice->frameGeometry().intersects(bar_->frameGeometry()))
            << "the notice and the bar do not overlap: the test shows nothing";
        const std::vector<WId> order = StackingOrder(xprop_);
        const auto noticeAt = std::find(order.begin(), order.end(), notice->winId());
        const auto barAt = std::find(order.begin(), order.end(), bar_->winId());
        ASSERT_NE(noticeAt, order.end()) << "the notice is not among the managed windows";
        ASSERT_NE(barAt, order.end()) << "the bar is not among the managed windows";
        EXPECT_GT(noticeAt - order.begin(), barAt - order.begin()) << "the notice is stacked under the bar";
    }

    QString xdotool_;
    QString xprop_;
    std::unique_ptr<frmLinkbar> bar_;
};

TEST_F(IntakeNoticeOnX, ANoticeStaysWhileKeysGoToTheBarcodeBox) {
    bar_ = std::make_unique<frmLinkbar>();
    bar_->Form_Load();
    QLineEdit* box = bar_->txt2_20_bpcode();
    box->parentWidget()->show();   // the barcode panel, wherever the layout puts it
    bar_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar_.get()));
    bar_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(bar_.get()));
    box->setFocus();
    Wait(200);

    const QString refused = QStringLiteral("他社連携ファイルを取り込めませんでした。\n\nファイル：a.csv\n理由：x\n\n"
                                           "c:\\vek\\Toravel\\ダイナミクス他社連携（取込不可） に移しました。");
    plat::MsgBoxModeless(QStringLiteral("linkage-intake"), refused, plat::vbExclamation, QStringLiteral("ルモラ"));
    ASSERT_EQ(Notices().size(), 1u);
    QMessageBox* notice = Notices()[0];
    ASSERT_TRUE(QTest::qWaitForWindowExposed(notice));
    Wait(300);   // what the window manager does with a new window, done
    EXPECT_EQ(QApplication::activeWindow(), bar_.get());
    EXPECT_EQ(QApplication::focusWidget(), box);
    // Wherever the window manager placed it, the bar is then moved under the notice's middle.
    if (!notice->frameGeometry().intersects(bar_->frameGeometry())) {
        bar_->move(notice->frameGeometry().center());
        Wait(300);
    }
    ExpectNoticeAboveTheBar(notice, "as it opens");

    // A person's letters, a scanner's digits ended by Return, and an Escape, typed through the
    // X server: they reach the barcode box; the notice stays open and on the screen.
    Type({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("abc")});
    Type({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Escape"), QStringLiteral("Return")});
    Type({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("xyz")});
    Type({QStringLiteral("key"), QStringLiteral("Return"), QStringLiteral("Escape")});
    EXPECT_EQ(box->text(), QStringLiteral("abcxyz"));
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_TRUE(notice->windowHandle()->isExposed());
    EXPECT_EQ(QApplication::activeWindow(), bar_.get());
    ExpectNoticeAboveTheBar(notice, "after the keys");

    // A later notice joins the open one, again without taking the keyboard.
    plat::MsgBoxModeless(QStringLiteral("linkage-intake"), QStringLiteral("連携先が見つかりません。"), plat::vbExclamation,
                         QStringLiteral("ルモラ"));
    Wait(300);
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_TRUE(notice->text().contains(QStringLiteral("（取込不可） に移しました。")));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("連携先が見つかりません。")));
    EXPECT_EQ(QApplication::activeWindow(), bar_.get());
    ExpectNoticeAboveTheBar(notice, "after a later notice joined it");

    // The bar activated again (a click on it raises it) still leaves the notice above it.
    bar_->activateWindow();
    Wait(300);
    ExpectNoticeAboveTheBar(notice, "after the bar was activated again");

    // With the keyboard in the notice itself, Return and Escape still leave it open; its
    // button closes it.
    notice->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(notice));
    Type({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Return"), QStringLiteral("Escape"),
          QStringLiteral("KP_Enter")});
    ASSERT_EQ(Notices().size(), 1u);
    QPushButton* ok = notice->findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    Wait(200);
    EXPECT_TRUE(Notices().empty());

    // With the keyboard in another window of the program, one that does not stay on top, the
    // next notice stands above the bar all the same.
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    other.resize(300, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    plat::MsgBoxModeless(QStringLiteral("linkage-intake"), refused, plat::vbExclamation, QStringLiteral("ルモラ"));
    Wait(300);
    ASSERT_EQ(Notices().size(), 1u);
    QMessageBox* next = Notices()[0];
    EXPECT_EQ(QApplication::activeWindow(), &other);
    if (!next->frameGeometry().intersects(bar_->frameGeometry())) {
        bar_->move(next->frameGeometry().center());
        Wait(300);
    }
    ExpectNoticeAboveTheBar(next, "with the keyboard in another window");
}

} // namespace
