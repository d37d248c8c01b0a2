// The button dispatcher: the installed check, the keys exempt from it, every directly started
// tool, the fixed and user-configured functions, the bridges and the failure rule.
#include "launcher_fixture.h"

#include "bar/startup/basButton.h"
#include "fixtures/ClinicUtilityData.h"
#include "fixtures/DynamicsDb.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace launcher_test {
namespace {

// Shown by every tool key whose folder is not installed, and also used as the head of longer
// messages: the failed-start rule appends a blank line and the system error text, and the
// examination guide without its template appends a blank line alone.
const QString kNotInstalled = QStringLiteral("ソフトウェアがインストールされていません。");
// The answer of the keys this build does not carry out ("Set", the patient outputs and the
// orders); the tests expect it with the information icon.
const QString kNotAvailable = QStringLiteral("この機能は現在のバージョンでは使用できません。");
// Both lines come in one message, which the keys that need a patient (S-2-4, S-2-20a and the
// barcode panel) show with the information icon.
const QString kNoPatient = QStringLiteral("診療入力ページが開かれていません。\n先にダイナミクスが開いているかどうか確認して下さい。");

// Every test presses its key through the same button, so the dispatcher's result lands in the
// shared events list, dialog log and slot handles that the tests then read.
class DispatchTest : public LauncherTest {
protected:
    // Places the key on button 7 and presses it.
    void Press(const QString& key) {
        // Button 7 is reused by every press, so each press replaces the key of the one before it;
        // the button number has no effect on which tool is started.
        window.keys[7] = key;
        Rtn_ExecuteButton(7);
    }
    // Nested entries such as "Measurement\\Watcher" install the subfolder that the measurement
    // keys use. "ExamGuide" is left out, so F-1-7 still answers with its own message and the
    // launcher tools of the slot test are installed there separately.
    void InstallAll() {
        for (const char* f : {"PregnancyHistory", "WaitingStatus", "Guidance", "FrontDesk", "PrescriptionViewer", "Quellith",
                              "Certificate", "Toravel", "FamilyViewing", "StockManagement", "DiagnosisSwitch", "Mirelle",
                              "SchemaDrawing", "ConsultationCard", "CheckInNumber", "Measurement\\Watcher",
                              "Measurement\\Importer", "CardReader", "CardGallery", "RehabFindings", "BarcodeCheckIn",
                              "LabelPrinting", "PaymentMachine", "PaymentMachineInpatient", "FingerAuth", "HealthCheck",
                              "HealthCheckAdmin", "Reservation", "AddressBook"})
            Install(QString::fromUtf8(f));
    }
};

// One key with the whole command line expected after the "start[1] " prefix: the program path in
// quotes, and then the argument if the tool takes one.
struct DirectCase {
    const char* key;
    const char* commandLine;
};

// Chart number 1234 with its branch digit, clinic code 1312345.
const DirectCase kDirectCases[] = {
    {"F-1-3", R"("c:\vek\PregnancyHistory\PregnancyHistory.exe")"},
    {"F-1-6a", R"("c:\vek\WaitingStatus\WaitingStatus.exe")"},
    {"F-1-6b", R"("c:\vek\WaitingStatus\WaitingStatusSetup.exe")"},
    {"F-1-32", R"("c:\vek\PrescriptionViewer\PrescriptionViewer.exe")"},
    {"F-1-38", R"("c:\vek\Toravel\DynamicsStartList.exe")"},
    {"F-1-39", R"("c:\vek\FamilyViewing\FamilyViewing.exe")"},
    {"F-1-40", R"("c:\vek\StockManagement\StockManagement.exe")"},
    {"F-1-95", R"("c:\vek\DiagnosisSwitch\DiagnosisSwitch.exe")"},
    {"F-1-98", R"("c:\vek\Mirelle\Mirelle.exe")"},
    {"S-2-1b", R"("c:\vek\SchemaDrawing\SchemaList.exe")"},
    {"S-2-3a", R"("c:\vek\ConsultationCard\ConsultationCard.exe")"},
    {"S-2-5a", R"("c:\vek\Measurement\Watcher\MeasurementWatcher.exe")"},
    {"S-2-5c", R"("c:\vek\Measurement\Importer\MeasurementImporter.exe")"},
    {"S-2-14a", R"("c:\vek\CardReader\CardReader.exe")"},
    {"S-2-14b", R"("c:\vek\CardGallery\CardGallery.exe")"},
    {"S-2-18c", R"("c:\vek\RehabFindings\RehabFindings.exe")"},
    {"S-2-33", R"("c:\vek\LabelPrinting\LabelPrinting.exe")"},
    {"S-3-7a", R"("c:\vek\PaymentMachine\PaymentMachine.exe")"},
    {"S-3-7b", R"("c:\vek\PaymentMachineInpatient\PaymentMachineInpatient.exe")"},
    {"S-3-7c", R"("c:\vek\PaymentMachine\PaymentMachine.exe")"},
    {"S-3-9a", R"("c:\vek\FingerAuth\FingerAuth.exe")"},
    {"S-3-9c", R"("c:\vek\FingerAuth\FingerAuthRegister.exe")"},
    {"S-0-207", R"("c:\vek\PatientDisplay\PatientDisplay.exe")"},
    {"F-1-8", R"("c:\vek\Guidance\Guidance.exe" 1234)"},
    {"F-1-36", R"("c:\vek\Quellith\Zudodidaduze.exe" 1234)"},
    {"F-1-37", R"("c:\vek\Certificate\Certificate.exe" 1234)"},
    {"S-2-1a", R"("c:\vek\SchemaDrawing\SchemaDrawing.exe" 1312345)"},
    {"S-2-3b", R"("c:\vek\ConsultationCard\ConsultationCard.exe" uketuke)"},
};

// Each direct key has to give exactly one start event with its own command line, close the handle
// it got, and record no process id.
TEST_F(DispatchTest, EveryDirectlyStartedToolGetsItsCommandLine) {
    InstallAll();
    OpenPatient();
    // Only S-2-1a reads the clinic code, and its command line ends in 1312345.
    gBar().gClinicCode = QStringLiteral("1312345");
    for (const DirectCase& c : kDirectCases) {
        SCOPED_TRACE(c.key);
        // Clearing before each key makes every press be judged on its own events alone.
        events.clear();
        Press(QString::fromUtf8(c.key));
        EXPECT_EQ(events, QStringList({QStringLiteral("start[1] ") + QString::fromUtf8(c.commandLine)}));
        // A direct start is not kept in any slot, so its handle is closed at once.
        EXPECT_TRUE(closed.contains(lastHandle));   // nobody keeps a direct start
    }
    EXPECT_EQ(dialogs->count(), 0);
    // A non-zero id here would mean that a direct start was stored as a tracked process.
    for (long id : gBar().gProcessIds) EXPECT_EQ(id, 0);
}

// With no patient open, the chart argument is empty but the separating space is still written, so
// the command line ends in a blank after the quoted path.
TEST_F(DispatchTest, TheLetterProgramWithoutAPatientGetsACommandLineEndingInTheBlank) {
    InstallAll();
    Press(QStringLiteral("F-1-36"));
    EXPECT_EQ(events, QStringList({QStringLiteral(R"(start[1] "c:\vek\Quellith\Zudodidaduze.exe" )")}));
}

// S-0-212 has no action (see the next tests) and still counts, so the patient is refreshed before
// the key is even looked up.
TEST_F(DispatchTest, EachPressRefreshesThePatientFirst) {
    InstallAll();
    Press(QStringLiteral("F-1-3"));
    Press(QStringLiteral("S-0-212"));
    EXPECT_EQ(window.refreshes, 2);
}

// With nothing installed, unknown keys such as "X-9" get the same not-installed message as real
// tools, and nothing is started.
TEST_F(DispatchTest, ToolsThatAreNotInstalledAreNotStarted) {
    for (const char* key : {"F-1-3", "F-1-31", "S-2-7", "S-0-203", "X-9"}) {
        SCOPED_TRACE(key);
        dialogs->expectMessage(plat::vbOK, kNotInstalled);
        Press(QString::fromUtf8(key));
    }
    EXPECT_TRUE(events.isEmpty());
}

// None of these keys needs its tool folder. Each reaches a check of its own settings or a
// question, which is why the message shown differs from kNotInstalled.
TEST_F(DispatchTest, ExemptKeysRunWithoutTheirToolFolder) {
    // Nothing installed; each answers with its own message, never the not-installed one.
    const struct {
        const char* key;
        const char* message;
    } cases[] = {
        {"F-1", "ファイリング先のフォルダが指定されていません。"},
        {"F-1b", "ファイリング元のフォルダが指定されていません。"},
        {"F-2a", "ルモラ設定画面からファイルを設定して下さい。"},
        {"F-2i", "ルモラ設定画面からファイルを設定して下さい。"},
        {"F-3a", "ルモラ設定画面からファイルを設定して下さい。"},
        {"F-3j", "ルモラ設定画面からファイルを設定して下さい。"},
        {"Dyna", "ダイナミクスのクライアントファイルが見つかりませんでした。"},
        {"Dyna-e21", "旧ダイナミクスのクライアントファイルが見つかりませんでした。"},
        {"F-1-7", "ソフトウェアがインストールされていません。\n\n"},
        {"F-1-30", "処方せんの薬コードが指定されていません。"},
        {"F-4", "最適化する前にバックアップを取ります。よろしいですか。"},
    };
    // A server database path is given before the loop, so no key can stop at an empty server
    // setting.
    gBar().gSetting.ServerDB = QStringLiteral("c:\\DynaData\\DATA.mdb");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Answers whatever message comes with OK; the text is then checked afterwards against
        // lastMessage.
        dialogs->expectMessage(plat::vbOK);
        Press(QString::fromUtf8(c.key));
        EXPECT_EQ(dialogs->lastMessage(), QString::fromUtf8(c.message));
    }
    EXPECT_TRUE(events.isEmpty());
}

