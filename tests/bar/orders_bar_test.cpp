// Radiography orders from the bar: the documents and lines byte for byte, the questions, the
// patient read from Dynamics, the order files' names, and the failures that say so.
#include "bridges_fixture.h"

#include "bar/bridges/basCROrder.h"
#include "bar/bridges/basDeviceLine.h"
#include "bar/startup/basEnv.h"
#include "fixtures/CRMenuDb.h"
#include "fixtures/DynamicsDb.h"
#include "bar/bridges/frmCROrder.h"
#include "platform/FileWriter.h"

#include <QApplication>
#include <QTimer>

namespace bridges_test {
namespace {

// Reads the expected bytes of a fixture under the fixture folder's orders directory; a file that
// cannot be opened gives a marker text instead of empty bytes, so a comparison fails and shows the
// marker.
QByteArray OrderFixture(const char* name) {
    QFile f(QStringLiteral(LUMORA_FIXTURE_DIR "/orders/") + QString::fromUtf8(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing fixture>");
}

// Reads a file written by the routines, mapping its Windows-style path to the local one with
// plat::ToLocal; a file that is absent gives "<missing file>", so it can never equal an expected
// document.
QByteArray Read(const QString& winPath) {
    QFile f(plat::ToLocal(winPath));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing file>");
}

// kAsk is the question before the FCR and NewCR1 orders, and kAskOrder the question before the
// NewCR2 and CXDI orders. Each expectMessage below scripts the answer to one of these texts.
const QString kAsk = QStringLiteral("検査オーダーフォーマットを出力します。よろしいですか。");
const QString kAskOrder = QStringLiteral("オーダー情報を出力します。よろしいですか。");
const QString kDone = QStringLiteral("検査オーダー情報データの出力が完了しました。");
const QString kBadChart = QStringLiteral("カルテ番号が不正です。");

// The 70-character name: half-width kana with a voiced mark, a blank, ASCII, then kanji.
QString LongName() { return QStringLiteral("ﾔﾏﾀﾞ abc") + QString(62, QChar(0x4E00)); }

// Builds the documents straight from a patient and a Dynamics row, with no dialog and no file. The
// second row has sex 0 and an era date with no year, and it carries "&" and "<". The _sex0 and
// _noyear fixtures fix how each of these is written.
TEST(OrderDocuments, BuiltByteForByteAsTheFixtures) {
    orders::DynaRow taro{QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ"), QStringLiteral("山田 太郎"), 1, QStringLiteral("S45/3/12")};
    orders::DynaRow rd{QStringLiteral("ｱｰﾙ&ﾃﾞｨｰ"), QStringLiteral("R&D <研究>"), 0, QStringLiteral("S/3/12")};
    EXPECT_EQ(orders::FCRBarOrder(PatientA(), taro), OrderFixture("studyinfo_bar.xml"));
    EXPECT_EQ(orders::FCRBarOrder(PatientB(), rd), OrderFixture("studyinfo_bar_sex0.xml"));
    EXPECT_EQ(orders::NewCR1BarOrder(PatientA(), taro), OrderFixture("newcr1_bar.txt"));
    EXPECT_EQ(orders::NewCR1BarOrder(PatientB(), rd), OrderFixture("newcr1_bar_noyear.txt"));
    EXPECT_EQ(orders::CXDI(PatientB()), OrderFixture("cxdi.txt"));

    // The three menus are in code order, 002, 005, 009. The form test writes the same two fixtures
    // by clicking rows in another order, because its grid gives the menus in this order.
    const PatientRecord p = Patient("7", "78", "", "ﾔﾏﾀﾞ", "2", "2020/05/01");
    PatientRecord longName = p;
    longName[PatientRecord::Name] = LongName();
    const std::vector<CROrderMenu> menus = {{QStringLiteral("002"), QStringLiteral("CHEST LAT"), QStringLiteral("胸部側面")},
                                            {QStringLiteral("005"), QStringLiteral("HAND&WRIST"), QStringLiteral("手&手関節")},
                                            {QStringLiteral("009"), QStringLiteral("SKULL"), QStringLiteral("頭部")}};
    EXPECT_EQ(orders::FCRMenuOrder(longName, menus), OrderFixture("studyinfo_tab0.xml"));
    EXPECT_EQ(orders::NewCR1MenuOrder(longName, menus), OrderFixture("newcr1_menu.txt"));
}

// A valid chart number is one to ten ASCII digits, and a leading zero is allowed. "12345678901" is
// refused because it has eleven digits, and "１２" because its digits are full-width.
TEST(OrderDocuments, ChartNumbersAreOneToTenDigits) {
    for (const char* ok : {"1", "0123456789"}) EXPECT_TRUE(orders::IsChartNumber(QString::fromUtf8(ok))) << ok;
    for (const char* bad : {"", "1,234", "1e3", " 12", "12a", "12345678901", "-1", "１２"})
        EXPECT_FALSE(orders::IsChartNumber(QString::fromUtf8(bad))) << bad;
}

// Builds the Dynamics server and client databases. It points the bar's ClientDB at the client,
// stores two patients, and makes the output folders that the order options name.
class BarOrderTest : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        const QString client = QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb");
        fixtures::CreateDynamicsServerDb(QStringLiteral("c:\\DynaData\\DATA.mdb"));
        fixtures::CreateDynamicsClientDb(client, QStringLiteral("c:\\DynaData\\DATA.mdb"));
        gBar().gSetting.ClientDB = client;
        plat::jet::Connection server;
        fixtures::OpenDb(server, QStringLiteral("c:\\DynaData\\DATA.mdb"));
        // Taro's birth on 12 March 1970 is Shōwa 45, the "S45/3/12" of the document test; his sex
        // is 1.
        fixtures::DynaPatient taro;
        taro.karteNo = 12345;
        taro.name = QStringLiteral("山田 太郎");
        taro.kana = QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ");
        taro.sex = 1;
        taro.birth = QDate(1970, 3, 12);
        fixtures::AddPatient(server, taro);
        // Rd sets no sex and no birth. Orders for PatientB match the _sex0 and _noyear fixtures.
        fixtures::DynaPatient rd;
        rd.karteNo = 567;
        rd.name = QStringLiteral("R&D <研究>");
        rd.kana = QStringLiteral("ｱｰﾙ&ﾃﾞｨｰ");
        fixtures::AddPatient(server, rd);
        server.Close();
        Folder("pAFolderFCROrder", "fcrorder");
        Folder("pAFolderNewCR1", "newcr1");
        Folder("pAFolderNewCR2", "newcr2");
        // CXDI is set by a file path, not a folder, so its folder is made here and the option
        // names order.csv inside it.
        plat::CreateFolder(Dev("cxdi"));
        Opt("pAFileCR_CXDI", Dev("cxdi\\order.csv"));
    }
    // Sets both the bar's patient and its output patient to the same record. The CXDI test sets
    // them apart on purpose.
    void Bar(const PatientRecord& p) {
        gBar().gPatient = p;
        gBar().gOutPatient = p;
    }
};

// The FCR question has Yes and No buttons with No as the default, vbDefaultButton2. Each order
// file is named by date and time to the second. When that name is taken, the next free second is
// used, so the three orders get 07, 08 and 09.
TEST_F(BarOrderTest, FCROrderWritesTheDocumentOfDynamicsRow) {
    Bar(PatientA());
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, kDone);
    Rtn_FCROrder();
    EXPECT_EQ(dialogs->messages().first().style, plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2);
    EXPECT_EQ(Files("fcrorder"), QStringList{QStringLiteral("20261214-090807.xml")});
    EXPECT_EQ(Read(Dev("fcrorder\\20261214-090807.xml")), OrderFixture("studyinfo_bar.xml"));

    // A second order in the same second takes the next free second; nothing is replaced.
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, kDone);
    Rtn_FCROrder();
    EXPECT_EQ(Files("fcrorder").size(), 2);
    EXPECT_EQ(Read(Dev("fcrorder\\20261214-090808.xml")), OrderFixture("studyinfo_bar.xml"));

