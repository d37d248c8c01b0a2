#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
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
    };
    for (const Case& c : cases) EXPECT_EQ(ToLocal(QString::fromUtf8(c.win)), c.local) << c.win;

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
