// The Dynamics databases that every other test and the demo run on: the tables and columns
// the bar and the letter program read and write, reached directly in the server database and
// through the client database's links; rows that read back; the link file; the patient file
// as the program beside Dynamics writes it.
#include "fixtures/DynamicsDb.h"
#include "fixtures/PatientFile.h"
#include "support/TestEnv.h"

#include "platform/Cp932.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include <array>
#include <gtest/gtest.h>

using fixtures::DynamicsPaths;
using plat::jet::ColType;
using plat::jet::Connection;

namespace {

// Source literals are UTF-8, so table and column names are built through fromUtf8.
QString S(const char* s) { return QString::fromUtf8(s); }

// What the programs name, table by table (the columns they read or write).
struct Needed {
    const char* table;
    std::vector<const char*> columns;
};
// Built once on first call and shared by the tests that check it.
const std::vector<Needed>& NeededServerColumns() {
    static const std::vector<Needed> n = {
        {"医院情報", {"医療機関コード", "医院名称", "医院郵便番号", "医院所在地", "医院電話番号", "医院FAX番号", "管理医師", "保険切替日"}},
        {"患者マスター", {"カルテ番号", "氏名", "フリガナ", "性別コード", "年号", "生年", "月", "日", "郵便番号", "住所１", "住所２", "TEL", "職業"}},
        {"患者保険マスター", {"カルテ番号", "主保険"}},
        {"患者包括マスター", {"カルテ番号", "メモ"}},
        {"受付テーブル", {"カルテ番号", "受付番号"}},
        {"受診", {"受診コード", "カルテ番号", "受診日"}},
        {"受診投薬", {"受診コード", "カルテ番号", "順番", "薬コード", "薬名", "数量", "区分"}},
        {"受診注射", {"受診コード", "カルテ番号", "順番", "薬コード", "薬名", "数量", "区分"}},
        {"受診検査", {"受診コード", "カルテ番号", "順番", "検査項目コード", "検査項目名", "数量", "区分"}},
        {"受診処置手術", {"受診コード", "カルテ番号", "順番", "行為コード", "行為名", "数量", "区分"}},
        {"受診症状", {"受診コード", "カルテ番号", "順番", "症状", "日付"}},
        {"受診症状血圧", {"カルテ番号", "受診日"}},
        {"受診症状検尿", {"カルテ番号", "受診日"}},
        {"小児科_成長", {"カルテ番号", "日付"}},
        {"患者病名明細", {"カルテ番号", "順番", "特定マーク", "病名", "開始1", "開始2", "開始3", "開始4", "転帰コード", "終了1", "終了2", "終了3", "終了4"}},
        {"年号リスト", {"年号コード", "記号"}},
        {"紹介状コメント区分", {"コメント区分コード", "区分名"}},
        {"紹介状コメントリスト", {"コメント区分コード", "コメントコード", "コメント"}},
        {"要約", {"要約番号", "カルテ番号", "要約文", "日付"}},
        {"紹介先1リスト", {"紹介先", "郵便番号", "住所"}},
        {"紹介先2リスト", {"紹介先科"}},
        {"紹介先先生リスト", {"紹介先先生", "紹介科", "所属"}},
        {"医師リスト", {"医師名"}},
        {"基本診療料リスト", {"基本診療コード", "基本診療項目", "区分", "診療料", "数量", "旧点数"}},
        {"紹介状", {"紹介番号", "カルテ番号", "日付", "紹介先1", "紹介先2", "紹介先先生", "傷病名", "紹介目的", "治療", "検査", "備考"}},
        {"紹介状追加", {"紹介番号", "ill0", "itm0", "ill14", "itm14", "dr1", "ds1", "dt1", "dr10", "ds10", "dt10"}},
        {"_■FCRメニュー", {"menucode", "menuname", "menunamekanji", "sortno", "nouseflg"}},
        {"_■FCRセットメニュー", {"setmenucode", "setmenuname", "sortno", "nouseflg"}},
        {"_■FCRセットメニュー明細", {"setmenucode", "seqno", "menucode", "sortno"}},
        {"_■検査管理連携マスタ", {"TableName", "FieldName", "MeasureNo", "MeasureName", "MeasureUnit", "DPointNum", "ID"}},
    };
    return n;
}

// Tables the clinic set-up links into the tool databases; each must exist under its name.
const char* const kSetUpTables[] = {
    "患者家族歴", "患者既往症", "患者既往予防情報", "患者術前情報", "患者属性追加", "患者他院情報", "患者保険証確認",
    "患者連絡先", "検査結果タイトル", "検査項目", "検査予定変更", "国保保険者リスト", "社保保険者リスト", "受診メモ",
    "職業T", "続柄リスト", "法別リスト", "本人家族リスト", "郵便番号マスタ", "検査マスター", "検査新データ",
    "診療メモリスト", "T_予約", "T_予約グループ", "T_予約検査", "T_予約時間", "T_予約新", "予約診療時間",
    "T_特別業務新", "T_予約新設定", "検査マザー", "薬マスター", "処置手術マスター", "保険種類リスト", "病名マスター",
    "T_Log_PW", "T_Log_Setting", "T_Log_User", "受診基本診療",
};

// Keeps the order cn.Columns gives, so comparing two lists checks order as well as names.
QStringList ColumnNames(Connection& cn, const QString& table) {
    QStringList n;
    for (const auto& c : cn.Columns(table)) n << c.name;
    return n;
}

class DynamicsDbTest : public ::testing::Test {
protected:
    TestEnv env;
    const DynamicsPaths paths = fixtures::DefaultDynamicsPaths();

