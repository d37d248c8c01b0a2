// The database engine against plain SQLite on the same work: 1,000 inserts in one
// transaction, one keyed select run 10,000 times, a scan of 10,000 rows. The engine should
// stay within 1.5 times plain SQLite (translations and prepared statements are cached by the
// statement's shape, its literals bound). Also: the column list of a table of 200,000 rows
// (well under 1 ms), a sort of 100,000 Japanese names in the Japanese order against plain
// SQLite's own order (goal: within 2x), and side-by-side runs (BM_Side_*) that time the engine
// and its floor in the same iteration and print both and their ratio.
#include "common/basDbcn.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/jet/JetInternal.h"
#include "support/TestEnv.h"

#include <benchmark/benchmark.h>
#include "PlainSide.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <ctime>
#include <QString>

using namespace plat::jet;

namespace {

// The table of every case: the engine's Access DDL and the same table for plain SQLite.
const char* kAccessDdl = "CREATE TABLE 患者 (ID LONG PRIMARY KEY, 氏名 TEXT(50), 受診日 DATETIME, 点数 DOUBLE)";
const char* kPlainDdl = "CREATE TABLE \"患者\" (\"ID\" INTEGER PRIMARY KEY, \"氏名\" TEXT COLLATE NOCASE, \"受診日\" TEXT, \"点数\" REAL)";

QString InsertText(int i) {
    return QStringLiteral("Insert Into 患者 (ID, 氏名, 受診日, 点数) Values (%1, '患者%1', #2023/04/01#, %2)").arg(i).arg(i * 0.5);
}
QString PlainInsertText(int i) {
    return QStringLiteral("INSERT INTO \"患者\" (\"ID\", \"氏名\", \"受診日\", \"点数\") VALUES (%1, '患者%1', '2023-04-01 00:00:00', %2)")
        .arg(i)
        .arg(i * 0.5);
}

struct EngineDb {
    ScopedRoot root;
    Connection cn;
    explicit EngineDb(int rows) {
        plat::CreateFolder(QStringLiteral("c:\\b"));
        CreateDatabase(QStringLiteral("c:\\b\\e.mdb"));
        cn.OpenPath(QStringLiteral("c:\\b\\e.mdb"));
        cn.Execute(QString::fromUtf8(kAccessDdl));
        cn.BeginTrans();
        for (int i = 0; i < rows; ++i) cn.Execute(InsertText(i));
        cn.CommitTrans();
    }
};

struct PlainDb {
    ScopedRoot root;
    sqlite3* db = nullptr;
    explicit PlainDb(int rows) {
        // opened as the engine opens its files: no mutex, the same cache, the default journal
        // and locking
        sqlite3_open_v2((root.path() + QStringLiteral("/plain.db")).toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(db, 3000);
        sqlite3_exec(db, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
        sqlite3_exec(db, kPlainDdl, nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < rows; ++i) sqlite3_exec(db, PlainInsertText(i).toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~PlainDb() { sqlite3_close(db); }
};

// A row read into program values, as a caller of either would.
struct Row {
    long long id = 0;
    QString name;
    QString date;
    double points = 0;
};

void ReadPlainRow(sqlite3_stmt* st, Row* r) {
    r->id = sqlite3_column_int64(st, 0);
    r->name = QString::fromUtf16(reinterpret_cast<const char16_t*>(sqlite3_column_text16(st, 1)),
                                 sqlite3_column_bytes16(st, 1) / 2);
    r->date = QString::fromUtf16(reinterpret_cast<const char16_t*>(sqlite3_column_text16(st, 2)),
                                 sqlite3_column_bytes16(st, 2) / 2);
    r->points = sqlite3_column_double(st, 3);
}

void ReadEngineRow(plat::jet::Recordset& rs, Row* r) {
    r->id = rs.Field(0).toLongLong();
    r->name = rs.Field(1).toString();
    r->date = rs.Field(2).toString();
    r->points = rs.Field(3).toDouble();
}

// Rows written through an updatable recordset, as the programs add rows in bulk (imports, the
// letter migration, the fixtures), against one prepared insert with bound values.
void BM_Engine_AddNew1000InOneTransaction(benchmark::State& state) {
    EngineDb e(0);
    int base = 0;
    const QDateTime date(QDate(2023, 4, 1), QTime(0, 0));
    for (auto _ : state) {
        e.cn.BeginTrans();
        auto rs = e.cn.OpenRecordset(QStringLiteral("患者"), adOpenKeyset, adLockOptimistic);
        for (int i = base; i < base + 1000; ++i) {
            rs->AddNew();
            rs->SetField(0, plat::Value(i));
            rs->SetField(1, plat::Value(QStringLiteral("患者%1").arg(i)));
            rs->SetField(2, plat::Value(date));
            rs->SetField(3, plat::Value(i * 0.5));
            rs->Update();
        }
        e.cn.CommitTrans();
        base += 1000;
        state.PauseTiming();
        e.cn.Execute(QStringLiteral("Delete From 患者"));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Engine_AddNew1000InOneTransaction)->Unit(benchmark::kMillisecond);

void BM_Plain_BoundInsert1000InOneTransaction(benchmark::State& state) {
    PlainDb p(0);
    int base = 0;
    for (auto _ : state) {
        sqlite3_exec(p.db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(p.db, "INSERT INTO \"患者\" (\"ID\", \"氏名\", \"受診日\", \"点数\") VALUES (?1, ?2, ?3, ?4)", -1, &st,
                           nullptr);
        for (int i = base; i < base + 1000; ++i) {
            const QString name = QStringLiteral("患者%1").arg(i);
            const QString date = QDateTime(QDate(2023, 4, 1), QTime(0, 0)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            sqlite3_bind_int64(st, 1, i);
            sqlite3_bind_text16(st, 2, name.utf16(), static_cast<int>(name.size() * 2), SQLITE_TRANSIENT);
            sqlite3_bind_text16(st, 3, date.utf16(), static_cast<int>(date.size() * 2), SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 4, i * 0.5);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(p.db, "COMMIT", nullptr, nullptr, nullptr);
        base += 1000;
        state.PauseTiming();
        sqlite3_exec(p.db, "DELETE FROM \"患者\"", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Plain_BoundInsert1000InOneTransaction)->Unit(benchmark::kMillisecond);

// Each row its own statement text with literals, as the programs' Insert Into … statements are:
// every text is new, but all have one shape, translated and prepared once, the values bound.
void BM_Engine_Insert1000InOneTransaction(benchmark::State& state) {
    EngineDb e(0);
    int base = 0;
    QStringList texts;
    for (auto _ : state) {
        state.PauseTiming();
        texts.clear();
        for (int i = 0; i < 1000; ++i) texts << InsertText(base + i);
        base += 1000;
        state.ResumeTiming();
        e.cn.BeginTrans();
        for (const QString& t : texts) e.cn.Execute(t);
        e.cn.CommitTrans();
    }
}
BENCHMARK(BM_Engine_Insert1000InOneTransaction)->Unit(benchmark::kMillisecond);

void BM_Plain_Insert1000InOneTransaction(benchmark::State& state) {
    PlainDb p(0);
    int base = 0;
    std::vector<QByteArray> texts;
    for (auto _ : state) {
        state.PauseTiming();
        texts.clear();
        for (int i = 0; i < 1000; ++i) texts.push_back(PlainInsertText(base + i).toUtf8());
        base += 1000;
        state.ResumeTiming();
        sqlite3_exec(p.db, "BEGIN", nullptr, nullptr, nullptr);
        for (const QByteArray& t : texts) sqlite3_exec(p.db, t.constData(), nullptr, nullptr, nullptr);
        sqlite3_exec(p.db, "COMMIT", nullptr, nullptr, nullptr);
    }
}
BENCHMARK(BM_Plain_Insert1000InOneTransaction)->Unit(benchmark::kMillisecond);

void BM_Engine_KeyedSelect10000(benchmark::State& state) {
    EngineDb e(10000);
    const QString sql = QStringLiteral("Select * From 患者 Where (ID = 5000)");
    Row r;
    for (auto _ : state) {
        for (int k = 0; k < 10000; ++k) {
            auto rs = e.cn.OpenRecordset(sql);
            ReadEngineRow(*rs, &r);
            benchmark::DoNotOptimize(r);
        }
    }
}
BENCHMARK(BM_Engine_KeyedSelect10000)->Unit(benchmark::kMillisecond);

void BM_Plain_KeyedSelect10000(benchmark::State& state) {
    PlainDb p(10000);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(p.db, "SELECT * FROM \"患者\" WHERE (\"ID\" = 5000)", -1, &st, nullptr);
    Row r;
    for (auto _ : state) {
        for (int k = 0; k < 10000; ++k) {
            sqlite3_reset(st);
            while (sqlite3_step(st) == SQLITE_ROW) ReadPlainRow(st, &r);
            benchmark::DoNotOptimize(r);
        }
    }
    sqlite3_finalize(st);
}
BENCHMARK(BM_Plain_KeyedSelect10000)->Unit(benchmark::kMillisecond);

void BM_Engine_Scan10000(benchmark::State& state) {
    EngineDb e(10000);
    Row r;
    for (auto _ : state) {
        auto rs = e.cn.OpenRecordset(QStringLiteral("Select * From 患者 Order By ID"));
        for (; !rs->EOF_(); rs->MoveNext()) {
            r.id = rs->Field(0).toLongLong();
            r.name = rs->Field(1).toString();
            r.points = rs->Field(3).toDouble();
            benchmark::DoNotOptimize(r);
        }
    }
}
BENCHMARK(BM_Engine_Scan10000)->Unit(benchmark::kMillisecond);

void BM_Plain_Scan10000(benchmark::State& state) {
    PlainDb p(10000);
    Row r;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(p.db, "SELECT * FROM \"患者\" ORDER BY \"ID\"", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ReadPlainRow(st, &r);
            benchmark::DoNotOptimize(r);
        }
        sqlite3_finalize(st);
    }
}
BENCHMARK(BM_Plain_Scan10000)->Unit(benchmark::kMillisecond);

// The column list of a table of 200,000 rows (the insert statements of the letter store and the
// bridges build on it): from the definition, so it should take well under 1 ms.
void BM_Engine_FieldListOf200000Rows(benchmark::State& state) {
    EngineDb e(200000);
    for (auto _ : state) {
        const QString list = Rtn_GetFieldList(&e.cn, QStringLiteral("患者"));
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_Engine_FieldListOf200000Rows)->Unit(benchmark::kMicrosecond);

// 100,000 Japanese names (hiragana, katakana, half-width kana, kanji, Latin) sorted in the
// Japanese order, against plain SQLite sorting the same texts without it (goal: within 2x).
QStringList JapaneseNames(int n) {
    const QString kana = QStringLiteral("あいうえおかきくけこがぎぐげごさしすせそたちつてとなにぬねのはひふへほばぱまみむめもやゆよらりるれろわん");
    const QString kata = QStringLiteral("アイウエオカキクケコガギグゲゴサシスセソタチツテトナニヌネノハヒフヘホバパマミムメモヤユヨラリルレロワンー");
    const QString half = QStringLiteral("ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝ");
    const QString kanji = QStringLiteral("青木伊藤上田江藤大野加藤木村工藤小林佐藤鈴木高橋田中中村西山野口橋本林藤田松本山田吉田渡辺環検病院眼科内科");
    const QString latin = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const QString* sets[] = {&kana, &kata, &half, &kanji, &latin};
    QRandomGenerator rng(4711);
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString& set = *sets[rng.bounded(5)];
        QString name;
        const int len = static_cast<int>(rng.bounded(2, 8));
        for (int k = 0; k < len; ++k) name += set[static_cast<int>(rng.bounded(set.size()))];
        out << name;
    }
    return out;
}

void BM_Engine_SortJapanese100000(benchmark::State& state) {
    ScopedRoot root;
    plat::CreateFolder(QStringLiteral("c:\b"));
    CreateDatabase(QStringLiteral("c:\b\n.mdb"));
    Connection cn;
    cn.OpenPath(QStringLiteral("c:\b\n.mdb"));
    cn.Execute(QStringLiteral("Create Table 名簿 (ID Long, 名前 Text(50))"));
    const QStringList names = JapaneseNames(100000);
    cn.BeginTrans();
    for (int i = 0; i < names.size(); ++i)
        cn.Execute(QStringLiteral("Insert Into 名簿 (ID, 名前) Values (?, ?)"), {{QString(), plat::Value(i)}, {QString(), plat::Value(names[i])}});
    cn.CommitTrans();
    for (auto _ : state) {
        auto rs = cn.OpenRecordset(QStringLiteral("Select 名前 From 名簿 Order By 名前"));
        benchmark::DoNotOptimize(rs->RecordCount());
    }
}
BENCHMARK(BM_Engine_SortJapanese100000)->Unit(benchmark::kMillisecond);

void BM_Plain_Sort100000(benchmark::State& state) {
    ScopedRoot root;
    sqlite3* db = nullptr;
    sqlite3_open((root.path() + QStringLiteral("/plain.db")).toUtf8().constData(), &db);
    sqlite3_exec(db, "CREATE TABLE names (id INTEGER, name TEXT)", nullptr, nullptr, nullptr);
    const QStringList names = JapaneseNames(100000);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO names VALUES (?1, ?2)", -1, &ins, nullptr);
    for (int i = 0; i < names.size(); ++i) {
        sqlite3_bind_int(ins, 1, i);
        sqlite3_bind_text16(ins, 2, names[i].utf16(), static_cast<int>(names[i].size() * 2), SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM names ORDER BY name", -1, &st, nullptr);
        std::vector<QString> rows;
        rows.reserve(100000);
        while (sqlite3_step(st) == SQLITE_ROW)
            rows.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0)));
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(rows.size());
    }
    sqlite3_close(db);
}
BENCHMARK(BM_Plain_Sort100000)->Unit(benchmark::kMillisecond);

} // namespace

// ---- Side by side: the engine and its floor in the same run -------------------------------
// Each iteration runs a batch through the engine (a statement text as the programs build it)
// and the same work on plain SQLite (one prepared statement, values bound), and the counters
// give both times and their ratio, so the load of a shared machine falls on both alike.
namespace side {

struct Pair {
    double engine = 0, plain = 0;   // seconds
    void Report(benchmark::State& state, int perBatch) const {
        const double n = static_cast<double>(state.iterations()) * perBatch;
        state.counters["engine_us"] = engine / n * 1e6;
        state.counters["plain_us"] = plain / n * 1e6;
        state.counters["ratio"] = plain > 0 ? engine / plain : 0;
    }
};

using bench::PlainText;
using bench::Timed;

sqlite3_stmt* PlainPrepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    return st;
}

// A patient by chart number, each time another one: a new text of one shape.
void BM_Side_KeyedSelectOfAPatient(benchmark::State& state) {
    EngineDb e(10000);
    PlainDb p(10000);
    sqlite3_stmt* st = PlainPrepare(p.db, "SELECT * FROM \"患者\" WHERE (\"ID\" = ?1)");
    Pair t;
    Row r;
    int k = 0;
    constexpr int kBatch = 200;
    for (auto _ : state) {
        const int base = k;
        t.engine += Timed([&] {
            for (int i = 0; i < kBatch; ++i) {
                auto rs = e.cn.OpenRecordset(QStringLiteral("Select * From 患者 Where (ID = %1)").arg((base + i) * 37 % 10000));
                ReadEngineRow(*rs, &r);
                benchmark::DoNotOptimize(r);
            }
        });
        t.plain += Timed([&] {
            for (int i = 0; i < kBatch; ++i) {
                // the floor builds its text as well (the programs do), then binds the value
                const QString text = QStringLiteral("Select * From 患者 Where (ID = %1)").arg((base + i) * 37 % 10000);
                benchmark::DoNotOptimize(text);
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, (base + i) * 37 % 10000);
                while (sqlite3_step(st) == SQLITE_ROW) ReadPlainRow(st, &r);
                benchmark::DoNotOptimize(r);
            }
        });
        k += kBatch;
    }
    sqlite3_finalize(st);
    t.Report(state, kBatch);
}
BENCHMARK(BM_Side_KeyedSelectOfAPatient)->Unit(benchmark::kMillisecond);

// The same statement text run again (a statement in a loop, a refresh).
void BM_Side_SecondRun(benchmark::State& state) {
    EngineDb e(10000);
    PlainDb p(10000);
    sqlite3_stmt* st = PlainPrepare(p.db, "SELECT * FROM \"患者\" WHERE (\"ID\" = ?1)");
    const QString sql = QStringLiteral("Select * From 患者 Where (ID = 5000)");
    Pair t;
    Row r;
    constexpr int kBatch = 200;
    for (auto _ : state) {
        t.engine += Timed([&] {
            for (int i = 0; i < kBatch; ++i) {
                auto rs = e.cn.OpenRecordset(sql);
                ReadEngineRow(*rs, &r);
                benchmark::DoNotOptimize(r);
            }
        });
        t.plain += Timed([&] {
            for (int i = 0; i < kBatch; ++i) {
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, 5000);
                while (sqlite3_step(st) == SQLITE_ROW) ReadPlainRow(st, &r);
                benchmark::DoNotOptimize(r);
            }
        });
    }
    sqlite3_finalize(st);
    t.Report(state, kBatch);
}
BENCHMARK(BM_Side_SecondRun)->Unit(benchmark::kMillisecond);

// Not the engine: plain SQLite on the engine's own file (where a Long key is an index beside the
// rowid, as the engine declares it) against plain SQLite on the floor's table (the key is the
// rowid). The ratio is the part of the keyed selects' ratio that the table's form accounts for.
void BM_Side_KeyedSelectFloorOnTheEngineTable(benchmark::State& state) {
    EngineDb e(10000);
    const QString engineFile = plat::ToLocal(QStringLiteral("c:\\b\\e.mdb"));
    PlainDb p(10000);
    sqlite3* db = nullptr;
    sqlite3_open_v2(engineFile.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_busy_timeout(db, 3000);
    sqlite3_exec(db, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
    sqlite3_stmt* onEngine = PlainPrepare(db, "SELECT * FROM \"患者\" WHERE (\"ID\" = ?1)");
    sqlite3_stmt* st = PlainPrepare(p.db, "SELECT * FROM \"患者\" WHERE (\"ID\" = ?1)");
    if (!onEngine || !st) state.SkipWithError("statements not prepared");
    Pair t;
    Row r;
    int k = 0;
    constexpr int kBatch = 200;
    auto run = [&](sqlite3_stmt* s, int base) {
        for (int i = 0; i < kBatch; ++i) {
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, (base + i) * 37 % 10000);
            while (sqlite3_step(s) == SQLITE_ROW) ReadPlainRow(s, &r);
            benchmark::DoNotOptimize(r);
        }
    };
    for (auto _ : state) {
        const int base = k;
        t.engine += Timed([&] { run(onEngine, base); });
        t.plain += Timed([&] { run(st, base); });
        k += kBatch;
    }
    sqlite3_finalize(onEngine);
    sqlite3_finalize(st);
    sqlite3_close(db);
    t.Report(state, kBatch);
}
BENCHMARK(BM_Side_KeyedSelectFloorOnTheEngineTable)->Unit(benchmark::kMillisecond);

// Plain SQLite on the table as the engine declares it (the Long key an index of its own, the
// length check of a text): the same bound insert, to tell the table's share of the ratio from
// the engine's own.
struct EngineTableDb {
    ScopedRoot root;
    sqlite3* db = nullptr;
    EngineTableDb() {
        plat::CreateFolder(QStringLiteral("c:\\t"));
        CreateDatabase(QStringLiteral("c:\\t\\t.mdb"));
        {
            Connection cn;
            cn.OpenPath(QStringLiteral("c:\\t\\t.mdb"));
            cn.Execute(QString::fromUtf8(kAccessDdl));
        }
        sqlite3_open_v2(plat::ToLocal(QStringLiteral("c:\\t\\t.mdb")).toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr);
        plat::jet::detail::RegisterFunctions(db);   // the text order and the functions its checks call
        sqlite3_busy_timeout(db, 3000);
        sqlite3_exec(db, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
    }
    ~EngineTableDb() { sqlite3_close(db); }
};

// Inserts as the programs write them, "Insert … Values (…)" and "Insert … Select v1, v2, …",
// each its own text, in one transaction; the floor binds the values into one statement. Also
// shown: the same bound insert on the engine's own table (table_us, and the engine against it,
// ratio_table).
template <bool Select>
void SideInsert(benchmark::State& state) {
    EngineDb e(0);
    PlainDb p(0);
    EngineTableDb tdb;
    sqlite3_stmt* st = PlainPrepare(p.db, "INSERT INTO \"患者\" (\"ID\", \"氏名\", \"受診日\", \"点数\") VALUES (?1, ?2, ?3, ?4)");
    sqlite3_stmt* tst = PlainPrepare(tdb.db, "INSERT INTO \"患者\" (\"ID\", \"氏名\", \"受診日\", \"点数\") VALUES (?1, ?2, ?3, ?4)");
    double table = 0;
    Pair t;
    int base = 0;
    constexpr int kBatch = 500;
    QStringList texts;
    std::vector<QString> names;
    for (auto _ : state) {
        // each side's input made beforehand: the statement texts, the values
        texts.clear();
        names.clear();
        for (int i = base; i < base + kBatch; ++i) {
            texts << (Select ? QStringLiteral("Insert Into 患者 (ID, 氏名, 受診日, 点数) Select %1, '患者%1', #2023/04/01#, %2").arg(i).arg(i * 0.5)
                             : QStringLiteral("Insert Into 患者 (ID, 氏名, 受診日, 点数) Values (%1, '患者%1', #2023/04/01#, %2)").arg(i).arg(i * 0.5));
            names.push_back(QStringLiteral("患者%1").arg(i));
        }
        t.engine += Timed([&] {
            e.cn.BeginTrans();
            for (const QString& sql : texts) e.cn.Execute(sql);
            e.cn.CommitTrans();
        });
        t.plain += Timed([&] {
            sqlite3_exec(p.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (int i = base; i < base + kBatch; ++i) {
                const QByteArray n8 = names[static_cast<size_t>(i - base)].toUtf8();
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, i);
                sqlite3_bind_text(st, 2, n8.constData(), static_cast<int>(n8.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 3, "2023-04-01 00:00:00", 19, SQLITE_STATIC);
                sqlite3_bind_double(st, 4, i * 0.5);
                sqlite3_step(st);
            }
            sqlite3_exec(p.db, "COMMIT", nullptr, nullptr, nullptr);
        });
        table += Timed([&] {
            sqlite3_exec(tdb.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (int i = base; i < base + kBatch; ++i) {
                const QByteArray n8 = names[static_cast<size_t>(i - base)].toUtf8();
                sqlite3_reset(tst);
                sqlite3_bind_int64(tst, 1, i);
                sqlite3_bind_text(tst, 2, n8.constData(), static_cast<int>(n8.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(tst, 3, "2023-04-01 00:00:00", 19, SQLITE_STATIC);
                sqlite3_bind_double(tst, 4, i * 0.5);
                sqlite3_step(tst);
            }
            sqlite3_exec(tdb.db, "COMMIT", nullptr, nullptr, nullptr);
        });
        base += kBatch;
    }
    sqlite3_finalize(st);
    sqlite3_finalize(tst);
    t.Report(state, kBatch);
    state.counters["table_us"] = table / (static_cast<double>(state.iterations()) * kBatch) * 1e6;
    state.counters["ratio_table"] = table > 0 ? t.engine / table : 0;
}
void BM_Side_InsertValues(benchmark::State& state) { SideInsert<false>(state); }
void BM_Side_InsertSelectOfLiterals(benchmark::State& state) { SideInsert<true>(state); }
BENCHMARK(BM_Side_InsertValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Side_InsertSelectOfLiterals)->Unit(benchmark::kMillisecond);

// A statement of a shape never seen before: translated, prepared and run (goal: under 50 µs).
void BM_Side_FirstRun(benchmark::State& state) {
    EngineDb e(1000);
    int k = 0;
    double total = 0;
    for (auto _ : state) {
        const QString sql = QStringLiteral("Select ID, 氏名 As 名%1, 受診日 From 患者 Where (ID = 500)").arg(k++);
        total += Timed([&] {
            auto rs = e.cn.OpenRecordset(sql);
            benchmark::DoNotOptimize(rs->Field(1).toString());
        });
    }
    state.counters["first_run_us"] = total / static_cast<double>(state.iterations()) * 1e6;
}
BENCHMARK(BM_Side_FirstRun)->Unit(benchmark::kMicrosecond);

} // namespace side
