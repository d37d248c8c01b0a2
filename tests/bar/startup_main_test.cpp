/*
 * Gtest cases for the bar's start-up, its reading of the settings file, the ending of Korrith and
 * Access, and the fatal-error routine. StartUpTest puts an executable shell script at Korrith.exe
 * that logs each start. Its helpers install the sample clinic's databases, write the layout file
 * and add option rows before a test calls Rtn_StartUp or Main. Messages go through the fixture's
 * dialogs object: each test queues the answers it expects and then checks the recorded texts and
 * icons. The last two tests run Main's event loop and use timers or an event filter to see how far
 * the start had got at chosen moments.
 */
#include "bar/startup/basEnv.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basToolKey.h"
#include "bar/startup/frmLinkbar.h"
#include "common/basDbcn.h"
#include "fixtures/DynamicsDb.h"
#include "platform/Jet.h"
#include "platform/Process.h"
#include "startup_fixture.h"
#include "support/ProgramStart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

using startup_test::BarFixture;

namespace {

// The text every fatal-error box begins with; tests match it exactly and then look for the error
// number that follows it.
const QString kFatal = QStringLiteral("予期せぬエラーが発生しました。製作会社に連絡をして下さい。");

// Fixture for tests that go through the start; every test sees a Korrith.exe whose starts can be
// counted through KorrithStarts.
class StartUpTest : public BarFixture {
protected:
    // The base SetUp runs first. The script wraps its parameter text in brackets, so a start with
    // no parameters logs "[]" and a start with "end" logs "[end]".
    void SetUp() override {
        BarFixture::SetUp();
        // Korrith stand-in: records each start's parameter text, one line per start.
        InstallScript(BarPath(QStringLiteral("Korrith.exe")),
                      "#!/bin/sh\nexec 2>/dev/null\necho \"[$LUMORA_COMMAND_LINE]\" >> \"$(dirname \"$0\")/korrith.log\"\n");
    }

