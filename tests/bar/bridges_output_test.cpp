/*
 * Exercises Rtn_PatientOutput, which writes the patients held in gBar().gOutPatients to the
 * history database and to each switched-on device folder or database, and also checks
 * Rtn_ConnectStringBuild. Each test follows the same order: set switches, folders and options
 * through the OutputFixture helpers, load patients with Patients, queue the dialog answers with
 * dialogs->expectMessage, call the routine, then read back files with Dev and Files and rows with
 * HistoryField and Row. The tests observe three modes. In mode 1 the messages are shown, mode 4
 * produces no dialogs even on failure, and mode 9 first asks a yes/no question about issuing a
 * card. The clock is fixed through bridges::SetClock, so time-stamped file names can be predicted.
 */
#include "bar/bridges/basDeviceLine.h"
#include "bar/startup/basEnv.h"
#include "bridges_fixture.h"
#include "platform/AppExit.h"
#include "platform/Cp932.h"

#include <gtest/gtest.h>

using namespace bridges_test;
using plat::Value;

namespace {

// Completion message prefix; each test appends the expected count and "件]", so two written
// patients give kDone + "2件]".
const QString kDone = QStringLiteral("個人情報データの出力が完了しました。\n\n[出力件数　：");
// Message shown instead of the completion count when a card file is written.
const QString kCard = QStringLiteral("診察券を発行しました。");

// Adds readers over the fixture's device folders and databases, so the tests can check what the
// output routine left behind.
class PatientOutputTest : public OutputFixture {
protected:
    // Opens the history database with the fixture password and returns the named column of the row
    // whose KarteNo matches, or an empty Value when no row matches. Because the connection and
    // recordset are local, each call reads the database afresh.
    Value HistoryField(long karteNo, const char* column) {
        plat::jet::Connection cn;
        cn.OpenPath(Dev("hist\\DynL0010.mdb"), QString::fromLatin1(kPassword));
        auto rs = cn.OpenRecordset(QStringLiteral("Select * From tblMasFinPatient Where KarteNo = %1").arg(karteNo));
        return rs->EOF_() ? Value::empty() : rs->Field(QString::fromUtf8(column));
    }
    // Reads one column from any device database by building the query from table and where as raw
    // text, so the caller must quote string keys itself, as in "PersonalID = '1234'". An empty pw
    // is passed through for the reservation database.
    Value Row(const char* db, const char* pw, const char* table, const char* where, const char* column) {
        plat::jet::Connection cn;
        cn.OpenPath(Dev(db), QString::fromUtf8(pw));
        auto rs = cn.OpenRecordset(QStringLiteral("Select * From ") + QString::fromUtf8(table) + QStringLiteral(" Where ") +
                                   QString::fromUtf8(where));
        return rs->EOF_() ? Value::empty() : rs->Field(QString::fromUtf8(column));
    }
    // Returns the bytes of a file inside a device folder, which lets the tests compare whole files
    // with the lines:: builders. The using declaration below is needed because declaring this
    // overload would otherwise hide the base class Dev(sub).
    QByteArray Dev(const char* sub, const QString& name) const { return env->readBytes(OutputFixture::Dev(sub) + QLatin1Char('\\') + name); }
    using OutputFixture::Dev;
};

// Three runs that must each return false and leave the history empty: no patients, a patient whose
// chart branch is empty, and a No answer to the mode 9 card question.
TEST_F(PatientOutputTest, NoPatientOrNoAnswerWritesNothing) {
    Patients({});
    dialogs->expectMessage(plat::vbOK, QStringLiteral("患者が指定されていません。"));
    EXPECT_FALSE(Rtn_PatientOutput(1));
    PatientRecord empty = PatientA();
    // Only the branch field is cleared, which shows that an empty branch alone counts as no
    // patient being specified.
    empty[PatientRecord::KarteNoBranch].clear();
    Patients({empty});
    dialogs->expectMessage(plat::vbOK, QStringLiteral("患者が指定されていません。"));
    EXPECT_FALSE(Rtn_PatientOutput(1));
    Patients({PatientA()});
    dialogs->expectMessage(plat::vbNo, QStringLiteral("診察券を発行します。よろしいですか。"));
    EXPECT_FALSE(Rtn_PatientOutput(9));
    // The mode 9 question is asked as Yes/No with the second button as default, so pressing Enter
    // declines.
    EXPECT_EQ(dialogs->messages().last().style, plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2);
    EXPECT_EQ(HistoryRows(), 0);
}

// With no device switched on, only the history rows are written, and the completion count still
// reflects the patients.
TEST_F(PatientOutputTest, WithNoSwitchOnOnlyTheHistoryIsWritten) {
    Patients({PatientA(), PatientB()});
    dialogs->expectMessage(plat::vbOK, kDone + QStringLiteral("2件]"));
    EXPECT_TRUE(Rtn_PatientOutput(1));
    EXPECT_EQ(HistoryRows(), 2);
    // PatientA's birth year 1950 gives the era 昭和 and era year 25, because 1950 − 1925 = 25.
    EXPECT_EQ(HistoryField(1234, "DEra").toString(), QStringLiteral("昭和"));
    EXPECT_EQ(HistoryField(1234, "DYear").toLongLong(), 25);
    // NickName is the birth month and day as MMDD, so a January 2 birth gives "0102".
    EXPECT_EQ(HistoryField(1234, "NickName").toString(), QStringLiteral("0102"));
    EXPECT_EQ(HistoryField(1234, "Name").toString(), QStringLiteral("山田 太郎"));
    // PatientB (chart 56) has no birth date or telephone, so these columns stay Null rather than
    // empty.
    for (const char* c : {"DEra", "DYear", "DMonth", "DDay", "NickName", "Tel"}) EXPECT_TRUE(HistoryField(56, c).isNull()) << c;
    // Again: the rows are updated, and counted.
    dialogs->expectMessage(plat::vbOK, kDone + QStringLiteral("2件]"));
    EXPECT_TRUE(Rtn_PatientOutput(1));
    // Running a second time updates the two rows instead of adding more, and the message still
    // counts 2.
    EXPECT_EQ(HistoryRows(), 2);
}

// Each history row carries its own patient's era, year and day, whatever the row before it had:
// the same date again, no date, another era in the same year.
TEST_F(PatientOutputTest, EachHistoryRowHasTheEraOfItsOwnBirthDate) {
    // One patient per case. A null era means every birth-derived column must be Null for that
    // chart.
    struct Case {
        const char* chart;
        const char* birth;
        const char* era;    // nullptr: the birth columns are Null
        int year;
        const char* nick;
    };
    // Identical dates in a row, a blank date between dated rows, and the last and first day around
    // an era change all check that no row inherits its era or year from the one before.
    const Case cases[] = {
        {"11", "1950/01/02", "昭和", 25, "0102"},
        {"12", "1950/01/02", "昭和", 25, "0102"},
        {"13", "", nullptr, 0, nullptr},
        {"14", "1950/01/02", "昭和", 25, "0102"},
        {"15", "1989/01/07", "昭和", 64, "0107"},
        {"16", "1989/01/08", "平成", 1, "0108"},
        {"17", "2020/05/01", "令和", 2, "0501"},
        {"18", "1950/01/03", "昭和", 25, "0103"},
    };
    Patients({});
    // Patients are pushed straight into gOutPatients, with chart "11" getting branch "111", so the
    // birth text is passed through exactly as written, including the empty string.
    for (const Case& c : cases)
        gBar().gOutPatients.push_back(Patient(c.chart, (QByteArray(c.chart) + "1").constData(), "患者", "ｶﾝｼﾞｬ", "1", c.birth));
    dialogs->expectMessage(plat::vbOK, kDone + QStringLiteral("8件]"));
    ASSERT_TRUE(Rtn_PatientOutput(1));
    for (const Case& c : cases) {
        // The chart text is turned into the numeric KarteNo used by HistoryField, so "13" becomes
        // 13.
        const long chart = QByteArray(c.chart).toLong();
        if (!c.era) {
            for (const char* col : {"DEra", "DYear", "DMonth", "DDay", "NickName"}) EXPECT_TRUE(HistoryField(chart, col).isNull()) << c.chart << col;
            continue;
        }
        EXPECT_EQ(HistoryField(chart, "DEra").toString(), QString::fromUtf8(c.era)) << c.chart;
        EXPECT_EQ(HistoryField(chart, "DYear").toLongLong(), c.year) << c.chart;
        EXPECT_EQ(HistoryField(chart, "NickName").toString(), QString::fromLatin1(c.nick)) << c.chart;
    }
}

TEST_F(PatientOutputTest, NickNameOnlyWithFifteenColumns) {
    // The history database is rebuilt by CreateFinDb with its last argument false. Mode 4 must
    // still write the row, and DMonth is 1 from PatientA's January birth.
    plat::DeleteFile(Dev("hist\\DynL0010.mdb"));
    fixtures::CreateFinDb(Dev("hist\\DynL0010.mdb"), QString::fromLatin1(kPassword), false);
    Patients({PatientA()});
    EXPECT_TRUE(Rtn_PatientOutput(4));
    EXPECT_EQ(HistoryRows(), 1);
    EXPECT_EQ(HistoryField(1234, "DMonth").toLongLong(), 1);
}

// Switches every target on and checks each folder and database after one run, then after a blocked
// run and a later run.
TEST_F(PatientOutputTest, EveryTargetReceivesThePatients) {
    AllTargets();
    // Pattern 0 names the FCR2 file with the time stamp and ".inpatient", as the pattern table in
    // FinishingByPatternAndCount also shows.
    gBar().gSetting.Fcr2Pattern = 0;
    Patients({PatientA(), PatientC()});
    dialogs->expectMessage(plat::vbOK, kDone + QStringLiteral("2件]"));
    ASSERT_TRUE(Rtn_PatientOutput(1));
    // The fixture clock formatted as yyyyMMddHHmmss, which is the stamp used in several file
    // names.
    const QString stamp = QStringLiteral("20261214090807");
    EXPECT_EQ(Dev("j1", QStringLiteral("J1_1234.txt")), lines::J1(PatientA()));
    EXPECT_EQ(Dev("ecg", QStringLiteral("ECG.CSV")), lines::EDiogram(PatientA()) + lines::EDiogram(PatientC()));
    EXPECT_EQ(Dev("ecg3", QStringLiteral("E3_") + stamp + QStringLiteral(".CSV")), lines::EDiogram(PatientA()) + lines::EDiogram(PatientC()));
    // The second ECG file holds only PatientC, so it is the only patient of the two that goes to
    // that file.
    EXPECT_EQ(Dev("ecg", QStringLiteral("ID_7.CSV")), lines::EDiogram2(PatientC()));
    EXPECT_EQ(Dev("cr", QStringLiteral("1234.CSV")), lines::CR(PatientA(), 0));
    EXPECT_EQ(Files("pacs"), QStringList{stamp + QStringLiteral(".inpatient")});
    EXPECT_EQ(Files("fcrg"), QStringList{QStringLiteral("20261214-090807.xml")});
    EXPECT_EQ(Dev("fcrg", QStringLiteral("20261214-090807.xml")),
              lines::FCRHead() + lines::FCRPatient(PatientA()) + lines::FCRPatient(PatientC()) + lines::FCRTail());
    EXPECT_EQ(Files("fcr2"), QStringList{stamp + QStringLiteral(".inpatient")});
    EXPECT_EQ(Files("fcr3"), QStringList{stamp + QStringLiteral(".inpatient")});
    EXPECT_EQ(Files("newcr1"), QStringList{stamp + QStringLiteral(".txt")});
    EXPECT_EQ(Files("newcr2"), QStringList{QStringLiteral("kanjya.txt")});
    EXPECT_EQ(Files("soft1"), QStringList{stamp + QStringLiteral(".csv")});
    EXPECT_EQ(HistoryRows(), 2);
    EXPECT_EQ(Row("inspect\\Inspect.mdb", kPassword, "tblMasPersonal", "PersonalID = '1234'", "Name").toString(), QStringLiteral("山田 太郎"));
    // Only the length is checked: PatientC's name is stored in exactly 30 characters.
    EXPECT_EQ(Row("image\\Image.mdb", kPassword, "tblMasPersonal", "PersonalID = '7'", "Name").toString().size(), 30);
    EXPECT_EQ(Row("yoyaku\\Yoyaku.mdb", "", "tblMasPatient", "KarteNo = 1234", "Tel").toString(), QStringLiteral("03-1234-5678"));
    EXPECT_EQ(Row("fit\\Fit.mdb", kPassword, "PER", "pcode = 7", "pname").toString().size(), 30);
    EXPECT_EQ(Row("fit\\Fit.mdb", kPassword, "PER", "pcode = 7", "pjusho1").toString(), PatientC()[PatientRecord::Address1]);
    // The patient has no mail address, so pmail must hold an empty string and must not be Null.
    // The next check confirms it is not Null.
    EXPECT_EQ(Row("fit\\Fit.mdb", kPassword, "PER", "pcode = 7", "pmail").toString(), QString());
    EXPECT_FALSE(Row("fit\\Fit.mdb", kPassword, "PER", "pcode = 7", "pmail").isNull());

    // A second run an hour later: ECG 1 grows, ECG 3 is a new file; kanjya.txt still waits, so
    // this run stops at NewCR2 before writing anything.
    bridges::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(10, 8, 7)); });
    dialogs->expectMessage(plat::vbOK, QStringLiteral("CR側にデータを送信出来ませんでした。\n"));
    EXPECT_FALSE(Rtn_PatientOutput(1));
    EXPECT_EQ(Files("newcr2"), QStringList{QStringLiteral("kanjya.txt")});
    EXPECT_EQ(Dev("ecg", QStringLiteral("ECG.CSV")), lines::EDiogram(PatientA()) + lines::EDiogram(PatientC()));
    // Every stamped folder still holds only its one earlier file, which shows the blocked run
    // wrote nothing anywhere.
    for (const char* sub : {"pacs", "fcr2", "fcr3", "newcr1", "soft1", "fcrg", "ecg3"}) EXPECT_EQ(Files(sub).size(), 1) << sub;
    plat::DeleteFile(Dev("newcr2\\kanjya.txt"));   // the console took it
    Patients({PatientB()});
    dialogs->expectMessage(plat::vbOK, kDone + QStringLiteral("1件]"));
    EXPECT_TRUE(Rtn_PatientOutput(1));
    EXPECT_EQ(Dev("ecg", QStringLiteral("ECG.CSV")), lines::EDiogram(PatientA()) + lines::EDiogram(PatientC()) + lines::EDiogram(PatientB()));
    // The new clock gives ECG 3 a second, differently stamped file, while ECG.CSV is appended to.
    EXPECT_EQ(Files("ecg3").size(), 2);
    EXPECT_EQ(Dev("newcr2", QStringLiteral("kanjya.txt")), lines::NewCR2(PatientB()));
}