// These keys are accepted but do nothing: no start and no dialog.
TEST_F(DispatchTest, KeysWithoutAnActionEndThePress) {
    for (const char* key : {"S-0-212", "S-0-213", "S-0-252"}) Press(QString::fromUtf8(key));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(dialogs->count(), 0);
}

// The keys that the dispatcher hands to the launcher: the slot each one fills and the end of
// its command line (chart number 123, 1234 with its branch digit).
TEST_F(DispatchTest, LauncherKeysReachTheirSlotWithTheirSubCode) {
    // The launcher tools need their folders in addition to InstallAll.
    InstallAll();
    for (const char* f : {"FluReservation", "RehabPlan", "DocumentManagement", "MedicationGraph", "FindingsSchema",
                          "DiagnosisMemo", "ImageViewer"})
        Install(QString::fromUtf8(f));
    // Each option points to c:\dev\<option>.exe, so the end of a command line shows which option
    // supplied the program, for example "pAExeInspect.exe\" /123".
    for (const char* o : {"pAExeInspect", "pAExeReservation", "pAExeEDiogram", "pAExeEDiogram3", "pAExeCR_Vek",
                          "pAExePACS_Vek", "pAExeEPhalograph", "pAExeOrder"})
        Option(QString::fromUtf8(o), QStringLiteral("c:\\dev\\") + QString::fromUtf8(o) + QStringLiteral(".exe"));
    // S-0-203b and S-0-203c find their programs in ImageViewer2 and ImageViewer3 next to this
    // path, which is why their expected endings name those folders.
    Option(QStringLiteral("pAExeImageViewer"), QStringLiteral("c:\\vek\\ImageViewer\\ImageViewer.exe"));
    // This value is passed on as an argument: S-0-217a ends in "pAExePACS_Vek.exe\" ie 123".
    Option(QStringLiteral("pAExePACS_IE"), QStringLiteral("ie"));
    // The browser option and the two URLs feed the web keys, whose command lines end in query
    // strings such as "&ID=123&DATE=20240506&MODALITY=CR".
    Option(QStringLiteral("pWebBrowser"), QStringLiteral("1"));
    Option(QStringLiteral("pAURLCR"), QStringLiteral("http://cr"));
    Option(QStringLiteral("pAURLPACS"), QStringLiteral("http://pacs"));
    // IOS=1 gives S-0-250 its "IOS_" prefix and slot 249, while S-0-250a and S-0-250b use slots
    // 250 and 248.
    gBar().gSetting.IOS = 1;
    OpenPatient();

    // Several keys can share one slot and differ only by their sub-code: S-2-18a and S-2-18b both
    // fill slot 195 and end in ",1" and ",2". S-0-201a adds "/G00001" after the chart number.
    const struct {
        const char* key;
        int slot;
        const char* commandLineEnd;
    } cases[] = {
        {"S-2-7", 193, "FluReservation.exe\" 123"},   {"S-2-8", 194, "Reservation.exe\" 123"},
        {"S-2-18a", 195, "RehabPlan.exe\" 1234,1"},   {"S-2-18b", 195, "RehabPlan.exe\" 1234,2"},
        {"S-2-21", 196, "DocumentManagement.exe\""},  {"S-2-30", 197, "MedicationGraph.exe\" 123"},
        {"S-2-31", 198, "FindingsSchema.exe\" 123"},  {"S-2-32", 199, "DiagnosisMemo.exe\" 123"},
        {"S-0-201", 201, "pAExeInspect.exe\" /123"},  {"S-0-201a", 201, "pAExeInspect.exe\" /123/G00001"},
        {"S-0-202", 202, "pAExeReservation.exe\" 123"},
        {"S-0-203", 203, "ImageViewer\\ImageViewer.exe\" 123"},
        {"S-0-203b", 204, "ImageViewer2\\ImageViewer.exe\" 123"},
        {"S-0-203c", 205, "ImageViewer3\\ImageViewer.exe\" 123"},
        {"S-0-209", 209, "MainDiagnosisCheck.exe\""},
        {"S-0-210", 210, "pAExeEDiogram.exe\" 123"},  {"S-0-211", 211, "pAExeEDiogram.exe\" 123"},
        {"S-0-215", 215, "pAExeEDiogram3.exe\" -i 123"},
        {"S-0-216", 216, "&ID=123&DATE=20240506&MODALITY=CR"},
        {"S-0-217a", 217, "pAExePACS_Vek.exe\" ie 123"},
        {"S-0-224", 224, "?PatientID=123&StudyDate=2024/05/06"},
        {"S-0-229", 229, "?Patient-ID=123"},
        {"S-0-221", 221, "pAExeEPhalograph.exe\""},
        {"S-0-250", 249, "pAExeOrder.exe\" IOS_123"}, {"S-0-250a", 250, "pAExeOrder.exe\" 123"},
        {"S-0-250b", 248, "pAExeOrder.exe\" Label_123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        events.clear();
        Press(QString::fromUtf8(c.key));
        // Only the start events are compared, so any other event a key writes does not count.
        // Exactly one start has to take place.
        const QStringList starts = Only(QStringLiteral("start"));
        ASSERT_EQ(starts.size(), 1);
        EXPECT_TRUE(starts[0].endsWith(QString::fromUtf8(c.commandLineEnd))) << starts[0].toStdString();
        // The slot keeps the handle of its latest start, which is how the launcher can find that
        // program again later.
        EXPECT_EQ(HandleOfSlot(c.slot), lastHandle);
    }
    EXPECT_EQ(dialogs->count(), 0);

    // "S-0-217" itself writes the PACS hand-over file and starts nothing.
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\pacs")));
    Option(QStringLiteral("pAFolderPACS"), QStringLiteral("c:\\pacs\\"));
    events.clear();
    Press(QStringLiteral("S-0-217"));
    EXPECT_TRUE(Only(QStringLiteral("start")).isEmpty());
    EXPECT_TRUE(plat::FileExists(QStringLiteral("c:\\pacs\\ConnectInfo.inpatient")));
}

// --- The failure rule ---------------------------------------------------------------------------

TEST_F(DispatchTest, AMissingProgramIsSilentForDeviceKeysAndReportedForTools) {
    InstallAll();
    OpenPatient();
    // Every start fails from here on. The device key S-0-207 swallows the failure, while tool keys
    // report it.
    failStarts = true;
    Press(QStringLiteral("S-0-207"));
    EXPECT_EQ(dialogs->count(), 0);

    for (const char* key : {"F-1-3", "S-2-14a"}) {
        SCOPED_TRACE(key);
        dialogs->expectMessage(plat::vbOK);
        Press(QString::fromUtf8(key));
        // The message is the not-installed text, then a blank line, then the system's
        // file-not-found text, shown with the exclamation icon.
        EXPECT_EQ(dialogs->lastMessage(), kNotInstalled + QStringLiteral("\n\n") + plat::StandardErrorText(plat::err::FileNotFound));
        EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
    }
}

// --- Fixed functions ----------------------------------------------------------------------------

TEST_F(DispatchTest, DynaOpensTheClientDatabaseThroughTheShell) {
    // The client file has to exist: without it Dyna answers with its not-found message (see the
    // exempt keys).
    const QString client = QStringLiteral("c:\\dyna\\DYNA_cnt.mdb");
    ASSERT_TRUE(env->writeBytes(client, QByteArray("db")));
    gBar().gSetting.ClientDB = client;
    // SingleCore alone is not enough for the high-priority path; with no Access path known, the
    // file is opened through the shell with empty arguments.
    gBar().gSetting.SingleCore = 1;   // but no Access program known
    Press(QStringLiteral("Dyna"));
    EXPECT_EQ(events, QStringList({QStringLiteral("shell ") + client + QStringLiteral(" | ")}));
}

TEST_F(DispatchTest, DynaOnOneCoreStartsAccessWithHighPriorityOnTheClientDatabase) {
    // The space in the file name is why the client path must be quoted in the command line
    // expected below.
    const QString client = QStringLiteral("c:\\dyna\\DYNA cnt.mdb");
    const QString access = QStringLiteral("C:\\Program Files\\Microsoft Office\\Office16\\MSACCESS.EXE");
    ASSERT_TRUE(env->writeBytes(client, QByteArray("db")));
    ASSERT_TRUE(env->writeBytes(access, QByteArray("exe")));
    gBar().gSetting.ClientDB = client;
    gBar().gSetting.SingleCore = 1;
    gBar().gAccessPath = access;
    Press(QStringLiteral("Dyna"));
    // Event format: the program, " | ", then the arguments, here the quoted client database.
    EXPECT_EQ(events, QStringList({QStringLiteral("high[1] ") + access + QStringLiteral(" | \"") + client + QLatin1Char('"')}));
}

TEST_F(DispatchTest, DynaE21OpensTheOlderClientDatabase) {
    // Dyna-e21 uses this fixed path under the tool folder rather than any setting.
    const QString file = QStringLiteral("c:\\vek\\21eダイナ\\DYNA_cnt_21e.mdb");
    ASSERT_TRUE(env->writeBytes(file, QByteArray("db")));
    Press(QStringLiteral("Dyna-e21"));
    EXPECT_EQ(events, QStringList({QStringLiteral("shell ") + file + QStringLiteral(" | ")}));
}

TEST_F(DispatchTest, SetUnloadsTheBarShowsTheEditorAndShowsTheBarAgain) {
    // The message shown between unloading and showing the bar is kNotAvailable.
    dialogs->expectMessage(plat::vbOK, kNotAvailable);
    Press(QStringLiteral("Set"));
    EXPECT_EQ(events, QStringList({QStringLiteral("unload bar"), QStringLiteral("show bar")}));
}

// A layout editor during which the bar window object is replaced: the dispatcher must show the
// window that exists after the editor, never call the one that went away.
class ReplacingResponder : public plat::DialogResponder {
public:
    // Runs while a message box is open, which lets a test change the program's state at that
    // moment.
    std::function<void()> duringMessage;
    int message(const plat::MessageRequest&) override {
        if (duringMessage) duringMessage();
        return plat::vbOK;
    }
    // The other dialog kinds answer as cancelled or empty.
    std::optional<QString> input(const plat::InputRequest&) override { return std::nullopt; }
    QString folder(const QString&) override { return QString(); }
    QString file(const plat::FileRequest&) override { return QString(); }
    std::optional<long> colour(long) override { return std::nullopt; }
};

// The hooks are swapped to a second window while the message is open, so the show has to reach
// that new window. The old window only sees the unload.
TEST_F(DispatchTest, SetShowsTheWindowThatExistsAfterTheEditor) {
    FakeBarWindow next;
    QStringList nextEvents;
    next.events = &nextEvents;
    ReplacingResponder responder;
    responder.duringMessage = [&] { SetBarWindowHooks(&next); };
    plat::DialogResponder* previous = plat::CurrentDialogResponder();
    plat::SetDialogResponder(&responder);
    Press(QStringLiteral("Set"));
    // Restores the dialog handling the fixture set up, so that its dialog counts apply again.
    plat::SetDialogResponder(previous);
    EXPECT_EQ(events, QStringList({QStringLiteral("unload bar")}));
    EXPECT_EQ(nextEvents, QStringList({QStringLiteral("show bar")}));
}

// Answering No to the forced-end question has to stop the key before any event.
TEST_F(DispatchTest, DynaEndAsksBeforeItEndsAnything) {
    dialogs->expectMessage(plat::vbNo, QStringLiteral("ダイナミクスを強制終了します。"));
    Press(QStringLiteral("Dyna-End"));
    EXPECT_TRUE(events.isEmpty());
}

// --- User-configured functions ------------------------------------------------------------------

TEST_F(DispatchTest, FilingFolderOpensItselfWithoutAPatientAndThePatientsFolderWithOne) {
    // Without a patient the filing folder itself opens and no subfolder is made. With patient 123
    // the folder c:\filing\123 is created and opened, without a trailing backslash.
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\filing")));
    gBar().gSetting.FilingFolder = QStringLiteral("c:\\filing\\");
    Press(QStringLiteral("F-1"));
    EXPECT_EQ(events, QStringList({QStringLiteral("folder[1] c:\\filing\\")}));
    EXPECT_FALSE(plat::FolderExists(QStringLiteral("c:\\filing\\123")));

    events.clear();
    OpenPatient();
    Press(QStringLiteral("F-1"));
    EXPECT_EQ(events, QStringList({QStringLiteral("folder[1] c:\\filing\\123")}));
    EXPECT_TRUE(plat::FolderExists(QStringLiteral("c:\\filing\\123")));
}

TEST_F(DispatchTest, FilingSourceFolderOpensWithoutAPatientFolder) {
    // F-1b never adds a patient folder, even with a patient open.
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\scan")));
    gBar().gSetting.FilingSourceFolder = QStringLiteral("c:\\scan\\");
    OpenPatient();
    Press(QStringLiteral("F-1b"));
    EXPECT_EQ(events, QStringList({QStringLiteral("folder[1] c:\\scan\\")}));
    EXPECT_FALSE(plat::FolderExists(QStringLiteral("c:\\scan\\123")));

    // A filing folder that does not exist gives its not-found message instead of being created.
    gBar().gSetting.FilingFolder = QStringLiteral("c:\\nowhere\\");
    dialogs->expectMessage(plat::vbOK, QStringLiteral("ファイリング先のフォルダが見つかりませんでした。"));
    Press(QStringLiteral("F-1"));
}

TEST_F(DispatchTest, UserProgramsGetTheChartNumberWhenAskedTo) {
    // The letter after "F-2" picks the program index: F-2a is 1 and F-2i is 9. Only a program with
    // PassChart set gets " " plus the chart, which is blank without a patient; F-2i gets its bare
    // quoted path.
    BarSettings& s = gBar().gSetting;
    s.UserProgram[1] = QStringLiteral("c:\\My Tools\\a.exe");
    s.UserProgramPassChart[1] = 1;
    s.UserProgram[9] = QStringLiteral("c:\\tools\\i.exe");
    Press(QStringLiteral("F-2a"));   // no patient: the program and a blank
    OpenPatient();
    Press(QStringLiteral("F-2a"));
    Press(QStringLiteral("F-2i"));
    EXPECT_EQ(events, QStringList({QStringLiteral(R"(start[1] "c:\My Tools\a.exe" )"),
                                   QStringLiteral(R"(start[1] "c:\My Tools\a.exe" 123)"),
                                   QStringLiteral(R"(start[1] "c:\tools\i.exe")")}));
}

TEST_F(DispatchTest, UserFilesOpenThroughTheShell) {
    // F-3j maps to user file 10 and opens through the shell with no arguments.
    gBar().gSetting.UserFile[10] = QStringLiteral("c:\\docs\\manual.pdf");
    Press(QStringLiteral("F-3j"));
    EXPECT_EQ(events, QStringList({QStringLiteral("shell c:\\docs\\manual.pdf | ")}));
}

// --- Tools with steps of their own --------------------------------------------------------------

TEST_F(DispatchTest, KarteViewerWaitsASecondAfterTheHandOver) {
    // The one-second sleep comes before the start, giving the patient hand-over time to finish.
    InstallAll();
    OpenPatient();
    Press(QStringLiteral("F-1-97"));
    EXPECT_EQ(events, QStringList({QStringLiteral("sleep 1000"), QStringLiteral(R"(start[1] "c:\vek\Toravel\KarteViewer.exe")")}));
}

TEST_F(DispatchTest, FingerAuthEndRunsOnlyWhenTheForcedEndIsConfirmed) {
    InstallAll();
    // S-3-9b asks the same forced-end question as Dyna-End; No leaves no event at all.
    dialogs->expectMessage(plat::vbNo, QStringLiteral("ダイナミクスを強制終了します。"));
    Press(QStringLiteral("S-3-9b"));
    EXPECT_TRUE(events.isEmpty());

    dialogs->expectMessage(plat::vbYes, QStringLiteral("ダイナミクスを強制終了します。"));
    Press(QStringLiteral("S-3-9b"));
    EXPECT_EQ(events, QStringList({QStringLiteral("sleep 1000"), QStringLiteral(R"(start[1] "c:\vek\FingerAuth\FingerAuthEnd.exe")")}));
}

TEST_F(DispatchTest, MeasurementWatcherIsEndedByItsProgramNameWhenItIsThere) {
    // S-2-5b ends the watcher only when its program file is present, and then kills it by file
    // name rather than by path.
    InstallAll();
    Press(QStringLiteral("S-2-5b"));
    EXPECT_TRUE(events.isEmpty());
    ASSERT_TRUE(env->writeBytes(QStringLiteral("c:\\vek\\Measurement\\Watcher\\MeasurementWatcher.exe"), QByteArray("x")));
    Press(QStringLiteral("S-2-5b"));
    EXPECT_EQ(events, QStringList({QStringLiteral("kill MeasurementWatcher.exe")}));
}

TEST_F(DispatchTest, CheckInNumberNeedsAPatientAndAReceptionRow) {
    InstallAll();
    // Without a patient the key stops at once with the information icon.
    dialogs->expectMessage(plat::vbOK, kNoPatient);
    Press(QStringLiteral("S-2-4"));
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbInformation);

    // The patient is open but no server database is set, so no reception row can be found.
    OpenPatient();   // no server database: no reception row
    dialogs->expectMessage(plat::vbOK, QStringLiteral("この患者は受付に登録されていません。"));
    Press(QStringLiteral("S-2-4"));
    EXPECT_TRUE(events.isEmpty());
}

