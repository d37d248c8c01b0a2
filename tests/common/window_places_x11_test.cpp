// Window places on a real X server with a window manager (run with QT_QPA_PLATFORM=xcb on a
// display where openbox runs, as scripts/screenshot-settings does): a window closed and opened
// again stands where it stood, and a stored place off the screen comes back into view.
#include "common/Globals.h"
#include "common/basCommon.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/ScreenEdge.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

void Settle(int ms = 400) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// A dialog that restores its place when shown and saves it when closed, as the settings windows do.
class Probe : public QDialog {
public:
    explicit Probe(const QString& name) {
        setObjectName(name);
        setWindowTitle(name);
        resize(360, 240);
    }

protected:
    void showEvent(QShowEvent* e) override {
        QDialog::showEvent(e);
        if (!e->spontaneous()) Rtn_RestoreWindow(this);
    }
    void done(int r) override {
        Rtn_SaveWindow(this);
        QDialog::done(r);
    }
};

class WindowPlacesOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server (QT_QPA_PLATFORM=xcb)";
        ASSERT_TRUE(root_.isValid());
        plat::SetRoot(root_.path());
        ASSERT_TRUE(QDir().mkpath(root_.path() + "/c/vek/Toravel"));
        plat::SetAppPath("c:\\vek\\Toravel");
        common::ResetGlobals();
        common::g().gWindowFile = "RVWindow_@.ini";
        common::g().gComputerName = "PC01";
    }
    void TearDown() override {
        common::ResetGlobals();
        plat::SetAppPath(QString());
        plat::SetRoot(QString());
    }
    // Waits until the window manager has framed the window and the window has taken its frame
    // into account.
    static void WaitForFrame(const QWidget& w) {
        const auto framed = [&w] {
            return plat::WindowManagerFrame(&w) && !w.findChild<QObject*>(QStringLiteral("lumoraFrameFitter"), Qt::FindDirectChildrenOnly);
        };
        for (int i = 0; i < 60 && !framed(); ++i) Settle(50);
        Settle(100);
    }
    // Opens the window, waits for the window manager, closes it; its inner area as it stood (its
    // frame, drawn by the window manager, is reported late at times).
    static QRect OpenAndClose(const QString& name) {
        Probe p(name);
        p.show();
        WaitForFrame(p);
        const QRect frame = p.geometry().marginsAdded(plat::WindowManagerFrame(&p).value_or(QMargins()));
        if (qEnvironmentVariableIsSet("LUMORA_PLACES_TRACE"))
            std::fprintf(stderr, "frame %d,%d %dx%d client %d,%d %dx%d\n", frame.x(), frame.y(), frame.width(), frame.height(),
                         p.geometry().x(), p.geometry().y(), p.width(), p.height());
        p.accept();
        Settle(100);
        lastFrame = frame;
        return p.geometry();
    }
    static inline QRect lastFrame;
    QTemporaryDir root_;
};

TEST_F(WindowPlacesOnX, AWindowOpenedTenTimesStandsWhereItStood) {
    const QRect first = OpenAndClose("frmProbe");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(OpenAndClose("frmProbe"), first) << "opening " << i + 2;
    // Moved by the user, it comes back there.
    Probe p("frmProbe");
    p.show();
    WaitForFrame(p);
    p.move(p.frameGeometry().topLeft() + QPoint(37, 53));
    Settle();
    const QRect moved = p.geometry();
    p.accept();
    Settle(100);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(OpenAndClose("frmProbe"), moved);
}

TEST_F(WindowPlacesOnX, AStoredPlaceOffTheScreenComesBackIntoView) {
    const QString file = common::WindowFilePath();
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& [left, top] : {std::pair{-20000, 300}, {300, -9000}, {200000, 300}, {300, 200000}}) {
        plat::WriteProfileString(file, "frmProbe", "WindowState", "0");
        plat::WriteProfileString(file, "frmProbe", "WinLeft", QString::number(left));
        plat::WriteProfileString(file, "frmProbe", "WinTop", QString::number(top));
        OpenAndClose("frmProbe");
        const QRect frame = lastFrame;
        EXPECT_TRUE(avail.contains(frame)) << left << "," << top << " frame " << frame.x() << "," << frame.y();
    }
}

// While the bar is hidden for a while (its layout editor open) its strip is free: a window
// opened meanwhile may stand there, also at once, while the window manager's free area still
// leaves the strip out. Once the bar is back, a window keeps out of its strip again, also before
// the window manager has taken the strip in.
TEST_F(WindowPlacesOnX, AWindowMayUseTheStripOfTheHiddenBar) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect whole = screen->geometry();
    QWidget bar;
    bar.setObjectName("frmLinkbar");
    bar.setWindowTitle("bar");
    bar.setGeometry(whole.left() + 2, whole.top() + 40, 160, whole.height() - 120);
    plat::DeclareScreenEdge(&bar);
    bar.show();
    for (int i = 0; i < 40 && screen->availableGeometry().left() == whole.left(); ++i) Settle(50);
    const int strip = screen->availableGeometry().left();
    ASSERT_GT(strip, whole.left()) << "the window manager took no strip";

    const QString file = common::WindowFilePath();
    plat::WriteProfileString(file, "frmProbe", "WindowState", "0");
    plat::WriteProfileString(file, "frmProbe", "WinLeft", "0");
    plat::WriteProfileString(file, "frmProbe", "WinTop", "3000");
    bar.hide();
    {
        // No event has run since: the window manager's free area still leaves the strip out.
        Probe at("frmProbe");
        QRect expected = screen->availableGeometry();
        ASSERT_EQ(expected.left(), strip);
        expected.setLeft(whole.left());   // no other program's panel here
        EXPECT_EQ(plat::FreeArea(&at), expected);
    }
    OpenAndClose("frmProbe");
    EXPECT_LT(lastFrame.left(), strip);
    EXPECT_GE(lastFrame.left(), whole.left());

    bar.show();
    {
        Probe at("frmProbe");
        EXPECT_EQ(plat::FreeArea(&at).left(), strip);
    }
    OpenAndClose("frmProbe");
    EXPECT_GE(lastFrame.left(), strip);
    // The bar itself goes back into its strip.
    EXPECT_EQ(plat::FreeArea(&bar).left(), screen->availableGeometry().left());
}

} // namespace
