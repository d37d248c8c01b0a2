// The settings windows under a window manager (QT_QPA_PLATFORM=xcb on a display where openbox
// runs, as scripts/screenshot-settings runs the bar's tests): each one, closed and opened again
// ten times, stands where it stood; the layout editor stored on a larger screen fits this one.
#include "bar/bridges/frmKarteNoEditor.h"
#include "bar/settings/frmEnv.h"
#include "bar/settings/frmNameEditor.h"
#include "bar/settings/frmSetSystem.h"
#include "bar/settings/frmSetting.h"
#include "bar/startup/basLayout.h"
#include "common/basCommon.h"
#include "platform/ScreenEdge.h"
#include "startup_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using startup_test::BarFixture;

namespace {

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

class SettingsWindowPlaces : public BarFixture {
protected:
    void SetUp() override {
        BarFixture::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server (QT_QPA_PLATFORM=xcb)";
        common::g().gWindowFile = QStringLiteral("RVWindow_@.ini");
        common::g().gComputerName = QStringLiteral("PC01");
        gBar().gSetting.ClientDB = QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb");
        gBar().gCurrentTool = {QStringLiteral("F-2a"), QStringLiteral("ビューア")};
    }

    // Shows the window, waits until the window manager has framed it (and the window has taken
    // its frame into account), closes it as a user does; the inner area it had.
    static QRect OpenAndClose(QWidget& w, const std::function<void(QWidget&)>& close) {
        w.show();
        const auto framed = [&w] {
            return plat::WindowManagerFrame(&w) && !w.findChild<QObject*>(QStringLiteral("lumoraFrameFitter"), Qt::FindDirectChildrenOnly);
        };
        for (int i = 0; i < 60 && !framed(); ++i) Settle(50);
        Settle(150);
        const QRect at = w.geometry();
        close(w);
        Settle(100);
        return at;
    }

    // The layout editor's page controls and command buttons are in view without scrolling.
    static void ExpectControlsInView(frmSetting& w) {
        auto* view = w.findChild<QScrollArea*>(QStringLiteral("scrGrid"));
        ASSERT_NE(view, nullptr);
        const QRect seen(view->viewport()->mapTo(&w, QPoint(0, 0)), view->viewport()->size());
        for (const char* name : {"optOption_0", "optOption_2", "cmdProcess_0", "cmdProcess_3", "cmdProcess_1", "cmdProcess_2",
                                 "lblReserveView", "lblVersion"}) {
            auto* c = w.findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(c, nullptr) << name;
            const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
            EXPECT_TRUE(seen.contains(r)) << name << " at " << r.x() << "," << r.y() << " view " << seen.width() << "x" << seen.height();
        }
    }

