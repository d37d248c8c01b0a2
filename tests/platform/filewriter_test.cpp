#include "platform/FileWriter.h"
#include "platform/HiddenFiles.h"
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "support/ErrorNumber.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& p) {
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

struct HookGuard {
    ~HookGuard() { plat::SetWriteFailureHook({}); }
};

QStringList Leftovers(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral(".*~wr*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

// The temporary name a killed writer of this computer left for name (".b.csv").
QString Gone(const char* name, int n) {
    return QString::fromLatin1(name) + QStringLiteral(".~wr.%1.999999999.%2").arg(plat::OwnComputer()).arg(n);
}
// ... and one of a process that runs (pid 1 always does).
QString Live(const char* name, int n) {
    return QString::fromLatin1(name) + QStringLiteral(".~wr.%1.1.%2").arg(plat::OwnComputer()).arg(n);
}

} // namespace

TEST(FileWriter, ReplacesWholeAndLeavesNoTemporary) {
    QTemporaryDir d;
    const QString p = d.filePath(QStringLiteral("a.txt"));
    plat::WriteWholeFileLocal(p, "first");
    plat::WriteWholeFileLocal(p, "second");
    EXPECT_EQ(ReadAll(p), QByteArray("second"));
    EXPECT_TRUE(Leftovers(d.path()).isEmpty());
}

TEST(FileWriter, FailedWriteKeepsOldFileByteForByte) {
    HookGuard g;
    QTemporaryDir d;
    const QString p = d.filePath(QStringLiteral("Lumora.ini"));
    const QByteArray old = QByteArray("[System]\r\nKey=1\r\n").repeated(300);
    plat::WriteWholeFileLocal(p, old);
    // Fails at the first write, midway and at the final step (the close and rename).
    for (qint64 failAt : {qint64(0), qint64(4096), qint64(old.size() * 2)}) {
        plat::SetWriteFailureHook([failAt](const QString&, qint64 off) { return off < failAt; });
        try {
            plat::WriteWholeFileLocal(p, QByteArray(old.size() * 2, 'x'));
            ADD_FAILURE() << "no error at " << failAt;
        } catch (const plat::Error& e) {
            EXPECT_EQ(e.number(), 70);
        }
        EXPECT_EQ(ReadAll(p), old) << failAt;
        EXPECT_TRUE(Leftovers(d.path()).isEmpty()) << failAt;
    }
}

TEST(FileWriter, MissingFolderAndFolderTargetRaise) {
    QTemporaryDir d;
    try {
        plat::WriteWholeFileLocal(d.filePath(QStringLiteral("no/such.txt")), "x");
        ADD_FAILURE();
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.number(), 76);
    }
    EXPECT_FALSE(plat::TryWriteWholeFileLocal(d.path(), "x"));
}

