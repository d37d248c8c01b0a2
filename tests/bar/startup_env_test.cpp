/*
 * Tests the bar's store of environment options. Rtn_GetEnv looks a value up by key or by sequence
 * number, Rtn_EnvLoad fills gBar().gEnvOptions from a local database, and Rtn_EnvRebuild rebuilds
 * that database from a template plus the client and server databases. The lookup tests fill the
 * store directly, while EnvStoreTest builds a sample clinic with two client option rows and
 * company C000 before each test. The crash tests fork a child, kill it at a named rebuild step
 * through hooks, then run the next load in the parent. Every load is expected to put a blank entry
 * 0 ahead of the real rows.
 */
#include "bar/startup/basEnv.h"
#include "bar/startup/basToolKey.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/Faults.h"
#include "platform/FileWriter.h"
#include "platform/Jet.h"
#include "startup_fixture.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using startup_test::BarFixture;

namespace {

// The box every fatal start error shows before the program ends; tests script it with an OK answer
// and expect plat::ProgramEnded.
const QString kFatal = QStringLiteral("予期せぬエラーが発生しました。製作会社に連絡をして下さい。");

// Only the sequence number, key and value are set, which is all that Rtn_GetEnv compares; the
// detail fields keep their defaults.
EnvOption Opt(long seq, const QString& key, const QString& value) {
    EnvOption o;
    o.ESeqNo = seq;
    o.EKey = key;
    o.EValue = value;
    return o;
}

// Fills the store in memory, so these lookups need no database at all.
class EnvLookupTest : public BarFixture {
protected:
    void Load(std::initializer_list<EnvOption> rows) {
        auto& opts = gBar().gEnvOptions;
        // Slot 0 is reset to a default entry, as a real load leaves it, and the rows follow from
        // index 1 in the given order, so the earlier of two rows with the same number is found
        // first.
        opts.assign(1, EnvOption{});
        opts.insert(opts.end(), rows);
    }
};

// Before any load even a "pApp" key, which gives "0" once options are loaded but the key is
// missing, returns empty text, and so does a number lookup.
TEST_F(EnvLookupTest, NothingLoadedGivesEmptyTextEvenForFlags) {
    EXPECT_EQ(Rtn_GetEnv(QStringLiteral("pAppCR"), 0), QString());
    EXPECT_EQ(Rtn_GetEnv(QString(), 206), QString());
}

TEST_F(EnvLookupTest, LookupsByKeyAndNumber) {
    Load({Opt(206, QStringLiteral("pAppPromech"), QStringLiteral("TrUe")),
          Opt(0, QStringLiteral("pAppCR"), QStringLiteral("FALSE")),
          Opt(0, QStringLiteral("pAppPACS"), QString()),
          Opt(0, QStringLiteral("pAppJ1"), QStringLiteral("yes")),
          Opt(0, QStringLiteral("pAFinDbs"), QStringLiteral("c:\\h\\DynL0010.mdb")),
          Opt(216, QStringLiteral("pAFolderCR"), QStringLiteral("c:\\cr\\")),
          Opt(216, QStringLiteral("pAFolderCR2"), QStringLiteral("second"))});
    // One lookup: key, sequence number, and the text Rtn_GetEnv must return.
    struct Case { const char* key; long seq; const char* value; };
    // Keys starting "pApp" act as flags, giving "-1" for TRUE in any case and "0" for anything
    // else, including a missing key, while other keys give their stored text or nothing. A number
    // lookup such as ("", 206) finds the pAppPromech row, whose TrUe then turns into "-1".
    const Case cases[] = {
        {"pAppPromech", 0, "-1"},      // TRUE in any case
        {"pAppCR", 0, "0"},            // FALSE
        {"pAppPACS", 0, "0"},          // empty value
        {"pAppJ1", 0, "0"},            // any other word
        {"pAppMissing", 0, "0"},       // missing flag
        {"pAMissing", 0, ""},          // missing option
        {"pAFinDbs", 0, "c:\\h\\DynL0010.mdb"},
        {"pafindbs", 0, ""},           // keys differ by case
        {"", 216, "c:\\cr\\"},         // first entry of that number
        {"", 206, "-1"},               // found by number: its key makes it a flag
        {"pAFolderCR2", 216, "c:\\cr\\"},  // either matches: the first entry wins
        {"", 0, ""},                   // entry 0 never matches
    };
    // The key and number are streamed into the failure so a failing row can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(Rtn_GetEnv(QString::fromUtf8(c.key), c.seq), QString::fromUtf8(c.value)) << c.key << "/" << c.seq;
}

// ---- Loading and rebuilding ---------------------------------------------------------------

class EnvStoreTest : public BarFixture {
protected:
    // The template is created at the path that Rtn_EnvTemplateFile reports, and the client's
    // option table is emptied and given exactly two rows: 206 pAppPromech TRUE, and pAFolderCR
    // with the detail "CR". A load therefore yields three entries counting slot 0.
    void SetUp() override {
        BarFixture::SetUp();
        paths = fixtures::MakeSampleClinic();
        gBar().gSetting.ClientDB = paths.clientDb;
        gBar().gSetting.ServerDB = paths.serverDb;
        gBar().gCompanyID = QStringLiteral("C000");
        fixtures::CreateEnvTemplateDb(Rtn_EnvTemplateFile());
        plat::jet::Connection client;
        fixtures::OpenDb(client, paths.clientDb);
        // Without this the sample rows would change every count these tests expect.
        client.Execute(QStringLiteral("Delete From [_■環境設定]"));
        fixtures::AddEnvOption(client, 206, QStringLiteral("pAppPromech"), QStringLiteral("TRUE"));
        fixtures::AddEnvOption(client, 0, QStringLiteral("pAFolderCR"), QStringLiteral("c:\\cr\\"), QStringLiteral("CR"));
        client.Close();
    }