// Writes a patient, then writes him again with his birth date and telephone cleared and a new
// name, and checks which columns each database overwrites.
TEST_F(PatientOutputTest, DatabaseWritersUpdateWhatTheyOwn) {
    AllTargets();
    // NewCR2 is switched off because its kanjya.txt, left in place, would block the second and
    // third runs.
    Switch("pAppNewCR2", false);
    Patients({PatientA()});
    EXPECT_TRUE(Rtn_PatientOutput(4));
    PatientRecord later = PatientA();
    later[PatientRecord::Birth].clear();
    later[PatientRecord::Tel].clear();
    later[PatientRecord::Name] = QStringLiteral("山田 次郎");
    Patients({later});
    // A later clock gives this run its own time stamp.
    bridges::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(11, 0, 0)); });
    EXPECT_TRUE(Rtn_PatientOutput(4));
    // tblMasPersonal: name and an empty telephone written, the birth date kept.
    EXPECT_EQ(Row("inspect\\Inspect.mdb", kPassword, "tblMasPersonal", "PersonalID = '1234'", "Name").toString(), QStringLiteral("山田 次郎"));
    EXPECT_EQ(Row("inspect\\Inspect.mdb", kPassword, "tblMasPersonal", "PersonalID = '1234'", "Tel").toString(), QString());
    // Birth keeps the date from the first run even though the later record has no birth date.
    EXPECT_EQ(Row("inspect\\Inspect.mdb", kPassword, "tblMasPersonal", "PersonalID = '1234'", "Birth").toDateTime().date(), QDate(1950, 1, 2));
    // tblMasPatient keeps its telephone.
    EXPECT_EQ(Row("yoyaku\\Yoyaku.mdb", "", "tblMasPatient", "KarteNo = 1234", "Tel").toString(), QStringLiteral("03-1234-5678"));
    EXPECT_EQ(Row("yoyaku\\Yoyaku.mdb", "", "tblMasPatient", "KarteNo = 1234", "Name").toString(), QStringLiteral("山田 次郎"));
    // An existing member keeps the columns the bar does not supply.
    {
        plat::jet::Connection cn;
        cn.OpenPath(Dev("fit\\Fit.mdb"), QString::fromLatin1(kPassword));
        // A value the bar never supplies is set by hand, and the next run must leave it untouched.
        cn.Execute(QStringLiteral("Update PER Set pmail = 'a@b.jp' Where pcode = 1234"));
    }
    bridges::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0, 0)); });
    EXPECT_TRUE(Rtn_PatientOutput(4));
    EXPECT_EQ(Row("fit\\Fit.mdb", kPassword, "PER", "pcode = 1234", "pmail").toString(), QStringLiteral("a@b.jp"));
}

