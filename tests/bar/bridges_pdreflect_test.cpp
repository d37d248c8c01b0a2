/*
 * Tests for the window that copies the clinic's body and blood measurements into the examination
 * database's per-year table. The window has two chart-number boxes and two date boxes; index 0 is
 * the lower bound and 1 the upper. Rtn_ReflectRun checks the boxes and asks for confirmation. It
 * then reads the source rows through the options database's links and the mapping master, and
 * writes or updates rows in tblDatInspect<year>. Each run's dialogs are queued in order on the
 * fixture: first the question, then the result message. Tests read the written rows back directly
 * from the examination database and compare them.
 */
#include "bar/bridges/basHanei.h"
#include "bar/bridges/frmPDReflect.h"
#include "bar/startup/basEnv.h"
#include "bar/startup/basPublic.h"
#include "common/basFunction.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/ToolDbs.h"
#include "startup_fixture.h"

#include "platform/Value.h"

#include <QCoreApplication>
#include <QTest>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// Every test writes to this examination database. SetUp creates it with the password kPw and gives
// it year tables for 2023 and 2024 only, so a 2022 range finds no table.
const QString kInspect = QStringLiteral("c:\\vek\\Data\\Inspect.mdb");
const QString kPw = QStringLiteral("inspect-pw");
// Every check message must carry this caption. kAsk is the confirmation that each run shows before
// any write.
const QString kCaption = QStringLiteral("身体データ反映");
const QString kAsk = QStringLiteral("身体データ及び血糖検査データを反映します。よろしいですか。");

// Today is fixed at 2024/07/01, so the lower date box starts from it. The sample clinic supplies
// the source rows, and the options database is linked to that clinic's server file.
class PDReflectTest : public startup_test::BarFixture {
protected:
    void SetUp() override {
        BarFixture::SetUp();
        common::SetToday(QDate(2024, 7, 1));
        BarState& b = gBar();
        b.gCompanyID = QStringLiteral("C000");
        b.gDbPassword = kPw;
        // The same server path goes to both the bar settings and the options database's links, so
        // the window and the links read one source.
        const fixtures::DynamicsPaths p = fixtures::MakeSampleClinic();
        b.gSetting.ServerDB = p.serverDb;
        fixtures::CreateOptionsDbWithLinks(Rtn_EnvDbFile(), p.serverDb);
        fixtures::CreatePersonalDb(kInspect, kPw);
        fixtures::AddInspectYearTable(kInspect, kPw, 2023);
        fixtures::AddInspectYearTable(kInspect, kPw, 2024);
        Opt("pADBInspect", kInspect);
        // The connection string base holds only "PWD=". The link test reads the options file to
        // check that the password was never stored there.
        Opt("pCnnStringBase2", QStringLiteral("PWD="));
    }
    void TearDown() override {
        // Setting an empty date undoes the fixed today, so later tests use the real day.
        common::SetToday(QDate());
        BarFixture::TearDown();
    }
    // Replaces the value of a matching key in place, or appends a new option when no key matches.
    // A second call with the same key therefore still leaves one entry, which the link test relies
    // on when it moves pADBInspect.
    void Opt(const char* key, const QString& value) {
        for (EnvOption& o : gBar().gEnvOptions)
            if (o.EKey == QString::fromUtf8(key)) {
                o.EValue = value;
                return;
            }
        EnvOption o;
        o.EKey = QString::fromUtf8(key);
        o.EValue = value;
        gBar().gEnvOptions.push_back(o);
    }
    void Range(frmPDReflect& w, const char* k0, const char* k1, const char* d0, const char* d1) {
        w.txtKarteNo(0)->setText(QString::fromUtf8(k0));
        w.txtKarteNo(1)->setText(QString::fromUtf8(k1));
        w.txtDate(0)->setText(QString::fromUtf8(d0));
        w.txtDate(1)->setText(QString::fromUtf8(d1));
    }
    struct Measure {
        QString seq, karte, no, val, date;
        bool operator==(const Measure&) const = default;
    };
    // Reads every row of the year's table in SeqNo order, with every field as text. Two runs can
    // then be compared whole through the defaulted ==.
    std::vector<Measure> Rows(int year = 2024) {
        plat::jet::Connection cn;
        cn.OpenPath(kInspect, kPw);
        auto rs = cn.OpenRecordset(QStringLiteral("Select * From tblDatInspect%1 Order By SeqNo").arg(year));
        std::vector<Measure> out;
        for (; !rs->EOF_(); rs->MoveNext())
            out.push_back({rs->Field(QStringLiteral("SeqNo")).toString(), rs->Field(QStringLiteral("KarteNo")).toString(),
                           rs->Field(QStringLiteral("MeasureNo")).toString(), rs->Field(QStringLiteral("MeasureVal")).toString(),
                           rs->Field(QStringLiteral("MeasureDate")).toString()});
        return out;
    }
    // Opens the options database without a password and runs one statement. The tests use it to
    // change the mapping master between runs.
    void Options(const QString& sql) {
        plat::jet::Connection cn;
        cn.OpenPath(Rtn_EnvDbFile());
        cn.Execute(sql);
    }
};