    // Opens its own connection for each count, so it sees what the code under test wrote; the
    // Count(*) is narrowed to long.
    long CountRows(const QString& db, const QString& table) {
        plat::jet::Connection cn;
        cn.OpenPath(db);
        auto rs = cn.OpenRecordset(QStringLiteral("Select Count(*) As N From [") + table + QStringLiteral("]"));
        return static_cast<long>(rs->Field(0).toLongLong());
    }

    fixtures::DynamicsPaths paths;
};

// No options database exists after set-up, so the load has to build one before reading it.
TEST_F(EnvStoreTest, MissingDatabaseIsRebuiltAndEachRowLoadedOnce) {
    ASSERT_FALSE(plat::FileExists(Rtn_EnvDbFile()));
    Rtn_EnvLoad();
    ASSERT_TRUE(plat::FileExists(Rtn_EnvDbFile()));

    const auto& opts = gBar().gEnvOptions;
    // Three entries: the blank slot 0 and the two client rows, each read once.
    ASSERT_EQ(opts.size(), 3u);
    EXPECT_EQ(opts[0].ESeqNo, 0);
    EXPECT_TRUE(opts[0].EKey.isEmpty());
    EXPECT_EQ(opts[1].EKey, QStringLiteral("pAppPromech"));
    // The detail written with the pAFolderCR row comes through; EDetail2 was never given, so it
    // stays empty.
    EXPECT_EQ(opts[2].EDetail, QStringLiteral("CR"));
    EXPECT_TRUE(opts[2].EDetail2.isEmpty());
    EXPECT_EQ(Rtn_GetEnv(QString(), 206), QStringLiteral("-1"));
}

// The server's menu table is cut down to one row, so a count of 1 in the rebuilt database shows
// that it was copied from the server.
TEST_F(EnvStoreTest, RebuildImportsClientTablesAndLinkedOnesFromTheServer) {
    {
        plat::jet::Connection server;
        fixtures::OpenDb(server, paths.serverDb);
        server.Execute(QStringLiteral("Delete From [_■FCRメニュー]"));
        server.Execute(QStringLiteral("Insert Into [_■FCRメニュー] (menucode, menuname) Values ('M1', 'chest')"));
        server.Close();
    }
    Rtn_EnvRebuild();
    const QString db = Rtn_EnvDbFile();
    // The two option rows from the client set-up.
    EXPECT_EQ(CountRows(db, QStringLiteral("_■環境設定")), 2);
    EXPECT_EQ(CountRows(db, QStringLiteral("_■FCRメニュー")), 1);
    plat::jet::Connection cn;
    cn.OpenPath(db);
    // These tables must exist after the rebuild, even when they hold no rows.
    for (const char* t : {"_■FCRセットメニュー", "_■FCRセットメニュー明細", "_■検査管理連携マスタ"})
        EXPECT_TRUE(cn.TableExists(QString::fromUtf8(t))) << t;
    // A table not among the imported ones is not carried over.
    EXPECT_FALSE(cn.TableExists(QStringLiteral("医院情報")));
    // The rebuild also reloads the store: slot 0 plus two rows.
    EXPECT_EQ(gBar().gEnvOptions.size(), 3u);
}

// Deleting row 206 from the built database and loading gives two entries, so an existing database
// is read without a new rebuild.
TEST_F(EnvStoreTest, ExistingDatabaseIsReadAsItIs) {
    Rtn_EnvRebuild();
    {
        plat::jet::Connection cn;
        cn.OpenPath(Rtn_EnvDbFile());
        cn.Execute(QStringLiteral("Delete From [_■環境設定] Where ESeqNo = 206"));
    }
    Rtn_EnvLoad();
    EXPECT_EQ(gBar().gEnvOptions.size(), 2u);
}

// With company C001 the load leaves only slot 0, and a flag lookup gives empty text rather than
// "0".
TEST_F(EnvStoreTest, StoreStaysEmptyOutsideTheExtendedEditionOrWithoutClient) {
    gBar().gCompanyID = QStringLiteral("C001");
    Rtn_EnvLoad();
    EXPECT_EQ(gBar().gEnvOptions.size(), 1u);
    EXPECT_EQ(Rtn_GetEnv(QStringLiteral("pAppPromech"), 0), QString());

    gBar().gCompanyID = QStringLiteral("C000");
    // A client path whose file does not exist leaves the store empty, builds no database and shows
    // no box.
    gBar().gSetting.ClientDB = QStringLiteral("c:\\Dynamics\\none.mdb");
    Rtn_EnvLoad();
    EXPECT_EQ(gBar().gEnvOptions.size(), 1u);
    EXPECT_FALSE(plat::FileExists(Rtn_EnvDbFile()));
    Rtn_EnvRebuild();   // does nothing either
    EXPECT_FALSE(plat::FileExists(Rtn_EnvDbFile()));
    EXPECT_EQ(dialogs->count(), 0);
}

// With the folder that Rtn_ToolFolderName gives for "S-3-9a" present under c:\vek and no client
// path, a missing database is fatal instead of being skipped as in the test above.
TEST_F(EnvStoreTest, WithFingerAuthToolAndNoClientTheMissingDatabaseEndsTheBar) {
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\vek\\") + Rtn_ToolFolderName(QStringLiteral("S-3-9a"))));
    gBar().gSetting.ClientDB.clear();
    dialogs->expectMessage(plat::vbOK, kFatal);
    EXPECT_THROW(Rtn_EnvLoad(), plat::ProgramEnded);
}

// Without a template to copy, the rebuild cannot start and ends the program with the fatal box.
TEST_F(EnvStoreTest, MissingTemplateEndsTheBar) {
    ASSERT_TRUE(plat::DeleteFile(Rtn_EnvTemplateFile()));
    dialogs->expectMessage(plat::vbOK, kFatal);
    EXPECT_THROW(Rtn_EnvRebuild(), plat::ProgramEnded);
}

// Each row breaks the sequence number (Null, or a value past 32 bits), and the fatal box must
// carry the matching error number in parentheses.
TEST_F(EnvStoreTest, SequenceNumberThatIsNoLongIntegerEndsTheBar) {
    struct Case { const char* insert; const char* number; };
    const Case cases[] = {
        {"Insert Into [_■環境設定] (EKey, EValue) Values ('pX', 'y')", "(94) "},                        // Null
        {"Insert Into [_■環境設定] (ESeqNo, EKey, EValue) Values (5000000000, 'pX', 'y')", "(6) "},     // beyond 32 bits
    };
    for (const Case& c : cases) {
        // Each case rebuilds first, so the bad row of the previous case is gone.
        Rtn_EnvRebuild();
        {
            plat::jet::Connection cn;
            cn.OpenPath(Rtn_EnvDbFile());
            cn.Execute(QString::fromUtf8(c.insert));
        }
        dialogs->expectMessage(plat::vbOK, kFatal);
        EXPECT_THROW(Rtn_EnvLoad(), plat::ProgramEnded) << c.number;
        // The box text is checked after the throw, because the box is shown before the program
        // ends.
        EXPECT_TRUE(dialogs->lastMessage().contains(QString::fromUtf8(c.number))) << dialogs->lastMessage().toStdString();
    }
}

// Rtn_CheckFinDbs passes without a pAFinDbs option, passes for company C001, ends the program with
// the file's name in the box while the file is missing, and passes once the file exists.
TEST_F(EnvStoreTest, OutputHistoryCheck) {
    Rtn_EnvLoad();
    Rtn_CheckFinDbs();   // no pAFinDbs: passes

    // Appended after the loaded rows, so the store now names a file that does not exist yet.
    gBar().gEnvOptions.push_back(Opt(0, QStringLiteral("pAFinDbs"), QStringLiteral("c:\\hist\\DynL0010.mdb")));
    gBar().gCompanyID = QStringLiteral("C001");
    Rtn_CheckFinDbs();   // not the extended edition: passes

    gBar().gCompanyID = QStringLiteral("C000");
    dialogs->expectMessage(plat::vbOK, QStringLiteral("DynL0010.mdbが設置されていません。"));
    EXPECT_THROW(Rtn_CheckFinDbs(), plat::ProgramEnded);

    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\hist")));
    plat::jet::CreateDatabase(QStringLiteral("c:\\hist\\DynL0010.mdb"));
    Rtn_CheckFinDbs();
}

// ---- A rebuild that is killed or cannot write ----------------------------------------------

namespace crash {

// How a child process running the rebuild ended.
enum class Ended { Killed, Finished, Other };

// Runs what in a child process that is killed (SIGKILL, as a power cut or a kill -9 would end
// it) when the rebuild reaches its nth step of that name; "write" is the last write of the
// template's copy, before that copy takes its name.
Ended RunKilledAt(const char* step, int nth, const std::function<void()>& what) {
    // The child runs the work with hooks installed, so the kill does not touch the test process.
    const pid_t child = ::fork();
    if (child == 0) {
        int seen = 0;
        // Counts every step of the given name and raises SIGKILL only when the count reaches nth;
        // later steps of that name do not kill.
        auto killHere = [&](const char* name) {
            if (std::strcmp(name, step) == 0 && ++seen == nth) ::raise(SIGKILL);
        };
        // The rebuild calls this hook at each named step, such as "start", "copy" or "renamed".
        Rtn_SetEnvRebuildStepHook(killHere);
        // Each write past offset 0 to a name containing ".~bd" counts as one "write" step;
        // returning true lets the write go ahead.
        plat::SetWriteFailureHook([&](const QString& target, qint64 offset) {
            if (offset > 0 && target.contains(QStringLiteral(".~bd"))) killHere("write");
            return true;
        });
        // Any exception, plat::ProgramEnded included, becomes exit code 2 and so Ended::Other;
        // _exit leaves the child without running the test framework's exit handling.
        try {
            what();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    // A failed fork or a failed wait is reported as Other.
    if (child < 0 || ::waitpid(child, &status, 0) != child) return Ended::Other;
    // Only death by SIGKILL counts as Killed, so a crash from another signal does not pass as the
    // planned kill.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return Ended::Killed;
    // A normal exit with code 0 means the work ran to the end without reaching the step.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Ended::Finished : Ended::Other;
}

} // namespace crash

// Adds helpers that inspect the bar folder and the store after a killed rebuild.
class EnvRebuildCrashTest : public EnvStoreTest {
protected:
    // What the rebuild left in the bar's folder that is not the bar's own.
    QStringList Leftovers() {
        QStringList out;
        // Hidden files are listed as well, so temporary ".~bd" and ".~wr" files are found even
        // when hidden.
        for (const QString& n : QDir(plat::ToLocal(BarFolder())).entryList(QDir::Files | QDir::Hidden))
            if (n.contains(QStringLiteral(".~bd")) || n.contains(QStringLiteral(".~wr"))) out << n;
        return out;
    }
    // The options the store holds, entry 0 left out.
    QStringList Keys() {
        QStringList out;
        // Starts at index 1 to skip the blank slot 0.
        for (size_t i = 1; i < gBar().gEnvOptions.size(); ++i) out << gBar().gEnvOptions[i].EKey;
        return out;
    }
    void AddClientOption(const QString& key) {
        plat::jet::Connection client;
        fixtures::OpenDb(client, paths.clientDb);
        // Written to the client database only, so "pAppNew" shows up in the store only after a
        // later rebuild.
        fixtures::AddEnvOption(client, 300, key, QStringLiteral("TRUE"));
    }
};

// Each step is run twice: once for a first start with no database, where the child runs
// Rtn_EnvLoad, and once for a rebuild over a database built from the old options. After every
// kill, the next load must give either the old or the new key set, leave no temporary files and
// show no box.
TEST_F(EnvRebuildCrashTest, ARebuildKilledAtAnyStepLeavesAStartThatWorks) {
    struct Step { const char* name; int nth; };
    // Every step of the rebuild, the copy's last write and the import of the first and a later table.
    const Step steps[] = {{"start", 1}, {"copy", 1}, {"write", 1}, {"copied", 1}, {"import", 1},
                          {"import", 3}, {"built", 1}, {"removed", 1}, {"renamed", 1}};
    const QStringList before{QStringLiteral("pAppPromech"), QStringLiteral("pAFolderCR")};
    const QStringList after = before + QStringList{QStringLiteral("pAppNew")};
    for (bool overOld : {false, true}) {
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(overOld ? "rebuild over the old database, " : "first start, ") + s.name + " " +
                         std::to_string(s.nth));
            // Each pass starts with no options database and without pAppNew in the client.
            plat::DeleteFile(Rtn_EnvDbFile());
            {
                plat::jet::Connection client;
                fixtures::OpenDb(client, paths.clientDb);
                client.Execute(QStringLiteral("Delete From [_■環境設定] Where EKey = 'pAppNew'"));
            }
            // Builds the old database before pAppNew exists, so the old key set is just the two
            // set-up rows.
            if (overOld) Rtn_EnvRebuild();   // the options as they were
            AddClientOption(QStringLiteral("pAppNew"));

            // The set-up's rebuild over the old database, or the start that builds a missing one.
            const crash::Ended ended = crash::RunKilledAt(s.name, s.nth, overOld ? std::function<void()>(Rtn_EnvRebuild)
                                                                                 : std::function<void()>(Rtn_EnvLoad));
            // On a first start there is no old file to remove, so the "removed" hook never fires
            // and the child finishes.
            if (!overOld && std::strcmp(s.name, "removed") == 0) {
                EXPECT_EQ(ended, crash::Ended::Finished);   // nothing to remove the first time
            } else {
                ASSERT_EQ(ended, crash::Ended::Killed);
            }
            // Never a part of a database under the real name: the old one, none, or the new one.
            if (plat::FileExists(Rtn_EnvDbFile())) {
                plat::jet::Connection cn;
                cn.OpenPath(Rtn_EnvDbFile());
                EXPECT_TRUE(cn.TableExists(QStringLiteral("_■環境設定")));
                EXPECT_TRUE(cn.TableExists(QStringLiteral("_■検査管理連携マスタ")));
            }

            // The next start of the bar.
            gBar().gEnvOptions.clear();
            Rtn_EnvLoad();
            const bool killedAfterRename = std::strcmp(s.name, "renamed") == 0;
            // The old keys are expected only when rebuilding over the old file, killed before
            // "removed" and "renamed", with the old file still under its name; otherwise the next
            // load reads or builds the new database. For example, a kill at the third "import"
            // keeps the old file and gives the old keys, while any first-start kill gives the new
            // ones.
            EXPECT_EQ(Keys(), overOld && !killedAfterRename && plat::FileExists(Rtn_EnvDbFile()) &&
                                      std::strcmp(s.name, "removed") != 0
                                  ? before
                                  : after);
            // The next load has to clear away temporary files the killed child left behind.
            EXPECT_EQ(Leftovers(), QStringList());
            EXPECT_EQ(dialogs->count(), 0);
        }
    }
}

// Each damaged file under the real name is rebuilt quietly during the load and yields the two
// set-up keys.
TEST_F(EnvRebuildCrashTest, ADatabaseWithoutTheOptionsTableIsRebuiltAtStart) {
    struct Case { const char* name; std::function<void(const QString&)> make; };
    const Case cases[] = {
        {"the template's copy without tables", [](const QString& p) { plat::jet::CopyDatabase(Rtn_EnvTemplateFile(), p, false); }},
        {"an empty file", [](const QString& p) { plat::WriteWholeFile(p, QByteArray()); }},
        {"bytes that are no database", [](const QString& p) { plat::WriteWholeFile(p, QByteArray(5000, 'x')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::DeleteFile(Rtn_EnvDbFile());
        c.make(Rtn_EnvDbFile());
        Rtn_EnvLoad();
        EXPECT_EQ(Keys(), (QStringList{QStringLiteral("pAppPromech"), QStringLiteral("pAFolderCR")}));
        EXPECT_EQ(dialogs->count(), 0);
    }
    // Without a client database to rebuild from, the missing table ends the bar as before.
    plat::DeleteFile(Rtn_EnvDbFile());
    // A template copy without the options table, with no client to rebuild from, ends the program;
    // the box carries "(3078)".
    plat::jet::CopyDatabase(Rtn_EnvTemplateFile(), Rtn_EnvDbFile(), false);
    ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\vek\\") + Rtn_ToolFolderName(QStringLiteral("S-3-9a"))));
    gBar().gSetting.ClientDB.clear();
    dialogs->expectMessage(plat::vbOK, kFatal);
    EXPECT_THROW(Rtn_EnvLoad(), plat::ProgramEnded);
    EXPECT_TRUE(dialogs->lastMessage().contains(QStringLiteral("(3078)"))) << dialogs->lastMessage().toStdString();
}

// The rebuild must fail with its own box, keep the old file byte for byte and leave no temporary
// file, then succeed once room is freed.
TEST_F(EnvRebuildCrashTest, AFullOrReadOnlyDiskKeepsTheOldDatabaseAndSaysWhy) {
    Rtn_EnvRebuild();
    AddClientOption(QStringLiteral("pAppNew"));
    // Read before the failing rebuild, to compare against afterwards.
    const QByteArray old = [] {
        QFile f(plat::ToLocal(Rtn_EnvDbFile()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(old.isEmpty());
    struct Case { const char* name; const char* cause; };
    QStringList notMade;
    for (const Case& c : {Case{"disk full", "ディスクの空き容量が不足しています。"}, Case{"read-only", "アクセスが拒否されました。"}}) {
        SCOPED_TRACE(c.name);
        // Each fixture can be unavailable here; such cases are collected and skipped at the end.
        std::unique_ptr<fixtures::FullFolder> full;
        std::unique_ptr<fixtures::ReadOnlyFolder> readOnly;
        bool on = false;
        if (std::strcmp(c.name, "disk full") == 0) {
            full = std::make_unique<fixtures::FullFolder>(BarFolder());
            on = full->available();
        } else {
            readOnly = std::make_unique<fixtures::ReadOnlyFolder>(BarFolder());
            on = readOnly->available();
        }
        if (!on) {
            notMade << QString::fromUtf8(c.name);
            continue;
        }
        // The box title line the failing rebuild must show.
        dialogs->expectMessage(plat::vbOK, QStringLiteral("環境設定データベースを作成できませんでした。"));
        EXPECT_THROW(Rtn_EnvRebuild(), plat::ProgramEnded);
        const QString box = dialogs->lastMessage();
        EXPECT_TRUE(box.contains(QString::fromUtf8(c.cause))) << box.toStdString();
        // The cause appears exactly once in the box.
        EXPECT_EQ(box.count(QString::fromUtf8(c.cause)), 1) << box.toStdString();
        // The box must not carry the text for a file of the same name already existing.
        EXPECT_FALSE(box.contains(QStringLiteral("既に同名のファイルが存在しています。"))) << box.toStdString();
        EXPECT_TRUE(box.contains(Rtn_EnvDbFile())) << box.toStdString();
        // The box names the file by its drive path, never by the root that plat::Root() reports.
        EXPECT_FALSE(box.contains(plat::Root())) << box.toStdString();   // never the local path
        QFile f(plat::ToLocal(Rtn_EnvDbFile()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), old);
        EXPECT_EQ(Leftovers(), QStringList());
        // Only the full disk can be undone inside the test; afterwards the rebuild succeeds and
        // picks up pAppNew, giving three keys.
        if (full) {
            // Once there is room again the rebuild goes through.
            full->Free();
            Rtn_EnvRebuild();
            EXPECT_EQ(Keys().size(), 3);
        }
    }
    // The cases that could run have run; the skip only reports the folders that could not be made.
    if (!notMade.isEmpty()) GTEST_SKIP() << notMade.join(QStringLiteral(", ")).toStdString() << ": cannot be made here (mounting needs root)";
}

} // namespace
