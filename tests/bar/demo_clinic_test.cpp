// The demo clinic as scripts/demo makes it: its layout fits the bar's first window, and the
// extended edition ("C000") starts on it, its options database made from the installed template.
#include "startup_fixture.h"

#include "bar/startup/basEnv.h"
#include "bar/startup/basLayout.h"
#include "bar/startup/frmLinkbar.h"
#include "fixtures/Programs.h"
#include "platform/Jet.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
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
    // The clinic set-up made the options database and linked its five Dynamics tables.
    ASSERT_TRUE(plat::FileExists(Rtn_EnvDbFile()));
    {
        plat::jet::Connection links;
        links.OpenPath(Rtn_EnvDbFile());
        for (const char* t : {"患者マスター", "受診症状", "受診症状血圧", "受診症状検尿", "小児科_成長"}) {
            bool linked = false;
            for (const auto& info : links.Tables())
                if (info.name == QString::fromUtf8(t)) linked = info.isLink;
            EXPECT_TRUE(linked) << t;
        }
        links.Close();
    }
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

TEST_F(DemoMakerTest, EveryToolIsSetUpAndASecondSetUpKeepsLettersDatabasesAndSettings) {
    if (!MakeDemo({})) GTEST_SKIP() << "make_demo_clinic is not built";
    const QString letterIni = QStringLiteral("c:\\vek\\Quellith\\Zudodidaduze.ini");
    const QString letterDb = QStringLiteral("c:\\DynaData\\vek\\Quellith\\Zudodidaduze.mdb");
    EXPECT_EQ(plat::GetProfileString(letterIni, QStringLiteral("System"), QStringLiteral("SystemDB")), letterDb);
    // The letter database reads the patient through its links and holds the demo's two letters.
    const auto count = [&](const QString& sql) {
        plat::jet::Connection cn;
        cn.OpenPath(letterDb);
        auto rs = cn.OpenRecordset(sql);
        const long long n = rs->Field(0).toLongLong();
        rs->Close();
        cn.Close();
        return n;
    };
    EXPECT_GT(count(QStringLiteral("Select Count(*) From 患者マスター")), 0);
    EXPECT_EQ(count(QStringLiteral("Select Count(*) From 診療情報提供書データ")), 2);
    for (const char* t : {"診療情報提供書1.xls", "診療情報提供書2.xls", "封筒横.doc", "封筒縦.doc"})
        EXPECT_TRUE(plat::FileExists(QStringLiteral("c:\\DynaData\\vek\\Quellith\\Template\\") + QString::fromUtf8(t))) << t;
    // The bar reads the Mirelle tool's server database at its start.
    EXPECT_EQ(plat::GetProfileString(QStringLiteral("c:\\vek\\Mirelle\\Mirelle.ini"), QStringLiteral("System"), QStringLiteral("SystemDB")),
              QStringLiteral("c:\\DynaData\\vek\\Mirelle\\Mirelle.mdb"));

    // A letter saved meanwhile, a template edited at the server, then the set-up again.
    {
        plat::jet::Connection cn;
        cn.OpenPath(letterDb);
        cn.Execute(QStringLiteral("Insert Into 診療情報提供書データ (PersonalID, IDate) Values ('123-1', '2025/01/10')"));
        cn.Close();
    }
    const QString tmpl = QStringLiteral("c:\\DynaData\\vek\\Quellith\\Template\\封筒縦.doc");
    const QByteArray shipped = env->readBytes(tmpl);
    env->writeBytes(tmpl, "edited");
    QMap<QString, QByteArray> settings;
    QDirIterator it(plat::ToLocal(QStringLiteral("c:\\vek")), {QStringLiteral("*.ini")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        settings.insert(p, f.readAll());
    }
    ASSERT_TRUE(MakeDemo({}));
    EXPECT_EQ(count(QStringLiteral("Select Count(*) From 診療情報提供書データ")), 3);
    EXPECT_EQ(env->readBytes(tmpl), shipped);
    for (auto i = settings.cbegin(); i != settings.cend(); ++i) {
        if (i.key().contains(QLatin1String("RVWindow_")) || i.key().endsWith(QLatin1String("Lumora.ini"))) continue;
        QFile f(i.key());
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), i.value()) << i.key().toStdString();
    }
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