    // The server database is made first because the client database links to it.
    void CreateBoth() {
        fixtures::CreateDynamicsServerDb(paths.serverDb);
        fixtures::CreateDynamicsClientDb(paths.clientDb, paths.serverDb);
    }
};

TEST_F(DynamicsDbTest, ServerAndClientHoldEveryTableAndColumnTheProgramsName) {
    CreateBoth();
    Connection server, client;
    fixtures::OpenDb(server, paths.serverDb);
    fixtures::OpenDb(client, paths.clientDb);

    for (const Needed& n : NeededServerColumns()) {
        const QString table = S(n.table);
        SCOPED_TRACE(n.table);
        ASSERT_TRUE(server.TableExists(table));
        ASSERT_TRUE(client.TableExists(table));   // the server's tables, through the client
        const QStringList direct = ColumnNames(server, table);
        // Through the links the client sees the same columns in the same order as the server.
        EXPECT_EQ(ColumnNames(client, table), direct);
        for (const char* c : n.columns) EXPECT_TRUE(direct.contains(S(c))) << c;
    }
    // The set-up tables are checked on the server only.
    for (const char* t : kSetUpTables) EXPECT_TRUE(server.TableExists(S(t))) << t;

    // The client's own tables: twelve columns of the outside-link table, and the options table.
    const QStringList links = ColumnNames(client, S("T_他社連携メンテナンス"));
    // The outside-link table exists only in the client: twelve columns, with the folder name
    // eighth.
    ASSERT_EQ(links.size(), 12);
    EXPECT_EQ(links[0], S("機器No"));
    EXPECT_EQ(links[7], S("フォルダ名"));
    EXPECT_EQ(ColumnNames(client, S("_■環境設定")),
              (QStringList{S("ESeqNo"), S("EDetail"), S("EDetail2"), S("EValue"), S("EKey")}));
    EXPECT_FALSE(server.TableExists(S("T_他社連携メンテナンス")));
}

TEST_F(DynamicsDbTest, ColumnTypesAreKept) {
    CreateBoth();
    Connection client;
    fixtures::OpenDb(client, paths.clientDb);
    const struct { const char* table; const char* column; ColType type; } cases[] = {
        {"患者マスター", "カルテ番号", ColType::Long},   {"患者マスター", "氏名", ColType::Text},
        {"受診", "受診日", ColType::DateTime},          {"受診投薬", "薬コード", ColType::Long},
        {"患者病名明細", "特定マーク", ColType::YesNo}, {"患者保険マスター", "主保険", ColType::YesNo},
        {"基本診療料リスト", "診療料", ColType::Single}, {"要約", "要約文", ColType::Memo},
        {"_■環境設定", "ESeqNo", ColType::Long},         {"T_他社連携メンテナンス", "機器No", ColType::Long},
        {"_■FCRメニュー", "nouseflg", ColType::YesNo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        bool found = false;
        // Each expected column is found by name among the table's columns, and its type is read
        // through the client's link.
        for (const auto& col : client.Columns(S(c.table))) {
            if (col.name != S(c.column)) continue;
            found = true;
            EXPECT_EQ(col.type, c.type);
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(DynamicsDbTest, ClientLinksNameTheServerAndTheLinkFileToo) {
    CreateBoth();
    Connection client;
    fixtures::OpenDb(client, paths.clientDb);
    int linkCount = 0;
    for (const auto& t : client.Tables()) {
        // Only linked tables are counted; the client's own tables are skipped.
        if (!t.isLink) continue;
        ++linkCount;
        EXPECT_EQ(t.sourceTable, t.name);
        // Each link's connect string names the server file, compared without case.
        EXPECT_TRUE(t.connect.contains(S("DATABASE=") + paths.serverDb, Qt::CaseInsensitive)) << t.connect.toStdString();
    }
    // Every link the fixture lists was made, and no others.
    EXPECT_EQ(linkCount, fixtures::DynamicsClientLinks().size());
    // The client is closed before the link file is read and then deleted.
    client.Close();

    // "ダイナ自動リンク.txt": "DATA=" and the server path, cp932 with CRLF.
    const QString linkFile = S("c:\\Dynamics\\ダイナ自動リンク.txt");
    // The exact bytes: "DATA=" and the server path in cp932, ended by CRLF.
    EXPECT_EQ(env.readBytes(linkFile), plat::cp932::Encode(S("DATA=") + paths.serverDb) + QByteArray("\r\n"));
    EXPECT_EQ(fixtures::ServerDbOfClient(paths.clientDb), paths.serverDb);
    // Without the file the server is found through the links.
    plat::DeleteFile(linkFile);
    // With the file deleted the server path is still found, read from the links.
    EXPECT_EQ(fixtures::ServerDbOfClient(paths.clientDb), paths.serverDb);
}

TEST_F(DynamicsDbTest, PatientReadsBackWithItsEraBirthDateDirectlyAndThroughTheClient) {
    CreateBoth();
    {
        Connection server;
        fixtures::OpenDb(server, paths.serverDb);
        fixtures::DynaPatient p;
        p.karteNo = 1231;
        p.name = S("山田 太郎");
        p.kana = S("ヤマダ タロウ");
        p.sex = 1;
        // Stored as era S, year 45, month 3, day 12: 1970 minus 1925, the year before Showa 1.
        p.birth = QDate(1970, 3, 12);
        p.address1 = S("東京都渋谷区神宮前");
        p.address2 = S("二丁目５番８号");
        p.memo = S("旧NO:56781/");
        fixtures::AddPatient(server, p);
        // A patient with no birth date, whose four era columns must read back as null.
        fixtures::DynaPatient q;
        q.karteNo = 7;
        q.name = S("生年不明");
        fixtures::AddPatient(server, q);
    }
    Connection client;
    fixtures::OpenDb(client, paths.clientDb);
    auto rs = client.OpenRecordset(S("Select * From 患者マスター Where (カルテ番号 = 1231)"));
    ASSERT_FALSE(rs->EOF_());
    EXPECT_EQ(rs->Field(S("氏名")).toString(), S("山田 太郎"));
    EXPECT_EQ(rs->Field(S("フリガナ")).toString(), S("ヤマダ タロウ"));
    EXPECT_EQ(rs->Field(S("性別コード")).toLongLong(), 1);
    EXPECT_EQ(rs->Field(S("年号")).toString(), S("S"));
    EXPECT_EQ(rs->Field(S("生年")).toLongLong(), 45);
    EXPECT_EQ(rs->Field(S("月")).toLongLong(), 3);
    EXPECT_EQ(rs->Field(S("日")).toLongLong(), 12);
    EXPECT_EQ(rs->Field(S("住所１")).toString() + rs->Field(S("住所２")).toString(), S("東京都渋谷区神宮前二丁目５番８号"));
    // TEL was not set, so it reads back null rather than empty.
    EXPECT_TRUE(rs->Field(S("TEL")).isNull());
    rs->Close();

    rs = client.OpenRecordset(S("Select * From 患者マスター Where (カルテ番号 = 7)"));
    ASSERT_FALSE(rs->EOF_());
    for (const char* c : {"年号", "生年", "月", "日"}) EXPECT_TRUE(rs->Field(S(c)).isNull()) << c;
    rs->Close();

    rs = client.OpenRecordset(S("Select メモ From 患者包括マスター Where (カルテ番号 = 1231)"));
    ASSERT_FALSE(rs->EOF_());
    EXPECT_EQ(rs->Field(0).toString(), S("旧NO:56781/"));
    rs->Close();
    rs = client.OpenRecordset(S("Select 主保険 From 患者保険マスター Where (カルテ番号 = 1231)"));
    ASSERT_FALSE(rs->EOF_());
    // AddPatient marks the patient's insurance row as the main one.
    EXPECT_TRUE(rs->Field(0).toBool());
}

TEST_F(DynamicsDbTest, EraOfADateFollowsTheEraBoundaries) {
    // Each boundary pair: 1926/12/24 is T15 with code 2 and the next day S1 with code 3; 1989/1/7
    // is S64 and 1/8 H1; 2019/4/30 is H31 and 5/1 R1 with code 5.
    const struct { QDate d; const char* sym; int year; int code; } cases[] = {
        {QDate(1926, 12, 24), "T", 15, 2}, {QDate(1926, 12, 25), "S", 1, 3}, {QDate(1989, 1, 7), "S", 64, 3},
        {QDate(1989, 1, 8), "H", 1, 4},   {QDate(2019, 4, 30), "H", 31, 4}, {QDate(2019, 5, 1), "R", 1, 5},
        {QDate(1912, 7, 29), "M", 45, 1},
    };
    for (const auto& c : cases) {
        const fixtures::EraDate e = fixtures::ToEra(c.d);
        EXPECT_EQ(e.symbol, S(c.sym)) << c.d.toString().toStdString();
        EXPECT_EQ(e.year, c.year) << c.d.toString().toStdString();
        EXPECT_EQ(e.code, c.code);
        // Converting back from the era parts must give the same date.
        EXPECT_EQ(fixtures::FromEra(e.symbol, e.year, c.d.month(), c.d.day()), c.d);
    }
    // An invalid date gives no era symbol, and an empty symbol gives an invalid date.
    EXPECT_TRUE(fixtures::ToEra(QDate()).symbol.isEmpty());
    EXPECT_FALSE(fixtures::FromEra(QString(), 45, 3, 12).isValid());
}

TEST_F(DynamicsDbTest, SampleClinicAnswersTheQueriesOfTheBarAndTheLetterProgram) {
    fixtures::MakeSampleClinic(paths);
    Connection server;
    fixtures::OpenDb(server, paths.serverDb);

    // Returns the first field of the first row, or -1 when there is no row; it is also used below
    // to read a code that is not a count.
    auto count = [&server](const QString& sql) {
        auto rs = server.OpenRecordset(sql);
        const long long n = rs->EOF_() ? -1 : rs->Field(0).toLongLong();
        rs->Close();
        return n;
    };
    EXPECT_EQ(count(S("Select Count(*) From 患者マスター")), static_cast<long long>(fixtures::SamplePatients().size()));
    EXPECT_EQ(count(S("Select Count(*) From 医院情報")), 1);
    // The prescription count: lines of one drug in a date range, both ends included.
    EXPECT_EQ(count(S("Select Count(受診投薬.受診コード) As 処方せん枚数 From 受診投薬 Inner Join 受診 On 受診投薬.受診コード = 受診.受診コード"
                      " Where (受診.受診日 Between #2024/04/10# And #2024/06/05#) And (受診投薬.薬コード = 620008401)")),
              4);
    // The reception number: the lower of two rows.
    auto rs = server.OpenRecordset(S("Select * From 受付テーブル Where (カルテ番号 = 1231) Order By 受付番号"));
    ASSERT_FALSE(rs->EOF_());
    EXPECT_EQ(rs->Field(S("受付番号")).toLongLong(), 3);
    rs->Close();
    // The family of chart numbers 1230 to 1239 has its visits, newest first.
    rs = server.OpenRecordset(S("Select カルテ番号, 受診コード, 受診日 From 受診 Where カルテ番号 Between 1230 And 1239"
                                " Order By 受診日 Desc, 受診コード Desc"));
    ASSERT_FALSE(rs->EOF_());
    EXPECT_EQ(rs->Field(S("受診コード")).toLongLong(), 103);
    EXPECT_EQ(rs->Field(S("受診日")).toString(), S("2024/06/05"));
    rs->Close();
    // The referral fee row and the clinic's switch date.
    EXPECT_EQ(count(S("Select 基本診療コード From 基本診療料リスト Where 基本診療項目 = '診療情報提供料(Ⅰ)'")), 113);
    rs = server.OpenRecordset(S("Select * From 医院情報"));
    EXPECT_EQ(rs->Field(S("保険切替日")).toString(), S("2024/06/01"));
    EXPECT_EQ(rs->Field(S("医療機関コード")).toString(), S("1312345"));
    rs->Close();
    // The server connection is closed before the client, which reaches the same tables through its
    // links, is opened.
    server.Close();

    // The client: its own rows and the "_■" tables, local and linked.
    Connection client;
    fixtures::OpenDb(client, paths.clientDb);
    // The options table is the client's own; the menu table is reached through a link.
    rs = client.OpenRecordset(S("Select EValue From _■環境設定 Where EKey = 'pWebBrowser'"));
    ASSERT_FALSE(rs->EOF_());
    EXPECT_EQ(rs->Field(0).toString(), S("1"));
    rs->Close();
    rs = client.OpenRecordset(S("Select Count(*) From [_■FCRメニュー]"));
    EXPECT_EQ(rs->Field(0).toLongLong(), 4);
    rs->Close();
    rs = client.OpenRecordset(S("Select 機器No, フォルダ名 From T_他社連携メンテナンス Order By 機器No"));
    ASSERT_FALSE(rs->EOF_());
    EXPECT_EQ(rs->Field(0).toLongLong(), 1);
    rs->Close();
}

// ---- The patient file --------------------------------------------------------------

QString Key(const QString& file, const char* section, const QString& key) {
    // Reads one key of one section through the profile-string API.
    return plat::GetProfileString(file, S(section), key);
}

TEST_F(DynamicsDbTest, PatientFileCarriesThePatientAsTheBarReadsIt) {
    fixtures::MakeSampleClinic(paths);
    {
        Connection server;
        fixtures::OpenDb(server, paths.serverDb);
        fixtures::DynaPatient p;
        p.karteNo = 9001;
        p.name = S("新患 太郎");
        p.kana = S("シンカン タロウ");
        // Sex code 3 is neither value the file maps to text, so its Sex key stays empty.
        p.sex = 3;
        fixtures::AddPatient(server, p);
    }
    const QString bar = S("c:\\vek\\Toravel\\");
    plat::CreateFolder(bar);
    const QString file = fixtures::PatientFilePath(bar);
    // A fixed today makes the ages fixed: born 1970/03/12, the first patient is 54 on 2024/06/10.
    const QDate today(2024, 6, 10);
    Connection client;   // Dynamics reads its patients through the client database's links
    fixtures::OpenDb(client, paths.clientDb);
    const QStringList doctors = fixtures::DoctorsFromDynamics(client);
    EXPECT_EQ(doctors, fixtures::SampleDoctors());

    struct Case {
        long karte;
        // KarteNo, KarteNoBranch, Name, Kana, Age, Sex, Birth, Postal, Address, Tel, Job, Address1, Address2, JDate, JCode
        std::array<const char*, 15> want;
    };
    // KarteNo is the chart number with its last digit removed, 1231 giving 123 and 71 giving 7;
    // Address joins Address1 and Address2; JDate and JCode are the latest visit's, or today's date
    // and an empty code when there is none.
    const Case cases[] = {
        {1231, {"123", "1231", "山田 太郎", "ヤマダ タロウ", "54歳", "男性", "1970/03/12", "150-0001",
                "東京都渋谷区神宮前二丁目５番８号", "03-3401-1111", "会社員", "東京都渋谷区神宮前", "二丁目５番８号",
                "2024/06/05", "103"}},
        {5011, {"501", "5011", "伊藤 さくら", "イトウ サクラ", "3歳", "女性", "2021/04/01", "151-0051",
                "東京都渋谷区千駄ヶ谷四丁目３番２号", "03-3402-2222", "", "東京都渋谷区千駄ヶ谷", "四丁目３番２号",
                "2024/05/20", "109"}},
        {71, {"7", "71", "中村 健", "ナカムラ ケン", "38歳", "男性", "1985/12/31", "151-0073", "東京都渋谷区笹塚一丁目３番５号",
              "03-3460-7777", "会社員", "東京都渋谷区笹塚", "一丁目３番５号", "2024/06/01", "110"}},
        // No birth date, no visit, a sex code of neither: empty age, birth and sex, today's date.
        {9001, {"900", "9001", "新患 太郎", "シンカン タロウ", "", "", "", "", "", "", "", "", "", "2024/06/10", ""}},
    };
    const char* const keys[] = {"KarteNo", "KarteNoBranch", "Name", "Kana", "Age", "Sex", "Birth", "Postal",
                                "Address", "Tel", "Job", "Address1", "Address2", "JDate", "JCode"};
    // The file is rewritten for each patient, so every key is checked after each write.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.karte);
        bool found = false;
        const fixtures::PatientFileData p = fixtures::PatientFromDynamics(client, c.karte, today, &found);
        ASSERT_TRUE(found);
        // Each write sets Status to 1 and writes the doctors as numbered keys from 1; a third key
        // is absent because the sample has two doctors.
        ASSERT_TRUE(fixtures::WritePatientFile(bar, p, doctors));
        EXPECT_EQ(Key(file, "Patient.Info", S("Status")), S("1"));
        for (size_t i = 0; i < 15; ++i) EXPECT_EQ(Key(file, "Patient.Info", S(keys[i])), S(c.want[i])) << keys[i];
        EXPECT_EQ(Key(file, "Doctor", S("1")), S("青木 誠"));
        EXPECT_EQ(Key(file, "Doctor", S("2")), S("森 由紀"));
        EXPECT_EQ(Key(file, "Doctor", S("3")), QString());
    }
    // Set to true first, so the call must clear it for a chart number that is not there.
    bool found = true;
    fixtures::PatientFromDynamics(client, 4444, today, &found);
    EXPECT_FALSE(found);

    // The file is cp932, as every reader of it expects.
    EXPECT_TRUE(env.readBytes(file).contains(plat::cp932::Encode(S("Name=新患 太郎"))));
    // Closing the patient: Status 0, the rest stays.
    ASSERT_TRUE(fixtures::ClosePatientFile(bar));
    EXPECT_EQ(Key(file, "Patient.Info", S("Status")), S("0"));
    EXPECT_EQ(Key(file, "Patient.Info", S("KarteNoBranch")), S("9001"));
}

TEST_F(DynamicsDbTest, MirelleDatabaseHoldsACompleteConditionOnlyWhenAsked) {
    for (bool complete : {true, false}) {
        // Separate folders, so the complete and the incomplete database each get their own file.
        const QString db = complete ? S("c:\\vek\\Mirelle\\Mirelle.mdb") : S("c:\\vek\\Mirelle2\\Mirelle.mdb");
        fixtures::CreateMirelleDb(db, complete);
        Connection cn;
        fixtures::OpenDb(cn, db);
        // A keyset cursor is asked for because ADO reports a real RecordCount for it, where a
        // forward-only cursor gives -1.
        auto rs = cn.OpenRecordset(S("Select * From tblDatCheckConditions Where (VariousCode Is Not Null)"
                                     " And (IntervalNum Is Not Null) And (IntervalUnit Is Not Null) Order By CCCode"),
                                   plat::jet::adOpenKeyset);
        // Only the complete database holds a condition with code, interval and unit all set.
        EXPECT_EQ(rs->RecordCount() > 0, complete);
    }
}

} // namespace
