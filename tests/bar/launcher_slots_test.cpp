// The tracked launch: every row of the slot table, the ending of an earlier start, the web
// viewers' queries and the PACS hand-over file.
#include "launcher_fixture.h"

#include "bar/startup/basRenkei.h"

#include <QSet>

namespace launcher_test {
namespace {

// Drives Rtn_ToolLaunch through the LauncherTest fixture's recorded events. Each key and sub code
// picks a row of the launch table. That row gives the slot where the process handle and id are
// stored, and the command line built from the options SetOptions fills and the patient OpenPatient
// opens. A start sleeps 500 ms and then records the quoted program with its arguments. Starting
// again in an occupied slot first terminates the earlier process. One test runs every case, and
// another checks that each table row has a case. The rest cover the viewer URLs, missing or
// failing programs, and the PACS hand-over file, which starts nothing.
struct SlotCase {
    const char* key;
    // Sub code passed with the key; empty when the key takes none.
    const char* sub;
    // Slot for the handle and the process id; the sub codes of one key can differ, as S-0-210 uses
    // 210, 211 and 215.
    int slot;
    // Expected text after "start[1] " in the event log.
    const char* commandLine;
};

// Chart number 123 (1234 with its branch digit), visit 2024/05/06, the options of SetOptions().
const SlotCase kSlotCases[] = {
    {"S-2-7", "", 193, R"("c:\vek\FluReservation\FluReservation.exe" 123)"},
    {"S-2-8", "", 194, R"("c:\vek\Reservation\Reservation.exe" 123)"},
    {"S-2-18", "1", 195, R"("c:\vek\RehabPlan\RehabPlan.exe" 1234,1)"},
    {"S-2-18", "2", 195, R"("c:\vek\RehabPlan\RehabPlan.exe" 1234,2)"},
    {"S-2-21", "", 196, R"("c:\vek\DocumentManagement\DocumentManagement.exe")"},
    {"S-2-30", "", 197, R"("c:\vek\MedicationGraph\MedicationGraph.exe" 123)"},
    {"S-2-31", "", 198, R"("c:\vek\FindingsSchema\FindingsSchema.exe" 123)"},
    {"S-2-32", "", 199, R"("c:\vek\DiagnosisMemo\DiagnosisMemo.exe" 123)"},
    {"S-0-201", "", 201, R"("C:\Program Files\Inspect\Inspect.exe" /123)"},
    {"S-0-201a", "", 201, R"("C:\Program Files\Inspect\Inspect.exe" /123/G00001)"},
    {"S-0-202", "", 202, R"("c:\dev\Reserve.exe" 123)"},
    {"S-0-203", "", 203, R"("c:\vek\ImageViewer1\ImageViewer.exe" 123)"},
    {"S-0-203b", "", 204, R"("c:\vek\ImageViewer2\ImageViewer.exe" 123)"},
    {"S-0-203c", "", 205, R"("c:\vek\ImageViewer3\ImageViewer.exe" 123)"},
    {"S-0-209", "", 209, R"("c:\vek\MainDiagnosisCheck\MainDiagnosisCheck.exe")"},
    {"S-0-210", "1", 210, R"("c:\ecg\Ecg.exe" 123)"},
    {"S-0-210", "2", 211, R"("c:\ecg\Ecg.exe" 123)"},
    {"S-0-210", "3", 215, R"("c:\ecg3\Ecg3.exe" -i 123)"},
    {"S-0-216", "", 216,
     R"("c:\vek\Browser\Browser.exe" http://cr.local/view?USER=dr%20a&PASSWORD=p%26w%22d&ID=123&DATE=20240506&MODALITY=CR)"},
    {"S-0-217", "1", 217, R"("c:\vek\Browser\Browser.exe" C:\Program Files\Internet Explorer\iexplore.exe 123)"},
    {"S-0-217", "2", 224, R"("c:\vek\Browser\Browser.exe" http://pacs.local/view?PatientID=123&StudyDate=2024/05/06)"},
    {"S-0-217", "3", 229, R"("c:\vek\Browser\Browser.exe" http://pacs.local/view?Patient-ID=123)"},
    {"S-0-221", "", 221, R"("c:\eeg\Eeg.exe")"},
    {"S-0-250", "1", 250, R"("c:\order\Order.exe" 123)"},
    {"S-0-250", "2", 249, R"("c:\order\Order.exe" IOS_123)"},
    {"S-0-250", "3", 248, R"("c:\order\Order.exe" Label_123)"},
};

class SlotTest : public LauncherTest {
protected:
    // webBrowser picks the viewer form: "1" gives the Browser.exe lines of the table, and "0"
    // gives iexplore.exe with the URL in quotes.
    void SetOptions(const QString& webBrowser = QStringLiteral("1")) {
        Option(QStringLiteral("pAExeInspect"), QStringLiteral("C:\\Program Files\\Inspect\\Inspect.exe"));
        Option(QStringLiteral("pAExeReservation"), QStringLiteral("c:\\dev\\Reserve.exe"));
        Option(QStringLiteral("pAExeImageViewer"), QStringLiteral("c:\\vek\\ImageViewer1\\ImageViewer.exe"));
        Option(QStringLiteral("pAExeEDiogram"), QStringLiteral("c:\\ecg\\Ecg.exe"));
        Option(QStringLiteral("pAExeEDiogram3"), QStringLiteral("c:\\ecg3\\Ecg3.exe"));
        Option(QStringLiteral("pWebBrowser"), webBrowser);
        Option(QStringLiteral("pAExeCR_Vek"), QStringLiteral("c:\\vek\\Browser\\Browser.exe"));
        Option(QStringLiteral("pAExeCR_IE"), QStringLiteral("C:\\Program Files\\Internet Explorer\\iexplore.exe"));
        Option(QStringLiteral("pAURLCR"), QStringLiteral("http://cr.local/view"));
        // User and password hold a blank, an ampersand and a quote, so the CR URL must show them
        // encoded: dr a becomes dr%20a, and p&w"d becomes p%26w%22d.
        Option(QStringLiteral("pAUserCR"), QStringLiteral("dr a"));
        Option(QStringLiteral("pAPassCR"), QStringLiteral("p&w\"d"));
        Option(QStringLiteral("pAExePACS_Vek"), QStringLiteral("c:\\vek\\Browser\\Browser.exe"));
        Option(QStringLiteral("pAExePACS_IE"), QStringLiteral("C:\\Program Files\\Internet Explorer\\iexplore.exe"));
        Option(QStringLiteral("pAURLPACS"), QStringLiteral("http://pacs.local/view"));
        Option(QStringLiteral("pAExeEPhalograph"), QStringLiteral("c:\\eeg\\Eeg.exe"));
        Option(QStringLiteral("pAIniEPhalograph"), QStringLiteral("c:\\eeg\\Eeg.ini"));
        Option(QStringLiteral("pAExeOrder"), QStringLiteral("c:\\order\\Order.exe"));
        Option(QStringLiteral("pAFolderPACS"), QStringLiteral("c:\\pacs\\"));
        // With IOS at 1, S-0-250 sub 2 gives IOS_123; with 0 it gives IOS2_123,1234.
        gBar().gSetting.IOS = 1;
    }
};

TEST_F(SlotTest, EveryRowStartsItsCommandLineInItsSlot) {
    SetOptions();
    OpenPatient();
    for (const SlotCase& c : kSlotCases) {
        SCOPED_TRACE(std::string(c.key) + " (" + c.sub + ")");
        // State is reset and refilled for each row so no slot holds an earlier handle; otherwise
        // the repeated slots 195 and 201 would add a terminate event.
        ResetBarState();
        gBar().gSystemFolder = Sys();
        SetOptions();
        OpenPatient();
        events.clear();

        Rtn_ToolLaunch(QString::fromUtf8(c.key), QString::fromUtf8(c.sub));

        // Exactly two events per row: the 500 ms sleep, then the start.
        EXPECT_EQ(events, QStringList({QStringLiteral("sleep 500"), QStringLiteral("start[1] ") + QString::fromUtf8(c.commandLine)}));
        EXPECT_EQ(HandleOfSlot(c.slot), lastHandle);
        // The expected id lies 5000 above the handle, which ties the stored id to this same start.
        EXPECT_EQ(PidOfSlot(c.slot), lastHandle + 5000);
    }
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(SlotTest, TheTestTableCoversEveryRowOfTheSlotTable) {
    QSet<QString> tested;
    // Cases are keyed as "key/sub"; a table row with sub "*" is compared with an empty sub, so it
    // matches a case whose sub is "".
    for (const SlotCase& c : kSlotCases) tested.insert(QString::fromUtf8(c.key) + QLatin1Char('/') + QString::fromUtf8(c.sub));
    for (const LaunchSlot& row : Rtn_LaunchTable()) {
        if (row.slot == 0) continue;   // the hand-over file, tested below
        const QString sub = row.sub == QLatin1String("*") ? QString() : row.sub;
        EXPECT_TRUE(tested.contains(row.key + QLatin1Char('/') + sub)) << row.key.toStdString() << " " << sub.toStdString();
        // Every slot lies in 181..250, the range whose handles are indexed as slot − 181.
        EXPECT_GE(row.slot, 181);
        EXPECT_LE(row.slot, 250);
    }
}

// With webBrowser 0 both viewers start iexplore.exe with the URL quoted, and with IOS 0 the order
// tool's sub 2 passes IOS2_123,1234.
TEST_F(SlotTest, TheOtherFormsOfTheWebViewersAndTheOrderTool) {
    SetOptions(QStringLiteral("0"));
    gBar().gSetting.IOS = 0;
    OpenPatient();
    Rtn_ToolLaunch(QStringLiteral("S-0-216"), QString());
    Rtn_ToolLaunch(QStringLiteral("S-0-217"), QStringLiteral("3"));
    Rtn_ToolLaunch(QStringLiteral("S-0-250"), QStringLiteral("2"));
    EXPECT_EQ(Only(QStringLiteral("start")),
              QStringList({QStringLiteral(R"(start[1] "C:\Program Files\Internet Explorer\iexplore.exe" )"
                                          R"("http://cr.local/view?USER=dr%20a&PASSWORD=p%26w%22d&ID=123&DATE=20240506&MODALITY=CR")"),
                           QStringLiteral(R"(start[1] "C:\Program Files\Internet Explorer\iexplore.exe" "http://pacs.local/view?Patient-ID=123")"),
                           QStringLiteral(R"(start[1] "c:\order\Order.exe" IOS2_123,1234)")}));
}

// The chart number and date carry quotes and blanks; encoding keeps them inside the quoted URL, so
// 12" -x 3 becomes 12%22%20-x%203 and adds no argument. The CR query also encodes the date's slash
// as %2F, while the PACS query keeps it.
TEST_F(SlotTest, PatientTextCannotLeaveTheViewerUrl) {
    SetOptions(QStringLiteral("0"));
    OpenPatient();
    gBar().gPatient[PatientRecord::KarteNo] = QStringLiteral("12\" -x 3");
    gBar().gPatient[PatientRecord::JDate] = QStringLiteral("5/6\" y");   // no date: kept as text
    Rtn_ToolLaunch(QStringLiteral("S-0-217"), QStringLiteral("2"));
    Rtn_ToolLaunch(QStringLiteral("S-0-217"), QStringLiteral("3"));
    Rtn_ToolLaunch(QStringLiteral("S-0-216"), QString());
    const QString ie = QStringLiteral(R"(start[1] "C:\Program Files\Internet Explorer\iexplore.exe" )");
    EXPECT_EQ(Only(QStringLiteral("start")),
              QStringList({ie + QStringLiteral(R"("http://pacs.local/view?PatientID=12%22%20-x%203&StudyDate=5/6%22%20y")"),
                           ie + QStringLiteral(R"("http://pacs.local/view?Patient-ID=12%22%20-x%203")"),
                           ie + QStringLiteral(R"("http://cr.local/view?USER=dr%20a&PASSWORD=p%26w%22d&ID=12%22%20-x%203)"
                                               R"(&DATE=5%2F6%22%20y&MODALITY=CR")")}));
}

// Without an open patient the chart number is empty, so the lines end at their separator: the
// Inspect line becomes //G00001, the flu line ends in a blank, and the rehab line shows 0,1.
TEST_F(SlotTest, NoPatientLeavesTheCommandLineEndingInItsSeparator) {
    SetOptions();
    Rtn_ToolLaunch(QStringLiteral("S-2-18"), QStringLiteral("1"));
    Rtn_ToolLaunch(QStringLiteral("S-0-201a"), QString());
    Rtn_ToolLaunch(QStringLiteral("S-2-7"), QString());
    EXPECT_EQ(Only(QStringLiteral("start")),
              QStringList({QStringLiteral(R"(start[1] "c:\vek\RehabPlan\RehabPlan.exe" 0,1)"),
                           QStringLiteral(R"(start[1] "C:\Program Files\Inspect\Inspect.exe" //G00001)"),
                           QStringLiteral(R"(start[1] "c:\vek\FluReservation\FluReservation.exe" )")}));
}

TEST_F(SlotTest, ASecondStartEndsTheFirstOfTheSlotThenWaits500ms) {
    SetOptions();
    OpenPatient();
    Rtn_ToolLaunch(QStringLiteral("S-0-202"), QString());
    const long first = HandleOfSlot(202);
    events.clear();

    Rtn_ToolLaunch(QStringLiteral("S-0-202"), QString());

    // The earlier handle is terminated and closed before the 500 ms sleep and the new start.
    EXPECT_EQ(events, QStringList({QStringLiteral("terminate %1 0").arg(first), QStringLiteral("sleep 500"),
                                   QStringLiteral(R"(start[1] "c:\dev\Reserve.exe" 123)")}));
    EXPECT_TRUE(closed.contains(first));
    EXPECT_EQ(HandleOfSlot(202), lastHandle);
    EXPECT_NE(HandleOfSlot(202), first);
}

// Sub codes 1 and 2 of S-0-210 use slots 210 and 211, so starting both ends neither.
TEST_F(SlotTest, SlotsAreKeptApart) {
    SetOptions();
    OpenPatient();
    Rtn_ToolLaunch(QStringLiteral("S-0-210"), QStringLiteral("1"));
    Rtn_ToolLaunch(QStringLiteral("S-0-210"), QStringLiteral("2"));
    EXPECT_TRUE(Only(QStringLiteral("terminate")).isEmpty());
    EXPECT_NE(HandleOfSlot(210), HandleOfSlot(211));
}

TEST_F(SlotTest, WithEcgNonCloseBothViewersStayOpen) {
    SetOptions();
    OpenPatient();
    // With EcgNonClose at 1 the earlier ECG process keeps running even within the same slot, so
    // both starts happen without a terminate.
    gBar().gSetting.EcgNonClose = 1;
    Rtn_ToolLaunch(QStringLiteral("S-0-210"), QStringLiteral("1"));
    const long first = HandleOfSlot(210);
    Rtn_ToolLaunch(QStringLiteral("S-0-210"), QStringLiteral("1"));
    EXPECT_TRUE(Only(QStringLiteral("terminate")).isEmpty());
    EXPECT_FALSE(closed.contains(first));
    EXPECT_EQ(Only(QStringLiteral("start")).size(), 2);
}

TEST_F(SlotTest, TheBrainWaveViewerGetsTheChartNumberThroughItsSettingsFile) {
    SetOptions();
    OpenPatient();
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\eeg")));
    Rtn_ToolLaunch(QStringLiteral("S-0-221"), QString());
    // The chart number goes into the ID entry of the SearchItem section of the option's settings
    // file; the table expects the program itself to start with no arguments.
    EXPECT_EQ(plat::GetProfileString(QStringLiteral("c:\\eeg\\Eeg.ini"), QStringLiteral("SearchItem"), QStringLiteral("ID")),
              QStringLiteral("123"));
}

TEST_F(SlotTest, AMissingProgramWarnsForDeviceKeysAndEndsTheBarForTools) {
    SetOptions();
    OpenPatient();
    // Every start fails from here on. The device key S-0-202 shows the file-not-found text with an
    // exclamation icon under the app title and returns; the tool key S-2-8 shows the error message
    // and throws ProgramEnded.
    failStarts = true;

    dialogs->expectMessage(plat::vbOK, QStringLiteral("ファイルが見つかりません。"));
    Rtn_ToolLaunch(QStringLiteral("S-0-202"), QString());
    ASSERT_EQ(dialogs->messages().size(), 1);
    EXPECT_EQ(dialogs->messages()[0].icon(), plat::vbExclamation);
    EXPECT_EQ(dialogs->messages()[0].caption, QStringLiteral("ルモラ"));
    EXPECT_EQ(dialogs->messages()[0].text, plat::StandardErrorText(plat::err::FileNotFound));

    dialogs->expectMessage(plat::vbOK, QStringLiteral("予期せぬエラーが発生しました。"));
    EXPECT_THROW(Rtn_ToolLaunch(QStringLiteral("S-2-8"), QString()), plat::ProgramEnded);
}

TEST_F(SlotTest, AnEmptyOptionProgramIsAMissingProgram) {
    // SetOptions is not called, so pAExeOrder is empty and S-0-250 warns with file-not-found and
    // starts nothing.
    OpenPatient();
    dialogs->expectMessage(plat::vbOK, plat::StandardErrorText(plat::err::FileNotFound));
    Rtn_ToolLaunch(QStringLiteral("S-0-250"), QStringLiteral("1"));
    EXPECT_TRUE(Only(QStringLiteral("start")).isEmpty());
}

TEST_F(SlotTest, AnEmptyWebBrowserOptionReadsAsZero) {
    // An empty pWebBrowser acts as "0": the iexplore form, with no dialog.
    SetOptions(QString());
    OpenPatient();
    Rtn_ToolLaunch(QStringLiteral("S-0-217"), QStringLiteral("3"));
    EXPECT_EQ(Only(QStringLiteral("start")),
              QStringList({QStringLiteral(R"(start[1] "C:\Program Files\Internet Explorer\iexplore.exe" "http://pacs.local/view?Patient-ID=123")")}));
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(SlotTest, AWebBrowserOptionThatIsNoNumberIsAFailure) {
    SetOptions(QStringLiteral("IE"));
    OpenPatient();
    // A value that is no number raises a dialog and records no event, not even the sleep.
    dialogs->expectMessage(plat::vbOK);
    Rtn_ToolLaunch(QStringLiteral("S-0-216"), QString());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(SlotTest, AKeyOrSubCodeWithoutASlotIsAFailure) {
    SetOptions();
    // An unknown sub code of a device key raises a dialog, while an unknown tool key ends the bar.
    dialogs->expectMessage(plat::vbOK);
    Rtn_ToolLaunch(QStringLiteral("S-0-210"), QStringLiteral("9"));
    dialogs->expectMessage(plat::vbOK, QStringLiteral("予期せぬエラーが発生しました。"));
    EXPECT_THROW(Rtn_ToolLaunch(QStringLiteral("S-2-99"), QString()), plat::ProgramEnded);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(SlotTest, TheViewerPasswordNeverShowsInAMessage) {
    SetOptions(QStringLiteral("1"));
    OpenPatient();
    failStarts = true;
    dialogs->expectMessage(plat::vbOK);
    Rtn_ToolLaunch(QStringLiteral("S-0-216"), QString());
    ASSERT_EQ(dialogs->messages().size(), 1);
    // The failure message for the CR viewer must show neither the password parameter nor its
    // encoded value.
    EXPECT_FALSE(dialogs->messages()[0].text.contains(QStringLiteral("PASSWORD")));
    EXPECT_FALSE(dialogs->messages()[0].text.contains(QStringLiteral("p%26w")));
}

// --- The PACS hand-over file ----------------------------------------------------------------

TEST_F(SlotTest, PacsHandOverWritesTheChartNumberAndStartsNothing) {
    SetOptions();
    OpenPatient();
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\pacs")));
    // Sub code T writes the chart number with CRLF to ConnectInfo.inpatient in pAFolderPACS,
    // starts nothing, and leaves every process id at 0.
    Rtn_ToolLaunch(QStringLiteral("S-0-217"), QStringLiteral("T"));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(plat::FileExists(QStringLiteral("c:\\pacs\\ConnectInfo.tmp")));
    EXPECT_EQ(env->readBytes(QStringLiteral("c:\\pacs\\ConnectInfo.inpatient")), QByteArray("123\r\n"));
    for (long id : gBar().gProcessIds) EXPECT_EQ(id, 0);
}

TEST_F(SlotTest, ASecondHandOverBeforeThePacsSideTookTheFirstWarnsAndKeepsTheTmpFile) {
    SetOptions();
    OpenPatient();
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\pacs")));
    Rtn_ToolLaunch(QStringLiteral("S-0-217"), QStringLiteral("T"));
    // A new chart number shows which write lands in which file: the existing ConnectInfo.inpatient
    // keeps 123, and 456 goes to ConnectInfo.tmp along with the file-exists message.
    gBar().gPatient[PatientRecord::KarteNo] = QStringLiteral("456");

    dialogs->expectMessage(plat::vbOK, plat::StandardErrorText(plat::err::FileExists));
    Rtn_ToolLaunch(QStringLiteral("S-0-217"), QStringLiteral("T"));

    EXPECT_EQ(env->readBytes(QStringLiteral("c:\\pacs\\ConnectInfo.inpatient")), QByteArray("123\r\n"));
    EXPECT_EQ(env->readBytes(QStringLiteral("c:\\pacs\\ConnectInfo.tmp")), QByteArray("456\r\n"));
}

TEST_F(SlotTest, PacsHandOverIntoAMissingFolderWarns) {
    SetOptions();
    OpenPatient();
    // c:\pacs is not created here, so the write fails with a dialog and no file appears.
    dialogs->expectMessage(plat::vbOK);
    Rtn_ToolLaunch(QStringLiteral("S-0-217"), QStringLiteral("T"));
    EXPECT_FALSE(plat::FileExists(QStringLiteral("c:\\pacs\\ConnectInfo.inpatient")));
}

} // namespace
} // namespace launcher_test