    Bar(PatientB());
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, kDone);
    Rtn_FCROrder();
    EXPECT_EQ(Read(Dev("fcrorder\\20261214-090809.xml")), OrderFixture("studyinfo_bar_sex0.xml"));
}

// NewCR1 orders follow the same naming as FCR orders, as .txt files. The second order takes the
// next second even though its patient is different.
TEST_F(BarOrderTest, NewCR1OrderReadsTheEraDateOfDynamics) {
    Bar(PatientA());
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, kDone);
    Rtn_NewCR1Order();
    EXPECT_EQ(Read(Dev("newcr1\\20261214-090807.txt")), OrderFixture("newcr1_bar.txt"));
    Bar(PatientB());
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, kDone);
    Rtn_NewCR1Order();
    EXPECT_EQ(Read(Dev("newcr1\\20261214-090808.txt")), OrderFixture("newcr1_bar_noyear.txt"));
}

// With a form switch on, the routine opens frmCROrder modally and blocks. The zero-delay timer
// runs inside that modal loop, records the form's name and closes it. gCROrderKind is reset to 0
// each round, so the check proves that the routine set it: 1 for FCR, 3 for NewCR1.
TEST_F(BarOrderTest, WithTheFormSwitchedOnTheFormOpensInItsMode) {
    fixtures::CreateCRMenuDb(Rtn_EnvDbFile());
    Bar(PatientA());
    for (bool fcr : {true, false}) {
        Switch("pAppFCROrderBui", fcr);
        Switch("pAppNewCR1Bui", !fcr);
        gCROrderKind = 0;
        QString shown;
        QTimer::singleShot(0, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                shown = w->objectName();
                w->close();
            }
        });
        if (fcr)
            Rtn_FCROrder();
        else
            Rtn_NewCR1Order();
        EXPECT_EQ(shown, QStringLiteral("frmCROrder"));
        EXPECT_EQ(gCROrderKind, fcr ? 1 : 3);
    }
    // The form was closed without making an order, so no file is written.
    EXPECT_TRUE(Files("fcrorder").isEmpty());
}