// Quotes, question marks and a chart number with leading zeros reach every table as they are;
// the times are stored as dates; the same patient again updates his rows.
TEST_F(PatientOutputTest, RowsKeepQuotesAndLeadingZerosAndAreUpdatedLater) {
    AllTargets();
    Switch("pAppNewCR2", false);
    // Quotes and question marks in the name and address fields, a leap-day birth date, and a chart
    // number with leading zeros.
    const PatientRecord q = Patient("0042", "00421", "O'Brien \"Bob\" ?", "ｵﾌﾞﾗｲｴﾝ", "1", "1980/2/29", "100-0001", "港区'1'",
                                    "\"2\"?", "03-0000-0000");
    Patients({q});
    EXPECT_TRUE(Rtn_PatientOutput(4));
    const QString name = QStringLiteral("O'Brien \"Bob\" ?");
    const QDateTime at(QDate(2026, 12, 14), QTime(9, 8, 7));
    // The key stays as text "0042" with its zeros, while the reservation, fitness and history
    // tables below look up the numeric 42.
    EXPECT_EQ(Row("inspect\\Inspect.mdb", kPassword, "tblMasPersonal", "PersonalID = '0042'", "Name").toString(), name);
    EXPECT_EQ(Row("inspect\\Inspect.mdb", kPassword, "tblMasPersonal", "PersonalID = '0042'", "FullAddress").toString(),
              QStringLiteral("港区'1'\"2\"?"));
    EXPECT_EQ(Row("inspect\\Inspect.mdb", kPassword, "tblMasPersonal", "PersonalID = '0042'", "Birth").toDateTime(),
              QDateTime(QDate(1980, 2, 29), QTime(0, 0)));
    EXPECT_EQ(Row("image\\Image.mdb", kPassword, "tblMasPersonal", "PersonalID = '0042'", "RenewDate").toDateTime(), at);
    EXPECT_EQ(Row("yoyaku\\Yoyaku.mdb", "", "tblMasPatient", "KarteNo = 42", "Name").toString(), name);
    // The fitness table keeps the two address parts in separate columns.
    EXPECT_EQ(Row("fit\\Fit.mdb", kPassword, "PER", "pcode = 42", "pjusho1").toString(), QStringLiteral("港区'1'"));
    EXPECT_EQ(Row("fit\\Fit.mdb", kPassword, "PER", "pcode = 42", "pjusho2").toString(), QStringLiteral("\"2\"?"));
    EXPECT_EQ(HistoryField(42, "Name").toString(), name);
    EXPECT_EQ(HistoryField(42, "Address2").toString(), QStringLiteral("\"2\"?"));
    // ExportDate holds the run's clock time as a date value.
    EXPECT_EQ(HistoryField(42, "ExportDate").toDateTime(), at);

    PatientRecord again = q;
    // Doubled quotes must be stored exactly as given, which shows that the writers do not unescape
    // the text.
    again[PatientRecord::Name] = QStringLiteral("O''Brien");
    Patients({again});
    bridges::SetClock([] { return QDateTime(QDate(2026, 12, 15), QTime(8, 0, 0)); });
    EXPECT_TRUE(Rtn_PatientOutput(4));
    EXPECT_EQ(HistoryRows(), 1);
    EXPECT_EQ(HistoryField(42, "Name").toString(), QStringLiteral("O''Brien"));
    EXPECT_EQ(HistoryField(42, "ExportDate").toDateTime(), QDateTime(QDate(2026, 12, 15), QTime(8, 0, 0)));
    EXPECT_EQ(Row("fit\\Fit.mdb", kPassword, "PER", "pcode = 42", "pname").toString(), QStringLiteral("O''Brien"));
    plat::jet::Connection cn;
    cn.OpenPath(Dev("inspect\\Inspect.mdb"), QString::fromLatin1(kPassword));
    auto rs = cn.OpenRecordset(QStringLiteral("Select Name, RenewDate From tblMasPersonal"));
    // One row after two runs shows the second run updated the existing row instead of inserting a
    // new one.
    EXPECT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("O''Brien"));
    EXPECT_EQ(rs->Field(1).toDateTime(), QDateTime(QDate(2026, 12, 15), QTime(8, 0, 0)));
}