    // Writes the text through the test environment, then adds owner execute permission to the
    // matching local file so the shell can run it. Its ASSERT_TRUE macros return only from this
    // helper, not from the calling test.
    void InstallScript(const QString& winPath, const char* text) {
        ASSERT_TRUE(env->writeBytes(winPath, QByteArray(text)));
        QFile f(env->local(winPath));
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser));
    }

    // The Dynamics databases of the sample clinic, named in Lumora.ini, and the options template.
    fixtures::DynamicsPaths InstallClinic() {
        // The sample clinic's client and server database paths go into the System section, where
        // the start reads ClientDB and ServerDB.
        const fixtures::DynamicsPaths p = fixtures::MakeSampleClinic();
        BarIni(QStringLiteral("System"), QStringLiteral("ClientDB"), p.clientDb);
        BarIni(QStringLiteral("System"), QStringLiteral("ServerDB"), p.serverDb);
        fixtures::CreateEnvTemplateDb(Rtn_EnvTemplateFile());
        plat::jet::Connection client;
        fixtures::OpenDb(client, p.clientDb);
        // Empties the environment-settings table of the client database, so each test adds only
        // the option rows it needs.
        client.Execute(QStringLiteral("Delete From [_■環境設定]"));
        client.Close();
        return p;
    }

    void Layout(const QString& companyId) {
        ASSERT_TRUE(env->writeCp932(BarPath(QStringLiteral("ルモラ.ini")),
                                    QStringLiteral("[Info]\nCompanyID=%1\nSystemFolder=c:\\vek\\\n\n[System]\n").arg(companyId)));
    }

    // Adds one option row, with its number, key and value, to the client database, closing the
    // connection afterwards.
    void AddOption(const QString& clientDb, long seq, const QString& key, const QString& value) {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, clientDb);
        fixtures::AddEnvOption(cn, seq, key, value);
        cn.Close();
    }

    // The Korrith starts seen so far; waits a little for the started scripts to write.
    QStringList KorrithStarts(int expected) {
        // The loop re-reads the whole log on every pass, splits it into lines, skips empty ones
        // and trims each line.
        QElapsedTimer t;
        t.start();
        for (;;) {
            QStringList lines =
                env->readCp932(BarPath(QStringLiteral("korrith.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (QString& l : lines) l = l.trimmed();
            // Returns as soon as at least expected lines are present. When expected is 0 it waits
            // 150 ms, so a start that should not have happened has time to write. In every case it
            // gives up after 5 s and returns what it has.
            if ((expected > 0 && lines.size() >= expected) || (expected == 0 && t.elapsed() >= 150) || t.elapsed() > 5000)
                return lines;
            QThread::msleep(20);
        }
    }
};

// A start with an empty command line returns Normal, fills the globals from the clinic, writes a
// default layout file, starts Korrith once with no parameters and shows no message.
TEST_F(StartUpTest, NormalStartOnTheSampleClinic) {
    const fixtures::DynamicsPaths p = InstallClinic();
    ScopedCommandLine cmd{QString()};

    EXPECT_EQ(Rtn_StartUp(), StartMode::Normal);

    const BarState& b = gBar();
    EXPECT_EQ(common::g().gAppTitle, QStringLiteral("ルモラ"));
    EXPECT_EQ(common::g().gWindowFile, QStringLiteral("RVWindow_@.ini"));
    EXPECT_TRUE(b.gMyDocuments.endsWith(QLatin1Char('\\')));
    EXPECT_TRUE(b.gSetModeFile.isEmpty());
    EXPECT_EQ(b.gSetting.ClientDB, p.clientDb);
    EXPECT_EQ(b.gSetting.ServerDB, p.serverDb);
    EXPECT_EQ(b.gSetting.DataReflection, 1);
    // The missing layout file is written with its defaults: the standard edition.
    EXPECT_TRUE(plat::FileExists(BarPath(QStringLiteral("ルモラ.ini"))));
    EXPECT_EQ(b.gCompanyID, QStringLiteral("C001"));
    EXPECT_EQ(b.gEnvOptions.size(), 1u);
    EXPECT_EQ(b.gClinicName, fixtures::DynaClinic().name);
    EXPECT_EQ(b.gClinicCode, fixtures::DynaClinic().code);
    EXPECT_EQ(KorrithStarts(1), QStringList{QStringLiteral("[]")});
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(StartUpTest, ExtendedEditionLoadsTheOptionsStore) {
    const fixtures::DynamicsPaths p = InstallClinic();
    // Stored as "true", this option reads back as "-1". It can be looked up either by key with
    // number 0 or by number 206 with an empty key. Together with the row the start holds in a
    // plain start, this makes 3 options.
    AddOption(p.clientDb, 206, QStringLiteral("pAppPromech"), QStringLiteral("true"));
    AddOption(p.clientDb, 0, QStringLiteral("pAFinDbs"), QString());
    Layout(QStringLiteral("C000"));
    ScopedCommandLine cmd{QString()};

    EXPECT_EQ(Rtn_StartUp(), StartMode::Normal);

    EXPECT_EQ(gBar().gCompanyID, QStringLiteral("C000"));
    EXPECT_TRUE(plat::FileExists(Rtn_EnvDbFile()));
    EXPECT_EQ(gBar().gEnvOptions.size(), 3u);
    EXPECT_EQ(Rtn_GetEnv(QStringLiteral("pAppPromech"), 0), QStringLiteral("-1"));
    EXPECT_EQ(Rtn_GetEnv(QString(), 206), QStringLiteral("-1"));
    EXPECT_EQ(KorrithStarts(1).size(), 1);
}

// With the output-history option naming a database that does not exist, the start shows the file
// name in an exclamation box, ends the program and never starts Korrith.
TEST_F(StartUpTest, MissingOutputHistoryDatabaseEndsTheBar) {
    const fixtures::DynamicsPaths p = InstallClinic();
    AddOption(p.clientDb, 0, QStringLiteral("pAFinDbs"), QStringLiteral("c:\\DynaData\\DynL0010.mdb"));
    Layout(QStringLiteral("C000"));
    ScopedCommandLine cmd{QString()};

    dialogs->expectMessage(plat::vbOK, QStringLiteral("DynL0010.mdbが設置されていません。"));
    EXPECT_THROW(Rtn_StartUp(), plat::ProgramEnded);
    EXPECT_EQ(dialogs->messages().at(0).icon(), plat::vbExclamation);
    EXPECT_TRUE(KorrithStarts(0).isEmpty());
}

TEST_F(StartUpTest, PresentOutputHistoryDatabasePasses) {
    const fixtures::DynamicsPaths p = InstallClinic();
    AddOption(p.clientDb, 0, QStringLiteral("pAFinDbs"), QStringLiteral("c:\\DynaData\\DynL0010.mdb"));
    // The same option passes once that database file exists.
    plat::jet::CreateDatabase(QStringLiteral("c:\\DynaData\\DynL0010.mdb"));
    Layout(QStringLiteral("C000"));
    ScopedCommandLine cmd{QString()};
    EXPECT_EQ(Rtn_StartUp(), StartMode::Normal);
}

// OtherInstance takes the instance guard first. The refusal then comes before the settings are
// read, which is why ClientDB stays empty.
TEST_F(StartUpTest, SecondInstanceIsRefused) {
    InstallClinic();
    ScopedCommandLine cmd{QString()};
    // Another process holds the bar's instance guard on this drive root.
    const OtherInstance other(QStringLiteral("Lumora"));
    ASSERT_TRUE(other.holds());

    dialogs->expectMessage(plat::vbOK, QStringLiteral("当システムは既に起動されています。"));
    EXPECT_THROW(Rtn_StartUp(), plat::ProgramEnded);
    EXPECT_EQ(dialogs->messages().at(0).text, QStringLiteral("当システムは既に起動されています。"));
    EXPECT_EQ(dialogs->messages().at(0).icon(), plat::vbExclamation);
    EXPECT_TRUE(gBar().gSetting.ClientDB.isEmpty());
}

// A lowercase "/set/" prefix followed by a path means settings mode. If that file is missing, the
// start returns End after a message holding the text, a line break and the path. It writes no
// layout file and starts no Korrith.
TEST_F(StartUpTest, SettingsModeWithMissingFileEndsBeforeReadingAnything) {
    InstallClinic();
    const QString missing = QStringLiteral("c:\\Dynamics\\NONE.mdb");
    ScopedCommandLine cmd(QStringLiteral("/set/") + missing);

    dialogs->expectMessage(plat::vbOK, QStringLiteral("指定したファイルが見つかりません。"));
    EXPECT_EQ(Rtn_StartUp(), StartMode::End);

    EXPECT_EQ(dialogs->lastMessage(), QStringLiteral("指定したファイルが見つかりません。\n") + missing);
    EXPECT_TRUE(gBar().gSetting.ClientDB.isEmpty());
    EXPECT_FALSE(plat::FileExists(BarPath(QStringLiteral("ルモラ.ini"))));
    EXPECT_TRUE(KorrithStarts(0).isEmpty());
}

// In settings mode the path after "/set/" becomes both gSetModeFile and the client database, and
// Korrith is not started.
TEST_F(StartUpTest, SettingsModeWithExistingFileStartsNothing) {
    const fixtures::DynamicsPaths p = InstallClinic();
    ScopedCommandLine cmd(QStringLiteral("/set/") + p.clientDb);

    EXPECT_EQ(Rtn_StartUp(), StartMode::Settings);
    EXPECT_EQ(gBar().gSetModeFile, p.clientDb);
    EXPECT_EQ(gBar().gSetting.ClientDB, p.clientDb);
    EXPECT_TRUE(KorrithStarts(0).isEmpty());
}

TEST_F(StartUpTest, SettingsModeOfAFirstSetUpWithTheFingerScanToolReachesTheOptionsWindow) {
    // Before the first set-up: the finger-scan tool installed, no client database in Lumora.ini
    // and no options database.
    const fixtures::DynamicsPaths p = InstallClinic();
    Layout(QStringLiteral("C000"));
    BarIni(QStringLiteral("System"), QStringLiteral("ClientDB"), QString());
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\vek\\") + Rtn_ToolFolderName(QStringLiteral("S-3-9a"))));
    ASSERT_FALSE(plat::FileExists(Rtn_EnvDbFile()));
    ScopedCommandLine cmd(QStringLiteral("/set/") + p.clientDb);
    EXPECT_EQ(Rtn_StartUp(), StartMode::Settings);
    EXPECT_EQ(dialogs->count(), 0);
    EXPECT_EQ(gBar().gEnvOptions.size(), 1u);
    EXPECT_TRUE(KorrithStarts(0).isEmpty());
}

TEST_F(StartUpTest, OtherCommandLinesStartTheBarNormally) {
    const fixtures::DynamicsPaths p = InstallClinic();
    // The prefix must match exactly. "/SET/" in uppercase, "set/" without the slash and any other
    // text such as "12345" all start the bar normally with no settings file.
    for (const QString& line : {QStringLiteral("/SET/") + p.clientDb, QStringLiteral("set/") + p.clientDb,
                                QStringLiteral("12345")}) {
        ScopedCommandLine cmd(line);
        EXPECT_EQ(Rtn_StartUp(), StartMode::Normal) << line.toStdString();
        EXPECT_TRUE(gBar().gSetModeFile.isEmpty());
    }
}

TEST_F(StartUpTest, MissingKorrithEndsTheBarWithTheErrorBox) {
    InstallClinic();
    // With Korrith.exe gone, its start fails and the program ends with the fatal box carrying the
    // number 53.
    ASSERT_TRUE(plat::DeleteFile(BarPath(QStringLiteral("Korrith.exe"))));
    ScopedCommandLine cmd{QString()};
    dialogs->expectMessage(plat::vbOK, kFatal);
    EXPECT_THROW(Rtn_StartUp(), plat::ProgramEnded);
    EXPECT_TRUE(dialogs->lastMessage().contains(QStringLiteral("(53) ")));
}

// What the start had done at the bar window's first paint and at the first modal window.
struct StartWatch : QObject {
    // Watches events on every object of the application from construction until destruction. The
    // callback reports how many Korrith starts have been logged so far.
    explicit StartWatch(std::function<int()> korrithStarts) : korrith(std::move(korrithStarts)) {
        qApp->installEventFilter(this);
    }
    ~StartWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        // Only the first paint of the object named frmLinkbar is recorded. It captures the clinic
        // name and the Korrith count at that moment.
        if (e->type() == QEvent::Paint && !painted && o->objectName() == QLatin1String("frmLinkbar")) {
            painted = true;
            clinicAtPaint = gBar().gClinicName;
            korrithAtPaint = korrith();
        }
        // Returning false lets every event reach its target unchanged.
        return false;
    }
    std::function<int()> korrith;
    bool painted = false;
    QString clinicAtPaint;
    int korrithAtPaint = -1;
};

// The tool list that the bar window's load reads.
void WriteToolList(TestEnv& env, const QString& path) {
    // Two comma-separated entries in CP932 with CRLF line ends, the form the bar window's load
    // reads.
    ASSERT_TRUE(env.writeCp932(path, QStringLiteral("Info,患者情報,\r\nSet,ルモラ@設定,-2147483633\r\n")));
}

void DeleteBarWindow() {
    // Its own popups go with it.
    QWidget* bar = nullptr;
    // Keeps the last top-level frmLinkbar it finds; if there is none, bar stays null and the
    // delete does nothing.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<frmLinkbar*>(w)) bar = w;
    delete bar;
}

// A normal start paints the bar window first; the clinic record, the options store and Korrith
// follow right after, in their order.
TEST_F(StartUpTest, NormalStartPaintsTheBarBeforeTheClinicRecordAndKorrith) {
    InstallClinic();
    WriteToolList(*env, BarPath(QStringLiteral("AllSystems.ini")));
    ScopedCommandLine cmd{QString()};
    const QString korrithLog = env->local(BarPath(QStringLiteral("korrith.log")));
    // Counts 1 once korrith.log exists and 0 before that, which is enough here because a single
    // start is expected.
    StartWatch watch([&] { return QFile::exists(korrithLog) ? 1 : 0; });
    QElapsedTimer t;
    t.start();
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        // Every 20 ms, this exits the application's event loop once the bar has painted, the
        // clinic name is set and Korrith has logged. The 10 s limit keeps a stalled start from
        // hanging the test.
        if ((watch.painted && !gBar().gClinicName.isEmpty() && QFile::exists(korrithLog)) || t.elapsed() > 10000) QCoreApplication::exit(0);
    });
    done.start(20);

    Main();

    EXPECT_TRUE(watch.painted);
    // At the first paint the clinic name was still empty and Korrith had not logged, yet both were
    // done by the time the loop ended.
    EXPECT_TRUE(watch.clinicAtPaint.isEmpty());
    EXPECT_EQ(watch.korrithAtPaint, 0);
    EXPECT_EQ(gBar().gClinicName, fixtures::DynaClinic().name);
    EXPECT_EQ(KorrithStarts(1), QStringList{QStringLiteral("[]")});
    EXPECT_EQ(dialogs->count(), 0);
    DeleteBarWindow();
}

