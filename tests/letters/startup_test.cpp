/*
 * Tests Rtn_StartUp and the setting readers it runs. Start-up reads the letter and server option
 * files, takes the command line as the start karte number, and links missing start-up tables into
 * the letter database. It ends the program with message boxes when a database, a table or another
 * running instance blocks the start. Each test begins from a fresh LetterState so that only what
 * the start itself fills is seen. Fatal paths are checked by expecting plat::ProgramEnded together
 * with the boxes queued on dialogs, including icon and caption.
 */
#include "common/basDbcn.h"
#include "letters_fixture.h"
#include "platform/Process.h"
#include "support/ProgramStart.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

using namespace letters_test;
using letters::gL;

namespace {

// The box shown for an option value that cannot be read; its text also carries an error number
// written as "(n) ".
const QString kFatal = S("予期せぬエラーが発生しました。製作会社に連絡をして下さい。");

class StartUpTest : public LetterFixture {
protected:
    void SetUp() override {
        LetterFixture::SetUp();
        gL() = letters::LetterState();   // the start reads everything itself
    }

    // Removes the named tables from the letter database so a test can make them missing before the
    // start.
    void DropLinks(const QStringList& names) {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, provision.systemDb);
        for (const QString& n : names) cn.DropTable(n);
    }
};

