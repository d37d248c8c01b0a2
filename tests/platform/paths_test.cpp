#include "platform/FileWriter.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace plat;

namespace {

void Touch(const QString& winPath, const QByteArray& content = "x") {
    ASSERT_TRUE(WriteRawFile(winPath, content)) << winPath.toStdString();
}

} // namespace

TEST(Paths, MapsWindowsPathsUnderTheRoot) {
    TestEnv env;
    const QString r = env.root();
    struct Case {
        const char* win;
        QString local;
    } cases[] = {
        {"c:\\vek\\Toravel", r + "/c/vek/Toravel"},
        {"C:/vek/Toravel/", r + "/c/vek/Toravel/"},
        {"c:\\a\\..\\b\\.\\c", r + "/c/b/c"},
        {"c:\\..\\..\\x", r + "/c/x"},
        {"D:\\", r + "/d"},
        {"\\\\Server\\Share\\dir\\f.txt", r + "/unc/server/Share/dir/f.txt"},
        {"\\\\server\\share\\..\\..\\x", r + "/unc/server/share/x"},
        // ".." or "." as a host or share is a name, never a step out of the root
        {"\\\\..\\..\\x", r + "/unc/%2E%2E/%2E%2E/x"},
        {"\\\\.\\..\\..\\..\\x", r + "/unc/%2E/%2E%2E/x"},
        {"//../share/x", r + "/unc/%2E%2E/share/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToLocal(QString::fromUtf8(c.win)), c.local) << c.win;
    for (const Case& c : cases) EXPECT_TRUE(QDir::cleanPath(ToLocal(QString::fromUtf8(c.win))).startsWith(r + "/")) << c.win;

    EXPECT_EQ(ToWindows(r + "/c/vek/Toravel"), "C:\\vek\\Toravel");
    EXPECT_EQ(ToWindows(r + "/c"), "C:\\");
    EXPECT_EQ(ToWindows(r + "/unc/host/share/x"), "\\\\host\\share\\x");
    EXPECT_EQ(ToWindows("/somewhere/else"), "");
}

TEST(Paths, FindsEntriesWithoutRegardToCase) {
    TestEnv env;
    Touch("c:\\Vek\\Toravel\\Lumora.ini");
    EXPECT_EQ(ToLocal("C:\\VEK\\toravel\\LUMORA.INI"), env.root() + "/c/Vek/Toravel/Lumora.ini");
    EXPECT_TRUE(FileExists("c:\\vek\\TORAVEL\\lumora.ini"));
    EXPECT_TRUE(FolderExists("C:\\VEK\\toravel\\"));
    // A missing tail keeps the spelling it was given.
    EXPECT_EQ(ToLocal("c:\\VEK\\New\\File.txt"), env.root() + "/c/Vek/New/File.txt");
    // An exact match wins over another spelling.
    QFile lower(env.root() + "/c/Vek/Toravel/lumora.ini");
    ASSERT_TRUE(lower.open(QIODevice::WriteOnly));
    lower.close();
    EXPECT_EQ(ToLocal("c:\\Vek\\Toravel\\lumora.ini"), env.root() + "/c/Vek/Toravel/lumora.ini");
}

// Folders looked up once are kept and followed: what another program does to them afterwards
// is seen by the very next look-up.
TEST(Paths, KeptFolderNamesFollowChangesMadeElsewhere) {
    TestEnv env;
    ASSERT_TRUE(CreateFolder("c:\\dev\\j1"));
    const QString dir = env.root() + "/c/dev/j1";
    // A look-up of a missing name lists the folder.
    EXPECT_EQ(ToLocal("c:\\dev\\j1\\A.txt"), dir + "/A.txt");
    const auto raw = [&](const QString& name) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };

    // Created by someone else.
    raw("new.txt");
    EXPECT_EQ(ToLocal("c:\\dev\\j1\\NEW.TXT"), dir + "/new.txt");
    EXPECT_TRUE(FileExists("c:\\dev\\J1\\New.Txt"));
    // Renamed by someone else: the old name is gone, the new one found.
    ASSERT_TRUE(QFile::rename(dir + "/new.txt", dir + "/Other.Txt"));
    EXPECT_EQ(ToLocal("c:\\dev\\j1\\NEW.TXT"), dir + "/NEW.TXT");
    EXPECT_FALSE(FileExists("c:\\dev\\j1\\new.txt"));
    EXPECT_EQ(ToLocal("c:\\dev\\j1\\other.TXT"), dir + "/Other.Txt");
    // Removed by someone else.
    ASSERT_TRUE(QFile::remove(dir + "/Other.Txt"));
    EXPECT_EQ(ToLocal("c:\\dev\\j1\\other.txt"), dir + "/other.txt");
    // Of two spellings the first in name order, as before; the other one taken away leaves one.
    raw("b.csv");
    raw("B.csv");
    EXPECT_EQ(ToLocal("c:\\dev\\j1\\b.CSV"), dir + "/B.csv");
    ASSERT_TRUE(QFile::remove(dir + "/B.csv"));
    EXPECT_EQ(ToLocal("c:\\dev\\j1\\b.CSV"), dir + "/b.csv");

    // Many new files through the writer: each is found at once in any spelling.
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("ID_%1.CSV").arg(i);
        ASSERT_TRUE(TryWriteWholeFile("c:\\dev\\j1\\" + name, "x"));
        ASSERT_EQ(ToLocal("c:\\dev\\j1\\" + name.toLower()), dir + "/" + name);
    }
    EXPECT_EQ(ListDir("c:\\dev\\j1\\id_*.csv").size(), 300);

    // A folder replaced under the same path by another one is not taken for the old one.
    ASSERT_TRUE(QDir().rename(dir, env.root() + "/c/dev/old"));
    ASSERT_TRUE(QDir().mkpath(dir));
    raw("X.txt");
    EXPECT_EQ(ToLocal("c:\\dev\\j1\\x.txt"), dir + "/X.txt");
    EXPECT_FALSE(FileExists("c:\\dev\\j1\\id_1.csv"));
    EXPECT_TRUE(FileExists("c:\\dev\\old\\id_1.csv"));
    // A folder removed and made again.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(dir));
    EXPECT_EQ(ToLocal("c:\\dev\\j1\\x.txt"), dir + "/x.txt");
    // Another program's shell makes a file: found without regard to case.
    ASSERT_EQ(QProcess::execute("/bin/sh", {"-c", "touch \"$0/Made.Elsewhere\"", dir}), 0);
    EXPECT_EQ(ToLocal("c:\\dev\\j1\\MADE.elsewhere"), dir + "/Made.Elsewhere");
}

