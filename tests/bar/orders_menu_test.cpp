// The order-menu tables: the five storing operations on a temporary options database and the
// next-code rule.
#include "startup_fixture.h"

#include "bar/bridges/basCRMenu.h"
#include "bar/startup/basEnv.h"
#include "fixtures/CRMenuDb.h"

namespace startup_test {
namespace {

class CRMenuTablesTest : public BarFixture {
protected:
    // gCRMenu is global and shared by every save and delete call, so each test starts from an
    // empty record; the database is created at the environment's database path before the
    // connection opens that same file.
    void SetUp() override {
        BarFixture::SetUp();
        gCRMenu = CRMenuRecord{};
        fixtures::CreateCRMenuDb(Rtn_EnvDbFile());
        cn.OpenPath(Rtn_EnvDbFile());
    }
    void TearDown() override {
        // The connection is closed before the fixture's own teardown runs, so no recordset or
        // handle outlives the test environment.
        cn.Close();
        BarFixture::TearDown();
    }
    // The rows of a query as "a|b|c" texts (Null as "<Null>").
    QStringList Rows(const QString& sql) {
        // Each row's fields are joined with '|' and a Null field is written as "<Null>"; a query
        // with no rows gives an empty list.
        QStringList out;
        auto rs = cn.OpenRecordset(sql);
        // Walks the recordset from its first row until EOF_, one MoveNext per row.
        for (; !rs->EOF_(); rs->MoveNext()) {
            QStringList f;
            for (int i = 0; i < rs->FieldCount(); ++i)
                f << (rs->Field(i).isNull() ? QStringLiteral("<Null>") : rs->Field(i).toString());
            out << f.join(QLatin1Char('|'));
        }
        return out;
    }
    plat::jet::Connection cn;
};

TEST_F(CRMenuTablesTest, NextCodeWithAndWithoutAWidth) {
    const QString maxSet = QStringLiteral("Select Max(setmenucode) As MaxNo From [_■FCRセットメニュー]");
    // On an empty table Max gives Null and the next code is "1"; with codes 3 and 7 present it is
    // 8.
    EXPECT_EQ(Rtn_GetNextCode(&cn, maxSet, 1), QStringLiteral("1"));
    fixtures::AddCRSet(cn, 3, QStringLiteral("a"), 1);
    fixtures::AddCRSet(cn, 7, QStringLiteral("b"), 2);
    EXPECT_EQ(Rtn_GetNextCode(&cn, maxSet, 1), QStringLiteral("8"));
    // Rtn_GetNextCode leaves the passed connection open for the caller.
    EXPECT_EQ(cn.State(), plat::jet::adStateOpen);

    const QString maxMenu = QStringLiteral("Select Max(menucode) From [_■FCRメニュー]");
    // With a width of 3 the codes step by ten and are zero-padded: empty gives "010", "020" gives
    // "030", and "090" gives "100".
    EXPECT_EQ(Rtn_GetNextCode(&cn, maxMenu, 1, 3), QStringLiteral("010"));
    fixtures::AddCRMenu(cn, QStringLiteral("020"), QStringLiteral("x"), QStringLiteral("x"), 1);
    EXPECT_EQ(Rtn_GetNextCode(&cn, maxMenu, 1, 3), QStringLiteral("030"));
    fixtures::AddCRMenu(cn, QStringLiteral("090"), QStringLiteral("y"), QStringLiteral("y"), 2);
    EXPECT_EQ(Rtn_GetNextCode(&cn, maxMenu, 1, 3), QStringLiteral("100"));
    // A query that fails gives an empty string, not "1".
    EXPECT_EQ(Rtn_GetNextCode(&cn, QStringLiteral("Select Max(x) From nowhere"), 1), QString());
}

// The set code column holds 32-bit numbers: past its largest the next code is refused (no
// wrap-around to a negative or a used code), and so is a code that would need another digit.
TEST_F(CRMenuTablesTest, NextCodePastTheColumnsRangeIsRefused) {
    const QString maxSet = QStringLiteral("Select Max(setmenucode) As MaxNo From [_■FCRセットメニュー]");
    bool past = true;
    fixtures::AddCRSet(cn, 2147483646, QStringLiteral("a"), 1);
    // 2147483646 plus one still fits the column, so the code is returned and the flag is cleared.
    EXPECT_EQ(Rtn_GetNextCode(&cn, maxSet, 1, 0, &past), QStringLiteral("2147483647"));
    EXPECT_FALSE(past);
    fixtures::AddCRSet(cn, 2147483647, QStringLiteral("b"), 2);
    // At 2147483647 there is no next code: the result is empty and the flag is set.
    EXPECT_EQ(Rtn_GetNextCode(&cn, maxSet, 1, 0, &past), QString());
    EXPECT_TRUE(past);
    EXPECT_EQ(Rtn_GetNextCode(&cn, maxSet, 1), QString());
    // The flag is cleared on a failed query, so a caller can tell a full column from an error.
    EXPECT_EQ(Rtn_GetNextCode(&cn, QStringLiteral("Select Max(x) From nowhere"), 1, 0, &past), QString());
    EXPECT_FALSE(past);   // an error is no range

    const QString maxMenu = QStringLiteral("Select Max(menucode) From [_■FCRメニュー]");
    fixtures::AddCRMenu(cn, QStringLiteral("980"), QStringLiteral("x"), QStringLiteral("x"), 1);
    EXPECT_EQ(Rtn_GetNextCode(&cn, maxMenu, 1, 3, &past), QStringLiteral("990"));
    fixtures::AddCRMenu(cn, QStringLiteral("990"), QStringLiteral("y"), QStringLiteral("y"), 2);
    // "990" would step to "1000", which needs a fourth digit, so it is refused like a full column.
    EXPECT_EQ(Rtn_GetNextCode(&cn, maxMenu, 1, 3, &past), QString());
    EXPECT_TRUE(past);
}

TEST_F(CRMenuTablesTest, SavesStoreNullForEmptiedNamesAndKeepApostrophes) {
    fixtures::AddCRMenu(cn, QStringLiteral("001"), QStringLiteral("CHEST"), QStringLiteral("胸部"), 1);
    gCRMenu.Menu = {QStringLiteral("001"), QStringLiteral("ignored"), QString(), 5, true};
    // With false the existing row 001 is rewritten: its second column keeps "CHEST" although the
    // record holds "ignored", and the empty third field is stored as Null.
    Rtn_FCRMenuSave(false);
    EXPECT_EQ(Rows(QStringLiteral("Select * From [_■FCRメニュー]")), QStringList{QStringLiteral("001|CHEST|<Null>|5|True")});
    gCRMenu.Menu = {QStringLiteral("002"), QStringLiteral("O'NEIL"), QStringLiteral("オ'ニール"), 2, false};
    // With true a new row is added, and the apostrophes reach the table unchanged.
    Rtn_FCRMenuSave(true);
    EXPECT_EQ(Rows(QStringLiteral("Select * From [_■FCRメニュー] Where menucode='002'")),
              QStringList{QStringLiteral("002|O'NEIL|オ'ニール|2|False")});

    gCRMenu.SetMenu = {QStringLiteral("4"), QStringLiteral("it's"), 99, false};
    Rtn_FCRSetMenuSave(true);
    gCRMenu.SetMenu = {QStringLiteral("4"), QString(), 3, true};
    // Updating set 4 with an empty name stores Null there.
    Rtn_FCRSetMenuSave(false);
    EXPECT_EQ(Rows(QStringLiteral("Select * From [_■FCRセットメニュー]")), QStringList{QStringLiteral("4|<Null>|3|True")});
}

TEST_F(CRMenuTablesTest, SetDeleteTakesItsDetailsDetailDeleteLeavesTheSet) {
    fixtures::AddCRSet(cn, 1, QStringLiteral("a"), 1);
    fixtures::AddCRSet(cn, 2, QStringLiteral("b"), 2);
    for (int s : {1, 2})
        for (int q : {1, 2}) fixtures::AddCRDetail(cn, s, q, QStringLiteral("001"), q);
    gCRMenu.SetMenu.setmenucode = QStringLiteral("1");
    // Deleting a set removes that set's detail rows as well, and leaves set 2 with its details.
    Rtn_FCRSetMenuDelete();
    EXPECT_EQ(Rows(QStringLiteral("Select setmenucode From [_■FCRセットメニュー]")), QStringList{QStringLiteral("2")});
    EXPECT_EQ(Rows(QStringLiteral("Select setmenucode, seqno From [_■FCRセットメニュー明細] Order By seqno")),
              (QStringList{QStringLiteral("2|1"), QStringLiteral("2|2")}));
    gCRMenu.Detail[0].setmenucode = QStringLiteral("2");
    gCRMenu.Detail[0].seqno = 1;
    // A detail delete matches both setmenucode and seqno and never touches the set row.
    Rtn_FCRSetMenuDetailDelete();
    EXPECT_EQ(Rows(QStringLiteral("Select seqno From [_■FCRセットメニュー明細]")), QStringList{QStringLiteral("2")});
    EXPECT_EQ(Rows(QStringLiteral("Select setmenucode From [_■FCRセットメニュー]")), QStringList{QStringLiteral("2")});
}

TEST_F(CRMenuTablesTest, TwoRowUpdateIsAllOrNothing) {
    fixtures::AddCRSet(cn, 1, QStringLiteral("a"), 1);
    fixtures::AddCRDetail(cn, 1, 1, QStringLiteral("001"), 1);
    fixtures::AddCRDetail(cn, 1, 2, QStringLiteral("002"), 2);
    gCRMenu.Detail[0] = {QStringLiteral("1"), 1, QStringLiteral("001"), 2};
    gCRMenu.Detail[1] = {QStringLiteral("1"), 2, QStringLiteral("002"), 1};
    // Both detail rows are written together, here swapping their sort numbers.
    Rtn_FCRSetMenuDetailSave(false);
    EXPECT_EQ(Rows(QStringLiteral("Select seqno, sortno From [_■FCRセットメニュー明細] Order By seqno")),
              (QStringList{QStringLiteral("1|2"), QStringLiteral("2|1")}));

    // The second statement fails (a code longer than its column): the first is rolled back.
    gCRMenu.Detail[0] = {QStringLiteral("1"), 1, QStringLiteral("001"), 7};
    gCRMenu.Detail[1] = {QStringLiteral("1"), 2, QStringLiteral("0123456789ABCDEF"), 8};
    dialogs->expectMessage(plat::vbOK, QStringLiteral("予期せぬエラーが発生しました。"));
    // The second row's code is too long for its column, so the save shows the error message and
    // ends the program; the table still holds the earlier swap, not 7 and 8.
    EXPECT_THROW(Rtn_FCRSetMenuDetailSave(false), plat::ProgramEnded);
    EXPECT_EQ(Rows(QStringLiteral("Select seqno, sortno From [_■FCRセットメニュー明細] Order By seqno")),
              (QStringList{QStringLiteral("1|2"), QStringLiteral("2|1")}));
}

TEST_F(CRMenuTablesTest, ASetCodeThatIsNoNumberNeverReachesAStatement) {
    fixtures::AddCRSet(cn, 1, QStringLiteral("a"), 1);
    gCRMenu.SetMenu.setmenucode = QStringLiteral("1 Or 1=1");
    dialogs->expectMessage(plat::vbOK, QStringLiteral("予期せぬエラーが発生しました。"));
    // The delete ends with the error message before it runs any statement, so set 1 stays in the
    // table.
    EXPECT_THROW(Rtn_FCRSetMenuDelete(), plat::ProgramEnded);
    EXPECT_EQ(Rows(QStringLiteral("Select setmenucode From [_■FCRセットメニュー]")), QStringList{QStringLiteral("1")});
}

} // namespace
} // namespace startup_test