// A bar that must ask for its client database finishes its start before the environment options
// window opens, as a bar that needs no set-up finishes it before anything of its window runs.
TEST_F(StartUpTest, TheStartIsCompleteBeforeTheBarAsksForItsClientDatabase) {
    InstallClinic();
    WriteToolList(*env, BarPath(QStringLiteral("AllSystems.ini")));
    // An empty ClientDB makes the bar ask for its client database in a modal window.
    BarIni(QStringLiteral("System"), QStringLiteral("ClientDB"), QString());
    ScopedCommandLine cmd{QString()};
    // Both values start at ones that no real reading gives, so a modal window that never opened
    // fails both checks.
    QString clinicAtAsk = QStringLiteral("unset");
    int korrithAtAsk = -1;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Every 10 ms, closes any modal window after noting the clinic name and Korrith count at
        // that moment. KorrithStarts(1) may wait up to 5 s inside this timer.
        if (QWidget* m = QApplication::activeModalWidget()) {
            clinicAtAsk = gBar().gClinicName;
            korrithAtAsk = KorrithStarts(1).size();
            m->close();
        }
    });
    closer.start(10);

    EXPECT_THROW(Main(), plat::ProgramEnded);   // closed without a set-up

    EXPECT_EQ(clinicAtAsk, fixtures::DynaClinic().name);
    EXPECT_EQ(korrithAtAsk, 1);
    DeleteBarWindow();
}