TEST(FileWriter, StaleTemporaryOfAKilledWriterIsRemovedByTheNextWrite) {
    QTemporaryDir d;
    const QString p = d.filePath(QStringLiteral("b.csv"));
    // pid 999999999 runs nowhere.
    const QString stale = Gone(".b.csv", 1);
    QFile f0(d.filePath(stale));
    ASSERT_TRUE(f0.open(QIODevice::WriteOnly));
    f0.write("half");
    f0.close();
    plat::WriteWholeFileLocal(p, "whole");
    EXPECT_TRUE(Leftovers(d.path()).isEmpty());
    EXPECT_EQ(ReadAll(p), QByteArray("whole"));

    // Left after the folder was last written, in any spelling of the name: removed all the same,
    // and the temporaries of other files stay; so do another computer's, a running process's
    // and a young one of the form before the computer was named.
    for (int i = 0; i < 3; ++i) plat::WriteWholeFileLocal(d.filePath(QStringLiteral("f%1.csv").arg(i)), "x");
    const QString other = QStringLiteral(".b.csv.~wr.OTHERPC.999999999.5");
    const QString live = QStringLiteral(".b.csv.~wr.%1.1.6").arg(plat::OwnComputer());   // pid 1 always runs
    for (const QString& name : {Gone(".b.csv", 2), Gone(".B.CSV", 3), Gone(".c.csv", 1), other, live,
                                QStringLiteral(".b.csv.~wr999999999.7")}) {
        QFile f(d.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    plat::WriteWholeFileLocal(p, "again");
    QStringList kept{Gone(".c.csv", 1), other, live, QStringLiteral(".b.csv.~wr999999999.7")};
    kept.sort();
    EXPECT_EQ(Leftovers(d.path()), kept);
    EXPECT_EQ(ReadAll(p), QByteArray("again"));
}

TEST(FileWriter, NoReplaceCommitFailsOnExistingTarget) {
    QTemporaryDir d;
    const QString p = d.filePath(QStringLiteral("kanjya.txt"));
    plat::WriteWholeFileLocal(p, "waiting");
    plat::WholeFileWriter w(p);
    w.Write("new");
    try {
        w.Commit(true);
        ADD_FAILURE();
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.number(), 58);
    }
    EXPECT_EQ(ReadAll(p), QByteArray("waiting"));
    EXPECT_TRUE(Leftovers(d.path()).isEmpty());
}

TEST(FileWriter, ProfileWriteThatFailsKeepsTheFile) {
    HookGuard g;
    QTemporaryDir d;
    plat::SetRoot(d.path());
    QDir().mkpath(d.filePath(QStringLiteral("c")));
    const QString ini = QStringLiteral("c:\\x.ini");
    ASSERT_TRUE(plat::WriteProfileString(ini, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("1")));
    const QByteArray before = ReadAll(d.filePath(QStringLiteral("c/x.ini")));
    plat::SetWriteFailureHook([](const QString&, qint64) { return false; });
    EXPECT_FALSE(plat::WriteProfileString(ini, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("2")));
    EXPECT_EQ(ReadAll(d.filePath(QStringLiteral("c/x.ini"))), before);
    plat::SetRoot(QString());
}

// A real full disk: drive E: is a small tmpfs, where this user may mount one (otherwise the
// injected failures above stand for it). Settings files, text files and a delimited export
// into a full drive, and into one with a single page left, keep the old file byte for byte,
// leave no temporary copy and report the failure.
class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        plat::SetRoot(dir_.path());
        QDir().mkpath(dir_.filePath(QStringLiteral("c/db")));
        QDir().mkpath(drive_);
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                QStringLiteral("size=64k"), QStringLiteral("tmpfs"), drive_});
        if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here";
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) QProcess::execute(QStringLiteral("umount"), {drive_});
        plat::SetRoot(QString());
    }
    // Fills the drive up to `leave` bytes.
    void Fill(qint64 leave) {
        QFile f(drive_ + QStringLiteral("/filler"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        const QByteArray block(4096, 'f');
        while (f.write(block) == block.size() && f.flush()) {
        }
        f.close();
        ASSERT_TRUE(f.resize(std::max<qint64>(0, (f.size() / 4096) * 4096 - leave)));
    }
    QTemporaryDir dir_;
    QString drive_ = dir_.filePath(QStringLiteral("e"));
    bool mounted_ = false;
};

TEST_F(FullDiskTest, NothingIsHalfWrittenAndEveryFailureIsReported) {
    const QString ini = QStringLiteral("e:\\Lumora.ini");
    const QString lines = QStringLiteral("e:\\AllSystems.ini");
    const QString csv = QStringLiteral("e:\\out.csv");
    QStringList settings;
    for (int i = 0; i < 300; ++i) settings << QStringLiteral("Key%1=値%1").arg(i, 3, 10, QLatin1Char('0'));
    settings.prepend(QStringLiteral("[System]"));
    ASSERT_TRUE(plat::WriteTextLines(ini, settings));
    ASSERT_TRUE(plat::WriteTextLines(lines, {QStringLiteral("Set,ルモラ@設定,")}));
    plat::WriteWholeFile(csv, "old export\r\n");
    const QByteArray iniBefore = ReadAll(plat::ToLocal(ini));
    ASSERT_GT(iniBefore.size(), 4096);
    const QByteArray linesBefore = ReadAll(plat::ToLocal(lines));

    const QString db = QStringLiteral("c:\\db\\a.mdb");
    plat::jet::CreateDatabase(db);
    {
        plat::jet::Connection cn;
        cn.OpenPath(db);
        cn.Execute(QStringLiteral("Create Table 一覧 (ID Long, 氏名 Text(50))"));
        for (int i = 0; i < 400; ++i)
            cn.Execute(QStringLiteral("Insert Into 一覧 (ID, 氏名) Values (%1, '山田 花子')").arg(i));
    }

    for (qint64 leave : {qint64(0), qint64(4096)}) {
        SCOPED_TRACE(leave);
        Fill(leave);
        EXPECT_FALSE(plat::WriteProfileString(ini, QStringLiteral("System"), QStringLiteral("Key000"), QString(600, QLatin1Char('x'))));
        EXPECT_EQ(ReadAll(plat::ToLocal(ini)), iniBefore);
        EXPECT_FALSE(plat::WriteTextLines(lines, QStringList(400, QStringLiteral("Set,ルモラ@設定,"))));
        EXPECT_EQ(ReadAll(plat::ToLocal(lines)), linesBefore);
        try {
            plat::jet::ExportDelimited(db, QStringLiteral("一覧"), csv);
            ADD_FAILURE() << "the export reported success";
        } catch (const plat::Error& e) {
            EXPECT_NE(e.number(), 0);
        }
        EXPECT_EQ(ReadAll(plat::ToLocal(csv)), QByteArray("old export\r\n"));
        EXPECT_TRUE(Leftovers(drive_).isEmpty());
        QFile::remove(drive_ + QStringLiteral("/filler"));
    }
    // With room again, the same writes succeed.
    EXPECT_TRUE(plat::WriteProfileString(ini, QStringLiteral("System"), QStringLiteral("Key000"), QStringLiteral("新")));
    EXPECT_EQ(plat::GetProfileString(ini, QStringLiteral("System"), QStringLiteral("Key001")), QStringLiteral("値001"));
}

// A database on the full drive, and on the drive made read-only: Jet's own numbers (3026 disk
// full, 3027 read-only), nothing half written, the database as it was.
TEST_F(FullDiskTest, ADatabaseOnAFullOrReadOnlyDriveSaysSoAndKeepsWhatItHeld) {
    const QString db = QStringLiteral("e:\\Zudodidaduze.mdb");
    plat::jet::CreateDatabase(db);
    {
        plat::jet::Connection cn;
        cn.OpenPath(db);
        cn.Execute(QStringLiteral("Create Table 手紙 (ID Long Primary Key, 本文 Memo)"));
        cn.Execute(QStringLiteral("Insert Into 手紙 (ID, 本文) Values (1, 'stored')"));
    }
    auto rows = [&] {
        plat::jet::Connection cn;
        cn.OpenPath(db);
        return cn.OpenRecordset(QStringLiteral("Select Count(*) From 手紙"))->Field(0).toLongLong();
    };
    // No room left, a page left (the journal fits, the pages do not), a few pages left.
    for (qint64 leave : {qint64(0), qint64(4096), qint64(16384)}) {
        SCOPED_TRACE(leave);
        Fill(leave);
        plat::jet::Connection cn;
        cn.OpenPath(db);
        try {
            cn.BeginTrans();
            cn.Execute(QStringLiteral("Insert Into 手紙 (ID, 本文) Values (2, '") + QString(60000, QLatin1Char('x')) + QStringLiteral("')"));
            cn.CommitTrans();
            ADD_FAILURE() << "the write went through";
        } catch (const plat::Error& e) {
            EXPECT_EQ(e.number(), 3026) << e.text().toStdString();
            EXPECT_EQ(e.text(), QStringLiteral("ディスクの空き容量が不足しています。"));
            cn.RollbackTrans();
        }
        cn.Close();
        QFile::remove(drive_ + QStringLiteral("/filler"));
        EXPECT_EQ(rows(), 1);
    }
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), drive_}), 0);
    plat::jet::Connection cn;
    cn.OpenPath(db);
    EXPECT_EQ(cn.OpenRecordset(QStringLiteral("Select 本文 From 手紙"))->Field(0).toString(), QStringLiteral("stored"));
    EXPECT_EQ(ErrorNumber([&] { cn.Execute(QStringLiteral("Insert Into 手紙 (ID, 本文) Values (2, 'new')")); }), 3027);
    cn.Close();
    EXPECT_EQ(rows(), 1);
}

