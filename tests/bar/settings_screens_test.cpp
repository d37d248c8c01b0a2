// Pictures of the settings windows for a person to look at: runs only when LUMORA_SHOTS names a
// folder, under a real X server with a window manager (scripts/screenshot-settings).
#include "bar/settings/frmEnv.h"
#include "bar/settings/frmSetSystem.h"
#include "bar/settings/frmSetting.h"
#include "bar/startup/basLayout.h"
#include "fixtures/Programs.h"
#include "startup_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#define QTEST_QPA_MOUSE_HANDLING
#include <QTest>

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
    for (int i = 1; i <= 3; ++i) s.DrugCode[static_cast<size_t>(i)] = QStringLiteral("6200%1").arg(i);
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

// The layout editor on the demo clinic: 配置変更, 名称変更 and the name dialog.
TEST_F(SettingsScreens, LayoutEditorOnTheDemo) {
    if (dir.isEmpty()) GTEST_SKIP() << "LUMORA_SHOTS not set";
    QProcess demo;
    demo.start(fixtures::BuildDir() + QStringLiteral("/make_demo_clinic"), {env->root(), fixtures::BuildDir()});
    ASSERT_TRUE(demo.waitForFinished(60000));
    Rtn_InitLayoutFile();
    frmSetting w;
    w.resize(1500, 900);
    Shoot(w, QStringLiteral("frmSetting-arrange"));
    w.show();
    Settle(300);
    // Half way through a drag: the outline follows the mouse; released where it started.
    {
        QPushButton* b = w.cmdDiscription(4);
        const QPoint from = b->mapTo(&w, b->rect().center());
        QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
        for (int i = 1; i <= 6; ++i) QTest::mouseMove(&w, from + QPoint(30 * i, 25 * i));
        Settle(300);
        const QRect frame = w.frameGeometry();
        QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), 700, 400).save(dir + QStringLiteral("/frmSetting-dragging.png"));
        QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, from);
    }
    w.findChild<QPushButton*>(QStringLiteral("optOption_1"))->click();
    Shoot(w, QStringLiteral("frmSetting-rename"));
    w.show();
    Settle(300);
    QTimer t;
    bool shot = false;
    QObject::connect(&t, &QTimer::timeout, [&] {
        QWidget* d = QApplication::activeModalWidget();
        if (!d || d->objectName() != QLatin1String("frmNameEditor") || shot) return;
        shot = true;
        Settle(500);
        const QRect frame = d->frameGeometry().adjusted(-4, -4, 4, 4);
        QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(dir + QStringLiteral("/frmNameEditor.png"));
        d->close();
    });
    t.start(50);
    for (int i = 0; i < 432; ++i) {
        QPushButton* b = w.cmdDiscription(i);
        if (b && b->isVisible() && !b->text().isEmpty()) {
            b->click();
            break;
        }
    }
    EXPECT_TRUE(shot);
}

} // namespace
