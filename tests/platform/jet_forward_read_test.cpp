// Forward-only recordsets read their rows as they are asked for. While one is half read, no
// writer waits on it once this program does anything else with the engine, returns to its
// event loop or keeps it a few milliseconds; its rows stay those of the moment it opened, and
// a count, a move back or a search see them all.
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

using namespace plat::jet;

namespace {

constexpr int kRows = 100;

class JetForwardRead : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.valid());
        plat::CreateFolder(QStringLiteral("c:\\db"));
        CreateDatabase(db_);
        Connection cn;
        cn.OpenPath(db_);
        cn.Execute(QStringLiteral("CREATE TABLE 行 (ID LONG PRIMARY KEY, 名 TEXT(50), 日 DATETIME)"));
        cn.BeginTrans();
        for (int i = 1; i <= kRows; ++i)
            cn.Execute(QStringLiteral("Insert Into 行 (ID, 名, 日) Values (%1, 'old %1', #2024/06/%2#)").arg(i).arg(i % 28 + 1));
        cn.CommitTrans();
        cn_.OpenPath(db_);
    }
    void TearDown() override {
        if (raw_) sqlite3_close(raw_);
    }

    // A writer outside the engine that does not wait: SQLITE_OK, or SQLITE_BUSY while a read
    // lock is held on the file.
    int RawWrite(const char* sql) {
        if (!raw_) {
            sqlite3_open_v2(plat::ToLocal(db_).toUtf8().constData(), &raw_, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_busy_timeout(raw_, 0);
        }
        const int rc = sqlite3_exec(raw_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) sqlite3_exec(raw_, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    }
    std::unique_ptr<Recordset> OpenHalfRead(int passed) {
        auto rs = cn_.OpenRecordset(QStringLiteral("Select ID, 名, 日 From 行 Order By ID"));
        for (int i = 0; i < passed; ++i) rs->MoveNext();
        return rs;
    }
    // The IDs and names from the current row to the end, checked against the rows as written.
    static int ReadRest(Recordset& rs, int expectFirst) {
        int n = 0;
        for (; !rs.EOF_(); rs.MoveNext(), ++n) {
            const int id = static_cast<int>(rs.Field(0).toLongLong());
            EXPECT_EQ(id, expectFirst + n);
            EXPECT_EQ(rs.Field(1).toString(), QStringLiteral("old %1").arg(id));
            EXPECT_EQ(rs.Field(QStringLiteral("日")).toDateTime().date(), QDate(2024, 6, id % 28 + 1));
        }
        return n;
    }

    ScopedRoot root_;
    const QString db_ = QStringLiteral("c:\\db\\shared.mdb");
    Connection cn_;
    sqlite3* raw_ = nullptr;
};

TEST_F(JetForwardRead, AnotherConnectionOfTheProgramWritesWithoutWaitingAndTheRowsStayThoseOfTheOpen) {
    auto rs = OpenHalfRead(10);
    Connection other;
    other.OpenPath(db_);
    QElapsedTimer t;
    t.start();
    other.Execute(QStringLiteral("Update 行 Set 名 = 'new'"));
    other.Execute(QStringLiteral("Insert Into 行 (ID, 名) Values (1000, 'new')"));
    EXPECT_LT(t.elapsed(), 1000);   // a held lock makes a writer wait 3 s and fail
    // The same connection writing between two rows, too.
    cn_.Execute(QStringLiteral("Delete From 行 Where ID > 50"));
    EXPECT_EQ(ReadRest(*rs, 11), kRows - 10);
}

TEST_F(JetForwardRead, TheLockIsLetGoInTheEventLoopAfterAFewMillisecondsAndAtTheEnd) {
    struct Case {
        const char* name;
        std::function<void(Recordset&)> pause;   // what the program does while it is half read
    };
    const Case cases[] = {
        {"event loop", [](Recordset&) { QCoreApplication::processEvents(); }},
        {"held a while, then the next row", [](Recordset& rs) { QThread::msleep(30); rs.MoveNext(); }},
        {"counted", [](Recordset& rs) { EXPECT_EQ(rs.RecordCount(), kRows); }},
        {"closed", [](Recordset& rs) { rs.Close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QCoreApplication::processEvents();
        auto rs = OpenHalfRead(5);
        // While it reads as asked for, a writer that does not wait is refused: the test shows
        // the lock and its end.
        EXPECT_EQ(RawWrite("UPDATE \"行\" SET \"名\" = \"名\" WHERE ID = 1"), SQLITE_BUSY);
        c.pause(*rs);
        EXPECT_EQ(RawWrite("UPDATE \"行\" SET \"名\" = \"名\" WHERE ID = 1"), SQLITE_OK);
        if (rs->State() == adStateOpen) {
            EXPECT_GT(ReadRest(*rs, static_cast<int>(rs->Field(0).toLongLong())), 0);
        }
    }
    auto rs = OpenHalfRead(0);
    EXPECT_EQ(ReadRest(*rs, 1), kRows);   // run out: nothing held
    EXPECT_EQ(RawWrite("UPDATE \"行\" SET \"名\" = \"名\" WHERE ID = 1"), SQLITE_OK);
}

TEST_F(JetForwardRead, CountsMovesBackAndSearchesSeeEveryRow) {
    struct Case {
        const char* name;
        int passed;
        std::function<void(Recordset&)> act;
        int expectId;   // the current row after it (0: EOF)
    };
    const Case cases[] = {
        {"count at the start", 0, [](Recordset& rs) { EXPECT_EQ(rs.RecordCount(), kRows); }, 1},
        {"count half way", 40, [](Recordset& rs) { EXPECT_EQ(rs.RecordCount(), kRows); }, 41},
        {"first half way", 40, [](Recordset& rs) { rs.MoveFirst(); }, 1},
        {"previous half way", 40, [](Recordset& rs) { rs.MovePrevious(); }, 40},
        {"last", 40, [](Recordset& rs) { rs.MoveLast(); }, kRows},
        {"search from the start", 40, [](Recordset& rs) { EXPECT_TRUE(rs.FindFirst(QStringLiteral("ID = 7"))); }, 7},
        {"first after the end", kRows, [](Recordset& rs) { rs.MoveFirst(); }, 1},
        {"previous after the end", kRows, [](Recordset& rs) { rs.MovePrevious(); }, kRows},
        // settled by another statement half way, then back to the start
        {"first after a statement", 40,
         [this](Recordset& rs) {
             cn_.Execute(QStringLiteral("Update 行 Set 名 = 'x' Where ID = 2"));
             rs.MoveFirst();
             rs.MoveNext();
             EXPECT_EQ(rs.Field(1).toString(), QStringLiteral("old 2"));
             cn_.Execute(QStringLiteral("Update 行 Set 名 = 'old 2' Where ID = 2"));
             rs.MovePrevious();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rs = OpenHalfRead(c.passed);
        c.act(*rs);
        if (c.expectId == 0) {
            EXPECT_TRUE(rs->EOF_());
            continue;
        }
        ASSERT_FALSE(rs->EOF_());
        EXPECT_EQ(rs->Field(0).toLongLong(), c.expectId);
        EXPECT_EQ(rs->RecordCount(), kRows);
        EXPECT_EQ(ReadRest(*rs, c.expectId), kRows - c.expectId + 1);
    }
}

TEST_F(JetForwardRead, AHalfReadRecordsetKeepsItsRowsWhenItsConnectionCloses) {
    auto rs = OpenHalfRead(30);
    cn_.Close();
    EXPECT_EQ(RawWrite("DELETE FROM \"行\""), SQLITE_OK);
    EXPECT_EQ(ReadRest(*rs, 31), kRows - 30);
}

TEST_F(JetForwardRead, AnotherProcessWritesWhileTheProgramWaitsInItsEventLoop) {
    auto rs = OpenHalfRead(20);
    QProcess worker;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("LUMORA_ROOT"), root_.path());
    worker.setProcessEnvironment(e);
    worker.start(QCoreApplication::applicationDirPath() + QStringLiteral("/DbWorker"),
                 {QStringLiteral("write"), db_, QStringLiteral("行"), QStringLiteral("5000")});
    ASSERT_TRUE(worker.waitForStarted());
    // The program is idle (its event loop runs); the worker's first row is committed well
    // within its busy wait of 3 s.
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (!out.contains('\n') && t.elapsed() < 2500) {
        QCoreApplication::processEvents();
        worker.waitForReadyRead(10);
        out += worker.readAllStandardOutput();
    }
    worker.kill();
    worker.waitForFinished();
    EXPECT_TRUE(out.startsWith("5000\n")) << out.toStdString() << worker.readAllStandardError().toStdString();
    EXPECT_EQ(ReadRest(*rs, 21), kRows - 20);   // the worker's rows are not among them
}

} // namespace