// The defaults are charts 0 to 99999999 and today's date. Leaving the lower chart box sets the
// upper one to lower + 9, so 1230 gives 1239. A lower box of 0 restores 99999999, and 2147483640 +
// 9 would pass the int range, so the upper box is left alone. Leaving a date box rewrites it as
// yyyy/MM/dd and copies it to the upper box.
TEST_F(PDReflectTest, BoxesStartFromThePatientFileAndFollowTheirRules) {
    {
        frmPDReflect w;
        EXPECT_EQ(w.txtKarteNo(0)->text(), QStringLiteral("0"));
        EXPECT_EQ(w.txtKarteNo(1)->text(), QStringLiteral("99999999"));
        EXPECT_EQ(w.txtDate(0)->text(), QStringLiteral("2024/07/01"));
        w.txtKarteNo(0)->setText(QStringLiteral("1230"));
        w.txtKarteNo_LostFocus(0);
        EXPECT_EQ(w.txtKarteNo(1)->text(), QStringLiteral("1239"));
        w.txtKarteNo(0)->setText(QStringLiteral("0"));
        w.txtKarteNo_LostFocus(0);
        EXPECT_EQ(w.txtKarteNo(1)->text(), QStringLiteral("99999999"));
        w.txtKarteNo(0)->setText(QStringLiteral("2147483640"));   // +9 would not fit: left alone
        w.txtKarteNo_LostFocus(0);
        EXPECT_EQ(w.txtKarteNo(1)->text(), QStringLiteral("99999999"));
        w.txtDate(0)->setText(QStringLiteral("2024/3/5"));
        w.txtDate_LostFocus(0);
        EXPECT_EQ(w.txtDate(0)->text(), QStringLiteral("2024/03/05"));
        EXPECT_EQ(w.txtDate(1)->text(), QStringLiteral("2024/03/05"));
    }
    // When the chart-number ini has Status=1 and a branch of 1231, a new window starts both chart
    // boxes at that number instead of the defaults.
    env->writeCp932(QStringLiteral("c:\\vek\\Toravel\\カルテ番号.ini"), QStringLiteral("[Patient.Info]\nStatus=1\nKarteNoBranch=1231\n"));
    frmPDReflect w;
    EXPECT_EQ(w.txtKarteNo(0)->text(), QStringLiteral("1231"));
    EXPECT_EQ(w.txtKarteNo(1)->text(), QStringLiteral("1231"));
}