TEST_F(StartUpTest, ReadsSettingsAndTakesTheCommandLineUnchanged) {
    LetterIniKey(S("Option"), S("Suffix"), S("2"));
    LetterIniKey(S("Option"), S("ButtonTop"), S("1"));
    LetterIniKey(S("Install"), S("ReplyTemplateCode"), S("1312345"));
    // The server option file is written in the system database's folder, where the start reads it.
    ASSERT_TRUE(plat::WriteProfileString(plat::WinParent(provision.systemDb) + S("\\Zudodidaduze-Server.ini"), S("Option"),
                                         S("DataShift"), S("1")));
    // The command line is kept as given, dash included, not turned into a number.
    ScopedCommandLine cmd(S("123-4"));
    EXPECT_TRUE(letters::Rtn_StartUp());
    EXPECT_EQ(gL().gStartKarteNo, S("123-4"));
    EXPECT_EQ(gL().gMsgTitle, S("紹介状"));
    EXPECT_EQ(gL().gSystemDB, provision.systemDb);
    EXPECT_EQ(gL().gLetterOptions.Suffix, 2);
    EXPECT_EQ(gL().gLetterOptions.ButtonTop, 1);
    EXPECT_EQ(gL().gLetterOptions.DoctorIndex, 0);   // missing: the empty item
    EXPECT_EQ(gL().gLetterOptions.DataShift, 1);
    EXPECT_EQ(gL().gInstall.ReplyTemplateCode, S("1312345"));
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(StartUpTest, EmptyCommandLine) {
    ScopedCommandLine cmd{QString()};
    EXPECT_TRUE(letters::Rtn_StartUp());
    EXPECT_TRUE(gL().gStartKarteNo.isEmpty());
}

// The server option file is the one in the database's folder, whatever the database's name.
TEST_F(StartUpTest, ServerOptionFileOfAnotherDatabaseName) {
    const QString folder = plat::WinParent(provision.systemDb);
    const QString other = folder + S("\\zudodidaduze.MDB");
    // Only the database's name changes, to other letter case and extension; the option file stays
    // in the same folder.
    ASSERT_TRUE(plat::MoveFile(provision.systemDb, other));
    LetterIniKey(S("System"), S("SystemDB"), other);
    ASSERT_TRUE(plat::WriteProfileString(folder + S("\\Zudodidaduze-Server.ini"), S("Option"), S("DataShift"), S("1")));
    letters::Rtn_ReadLetterSettings();
    EXPECT_EQ(gL().gLetterOptions.DataShift, 1);
    EXPECT_EQ(letters::Rtn_ServerOptionFile(), folder + S("\\Zudodidaduze-Server.ini"));
}

TEST_F(StartUpTest, OptionValues) {
    struct Case {
        const char* value;
        short expected;
        long error;   // 0: read; else the fatal box's number
    } cases[] = {{"", 0, 0}, {" 2 ", 2, 0}, {"-1", -1, 0}, {"abc", 0, 13}, {"70000", 0, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        LetterIniKey(S("Option"), S("DoctorIndex"), S(c.value));
        if (c.error == 0) {
            letters::Rtn_ReadLetterSettings();
            EXPECT_EQ(gL().gLetterOptions.DoctorIndex, c.expected);
        } else {
            // Queues the OK answer before the call that ends the program.
            dialogs->expectMessage(plat::vbOK, kFatal);
            EXPECT_THROW(letters::Rtn_ReadLetterSettings(), plat::ProgramEnded);
            EXPECT_TRUE(dialogs->lastMessage().contains(S("(%1) ").arg(c.error))) << dialogs->lastMessage().toStdString();
            EXPECT_EQ(dialogs->messages().last().caption, S("紹介状"));
        }
    }
}

TEST_F(StartUpTest, MissingLetterDatabaseEnds) {
    const QString text = S("システムデータベースが見つかりません。\n先にシステム設定を行って下さい。");
    // The three cases are a missing key, a file that does not exist and a folder instead of a
    // file.
    const QString values[] = {QString(), S("c:\\DynaData\\vek\\Quellith\\None.mdb"), S("c:\\DynaData\\vek\\Quellith")};
    for (const QString& v : values) {
        SCOPED_TRACE(v.toStdString());
        LetterIniKey(S("System"), S("SystemDB"), v);
        if (v.isEmpty()) {
            // Deleting the key makes the first case a missing setting rather than an empty value.
            ASSERT_TRUE(plat::DeleteProfileKey(LetterIni(), S("System"), S("SystemDB")));
        }
        dialogs->expectMessage(plat::vbOK, text);
        EXPECT_THROW(letters::Rtn_StartUp(), plat::ProgramEnded);
        EXPECT_EQ(dialogs->messages().last().text, text);
        EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
        EXPECT_EQ(dialogs->messages().last().caption, S("紹介状"));
    }
}

TEST_F(StartUpTest, LinksOnlyTheMissingStartUpTables) {
    const QStringList startTables = letters::StartUpTables();
    // Each round drops the first `missing` start-up tables plus 受診. It then checks that only the
    // start-up tables are relinked and that the link count stays at 18.
    for (int missing = 0; missing <= 3; ++missing) {
        SCOPED_TRACE(missing);
        // Re-provisioning each round keeps drops from piling up across rounds.
        fixtures::ProvisionLetterProgram(ToolFolder(), BarIni());
        DropLinks(startTables.mid(0, missing) + QStringList{S("受診")});
        ScopedCommandLine cmd(S("1231"));
        ASSERT_TRUE(letters::Rtn_StartUp());
        const QStringList links = Links();
        for (const QString& t : startTables) {
            EXPECT_TRUE(links.contains(t)) << t.toStdString();
        }
        EXPECT_FALSE(links.contains(S("受診")));   // not a start-up table
        EXPECT_EQ(links.size(), 18);

        std::unique_ptr<plat::jet::Connection> cn;
        ASSERT_TRUE(letters::Rtn_SystemDbOpen(cn));
        // The relinked doctor table reads through to the server's rows.
        auto rs = cn->OpenRecordset(S("Select * From 医師リスト"));
        EXPECT_EQ(rs->RecordCount(), fixtures::SampleDoctors().size());
        rs->Close();
        Rtn_DbClose(cn);
    }
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(StartUpTest, MissingServerDatabaseNamesTheDoctorTable) {
    // An empty server path and one to a file that does not exist both end with the doctor table
    // named, then the restart notice.
    const char* values[] = {"", "c:\\DynaData\\NONE.mdb"};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        DropLinks({S("医師リスト"), S("受診基本診療")});
        ASSERT_TRUE(plat::WriteProfileString(BarIni(), S("System"), S("ServerDB"), S(v)));
        dialogs->expectMessage(plat::vbOK, S("ダイナミクスのテーブル【医師リスト】が見つかりませんでした。"));
        dialogs->expectMessage(plat::vbOK, S("一度システムを終了しますので再設定を行って下さい。"));
        EXPECT_THROW(letters::Rtn_StartUp(), plat::ProgramEnded);
        const auto& m = dialogs->messages();
        EXPECT_EQ(m[m.size() - 2].icon(), plat::vbExclamation);
        EXPECT_EQ(m.last().icon(), plat::vbInformation);
        // Restores the server path and links so the next round starts whole.
        ASSERT_TRUE(plat::WriteProfileString(BarIni(), S("System"), S("ServerDB"), dyna.serverDb));
        fixtures::ProvisionLetterProgram(ToolFolder(), BarIni());
    }
}

TEST_F(StartUpTest, ATableMissingAtTheServerIsNamed) {
    // The table is missing both as a link and at the server, so linking cannot restore it and the
    // box names it.
    DropLinks({S("基本診療料リスト")});
    {
        plat::jet::Connection server;
        fixtures::OpenDb(server, dyna.serverDb);
        server.DropTable(S("基本診療料リスト"));
    }
    dialogs->expectMessage(plat::vbOK, S("ダイナミクスのテーブル【基本診療料リスト】が見つかりませんでした。"));
    dialogs->expectMessage(plat::vbOK, S("一度システムを終了しますので再設定を行って下さい。"));
    EXPECT_THROW(letters::Rtn_StartUp(), plat::ProgramEnded);
}

TEST_F(StartUpTest, SystemDbOpenFailsQuietly) {
    gL().gSystemDB = S("c:\\DynaData\\vek\\Quellith\\None.mdb");
    std::unique_ptr<plat::jet::Connection> cn;
    EXPECT_FALSE(letters::Rtn_SystemDbOpen(cn));
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(StartUpTest, SecondInstanceIsRefused) {
    // While another instance is held, the start refuses with an untitled box before any setting is
    // read, so gSystemDB stays empty.
    const OtherInstance other(S("Zudodidaduze"));
    ASSERT_TRUE(other.holds());
    dialogs->expectMessage(plat::vbOK, S("当システムは既に起動されています。"));
    EXPECT_THROW(letters::Rtn_StartUp(), plat::ProgramEnded);
    EXPECT_EQ(dialogs->messages().at(0).icon(), plat::vbExclamation);
    EXPECT_TRUE(dialogs->messages().at(0).caption.isEmpty());
    EXPECT_TRUE(dialogs->messages().at(0).untitled) << "no program name in the caption";
    EXPECT_TRUE(gL().gSystemDB.isEmpty());
}

TEST_F(StartUpTest, AnUntitledBoxShowsNoProgramNameInItsCaption) {
    QString title = S("<not shown>");
    // Runs once the modal box's event loop starts, records its title and closes it so the call
    // returns.
    QTimer::singleShot(0, [&title]() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            box->done(0);
        }
    });
    // Without a responder a real QMessageBox is shown; the fixture's responder is put back right
    // after.
    plat::SetDialogResponder(nullptr);
    plat::MsgBoxUntitled(S("当システムは既に起動されています。"), plat::vbExclamation);
    plat::SetDialogResponder(dialogs.get());
    EXPECT_TRUE(title.trimmed().isEmpty()) << title.toStdString();
}

} // namespace
