// The demo clinic as scripts/demo makes it: its layout fits the bar's first window, and the
// extended edition ("C000") starts on it, its options database made from the installed template.
#include "startup_fixture.h"

#include "bar/startup/basEnv.h"
#include "bar/startup/basLayout.h"
#include "bar/startup/frmLinkbar.h"
#include "fixtures/Programs.h"
#include "platform/Jet.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

class DemoMakerTest : public startup_test::BarFixture {
protected:
    // Runs the demo maker on this test's drive root; false when it is not built.
    bool MakeDemo(const QStringList& extra) {
        const QString maker = QDir(fixtures::BuildDir()).filePath(QStringLiteral("make_demo_clinic"));
        if (!QFileInfo(maker).isExecutable()) return false;
        QProcess p;
        p.start(maker, QStringList{env->root(), fixtures::BuildDir()} + extra);
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return true;
    }
};

TEST_F(DemoMakerTest, EveryButtonAndPanelOfTheDemoLiesInTheBarsFirstWindow) {
    if (!MakeDemo({})) GTEST_SKIP() << "make_demo_clinic is not built";
    frmLinkbar window;   // as designed, unless the demo placed it larger to show all of its layout
    QSize size = window.size();
    const QString placement = BarPath(QStringLiteral("RVWindow_") + plat::ComputerName() + QStringLiteral(".ini"));
    const QString w = plat::GetProfileString(placement, QStringLiteral("frmLinkbar"), QStringLiteral("WinWidth"));
    const QString h = plat::GetProfileString(placement, QStringLiteral("frmLinkbar"), QStringLiteral("WinHeight"));
    if (!w.isEmpty()) size = QSize(plat::TwipsToPixels(w.toInt()), plat::TwipsToPixels(h.toInt()));
    const QRect first(QPoint(0, 0), size);
    const layout::BarLayout l = layout::ReadBarLayout(layout::ToolListPath(), layout::LayoutFilePath());
    const auto px = [](const layout::TwipRect& r) {
        return QRect(plat::TwipsToPixels(r.left), plat::TwipsToPixels(r.top), plat::TwipsToPixels(r.width),
                     plat::TwipsToPixels(r.height));
    };
    int buttons = 0;
    for (int i = 0; i < layout::kSlots; ++i) {
        if (!l.buttons[static_cast<size_t>(i)].visible) continue;
        ++buttons;
        EXPECT_TRUE(first.contains(px(layout::SlotRect(i)))) << "slot " << i << " " << l.buttons[static_cast<size_t>(i)].tag.toStdString();
    }
    EXPECT_GE(buttons, 12);
    for (const layout::PanelView* p : {&l.info, &l.barcode}) {
        ASSERT_TRUE(p->visible);
        EXPECT_TRUE(first.contains(px(p->rect))) << p->slot;
    }
    // The button the README names first.
    bool dyna = false;
    for (const layout::SlotView& s : l.buttons) dyna = dyna || (s.visible && s.tag == QLatin1String("Dyna"));
    EXPECT_TRUE(dyna);
    EXPECT_EQ(plat::GetProfileString(layout::LayoutFilePath(), QStringLiteral("Info"), QStringLiteral("CompanyID")),
              QStringLiteral("C000"));
}

TEST_F(DemoMakerTest, TheExtendedEditionBuildsItsOptionsDatabaseFromTheInstalledTemplate) {
    if (!MakeDemo({})) GTEST_SKIP() << "make_demo_clinic is not built";
    ASSERT_TRUE(plat::FileExists(Rtn_EnvTemplateFile()));
    ASSERT_FALSE(plat::FileExists(Rtn_EnvDbFile()));
    const QString ini = BarPath(QStringLiteral("Lumora.ini"));
    BarState& b = gBar();
    b.gSetting.ClientDB = plat::GetProfileString(ini, QStringLiteral("System"), QStringLiteral("ClientDB"));
    b.gSetting.ServerDB = plat::GetProfileString(ini, QStringLiteral("System"), QStringLiteral("ServerDB"));
    b.gCompanyID = plat::GetProfileString(layout::LayoutFilePath(), QStringLiteral("Info"), QStringLiteral("CompanyID"));
    ASSERT_EQ(b.gCompanyID, QStringLiteral("C000"));

    Rtn_EnvLoad();
    ASSERT_TRUE(plat::FileExists(Rtn_EnvDbFile()));
    EXPECT_GT(b.gEnvOptions.size(), 1u);   // the options of the demo clinic's client database
    // The start-up check of the output-history database passes on the demo.
    EXPECT_NO_THROW(Rtn_CheckFinDbs());
    plat::jet::Connection cn;
    cn.OpenPath(Rtn_EnvDbFile());
    auto rs = cn.OpenRecordset(QStringLiteral("Select Count(*) As N From [_■FCRメニュー]"));
    EXPECT_GT(rs->Field(0).toLongLong(), 0);
    EXPECT_EQ(dialogs->count(), 0);

    // The template is never written: a second rebuild starts from the same empty file.
    const QByteArray before = env->readBytes(Rtn_EnvTemplateFile());
    Rtn_EnvRebuild();
    EXPECT_EQ(env->readBytes(Rtn_EnvTemplateFile()), before);
}

// The basic edition's bar shows no button of a tool that the tool list keeps for another edition
// (the patient outputs would end the bar there: the basic edition has no output history).
TEST_F(DemoMakerTest, TheBasicEditionPlacesNoToolOfTheExtendedEdition) {
    if (!MakeDemo({QStringLiteral("--company=C001")})) GTEST_SKIP() << "make_demo_clinic is not built";
    EXPECT_EQ(plat::GetProfileString(layout::LayoutFilePath(), QStringLiteral("Info"), QStringLiteral("CompanyID")),
              QStringLiteral("C001"));
    const std::vector<ToolRecord> tools = layout::ReadToolList(layout::ToolListPath());
    const layout::BarLayout l = layout::ReadBarLayout(layout::ToolListPath(), layout::LayoutFilePath());
    int buttons = 0;
    for (const layout::SlotView& s : l.buttons) {
        if (!s.visible || s.tag.isEmpty()) continue;
        ++buttons;
        for (const ToolRecord& t : tools) {
            if (t.Key != s.tag) continue;
            EXPECT_TRUE(t.Company.isEmpty() || t.Company == QLatin1String("C001")) << s.tag.toStdString();
        }
    }
    EXPECT_GE(buttons, 12);
}

TEST_F(DemoMakerTest, TheTemplateIsAnEmptyDatabaseAndIsNeverOverwritten) {
    const QString path = BarPath(QStringLiteral("環境設定（空）.mdb"));
    Rtn_CreateEnvTemplate(path);
    plat::jet::Connection cn;
    cn.OpenPath(path);
    EXPECT_TRUE(cn.Tables().empty());
    cn.Close();
    EXPECT_THROW(Rtn_CreateEnvTemplate(path), plat::Error);
}

} // namespace
