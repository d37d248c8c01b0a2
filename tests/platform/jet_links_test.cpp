// The files a database links to are attached when a statement first uses one of their links,
// and a file seen up to date before is not looked at when the linking database opens. What a
// link reads must never be an older picture of its file: changes made by another connection
// before the first use, a link pointed at another file, a table made through the connection,
// a transaction begun before the first use.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/ErrorNumber.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace plat::jet;

namespace {

class JetLinksTest : public ::testing::Test {
protected:
    ScopedRoot root_;
    const QString server_ = QStringLiteral("c:\\db\\server.mdb");
    const QString other_ = QStringLiteral("c:\\db\\other.mdb");
    const QString client_ = QStringLiteral("c:\\db\\client.mdb");

    void SetUp() override {
        plat::CreateFolder(QStringLiteral("c:\\db"));
        for (const QString& f : {server_, other_}) {
            CreateDatabase(f);
            Connection s;
            s.OpenPath(f);
            s.Execute(QStringLiteral("CREATE TABLE 患者 (ID LONG PRIMARY KEY, 氏名 TEXT(50))"));
            s.Execute(QStringLiteral("Insert Into 患者 (ID, 氏名) Values (1, '") + (f == server_ ? QStringLiteral("本院") : QStringLiteral("分院")) +
                      QStringLiteral("')"));
            s.Execute(QStringLiteral("CREATE TABLE 科 (コード LONG PRIMARY KEY, 名称 TEXT(20))"));
        }
        CreateDatabase(client_);
        Connection c;
        c.OpenPath(client_);
        c.Execute(QStringLiteral("CREATE TABLE 設定 (キー TEXT(20) PRIMARY KEY, 値 TEXT(50))"));
        c.Execute(QStringLiteral("Insert Into 設定 (キー, 値) Values ('a', 'b')"));
        c.CreateLink(QStringLiteral("患者"), Connect(server_), QStringLiteral("患者"));
        c.CreateLink(QStringLiteral("科"), Connect(server_), QStringLiteral("科"));
    }
    static QString Connect(const QString& file) { return QStringLiteral("MS Access;DATABASE=") + file + QLatin1Char(';'); }
    // PRAGMA value of a file, read from outside the engine.
    static int Pragma(const QString& winPath, const char* name) {
        sqlite3* db = nullptr;
        int v = -1;
        if (sqlite3_open_v2(plat::ToLocal(winPath).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, (QByteArray("PRAGMA ") + name).constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                v = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return v;
    }
    static QString NameOf(Connection& cn, long id) {
        auto rs = cn.OpenRecordset(QStringLiteral("Select 氏名 From 患者 Where ID = %1").arg(id));
        return rs->EOF_() ? QStringLiteral("(none)") : rs->Field(0).toString();
    }
};

TEST_F(JetLinksTest, ALinkReadsItsFileAsItIsWhenFirstUsed) {
    Connection cn;
    cn.OpenPath(client_);
    // its own tables are read without the linked file; the file counts as in use all the same
    auto rs = cn.OpenRecordset(QStringLiteral("Select 値 From 設定 Where キー = 'a'"));
    EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("b"));
    EXPECT_TRUE(IsInUse(server_));
    {
        // another connection changes the linked file between the open and the first use
        Connection s;
        s.OpenPath(server_);
        s.Execute(QStringLiteral("Insert Into 患者 (ID, 氏名) Values (2, '後から')"));
        s.Execute(QStringLiteral("ALTER TABLE 患者 ADD COLUMN カナ TEXT(50)"));
        s.Execute(QStringLiteral("DROP TABLE 科"));
    }
    EXPECT_EQ(NameOf(cn, 2), QStringLiteral("後から"));
    EXPECT_EQ(cn.Columns(QStringLiteral("患者")).size(), 3u);
    EXPECT_EQ(ErrorNumber([&] { cn.OpenRecordset(QStringLiteral("Select * From 科")); }), 3011);
    cn.Close();
    EXPECT_FALSE(IsInUse(server_));

    // opened again (the file now known to this process): the same
    Connection again;
    again.OpenPath(client_);
    EXPECT_EQ(NameOf(again, 1), QStringLiteral("本院"));
    EXPECT_EQ(ErrorNumber([&] { again.OpenRecordset(QStringLiteral("Select * From 科")); }), 3011);
}

TEST_F(JetLinksTest, ALinkPointedAtAnotherFileReadsThatFile) {
    Connection cn;
    cn.OpenPath(client_);
    EXPECT_EQ(NameOf(cn, 1), QStringLiteral("本院"));
    cn.DropTable(QStringLiteral("患者"));
    cn.CreateLink(QStringLiteral("患者"), Connect(other_), QStringLiteral("患者"));
    EXPECT_EQ(NameOf(cn, 1), QStringLiteral("分院"));
    cn.Close();

    Connection fresh;
    fresh.OpenPath(client_);
    EXPECT_EQ(NameOf(fresh, 1), QStringLiteral("分院"));
}

TEST_F(JetLinksTest, ARefreshedLinkSeesItsFileChangedByAnotherConnection) {
    Connection cn;
    cn.OpenPath(client_);
    EXPECT_EQ(NameOf(cn, 1), QStringLiteral("本院"));
    {
        Connection s;
        s.OpenPath(server_);
        s.Execute(QStringLiteral("DROP TABLE 科"));
    }
    EXPECT_EQ(ErrorNumber([&] { cn.RefreshLink(QStringLiteral("科")); }), 3011);
    EXPECT_EQ(NameOf(cn, 1), QStringLiteral("本院"));
    {
        Connection s;
        s.OpenPath(server_);
        s.Execute(QStringLiteral("CREATE TABLE 科 (コード LONG PRIMARY KEY, 名称 TEXT(20))"));
        s.Execute(QStringLiteral("Insert Into 科 (コード, 名称) Values (7, '内科')"));
    }
    cn.RefreshLink(QStringLiteral("科"));
    auto rs = cn.OpenRecordset(QStringLiteral("Select 名称 From 科 Where コード = 7"));
    ASSERT_FALSE(rs->EOF_());
    EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("内科"));
}

TEST_F(JetLinksTest, TablesMadeThroughTheConnectionAndLinksUsedFirstInATransaction) {
    Connection cn;
    cn.OpenPath(client_);
    cn.Execute(QStringLiteral("CREATE TABLE 新規 (ID LONG PRIMARY KEY, 名 TEXT(10))"));
    // the first use of the links is inside a transaction
    cn.BeginTrans();
    cn.Execute(QStringLiteral("Insert Into 新規 (ID, 名) Values (1, 'x')"));
    cn.Execute(QStringLiteral("Insert Into 患者 (ID, 氏名) Values (5, '取り消す')"));
    EXPECT_EQ(NameOf(cn, 5), QStringLiteral("取り消す"));
    cn.RollbackTrans();
    EXPECT_EQ(NameOf(cn, 5), QStringLiteral("(none)"));
    cn.BeginTrans();
    cn.Execute(QStringLiteral("Insert Into 患者 (ID, 氏名) Values (6, '残す')"));
    cn.Execute(QStringLiteral("Insert Into 新規 (ID, 名) Values (2, 'y')"));
    cn.CommitTrans();
    auto rs = cn.OpenRecordset(QStringLiteral("Select 患者.氏名, 新規.名 From 患者, 新規 Where 患者.ID = 6 And 新規.ID = 2"));
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("残す"));
    EXPECT_EQ(rs->Field(1).toString(), QStringLiteral("y"));
}