// A full disk that shows as a failed system call rather than a short write (here: the journal
// cannot be made, as on a disk without a free block for it) is disk full too.
int (*gRealOpen)(const char*, int, int) = nullptr;
int OpenOnAFullDisk(const char* path, int flags, int mode) {
    if (std::strstr(path, "-journal")) {
        errno = ENOSPC;
        return -1;
    }
    return gRealOpen(path, flags, mode);
}

// A database of one table 手紙 (ID) in a folder of its own under a new drive root.
QString MakeLetterDb(const QTemporaryDir& d, const QString& folder) {
    plat::SetRoot(d.path());
    plat::CreateFolder(folder);
    const QString db = folder + QStringLiteral("\\a.mdb");
    plat::jet::CreateDatabase(db);
    plat::jet::Connection cn;
    cn.OpenPath(db);
    cn.Execute(QStringLiteral("Create Table 手紙 (ID Long Primary Key)"));
    return db;
}

TEST(FileWriter, ADatabaseWhoseJournalCannotBeMadeOnAFullDiskIsDiskFull) {
    QTemporaryDir d;
    const QString db = MakeLetterDb(d, QStringLiteral("c:\\db"));
    plat::jet::Connection cn;
    cn.OpenPath(db);
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    gRealOpen = reinterpret_cast<int (*)(const char*, int, int)>(vfs->xGetSystemCall(vfs, "open"));
    vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(OpenOnAFullDisk));
    const long error = ErrorNumber([&] { cn.Execute(QStringLiteral("Insert Into 手紙 (ID) Values (1)")); });
    vfs->xSetSystemCall(vfs, "open", nullptr);
    EXPECT_EQ(error, 3026);
    cn.Execute(QStringLiteral("Insert Into 手紙 (ID) Values (1)"));
    cn.Close();
    plat::SetRoot(QString());
}

