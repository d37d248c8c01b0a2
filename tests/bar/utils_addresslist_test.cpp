// The address-list export: the address-book tool's query written as 住所録.csv, replaced only
// by a complete list.
#include "utils_fixture.h"

#include "fixtures/ClinicUtilityData.h"
#include "platform/Cp932.h"
#include "platform/FileWriter.h"

namespace utils_test {
namespace {

// Server file that holds the patient rows; it is also the input to Rtn_AddressListToolDbPath.
const QString kServer = QStringLiteral("c:\\DynaData\\DATA.mdb");
const QString kFolder = QStringLiteral("c:\\Lists\\");
const QString kCsv = QStringLiteral("c:\\Lists\\住所録.csv");
const QString kDone = QStringLiteral("住所録を出力しました。");
// First line of the failure message. The tests then search the full message for the name of what
// failed.
const QString kUnexpected = QStringLiteral("予想外の不具合が発生しました。\n");

class AddressListTest : public UtilsTest {
protected:
    // Adds two patients. Chart 1231 has every field. Chart 71 has only name, kana and first
    // address, with double quotes in the name and a comma in the kana to exercise CSV quoting. The
    // address-book database is then made at the path derived from the server.
    void SetUp() override {
        UtilsTest::SetUp();
        plat::CreateFolder(QStringLiteral("c:\\DynaData"));
        fixtures::CreateDynamicsServerDb(kServer);
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, kServer);
        fixtures::DynaPatient p;
        p.karteNo = 1231;
        p.name = QStringLiteral("山田 太郎");
        p.kana = QStringLiteral("ヤマダ タロウ");
        p.postal = QStringLiteral("150-0001");
        p.address1 = QStringLiteral("東京都渋谷区神宮前1-2-3");
        p.address2 = QStringLiteral("ルミナ荘 101");
        p.tel = QStringLiteral("03-1111-2222");
        fixtures::AddPatient(cn, p);
        // Reset so that the second patient's unset fields stay empty instead of keeping the first
        // patient's values.
        p = {};
        p.karteNo = 71;
        p.name = QStringLiteral("中村 \"ケン\"");
        p.kana = QStringLiteral("ナカムラ, ケン");
        p.address1 = QStringLiteral("東京都渋谷区笹塚");
        fixtures::AddPatient(cn, p);
        cn.Close();
        gBar().gSetting.ServerDB = kServer;
        gBar().gSetting.AddressListFolder = kFolder;
        book = Rtn_AddressListToolDbPath(kServer);
        fixtures::CreateAddressBookDb(book, kServer);
        plat::CreateFolder(kFolder);
    }

    // Queues one vbOK answer with the given text before exporting, so each call expects exactly
    // one message box.
    void Export(const QString& expected) {
        dialogs->expectMessage(plat::vbOK, expected);
        Rtn_AddressListExport();
    }

    QString book;
};

// The tool database lies in vek\AddressBook inside the server file's folder, for drive and UNC
// paths alike. An empty server path gives an empty result.
TEST_F(AddressListTest, TheDatabaseLiesInTheToolFolderBesideTheServer) {
    EXPECT_EQ(book, QStringLiteral("c:\\DynaData\\vek\\AddressBook\\AddressBook.mdb"));
    EXPECT_EQ(Rtn_AddressListToolDbPath(QString()), QString());
    EXPECT_EQ(Rtn_AddressListToolDbPath(QStringLiteral("d:\\DATA.mdb")), QStringLiteral("d:\\vek\\AddressBook\\AddressBook.mdb"));
    EXPECT_EQ(Rtn_AddressListToolDbPath(QStringLiteral("\\\\srv\\dyna\\DATA.mdb")),
              QStringLiteral("\\\\srv\\dyna\\vek\\AddressBook\\AddressBook.mdb"));
}

// Rows come as 71 then 1231, and the address is address1 directly followed by address2. A missing
// postal code or telephone becomes an empty field.
TEST_F(AddressListTest, TheListIsTheQueryInCp932WithAHeaderAndQuotedTexts) {
    Export(kDone);
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbInformation);
    // Written by hand: numbers bare, texts quoted with inner quotes doubled, Null as nothing.
    const QString expected = QStringLiteral(
        "\"カルテ番号\",\"氏名\",\"フリガナ\",\"郵便番号\",\"住所\",\"電話番号\"\r\n"
        "71,\"中村 \"\"ケン\"\"\",\"ナカムラ, ケン\",,\"東京都渋谷区笹塚\",\r\n"
        "1231,\"山田 太郎\",\"ヤマダ タロウ\",\"150-0001\",\"東京都渋谷区神宮前1-2-3ルミナ荘 101\",\"03-1111-2222\"\r\n");
    const QByteArray bytes = env->readBytes(kCsv);
    EXPECT_EQ(bytes, plat::cp932::Encode(expected));
    EXPECT_EQ(bytes.left(2), QByteArray("\"\x83", 2));   // cp932 lead byte of "カ"
}

