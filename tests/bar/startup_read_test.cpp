/*
 * Tests for the startup readers that fill gBar() from the clinic server database, the reservation
 * tool's database and the image database's category table. Each fixture's SetUp runs
 * BarFixture::SetUp first. It then builds its own database on the simulated drive and points the
 * matching setting at it, so every test starts from known rows. A test calls one reader and checks
 * the globals it leaves behind. It also checks the message boxes recorded by dialogs, whose
 * answers are queued beforehand with expectMessage.
 */
#include "bar/startup/basRead.h"
#include "bar/startup/basToolKey.h"
#include "fixtures/DynamicsDb.h"
#include "platform/Jet.h"
#include "startup_fixture.h"

using startup_test::BarFixture;
using plat::Value;

namespace {

// Exact text expected before the insurance-card category reader throws plat::ProgramEnded. It is
// compared whole, so it must match the reader's message character for character.
const QString kFatal = QStringLiteral("予期せぬエラーが発生しました。製作会社に連絡をして下さい。");

// Every test starts with the sample clinic server database from fixtures::MakeSampleClinic, and
// gSetting.ServerDB points at it. Tests that need another server path overwrite the setting after
// SetUp.
class ClinicReaderTest : public BarFixture {
protected:
    void SetUp() override {
        // The base SetUp must run first so that gBar() and the fixture environment exist before
        // the sample files are made and the setting is written.
        BarFixture::SetUp();
        paths = fixtures::MakeSampleClinic();
        gBar().gSetting.ServerDB = paths.serverDb;
    }
    // Paths of the sample files. serverDb is reopened by tests that change rows before calling the
    // reader.
    fixtures::DynamicsPaths paths;
};

// The stored code "13-12 345" is expected back as "1312345". The hyphen and the space are dropped
// and the digits keep their order, while name and telephone come back unchanged.
TEST_F(ClinicReaderTest, ClinicRecordKeepsOnlyTheDigitsOfTheCode) {
    fixtures::DynaClinic c;
    c.code = QStringLiteral("13-12 345");
    plat::jet::Connection server;
    fixtures::OpenDb(server, paths.serverDb);
    fixtures::SetClinic(server, c);
    // Closed before the reader runs, so the reader opens the file on its own connection and sees
    // the updated row.
    server.Close();

    Rtn_LoadClinicInfo();
    EXPECT_EQ(gBar().gClinicCode, QStringLiteral("1312345"));
    EXPECT_EQ(gBar().gClinicName, c.name);
    EXPECT_EQ(gBar().gClinicTel, c.tel);
}

// A plain text file under an .mdb name. The reader is expected to show its two-line message with
// vbOK, then return normally with the clinic globals cleared.
TEST_F(ClinicReaderTest, UnreadableServerFileShowsItsMessageAndGoesOn) {
    ASSERT_TRUE(env->writeCp932(QStringLiteral("c:\\DynaData\\notadb.mdb"), QStringLiteral("plain text")));
    gBar().gSetting.ServerDB = QStringLiteral("c:\\DynaData\\notadb.mdb");
    // Seeded with "old" so that the isEmpty check below proves the reader cleared the value rather
    // than leaving it.
    gBar().gClinicName = QStringLiteral("old");
    dialogs->expectMessage(plat::vbOK, QStringLiteral("ダイナミクスのサーバーファイルを認識出来ませんでした。"));
    Rtn_LoadClinicInfo();
    EXPECT_EQ(dialogs->lastMessage(), QStringLiteral("ダイナミクスのサーバーファイルを認識出来ませんでした。\n"
                                                     "ネットワーク環境やサーバーファイルの状態をご確認下さい。"));
    EXPECT_TRUE(gBar().gClinicName.isEmpty());
}

// Both an empty ServerDB and a path that does not exist give empty globals and no message. This
// separates a missing file from the unreadable file of the previous test.
TEST_F(ClinicReaderTest, NoServerDatabaseGivesEmptyValuesWithoutMessage) {
    for (const QString& path : {QString(), QStringLiteral("c:\\DynaData\\none.mdb")}) {
        gBar().gClinicName = QStringLiteral("old");
        gBar().gSetting.ServerDB = path;
        Rtn_LoadClinicInfo();
        EXPECT_TRUE(gBar().gClinicName.isEmpty());
    }
    // Counted after the loop, so neither path may show any message.
    EXPECT_EQ(dialogs->count(), 0);
}

// The reception number for a chart is the smallest number among that chart's rows. Chart 12345 has
// 12 and 7, so 7. A chart with no rows, or no server database at all, gives -999.
TEST_F(ClinicReaderTest, ReceptionNumberIsTheLowestOfThePatient) {
    plat::jet::Connection server;
    fixtures::OpenDb(server, paths.serverDb);
    // Emptied first so that only the three rows below decide the results.
    server.Execute(QStringLiteral("Delete From 受付テーブル"));
    fixtures::AddReception(server, 12, 12345, QDate(2024, 5, 1));
    fixtures::AddReception(server, 7, 12345, QDate(2024, 5, 1));
    // This row belongs to another chart and has a smaller number (3), so picking it for 12345
    // would show the chart filter is missing.
    fixtures::AddReception(server, 3, 99990, QDate(2024, 5, 1));
    server.Close();

    EXPECT_EQ(Rtn_ReadReceptionNo(12345), 7);
    EXPECT_EQ(Rtn_ReadReceptionNo(55555), -999);
    // Clearing the setting while the file still exists shows that this -999 comes from the empty
    // setting, not from a missing file.
    gBar().gSetting.ServerDB.clear();
    EXPECT_EQ(Rtn_ReadReceptionNo(12345), -999);
}

// ---- Reservations ----------------------------------------------------------------------

class ReservationReaderTest : public BarFixture {
protected:
    // Writes the reservation tool's ini with the folder and file name of reserve.mdb, then builds
    // tblDatReserve there. Chart 1234 gets three class-10 rows and one class-30 row with a Null
    // note; chart 9999 gets one class-20 row.
    void SetUp() override {
        BarFixture::SetUp();
        // The folder name comes from Rtn_ToolFolderName for key S-2-8, so the fixture follows the
        // key table instead of hard-coding the folder.
        const QString folder = QStringLiteral("c:\\vek\\") + Rtn_ToolFolderName(QStringLiteral("S-2-8"));
        db = QStringLiteral("c:\\resv\\data\\reserve.mdb");
        ASSERT_TRUE(plat::CreateFolder(folder));
        ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\resv\\data")));
        // The path value ends in a backslash and the file name is stored in a separate key.
        Ini(Rtn_ReservationToolIni(), QStringLiteral("Patient.Info"), QStringLiteral("SystemDBPath"), QStringLiteral("c:\\resv\\data\\"));
        Ini(Rtn_ReservationToolIni(), QStringLiteral("Patient.Info"), QStringLiteral("SystemDBName"), QStringLiteral("reserve.mdb"));
        plat::jet::CreateDatabase(db);
        plat::jet::Connection cn;
        cn.OpenPath(db);
        using plat::jet::ColType;
        cn.CreateTable(QStringLiteral("tblDatReserve"), {{QStringLiteral("KarteNo"), ColType::Long},
                                                         {QStringLiteral("RClassCode"), ColType::Integer},
                                                         {QStringLiteral("YDate"), ColType::Text, 10},
                                                         {QStringLiteral("YJikan"), ColType::Text, 5},
                                                         {QStringLiteral("Bikou"), ColType::Text, 100}});
        Add(cn, 1234, 10, "2024/05/01", "10:00", "old");
        // Same date as the next row but an earlier time, and the row above has an earlier date.
        // The class-10 slot must take the latest date and, within that date, the latest time.
        Add(cn, 1234, 10, "2024/06/01", "09:00", "same day, earlier");
        Add(cn, 1234, 10, "2024/06/01", "15:30", "latest");
        // A Null note, expected to read back as an empty string.
        Add(cn, 1234, 30, "2024/07/07", "11:00", nullptr);
        Add(cn, 9999, 20, "2024/08/08", "08:00", "someone else");
        cn.Close();
    }

