// The bar and its layout editor together: "Set" on the bar, a button moved and one renamed in
// the editor, the editor closed; the bar shows both changes. In システム設定 mode a click opens
// the per-tool settings with the tool's caption.
#include "window_fixture.h"

#include "bar/settings/frmNameEditor.h"
#include "bar/settings/frmSetting.h"
#include "bar/startup/basLayout.h"
#include "bar/startup/frmLinkbar.h"
#include "platform/ScreenEdge.h"
#include "support/ScriptedDialogs.h"
#include "support/Settle.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#define QTEST_QPA_MOUSE_HANDLING
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

class BarAndEditorTest : public BarFolderTest {
protected:
    void SetUp() override {
        BarFolderTest::SetUp();
        WriteBarFile(QStringLiteral("AllSystems.ini"),
                     {QStringLiteral("Set,ルモラ@設定,-2147483633"), QStringLiteral("Info,患者情報,"),
                      QStringLiteral("S-2-14a,保険証ﾘｰﾀﾞｰ,12648384"), QStringLiteral("S-2-14b,サムネイル,12648384"),
                      QStringLiteral("Dyna,ダイナミクス@起動,-2147483633"), QStringLiteral("Dyna-End,ダイナミクス@強制終了,-2147483633"),
                      QStringLiteral("F-1-38,ダイナミクス@起動一覧,-2147483633")});
        Rtn_InitLayoutFile();   // the default layout file
        ASSERT_TRUE(env_->writeCp932(QStringLiteral("c:\\dyna\\DYNA_cnt.mdb"), QStringLiteral("x")));
        gBar().gSetting.ClientDB = QStringLiteral("c:\\dyna\\DYNA_cnt.mdb");
        gBar().gSetting.DataReflection = 0;
    }
    // Runs act on the editor while "Set" holds it open, then closes it.
    void WithEditor(frmLinkbar& bar, const std::function<void(frmSetting&)>& act) {
        bool seen = false;
        QTimer t;
        QObject::connect(&t, &QTimer::timeout, [&] {
            auto* e = qobject_cast<frmSetting*>(QApplication::activeModalWidget());
            if (!e || seen) return;
            seen = true;
            // Under a window manager, once it has framed the editor and the editor has fitted its
            // frame into the free area: the drags land where the editor stands then.
            if (QGuiApplication::platformName() == QLatin1String("xcb")) {
                const auto framed = [e] {
                    return plat::WindowManagerFrame(e) &&
                           !e->findChild<QObject*>(QStringLiteral("lumoraFrameFitter"), Qt::FindDirectChildrenOnly);
                };
                for (int i = 0; i < 500 && !framed(); ++i) test_support::Settle(10);
                EXPECT_TRUE(framed()) << "the window manager did not frame the editor: frame " << plat::WindowManagerFrame(e).has_value() << " fitter " << (e->findChild<QObject*>(QStringLiteral("lumoraFrameFitter"), Qt::FindDirectChildrenOnly) != nullptr) << " visible " << e->isVisible();
            }
            act(*e);
            e->close();
        });
        t.start(10);
        bar.cmdDiscription(38)->click();
        EXPECT_TRUE(seen);
    }
    // Answers the next modal dialog of that name with act.
    static void OnNextModal(const QString& name, std::function<void(QDialog&)> act) {
        auto* t = new QTimer;
        QObject::connect(t, &QTimer::timeout, [t, name, act] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d || d->objectName() != name) return;
            t->stop();
            t->deleteLater();
            act(*d);
            if (d->isVisible()) d->close();
        });
        t->start(10);
    }
};

TEST_F(BarAndEditorTest, MoveAndRenameShowOnTheBar) {
    ScriptedDialogs dialogs;
    auto bar = std::make_unique<frmLinkbar>();
    bar->Form_Load();
    bar->show();
    ASSERT_EQ(bar->cmdDiscription(4)->text(), QStringLiteral("ダイナミクス\n起動"));

    WithEditor(*bar, [&](frmSetting& e) {
        // Dyna from slot 4 to the empty slot 6.
        QPushButton* from = e.cmdDiscription(4);
        QPushButton* to = e.cmdDiscription(6);
        QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, from->rect().center());
        const QPoint a = from->mapTo(&e, from->rect().center()), b = to->mapTo(&e, to->rect().center());
        for (int i = 1; i <= 4; ++i) QTest::mouseMove(&e, a + (b - a) * i / 4);
        QTest::mouseRelease(&e, Qt::LeftButton, Qt::NoModifier, b);
        // Dyna-End on 5 renamed.
        e.findChild<QPushButton*>(QStringLiteral("optOption_1"))->click();
        OnNextModal(QStringLiteral("frmNameEditor"), [](QDialog& d) {
            d.findChild<QTextEdit*>(QStringLiteral("txtTitle"))->setPlainText(QStringLiteral("強制\n終了"));
            d.findChild<QPushButton*>(QStringLiteral("cmdUpdate"))->click();
        });
        e.cmdDiscription(5)->click();
        // システム設定: the per-tool settings show the tool's caption without "@".
        e.findChild<QPushButton*>(QStringLiteral("optOption_2"))->click();
        QString caption;
        OnNextModal(QStringLiteral("frmSetSystem"), [&caption](QDialog& d) {
            caption = d.findChild<QLabel*>(QStringLiteral("lblSystemName"))->text();
        });
        e.cmdDiscription(6)->click();
        EXPECT_EQ(caption, QStringLiteral("ダイナミクス起動"));
        // 環境設定 opens the environment options.
        bool envShown = false;
        OnNextModal(QStringLiteral("frmEnv"), [&envShown](QDialog&) { envShown = true; });
        e.findChild<QPushButton*>(QStringLiteral("cmdProcess_0"))->click();
        EXPECT_TRUE(envShown);
    });

    // The bar is shown again and reads the edited layout.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->cmdDiscription(6)->text(), QStringLiteral("ダイナミクス\n起動"));
    EXPECT_TRUE(bar->cmdDiscription(4)->isHidden() || bar->cmdDiscription(4)->text().isEmpty());
    EXPECT_EQ(bar->cmdDiscription(5)->text(), QStringLiteral("強制\n終了"));
    bar->hide();
}

} // namespace