// A bad chart number is refused with an exclamation icon before anything else happens, whether the
// form switch is on or off, and once per routine. Chart 999 passes the check but is not in
// Dynamics, so it gets "データがありません。" after the question.
TEST_F(BarOrderTest, WrongChartNumberUnknownPatientAndNoWriteNothing) {
    for (bool form : {false, true}) {
        Switch("pAppFCROrderBui", form);
        Switch("pAppNewCR1Bui", form);
        for (const char* chart : {"12a", "1,234", " 12", "12345678901"}) {
            PatientRecord p = PatientA();
            p[PatientRecord::KarteNoBranch] = QString::fromUtf8(chart);
            Bar(p);
            dialogs->expectMessage(plat::vbOK, kBadChart).expectMessage(plat::vbOK, kBadChart);
            Rtn_FCROrder();
            EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
            Rtn_NewCR1Order();
        }
    }
    Switch("pAppFCROrderBui", false);
    Switch("pAppNewCR1Bui", false);
    PatientRecord unknown = PatientA();
    unknown[PatientRecord::KarteNoBranch] = QStringLiteral("999");
    Bar(unknown);
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("データがありません。"));
    Rtn_FCROrder();
    // A No to the question makes the write step return false, and no folder gets a file.
    dialogs->expectMessage(plat::vbNo, kAsk);
    Bar(PatientA());
    EXPECT_FALSE(Rtn_NewCR1OrderWrite());
    EXPECT_TRUE(Files("fcrorder").isEmpty());
    EXPECT_TRUE(Files("newcr1").isEmpty());
}

