// Pictures of the settings windows for a person to look at: runs only when LUMORA_SHOTS names a
// folder, under a real X server with a window manager (scripts/screenshot-settings).
#include "bar/settings/frmEnv.h"
#include "bar/settings/frmSetSystem.h"
#include "startup_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

using startup_test::BarFixture;

namespace {

class SettingsScreens : public BarFixture {
protected:
    static void Settle(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    void Shoot(QWidget& w, const QString& name) {
        w.show();
        w.raise();
        w.activateWindow();
        Settle(700);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect frame = w.frameGeometry().adjusted(-4, -4, 4, 4);
        screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        w.hide();
        Settle(200);
    }
    QString dir = qEnvironmentVariable("LUMORA_SHOTS");
};

TEST_F(SettingsScreens, EnvAndSetSystem) {
    if (dir.isEmpty()) GTEST_SKIP() << "LUMORA_SHOTS not set";
    BarSettings& s = gBar().gSetting;
    s.ClientDB = QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb");
    s.UserProgram[1] = QStringLiteral("c:\\Program Files\\Tools\\Viewer.exe");
    s.UserProgramPassChart[1] = 1;
    for (int i = 1; i <= 3; ++i) s.DrugCode[static_cast<size_t>(i)] = QStringLiteral("62000%1").arg(i);
    s.CrPattern = 2;
    s.Fcr3BirthFormat = 1;
    s.PromechOption[2] = 1;
    for (const char* company : {"C001", "C000"}) {
        gBar().gCompanyID = QString::fromUtf8(company);
        frmEnv w;
        Shoot(w, QStringLiteral("frmEnv-") + QString::fromUtf8(company));
    }
    const std::pair<const char*, const char*> tools[] = {
        {"F-2a", "ビューア"}, {"F-1-30", "処方せん枚数"}, {"S-2-14a", "保険証リーダー"}, {"F-1", "ファイリング"}};
    for (const auto& [key, caption] : tools) {
        gBar().gCurrentTool = {QString::fromUtf8(key), QString::fromUtf8(caption)};
        frmSetSystem w;
        Shoot(w, QStringLiteral("frmSetSystem-") + QString::fromUtf8(key));
    }
}

} // namespace