// ---- Lumora.ini --------------------------------------------------------------------------

class BarSettingsTest : public BarFixture {};

// With no keys written, DataReflection reads as 1 and the other numbers and paths as 0 or empty.
TEST_F(BarSettingsTest, EmptyKeysReadAsTheirEmptyValues) {
    Rtn_ReadBarSettings();
    const BarSettings& s = gBar().gSetting;
    EXPECT_EQ(s.DataReflection, 1);
    EXPECT_EQ(s.CSS, 0);
    EXPECT_TRUE(s.ClientDB.isEmpty());
    EXPECT_TRUE(s.NoticeBarDB.isEmpty());
}

TEST_F(BarSettingsTest, IntegerKeysConvertAsNumbers) {
    struct Case { const char* text; short value; };
    // Numbers are trimmed and rounded half to even, so "2.5" gives 2 and "3.5" gives 4. The cases
    // run up to 32767 and down to -32768, the ends of the short range.
    const Case cases[] = {{"0", 0}, {"1", 1}, {" 2 ", 2}, {"-3", -3}, {"2.5", 2}, {"3.5", 4}, {"32767", 32767}, {"-32768", -32768}};
    for (const Case& c : cases) {
        BarIni(QStringLiteral("System"), QStringLiteral("DataReflection"), QString::fromUtf8(c.text));
        // FileFlg9 in section F-2 goes to element 9 of UserProgramPassChart, so both fields are
        // checked with the same text.
        BarIni(QStringLiteral("F-2"), QStringLiteral("FileFlg9"), QString::fromUtf8(c.text));
        Rtn_ReadBarSettings();
        EXPECT_EQ(gBar().gSetting.DataReflection, c.value) << c.text;
        EXPECT_EQ(gBar().gSetting.UserProgramPassChart[9], c.value) << c.text;
    }
}