// A folder where the journal cannot be made (the file itself may be written) is read-only too.
// Only where permissions hold for this user (not for the superuser).
TEST(FileWriter, ADatabaseInAFolderWhereNoJournalCanBeMadeIsReadOnly) {
    QTemporaryDir d;
    const QString db = MakeLetterDb(d, QStringLiteral("c:\\ro"));
    const QByteArray folder = QFile::encodeName(plat::ToLocal(QStringLiteral("c:\\ro")));
    ::chmod(folder.constData(), 0555);
    const bool enforced = ::access(folder.constData(), W_OK) != 0;
    if (enforced) {
        plat::jet::Connection cn;
        cn.OpenPath(db);
        EXPECT_EQ(ErrorNumber([&] { cn.Execute(QStringLiteral("Insert Into 手紙 (ID) Values (1)")); }), 3027);
    }
    ::chmod(folder.constData(), 0755);
    plat::SetRoot(QString());
    if (!enforced) GTEST_SKIP() << "this user may write into any folder";
}

TEST(FileWriter, AppendAddsAllOrNothing) {
    QTemporaryDir d;
    plat::SetRoot(d.path());
    HookGuard guard;
    plat::CreateFolder(QStringLiteral("c:\\ecg"));
    const QString win = QStringLiteral("c:\\ecg\\ECG.CSV");
    plat::AppendToFileLocal(plat::ToLocal(win), "1,a\r\n");   // made when missing
    plat::AppendToFileLocal(plat::ToLocal(win), "2,b\r\n");
    EXPECT_EQ(ReadAll(plat::ToLocal(win)), QByteArray("1,a\r\n2,b\r\n"));
    // A write that fails half way leaves the old lines only.
    plat::SetWriteFailureHook([](const QString&, qint64 offset) { return offset < 100; });
    EXPECT_THROW(plat::AppendToFileLocal(plat::ToLocal(win), QByteArray(200 * 1024, 'x')), plat::Error);
    plat::SetWriteFailureHook({});
    EXPECT_EQ(ReadAll(plat::ToLocal(win)), QByteArray("1,a\r\n2,b\r\n"));
    EXPECT_THROW(plat::AppendToFileLocal(plat::ToLocal(QStringLiteral("c:\\missing\\ECG.CSV")), "x"), plat::Error);
    plat::SetRoot(QString());
}