// Each case breaks one rule and expects one OK message with the window's caption. The cases cover
// a missing value, a bad format, a reversed range and a date range crossing a year. A chart of
// 3000000000 is refused as invalid.
TEST_F(PDReflectTest, ChecksOfTheBoxes) {
    struct Case {
        const char *k0, *k1, *d0, *d1, *message;
    };
    const Case cases[] = {
        {"0", "9", "", "2024/01/01", "日付が未入力です。"},
        {"0", "9", "2024/13/01", "2024/01/01", "日付が不正です。"},
        {"0", "9", "2024/01/01", "", "日付が未入力です。"},
        {"0", "9", "2024/01/01", "x", "日付が不正です。"},
        {"0", "9", "2024/02/01", "2024/01/01", "範囲指定が不正です。"},
        {"0", "9", "2023/12/31", "2024/01/02", "年をまたいで指定することは出来ません。"},
        {"", "9", "2024/01/01", "2024/01/02", "カルテ番号が未入力です。"},
        {"1a", "9", "2024/01/01", "2024/01/02", "カルテ番号が不正です。"},
        {"0", "", "2024/01/01", "2024/01/02", "カルテ番号が未入力です。"},
        {"0", "3000000000", "2024/01/01", "2024/01/02", "カルテ番号が不正です。"},
        {"10", "9", "2024/01/01", "2024/01/02", "範囲指定が不正です。"},
    };
    frmPDReflect w;
    for (const Case& c : cases) {
        Range(w, c.k0, c.k1, c.d0, c.d1);
        dialogs->expectMessage(plat::vbOK, QString::fromUtf8(c.message));
        w.Rtn_ReflectRun();
        EXPECT_EQ(dialogs->messages().last().caption, kCaption);
    }
    // No refused run reached the question, so the 2024 table is still empty.
    EXPECT_TRUE(Rows().empty());
}

TEST_F(PDReflectTest, AYearIsReflectedOnceAndUpdatedAfter) {
    frmPDReflect w;
    Range(w, "0", "99999999", "2024/01/01", "2024/12/31");
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("身体データの出力が完了しました。\n[出力件数　：20件]"));
    w.Rtn_ReflectRun();
    // The sample clinic yields 20 rows for 2024, and SeqNo is eight digits long, starting at
    // 00000001.
    const auto first = Rows();
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first.front().seq, QStringLiteral("00000001"));
    // Tables in the Japanese text order of their names: 受診症状 first, 血 before 検.
    ASSERT_GE(w.MeasureMap().size(), 4u);
    EXPECT_EQ(w.MeasureMap()[1][1].TableName, QStringLiteral("受診症状"));
    EXPECT_EQ(w.MeasureMap()[2][1].TableName, QStringLiteral("受診症状血圧"));
    EXPECT_EQ(w.MeasureMap()[3][1].TableName, QStringLiteral("受診症状検尿"));
    const auto find = [&](const char* karte, const char* no, const char* date) {
        for (const Measure& m : first)
            if (m.karte == QString::fromUtf8(karte) && m.no == QString::fromUtf8(no) && m.date == QString::fromUtf8(date)) return m.val;
        return QStringLiteral("<none>");
    };
    EXPECT_EQ(find("123", "0001", "2024/04/10"), QStringLiteral("170.2"));   // DPointNum 1
    EXPECT_EQ(find("123", "0002", "2024/05/08"), QStringLiteral("68.0"));
    EXPECT_EQ(find("123", "0001", "2024/05/08"), QStringLiteral("<none>")); // Null height: nothing
    EXPECT_EQ(find("123", "0003", "2024/04/10"), QStringLiteral("142"));     // DPointNum 0
    EXPECT_EQ(find("123", "0006", "2024/06/05"), QStringLiteral("5.9"));

    // The second run over the same range still counts 20 rows, yet leaves the table identical. The
    // rows of an existing key are updated, not added, and their SeqNo is kept.
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("[出力件数　：20件]"));
    w.Rtn_ReflectRun();
    EXPECT_EQ(Rows(), first);
}