TEST_F(BarSettingsTest, EveryKeyLandsInItsField) {
    BarIni(QStringLiteral("F-1"), QStringLiteral("Folder"), QStringLiteral("c:\\filing"));
    BarIni(QStringLiteral("F-1"), QStringLiteral("Folder2"), QStringLiteral("c:\\scan"));
    BarIni(QStringLiteral("F-2"), QStringLiteral("File3"), QStringLiteral("c:\\p3.exe"));
    BarIni(QStringLiteral("F-2"), QStringLiteral("FileFlg3"), QStringLiteral("1"));
    BarIni(QStringLiteral("F-3"), QStringLiteral("File10"), QStringLiteral("c:\\f10.pdf"));
    BarIni(QStringLiteral("F-4"), QStringLiteral("SingleCore"), QStringLiteral("1"));
    BarIni(QStringLiteral("F-1-7"), QStringLiteral("Maximize"), QStringLiteral("1"));
    BarIni(QStringLiteral("F-1-30"), QStringLiteral("MCode5"), QStringLiteral("620000001"));
    BarIni(QStringLiteral("F-1-31"), QStringLiteral("Folder"), QStringLiteral("c:\\addr"));
    BarIni(QStringLiteral("S-0-223"), QStringLiteral("File"), QStringLiteral("1"));
    BarIni(QStringLiteral("S-0-223"), QStringLiteral("Format"), QStringLiteral("3"));
    BarIni(QStringLiteral("S-0-206"), QStringLiteral("Check3"), QStringLiteral("1"));
    BarIni(QStringLiteral("S-0-259"), QStringLiteral("m2"), QStringLiteral("3,4,cap.ini,x"));
    BarIni(QStringLiteral("S-0-210"), QStringLiteral("NonClose"), QStringLiteral("1"));
    BarIni(QStringLiteral("S-0-216"), QStringLiteral("Pattern"), QStringLiteral("2"));
    BarIni(QStringLiteral("S-0-222"), QStringLiteral("Pattern"), QStringLiteral("1"));
    // Check2 in S-2-20 sets BarcodeCheckIn only; BarcodeVisit keeps 0.
    BarIni(QStringLiteral("S-2-20"), QStringLiteral("Check2"), QStringLiteral("1"));
    BarIni(QStringLiteral("S-0-208"), QStringLiteral("File"), QStringLiteral("c:\\after.exe"));
    BarIni(QStringLiteral("System"), QStringLiteral("CROrderTab"), QStringLiteral("2"));
    // The Mirelle program's settings file lies in its folder beside the bar's.
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\vek\\") + Rtn_ToolFolderName(QStringLiteral("F-1-98"))));
    // NoticeBarDB is not read from the bar's file but from SystemDB in the System section of
    // Mirelle.ini, inside the folder given for "F-1-98".
    Ini(QStringLiteral("c:\\vek\\") + Rtn_ToolFolderName(QStringLiteral("F-1-98")) + QStringLiteral("\\Mirelle.ini"),
        QStringLiteral("System"), QStringLiteral("SystemDB"), QStringLiteral("c:\\notice\\notice.mdb"));

    Rtn_ReadBarSettings();
    const BarSettings& s = gBar().gSetting;
    EXPECT_EQ(s.FilingFolder, QStringLiteral("c:\\filing"));
    EXPECT_EQ(s.FilingSourceFolder, QStringLiteral("c:\\scan"));
    EXPECT_EQ(s.UserProgram[3], QStringLiteral("c:\\p3.exe"));
    EXPECT_EQ(s.UserProgramPassChart[3], 1);
    EXPECT_EQ(s.UserFile[10], QStringLiteral("c:\\f10.pdf"));
    EXPECT_EQ(s.OptimizeSingleCore, 1);
    EXPECT_EQ(s.ExamGuideMaximize, 1);
    EXPECT_EQ(s.DrugCode[5], QStringLiteral("620000001"));
    EXPECT_EQ(s.AddressListFolder, QStringLiteral("c:\\addr"));
    EXPECT_EQ(s.Fcr3FileKind, 1);
    EXPECT_EQ(s.Fcr3BirthFormat, 3);
    EXPECT_EQ(s.PromechOption[3], 1);
    EXPECT_EQ(s.CaptureSet[2], QStringLiteral("3,4,cap.ini,x"));
    EXPECT_EQ(s.EcgNonClose, 1);
    EXPECT_EQ(s.CrPattern, 2);
    EXPECT_EQ(s.Fcr2Pattern, 1);
    EXPECT_EQ(s.BarcodeCheckIn, 1);
    EXPECT_EQ(s.BarcodeVisit, 0);
    EXPECT_EQ(s.AfterReflectProgram, QStringLiteral("c:\\after.exe"));
    EXPECT_EQ(s.CROrderTab, 2);
    EXPECT_EQ(s.NoticeBarDB, QStringLiteral("c:\\notice\\notice.mdb"));
}

