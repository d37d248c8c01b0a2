// Opening a database as the programs do at start: a client database whose tables are links to
// a server database (three of its tables linked, one stored query), one keyed select through a
// link, then the close. Beside it the floor: plain SQLite opening the same two files, attaching
// the second and running the same select.
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QString>

using namespace plat::jet;

namespace {

struct LinkedPair {
    ScopedRoot root;
    LinkedPair() {
        plat::CreateFolder(QStringLiteral("c:\\b"));
        CreateDatabase(QStringLiteral("c:\\b\\server.mdb"));
        {
            Connection s;
            s.OpenPath(QStringLiteral("c:\\b\\server.mdb"));
            s.Execute(QStringLiteral("CREATE TABLE 患者 (ID LONG PRIMARY KEY, 氏名 TEXT(50), 受診日 DATETIME)"));
            s.Execute(QStringLiteral("CREATE TABLE 来院 (番号 COUNTER PRIMARY KEY, ID LONG, 日付 DATETIME, 科 TEXT(20))"));
            s.Execute(QStringLiteral("CREATE TABLE 医師 (コード TEXT(10) PRIMARY KEY, 氏名 TEXT(50))"));
            s.BeginTrans();
            for (int i = 0; i < 200; ++i)
                s.Execute(QStringLiteral("Insert Into 患者 (ID, 氏名, 受診日) Values (%1, '患者%1', #2023/04/01#)").arg(i));
            s.CommitTrans();
        }
        CreateDatabase(QStringLiteral("c:\\b\\client.mdb"));
        Connection c;
        c.OpenPath(QStringLiteral("c:\\b\\client.mdb"));
        c.Execute(QStringLiteral("CREATE TABLE 設定 (キー TEXT(50) PRIMARY KEY, 値 TEXT(255))"));
        const QString connect = QStringLiteral("MS Access;DATABASE=c:\\b\\server.mdb");
        for (const char* t : {"患者", "来院", "医師"}) c.CreateLink(QString::fromUtf8(t), connect, QString::fromUtf8(t));
        c.CreateQuery(QStringLiteral("今日の来院"), QStringLiteral("Select * From 来院 Where 日付 >= Date()"));
    }
};

void BM_OpenDatabaseWithLinks(benchmark::State& state) {
    LinkedPair p;
    for (auto _ : state) {
        Connection c;
        c.OpenPath(QStringLiteral("c:\\b\\client.mdb"));
        auto rs = c.OpenRecordset(QStringLiteral("Select 氏名 From 患者 Where ID = 150"));
        benchmark::DoNotOptimize(rs->Field(0));
        rs->Close();
        c.Close();
    }
}
BENCHMARK(BM_OpenDatabaseWithLinks)->Unit(benchmark::kMicrosecond);

// The floor: plain SQLite, the same two files, one attach, the same select.
void BM_OpenDatabaseWithLinksPlainFloor(benchmark::State& state) {
    LinkedPair p;
    const QByteArray client = plat::ToLocal(QStringLiteral("c:\\b\\client.mdb")).toUtf8();
    const QByteArray server = plat::ToLocal(QStringLiteral("c:\\b\\server.mdb")).toUtf8();
    const QByteArray attach = "ATTACH DATABASE '" + server + "' AS s";
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(client.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db, attach.constData(), nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT \"氏名\" FROM s.\"患者\" WHERE \"ID\" = 150", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close_v2(db);
    }
}
BENCHMARK(BM_OpenDatabaseWithLinksPlainFloor)->Unit(benchmark::kMicrosecond);

} // namespace
