// The set-up's links made while another program writes rows into the same tool database.
#include "setup_fixture.h"

#include "bar/bridges/basFree.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>

namespace setup_test {
namespace {

class SetupProcesses : public SetupFixture {};

// Makes a tool database with one table, gives it mode 0640, then links server tables into it over
// and over while a DbWorker process inserts rows. Afterwards it checks four things: each row the
// worker reported is stored, the links exist, the file keeps its inode, owner and mode, and
// nothing is left over under Vek().
TEST_F(SetupProcesses, LinksAreMadeWhileAnotherProgramWritesAndEveryCommittedRowStays) {
    const QString db = Vek() + S("Tool\\tool.mdb");
    plat::CreateFolder(Vek() + S("Tool"));
    plat::jet::CreateDatabase(db);
    {
        plat::jet::Connection cn;
        cn.OpenPath(db);
        cn.Execute(S("CREATE TABLE 行 (ID LONG PRIMARY KEY, 名 TEXT(50))"));
    }
    const QByteArray local = plat::ToLocal(db).toUtf8();
    // The unusual mode is set so that the mode check at the end would notice if the file had been
    // swapped for a freshly created one.
    ASSERT_EQ(::chmod(local.constData(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(local.constData(), &before), 0);

    QProcess writer;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // The worker gets the fixture's root through LUMORA_ROOT, the root the test's own paths are
    // resolved under.
    e.insert(S("LUMORA_ROOT"), env->root());
    writer.setProcessEnvironment(e);
    writer.start(QCoreApplication::applicationDirPath() + S("/DbWorker"), {S("write"), db, S("行"), S("1")});
    ASSERT_TRUE(writer.waitForStarted());
    // Waiting for the first output means the worker is already writing before the first round of
    // links starts.
    ASSERT_TRUE(writer.waitForReadyRead(10000));

    setup::Run run;
    run.serverDb = ServerDb();
    run.serverFolder = S("c:\\DynaData\\");
    const QStringList tables{S("医院情報"), S("患者マスター"), S("受診")};
    // At least ten rounds, and on until the writer has committed more than ten rows in between
    // (a loaded machine runs the writer slowly).
    QByteArray out;
    // The loop always runs 10 rounds, then goes on while the output holds at most 10 newlines, up
    // to 1000 rounds. For example, 4 lines after round 10 keeps the loop going until an eleventh
    // line arrives.
    for (int round = 0; round < 10 || (out.count('\n') <= 10 && round < 1000); ++round) {
        // a step with work of its own inside, so that every round makes the links anew
        setup::LinkTables(run, S("X-1"), db, QString(), tables, run.serverDb, [](plat::jet::Connection&) {});
        // The wait's result is ignored, so a round in which the worker printed nothing simply
        // moves on after at most 20 ms.
        writer.waitForReadyRead(20);
        out += writer.readAllStandardOutput();
    }
    EXPECT_TRUE(run.failures.isEmpty()) << run.failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialogs->count(), 0);

    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    writer.waitForFinished(5000);
    QStringList committed;
    // Output printed between the last round and the kill is read here so that those rows are
    // checked too.
    out += writer.readAllStandardOutput();
    // Each non-empty output line is taken as the ID of one row the worker committed.
    for (const QByteArray& l : out.split('\n'))
        if (!l.trimmed().isEmpty()) committed << QString::fromUtf8(l.trimmed());
    // This fails if 1000 rounds passed without the worker reporting more than ten rows.
    ASSERT_GT(committed.size(), 10);

    plat::jet::Connection cn;
    cn.OpenPath(db);
    QSet<QString> stored;
    for (auto rs = cn.OpenRecordset(S("Select ID From 行")); !rs->EOF_(); rs->MoveNext()) stored << rs->Field(0).toString();
    for (const QString& id : committed) EXPECT_TRUE(stored.contains(id)) << id.toStdString();
    for (const QString& t : tables) EXPECT_TRUE(cn.TableExists(t)) << t.toStdString();
    cn.Close();
    for (const QString& t : tables) EXPECT_TRUE(IsLink(db, t)) << t.toStdString();

    struct stat after {};
    ASSERT_EQ(::stat(local.constData(), &after), 0);
    // An unchanged inode shows the links were made in the file itself rather than in a copy
    // renamed over it.
    EXPECT_EQ(after.st_ino, before.st_ino);   // the same file, never replaced
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_TRUE(Leftovers(Vek()).isEmpty());
}

// Runs twenty rounds on a server database holding one committed row. In each round a DbWorker in
// crash mode is killed mid-write; even rounds then run the backup and odd rounds copy the file
// through the copy hook. Neither kind of copy may contain a row named 'rolled back'.
TEST_F(SetupProcesses, BackupAndSetUpCopyAfterAWriterDiedHoldNoRolledBackRow) {
    const QString db = S("c:\\DynaData\\DATA.mdb");
    {
        plat::jet::Connection cn;
        cn.OpenPath(db);
        cn.Execute(S("CREATE TABLE 行 (ID LONG PRIMARY KEY, 名 TEXT(50))"));
        cn.Execute(S("Insert Into 行 (ID, 名) Values (1, 'committed')"));
    }
    gBar().gSetting.ServerDB = db;
    // Counts the rows named 'rolled back' in the database at path.
    auto count = [](const QString& path) {
        plat::jet::Connection cn;
        cn.OpenPath(path);
        auto rs = cn.OpenRecordset(S("Select Count(*) From 行 Where 名 = 'rolled back'"));
        return rs->Field(0).toLongLong();
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QProcess w;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(S("LUMORA_ROOT"), env->root());
        w.setProcessEnvironment(e);
        w.start(QCoreApplication::applicationDirPath() + S("/DbWorker"), {S("crash"), db, S("行")});
        ASSERT_TRUE(w.waitForReadyRead(20000));
        ::kill(static_cast<pid_t>(w.processId()), SIGKILL);
        ASSERT_TRUE(w.waitForFinished(5000));
        // A journal left beside the file shows the worker died inside a write; without it the
        // round would check nothing.
        ASSERT_TRUE(QFileInfo::exists(plat::ToLocal(db) + S("-journal")));
        if (round % 2 == 0) {
            ASSERT_TRUE(Rtn_DynamicsBackup());
            // The generation number is round / 2 % 10 + 1, padded to three digits: round 0 gives
            // 001DATA.mdb, round 2 gives 002 and round 18 gives 010.
            const QString gen = S("c:\\DP\\DATA.mdb\\%1DATA.mdb").arg(round / 2 % 10 + 1, 3, 10, QLatin1Char('0'));
            EXPECT_EQ(count(gen), 0);
        } else {
            // Each odd round copies to its own file, for example copy1.mdb in round 1, and never
            // overwrites an earlier copy.
            const QString target = Vek() + S("copy%1.mdb").arg(round);
            plat::CreateFolder(Vek());
            ASSERT_TRUE(setup::Hooks().copyFile(db, target, false));
            EXPECT_EQ(count(target), 0);
        }
    }
}

} // namespace
} // namespace setup_test