TEST_F(PatientOutputTest, CardForTheLastFirstTimePatient) {
    Switch("pAppPromech");
    Folder("pAFolderPromech", "card");
    Opt("pFilePromech", QStringLiteral("card.csv"));
    // Card options are set explicitly, and the expected card line below is built with the values 1
    // and 0.
    gBar().gSetting.PromechOption = {0, 1, 0, 1};
    Patients({PatientB()});
    // This first run records PatientB in history, so B is no longer a first-time patient.
    EXPECT_TRUE(Rtn_PatientOutput(4));   // B known from now on
    plat::DeleteFile(Dev("card\\card.csv"));
    Patients({PatientA(), PatientC(), PatientB()});
    dialogs->expectMessage(plat::vbOK, kCard);
    EXPECT_TRUE(Rtn_PatientOutput(1));
    // Of A, C and B, only B is already known. The card goes only to C, the last first-time patient
    // in the list.
    EXPECT_EQ(Dev("card", QStringLiteral("card.csv")), lines::Promech(PatientC(), 1, 0));
    // Everyone known: no card, the count.
    dialogs->expectMessage(plat::vbOK, kDone + QStringLiteral("3件]"));
    plat::DeleteFile(Dev("card\\card.csv"));
    // All three patients now have history, so mode 1 writes no card and shows the count instead.
    EXPECT_TRUE(Rtn_PatientOutput(1));
    EXPECT_TRUE(Files("card").isEmpty());
    // Mode 9 asks and cards the patient.
    Patients({PatientA()});
    // In mode 9 a Yes answer issues a card for PatientA even though A is already known.
    dialogs->expectMessage(plat::vbYes, QStringLiteral("診察券を発行します。")).expectMessage(plat::vbOK, kCard);
    EXPECT_TRUE(Rtn_PatientOutput(9));
    EXPECT_EQ(Dev("card", QStringLiteral("card.csv")), lines::Promech(PatientA(), 1, 0));
    // Mode 9 with the card printer off ends with the count.
    Switch("pAppPromech", false);
    // The question is still asked in mode 9, but with the card target off the run ends with the
    // completion count.
    dialogs->expectMessage(plat::vbYes).expectMessage(plat::vbOK, kDone + QStringLiteral("1件]"));
    EXPECT_TRUE(Rtn_PatientOutput(9));
}

