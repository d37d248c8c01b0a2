// Statements that differ only in their literals find their shape by a light scan once the
// first of them was read in full: the values the scan lifts must be the ones the full reading
// would give, whatever characters the texts and names hold.
#include "platform/Jet.h"
#include "platform/Paths.h"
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

TEST(JetLiteralScan, EachStatementOfAShapeBindsItsOwnValues) {
    ScopedRoot root;
    ASSERT_TRUE(root.valid());
    plat::CreateFolder(QStringLiteral("c:\\db"));
    const QString path = QStringLiteral("c:\\db\\scan.mdb");
    CreateDatabase(path);
    Connection cn;
    cn.OpenPath(path);
    cn.Execute(QStringLiteral("Create Table 表 (ID Long Primary Key, 名 Text(50), 列１ Long, 数 Double)"));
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
            EXPECT_EQ(cn.Execute(sql), 1);
            EXPECT_EQ(StoredName(path, id), QByteArray(c.stored));
        }
    }
    // a literal written differently but of the same value, and names of one letter's difference
    for (const char* sql : {"Update 表 Set 名 = 'u1' Where ID = 1", "Update 表 Set 名 = 'u2' Where ID = 2",
                            "Update 表 Set 名 = 'u3' Where ID = 3.0", "Update 表 Set 名 = 'u4' Where ID = 04"})
        EXPECT_EQ(cn.Execute(QString::fromUtf8(sql)), 1) << sql;
    EXPECT_EQ(StoredName(path, 3), QByteArray("u3"));
    EXPECT_EQ(StoredName(path, 4), QByteArray("u4"));
    auto rs = cn.OpenRecordset(QStringLiteral("Select 列１, 数 From 表 Where ID = %1").arg(10 + 13));
    EXPECT_EQ(rs->Field(0).toLongLong(), 7);
    rs = cn.OpenRecordset(QStringLiteral("Select 数 From 表 Where ID = %1").arg(13 + 26));
    EXPECT_DOUBLE_EQ(rs->Field(0).toDouble(), 0.5);
}

} // namespace