// A staged file written in pieces: whole once finished; a failed piece or a file dropped
// unfinished leaves nothing under its hidden name.
TEST(FileWriter, AStagedFileInPiecesIsWholeOrGone) {
    QTemporaryDir d;
    HookGuard guard;
    const QString path = d.path() + QStringLiteral("/.ECG.CSV.~add.host");
    {
        plat::StagingFile f(path);
        f.Write("1,a\r\n", 5);
        f.Write("2,b\r\n", 5);
        f.Finish();
    }
    EXPECT_EQ(ReadAll(path), QByteArray("1,a\r\n2,b\r\n"));
    {
        plat::StagingFile f(path);   // emptied
        f.Write("3,c\r\n", 5);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    plat::SetWriteFailureHook([](const QString&, qint64 offset) { return offset < 5; });
    {
        plat::StagingFile f(path);
        f.Write("4,d\r\n", 5);
        EXPECT_THROW(f.Write("5,e\r\n", 5), plat::Error);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_THROW(f.Finish(), plat::Error);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_THROW(plat::StagingFile(d.path() + QStringLiteral("/missing/.x")), plat::Error);
}

// A writer that takes a fresh name each time (orders) and a copier killed half way leave
// temporaries no later write of the same name removes: the folder's sweep takes the old ones
// and leaves those of a writer at work.
TEST(FileWriter, TheSweepRemovesOldTemporariesOfEveryName) {
    QTemporaryDir d;
    const auto make = [&](const char* name, qint64 ageSeconds) {
        QFile f(d.filePath(QString::fromUtf8(name)));
        f.open(QIODevice::WriteOnly);
        f.write("partial");
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    };
    make(".20261214-090807.xml.~wr4242.1", 3600);
    make(".20261214-090808.xml.~wr4243.7", 3600);
    make(".copy-4244-Inspect.mdb", 7200);
    make(".20261214-100000.xml.~wr4245.1", 10);   // a writer at work
    make(".copy-4246-Image.mdb", 10);
    make(".hidden-of-someone-else", 7200);
    make("20261214-090000.xml", 7200);
    EXPECT_EQ(plat::RemoveStaleTemporaries(d.path(), true), 3);
    EXPECT_EQ(QDir(d.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{".20261214-100000.xml.~wr4245.1", ".copy-4246-Image.mdb", ".hidden-of-someone-else",
                           "20261214-090000.xml"}));
}

TEST(Paths, AFileHeldOpenByAWriterIsSeen) {
    QTemporaryDir d;
    plat::SetRoot(d.path());
    plat::CreateFolder(QStringLiteral("c:\\in"));
    const QString win = QStringLiteral("c:\\in\\a.csv");
    {
        QFile w(plat::ToLocal(win));
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write("1,a");
        w.flush();
        EXPECT_TRUE(plat::FileHeldOpen(win));
        const plat::FileLook before = plat::LookAtFile(win);
        w.write(",b");
        w.flush();
        EXPECT_FALSE(plat::LookAtFile(win) == before);
    }
    EXPECT_FALSE(plat::FileHeldOpen(win));
    EXPECT_TRUE(plat::LookAtFile(win) == plat::LookAtFile(win));
    EXPECT_FALSE(plat::LookAtFile(QStringLiteral("c:\\in")).exists);
    plat::SetRoot(QString());
}

// Many files into one folder opened once: each is the file a path to it names (its name
// matched without regard to case, the exact spelling first), replaced whole with its
// permissions kept, a killed writer's temporaries of it removed, and a failure keeps the old file.
TEST(FileWriter, AFolderOpenedOnceWritesAsPathsDo) {
    HookGuard g;
    QTemporaryDir d;
    const auto put = [&](const char* name, const QByteArray& bytes) {
        QFile f(d.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put("OLD.TXT", "old");
    QFile::setPermissions(d.filePath(QStringLiteral("OLD.TXT")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    put("Both.csv", "upper");
    put("both.csv", "lower");
    put(Gone(".gone.csv", 4).toLatin1().constData(), "half");     // a killed writer's
    put(Live(".other.csv", 4).toLatin1().constData(), "half");    // a running writer's, of a file not written here
    QDir().mkdir(d.filePath(QStringLiteral("sub")));

    plat::WholeFileFolder folder(d.path());
    folder.Write(QStringLiteral("old.txt"), "new");      // the file spelt otherwise
    folder.Write(QStringLiteral("both.csv"), "exact");   // the exact spelling first
    folder.Write(QStringLiteral("GONE.csv"), "whole");
    folder.Write(QStringLiteral("fresh.txt"), "1");
    folder.Write(QStringLiteral("fresh.txt"), "2");      // again, in the same run
    EXPECT_EQ(ReadAll(d.filePath(QStringLiteral("OLD.TXT"))), QByteArray("new"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(d.filePath(QStringLiteral("OLD.TXT"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadAll(d.filePath(QStringLiteral("Both.csv"))), QByteArray("upper"));
    EXPECT_EQ(ReadAll(d.filePath(QStringLiteral("both.csv"))), QByteArray("exact"));
    EXPECT_EQ(ReadAll(d.filePath(QStringLiteral("fresh.txt"))), QByteArray("2"));
    EXPECT_EQ(QDir(d.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{Live(".other.csv", 4), "Both.csv", "GONE.csv", "OLD.TXT", "both.csv", "fresh.txt"}));

    // Failures: a folder in the way, a write that fails half way (the old file stays whole).
    try {
        folder.Write(QStringLiteral("SUB"), "x");
        ADD_FAILURE();
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.number(), 75);
    }
    plat::SetWriteFailureHook([](const QString&, qint64 offset) { return offset < 2; });
    EXPECT_THROW(folder.Write(QStringLiteral("fresh.txt"), "three"), plat::Error);
    EXPECT_EQ(ReadAll(d.filePath(QStringLiteral("fresh.txt"))), QByteArray("2"));
    EXPECT_EQ(Leftovers(d.path()), QStringList{Live(".other.csv", 4)});

    // A folder that is not there: every write says so.
    plat::WholeFileFolder missing(d.filePath(QStringLiteral("no/such")));
    try {
        missing.Write(QStringLiteral("a.txt"), "x");
        ADD_FAILURE();
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.number(), 76);
    }
}
