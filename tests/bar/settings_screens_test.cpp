// Pictures of the settings windows for a person to look at: runs only when LUMORA_SHOTS names a
// folder, under a real X server with a window manager (scripts/screenshot-settings).
#include "bar/settings/frmEnv.h"
#include "bar/settings/frmNameEditor.h"
#include "bar/settings/frmSetSystem.h"
#include "bar/settings/frmSetting.h"
#include "bar/startup/basLayout.h"
#include "fixtures/Programs.h"
#include "common/basCommon.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/ScreenEdge.h"
#include "startup_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTranslator>
#include <functional>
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
    // The shown window w with the frame the window manager drew round it (its title bar), once
    // the window manager has framed it. The frame is read from the window's own geometry and
    // margins: a frame rectangle read while the window manager moves the window can be a
    // stray one that does not even hold the window.
    static QRect FramedRect(const QWidget& w) {
        // Framed, and where the window manager's moves of it have come to rest.
        QRect last;
        int still = 0;
        for (int i = 0; i < 100 && still < 4; ++i) {
            Settle(50);
            const QRect f = w.frameGeometry();
            const bool framed = f.contains(w.geometry()) && f.height() > w.geometry().height();
            still = framed && f == last ? still + 1 : 0;
            last = f;
        }
        return w.geometry().marginsAdded(plat::FrameMargins(&w));
    }
    // The picture of the window w with its frame, as the screen shows it.
    void Grab(const QWidget& w, const QString& name) {
        const QRect frame = FramedRect(w).adjusted(-4, -4, 4, 4);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        EXPECT_GT(shot.height(), w.height()) << name.toStdString() << ": no title bar; frame " << frame.x() << "," << frame.y() << " "
                                             << frame.width() << "x" << frame.height();
        shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    void Shoot(QWidget& w, const QString& name) {
        w.show();
        w.raise();
        w.activateWindow();
        Settle(400);
        Grab(w, name);
        w.hide();
        Settle(200);
    }
    // Runs open, which shows a modal window of the class Modal; its picture is saved as name
    // and the window closed.
    template <class Modal>
    void ShootModal(const QString& name, const std::function<void()>& open) {
        QTimer t;
        bool shot = false;
        QObject::connect(&t, &QTimer::timeout, [&] {
            auto* d = qobject_cast<Modal*>(QApplication::activeModalWidget());
            if (!d || shot) return;
            shot = true;
            Grab(*d, name);
            d->reject();
        });
        t.start(50);
        open();
        EXPECT_TRUE(shot) << name.toStdString();
    }
    // The demo clinic on the test's drive root, its layout file read.
    bool MakeDemoClinic() {
        QProcess demo;
        demo.start(fixtures::BuildDir() + QStringLiteral("/make_demo_clinic"), {env->root(), fixtures::BuildDir()});
        if (!demo.waitForFinished(60000) || demo.exitCode() != 0) return false;
        Rtn_InitLayoutFile();
        return true;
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
    ASSERT_TRUE(MakeDemoClinic());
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
        const QRect frame = FramedRect(w);
        QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), 700, 400).save(dir + QStringLiteral("/frmSetting-dragging.png"));
        QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, from);
    }
    w.findChild<QPushButton*>(QStringLiteral("optOption_1"))->click();
    Shoot(w, QStringLiteral("frmSetting-rename"));
    w.show();
    Settle(300);
    ShootModal<frmNameEditor>(QStringLiteral("frmNameEditor"), [&w] {
        for (int i = 0; i < 432; ++i) {
            QPushButton* b = w.cmdDiscription(i);
            if (b && b->isVisible() && !b->text().isEmpty()) {
                b->click();
                break;
            }
        }
    });
}

// The layout editor on the demo clinic at its first opening on this screen, and opened after it
// was left at 1413 x 952 on a 1600 x 1000 screen.
TEST_F(SettingsScreens, LayoutEditorFirstAndStoredOnALargerScreen) {
    if (dir.isEmpty()) GTEST_SKIP() << "LUMORA_SHOTS not set";
    ASSERT_TRUE(MakeDemoClinic());
    common::g().gWindowFile = QStringLiteral("RVWindow_@.ini");
    common::g().gComputerName = QStringLiteral("SHOTS");
    const QString file = common::WindowFilePath();
    plat::DeleteFile(file);
    {
        frmSetting w;
        Shoot(w, QStringLiteral("frmSetting-first"));
    }
    for (const auto& [key, px] : {std::pair{"WinLeft", 90}, {"WinTop", 20}, {"WinWidth", 1413}, {"WinHeight", 952}})
        plat::WriteProfileString(file, QStringLiteral("frmSetting"), QString::fromLatin1(key), QString::number(px * 15));
    plat::WriteProfileString(file, QStringLiteral("frmSetting"), QStringLiteral("WindowState"), QStringLiteral("0"));
    frmSetting w;
    Shoot(w, QStringLiteral("frmSetting-stored-1413x952"));
}

// The file dialog of 参照 in the environment options, with Qt's Japanese texts as the bar
// loads them.
TEST_F(SettingsScreens, JapaneseFileDialog) {
    if (dir.isEmpty()) GTEST_SKIP() << "LUMORA_SHOTS not set";
    ASSERT_TRUE(plat::LoadJapaneseTranslations()) << "qt6-translations-l10n is not installed";
    ASSERT_TRUE(env->writeCp932(QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb"), QStringLiteral("x")));
    gBar().gSetting.ClientDB = QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb");
    plat::SetDialogResponder(nullptr);
    frmEnv w;
    w.show();
    Settle(300);
    ShootModal<QFileDialog>(QStringLiteral("frmEnv-filedialog"), [&w] { w.Rtn_FileReference(); });
    plat::SetDialogResponder(dialogs.get());
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

} // namespace