    template <class Window>
    void TenTimes(const std::function<void(QWidget&)>& close) {
        QRect first;
        for (int i = 0; i < 11; ++i) {
            auto w = std::make_unique<Window>();
            const QRect at = OpenAndClose(*w, close);
            if (i == 0)
                first = at;
            else
                EXPECT_EQ(at, first) << w->objectName().toStdString() << " opening " << i + 1;
        }
    }
};

TEST_F(SettingsWindowPlaces, EachWindowStandsWhereItStoodAfterTenOpenings) {
    const auto reject = [](QWidget& w) { static_cast<QDialog&>(w).reject(); };
    TenTimes<frmEnv>(reject);
    TenTimes<frmSetSystem>(reject);
    TenTimes<frmNameEditor>(reject);
}

// Stored as it stood on a 1600 x 1000 screen (1413 x 952 pixels at 90, 20), the layout editor
// opens within this screen's free area: whole, with its title bar and close box, at the stored
// size where the screen holds it and at what the area holds where not; the grid scrolls. The
// commands of the control area and the reserve's scroll buttons, with the entries they show,
// are in view at the window's first opening on a 1280 x 800 screen too.
TEST_F(SettingsWindowPlaces, TheLayoutEditorStoredOnALargerScreenFitsThisOne) {
    gBar().gCompanyID = QStringLiteral("C001");
    ASSERT_TRUE(env->writeCp932(layout::ToolListPath(), QStringLiteral("Set,ルモラ@設定,\nInfo,患者情報,\nDyna,ダイナミクス@起動,\n"
                                                                       "S-2-20,バーコード受付,\nF-1-38,ダイナミクス@起動一覧,\n")));
    ASSERT_TRUE(env->writeCp932(layout::LayoutFilePath(), QStringLiteral("[Info]\nCompanyID=C001\nSystemFolder=c:\\vek\\\n\n[System]\n"
                                                                         "38=Set,ルモラ@設定,-2147483633,1\n0=Info,患者情報,,1\n")));
    const QString file = common::WindowFilePath();
    const QSize stored(1413, 952);
    for (const auto& [key, px] : {std::pair{"WinLeft", 90}, {"WinTop", 20}, {"WinWidth", stored.width()}, {"WinHeight", stored.height()}})
        Ini(file, QStringLiteral("frmSetting"), QString::fromLatin1(key), QString::number(px * 15));
    Ini(file, QStringLiteral("frmSetting"), QStringLiteral("WindowState"), QStringLiteral("0"));

    frmSetting w;
    const QRect at = OpenAndClose(w, [](QWidget& x) { x.show(); });
    const QRect area = plat::FreeArea(&w);
    // The frame as the window manager draws it (a resizable window has a grip at its foot).
    const std::optional<QMargins> drawn = plat::WindowManagerFrame(&w);
    ASSERT_TRUE(drawn.has_value()) << "the window manager did not frame the window";
    const QRect frame = w.geometry().marginsAdded(*drawn);
    EXPECT_TRUE(area.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                                      << " area " << area.width() << "x" << area.height();
    const QMargins m = plat::FrameMargins(&w);
    const QSize room(area.width() - m.left() - m.right(), area.height() - m.top() - m.bottom());
    EXPECT_EQ(at.size(), stored.boundedTo(room));

    ExpectControlsInView(w);
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lblReserveView"))->text(), QStringLiteral("1～56／87"));
    w.findChild<QPushButton*>(QStringLiteral("cmdProcess_1"))->click();
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lblReserveView"))->text(), QStringLiteral("2～57／87"));
    w.reject();
    Settle(100);
}

// The bar across the top of the screen (the demo's takes a strip of about 308 pixels of a 1280 x
// 800 screen) is hidden while its layout editor is open: the editor, opened at once, before the
// window manager has given the strip back to the free area, may use the whole screen and shows
// its page controls and commands without scrolling.
TEST_F(SettingsWindowPlaces, TheLayoutEditorUsesTheStripOfTheHiddenBar) {
    gBar().gCompanyID = QStringLiteral("C001");
    ASSERT_TRUE(env->writeCp932(layout::ToolListPath(), QStringLiteral("Set,ルモラ@設定,\nInfo,患者情報,\nS-2-20,バーコード受付,\n")));
    ASSERT_TRUE(env->writeCp932(layout::LayoutFilePath(), QStringLiteral("[Info]\nCompanyID=C001\nSystemFolder=c:\\vek\\\n\n[System]\n"
                                                                         "38=Set,ルモラ@設定,-2147483633,1\n0=Info,患者情報,,1\n")));
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect whole = screen->geometry();
    QWidget bar;
    bar.setObjectName(QStringLiteral("frmLinkbar"));
    bar.setWindowTitle(QStringLiteral("ルモラ"));
    bar.setGeometry(whole.left() + 40, whole.top() + 24, 840, 280);
    plat::DeclareScreenEdge(&bar);
    bar.show();
    for (int i = 0; i < 60 && screen->availableGeometry().top() == whole.top(); ++i) Settle(50);
    const int strip = screen->availableGeometry().top();
    ASSERT_GT(strip, whole.top() + 280) << "the window manager took no strip";

    bar.hide();
    frmSetting w;
    const QSize wanted = w.size();
    OpenAndClose(w, [](QWidget& x) { x.show(); });
    const std::optional<QMargins> drawn = plat::WindowManagerFrame(&w);
    ASSERT_TRUE(drawn.has_value()) << "the window manager did not frame the window";
    const QRect frame = w.geometry().marginsAdded(*drawn);
    EXPECT_LT(frame.top(), strip);
    EXPECT_TRUE(whole.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // Higher than the band beside the bar; as high as the screen holds it (less a frame guessed
    // before the window manager drew its own), up to the height it asks for.
    EXPECT_GT(frame.height(), whole.height() - strip);
    EXPECT_GE(w.height(), std::min(wanted.height(), whole.height() - drawn->top() - drawn->bottom()) - 8);
    ExpectControlsInView(w);
    w.reject();
    Settle(100);
}

} // namespace