TEST_F(JetLinksTest, AnOpenThatOnlyReadsWritesNothingAndAWriterMarksTheFile) {
    auto header = [](const QString& win) {
        QFile f(plat::ToLocal(win));
        return f.open(QIODevice::ReadOnly) ? f.read(100) : QByteArray();
    };
    // a table made by another program: the file is looked at again at the next open
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(plat::ToLocal(server_).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE 外部 (x INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const QByteArray before = header(server_);
    {
        Connection s;
        s.OpenPath(server_);
        auto rs = s.OpenRecordset(QStringLiteral("Select Count(*) From 患者"));
        EXPECT_GE(rs->Field(0).toLongLong(), 1);
    }
    {
        Connection cn;   // read through a link
        cn.OpenPath(client_);
        EXPECT_EQ(NameOf(cn, 1), QStringLiteral("本院"));
    }
    EXPECT_EQ(header(server_), before);
    EXPECT_NE(Pragma(server_, "user_version"), Pragma(server_, "schema_version"));
    // a connection that writes leaves the file marked with the cookie it was checked at
    {
        Connection s;
        s.OpenPath(server_);
        s.Execute(QStringLiteral("Insert Into 外部 (x) Values (1)"));
    }
    EXPECT_EQ(Pragma(server_, "user_version"), Pragma(server_, "schema_version"));
    Connection cn;
    cn.OpenPath(client_);
    EXPECT_EQ(NameOf(cn, 1), QStringLiteral("本院"));
}

TEST_F(JetLinksTest, StoredQueriesReadThroughLinksAndEachOtherWhenFirstNamed) {
    {
        Connection c;
        c.OpenPath(client_);
        c.CreateQuery(QStringLiteral("本院患者"), QStringLiteral("Select ID, 氏名 From 患者 Where ID < 100"));
        c.CreateQuery(QStringLiteral("先頭"), QStringLiteral("Select 氏名 From 本院患者 Where ID = 1"));
    }
    Connection cn;
    cn.OpenPath(client_);
    EXPECT_EQ(cn.Columns(QStringLiteral("本院患者")).size(), 2u);
    {
        auto rs = cn.OpenRecordset(QStringLiteral("Select * From 先頭"));
        ASSERT_FALSE(rs->EOF_());
        EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("本院"));
    }
    // pointed at another file: the queries read that file
    cn.DropTable(QStringLiteral("患者"));
    cn.CreateLink(QStringLiteral("患者"), Connect(other_), QStringLiteral("患者"));
    {
        auto rs = cn.OpenRecordset(QStringLiteral("Select 氏名 From 先頭"));
        ASSERT_FALSE(rs->EOF_());
        EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("分院"));
    }
    // a query dropped before its first use is gone
    cn.DropTable(QStringLiteral("先頭"));
    EXPECT_NE(ErrorNumber([&] { cn.OpenRecordset(QStringLiteral("Select * From 先頭")); }), 0);
    EXPECT_FALSE(cn.TableExists(QStringLiteral("先頭")));
    auto rs = cn.OpenRecordset(QStringLiteral("Select Name From MSysObjects Where Type = 5"));
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Field(0).toString(), QStringLiteral("本院患者"));
}

} // namespace
