// Statements that differ only in their literals find their shape by a light scan once the
// first of them was read in full: the values the scan lifts must be the ones the full reading
// would give, whatever characters the texts and names hold.
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/JetDbTest.h"
#include "support/TestEnv.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace plat::jet;

namespace {

// The stored bytes of 名 for a row, as SQLite keeps them.
QByteArray StoredName(const QString& winPath, int id) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(plat::ToLocal(winPath).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT \"名\" FROM \"表\" WHERE \"ID\" = ?1", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, id);
    QByteArray out = "no row";
    if (sqlite3_step(st) == SQLITE_ROW)
        out = sqlite3_column_type(st, 0) == SQLITE_NULL
                  ? QByteArray("null")
                  : QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// A database with one table of a Long key, a text, a Long and a Double.
class JetLiteralScan : public JetDbTest {
protected:
    JetLiteralScan() : JetDbTest(QStringLiteral("c:\\db\\scan.mdb")) {}
    void SetUp() override {
        JetDbTest::SetUp();
        if (HasFatalFailure()) return;
        cn_.Execute(QStringLiteral("Create Table 表 (ID Long Primary Key, 名 Text(50), 列１ Long, 数 Double)"));
    }
};

TEST_F(JetLiteralScan, EachStatementOfAShapeBindsItsOwnValues) {
    // Each text is run twice with other values (the second time the scan finds the shape);
    // %1 is the row's ID, the name written is the text's own.
    struct Case {
        const char* sql;
        const char* stored;   // the name as stored (UTF-8)
    } cases[] = {
        {"Insert Into 表 (ID, 名) Values (%1, 'plain')", "plain"},
        {"Insert Into 表 (ID, 名) Values (%1, 'café')", "café"},
        {"Insert Into 表 (ID, 名) Values (%1, '青木　花子')", "青木　花子"},
        {"Insert Into 表 (ID, 名) Values (%1, '𠮷野家')", "𠮷野家"},
        {"Insert Into 表 (ID, 名) Values (%1, 'O''Neil')", "O'Neil"},
        {"Insert Into 表 (ID, 名) Values (%1, \"say \"\"hi\"\"\")", "say \"hi\""},
        {"Insert Into 表 (ID, 名) Values (%1, '')", ""},
        {"Insert Into 表 (ID, 名) Values (%1, '#1# [x] ''?''')", "#1# [x] '?'"},
        {"Insert Into 表　(ID,　名)　Values　(%1,　'wide spaces')", "wide spaces"},   // U+3000 between the words
        {"Insert Into 表 (ID, 名, 列１) Values (%1, 'name with a digit', 7)", "name with a digit"},
        {"Insert Into [表] (ID, [名]) Values (%1, '[bracketed]')", "[bracketed]"},
        {"Insert Into 表 (ID, 名) Select %1, 'from a select'", "from a select"},
        {"Insert Into 表 (ID, 名, 数) Values (%1, 'numbers', .5)", "numbers"},
    };
    int id = 0;
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            ++id;
            const QString sql = QString::fromUtf8(c.sql).arg(id);
            SCOPED_TRACE(sql.toStdString());
            EXPECT_EQ(cn_.Execute(sql), 1);
            EXPECT_EQ(StoredName(path_, id), QByteArray(c.stored));
        }
    }
    // a literal written differently but of the same value, and names of one letter's difference
    for (const char* sql : {"Update 表 Set 名 = 'u1' Where ID = 1", "Update 表 Set 名 = 'u2' Where ID = 2",
                            "Update 表 Set 名 = 'u3' Where ID = 3.0", "Update 表 Set 名 = 'u4' Where ID = 04"})
        EXPECT_EQ(cn_.Execute(QString::fromUtf8(sql)), 1) << sql;
    EXPECT_EQ(StoredName(path_, 3), QByteArray("u3"));
    EXPECT_EQ(StoredName(path_, 4), QByteArray("u4"));
    auto rs = cn_.OpenRecordset(QStringLiteral("Select 列１, 数 From 表 Where ID = %1").arg(10 + 13));
    EXPECT_EQ(rs->Field(0).toLongLong(), 7);
    rs = cn_.OpenRecordset(QStringLiteral("Select 数 From 表 Where ID = %1").arg(13 + 26));
    EXPECT_DOUBLE_EQ(rs->Field(0).toDouble(), 0.5);
}

} // namespace

// Texts that begin as the statement before them and depart from it after some literals, in
// the middle or at the end, find their own shapes and write their own values.
TEST_F(JetLiteralScan, TextsThatDepartFromThePreviousShapeFindTheirOwn) {
    for (int id = 1; id <= 4; ++id) cn_.Execute(QStringLiteral("Insert Into 表 (ID, 名) Values (%1, 'n%1')").arg(id));
    struct Step {
        const char* sql;
        long rows;
        const char* names;   // 名 of rows 1 to 4 afterwards
    } steps[] = {
        {"Update 表 Set 名 = 'a' Where ID = 1", 1, "a n2 n3 n4"},
        {"Update 表 Set 名 = 'b' Where ID = 2 Or ID = 3", 2, "a b b n4"},          // departs at the end
        {"Update 表 Set 名 = 'c' Where ID = 1", 1, "c b b n4"},
        {"Update 表 Set 名 = 'd' Where ID > 3", 1, "c b b d"},                     // departs in the middle
        {"Update 表 Set 名 = 'e' Where ID > 2", 2, "c b e e"},
        {"Update 表 Set 名 = 'f' Where ID = 2 Or ID = 3", 2, "c f f e"},
        {"Update 表 Set 名 = 'g' Where ID = 2 Or ID = 3 Or ID = 4", 3, "c g g g"},  // one literal more
        {"Update 表 Set 名 = 'h' Where ID = 1 Or ID = 3", 2, "h g h g"},
        // texts run before, after others of their shape: their own values again
        {"Update 表 Set 名 = 'a' Where ID = 1", 1, "a g h g"},
        {"Update 表 Set 名 = 'c' Where ID = 1", 1, "c g h g"},
        {"Update 表 Set 名 = 'a' Where ID = 1", 1, "a g h g"},
        {"Update 表 Set 名 = 'a' Where ID = 1", 1, "a g h g"},
        {"Update 表 Set 名 = 'e' Where ID > 2", 2, "a g e e"},
        // a literal of another kind where the text before had one, names in brackets
        {"Update 表 Set 名 = 'k' Where ID = 1", 1, "k g e e"},
        {"Update 表 Set 名 = 12 Where ID = 1", 1, "12 g e e"},
        {"Update 表 Set 名 = 'm' Where ID = 1", 1, "m g e e"},
        {"Update 表 Set 名 = 'x' Where [ID] = 2", 1, "m x e e"},
        {"Update 表 Set 名 = 'y' Where [ID] = 2", 1, "m y e e"},
        {"Update 表 Set 名 = 'z' Where [ID] = 2 Or ID = 1", 2, "z z e e"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.sql);
        EXPECT_EQ(cn_.Execute(QString::fromUtf8(s.sql)), s.rows);
        QStringList names;
        for (int id = 1; id <= 4; ++id) names << QString::fromUtf8(StoredName(path_, id));
        EXPECT_EQ(names.join(QLatin1Char(' ')), QString::fromUtf8(s.names));
    }
}