TEST(Paths, TextHelpers) {
    EXPECT_EQ(WinNormalize("c:/a//b/../c/./"), "c:\\a\\c\\");
    EXPECT_EQ(WinNormalize("c:\\a\\..\\.."), "c:\\");
    EXPECT_EQ(WinNormalize("\\\\h\\s\\x\\..\\y"), "\\\\h\\s\\y");
    EXPECT_EQ(WinNormalize("a\\..\\..\\b"), "..\\b");
    EXPECT_EQ(WinJoin("c:\\vek\\", "\\a.ini"), "c:\\vek\\a.ini");
    EXPECT_EQ(WinJoin("c:\\vek", "a.ini"), "c:\\vek\\a.ini");
    EXPECT_EQ(WinFileName("c:\\vek\\a.ini"), "a.ini");
    EXPECT_EQ(WinFileName("c:a.ini"), "a.ini");
    EXPECT_EQ(WinParent("c:\\vek\\a.ini"), "c:\\vek");
    EXPECT_EQ(WinParent("c:\\vek\\"), "c:\\");
    EXPECT_EQ(WinParent("c:\\"), "c:\\");
}

TEST(Paths, AppPathAndSpecialFolders) {
    TestEnv env;
    env.setAppPath("c:\\vek\\Toravel\\");
    EXPECT_EQ(AppPath(), "c:\\vek\\Toravel");
    EXPECT_TRUE(FolderExists("c:\\vek\\Toravel"));
    env.setAppPath("C:\\");
    EXPECT_EQ(AppPath(), "C:\\");
    EXPECT_TRUE(DocumentsFolder().startsWith("C:\\Users\\"));
    EXPECT_FALSE(DocumentsFolder().endsWith("\\"));
    EXPECT_TRUE(FolderExists(DesktopFolder()));
    EXPECT_NE(DocumentsFolder(), DesktopFolder());
    EXPECT_FALSE(ComputerName().isEmpty());
}

TEST(Paths, RenameNeverReplacesAnExistingFile) {
    TestEnv env;
    Touch("c:\\d\\a.txt", "A");
    Touch("c:\\d\\b.txt", "B");
    EXPECT_FALSE(MoveFile("c:\\d\\a.txt", "c:\\d\\B.TXT"));
    EXPECT_EQ(ReadRawFile("c:\\d\\a.txt"), "A");
    EXPECT_EQ(ReadRawFile("c:\\d\\b.txt"), "B");
    EXPECT_TRUE(MoveFile("c:\\d\\a.txt", "c:\\d\\sub\\..\\c.txt"));
    EXPECT_FALSE(FileExists("c:\\d\\a.txt"));
    EXPECT_EQ(ReadRawFile("c:\\d\\c.txt"), "A");
    // A change of letter case only is a rename.
    EXPECT_TRUE(MoveFile("c:\\d\\c.txt", "c:\\d\\C.TXT"));
    EXPECT_TRUE(QFile::exists(env.root() + "/c/d/C.TXT"));
    EXPECT_FALSE(QFile::exists(env.root() + "/c/d/c.txt"));
    EXPECT_FALSE(MoveFile("c:\\d\\missing.txt", "c:\\d\\x.txt"));
    // Folders move too.
    Touch("c:\\d\\f\\in.txt");
    EXPECT_TRUE(MoveFile("c:\\d\\f", "c:\\d\\g"));
    EXPECT_TRUE(FileExists("c:\\d\\g\\in.txt"));
}