// Points each target's folder or database at a missing location in turn, in both modes, and
// requires a false result and no history row.
TEST_F(PatientOutputTest, AFailurePerTargetShowsItsMessageAndKeepsNoHistory) {
    struct Case {
        const char* breakWhat;   // option whose folder or database goes missing
        const char* message;
    };
    // Each case pairs an option with the message mode 1 must show. Several CR-type folders share
    // one message, and the fitness database failure shows a general error message.
    const Case cases[] = {
        {"pADBInspect", "検査管理システムにデータを反映出来ませんでした。"},
        {"pADBReservation", "予約管理システムにデータを反映出来ませんでした。"},
        {"pADBImageViewer", "画像管理システムにデータを反映出来ませんでした。"},
        {"pADBFitness", "予想外の不具合が発生しました。"},
        {"pAFolderEDiogram", "心電図1側にデータを送信出来ませんでした。"},
        {"pAFolderEDiogram3", "心電図3側にデータを送信出来ませんでした。"},
        {"pAFolderCR", "CR側にデータを送信出来ませんでした。"},
        {"pAFolderPACS", "PACS側にデータを送信出来ませんでした。"},
        {"pAFolderFCRKanja", "FCR側にデータを送信出来ませんでした。"},
        {"pAFolderFCR2", "CR側にデータを送信出来ませんでした。"},
        {"pAFolderFCR3", "CR側にデータを送信出来ませんでした。"},
        {"pAFolderNewCR1", "CR側にデータを送信出来ませんでした。"},
        {"pAFolderNewCR2", "CR側にデータを送信出来ませんでした。"},
        {"pAFolderSoft1", "MEQNET CARELAB（アークレイ）側にデータを送信出来ませんでした。"},
    };
    AllTargets();
    for (const Case& c : cases) {
        for (int mode : {1, 4}) {
            SCOPED_TRACE(std::string(c.breakWhat) + " mode " + std::to_string(mode));
            // The option's current value is saved so it can be restored after each case. Otherwise
            // the next case would run with two broken targets.
            const QString saved = Rtn_GetEnv(QString::fromUtf8(c.breakWhat), 0);
            // A value ending in a backslash is a folder, so it gets a missing folder. Any other
            // value is a database file, so it gets a missing .mdb path.
            Opt(c.breakWhat, QStringLiteral("c:\\missing\\") + (saved.endsWith(QLatin1Char('\\')) ? QString() : QStringLiteral("x.mdb")));
            Patients({PatientA()});
            if (mode == 1) dialogs->expectMessage(plat::vbOK, QString::fromUtf8(c.message) + QLatin1Char('\n'));
            const int before = dialogs->count();
            EXPECT_FALSE(Rtn_PatientOutput(mode));
            if (mode == 4) {
                // In mode 4 a failure must add no dialog at all.
                EXPECT_EQ(dialogs->count(), before);
            } else {
                // The mode 1 error text must not contain the database password, even when it comes
                // from a failed database connection.
                EXPECT_FALSE(dialogs->lastMessage().contains(QString::fromLatin1(kPassword)));
            }
            EXPECT_EQ(HistoryRows(), 0);
            Opt(c.breakWhat, saved);
        }
    }
    // A failed try leaves nothing in any device folder: no file, empty or not, under its final or
    // a temporary name.
    for (const char* sub : {"j1", "ecg", "ecg3", "cr", "pacs", "fcr2", "fcr3", "newcr1", "newcr2", "soft1", "fcrg"})
        EXPECT_EQ(plat::LocalNamesWithPrefix(plat::ToLocal(Dev(sub)), QString()), QStringList{}) << sub;
}

