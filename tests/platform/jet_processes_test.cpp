// The engine with a second program on the same database: the lock file while another process
// opens and closes the database over and over, copies of a database whose writer died in the
// middle of a transaction, transactions of another program in a database that links this one,
// and a program killed with the database open.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSysInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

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

    // Another program that holds a database open as a program of that computer, in the middle
    // of a transaction when it is given a statement; killed when the test ends.
    struct Holder {
        QProcess p;
        ~Holder() {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    };
    void Hold(Holder& h, const QString& db, const QString& computer, const QString& statement = QString()) {
        QStringList args{QStringLiteral("hold"), db, computer};
        if (!statement.isEmpty()) args << statement;
        Start(h.p, args);
        ASSERT_TRUE(h.p.waitForReadyRead(20000)) << h.p.readAllStandardError().toStdString();
        ASSERT_EQ(h.p.readAllStandardOutput().trimmed(), QByteArray("ready"));
    }
    // A letter database with a table of its own and the shared database's table linked in.
    void MakeLetterDb() {
        CreateDatabase(letter_);
        Connection cn;
        cn.OpenPath(letter_);
        cn.Execute(QStringLiteral("CREATE TABLE 手紙 (ID LONG PRIMARY KEY, 名 TEXT(50))"));
        cn.CreateLink(QStringLiteral("行"), QStringLiteral("MS Access;DATABASE=") + db_ + QLatin1Char(';'), QStringLiteral("行"));
    }

    ScopedRoot root_;
    const QString db_ = QStringLiteral("c:\\db\\shared.mdb");
    const QString letter_ = QStringLiteral("c:\\db\\letter.mdb");
};

// How long a statement takes, and the error it raises (0: none).
struct Outcome {
    qint64 ms = 0;
    long error = 0;
    QString text;
};
template <typename F>
Outcome Timed(F f) {
    Outcome o;
    QElapsedTimer t;
    t.start();
    try {
        f();
    } catch (const plat::Error& e) {
        o.error = e.number();
        o.text = e.text();
    }
    o.ms = t.elapsed();
    return o;
}

TEST_F(JetProcesses, ATransactionHoldsUpOnlyTheFilesItWrites) {
    MakeLetterDb();
    Connection shared, letter;
    shared.OpenPath(db_);
    letter.OpenPath(letter_);
    long id = 100;
    using Write = std::function<void()>;
    const Write writeShared = [&] { shared.Execute(QStringLiteral("Insert Into 行 (ID, 名) Values (%1, 'here')").arg(++id)); };
    const Write writeThroughLink = [&] { letter.Execute(QStringLiteral("Insert Into 行 (ID, 名) Values (%1, 'link')").arg(++id)); };
    const Write writeLetter = [&] { letter.Execute(QStringLiteral("Insert Into 手紙 (ID, 名) Values (%1, 'here')").arg(++id)); };
    {
        // A transaction in the letter database, on its own table (a letter being saved).
        Holder h;
        Hold(h, letter_, QStringLiteral("PC-B"), QStringLiteral("Insert Into 手紙 (ID, 名) Values (1, 'held')"));
        for (const Write& write : {writeShared, writeThroughLink}) {
            const Outcome o = Timed(write);
            EXPECT_EQ(o.error, 0) << o.text.toStdString();
            EXPECT_LT(o.ms, 1000);
        }
        // Its own file waits for it, then says who holds it.
        const Outcome o = Timed(writeLetter);
        EXPECT_EQ(o.error, 3260);
        EXPECT_GE(o.ms, 2500);
        EXPECT_EQ(o.text, QStringLiteral("コンピュータ 'PC-B' のユーザー 'Admin' がデータベース 'c:\\db\\letter.mdb' をロックしているため、更新できませんでした。"));
    }
    {
        // A transaction of the letter database that writes through the link: the shared file is
        // held, the letter database's own table is not.
        Holder h;
        Hold(h, letter_, QStringLiteral("PC-C"), QStringLiteral("Insert Into 行 (ID, 名) Values (2, 'held')"));
        Outcome o = Timed(writeLetter);
        EXPECT_EQ(o.error, 0) << o.text.toStdString();
        EXPECT_LT(o.ms, 1000);
        for (const Write& write : {writeShared, writeThroughLink}) {
            o = Timed(write);
            EXPECT_EQ(o.error, 3260);
            EXPECT_TRUE(o.text.contains(QStringLiteral("'PC-C'"))) << o.text.toStdString();
            EXPECT_TRUE(o.text.contains(QStringLiteral("'c:\\db\\shared.mdb'"))) << o.text.toStdString();
        }
    }
    {
        // A transaction in the shared database: the letter database's own table is free.
        Holder h;
        Hold(h, db_, QStringLiteral("PC-D"), QStringLiteral("Insert Into 行 (ID, 名) Values (3, 'held')"));
        const Outcome o = Timed(writeLetter);
        EXPECT_EQ(o.error, 0) << o.text.toStdString();
        EXPECT_LT(o.ms, 1000);
    }
    // What the killed programs had not committed is gone; every write made here is there.
    EXPECT_EQ(Count(db_, QStringLiteral("名 = 'held'")), 0);
    EXPECT_EQ(Count(db_, QStringLiteral("名 In ('here', 'link')")), 2);
}

TEST_F(JetProcesses, ATransactionOverLinkedTablesCommitsOrRollsBackAsAWhole) {
    MakeLetterDb();
    Connection letter;
    letter.OpenPath(letter_);
    for (const bool commit : {false, true}) {
        letter.BeginTrans();
        letter.Execute(QStringLiteral("Insert Into 手紙 (ID, 名) Values (7, 'both')"));
        letter.Execute(QStringLiteral("Insert Into 行 (ID, 名) Values (7, 'both')"));
        // Meanwhile both files are held (another program's write waits, then fails).
        Holder h;
        Start(h.p, {QStringLiteral("write"), db_, QStringLiteral("行"), commit ? QStringLiteral("5000") : QStringLiteral("50")});
        EXPECT_FALSE(h.p.waitForReadyRead(1500));
        if (commit) letter.CommitTrans();
        else letter.RollbackTrans();
        // then it goes on
        ASSERT_TRUE(h.p.waitForReadyRead(10000));
        const long expect = commit ? 1 : 0;
        EXPECT_EQ(letter.OpenRecordset(QStringLiteral("Select Count(*) From 手紙 Where ID = 7"))->Field(0).toLongLong(), expect);
        EXPECT_EQ(Count(db_, QStringLiteral("ID = 7")), expect);
    }
}

TEST_F(JetProcesses, AProgramKilledWithTheDatabaseOpenLeavesItFree) {
    Holder h;
    Hold(h, db_, QStringLiteral("PC-B"));
    EXPECT_TRUE(IsInUse(db_));
    EXPECT_EQ(InUseBy(db_), QStringList{QStringLiteral("PC-B")});
    ::kill(static_cast<pid_t>(h.p.processId()), SIGKILL);
    ASSERT_TRUE(h.p.waitForFinished(5000));
    // its entry is still written in the lock file, but no process holds its slot
    EXPECT_TRUE(plat::FileExists(QStringLiteral("c:\\db\\shared.ldb")));
    EXPECT_FALSE(IsInUse(db_));
    EXPECT_TRUE(InUseBy(db_).isEmpty());
    // the next program to open it takes the slot over; the last one out removes the file
    {
        Connection cn;
        cn.OpenPath(db_);
        EXPECT_EQ(InUseBy(db_), QStringList{QSysInfo::machineHostName()});
    }
    EXPECT_FALSE(plat::FileExists(QStringLiteral("c:\\db\\shared.ldb")));
}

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
