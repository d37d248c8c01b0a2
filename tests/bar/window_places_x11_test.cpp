// The settings windows under a window manager (QT_QPA_PLATFORM=xcb on a display where openbox
// runs, as scripts/screenshot-settings runs the bar's tests): each one, closed and opened again
// ten times, stands where it stood.
#include "bar/bridges/frmKarteNoEditor.h"
#include "bar/settings/frmEnv.h"
#include "bar/settings/frmNameEditor.h"
#include "bar/settings/frmSetSystem.h"
#include "startup_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <functional>
#include <memory>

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

    // Shows the window, waits until the window manager has framed it, closes it as a user does;
    // the inner area it had.
    static QRect OpenAndClose(QWidget& w, const std::function<void(QWidget&)>& close) {
        w.show();
        for (int i = 0; i < 40 && w.frameGeometry().height() <= w.geometry().height(); ++i) Settle(50);
        Settle(150);
        const QRect at = w.geometry();
        close(w);
        Settle(100);
        return at;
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

} // namespace
