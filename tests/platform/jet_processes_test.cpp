// The engine with a second program on the same database: the lock file while another process
// opens and closes the database over and over, and copies of a database whose writer died in
// the middle of a transaction.
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

using namespace plat::jet;

namespace {

QString Worker() { return QCoreApplication::applicationDirPath() + QStringLiteral("/DbWorker"); }

class JetProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.valid());
        plat::CreateFolder(QStringLiteral("c:\\db"));
        CreateDatabase(db_);
        Connection cn;
        cn.OpenPath(db_);
        cn.Execute(QStringLiteral("CREATE TABLE 行 (ID LONG PRIMARY KEY, 名 TEXT(50))"));
        cn.Execute(QStringLiteral("Insert Into 行 (ID, 名) Values (1, 'committed')"));
    }
    void Start(QProcess& p, const QStringList& args) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("LUMORA_ROOT"), root_.path());
        p.setProcessEnvironment(e);
        p.start(Worker(), args);
        ASSERT_TRUE(p.waitForStarted()) << Worker().toStdString();
    }
    static long Count(const QString& db, const QString& where) {
        Connection cn;
        cn.OpenPath(db);
        auto rs = cn.OpenRecordset(QStringLiteral("Select Count(*) From 行 Where ") + where);
        return static_cast<long>(rs->Field(0).toLongLong());
    }

    ScopedRoot root_;
    const QString db_ = QStringLiteral("c:\\db\\shared.mdb");
};

TEST_F(JetProcesses, AHeldConnectionIsSeenWhileAnotherProcessOpensAndClosesTheDatabase) {
    // Each round: this process holds the database while another opens and closes it 300 times;
    // both ask all along whether it is in use. Rounds run eight at a time, on one database.
    Connection held;
    held.OpenPath(db_);
    int notSeenHere = 0;
    for (int batch = 0; batch < 5; ++batch) {
        QProcess workers[8];
        for (QProcess& w : workers) Start(w, {QStringLiteral("cycle"), db_, QStringLiteral("300")});
        for (bool running = true; running;) {
            if (!IsInUse(db_)) ++notSeenHere;
            running = false;
            for (QProcess& w : workers)
                if (w.state() != QProcess::NotRunning && !w.waitForFinished(1)) running = true;
        }
        for (QProcess& w : workers) {
            ASSERT_EQ(w.state(), QProcess::NotRunning);
            EXPECT_EQ(w.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(w.exitCode(), 0) << w.readAllStandardError().toStdString();
            EXPECT_EQ(QString::fromUtf8(w.readAllStandardOutput()).trimmed(), QStringLiteral("free 0"));
        }
        EXPECT_TRUE(plat::FileExists(QStringLiteral("c:\\db\\shared.ldb")));
        EXPECT_EQ(InUseBy(db_), QStringList{plat::ComputerName()});
    }
    EXPECT_EQ(notSeenHere, 0);
    held.Close();
    EXPECT_FALSE(IsInUse(db_));
    EXPECT_FALSE(plat::FileExists(QStringLiteral("c:\\db\\shared.ldb")));
}

TEST_F(JetProcesses, ACopyAfterAWriterDiedInATransactionHoldsOnlyWhatWasCommitted) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QProcess w;
        Start(w, {QStringLiteral("crash"), db_, QStringLiteral("行")});
        ASSERT_TRUE(w.waitForReadyRead(20000)) << w.readAllStandardError().toStdString();
        ASSERT_EQ(w.readAllStandardOutput().trimmed(), QByteArray("ready"));
        ::kill(static_cast<pid_t>(w.processId()), SIGKILL);
        ASSERT_TRUE(w.waitForFinished(5000));
        // the transaction is left in the journal beside the file
        ASSERT_TRUE(QFileInfo::exists(plat::ToLocal(db_) + QStringLiteral("-journal")));
        const QString copy = QStringLiteral("c:\\db\\copy%1.mdb").arg(round);
        CopyDatabase(db_, copy, false);
        EXPECT_EQ(Count(copy, QStringLiteral("名 = 'rolled back'")), 0);
        EXPECT_EQ(Count(copy, QStringLiteral("名 = 'committed'")), 1);
        EXPECT_FALSE(QFileInfo::exists(plat::ToLocal(copy) + QStringLiteral("-journal")));
        EXPECT_EQ(Count(db_, QStringLiteral("名 = 'rolled back'")), 0);
    }
}

} // namespace
