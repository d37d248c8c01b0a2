// The engine with a second program on the same database: the lock file while another process
// opens and closes the database over and over, copies of a database whose writer died in the
// middle of a transaction, transactions of another program in a database that links this one,
// a program killed with the database open, links first used while another workstation writes
// the shared file, transactions that read links beside other writers, and three workstations
// writing the same linked tables.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QProcess>
#include <QRandomGenerator>
#include <QSysInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace plat::jet;
using plat::Value;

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

    // A program that holds the shared database's write lock for readers too (a transaction that
    // spilled into the file), as a program of that computer; killed when the test ends.
    void Lock(Holder& h, const QString& computer) {
        Start(h.p, {QStringLiteral("crash"), db_, QStringLiteral("行"), computer});
        ASSERT_TRUE(h.p.waitForReadyRead(20000)) << h.p.readAllStandardError().toStdString();
        ASSERT_EQ(h.p.readAllStandardOutput().trimmed(), QByteArray("ready"));
    }
    // A second table in the shared database, linked into a database under its name (into: none).
    void LinkSecondTable(const QString& into) {
        {
            Connection cn;
            cn.OpenPath(db_);
            if (!cn.TableExists(QStringLiteral("記録"))) cn.Execute(QStringLiteral("CREATE TABLE 記録 (W LONG, N LONG)"));
        }
        if (into.isEmpty()) return;
        Connection cn;
        cn.OpenPath(into);
        cn.CreateLink(QStringLiteral("記録"), QStringLiteral("MS Access;DATABASE=") + db_ + QLatin1Char(';'), QStringLiteral("記録"));
    }
    static void Kill(Holder& h) {
        h.p.kill();
        ASSERT_TRUE(h.p.waitForFinished(5000));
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

TEST_F(JetProcesses, ALinkFirstUsedWhileAnotherWorkstationWritesTheFileWaitsThenWorksOnceItIsFree) {
    MakeLetterDb();
    // held for writers only (a transaction that wrote a row), or for readers too (one that
    // spilled into the file): a write waits as any write does, then names the holder; a read
    // waits where readers are kept out.
    for (const bool spilled : {false, true}) {
        SCOPED_TRACE(spilled ? "spilled" : "written");
        Holder h;
        if (spilled) Lock(h, QStringLiteral("PC-B"));
        else Hold(h, db_, QStringLiteral("PC-B"), QStringLiteral("Insert Into 行 (ID, 名) Values (900, 'held')"));
        Connection letter;
        letter.OpenPath(letter_);
        const Outcome read = Timed([&] { letter.OpenRecordset(QStringLiteral("Select Count(*) From 行"))->Field(0); });
        if (spilled) {
            EXPECT_EQ(read.error, 3260) << read.text.toStdString();
            EXPECT_GE(read.ms, 2500);
            EXPECT_LT(read.ms, 7000);
        } else {
            EXPECT_EQ(read.error, 0) << read.text.toStdString();
            EXPECT_LT(read.ms, 1000);
        }
        const Outcome write = Timed([&] { letter.Execute(QStringLiteral("Insert Into 行 (ID, 名) Values (50, 'first')")); });
        EXPECT_EQ(write.error, 3260) << write.text.toStdString();
        EXPECT_GE(write.ms, 2500);
        EXPECT_LT(write.ms, 7000);
        EXPECT_EQ(write.text,
                  QStringLiteral("コンピュータ 'PC-B' のユーザー 'Admin' がデータベース 'c:\\db\\shared.mdb' をロックしているため、更新できませんでした。"));
        Kill(h);
        // once it lets go, every use of the same connection succeeds
        long id = 60;
        const std::function<void()> uses[] = {
            [&] { EXPECT_EQ(letter.OpenRecordset(QStringLiteral("Select Count(*) From 行 Where ID = 900"))->Field(0).toLongLong(), 0); },
            [&] { letter.Execute(QStringLiteral("Insert Into 行 (ID, 名) Values (%1, 'after')").arg(++id)); },
            [&] {
                letter.BeginTrans();
                letter.OpenRecordset(QStringLiteral("Select * From 行"));
                letter.Execute(QStringLiteral("Insert Into 行 (ID, 名) Values (%1, 'after')").arg(++id));
                letter.Execute(QStringLiteral("Insert Into 手紙 (ID, 名) Values (%1, 'after')").arg(id));
                letter.CommitTrans();
            },
            [&] { letter.Execute(QStringLiteral("Update 行 Set 名 = 'again' Where ID = %1").arg(id)); },
            [&] {
                auto rs = letter.OpenRecordset(QStringLiteral("Select * From 行 Where ID = %1").arg(id), adOpenKeyset, adLockOptimistic);
                rs->SetField(QStringLiteral("名"), Value(QStringLiteral("edited")));
                rs->Update();
            },
            [&] { letter.Execute(QStringLiteral("Delete From 行 Where ID = %1").arg(id - 1)); },
        };
        for (const auto& use : uses) {
            const Outcome o = Timed(use);
            EXPECT_EQ(o.error, 0) << o.text.toStdString();
            EXPECT_LT(o.ms, 1000);
        }
        EXPECT_EQ(Count(db_, QStringLiteral("名 = 'edited'")), 1);
        letter.Execute(QStringLiteral("Delete From 行 Where ID > 1"));
        letter.Execute(QStringLiteral("Delete From 手紙"));
    }
}

TEST_F(JetProcesses, ATransactionBegunWhileTheLinkedFileIsLockedWaitsOnceForAllItsLinks) {
    MakeLetterDb();
    {
        Connection cn;
        cn.OpenPath(letter_);
        for (int i = 1; i <= 6; ++i)
            cn.CreateLink(QStringLiteral("行%1").arg(i), QStringLiteral("MS Access;DATABASE=") + db_ + QLatin1Char(';'), QStringLiteral("行"));
    }
    Holder h;
    Lock(h, QStringLiteral("PC-E"));
    Connection letter;
    letter.OpenPath(letter_);
    Outcome o = Timed([&] { letter.BeginTrans(); });
    EXPECT_EQ(o.error, 0) << o.text.toStdString();
    EXPECT_LT(o.ms, 6000);   // one wait for the file, not one per link
    // its own table is written; the links of the file wait until the transaction has ended
    o = Timed([&] { letter.Execute(QStringLiteral("Insert Into 手紙 (ID, 名) Values (1, 'own')")); });
    EXPECT_EQ(o.error, 0) << o.text.toStdString();
    o = Timed([&] { letter.Execute(QStringLiteral("Insert Into 行3 (ID, 名) Values (3, 'link')")); });
    EXPECT_EQ(o.error, 3260);
    EXPECT_TRUE(o.text.contains(QStringLiteral("'PC-E'"))) << o.text.toStdString();
    letter.CommitTrans();
    Kill(h);
    letter.BeginTrans();
    letter.Execute(QStringLiteral("Insert Into 行5 (ID, 名) Values (5, 'link')"));
    letter.CommitTrans();
    EXPECT_EQ(Count(db_, QStringLiteral("ID = 5")), 1);
    EXPECT_EQ(letter.OpenRecordset(QStringLiteral("Select Count(*) From 手紙"))->Field(0).toLongLong(), 1);
}

TEST_F(JetProcesses, ATransactionThatReadLinkedTablesLetsOtherWorkstationsWriteTheirFile) {
    MakeLetterDb();
    LinkSecondTable(letter_);
    Connection letter;
    letter.OpenPath(letter_);
    letter.BeginTrans();
    // two linked tables read, a recordset left half read and an updatable one kept open
    EXPECT_EQ(letter.OpenRecordset(QStringLiteral("Select Count(*) From 行"))->Field(0).toLongLong(), 1);
    EXPECT_EQ(letter.OpenRecordset(QStringLiteral("Select Count(*) From 記録"))->Field(0).toLongLong(), 0);
    letter.Execute(QStringLiteral("Insert Into 手紙 (ID, 名) Values (1, 'own')"));
    auto open = letter.OpenRecordset(QStringLiteral("Select * From 行 Order By ID"));
    auto keyed = letter.OpenRecordset(QStringLiteral("Select * From 記録"), adOpenKeyset, adLockOptimistic);
    // another workstation writes the shared file twice, each at once
    Holder w;
    Start(w.p, {QStringLiteral("write"), db_, QStringLiteral("行"), QStringLiteral("5000")});
    QByteArray written;
    QElapsedTimer t;
    t.start();
    while (written.count('\n') < 2 && t.elapsed() < 10000)
        if (w.p.waitForReadyRead(100)) written += w.p.readAllStandardOutput();
    EXPECT_GE(written.count('\n'), 2) << w.p.readAllStandardError().toStdString();
    EXPECT_LT(t.elapsed(), 2500);
    Kill(w);
    // the recordsets opened before are still good, and the transaction goes on to write there
    ASSERT_FALSE(open->EOF_());
    EXPECT_EQ(open->Field(QStringLiteral("名")).toString(), QStringLiteral("committed"));
    keyed->AddNew();
    keyed->SetField(QStringLiteral("W"), Value(1));
    keyed->SetField(QStringLiteral("N"), Value(1));
    keyed->Update();
    letter.Execute(QStringLiteral("Insert Into 行 (ID, 名) Values (2, 'tx')"));
    // its own writes are read back inside it
    EXPECT_EQ(letter.OpenRecordset(QStringLiteral("Select Count(*) From 行 Where ID = 2"))->Field(0).toLongLong(), 1);
    EXPECT_EQ(letter.OpenRecordset(QStringLiteral("Select Count(*) From 記録"))->Field(0).toLongLong(), 1);
    letter.CommitTrans();
    EXPECT_EQ(Count(db_, QStringLiteral("ID = 2")), 1);
    EXPECT_GE(Count(db_, QStringLiteral("名 = 'w'")), 2);
    // and a rollback takes back what it wrote through the links
    letter.BeginTrans();
    letter.OpenRecordset(QStringLiteral("Select * From 行"));
    letter.Execute(QStringLiteral("Delete From 行 Where ID = 2"));
    auto again = letter.OpenRecordset(QStringLiteral("Select * From 記録"), adOpenKeyset, adLockOptimistic);
    again->Delete();
    letter.RollbackTrans();
    EXPECT_EQ(Count(db_, QStringLiteral("ID = 2")), 1);
    EXPECT_EQ(letter.OpenRecordset(QStringLiteral("Select Count(*) From 記録"))->Field(0).toLongLong(), 1);
}

TEST_F(JetProcesses, AWriteThroughALinkAfterAReadWaitsAsLongAsAPlainWrite) {
    MakeLetterDb();
    Holder h;
    Hold(h, db_, QStringLiteral("PC-D"), QStringLiteral("Insert Into 行 (ID, 名) Values (901, 'held')"));
    Connection letter;
    letter.OpenPath(letter_);
    struct Case {
        const char* name;
        std::function<void()> before;   // inside the transaction (none: no transaction)
        std::function<void()> write;
    };
    const auto insert = [&] { letter.Execute(QStringLiteral("Insert Into 行 (ID, 名) Values (70, 'w')")); };
    const Case cases[] = {
        {"plain write", nullptr, insert},
        {"read, then write", [&] { letter.OpenRecordset(QStringLiteral("Select * From 行"))->RecordCount(); }, insert},
        {"own table written, then write", [&] { letter.Execute(QStringLiteral("Insert Into 手紙 (ID, 名) Values (1, 'own')")); }, insert},
        {"own table joined, then write",
         [&] { letter.OpenRecordset(QStringLiteral("Select * From 手紙 Left Join 行 On 手紙.ID = 行.ID"))->RecordCount(); }, insert},
        {"read, then recordset write", nullptr,
         [&] {
             auto rs = letter.OpenRecordset(QStringLiteral("Select * From 行"), adOpenKeyset, adLockOptimistic);
             rs->AddNew();
             rs->SetField(QStringLiteral("ID"), Value(71));
             rs->Update();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool tx = c.before != nullptr || std::string(c.name) == "read, then recordset write";
        if (tx) letter.BeginTrans();
        if (c.before) c.before();
        const Outcome o = Timed(c.write);
        if (tx) letter.RollbackTrans();
        EXPECT_EQ(o.error, 3260) << o.text.toStdString();
        EXPECT_GE(o.ms, 2500);
        EXPECT_LT(o.ms, 7000);
        EXPECT_TRUE(o.text.contains(QStringLiteral("'PC-D'"))) << o.text.toStdString();
    }
}

// Three workstations, each over one long-lived connection to a database of its own that links
// two tables of the shared one: transaction after transaction reads both links, lets a moment
// pass and writes a row into each linked table and one into its own table. A transaction fails
// only with 3260; every committed one is there once, every failed one not at all; once the
// others have stopped each workstation's next transactions all succeed. (Run with
// --gtest_repeat to try it again and again.)
TEST_F(JetProcesses, ThreeWorkstationsWriteTheSameLinkedTables) {
    LinkSecondTable(QString());   // the shared table 記録
    const int kWorkers = 3;
    QString dbs[kWorkers];
    for (int i = 0; i < kWorkers; ++i) {
        dbs[i] = QStringLiteral("c:\\db\\ws%1.mdb").arg(i + 1);
        CreateDatabase(dbs[i]);
        Connection cn;
        cn.OpenPath(dbs[i]);
        cn.Execute(QStringLiteral("CREATE TABLE 控 (N LONG PRIMARY KEY)"));
        for (const QString& t : {QStringLiteral("行"), QStringLiteral("記録")})
            cn.CreateLink(t, QStringLiteral("MS Access;DATABASE=") + db_ + QLatin1Char(';'), t);
    }
    Holder ws[kWorkers];
    QByteArray out[kWorkers];
    for (int i = 0; i < kWorkers; ++i)
        Start(ws[i].p, {QStringLiteral("trial"), dbs[i], QString::number(i + 1), QStringLiteral("PC-%1").arg(i + 1)});
    auto readUntil = [&](int i, const QByteArray& word, int ms) {
        QElapsedTimer t;
        t.start();
        while (!out[i].contains(word) && t.elapsed() < ms) {
            ws[i].p.waitForReadyRead(100);
            out[i] += ws[i].p.readAllStandardOutput();
        }
        return out[i].contains(word);
    };
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 3000)
        for (int i = 0; i < kWorkers; ++i) {
            ws[i].p.waitForReadyRead(20);
            out[i] += ws[i].p.readAllStandardOutput();
        }
    for (Holder& w : ws) w.p.write("quiet\n");
    for (int i = 0; i < kWorkers; ++i) ASSERT_TRUE(readUntil(i, "stopped", 20000)) << ws[i].p.readAllStandardError().toStdString();
    for (int i = 0; i < kWorkers; ++i) {
        ws[i].p.write("check\n");
        ASSERT_TRUE(readUntil(i, "checked", 30000)) << ws[i].p.readAllStandardError().toStdString();
        ASSERT_TRUE(ws[i].p.waitForFinished(10000));
        out[i] += ws[i].p.readAllStandardOutput();
    }
    // What each reported, checked against what the files hold.
    Connection shared;
    shared.OpenPath(db_);
    int committed = 0, failed = 0;
    for (int i = 0; i < kWorkers; ++i) {
        SCOPED_TRACE(i + 1);
        QSet<long> ok;
        QMap<long, int> errors;
        QList<QByteArray> lines = out[i].split('\n');
        const qsizetype stopped = lines.indexOf(QByteArray("stopped"));
        ASSERT_GE(stopped, 0);
        for (qsizetype k = 0; k < lines.size(); ++k) {
            const QList<QByteArray> f = lines[k].split(' ');
            if (f.value(0) == "ok") ok.insert(f.value(1).toLong());
            if (f.value(0) != "fail") continue;
            ++errors[f.value(1).toLong()];
            EXPECT_EQ(f.value(1), QByteArray("3260")) << lines[k].toStdString();
            EXPECT_LT(k, stopped) << "after the others stopped: " << lines[k].toStdString();
        }
        const long w = i + 1;
        EXPECT_EQ(shared.OpenRecordset(QStringLiteral("Select Count(*) From 行 Where ID Between %1 And %2").arg(w * 1000000).arg(w * 1000000 + 999999))
                      ->Field(0).toLongLong(),
                  ok.size());
        EXPECT_EQ(shared.OpenRecordset(QStringLiteral("Select Count(*) From 記録 Where W = %1").arg(w))->Field(0).toLongLong(), ok.size());
        EXPECT_EQ(shared.OpenRecordset(QStringLiteral("Select Count(*) From (Select Distinct N From 記録 Where W = %1)").arg(w))
                      ->Field(0).toLongLong(),
                  ok.size());
        Connection own;
        own.OpenPath(dbs[i]);
        auto rows = own.OpenRecordset(QStringLiteral("Select N From 控"));
        QSet<long> mine;
        for (; !rows->EOF_(); rows->MoveNext()) mine.insert(static_cast<long>(rows->Field(0).toLongLong() - w * 1000000));
        EXPECT_EQ(mine, ok);
        for (const long n : std::as_const(ok))
            EXPECT_EQ(shared.OpenRecordset(QStringLiteral("Select Count(*) From 行 Where ID = %1").arg(w * 1000000 + n))->Field(0).toLongLong(), 1);
        committed += static_cast<int>(ok.size());
        for (const int e : std::as_const(errors)) failed += e;
        EXPECT_GE(ok.size(), 6);
    }
    std::printf("three workstations: %d transactions committed, %d refused with 3260\n", committed, failed);
    // No super-journal of the multi-file commits is left beside the databases.
    EXPECT_TRUE(QDir(plat::ToLocal(QStringLiteral("c:\\db"))).entryList({QStringLiteral("*-mj*")}, QDir::Files).isEmpty());
}

// Super-journals left beside a database by programs that died in a commit over several files
// go when a program first opens that database, unless a journal still names one (it decides
// how that journal is rolled back) or a commit may be using it (one of its files is in a write
// transaction, here or elsewhere).
TEST_F(JetProcesses, AProgramThatEndsWithADatabaseOpenClosesItCleanly) {
    // The connection is closed by the program's end, after the main thread's own objects (its
    // collator among them) are gone; its write is kept and the file opens as before.
    QProcess p;
    Start(p, {QStringLiteral("leave"), db_, QStringLiteral("Insert Into 行 (ID, 名) Values (2, '終わりに閉じる')")});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(Count(db_, QStringLiteral("名 = '終わりに閉じる'")), 1);
}

TEST_F(JetProcesses, SuperJournalsThatNothingNeedsAreRemovedWhenTheDatabaseIsOpened) {
    MakeLetterDb();
    const QString swept = QStringLiteral("c:\\db\\swept.mdb");
    CreateDatabase(swept);
    const QString folder = plat::ToLocal(QStringLiteral("c:\\db"));
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    auto journalOf = [&](const QString& db) { return QFile::encodeName(folder + QLatin1Char('/') + db + QStringLiteral("-journal")); };
    // a journal (of a file gone since) that names super-journal B
    const QByteArray superB = QFile::encodeName(folder) + "/swept.mdb-mj0000000B";
    QByteArray tail(4, '\0');
    tail += superB;
    for (const int shift : {24, 16, 8, 0}) tail += static_cast<char>((superB.size() >> shift) & 0xff);
    tail += QByteArray(4, '\0') + QByteArray::fromHex("d9d505f920a163d7");
    write(QStringLiteral("gone.mdb-journal"), QByteArray(512, 'j') + tail);
    struct Case {
        const char* name;
        QByteArray content;
        bool kept, keptOnceFree;
    };
    const Case cases[] = {
        {"swept.mdb-mj0000000A", journalOf(QStringLiteral("nothing1.mdb")) + '\0' + journalOf(QStringLiteral("nothing2.mdb")) + '\0', false, false},
        {"swept.mdb-mj0000000B", journalOf(QStringLiteral("gone.mdb")) + '\0', true, true},
        {"swept.mdb-mj0000000C", journalOf(QStringLiteral("letter.mdb")) + '\0' + journalOf(QStringLiteral("shared.mdb")) + '\0', true, false},
        {"swept.mdb-mj0000000D", QByteArray(), true, true},   // being written this moment
    };
    for (const Case& c : cases) write(QString::fromLatin1(c.name), c.content);
    {
        Holder h;   // another program writes the letter database (a commit of C may be going on)
        Hold(h, letter_, QStringLiteral("PC-F"), QStringLiteral("Insert Into 手紙 (ID, 名) Values (1, 'held')"));
        Connection cn;
        cn.OpenPath(swept);
        for (const Case& c : cases) EXPECT_EQ(QFileInfo::exists(folder + QLatin1Char('/') + QString::fromLatin1(c.name)), c.kept) << c.name;
    }
    // the next program to open it, once the letter database is free
    QProcess p;
    Start(p, {QStringLiteral("count"), swept, QStringLiteral("Select Count(*) From MSysObjects")});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    for (const Case& c : cases) EXPECT_EQ(QFileInfo::exists(folder + QLatin1Char('/') + QString::fromLatin1(c.name)), c.keptOnceFree) << c.name;
}

// By hand (--gtest_also_run_disabled_tests): a workstation killed 40 times at random moments of
// its transactions over its own database and the shared one. Super-journals its deaths leave are
// gone once the databases have been opened again; no row is half there.
TEST_F(JetProcesses, DISABLED_AWorkstationKilledInItsCommitsLeavesNoSuperJournal) {
    LinkSecondTable(QString());
    const QString ws = QStringLiteral("c:\\db\\ws.mdb");
    CreateDatabase(ws);
    {
        Connection cn;
        cn.OpenPath(ws);
        cn.Execute(QStringLiteral("CREATE TABLE 控 (N LONG PRIMARY KEY)"));
        for (const QString& t : {QStringLiteral("行"), QStringLiteral("記録")})
            cn.CreateLink(t, QStringLiteral("MS Access;DATABASE=") + db_ + QLatin1Char(';'), t);
    }
    const QDir folder(plat::ToLocal(QStringLiteral("c:\\db")));
    int leftMost = 0;
    for (int kill = 0; kill < 40; ++kill) {
        Holder w;
        Start(w.p, {QStringLiteral("trial"), ws, QString::number(kill + 1), QStringLiteral("PC-K")});
        ASSERT_TRUE(w.p.waitForReadyRead(20000));
        ::usleep(static_cast<useconds_t>(QRandomGenerator::global()->bounded(1000, 60000)));
        ::kill(static_cast<pid_t>(w.p.processId()), SIGKILL);
        ASSERT_TRUE(w.p.waitForFinished(5000));
        leftMost = std::max(leftMost, static_cast<int>(folder.entryList({QStringLiteral("*-mj*")}, QDir::Files).size()));
    }
    std::printf("super-journals beside the databases after the kills (at most): %d\n", leftMost);
    // the next program to open them (a fresh one: this one has swept its files already)
    for (const QString& db : {ws, db_}) {
        QProcess p;
        Start(p, {QStringLiteral("count"), db, QStringLiteral("Select Count(*) From MSysObjects")});
        ASSERT_TRUE(p.waitForFinished(20000));
    }
    EXPECT_TRUE(folder.entryList({QStringLiteral("*-mj*")}, QDir::Files).isEmpty()) << folder.entryList({QStringLiteral("*-mj*")}, QDir::Files).join(' ').toStdString();
    Connection shared, own;
    shared.OpenPath(db_);
    own.OpenPath(ws);
    EXPECT_GT(own.OpenRecordset(QStringLiteral("Select Count(*) From 控"))->Field(0).toLongLong(), 0);
    // every transaction is there in all three tables or in none
    EXPECT_EQ(shared.OpenRecordset(QStringLiteral("Select Count(*) From 行 Where ID > 1"))->Field(0).toLongLong(),
              shared.OpenRecordset(QStringLiteral("Select Count(*) From 記録"))->Field(0).toLongLong());
    EXPECT_EQ(own.OpenRecordset(QStringLiteral("Select Count(*) From 控"))->Field(0).toLongLong(),
              shared.OpenRecordset(QStringLiteral("Select Count(*) From 記録"))->Field(0).toLongLong());
}

} // namespace