    // Inserts one reservation. A null note pointer becomes a database Null, not an empty text.
    static void Add(plat::jet::Connection& cn, long karte, int cls, const char* date, const char* time, const char* note) {
        fixtures::Insert(cn, QStringLiteral("tblDatReserve"),
                         {{QStringLiteral("KarteNo"), Value(karte)},
                          {QStringLiteral("RClassCode"), Value(cls)},
                          {QStringLiteral("YDate"), Value(QString::fromUtf8(date))},
                          {QStringLiteral("YJikan"), Value(QString::fromUtf8(time))},
                          {QStringLiteral("Bikou"), note ? Value(QString::fromUtf8(note)) : Value::null()}});
    }

    // True when slots 1 to 5 of gReservations all have an empty date, time and note; slot 0 is
    // never looked at. The tests expect class 10 in slot 1 and class 30 in slot 3.
    bool AllEmpty() const {
        for (int n = 1; n <= 5; ++n) {
            const ReservationRecord& r = gBar().gReservations[static_cast<size_t>(n)];
            if (!r.YDate.isEmpty() || !r.YJikan.isEmpty() || !r.Bikou.isEmpty()) return false;
        }
        return true;
    }

    QString db;
};

// Slot 1 gets 2024/06/01 15:30 "latest", beating both the same-day 09:00 row and the May row. Slot
// 3 gets the class-30 row with its Null note read as empty. Slot 2 stays empty because the only
// class-20 row belongs to chart 9999.
TEST_F(ReservationReaderTest, LatestReservationOfEachClass) {
    Rtn_ReadReservations(QStringLiteral("1234"));
    const auto& r = gBar().gReservations;
    EXPECT_EQ(r[1].YDate, QStringLiteral("2024/06/01"));
    EXPECT_EQ(r[1].YJikan, QStringLiteral("15:30"));
    EXPECT_EQ(r[1].Bikou, QStringLiteral("latest"));
    EXPECT_TRUE(r[2].YDate.isEmpty());
    EXPECT_EQ(r[3].YDate, QStringLiteral("2024/07/07"));
    EXPECT_TRUE(r[3].Bikou.isEmpty());
    EXPECT_TRUE(r[4].YDate.isEmpty());
    EXPECT_TRUE(r[5].YDate.isEmpty());
}

// Every chart text that is not plain digits must clear all slots and show no message. The cases
// include query-widening text, a letter, a sign, a leading space, an empty string and a number too
// large for a long.
TEST_F(ReservationReaderTest, ChartNumberThatIsNotDigitsFindsNothingAndRaisesNothing) {
    for (const char* chart : {"1234 Or 1=1", "1234) Or (1=1", "0 Or KarteNo>0", "12a4", "-1234", "", " 1234",
                              "99999999999999999999"}) {
        Rtn_ReadReservations(QStringLiteral("1234"));
        // Reading a valid chart first fills the slots, so emptiness after the bad chart proves the
        // reader cleared them rather than never filling them.
        ASSERT_FALSE(AllEmpty());
        Rtn_ReadReservations(QString::fromUtf8(chart));
        EXPECT_TRUE(AllEmpty()) << chart;
    }
    EXPECT_EQ(dialogs->count(), 0);
}

// Empty ini values, and then a folder that does not exist, each leave all slots empty without a
// message.
TEST_F(ReservationReaderTest, MissingSettingsOrDatabaseLeaveEverythingEmpty) {
    Ini(Rtn_ReservationToolIni(), QStringLiteral("Patient.Info"), QStringLiteral("SystemDBPath"), QString());
    Ini(Rtn_ReservationToolIni(), QStringLiteral("Patient.Info"), QStringLiteral("SystemDBName"), QString());
    Rtn_ReadReservations(QStringLiteral("1234"));
    EXPECT_TRUE(AllEmpty());
    Ini(Rtn_ReservationToolIni(), QStringLiteral("Patient.Info"), QStringLiteral("SystemDBPath"), QStringLiteral("c:\\nowhere\\"));
    Ini(Rtn_ReservationToolIni(), QStringLiteral("Patient.Info"), QStringLiteral("SystemDBName"), QStringLiteral("reserve.mdb"));
    Rtn_ReadReservations(QStringLiteral("1234"));
    EXPECT_TRUE(AllEmpty());
    EXPECT_EQ(dialogs->count(), 0);
}

// ---- Insurance-card category ----------------------------------------------------------

class CardCategoryTest : public BarFixture {
protected:
    // The image database is created and opened with gDbPassword, so the reader has to supply that
    // same password. tblMasCategory holds the card category name twice, with groups 5 and 2, plus
    // one other category.
    void SetUp() override {
        BarFixture::SetUp();
        gBar().gDbPassword = QStringLiteral("site-password");
        ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\img")));
        plat::jet::CreateDatabase(db, gBar().gDbPassword);
        plat::jet::Connection cn;
        cn.OpenPath(db, gBar().gDbPassword);
        using plat::jet::ColType;
        cn.CreateTable(QStringLiteral("tblMasCategory"), {{QStringLiteral("CategoryName"), ColType::Text, 50},
                                                          {QStringLiteral("GroupID"), ColType::Integer},
                                                          {QStringLiteral("CategoryID"), ColType::Integer}});
        Add(cn, "保険証", 5, 51);
        Add(cn, "保険証", 2, 21);
        Add(cn, "紹介状", 1, 11);
        cn.Close();
    }
    static void Add(plat::jet::Connection& cn, const char* name, int group, int category) {
        fixtures::Insert(cn, QStringLiteral("tblMasCategory"),
                         {{QStringLiteral("CategoryName"), Value(QString::fromUtf8(name))},
                          {QStringLiteral("GroupID"), Value(group)},
                          {QStringLiteral("CategoryID"), Value(category)}});
    }
    const QString db = QStringLiteral("c:\\img\\image.mdb");
};

// Of the two rows with the card category name, the one with the lower GroupID (2 rather than 5)
// supplies both globals: group 2 and category 21.
TEST_F(CardCategoryTest, LowestGroupOfTheInsuranceCardCategory) {
    Rtn_ReadInsuranceCardCategory(db);
    EXPECT_EQ(gBar().gCardGroupID, 2);
    EXPECT_EQ(gBar().gCardCategoryID, 21);
}

// With the card rows deleted, the reader finds nothing and keeps the earlier values 9 and 99
// instead of zeroing them.
TEST_F(CardCategoryTest, NoCategoryKeepsTheValues) {
    {
        // The enclosing braces close this connection before the reader opens the file.
        plat::jet::Connection cn;
        cn.OpenPath(db, gBar().gDbPassword);
        cn.Execute(QStringLiteral("Delete From tblMasCategory Where CategoryName = '保険証'"));
    }
    gBar().gCardGroupID = 9;
    gBar().gCardCategoryID = 99;
    Rtn_ReadInsuranceCardCategory(db);
    EXPECT_EQ(gBar().gCardGroupID, 9);
    EXPECT_EQ(gBar().gCardCategoryID, 99);
}

// A wrong password and a missing file each show kFatal with vbOK, then throw plat::ProgramEnded.
TEST_F(CardCategoryTest, WrongPasswordOrMissingDatabaseEndsTheBar) {
    gBar().gDbPassword = QStringLiteral("wrong");
    dialogs->expectMessage(plat::vbOK, kFatal);
    EXPECT_THROW(Rtn_ReadInsuranceCardCategory(db), plat::ProgramEnded);
    // The password never reaches the box.
    EXPECT_FALSE(dialogs->lastMessage().contains(QStringLiteral("wrong")));
    dialogs->expectMessage(plat::vbOK, kFatal);
    EXPECT_THROW(Rtn_ReadInsuranceCardCategory(QStringLiteral("c:\\img\\none.mdb")), plat::ProgramEnded);
}

} // namespace
