// Connection::RunOffThread: jobs on another thread, one after another in the order handed; every
// other use of the connection waits for them; a failure stops the jobs after it and is raised
// once; a job may open and close the connection it runs on.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "support/JetDbTest.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace plat::jet;

namespace {

class JetOffThread : public JetDbTest {
protected:
    JetOffThread() : JetDbTest(QStringLiteral("c:\\db\\jobs.mdb")) {}
    void SetUp() override {
        JetDbTest::SetUp();
        if (HasFatalFailure()) return;
        cn_.Execute(QStringLiteral("Create Table 患者 (番号 Long Primary Key, 名前 Text(20))"));
        cn_.Close();
    }
    long Rows() {
        Connection cn;
        cn.OpenPath(path_);
        return cn.OpenRecordset(QStringLiteral("Select * From 患者"))->RecordCount();
    }
    static void Insert(Connection& cn, int n) {
        cn.Execute(QStringLiteral("Insert Into 患者 Values (%1, 'x')").arg(n));
    }
};

// A connection opened, written in a transaction, committed and closed by its jobs: they run in
// order on one other thread at a time, the window's thread waits only when it asks, and the
// rows are there afterwards.
TEST_F(JetOffThread, JobsRunInOrderOffTheThreadAndTheOwnerWaitsOnlyWhenItAsks) {
    Connection cn;
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> running{0}, overlapped{0};
    std::atomic<bool> onOwner{false};
    const std::thread::id owner = std::this_thread::get_id();
    const auto job = [&](int k, std::function<void(Connection&)> work) {
        return [&, k, work](Connection& c) {
            if (running.fetch_add(1) != 0) ++overlapped;
            if (std::this_thread::get_id() == owner) onOwner = true;
            QThread::msleep(10);
            work(c);
            {
                std::lock_guard<std::mutex> lock(m);
                order.push_back(k);
            }
            running.fetch_sub(1);
        };
    };
    cn.RunOffThread(job(0, [this](Connection& c) { c.OpenPath(path_); }));
    cn.RunOffThread(job(1, [](Connection& c) { c.BeginTrans(); }));
    for (int k = 2; k < 12; ++k) cn.RunOffThread(job(k, [k](Connection& c) { Insert(c, k); }));
    cn.CommitTransOffThread();
    cn.RunOffThread(job(12, [](Connection& c) { c.Close(); }));
    EXPECT_GE(cn.JobsOffThread(), 1);
    EXPECT_FALSE(cn.AwaitOffThread(0));   // 13 jobs of 10 ms each are not over at once
    EXPECT_TRUE(cn.AwaitOffThread());
    EXPECT_EQ(cn.JobsOffThread(), 0);
    std::vector<int> expected;
    for (int k = 0; k <= 12; ++k) expected.push_back(k);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(overlapped.load(), 0);
    EXPECT_FALSE(onOwner.load());
    EXPECT_EQ(cn.State(), adStateClosed);
    EXPECT_EQ(Rows(), 10);

    // Closed by its job, it opens again on the owner's thread, as after any close.
    cn.OpenPath(path_);
    Insert(cn, 100);
    cn.Close();
    EXPECT_EQ(Rows(), 11);
}

// Any other use of the connection waits for the jobs: a statement, a transaction, a recordset,
// the question of open transactions, the destructor.
TEST_F(JetOffThread, EveryOtherUseWaitsForTheJobs) {
    const std::vector<std::pair<const char*, std::function<void(Connection&)>>> uses = {
        {"statement", [](Connection& cn) { Insert(cn, 500); }},
        {"transaction", [](Connection& cn) { cn.BeginTrans(); cn.RollbackTrans(); }},
        {"recordset", [](Connection& cn) { cn.OpenRecordset(QStringLiteral("患者"))->RecordCount(); }},
        {"open transactions", [](Connection&) { EXPECT_FALSE(AnyTransactionOpen()); }},
        {"in transaction", [](Connection& cn) { EXPECT_FALSE(cn.InTransaction()); }},
    };
    int n = 1;
    for (const auto& [what, use] : uses) {
        SCOPED_TRACE(what);
        Connection cn;
        cn.OpenPath(path_);
        std::atomic<bool> inJob{false};
        const int row = n++;
        cn.RunOffThread([&inJob, row](Connection& c) {
            inJob = true;
            c.BeginTrans();
            Insert(c, row);
            QThread::msleep(150);
            c.CommitTrans();
            inJob = false;
        });
        QThread::msleep(30);
        ASSERT_TRUE(inJob.load());
        use(cn);
        EXPECT_FALSE(inJob.load());
        cn.Execute(QStringLiteral("Delete From 患者 Where 番号 = 500"));
    }
    EXPECT_EQ(Rows(), static_cast<long>(uses.size()));
    std::atomic<bool> done{false};
    {
        Connection cn;
        cn.OpenPath(path_);
        cn.RunOffThread([&done](Connection&) {
            QThread::msleep(100);
            done = true;
        });
    }
    EXPECT_TRUE(done.load());   // the destructor waited
}

// A job that fails: the jobs handed after it do not run, its failure is raised once (at the next
// use that can raise), and jobs handed after that run again.
TEST_F(JetOffThread, AFailureStopsTheJobsAfterItAndIsRaisedOnce) {
    Connection cn;
    cn.OpenPath(path_);
    std::atomic<int> ran{0};
    cn.RunOffThread([](Connection&) {
        QThread::msleep(30);
        throw plat::Error(3026, QStringLiteral("disk full"));
    });
    cn.RunOffThread([&ran](Connection& c) {
        ++ran;
        Insert(c, 1);
    });
    try {
        cn.AwaitOffThread();
        ADD_FAILURE() << "the failure was not raised";
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.number(), 3026);
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(cn.AwaitOffThread());   // raised once

    // Handed while the failed one is over but not raised: the handing raises it.
    cn.RunOffThread([](Connection&) { throw plat::Error(3027, QStringLiteral("read only")); });
    while (cn.JobsOffThread() != 0) QThread::msleep(1);
    try {
        cn.RunOffThread([&ran](Connection&) { ++ran; });
        ADD_FAILURE() << "the failure was not raised";
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.number(), 3027);
    }
    cn.RunOffThread([&ran](Connection& c) {
        ++ran;
        Insert(c, 2);
    });
    EXPECT_TRUE(cn.AwaitOffThread());
    EXPECT_EQ(ran.load(), 1);
    cn.Close();
    EXPECT_EQ(Rows(), 1);
}

} // namespace