// Two reception rows for chart 1234 (123 with its branch digit), numbered 17 and 12. The lowest,
// 12, is passed, followed by the chart without its branch digit and the patient's name: "12,123,山田
// 太郎".
TEST_F(DispatchTest, CheckInNumberStartsTheToolWithTheLowestReceptionNumber) {
    InstallAll();
    OpenPatient();
    const QString server = QStringLiteral("c:\\dyna\\DYNA_svr.mdb");
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\dyna")));
    fixtures::CreateDynamicsServerDb(server);
    {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, server);
        fixtures::Insert(cn, QStringLiteral("受付テーブル"), {{QStringLiteral("カルテ番号"), plat::Value(1234)}, {QStringLiteral("受付番号"), plat::Value(17)}});
        fixtures::Insert(cn, QStringLiteral("受付テーブル"), {{QStringLiteral("カルテ番号"), plat::Value(1234)}, {QStringLiteral("受付番号"), plat::Value(12)}});
    }
    gBar().gSetting.ServerDB = server;
    Press(QStringLiteral("S-2-4"));
    EXPECT_EQ(events, QStringList({QStringLiteral(R"(start[1] "c:\vek\CheckInNumber\CheckInNumber.exe" 12,123,山田 太郎)")}));
}

// The first press is refused without a patient; after OpenPatient the label tool starts with no
// arguments.
TEST_F(DispatchTest, BarcodeLabelNeedsAPatient) {
    InstallAll();
    dialogs->expectMessage(plat::vbOK, kNoPatient);
    Press(QStringLiteral("S-2-20a"));
    OpenPatient();
    Press(QStringLiteral("S-2-20a"));
    EXPECT_EQ(events, QStringList({QStringLiteral(R"(start[1] "c:\vek\BarcodeCheckIn\BarcodeLabel.exe")")}));
}

