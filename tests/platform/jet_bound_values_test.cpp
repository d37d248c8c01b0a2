// A statement of "?" parameters run again and again with other values (a writer's loop): each
// run binds its own values, through Execute and through recordsets, and a value bound keeps the
// meaning the same value has written as a literal.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/JetDbTest.h"
#include "support/TestEnv.h"

#include <sqlite3.h>

#include <QDateTime>
#include <gtest/gtest.h>

using namespace plat::jet;
using plat::Value;

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// The stored bytes of a column of row ID, as SQLite keeps them ("null" for Null).
QByteArray Stored(const QString& winPath, const char* column, int id) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(plat::ToLocal(winPath).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    const QByteArray q = QByteArray("SELECT typeof(\"") + column + "\"), \"" + column + "\" FROM \"患者\" WHERE \"ID\" = ?1";
    sqlite3_prepare_v2(db, q.constData(), -1, &st, nullptr);
    sqlite3_bind_int(st, 1, id);
    QByteArray out = "no row";
    if (sqlite3_step(st) == SQLITE_ROW)
        out = sqlite3_column_type(st, 1) == SQLITE_NULL
                  ? QByteArray("null")
                  : QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + ":" +
                        QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_bytes(st, 1));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

class JetBoundValues : public JetDbTest {
protected:
    JetBoundValues() : JetDbTest(QStringLiteral("c:\\db\\bound.mdb")) {}
    void SetUp() override {
        JetDbTest::SetUp();
        if (HasFatalFailure()) return;
        cn_.Execute(S("Create Table 患者 (ID Long Primary Key, 氏名 Text(30), 生年月日 DateTime, 更新日 DateTime, 年 Integer)"));
    }
    Params P(std::initializer_list<Value> values) {
        Params out;
        for (const Value& v : values) out.push_back({QString(), v});
        return out;
    }
};

// Each row is written twice: with literals (row n) and with the one parameterised text (row
// n + 100); the stored bytes must agree, row after row, whatever the values before.
TEST_F(JetBoundValues, ARepeatedTextBindsEachRunsValuesAsLiteralsWouldBeStored) {
    struct Case {
        const char* literals;   // 氏名, 生年月日, 更新日, 年 as Access literals
        Value name, birth, renewed, year;
    } cases[] = {
        {"'山田 太郎', '1950/01/02', #2026/12/14 09:00:00#, 25", Value(S("山田 太郎")), Value(S("1950/01/02")),
         Value(QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0))), Value(25)},
        {"'O''Neil \"Jr\"', '2000/2/29', #2026/12/14 09:00:01#, 12", Value(S("O'Neil \"Jr\"")), Value(S("2000/2/29")),
         Value(QDateTime(QDate(2026, 12, 14), QTime(9, 0, 1))), Value(12)},
        {"'', Null, Null, Null", Value(QString()), Value::null(), Value::null(), Value::null()},
        {"'?'' ; --', '1899/12/30', #1900/01/01 23:59:59#, 0", Value(S("?' ; --")), Value(S("1899/12/30")),
         Value(QDateTime(QDate(1900, 1, 1), QTime(23, 59, 59))), Value(0)},
        {"'𠮷野　花子', '1989/01/08', #2026/01/01 00:00:00#, 1", Value(S("𠮷野　花子")), Value(QDate(1989, 1, 8)),
         Value(QDateTime(QDate(2026, 1, 1), QTime(0, 0))), Value(1)},
    };
    const QString bound = S("Insert Into 患者 (ID, 氏名, 生年月日, 更新日, 年) Values (?, ?, ?, ?, ?)");
    int id = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            ++id;
            SCOPED_TRACE(c.literals);
            EXPECT_EQ(cn_.Execute(S("Insert Into 患者 (ID, 氏名, 生年月日, 更新日, 年) Values (%1, %2)").arg(id).arg(S(c.literals))), 1);
            EXPECT_EQ(cn_.Execute(bound, P({Value(id + 100), c.name, c.birth, c.renewed, c.year})), 1);
            for (const char* col : {"氏名", "生年月日", "更新日", "年"})
                EXPECT_EQ(Stored(path_, col, id + 100), Stored(path_, col, id)) << col;
        }
    }
    EXPECT_EQ(Stored(path_, "氏名", 102), QByteArray("text:O'Neil \"Jr\""));
    EXPECT_EQ(Stored(path_, "氏名", 103), QByteArray("text:"));   // an empty text, not Null
    EXPECT_EQ(Stored(path_, "生年月日", 103), QByteArray("null"));
    // The same text run after it failed binds the next values, not the failed ones.
    EXPECT_THROW(cn_.Execute(bound, P({Value(101), Value(S("dup")), Value::null(), Value::null(), Value::null()})), plat::Error);
    EXPECT_EQ(cn_.Execute(bound, P({Value(200), Value(S("after")), Value::null(), Value::null(), Value::null()})), 1);
    EXPECT_EQ(Stored(path_, "氏名", 200), QByteArray("text:after"));
    EXPECT_EQ(Stored(path_, "氏名", 101), QByteArray("text:山田 太郎"));
}

