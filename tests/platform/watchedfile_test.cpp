#include "platform/Paths.h"
#include "platform/WatchedFile.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <ctime>

using plat::WatchedFile;

namespace {

void WriteLocal(const QString& local, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(local).absolutePath());
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Each read gives the whole file as it is at that moment, whatever happened to it in between:
// rewritten larger or smaller, removed, replaced by a folder, or written again under another
// spelling of its name (which the mapping of Windows paths finds without regard to case).
TEST(WatchedFile, EachReadSeesTheFileAsItIsNow) {
    ScopedRoot root;
    const QString win = QStringLiteral("c:\\vek\\Toravel\\カルテ番号.ini");
    const QString local = plat::ToLocal(win);
    WatchedFile file(win);
    QByteArray bytes = "left over";

    EXPECT_EQ(file.Read(&bytes), WatchedFile::State::Missing);
    EXPECT_TRUE(bytes.isEmpty());

    WriteLocal(local, "Status=1\r\n");
    EXPECT_EQ(file.Read(&bytes), WatchedFile::State::Read);
    EXPECT_EQ(bytes, QByteArray("Status=1\r\n"));

    const QByteArray large(20000, 'x');
    WriteLocal(local, large);
    EXPECT_EQ(file.Read(&bytes), WatchedFile::State::Read);
    EXPECT_EQ(bytes, large);

    WriteLocal(local, "");
    EXPECT_EQ(file.Read(&bytes), WatchedFile::State::Read);
    EXPECT_TRUE(bytes.isEmpty());

    ASSERT_TRUE(QFile::remove(local));
    EXPECT_EQ(file.Read(&bytes), WatchedFile::State::Missing);

    ASSERT_TRUE(QDir().mkpath(local));   // a folder of that name is no file
    EXPECT_EQ(file.Read(&bytes), WatchedFile::State::Missing);
    ASSERT_TRUE(QDir().rmdir(local));

    const QString otherCase = QFileInfo(local).absolutePath() + QStringLiteral("/カルテ番号.INI");
    WriteLocal(otherCase, "Status=0\r\n");
    EXPECT_EQ(file.Read(&bytes), WatchedFile::State::Read);
    EXPECT_EQ(bytes, QByteArray("Status=0\r\n"));

    // Missing in a folder that has long been quiet: found again once it is written under
    // another spelling.
    ASSERT_TRUE(QFile::remove(otherCase));
    const QByteArray folderPath = QFile::encodeName(QFileInfo(local).absolutePath());
    const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folderPath.constData(), hourAgo, 0), 0);
    EXPECT_EQ(file.Read(&bytes), WatchedFile::State::Missing);
    EXPECT_EQ(file.Read(&bytes), WatchedFile::State::Missing);
    WriteLocal(QFileInfo(local).absolutePath() + QStringLiteral("/カルテ番号.Ini"), "Status=1\r\n");
    EXPECT_EQ(file.Read(&bytes), WatchedFile::State::Read);
    EXPECT_EQ(bytes, QByteArray("Status=1\r\n"));

    WatchedFile folder(QStringLiteral("c:\\vek\\Toravel\\"));
    EXPECT_EQ(folder.Read(&bytes), WatchedFile::State::Missing);
}