// Desk a uses slot 181 and desk i uses slot 189. Handles are given out in order from 1001.
TEST_F(DispatchTest, FrontDeskDesksUseSlots181To189AndEndTheirEarlierStart) {
    InstallAll();
    Press(QStringLiteral("F-1-19a"));
    Press(QStringLiteral("F-1-19i"));
    EXPECT_EQ(HandleOfSlot(181), 1001);
    EXPECT_EQ(HandleOfSlot(189), 1002);
    events.clear();
    // Pressing a desk again ends its earlier start (handle 1001, exit code 0), waits 500 ms and
    // starts it again with its desk number 1. Slot 189 keeps its own handle 1002.
    Press(QStringLiteral("F-1-19a"));
    EXPECT_EQ(events, QStringList({QStringLiteral("terminate 1001 0"), QStringLiteral("sleep 500"),
                                   QStringLiteral(R"(start[1] "c:\vek\FrontDesk\FrontDesk.exe" 1)")}));
    // The third start gets handle 1003, and its process id is recorded as 1003 + 5000.
    EXPECT_EQ(PidOfSlot(181), 1003 + 5000);
    EXPECT_EQ(HandleOfSlot(189), 1002);
}

// CheckUp chooses the program and the argument form: 1 gives HealthCheckAdmin with "@0250,chart",
// 2 gives HealthCheckAdmin with "@0400,chart,date", and 0 gives HealthCheck with "@0400_2" and the
// patient's details. Without a patient only the admin program opens, with empty arguments. The
// arguments begin with a blank, hence the two spaces after "|".
TEST_F(DispatchTest, HealthCheckByVariant) {
    InstallAll();
    const struct {
        short checkUp;
        bool patient;
        const char* expected;
    } cases[] = {
        {1, true, R"(shell c:\vek\HealthCheckAdmin\DynL0032.exe |  @0250,123)"},
        {2, true, R"(shell c:\vek\HealthCheckAdmin\DynL0032.exe |  @0400,123,2024/05/06)"},
        {0, true,
         R"(shell c:\vek\HealthCheck\DynL0032.exe |  @0400_2,123,2024/05/06,山田 太郎,ヤマダ タロウ,1,1970/01/02,150-0001,東京都渋谷区)"},
        {1, false, R"(shell c:\vek\HealthCheckAdmin\DynL0032.exe | )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        gBar().gSetting.CheckUp = c.checkUp;
        if (c.patient) OpenPatient();
        else {
            // The patient record and the window's patient are both cleared, so the refresh at the
            // press cannot bring a patient back.
            gBar().gPatient.clear();
            window.noPatient = true;
        }
        events.clear();
        Press(QStringLiteral("S-2-12"));
        EXPECT_EQ(events, QStringList({QString::fromUtf8(c.expected)}));
    }
}

// The barcode panel of the bar window, as the dispatcher finds it by its controls' names.
class BarcodePanel {
public:
    // The dispatcher reads the box and the doctor list by these object names under a window named
    // "frmLinkbar", so the names must match exactly.
    BarcodePanel() {
        window_.setObjectName(QStringLiteral("frmLinkbar"));
        auto* layout = new QVBoxLayout(&window_);
        box = new QLineEdit(&window_);
        box->setObjectName(QStringLiteral("txt2_20_bpcode"));
        doctors = new QComboBox(&window_);
        doctors->setObjectName(QStringLiteral("cbo2_20_Doctor"));
        // The empty first entry carries code 0, which is written as an empty doctor field:
        // "…,1,0," rather than "…,1,0,0".
        doctors->addItem(QString(), 0);
        doctors->addItem(QStringLiteral("1　:　青木"), 1);
        doctors->addItem(QStringLiteral("3　:　森"), 3);
        layout->addWidget(box);
        layout->addWidget(doctors);
    }
    QLineEdit* box;
    QComboBox* doctors;

private:
    // Parent of the box, the list and the layout, so all three go away together with the panel.
    QWidget window_;
};

// Button -20 is the barcode panel, not a slot. Its command line is the box text, the BarcodeVisit
// and BarcodeCheckIn settings, then the doctor code.
TEST_F(DispatchTest, BarcodeCheckInHandsTheBoxAndTheChecksToTheToolAndWaitsForIt) {
    InstallAll();
    BarcodePanel panel;
    panel.box->setText(QStringLiteral("20240506001"));
    gBar().gSetting.BarcodeVisit = 1;
    gBar().gSetting.BarcodeCheckIn = 0;

    dialogs->expectMessage(plat::vbOK, kNoPatient);
    Rtn_ExecuteButton(-20);
    // Without a patient the scanned text is kept so that it can be used again.
    EXPECT_EQ(panel.box->text(), QStringLiteral("20240506001"));   // kept without a patient

    OpenPatient();
    panel.doctors->setCurrentIndex(0);
    Rtn_ExecuteButton(-20);
    // The dispatcher waits on the started handle 1001, then clears the box for the next scan.
    EXPECT_EQ(events, QStringList({QStringLiteral(R"(shell c:\vek\BarcodeCheckIn\BarcodeCheckIn.exe | 20240506001,1,0,)"),
                                   QStringLiteral("wait 1001 100000000")}));
    EXPECT_TRUE(panel.box->text().isEmpty());

    events.clear();
    panel.box->setText(QStringLiteral("555"));
    panel.doctors->setCurrentIndex(2);
    Rtn_ExecuteButton(-20);
    EXPECT_EQ(Only(QStringLiteral("shell")), QStringList({QStringLiteral(R"(shell c:\vek\BarcodeCheckIn\BarcodeCheckIn.exe | 555,1,0,3)")}));
}

// --- Bridges, orders and utilities -----------------------------------------------------------------

TEST_F(DispatchTest, PatientOutputTakesTheCurrentPatientEvenWithoutOne) {
    // Without a patient, entry 1 of the output list is an empty record; the list still holds two
    // entries.
    dialogs->expectMessage(plat::vbOK, kNotAvailable);
    Press(QStringLiteral("S-0-208"));
    ASSERT_EQ(gBar().gOutPatients.size(), 2u);
    EXPECT_EQ(gBar().gOutPatients[1], PatientRecord{});

    OpenPatient();
    const QString after = QStringLiteral("c:\\tools\\after.exe");
    ASSERT_TRUE(env->writeBytes(after, QByteArray("x")));
    // With a patient open, the after-reflect program is started (start[0], no arguments) once the
    // output list holds the current patient.
    gBar().gSetting.AfterReflectProgram = after;
    dialogs->expectMessage(plat::vbOK, kNotAvailable);
    Press(QStringLiteral("S-0-208"));
    EXPECT_EQ(gBar().gOutPatients[1], gBar().gPatient);
    EXPECT_EQ(events, QStringList({QStringLiteral("start[0] \"c:\\tools\\after.exe\"")}));
}

TEST_F(DispatchTest, PatientCardNeedsAPatient) {
    // The patient card refuses without a patient, so the output list stays at its single entry.
    dialogs->expectMessage(plat::vbOK, QStringLiteral("患者が指定されていません。"));
    Press(QStringLiteral("S-0-206"));
    EXPECT_EQ(gBar().gOutPatients.size(), 1u);

    OpenPatient();
    dialogs->expectMessage(plat::vbOK, kNotAvailable);
    Press(QStringLiteral("S-0-206"));
    ASSERT_EQ(gBar().gOutPatients.size(), 2u);
    EXPECT_EQ(gBar().gOutPatients[1], gBar().gPatient);
}

TEST_F(DispatchTest, OrdersAndTheFunctionsNotInThisBuildSaySoPlainly) {
    InstallAll();
    OpenPatient();
    // Each key shows kNotAvailable with the information icon. The order keys (every S-0-2xx key
    // except S-0-260) also copy the current patient into gOutPatient first.
    for (const char* key : {"S-0-219", "S-0-220", "S-0-225", "S-0-226", "S-0-227", "S-0-231", "S-0-260"}) {
        SCOPED_TRACE(key);
        gBar().gOutPatient.clear();
        dialogs->expectMessage(plat::vbOK, kNotAvailable);
        Press(QString::fromUtf8(key));
        EXPECT_EQ(dialogs->messages().last().icon(), plat::vbInformation);
        const bool order = QString::fromUtf8(key).startsWith(QLatin1String("S-0-2")) && QLatin1String(key) != QLatin1String("S-0-260");
        if (order) {
            EXPECT_EQ(gBar().gOutPatient, gBar().gPatient);
        }
    }
}

TEST_F(DispatchTest, ExamGuideNeedsItsTemplate) {
    // The tool folder is installed but the template is missing, so the message is kNotInstalled
    // followed by a blank line.
    Install(QStringLiteral("ExamGuide"));
    dialogs->expectMessage(plat::vbOK);
    Press(QStringLiteral("F-1-7"));
    EXPECT_EQ(dialogs->lastMessage(), kNotInstalled + QStringLiteral("\n\n"));

    // With the template in place, the guide is written into gMyDocuments under the template's name
    // with "A" added.
    fixtures::WriteExamGuideTestTemplate(QStringLiteral("c:\\vek\\ExamGuide\\検査のご案内.xls"));
    gBar().gMyDocuments = QStringLiteral("c:\\vek\\");
    Press(QStringLiteral("F-1-7"));
    EXPECT_TRUE(plat::FileExists(QStringLiteral("c:\\vek\\検査のご案内A.xls")));
}

} // namespace
} // namespace launcher_test