// A failure on the second patient: the first patient's lines never reach a device, and no
// temporary file is left with them.
TEST_F(PatientOutputTest, AFailureOnTheSecondPatientLeavesNoTemporaries) {
    Switch("pAppPACS");
    Folder("pAFolderPACS", "pacs");
    Switch("pAppFCR3");
    Folder("pAFolderFCR3", "fcr3");
    Switch("pAppJ1");
    Folder("pAFolderJ1", "j1");
    // PatientD comes second, so PatientA's output is already prepared when FCR3 fails.
    PatientRecord bad = PatientD();   // an empty sex code fails FCR3
    Patients({PatientA(), bad});
    dialogs->expectMessage(plat::vbOK, QStringLiteral("CR側にデータを送信出来ませんでした。\n"));
    EXPECT_FALSE(Rtn_PatientOutput(1));
    for (const char* sub : {"pacs", "fcr3", "j1"})
        EXPECT_EQ(plat::LocalNamesWithPrefix(plat::ToLocal(Dev(sub)), QString()), QStringList{}) << sub;
    EXPECT_EQ(HistoryRows(), 0);
}

TEST_F(PatientOutputTest, FinishingByPatternAndCount) {
    // Each case pairs FCR2 and FCR3 settings with the file names expected when the count is at
    // least one. In the names, # stands for the time stamp.
    struct Case {
        short fcr2, fcr3;
        const char* fcr2Name;   // with count >= 1
        const char* fcr3Name;
    };
    const Case cases[] = {
        {0, 0, "#.inpatient", "#.inpatient"}, {1, 1, "#.csv", "#.csv"}, {2, 2, "#.inpatient", "#.inp"}, {3, 0, "#.inp", "#.inpatient"}};
    Switch("pAppFCR2");
    Folder("pAFolderFCR2", "fcr2");
    Switch("pAppFCR3");
    Folder("pAFolderFCR3", "fcr3");
    Switch("pAppPACS");
    Folder("pAFolderPACS", "pacs");
    Switch("pAppJ1");
    Opt("pFileJ1Prefix", QString());
    // The minute advances on every pass, so each run gets its own stamp and file names.
    int minute = 0;
    for (const Case& c : cases) {
        for (bool j1Works : {true, false}) {
            SCOPED_TRACE(QStringLiteral("%1/%2/%3").arg(c.fcr2).arg(c.fcr3).arg(j1Works).toStdString());
            ++minute;
            bridges::SetClock([minute] { return QDateTime(QDate(2026, 12, 14), QTime(9, minute, 0)); });
            if (j1Works) Folder("pAFolderJ1", "j1");
            else Opt("pAFolderJ1", QStringLiteral("c:\\nowhere\\"));
            gBar().gSetting.Fcr2Pattern = c.fcr2;
            gBar().gSetting.Fcr3FileKind = c.fcr3;
            for (const char* sub : {"fcr2", "fcr3", "pacs"})
                for (const QString& f : Files(sub)) plat::DeleteFile(Dev(sub) + QLatin1Char('\\') + f);
            Patients({PatientA()});
            dialogs->expectMessage(plat::vbOK, kDone + (j1Works ? QStringLiteral("1件]") : QStringLiteral("0件]")));
            EXPECT_TRUE(Rtn_PatientOutput(1));
            const QString base = QDateTime(QDate(2026, 12, 14), QTime(9, minute, 0)).toString(QStringLiteral("yyyyMMddHHmmss"));
            auto expect = [&](const char* sub, const char* name) {
                const QString n = QString::fromUtf8(name).replace(QLatin1Char('#'), base);
                // With a count of 0 neither FCR2 nor FCR3 keeps a file.
                EXPECT_EQ(Files(sub), j1Works ? QStringList{n} : QStringList{}) << sub;
            };
            expect("fcr2", c.fcr2Name);
            expect("fcr3", c.fcr3Name);
            // PACS gets its final name whatever the count.
            EXPECT_EQ(Files("pacs"), QStringList{base + QStringLiteral(".inpatient")});
        }
    }
}