// The second export overwrites rather than appends. The changed telephone appears, and the file
// still has exactly three lines: the header plus two patients.
TEST_F(AddressListTest, ASecondExportReplacesTheFirst) {
    Export(kDone);
    Exec(kServer, QStringLiteral("UPDATE 患者マスター SET TEL = '090-0000-0000' WHERE カルテ番号 = 71"));
    Export(kDone);
    const QString text = plat::cp932::Decode(env->readBytes(kCsv));
    EXPECT_TRUE(text.contains(QStringLiteral("\"東京都渋谷区笹塚\",\"090-0000-0000\"\r\n"))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 3);
}

// Each failure must show the failure message and leave the earlier file byte for byte. The
// failures are a deleted database, a database without the 住所録2 query, no server setting, and a
// write that breaks part-way.
TEST_F(AddressListTest, AFailureKeepsTheEarlierListAndSaysWhy) {
    Export(kDone);
    const QByteArray before = env->readBytes(kCsv);

    // The database gone.
    ASSERT_TRUE(plat::DeleteFile(book));
    Export(kUnexpected);
    EXPECT_TRUE(dialogs->lastMessage().contains(QStringLiteral("AddressBook.mdb"))) << dialogs->lastMessage().toStdString();
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbInformation);
    EXPECT_EQ(env->readBytes(kCsv), before);

    // A database without the query.
    plat::jet::CreateDatabase(book);
    Export(kUnexpected);
    EXPECT_TRUE(dialogs->lastMessage().contains(QStringLiteral("住所録2"))) << dialogs->lastMessage().toStdString();
    EXPECT_EQ(env->readBytes(kCsv), before);

    // No server database configured.
    gBar().gSetting.ServerDB.clear();
    Export(kUnexpected);
    EXPECT_EQ(env->readBytes(kCsv), before);

    // A write that fails half-way.
    gBar().gSetting.ServerDB = kServer;
    ASSERT_TRUE(plat::DeleteFile(book));
    fixtures::CreateAddressBookDb(book, kServer);
    // Returning false fails a write, so every write except one to 住所録.csv itself fails. The folder
    // listing below then confirms that no other file is left beside the list.
    plat::SetWriteFailureHook([](const QString& target, qint64) { return !target.endsWith(QStringLiteral("住所録.csv")); });
    Export(kUnexpected);
    // Cleared straight away so the hook does not affect later writes.
    plat::SetWriteFailureHook({});
    EXPECT_EQ(env->readBytes(kCsv), before);
    EXPECT_EQ(plat::ListDir(kFolder + QLatin1Char('*')), QStringList{QStringLiteral("住所録.csv")});
}

// An empty folder setting and a missing folder each give their own exclamation message. The second
// shows the folder after a blank line, and the export does not create that folder.
TEST_F(AddressListTest, TheFolderMustBeSetAndThere) {
    gBar().gSetting.AddressListFolder.clear();
    Export(QStringLiteral("住所録の出力先フォルダが指定されていません。"));
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);

    gBar().gSetting.AddressListFolder = QStringLiteral("c:\\Gone\\");
    Export(QStringLiteral("住所録の出力先フォルダが存在しません。\n\nc:\\Gone\\"));
    EXPECT_EQ(dialogs->lastMessage(), QStringLiteral("住所録の出力先フォルダが存在しません。\n\nc:\\Gone\\"));
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
    EXPECT_FALSE(plat::PathExists(QStringLiteral("c:\\Gone")));
}

// A separator is added when missing, so "c:\Lists" gives c:\Lists\住所録.csv and not c:\Lists住所録.csv.
TEST_F(AddressListTest, AFolderTypedWithoutItsSeparatorStillTakesTheList) {
    gBar().gSetting.AddressListFolder = QStringLiteral("c:\\Lists");
    Export(kDone);
    EXPECT_TRUE(plat::FileExists(kCsv));
    EXPECT_FALSE(plat::FileExists(QStringLiteral("c:\\Lists住所録.csv")));
}

} // namespace
} // namespace utils_test