TEST_F(PDReflectTest, DecimalRulesAndAOneCharacterChartNumber) {
    {
        // Patient 7 gets one symptom record on 2024/02/02, the only source row within the February
        // range.
        plat::jet::Connection server;
        fixtures::OpenDb(server, gBar().gSetting.ServerDB);
        fixtures::DynaPatient p;
        p.karteNo = 7;
        p.name = QStringLiteral("七");
        p.kana = QStringLiteral("ﾅﾅ");
        fixtures::AddPatient(server, p);
        fixtures::DynaSymptom s{900, 7, 1, QDate(2024, 2, 2), QStringLiteral("x"), 65, 20, 0, 0};
        fixtures::AddSymptom(server, s);
    }
    // Weight's decimal places are set to 2, and the writer then writes no value for it. The column
    // keeps its default, which reads back as an empty string.
    Options(QStringLiteral("Update [_■検査管理連携マスタ] Set DPointNum = 2 Where FieldName = '体重'"));
    frmPDReflect w;
    Range(w, "7", "7", "2024/02/01", "2024/02/28");
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("[出力件数　：2件]"));
    w.Rtn_ReflectRun();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].karte, QStringLiteral("0"));
    // The source's 65 is written with one decimal place.
    EXPECT_EQ(rows[0].val, QStringLiteral("65.0"));
    EXPECT_EQ(rows[1].val, QString());   // DPointNum 2: the column keeps its default
}

// Four runs on one window, each changing state that the next one meets. January has no source
// rows. The 2022 range has no table, so only the question appears. A mapping with ID 5 pointed at
// a missing column fails, but the 16 rows written before it stay. A master with every MeasureNo
// null is reported as unset.
TEST_F(PDReflectTest, NothingToDoAndBrokenMappings) {
    frmPDReflect w;
    // No source rows.
    Range(w, "0", "99999999", "2024/01/01", "2024/01/31");
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("該当するデータがありませんでした。"));
    w.Rtn_ReflectRun();
    // A year without its table: nothing written, nothing said.
    Range(w, "0", "99999999", "2022/01/01", "2022/12/31");
    dialogs->expectMessage(plat::vbYes, kAsk);
    w.Rtn_ReflectRun();
    // A mapping to a column that does not exist: the rows before it stay.
    Options(QStringLiteral("Update [_■検査管理連携マスタ] Set FieldName = 'NoSuchColumn' Where ID = 5"));
    Range(w, "0", "99999999", "2024/01/01", "2024/12/31");
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("予想外の不具合が発生しました。製作会社に連絡して下さい。\n"));
    w.Rtn_ReflectRun();
    EXPECT_EQ(Rows().size(), 16u);   // 受診症状 and 受診症状血圧 came before 受診症状検尿
    // A master without measurement numbers.
    Options(QStringLiteral("Update [_■検査管理連携マスタ] Set MeasureNo = Null"));
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("検査管理連携マスタが設定されていません。"));
    w.Rtn_ReflectRun();
}

// After a run, the options file's raw bytes must not contain kPw. When pADBInspect moves, the next
// run makes the link again to the new file and writes its 6 rows there.
TEST_F(PDReflectTest, TheLinkFollowsTheOptionAndKeepsNoPassword) {
    frmPDReflect w;
    Range(w, "1231", "1231", "2024/04/10", "2024/04/10");
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("[出力件数　：6件]"));
    w.Rtn_ReflectRun();
    QFile f(plat::ToLocal(Rtn_EnvDbFile()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains(kPw.toUtf8()));
    // The examination database moves: the link is made again to the new one.
    const QString moved = QStringLiteral("c:\\vek\\Data2\\Inspect.mdb");
    fixtures::CreatePersonalDb(moved, kPw);
    fixtures::AddInspectYearTable(moved, kPw, 2024);
    Opt("pADBInspect", moved);
    dialogs->expectMessage(plat::vbYes, kAsk).expectMessage(plat::vbOK, QStringLiteral("[出力件数　：6件]"));
    w.Rtn_ReflectRun();
    plat::jet::Connection cn;
    cn.OpenPath(moved, kPw);
    EXPECT_EQ(cn.OpenRecordset(QStringLiteral("Select * From tblDatInspect2024"))->RecordCount(), 6);
}

