#include "platform/FileWriter.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    return QDir(dir).entryList({QStringLiteral(".*~wr*")}, QDir::Files | QDir::Hidden);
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
    QFile stale(d.filePath(QStringLiteral(".b.csv.~wr999999999.1")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("half");
    stale.close();
    plat::WriteWholeFileLocal(p, "whole");
    EXPECT_TRUE(Leftovers(d.path()).isEmpty());
    EXPECT_EQ(ReadAll(p), QByteArray("whole"));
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