// An Update and a Select of "?" run again with other keys and values: each run writes or reads
// its own row, the Update reports the rows it wrote (0 for a key not there), and a recordset
// still open keeps its own rows when the same text opens another.
TEST_F(JetBoundValues, UpdatesAndRecordsetsOfOneTextUseTheirOwnValues) {
    for (int id = 1; id <= 4; ++id)
        cn_.Execute(S("Insert Into 患者 (ID, 氏名, 年) Values (?, ?, ?)"), P({Value(id), Value(S("n%1").arg(id)), Value(id * 10)}));
    const QString update = S("Update 患者 Set 氏名 = ?, 更新日 = ? Where ID = ?");
    const QDateTime t1(QDate(2026, 12, 14), QTime(9, 0)), t2(QDate(2026, 12, 15), QTime(10, 30));
    EXPECT_EQ(cn_.Execute(update, P({Value(S("a'1")), Value(t1), Value(1)})), 1);
    EXPECT_EQ(cn_.Execute(update, P({Value(S("b\"2")), Value(t2), Value(2)})), 1);
    EXPECT_EQ(cn_.Execute(update, P({Value(S("none")), Value(t2), Value(9)})), 0);
    EXPECT_EQ(cn_.Execute(update, P({Value(S("c")), Value::null(), Value(3)})), 1);

    const QString select = S("Select ID, 氏名, 更新日 From 患者 Where ID >= ? Order By ID");
    auto a = cn_.OpenRecordset(select, adOpenForwardOnly, adLockReadOnly, P({Value(1)}));
    ASSERT_FALSE(a->EOF_());
    EXPECT_EQ(a->Field(1).toString(), S("a'1"));
    EXPECT_EQ(a->Field(2).toDateTime(), t1);
    auto b = cn_.OpenRecordset(select, adOpenForwardOnly, adLockReadOnly, P({Value(3)}));
    ASSERT_FALSE(b->EOF_());
    EXPECT_EQ(b->Field(0).toLongLong(), 3);
    EXPECT_TRUE(b->Field(2).isNull());
    EXPECT_EQ(b->RecordCount(), 2);
    // the first one goes on with its own rows, forward and back
    a->MoveNext();
    EXPECT_EQ(a->Field(1).toString(), S("b\"2"));
    EXPECT_EQ(a->Field(2).toDateTime(), t2);
    a->MoveFirst();
    EXPECT_EQ(a->Field(0).toLongLong(), 1);
    EXPECT_EQ(a->RecordCount(), 4);
    b->MoveLast();
    EXPECT_EQ(b->Field(1).toString(), S("n4"));
    for (int key : {4, 2, 9, 1}) {
        auto one = cn_.OpenRecordset(S("Select 氏名 From 患者 Where ID = ?"), adOpenForwardOnly, adLockReadOnly, P({Value(key)}));
        EXPECT_EQ(one->EOF_(), key == 9) << key;
        if (key == 2) {
            EXPECT_EQ(one->Field(0).toString(), S("b\"2"));
        }
    }
}

} // namespace
