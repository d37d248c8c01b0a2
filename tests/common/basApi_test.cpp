/*
 * Exercises basApi's helpers against a private drive root: reading and writing settings files,
 * finding files, special folders, opening documents and keeping a window on top. The fixture
 * points the platform root at a temporary directory with c/vek inside, so Windows paths such as
 * c:\vek\Lumora.ini become real files there, and TearDown clears the root again. Files are written
 * and read as raw cp932 bytes, so the tests see exactly what is stored.
 */
#include "common/basApi.h"

#include "platform/Cp932.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A drive root of its own; files are written and read back as raw cp932 bytes.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // Set first, since WriteBytes and the functions under test map drive paths through this
        // root.
        plat::SetRoot(root_.path());
        ASSERT_TRUE(QDir().mkpath(root_.path() + "/c/vek"));
    }
    void TearDown() override { plat::SetRoot(QString()); }

    static void WriteBytes(const QString& winPath, const QByteArray& bytes) {
        QFile f(plat::ToLocal(winPath));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray ReadBytes(const QString& winPath) {
        QFile f(plat::ToLocal(winPath));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    const QString ini_ = QStringLiteral("c:\\vek\\Lumora.ini");
    QTemporaryDir root_;
};

TEST_F(SettingsFileTest, ReadCutsAt254BytesWithoutSplittingACharacter) {
    const QString ascii(300, QLatin1Char('a'));
    const QString kanji(200, QChar(0x3042));   // あ, two bytes each
    const QString mixed = QStringLiteral("a") + QString(150, QChar(0x3042));
    WriteBytes(ini_, plat::cp932::Encode("[S]\r\nA=" + ascii + "\r\nK=" + kanji + "\r\nM=" + mixed + "\r\n"));

    // 254 one-byte characters fill the limit exactly, and 127 two-byte characters also make 254
    // bytes, so K keeps 127.
    EXPECT_EQ(Rtn_GetIni(ini_, "S", "A"), ascii.left(254));
    EXPECT_EQ(Rtn_GetIni(ini_, "S", "K"), kanji.left(127));
    // 1 + 126 × 2 = 253 bytes; the next character would need bytes 254 and 255.
    EXPECT_EQ(Rtn_GetIni(ini_, "S", "M"), mixed.left(127));
}

TEST_F(SettingsFileTest, ReadMatchesNamesWithoutCaseAndGivesEmptyWhenAbsent) {
    WriteBytes(ini_, plat::cp932::Encode("[System]\r\nClientDB = c:\\dyna\\client.mdb \r\n[Other]\r\nKey=1\r\n"));
    // Section and key match without regard to case, and the blanks around the value are dropped.
    EXPECT_EQ(Rtn_GetIni(ini_, "SYSTEM", "clientdb"), "c:\\dyna\\client.mdb");
    // Key is in [Other], so asking for it in System gives empty: a lookup stays inside the named
    // section.
    EXPECT_EQ(Rtn_GetIni(ini_, "system", "Key"), "");
    EXPECT_EQ(Rtn_GetIni(ini_, "Missing", "Key"), "");
    EXPECT_EQ(Rtn_GetIni("c:\\vek\\none.ini", "System", "ClientDB"), "");
    EXPECT_EQ(Rtn_GetIni("q:\\no\\drive.ini", "System", "ClientDB"), "");
}

TEST_F(SettingsFileTest, WriteKeepsEveryOtherLine) {
    const QByteArray before = plat::cp932::Encode(
        "; 設定\r\n[System]\r\nClientDB=a\r\n\r\nServerDB=b\r\n[F-1-2]\r\nPath=x\r\n");
    WriteBytes(ini_, before);

    Rtn_WriteIni(ini_, "system", "SERVERDB", "c:\\新\\server.mdb");   // replaced in place
    Rtn_WriteIni(ini_, "System", "CSS", "");                          // new key, empty value
    Rtn_WriteIni(ini_, "S-0-101", "Folder", "z");                     // new section at the end

    // The comment, the blank line and the other sections come back unchanged. The new key goes at
    // the end of its own section, before [F-1-2], and the new section is added at the end of the
    // file, all with CRLF line ends.
    EXPECT_EQ(plat::cp932::Decode(ReadBytes(ini_)),
              QStringLiteral("; 設定\r\n[System]\r\nClientDB=a\r\n\r\nServerDB=c:\\新\\server.mdb\r\nCSS=\r\n"
                             "[F-1-2]\r\nPath=x\r\n[S-0-101]\r\nFolder=z\r\n"));
    EXPECT_EQ(Rtn_GetIni(ini_, "System", "CSS"), "");
    EXPECT_EQ(Rtn_GetIni(ini_, "System", "ServerDB"), "c:\\新\\server.mdb");
}

TEST_F(SettingsFileTest, WriteCreatesAMissingFileAndIgnoresFailures) {
    const QString fresh = QStringLiteral("c:\\vek\\new.ini");
    Rtn_WriteIni(fresh, "Option", "Suffix", "様");
    EXPECT_EQ(Rtn_GetIni(fresh, "Option", "Suffix"), "様");
    // A folder that cannot be made into a file: nothing is reported, nothing thrown.
    EXPECT_NO_THROW(Rtn_WriteIni("c:\\vek", "Option", "Suffix", "x"));
}

TEST_F(SettingsFileTest, DirFindsOrdinaryFilesOnly) {
    ASSERT_TRUE(QDir().mkpath(root_.path() + "/c/vek/Tool"));
    WriteBytes("c:\\vek\\Tool\\b.exe", "x");
    WriteBytes("c:\\vek\\Tool\\a.exe", "x");
    WriteBytes("c:\\vek\\Tool\\.hidden", "x");

    // The wildcard gives a.exe although b.exe was written first, so matches come in name order.
    EXPECT_EQ(Rtn_Dir("c:\\vek\\Tool\\*.exe"), "a.exe");
    EXPECT_EQ(Rtn_Dir("c:\\vek\\Tool\\B.EXE"), "b.exe");
    // Neither a folder nor a dot-file counts as an ordinary file, so both give empty.
    EXPECT_EQ(Rtn_Dir("c:\\vek\\Tool"), "");
    EXPECT_EQ(Rtn_Dir("c:\\vek\\Tool\\.hidden"), "");
    EXPECT_EQ(Rtn_Dir("c:\\vek\\Tool\\none.exe"), "");
    EXPECT_EQ(Rtn_Dir(""), "");
}

TEST_F(SettingsFileTest, SpecialFolderKinds) {
    // Kind 1 is the documents folder; 0 and 2 both give the desktop.
    EXPECT_EQ(Rtn_GetSpecialFolder(1), plat::DocumentsFolder());
    EXPECT_EQ(Rtn_GetSpecialFolder(0), plat::DesktopFolder());
    EXPECT_EQ(Rtn_GetSpecialFolder(2), plat::DesktopFolder());
    EXPECT_NE(plat::DocumentsFolder(), plat::DesktopFolder());
}

TEST_F(SettingsFileTest, ShellExecutePassesParameterText) {
    QStringList seen;
    // Stands in for the real opener so no program starts; it records the parameter text and
    // returns a fixed value that the call should pass back.
    plat::SetDocumentOpener([&seen](const QString&, const QString& parameters) {
        seen << parameters;
        return 4242L;
    });
    WriteBytes("c:\\vek\\_Readme.txt", "x");

    EXPECT_EQ(Rtn_ShellExecute("c:\\vek\\_Readme.txt"), 4242);
    Rtn_ShellExecute("c:\\vek\\_Readme.txt", plat::Value(1234));
    Rtn_ShellExecute("c:\\vek\\_Readme.txt", plat::Value::null());
    // Passing no parameter or a null Value both send empty text; an integer is sent as its decimal
    // text.
    EXPECT_EQ(seen, QStringList({"", "1234", ""}));
    EXPECT_EQ(Rtn_ShellExecute("c:\\vek\\missing.exe"), 0);
    // The hourglass is gone again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    plat::SetDocumentOpener(nullptr);
}

TEST(SetTopMost, KeepsPlaceSizeAndVisibility) {
    QWidget w;
    w.move(100, 50);
    w.resize(300, 200);
    w.show();
    // In Qt, changing window flags hides a shown widget, so the checks below confirm it stays
    // visible with its place and size kept.
    Rtn_SetTopMost(&w);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.pos(), QPoint(100, 50));
    EXPECT_EQ(w.size(), QSize(300, 200));
    // Called again on every resize: nothing changes.
    w.resize(320, 220);
    Rtn_SetTopMost(&w);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.size(), QSize(320, 220));
    Rtn_SetTopMost(nullptr);
}

} // namespace
