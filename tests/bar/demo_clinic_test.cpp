// The demo clinic as scripts/demo makes it: its layout fits the bar's first window, and the
// extended edition ("C000") starts on it, its options database made from the installed template.
#include "startup_fixture.h"

#include "bar/bridges/basFree.h"
#include "bar/bridges/frmKarteNoEditor.h"
#include "bar/startup/basEnv.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basRead.h"
#include "bar/startup/basLayout.h"
#include "bar/startup/frmLinkbar.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/OfficeFiles.h"
#include "fixtures/PatientFile.h"
#include "fixtures/Programs.h"
#include "platform/Process.h"
#include "platform/Workbook.h"
#include "platform/Jet.h"

#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

namespace {

class DemoMakerTest : public startup_test::BarFixture {
protected:
    // Runs the demo maker on this test's drive root; false when it is not built.
    bool MakeDemo(const QStringList& extra, QString* messages = nullptr) {
        const QString maker = QDir(fixtures::BuildDir()).filePath(QStringLiteral("make_demo_clinic"));
        if (!QFileInfo(maker).isExecutable()) return false;
        QProcess p;
        p.start(maker, QStringList{env->root(), fixtures::BuildDir()} + extra);
        EXPECT_TRUE(p.waitForFinished(120000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
        if (messages) *messages = err;
        return true;
    }
    // Runs the demo maker where it is to fail: its message.
    QString MakeDemoFails(const QStringList& extra) {
        QProcess p;
        p.start(QDir(fixtures::BuildDir()).filePath(QStringLiteral("make_demo_clinic")), QStringList{env->root(), fixtures::BuildDir()} + extra);
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_NE(p.exitCode(), 0);
        return QString::fromLocal8Bit(p.readAllStandardError());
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
    {
        plat::jet::Connection cn;
        cn.OpenPath(Rtn_EnvDbFile());
        auto rs = cn.OpenRecordset(QStringLiteral("Select Count(*) As N From [_■FCRメニュー]"));
        EXPECT_GT(rs->Field(0).toLongLong(), 0);
    }
    EXPECT_EQ(dialogs->count(), 0);

    // The template is never written: a second rebuild starts from the same empty file.
    const QByteArray before = env->readBytes(Rtn_EnvTemplateFile());
    Rtn_EnvRebuild();
    EXPECT_EQ(env->readBytes(Rtn_EnvTemplateFile()), before);
}

TEST_F(DemoMakerTest, EveryToolIsSetUpAndASecondSetUpKeepsLettersDatabasesAndSettings) {
    QString said;
    if (!MakeDemo({}, &said)) GTEST_SKIP() << "make_demo_clinic is not built";
    EXPECT_TRUE(said.contains(QStringLiteral("ダイナミクスの設定が完了しました。"))) << said.toStdString();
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
    // Started again on its clinic, the demo says nothing of the set-up.
    ASSERT_TRUE(MakeDemo({}, &said));
    EXPECT_TRUE(said.isEmpty()) << said.toStdString();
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

// The steps the README gives for the demo, on a fresh demo clinic: the examination guide from
// the clinic's real template, the chart-number change of the scanned cards of 123 and 400, and a
// restart of the same clinic without a word from the set-up or the bar's start.
TEST_F(DemoMakerTest, TheReadmeStepsWorkOnAFreshDemoClinic) {
    QString first;
    if (!MakeDemo({}, &first)) GTEST_SKIP() << "make_demo_clinic is not built";
    // Start-up as the bar runs it (without starting the companion programs).
    common::g().gComputerName = plat::ComputerName();
    common::g().gWindowFile = QStringLiteral("RVWindow_@.ini");
    Rtn_ReadBarSettings();
    Rtn_ReadInstallSettings();
    Rtn_InitLayoutFile();
    Rtn_LoadClinicInfo();
    Rtn_EnvLoad();
    Rtn_CheckFinDbs();
    EXPECT_EQ(dialogs->count(), 0);
    BarState& b = gBar();
    // The system folder, as the bar window reads it from the layout file when it loads.
    b.gSystemFolder = plat::GetProfileString(layout::LayoutFilePath(), QStringLiteral("Info"), QStringLiteral("SystemFolder"));
    ASSERT_EQ(b.gSystemFolder, QStringLiteral("c:\\vek\\"));

    // 検査のご案内: the build's template, title and all.
    const QString guide = QStringLiteral("c:\\vek\\ExamGuide\\検査のご案内.xls");
    QFile built(fixtures::BuiltTemplate(QStringLiteral("検査のご案内.xls")));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    EXPECT_EQ(env->readBytes(guide), built.readAll());
    plat::SetDocumentOpener([](const QString&, const QString&) { return 1L; });
    b.gMyDocuments = QStringLiteral("c:\\Users\\lumora\\Documents\\");
    plat::CreateFolder(b.gMyDocuments);
    Rtn_ExamGuideExport(guide);
    plat::SetDocumentOpener(nullptr);
    EXPECT_EQ(dialogs->count(), 0);
    {
        auto xl = plat::ExcelApplication::Create();
        plat::Worksheet& ws = xl->Workbooks().Open(b.gMyDocuments + QStringLiteral("検査のご案内A.xls")).Sheets(1);
        EXPECT_EQ(ws.Cell(2, 2).toString(), QStringLiteral("検　査　の　ご　案　内"));
        EXPECT_EQ(ws.Cell(24, 4).toString(), b.gClinicName);
    }

    // カルテ番号変更: the cards of 123 go to 456, then those of 400 to 123.
    const QString ini = QStringLiteral("c:\\vek\\CardReader\\ImageFiling.ini");
    const QString imageDb = plat::GetProfileString(ini, QStringLiteral("Connection"), QStringLiteral("DBPath")) +
                            plat::GetProfileString(ini, QStringLiteral("Connection"), QStringLiteral("DBName"));
    ASSERT_TRUE(plat::FileExists(imageDb)) << imageDb.toStdString();
    const auto cards = [&] {
        plat::jet::Connection cn;
        cn.OpenPath(imageDb);
        auto rs = cn.OpenRecordset(QStringLiteral("Select PersonalID, ImageID, FileName From tblDataImage Order By PersonalID, ImageID"));
        QStringList out;
        for (; !rs->EOF_(); rs->MoveNext())
            out << rs->Field(0).toString() + QLatin1Char('/') + rs->Field(1).toString() + QLatin1Char('/') +
                       plat::WinFileName(rs->Field(2).toString());
        return out;
    };
    ASSERT_EQ(cards(), (QStringList{"123/1/123_20240410_1.jpg", "123/2/123_20240605_1.jpg", "400/1/400_20240301_1.jpg"}));
    const std::vector<ToolRecord> tools = layout::ReadToolList(layout::ToolListPath());
    for (const auto& [from, to] : {std::pair{"123", "456"}, {"400", "123"}}) {
        dialogs->expectMessage(plat::vbYes, QStringLiteral("カルテ番号を一括で変更します。"))
            .expectMessage(plat::vbOK, QStringLiteral("カルテ番号の変更が完了しました。"));
        frmKarteNoEditor w(tools);
        w.txtKateNo(0)->setText(QString::fromUtf8(from));
        w.txtKateNo(1)->setText(QString::fromUtf8(to));
        w.Rtn_KarteNoChange();
    }
    EXPECT_EQ(cards(), (QStringList{"123/1/123_20240301_1.jpg", "456/1/456_20240410_1.jpg", "456/2/456_20240605_1.jpg"}));
    EXPECT_EQ(plat::ListDir(QStringLiteral("c:\\vek\\CardData\\Images\\*")),
              (QStringList{"123_20240301_1.jpg", "456_20240410_1.jpg", "456_20240605_1.dcm", "456_20240605_1.jpg"}));

    // A restart of the same clinic: the set-up runs again without a warning and keeps the cards.
    QString second;
    ASSERT_TRUE(MakeDemo({}, &second));
    for (const QString& out : {first, second}) {
        EXPECT_FALSE(out.contains(QStringLiteral("出来ませんでした"))) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("移行済み"))) << out.toStdString();
    }
    EXPECT_EQ(cards().size(), 3);
    const int boxes = dialogs->count();
    Rtn_ReadBarSettings();
    Rtn_InitLayoutFile();
    Rtn_LoadClinicInfo();
    Rtn_EnvLoad();
    Rtn_CheckFinDbs();
    EXPECT_EQ(dialogs->count(), boxes);
}

// The headless demo's patient open in Dynamics: the patient file holds the patient of the demo's
// Dynamics database (which the letter program reads), birth date and age alike.
TEST_F(DemoMakerTest, TheOpenPatientComesFromTheDemosDynamicsDatabase) {
    if (!MakeDemo({QStringLiteral("--open-patient=1231")})) GTEST_SKIP() << "make_demo_clinic is not built";
    const QString file = BarPath(QStringLiteral("カルテ番号.ini"));
    const auto key = [&file](const char* k) { return plat::GetProfileString(file, QStringLiteral("Patient.Info"), QString::fromLatin1(k)); };
    EXPECT_EQ(key("Status"), QStringLiteral("1"));
    EXPECT_EQ(key("KarteNo"), QStringLiteral("123"));
    EXPECT_EQ(key("KarteNoBranch"), QStringLiteral("1231"));
    plat::jet::Connection server;
    fixtures::OpenDb(server, fixtures::DefaultDynamicsPaths().serverDb);
    auto rs = server.OpenRecordset(QStringLiteral("Select 氏名, 年号, 生年, 月, 日 From 患者マスター Where カルテ番号 = 1231"));
    ASSERT_FALSE(rs->EOF_());
    const QDate birth = fixtures::FromEra(rs->Field(QStringLiteral("年号")).toString(), static_cast<int>(rs->Field(QStringLiteral("生年")).toLongLong()),
                                          static_cast<int>(rs->Field(QStringLiteral("月")).toLongLong()),
                                          static_cast<int>(rs->Field(QStringLiteral("日")).toLongLong()));
    EXPECT_EQ(key("Name"), rs->Field(QStringLiteral("氏名")).toString());
    rs->Close();
    ASSERT_TRUE(birth.isValid());
    EXPECT_EQ(key("Birth"), birth.toString(QStringLiteral("yyyy/MM/dd")));
    EXPECT_EQ(key("Age"), fixtures::AgeText(birth, QDate::currentDate()));
    // A chart number that the clinic does not have makes no patient file.
    EXPECT_FALSE(MakeDemoFails({QStringLiteral("--open-patient=9999")}).isEmpty());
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