// A client database that is missing makes each confirmed order fail with a message that ends in a
// newline. A folder or CXDI file path under a folder that does not exist fails the same way.
TEST_F(BarOrderTest, AConfirmedOrderThatWritesNothingSaysSo) {
    Bar(PatientA());
    gBar().gSetting.ClientDB = QStringLiteral("c:\\Dynamics\\missing.mdb");
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("FCR側にデータを送信出来ませんでした。\n"));
    Rtn_FCROrder();
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("CR側にデータを送信出来ませんでした。\n"));
    Rtn_NewCR1Order();
    dialogs->expectMessage(plat::vbYes, kAskOrder).expectMessage(plat::vbOK, QStringLiteral("CR側にデータを送信出来ませんでした。\n"));
    Rtn_NewCR2Order();
    EXPECT_TRUE(Files("newcr2").isEmpty());

    // A folder that is gone.
    gBar().gSetting.ClientDB = QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb");
    Opt("pAFolderFCROrder", Dev("gone\\"));
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("FCR側にデータを送信出来ませんでした。\n"));
    Rtn_FCROrder();
    Opt("pAFileCR_CXDI", Dev("gone\\order.csv"));
    dialogs->expectMessage(plat::vbYes, kAskOrder).expectMessage(plat::vbOK, QStringLiteral("CR側にデータを送信出来ませんでした。\n"));
    Rtn_CXDIOrder();
}

// The hook refuses every write. After the failure the order folder, hidden files included, must
// hold no leftover temporary file. Clearing the hook with {} restores normal writes for later
// tests.
TEST_F(BarOrderTest, WriteErrorRemovesTheTemporaryFile) {
    Bar(PatientA());
    plat::SetWriteFailureHook([](const QString&, qint64) { return false; });
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("FCR側にデータを送信出来ませんでした。\n"));
    Rtn_FCROrder();
    plat::SetWriteFailureHook({});
    EXPECT_TRUE(QDir(plat::ToLocal(Dev("fcrorder"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The bar's patient is copied to the output patient even when the answer is No, and the file keeps
// its old lines. After a Yes the old lines are gone and the file holds exactly one order.
TEST_F(BarOrderTest, CXDIOrderCopiesTheBarsPatientAndEmptiesTheFile) {
    plat::WriteWholeFile(Dev("cxdi\\order.csv"), QByteArray("old line\r\nsecond\r\n"));
    gBar().gPatient = PatientB();
    gBar().gOutPatient = PatientA();
    dialogs->expectMessage(plat::vbNo, kAskOrder);
    Rtn_CXDIOrder();
    EXPECT_EQ(gBar().gOutPatient, PatientB());
    EXPECT_EQ(Read(Dev("cxdi\\order.csv")), QByteArray("old line\r\nsecond\r\n"));
    dialogs->expectMessage(plat::vbYes, kAskOrder);
    Rtn_CXDIOrder();
    EXPECT_EQ(Read(Dev("cxdi\\order.csv")), OrderFixture("cxdi.txt"));
}

// The first order writes kanjya.txt. While that file is still there, a second order is refused:
// kanjya.txt keeps the first patient, and the second patient's line is left in kanjya.tmp. A chart
// number such as "1e3" is refused before the question.
TEST_F(BarOrderTest, NewCR2OrderNeverReplacesAWaitingFile) {
    Bar(PatientA());
    dialogs->expectMessage(plat::vbYes, kAskOrder).expectMessage(plat::vbOK, QStringLiteral("オーダー情報を出力しました。"));
    Rtn_NewCR2Order();
    EXPECT_EQ(Files("newcr2"), QStringList{QStringLiteral("kanjya.txt")});
    EXPECT_EQ(Read(Dev("newcr2\\kanjya.txt")), OrderFixture("newcr2.txt"));

    Bar(PatientB());
    dialogs->expectMessage(plat::vbYes, kAskOrder).expectMessage(plat::vbOK, QStringLiteral("CR側にデータを送信出来ませんでした。\n"));
    Rtn_NewCR2Order();
    EXPECT_EQ(Read(Dev("newcr2\\kanjya.txt")), OrderFixture("newcr2.txt"));
    EXPECT_EQ(Read(Dev("newcr2\\kanjya.tmp")), lines::NewCR2(PatientB()));

    PatientRecord bad = PatientA();
    bad[PatientRecord::KarteNoBranch] = QStringLiteral("1e3");
    Bar(bad);
    dialogs->expectMessage(plat::vbYes, kAskOrder).expectMessage(plat::vbOK, kBadChart);
    Rtn_NewCR2Order();
}

} // namespace
} // namespace bridges_test