TEST(Paths, CopyWithAndWithoutOverwrite) {
    TestEnv env;
    Touch("c:\\d\\a.txt", "A");
    Touch("c:\\d\\b.txt", "B");
    EXPECT_FALSE(CopyFile("c:\\d\\a.txt", "c:\\d\\b.txt", false));
    EXPECT_EQ(ReadRawFile("c:\\d\\b.txt"), "B");
    EXPECT_TRUE(CopyFile("c:\\d\\a.txt", "c:\\d\\B.txt", true));
    EXPECT_EQ(ReadRawFile("c:\\d\\b.txt"), "A");
    EXPECT_TRUE(CopyFile("c:\\d\\a.txt", "c:\\d\\new.txt", false));
    EXPECT_EQ(FileTime("c:\\d\\new.txt"), FileTime("c:\\d\\a.txt"));
    EXPECT_FALSE(CopyFile("c:\\d\\a.txt", "c:\\nofolder\\x.txt", true));
    EXPECT_FALSE(CopyFile("c:\\d", "c:\\e", true));
    EXPECT_EQ(QDir(env.local("c:\\d")).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(Paths, FilesFoldersAndSizes) {
    TestEnv env;
    Touch("c:\\d\\a.txt", "12345");
    EXPECT_TRUE(FileExists("c:\\d\\a.txt"));
    EXPECT_FALSE(FileExists("c:\\d"));           // a folder never counts as a file
    EXPECT_FALSE(FileExists("c:\\d\\a.txt\\"));
    EXPECT_TRUE(PathExists("c:\\d"));
    EXPECT_EQ(FileSize("c:\\d\\a.txt"), 5);
    EXPECT_EQ(FileSize("c:\\d"), -1);
    EXPECT_FALSE(FileTime("c:\\d\\none").isValid());
    EXPECT_TRUE(CreateFolder("c:\\x\\y\\z"));
    EXPECT_TRUE(DeleteFolder("c:\\X"));
    EXPECT_FALSE(FolderExists("c:\\x"));
    EXPECT_FALSE(DeleteFile("c:\\d"));
    EXPECT_TRUE(DeleteFile("c:\\D\\A.TXT"));
    EXPECT_FALSE(FileExists("c:\\d\\a.txt"));
}

TEST(Paths, DirAndListDir) {
    TestEnv env;
    for (const char* n : {"b.txt", "A.txt", "a_b.txt", "aab.txt", "C.TXT", "noext", ".hidden.txt"})
        Touch(QStringLiteral("c:\\d\\") + n);
    CreateFolder("c:\\d\\sub.txt");
    CreateFolder("c:\\d\\.git");
    EXPECT_EQ(ListDir("c:\\d\\*.txt"), (QStringList{"A.txt", "aab.txt", "a_b.txt", "b.txt", "C.TXT"}));
    EXPECT_EQ(ListDir("c:\\d\\*.*"), (QStringList{"A.txt", "aab.txt", "a_b.txt", "b.txt", "C.TXT", "noext"}));
    EXPECT_EQ(ListDir("c:\\D\\?.txt"), (QStringList{"A.txt", "b.txt", "C.TXT"}));
    EXPECT_EQ(ListDir("c:\\d\\noext.*"), (QStringList{"noext"}));
    EXPECT_EQ(ListDir("c:\\d\\*", false, true), (QStringList{"sub.txt"}));
    EXPECT_EQ(Dir("c:\\d\\c.txt"), "C.TXT");
    EXPECT_EQ(Dir("c:\\d\\"), "A.txt");
    EXPECT_EQ(Dir("c:\\d"), "");                  // a folder
    EXPECT_EQ(Dir("c:\\d\\sub.txt"), "");
    EXPECT_EQ(Dir("c:\\d\\.hidden.txt"), "");     // a hidden file
    EXPECT_EQ(Dir("c:\\d\\*.xls"), "");
    EXPECT_EQ(Dir("q:\\nowhere\\*.*"), "");
    EXPECT_EQ(Dir(""), "");
}