// The date reader accepts era letters, a month and day with today's year, kanji with or without an
// era, and dashes. An impossible day such as April 31, and plain text, stay as typed.
TEST_F(PDReflectTest, EveryFormOfTheDateReaderIsADate) {
    struct Case { const char* typed; const char* shown; };
    frmPDReflect w;
    for (const Case& c : std::initializer_list<Case>{{"R6/4/1", "2024/04/01"}, {"4/1", "2024/04/01"},
                                                    {"2024年4月1日", "2024/04/01"}, {"令和6年4月1日", "2024/04/01"},
                                                    {"2024-4-1", "2024/04/01"}, {"2024年4月31日", "2024年4月31日"},
                                                    {"x", "x"}}) {
        w.txtDate(0)->setText(QString::fromUtf8(c.typed));
        w.txtDate_LostFocus(0);
        EXPECT_EQ(w.txtDate(0)->text(), QString::fromUtf8(c.shown)) << c.typed;
    }
    // The check reads the boxes the same way: no message before the question.
    Range(w, "1231", "1231", "R6/4/10", "4月10日");
    dialogs->expectMessage(plat::vbNo, kAsk);
    w.Rtn_ReflectRun();
    EXPECT_EQ(dialogs->count(), 1);
}

// Rounds half away from zero, so 150.25 gives 150.3 and -2.25 gives -2.3. -0.04 gives 0.0 with no
// minus sign, and 99.95 carries over to 100.0. The text "150.35" is read as a number and rounded,
// while text that is not a number comes back unchanged.
TEST_F(PDReflectTest, OneDecimalRoundsHalfAwayFromZero) {
    struct Case { plat::Value value; const char* written; };
    const Case cases[] = {
        {plat::Value(150.35), "150.4"},  {plat::Value(150.25), "150.3"},   {plat::Value(150.34), "150.3"},
        {plat::Value(0.05), "0.1"},      {plat::Value(0.04), "0.0"},       {plat::Value(-2.25), "-2.3"},
        {plat::Value(-0.04), "0.0"},     {plat::Value(65), "65.0"},        {plat::Value(99.95), "100.0"},
        {plat::Value(9.96), "10.0"},     {plat::Value(1.005), "1.0"},      {plat::Value(2.675), "2.7"},
        {plat::Value(123456789.05), "123456789.1"}, {plat::Value(0.0), "0.0"},
        {plat::Value(QStringLiteral("150.35")), "150.4"}, {plat::Value(QStringLiteral("abc")), "abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(Rtn_FormatOneDecimal(c.value), QString::fromUtf8(c.written)) << c.value.toString().toStdString();
}

// Escape, whether on a box or on the window, leaves it open. Resizing has no effect because the
// minimum size equals the maximum. Only reject() hides the window.
TEST_F(PDReflectTest, EscClosesNothingAndTheWindowKeepsItsSize) {
    frmPDReflect w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QSize size = w.size();
    w.txtDate(0)->setFocus();
    QTest::keyClick(w.txtDate(0), Qt::Key_Escape);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    w.resize(size + QSize(200, 200));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.size(), size);
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    w.reject();
    EXPECT_FALSE(w.isVisible());
}

// LUMORA_SHOW_WINDOWS=<ms>: the window stays on screen that long, its progress line filled.
TEST_F(PDReflectTest, Shown) {
    frmPDReflect w;
    w.lblData()->setText(QStringLiteral("1231,  山田 太郎,  2024/04/10"));
    w.show();
    const int ms = qEnvironmentVariableIntValue("LUMORA_SHOW_WINDOWS");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" 身体データ反映"));
}

} // namespace