TEST_F(PatientOutputTest, HistoryAndCardFailuresHaveTheirOwnMessages) {
    // A history database that refuses the password: its message and the engine's description,
    // never the password.
    gBar().gDbPassword = QStringLiteral("wrong-secret");
    Patients({PatientA()});
    dialogs->expectMessage(plat::vbOK, QStringLiteral("DynL0010.mdbに情報を書き込めませんでした。\n"));
    EXPECT_FALSE(Rtn_PatientOutput(1));
    EXPECT_FALSE(dialogs->lastMessage().contains(QStringLiteral("wrong-secret")));
    // The fixture password is restored so that only the card folder fails in the next part.
    gBar().gDbPassword = QString::fromLatin1(kPassword);

    // A card that cannot be written: no completion message, no history row.
    Switch("pAppPromech");
    // The card folder does not exist, so writing the card file fails after the Yes answer.
    Opt("pAFolderPromech", QStringLiteral("c:\\nowhere\\"));
    Opt("pFilePromech", QStringLiteral("card.csv"));
    dialogs->expectMessage(plat::vbYes).expectMessage(plat::vbOK, QStringLiteral("プロメック側にデータを送信出来ませんでした。\n"));
    EXPECT_FALSE(Rtn_PatientOutput(9));
    // The failed card also prevents the history row.
    EXPECT_EQ(HistoryRows(), 0);
}

TEST_F(PatientOutputTest, AMissingHistoryDatabaseEndsTheBar) {
    // The history path points at a missing file. After its message, the routine raises
    // ProgramEnded instead of returning.
    Opt("pAFinDbs", QStringLiteral("c:\\nowhere\\DynL0010.mdb"));
    Patients({PatientA()});
    dialogs->expectMessage(plat::vbOK, QStringLiteral("DynL0010.mdbが設置されていません。"));
    EXPECT_THROW(Rtn_PatientOutput(4), plat::ProgramEnded);
}

TEST_F(PatientOutputTest, ConnectStringsCarryTheInstallationsPassword) {
    // The second connect string base is lower-case ";pwd=". The build appends the installation's
    // password and a closing semicolon to each base, while gOptionCnn1 keeps its upper-case key.
    Opt("pCnnStringBase2", QStringLiteral(";pwd="));
    EXPECT_TRUE(Rtn_ConnectStringBuild());
    EXPECT_EQ(gOptionCnn1, QStringLiteral(";PWD=test-db-pw;"));
    EXPECT_EQ(gOptionCnn2, QStringLiteral(";pwd=test-db-pw;"));
}

} // namespace