TEST_F(BarSettingsTest, BadIntegerEndsANormalStartWithTheErrorBox) {
    struct Case { const char* text; const char* number; };
    // "abc" cannot be read as a number and 40000 exceeds the short range. Each ends a normal read
    // with the fatal box, carrying 13 and 6 respectively, and an exclamation icon. The expected
    // message is queued again on each pass.
    for (const Case& c : {Case{"abc", "(13) "}, Case{"40000", "(6) "}}) {
        BarIni(QStringLiteral("System"), QStringLiteral("CSS"), QString::fromUtf8(c.text));
        dialogs->expectMessage(plat::vbOK, kFatal);
        EXPECT_THROW(Rtn_ReadBarSettings(), plat::ProgramEnded) << c.text;
        EXPECT_TRUE(dialogs->lastMessage().contains(QString::fromUtf8(c.number))) << dialogs->lastMessage().toStdString();
        EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
    }
}

TEST_F(BarSettingsTest, BadIntegerReadsAsEmptyInSettingsModeSoTheWindowCanRepairIt) {
    BarIni(QStringLiteral("System"), QStringLiteral("CSS"), QStringLiteral("abc"));
    BarIni(QStringLiteral("System"), QStringLiteral("DataReflection"), QStringLiteral("x"));
    BarIni(QStringLiteral("System"), QStringLiteral("SingleCore"), QStringLiteral("1"));
    // A non-empty gSetModeFile is what switches to settings-mode reading. Bad numbers then fall
    // back to their empty values, CSS 0 and DataReflection 1, without a message, while a valid
    // SingleCore 1 is still read.
    gBar().gSetModeFile = QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb");
    Rtn_ReadBarSettings();
    EXPECT_EQ(gBar().gSetting.CSS, 0);
    EXPECT_EQ(gBar().gSetting.DataReflection, 1);
    EXPECT_EQ(gBar().gSetting.SingleCore, 1);
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(BarSettingsTest, DatabasePasswordComesFromTheInstallation) {
    Rtn_ReadInstallSettings();
    // The password is empty until the Install section's DatabasePassword key is set.
    EXPECT_TRUE(gBar().gDbPassword.isEmpty());
    BarIni(QStringLiteral("Install"), QStringLiteral("DatabasePassword"), QStringLiteral("pw-of-this-site"));
    Rtn_ReadInstallSettings();
    EXPECT_EQ(gBar().gDbPassword, QStringLiteral("pw-of-this-site"));
}

// ---- Korrith, Dynamics and Access ---------------------------------------------------------

class EndDynamicsTest : public StartUpTest {
protected:
    // An "Access" process that the force-quit must end.
    void StartFakeAccess() {
        // The script sleeps 30 s, long enough to be seen running and then ended. The loop below
        // polls up to 5 s for the image to appear.
        InstallScript(QStringLiteral("c:\\office\\MSACCESS.EXE"), "#!/bin/sh\nsleep 30\n");
        const long h = plat::ShellExecute(QStringLiteral("c:\\office\\MSACCESS.EXE"));
        ASSERT_NE(h, 0);
        plat::CloseHandle(h);
        QElapsedTimer t;
        t.start();
        while (!plat::IsImageRunning(QStringLiteral("MSACCESS.EXE")) && t.elapsed() < 5000) QThread::msleep(20);
        ASSERT_TRUE(plat::IsImageRunning(QStringLiteral("MSACCESS.EXE")));
    }
    void TearDown() override {
        // Kills any process left by a test that answered No before the base TearDown runs.
        plat::KillByImageName(QStringLiteral("MSACCESS.EXE"));
        StartUpTest::TearDown();
    }
};

// The question asked before a force-quit in modes 1 and 2.
const QString kForceQuit = QStringLiteral("ダイナミクスを強制終了します。よろしいですか。");

TEST_F(EndDynamicsTest, ModeZeroStopsKorrithWithoutAQuestion) {
    // Mode 0 returns 0, starts Korrith with "end" and asks nothing.
    EXPECT_EQ(Rtn_EndDynamics(0), 0);
    EXPECT_EQ(KorrithStarts(1), QStringList{QStringLiteral("[end]")});
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(EndDynamicsTest, AnsweredNoStartsNothing) {
    StartFakeAccess();
    // For modes 1 and 2, answering No returns vbNo, starts no Korrith and leaves the process
    // running. The message is a Yes/No question with an information icon and a two-line note
    // appended.
    for (short mode : {1, 2}) {
        dialogs->expectMessage(plat::vbNo, kForceQuit);
        EXPECT_EQ(Rtn_EndDynamics(mode), plat::vbNo);
    }
    const plat::MessageRequest& m = dialogs->messages().at(0);
    EXPECT_EQ(m.buttons(), plat::vbYesNo);
    EXPECT_EQ(m.icon(), plat::vbInformation);
    EXPECT_EQ(m.text, kForceQuit + QStringLiteral("\n（念のために診療入力画面は閉じてスタート画面を表示しておいて\n　下さい。）"));
    EXPECT_TRUE(KorrithStarts(0).isEmpty());
    EXPECT_TRUE(plat::IsImageRunning(QStringLiteral("MSACCESS.EXE")));
}

TEST_F(EndDynamicsTest, ModeOneStopsEverythingAndEndsTheBar) {
    StartFakeAccess();
    dialogs->expectMessage(plat::vbYes, kForceQuit);
    // Mode 1 answered Yes starts Korrith with "end", ends the process and then ends the program.
    EXPECT_THROW(Rtn_EndDynamics(1), plat::ProgramEnded);
    EXPECT_EQ(KorrithStarts(1), QStringList{QStringLiteral("[end]")});
    EXPECT_FALSE(plat::IsImageRunning(QStringLiteral("MSACCESS.EXE")));
}

TEST_F(EndDynamicsTest, ModeTwoForceQuitsAccessOnly) {
    StartFakeAccess();
    dialogs->expectMessage(plat::vbYes, kForceQuit);
    // Mode 2 answered Yes ends the process and returns vbYes, without starting Korrith.
    EXPECT_EQ(Rtn_EndDynamics(2), plat::vbYes);
    EXPECT_FALSE(plat::IsImageRunning(QStringLiteral("MSACCESS.EXE")));
    EXPECT_TRUE(KorrithStarts(0).isEmpty());
}

TEST_F(StartUpTest, AccessPathIsFoundInTheOfficeFolderOrLeftEmpty) {
    Rtn_GetAccessPath();
    // With no MSACCESS.EXE installed the path stays empty. Of the Office12 and Office16 copies
    // installed next, the Office16 path is chosen.
    EXPECT_TRUE(gBar().gAccessPath.isEmpty());
    InstallScript(QStringLiteral("C:\\Program Files\\Microsoft Office\\Office12\\MSACCESS.EXE"), "#!/bin/sh\n");
    InstallScript(QStringLiteral("C:\\Program Files\\Microsoft Office\\Office16\\MSACCESS.EXE"), "#!/bin/sh\n");
    Rtn_GetAccessPath();
    EXPECT_EQ(gBar().gAccessPath, QStringLiteral("C:\\Program Files\\Microsoft Office\\Office16\\MSACCESS.EXE"));
}

TEST_F(StartUpTest, SingleCoreWithoutAccessLeavesThePathEmptySilently) {
    InstallClinic();
    // With SingleCore 1 and no Access installed, the start still returns Normal, leaves the path
    // empty and shows no message.
    BarIni(QStringLiteral("System"), QStringLiteral("SingleCore"), QStringLiteral("1"));
    ScopedCommandLine cmd{QString()};
    EXPECT_EQ(Rtn_StartUp(), StartMode::Normal);
    EXPECT_TRUE(gBar().gAccessPath.isEmpty());
    EXPECT_EQ(dialogs->count(), 0);
}

// ---- The fatal-error routine ---------------------------------------------------------------

class FatalErrorTest : public BarFixture {};

TEST_F(FatalErrorTest, RollsBackAnOpenTransactionBeforeEnding) {
    const QString db = QStringLiteral("c:\\data\\t.mdb");
    plat::CreateFolder(QStringLiteral("c:\\data"));
    plat::jet::CreateDatabase(db);
    {
        plat::jet::Connection setup;
        setup.OpenPath(db);
        setup.CreateTable(QStringLiteral("T"), {{QStringLiteral("A"), plat::jet::ColType::Long}});
        setup.Close();
    }
    // The connection is held in a unique_ptr and passed by its address, so the routine can work on
    // the very connection the test holds.
    auto cn = std::make_unique<plat::jet::Connection>();
    cn->OpenPath(db);
    cn->BeginTrans();
    // The insert is inside an open transaction; the empty table read at the end shows it was
    // rolled back.
    cn->Execute(QStringLiteral("Insert Into T (A) Values (1)"));

    dialogs->expectMessage(plat::vbOK, kFatal);
    EXPECT_THROW(Rtn_ErrorRollbackEnd(plat::Error(3260, QStringLiteral("component text")), &cn), plat::ProgramEnded);
    // Either the pointer was emptied or the connection is no longer open; both pass.
    EXPECT_FALSE(cn && cn->State() == plat::jet::adStateOpen);
    const QString text = dialogs->lastMessage();
    // The box shows the fatal text, a blank line and then the number in parentheses. The error's
    // own text is left out.
    EXPECT_TRUE(text.startsWith(kFatal + QStringLiteral("\n\n(3260) ")));
    EXPECT_FALSE(text.contains(QStringLiteral("component text")));

    plat::jet::Connection check;
    check.OpenPath(db);
    auto rs = check.OpenRecordset(QStringLiteral("Select * From T"));
    EXPECT_TRUE(rs->EOF_());
}

TEST_F(FatalErrorTest, ClosedOrEmptyConnectionJustEnds) {
    auto closed = std::make_unique<plat::jet::Connection>();
    std::unique_ptr<plat::jet::Connection> none;
    // One expected message is queued for each of the three calls below.
    dialogs->expectMessage(plat::vbOK, kFatal).expectMessage(plat::vbOK, kFatal).expectMessage(plat::vbOK, kFatal);
    // A closed connection, an empty pointer and no connection at all each end the program with the
    // fatal box, with no rollback to do.
    EXPECT_THROW(Rtn_ErrorRollbackEnd(plat::Error(13, QString()), &closed), plat::ProgramEnded);
    EXPECT_THROW(Rtn_ErrorRollbackEnd(plat::Error(13, QString()), &none), plat::ProgramEnded);
    EXPECT_THROW(Rtn_ErrorRollbackEnd(plat::Error(13, QString())), plat::ProgramEnded);
}

} // namespace
