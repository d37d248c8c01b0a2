// Connection::HasRow: whether a select yields a row, from its prepared statement run again with
// each value, answering as a recordset on the same select would.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "support/JetDbTest.h"

#include <QDateTime>
#include <functional>
#include <gtest/gtest.h>

using namespace plat::jet;
using plat::Value;

namespace {

class JetHasRow : public JetDbTest {
protected:
    JetHasRow() : JetDbTest(QStringLiteral("c:\\db\\hasrow.mdb")) {}
    void SetUp() override {
        JetDbTest::SetUp();
        if (HasFatalFailure()) return;
        cn_.Execute(QStringLiteral("Create Table 会員 (コード Text(10) Primary Key, 番号 Long, 登録日 DateTime)"));
        cn_.Execute(QStringLiteral("Insert Into 会員 Values ('abc', 7, #2026/12/14 09:00:00#)"));
        cn_.Execute(QStringLiteral("Insert Into 会員 Values ('ｱｲｳ', 8, Null)"));
        cn_.Execute(QStringLiteral("Insert Into 会員 Values ('O''Neil', 9, Null)"));
    }
    static Params P(const Value& v) { return {Param{QString(), v}}; }
    bool ByRecordset(Connection& cn, const QString& sql, const Value& v) { return !cn.OpenRecordset(sql, adOpenForwardOnly, adLockReadOnly, P(v))->EOF_(); }
};

// One text, value after value (the statement is bound anew each time), in the engine's order of
// texts (case, width, kana type) and with numbers and dates: the same answer as a recordset.
TEST_F(JetHasRow, AnswersAsARecordsetForEachValue) {
    struct Case {
        const char* sql;
        Value value;
        bool found;
    };
    const Case cases[] = {
        {"Select コード From 会員 Where コード = ?", Value(QStringLiteral("abc")), true},
        {"Select コード From 会員 Where コード = ?", Value(QStringLiteral("ABC")), true},
        {"Select コード From 会員 Where コード = ?", Value(QStringLiteral("アイウ")), true},
        {"Select コード From 会員 Where コード = ?", Value(QStringLiteral("abd")), false},
        {"Select コード From 会員 Where コード = ?", Value(QStringLiteral("O'Neil")), true},
        {"Select コード From 会員 Where コード = ?", Value(QString()), false},
        {"Select コード From 会員 Where コード = ?", Value::null(), false},
        {"Select 番号 From 会員 Where 番号 = ?", Value(7LL), true},
        {"Select 番号 From 会員 Where 番号 = ?", Value(QStringLiteral("8")), true},
        {"Select 番号 From 会員 Where 番号 = ?", Value(10LL), false},
        {"Select * From 会員 Where 登録日 = ?", Value(QDateTime(QDate(2026, 12, 14), QTime(9, 0))), true},
        {"Select * From 会員 Where 登録日 = ?", Value(QDateTime(QDate(2026, 12, 14), QTime(9, 1))), false},
        {"Select * From 会員 Where 番号 > ?", Value(7LL), true},   // several rows: still one answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + " " + c.value.toString().toStdString());
        EXPECT_EQ(cn_.HasRow(QString::fromUtf8(c.sql), P(c.value)), c.found);
        EXPECT_EQ(ByRecordset(cn_, QString::fromUtf8(c.sql), c.value), c.found);
    }
}

// What the connection's own transaction wrote is seen inside it; another connection sees it
// once committed; a rollback takes it back; a row added elsewhere is seen at the next question
// (no read of an earlier question is kept).
TEST_F(JetHasRow, SeesItsTransactionAndTheOtherConnections) {
    const QString q = QStringLiteral("Select コード From 会員 Where コード = ?");
    Connection other;
    other.OpenPath(path_);
    EXPECT_FALSE(other.HasRow(q, P(Value(QStringLiteral("new")))));
    cn_.BeginTrans();
    cn_.Execute(QStringLiteral("Insert Into 会員 (コード) Values ('new')"));
    EXPECT_TRUE(cn_.HasRow(q, P(Value(QStringLiteral("new")))));
    cn_.RollbackTrans();
    EXPECT_FALSE(cn_.HasRow(q, P(Value(QStringLiteral("new")))));
    cn_.BeginTrans();
    cn_.Execute(QStringLiteral("Insert Into 会員 (コード) Values ('new')"));
    cn_.CommitTrans();
    EXPECT_TRUE(other.HasRow(q, P(Value(QStringLiteral("new")))));
    other.Execute(QStringLiteral("Insert Into 会員 (コード) Values ('theirs')"));
    EXPECT_TRUE(cn_.HasRow(q, P(Value(QStringLiteral("theirs")))));
    other.Execute(QStringLiteral("Delete From 会員 Where コード = 'theirs'"));
    EXPECT_FALSE(cn_.HasRow(q, P(Value(QStringLiteral("theirs")))));
}

TEST_F(JetHasRow, ErrorsAsARecordsetsAndNotASelect) {
    const auto number = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const plat::Error& e) {
            return e.number();
        }
        return 0L;
    };
    const QString missingTable = QStringLiteral("Select * From 無い表 Where ID = ?");
    const long recordsetSays = number([&] { ByRecordset(cn_, missingTable, Value(1LL)); });
    EXPECT_NE(recordsetSays, 0);
    EXPECT_EQ(number([&] { cn_.HasRow(missingTable, P(Value(1LL))); }), recordsetSays);
    EXPECT_EQ(number([&] { cn_.HasRow(QStringLiteral("Select * From 会員 Where 番号 = ?")); }), 3061);   // no value
    EXPECT_EQ(number([&] { cn_.HasRow(QStringLiteral("Delete From 会員 Where 番号 = ?"), P(Value(7LL))); }), 3129);
    EXPECT_TRUE(cn_.HasRow(QStringLiteral("Select * From 会員 Where 番号 = ?"), P(Value(7LL))));   // nothing deleted
    cn_.Close();
    EXPECT_EQ(number([&] { cn_.HasRow(QStringLiteral("Select * From 会員")); }), 3704);
}

} // namespace
