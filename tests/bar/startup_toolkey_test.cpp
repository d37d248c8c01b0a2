#include "bar/startup/basToolKey.h"
#include "startup_fixture.h"

using startup_test::BarFixture;

namespace {

class ToolKeyTest : public BarFixture {
protected:
    // A failed folder creation stops the test at once through ASSERT_TRUE.
    void Folder(const QString& winPath) { ASSERT_TRUE(plat::CreateFolder(winPath)); }
};

// Message expected when a tool is missing and the caller asked for a message.
const QString kMissing = QStringLiteral("ソフトウェアがインストールされていません。");

// Pairs of keys that must give the same folder name. The EXPECT_NE lines show that not every
// variant shares: S-3-7a and S-3-7b differ, and so do S-2-5a and S-2-5c.
TEST_F(ToolKeyTest, KeysOfOneToolShareItsFolder) {
    struct Case { const char* a; const char* b; };
    const Case same[] = {
        {"F-1-6a", "F-1-6b"}, {"F-1-19a", "F-1-19i"}, {"F-1-38", "F-1-96"}, {"F-1-96", "F-1-97"},
        {"S-2-1a", "S-2-1b"}, {"S-2-3a", "S-2-3b"}, {"S-2-5a", "S-2-5b"}, {"S-2-18a", "S-2-18b"},
        {"S-2-20", "S-2-20a"}, {"S-3-7a", "S-3-7c"}, {"S-3-9a", "S-3-9c"}, {"S-0-201", "S-0-201a"},
    };
    for (const Case& c : same)
        EXPECT_EQ(Rtn_ToolFolderName(QString::fromUtf8(c.a)), Rtn_ToolFolderName(QString::fromUtf8(c.b))) << c.a;
    EXPECT_NE(Rtn_ToolFolderName(QStringLiteral("S-3-7a")), Rtn_ToolFolderName(QStringLiteral("S-3-7b")));
    EXPECT_NE(Rtn_ToolFolderName(QStringLiteral("S-2-5a")), Rtn_ToolFolderName(QStringLiteral("S-2-5c")));
    EXPECT_EQ(Rtn_ToolFolderName(QStringLiteral("F-1-36")), QStringLiteral("Quellith"));
    EXPECT_EQ(Rtn_ToolFolderName(QStringLiteral("F-1-97")), QStringLiteral("Toravel"));
    // The measurement watcher and importer are two subfolders of one measurement folder.
    EXPECT_EQ(plat::WinParent(Rtn_ToolFolderName(QStringLiteral("S-2-5a"))),
              plat::WinParent(Rtn_ToolFolderName(QStringLiteral("S-2-5c"))));
}

// Keys outside the table all give "Dummy", including the lower-case form of a known key and the
// empty key. So f-1-36 counts as installed once c:\vek\Dummy exists, and the out-parameter is
// overwritten from "x".
TEST_F(ToolKeyTest, KeysOutsideTheTableUseDummyAndCaseCounts) {
    for (const char* k : {"F-1-30", "f-1-36", "S-2-99", "Set", ""})
        EXPECT_EQ(Rtn_ToolFolderName(QString::fromUtf8(k)), QStringLiteral("Dummy")) << k;
    EXPECT_FALSE(Rtn_GetToolFolder(QStringLiteral("f-1-36"), false));
    Folder(QStringLiteral("c:\\vek\\Dummy"));
    QString folder = QStringLiteral("x");
    EXPECT_TRUE(Rtn_GetToolFolder(QStringLiteral("f-1-36"), false, &folder));
    EXPECT_EQ(folder, QStringLiteral("c:\\vek\\Dummy"));
}

// With no system folder set, the root is c:\vek\. The keys F-1-38, F-1-96 and F-1-97 report
// installed with no folder made for them.
TEST_F(ToolKeyTest, InstalledToolGivesItsFolderUnderTheDefaultRoot) {
    Folder(QStringLiteral("c:\\vek\\Quellith"));
    QString folder;
    EXPECT_TRUE(Rtn_GetToolFolder(QStringLiteral("F-1-36"), true, &folder));
    EXPECT_EQ(folder, QStringLiteral("c:\\vek\\Quellith"));
    // The bar's own folder answers for its three keys.
    for (const char* k : {"F-1-38", "F-1-96", "F-1-97"}) EXPECT_TRUE(Rtn_GetToolFolder(QString::fromUtf8(k), true)) << k;
    EXPECT_EQ(dialogs->count(), 0);
}

// A missing tool clears the out-parameter, here from "before". The message, with vbExclamation and
// the fixed caption, appears only when the second argument is true, and only once.
TEST_F(ToolKeyTest, MissingToolClearsFolderAndShowsMessageOnlyWhenAsked) {
    QString folder = QStringLiteral("before");
    EXPECT_FALSE(Rtn_GetToolFolder(QStringLiteral("S-2-8"), false, &folder));
    EXPECT_TRUE(folder.isEmpty());
    EXPECT_EQ(dialogs->count(), 0);

    dialogs->expectMessage(plat::vbOK, kMissing);
    EXPECT_FALSE(Rtn_GetToolFolder(QStringLiteral("S-2-8"), true));
    ASSERT_EQ(dialogs->messages().size(), 1);
    const plat::MessageRequest& m = dialogs->messages()[0];
    EXPECT_EQ(m.text, kMissing);
    EXPECT_EQ(m.icon(), plat::vbExclamation);
    EXPECT_EQ(m.caption, QStringLiteral("ルモラ"));
}

// gSystemFolder is joined to the name with no separator added. "d:\tools\" gives d:\tools\<name>
// but "d:\tools" gives d:\tools<name>, so the setting must end in a backslash.
TEST_F(ToolKeyTest, SystemFolderIsGluedToTheFolderName) {
    Folder(QStringLiteral("d:\\tools\\Quellith"));
    Folder(QStringLiteral("d:\\toolsQuellith"));
    gBar().gSystemFolder = QStringLiteral("d:\\tools\\");
    QString folder;
    EXPECT_TRUE(Rtn_GetToolFolder(QStringLiteral("F-1-36"), false, &folder));
    EXPECT_EQ(folder, QStringLiteral("d:\\tools\\Quellith"));
    gBar().gSystemFolder = QStringLiteral("d:\\tools");
    EXPECT_TRUE(Rtn_GetToolFolder(QStringLiteral("F-1-36"), false, &folder));
    EXPECT_EQ(folder, QStringLiteral("d:\\toolsQuellith"));
}

// Only the existence of the path is checked, so a plain file bearing the folder's name is enough.
TEST_F(ToolKeyTest, AFileNamedLikeTheFolderCountsAsInstalled) {
    Folder(QStringLiteral("c:\\vek"));
    ASSERT_TRUE(plat::WriteTextFile(QStringLiteral("c:\\vek\\") + Rtn_ToolFolderName(QStringLiteral("S-2-4")), QStringLiteral("x")));
    EXPECT_TRUE(Rtn_GetToolFolder(QStringLiteral("S-2-4"), false));
}

// These keys report installed without any folder existing, and the out-parameter keeps "kept".
TEST_F(ToolKeyTest, BarFunctionsAreInstalledAndLeaveFolderUntouched) {
    for (const char* k : {"S-0-204", "S-0-206", "S-0-259a", "S-0-2"}) {
        QString folder = QStringLiteral("kept");
        EXPECT_TRUE(Rtn_GetToolFolder(QString::fromUtf8(k), true, &folder)) << k;
        EXPECT_EQ(folder, QStringLiteral("kept")) << k;
    }
    EXPECT_EQ(dialogs->count(), 0);
}

// S-0-203b is missing until a folder exists. The shared viewer folder is used first, and its own
// folder wins once made. S-0-203c has no folder of its own, so it still gets the shared one.
TEST_F(ToolKeyTest, ImageViewerKeysTryTheirInstanceThenTheSharedFolder) {
    QString folder;
    EXPECT_FALSE(Rtn_GetToolFolder(QStringLiteral("S-0-203b"), false, &folder));
    EXPECT_TRUE(folder.isEmpty());

    const QString shared = QStringLiteral("c:\\vek\\") + Rtn_ImageViewerSharedFolder();
    Folder(shared);
    EXPECT_TRUE(Rtn_GetToolFolder(QStringLiteral("S-0-203b"), false, &folder));
    EXPECT_EQ(folder, shared);

    const QString own = QStringLiteral("c:\\vek\\") + Rtn_ToolFolderName(QStringLiteral("S-0-203b"));
    Folder(own);
    EXPECT_TRUE(Rtn_GetToolFolder(QStringLiteral("S-0-203b"), false, &folder));
    EXPECT_EQ(folder, own);
    // The other instances still fall back on the shared folder.
    EXPECT_TRUE(Rtn_GetToolFolder(QStringLiteral("S-0-203c"), false, &folder));
    EXPECT_EQ(folder, shared);
}

// With CheckUp 0, S-2-12 needs its own folder and the S-0-201 folder does not count. With CheckUp
// 1 or 2 it answers with the S-0-201 folder. Once its own folder is made, it is installed again
// with CheckUp 0.
TEST_F(ToolKeyTest, HealthCheckKeyFollowsCheckUp) {
    const QString admin = QStringLiteral("c:\\vek\\") + Rtn_ToolFolderName(QStringLiteral("S-0-201"));
    Folder(admin);
    gBar().gSetting.CheckUp = 0;
    EXPECT_FALSE(Rtn_GetToolFolder(QStringLiteral("S-2-12"), false));
    for (short v : {1, 2}) {
        gBar().gSetting.CheckUp = v;
        QString folder;
        EXPECT_TRUE(Rtn_GetToolFolder(QStringLiteral("S-2-12"), false, &folder)) << v;
        EXPECT_EQ(folder, admin);
    }
    gBar().gSetting.CheckUp = 0;
    Folder(QStringLiteral("c:\\vek\\") + Rtn_ToolFolderName(QStringLiteral("S-2-12")));
    EXPECT_TRUE(Rtn_GetToolFolder(QStringLiteral("S-2-12"), false));
}

} // namespace
