// The statements the programs run on the Dynamics server database, through the engine and, in
// the same iteration, through plain SQLite on the same file (the Japanese order registered, one
// prepared statement, its values bound), each side reading every row into program values: whole
// numbers, texts and dates (a date as a date, not as its text). Each prints both times and their
// ratio.
//
// The clinic: 10,000 patients with a registration date, two visits each (thirty a day), two
// prescription lines a visit.
#include "fixtures/DynamicsDb.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/jet/JetInternal.h"

#include <QDate>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include "PlainSide.h"

#include <sqlite3.h>
#include <ctime>
#include <memory>

namespace {

using plat::jet::Connection;

constexpr long kPatients = 10000;
constexpr long kVisits = 2 * kPatients;
const QDate kFirstDay(2020, 1, 6);

long KarteNo(long patient) { return patient * 10 + 1; }
long PatientOfVisit(long v) { return (v * 7919) % kPatients + 1; }
QDate DayOfVisit(long v) { return kFirstDay.addDays((v - 1) / 30); }

// Kana of a patient: a spread of the syllables, so that the Japanese order has work to do.
QString KanaOf(long p) {
    static const QString kana = QStringLiteral("ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝ");
    QString s;
    long x = p * 2654435761L % 1000003;
    for (int i = 0; i < 5; ++i) {
        s += kana[static_cast<int>(x % kana.size())];
        x /= kana.size();
    }
    return s + QStringLiteral(" ﾀﾛｳ");
}

struct Clinic {
    QTemporaryDir root;   // removed with the run
    QString local;        // the database file
    std::unique_ptr<Connection> cn;
    sqlite3* plain = nullptr;

    Clinic() {
        plat::SetRoot(root.path());
        const QString path = QStringLiteral("c:\\DynaData\\DATA.mdb");
        fixtures::CreateDynamicsServerDb(path);
        local = plat::ToLocal(path);
        cn = std::make_unique<Connection>();
        fixtures::OpenDb(*cn, path);
        cn->BeginTrans();
        for (long p = 1; p <= kPatients; ++p)
            cn->Execute(QStringLiteral("Insert Into 患者マスター (カルテ番号, 氏名, フリガナ, 性別コード, 郵便番号, 住所１, TEL, 登録日) "
                                       "Values (%1, '患者 %2', '%3', %4, '100-0001', '東京都千代田区千代田%2', '03-1111-2222', #%5#)")
                            .arg(KarteNo(p))
                            .arg(p)
                            .arg(KanaOf(p))
                            .arg(p % 2 + 1)
                            .arg(QDate(2000, 1, 1).addDays(p % 7000).toString(QStringLiteral("yyyy/MM/dd"))));
        for (long v = 1; v <= kVisits; ++v) {
            const long karte = KarteNo(PatientOfVisit(v));
            cn->Execute(QStringLiteral("Insert Into 受診 (受診コード, カルテ番号, 受診日, 医師コード, 保険番号) Values (%1, %2, #%3#, 1, 1)")
                            .arg(v)
                            .arg(karte)
                            .arg(DayOfVisit(v).toString(QStringLiteral("yyyy/MM/dd"))));
            for (int line = 1; line <= 2; ++line)
                cn->Execute(QStringLiteral("Insert Into 受診投薬 (受診コード, カルテ番号, 順番, 薬コード, 薬名, 数量, 区分) "
                                           "Values (%1, %2, %3, %4, '薬 %4', 3, '内服')")
                                .arg(v)
                                .arg(karte)
                                .arg(line)
                                .arg(100 + (v + line) % 50));
        }
        cn->CommitTrans();
        sqlite3_open_v2(local.toUtf8().constData(), &plain, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        plat::jet::detail::RegisterFunctions(plain);   // the Japanese order
        sqlite3_busy_timeout(plain, 3000);
        sqlite3_exec(plain, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
    }
    ~Clinic() {
        sqlite3_close(plain);
        cn.reset();
        plat::SetRoot(QString());
    }
};

Clinic& TheClinic() {
    static Clinic c;
    return c;
}

using bench::PlainText;
using bench::Timed;
int Digits(const unsigned char* p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
    return v;
}
// A stored date "yyyy-mm-dd hh:nn:ss" as a date and a time.
std::pair<QDate, QTime> PlainDate(sqlite3_stmt* st, int col) {
    const unsigned char* p = sqlite3_column_text(st, col);
    if (!p || sqlite3_column_bytes(st, col) != 19) return {};
    return {QDate(Digits(p, 4), Digits(p + 5, 2), Digits(p + 8, 2)), QTime(Digits(p + 11, 2), Digits(p + 14, 2), Digits(p + 17, 2))};
}

// Per field: how each side reads it.
enum class Kind { Whole, Real, Text, Date };

long ReadEngine(Connection& cn, const QString& sql, const std::vector<Kind>& kinds) {
    auto rs = cn.OpenRecordset(sql);
    long rows = 0;
    for (; !rs->EOF_(); rs->MoveNext()) {
        for (int i = 0; i < static_cast<int>(kinds.size()); ++i) {
            const plat::Value v = rs->Field(i);
            switch (kinds[static_cast<size_t>(i)]) {
            case Kind::Whole: benchmark::DoNotOptimize(v.toLongLong()); break;
            case Kind::Real: benchmark::DoNotOptimize(v.toDouble()); break;
            case Kind::Text: benchmark::DoNotOptimize(v.toString()); break;
            case Kind::Date: {
                const QDateTime d = v.toDateTime();
                benchmark::DoNotOptimize(d);
                break;
            }
            }
        }
        ++rows;
    }
    rs->Close();
    return rows;
}

long ReadPlain(sqlite3_stmt* st, const std::vector<Kind>& kinds) {
    long rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < static_cast<int>(kinds.size()); ++i) {
            switch (kinds[static_cast<size_t>(i)]) {
            case Kind::Whole: benchmark::DoNotOptimize(sqlite3_column_int64(st, i)); break;
            case Kind::Real: benchmark::DoNotOptimize(sqlite3_column_double(st, i)); break;
            case Kind::Text: benchmark::DoNotOptimize(PlainText(st, i)); break;
            case Kind::Date: benchmark::DoNotOptimize(PlainDate(st, i)); break;
            }
        }
        ++rows;
    }
    sqlite3_reset(st);
    return rows;
}

// Runs batch statements per iteration on each side: engine(k) gives the engine's text of the
// k-th statement, bind(st, k) binds the plain statement's values for it.
template <typename EngineText, typename Bind>
void Side(benchmark::State& state, const char* plainSql, const std::vector<Kind>& kinds, int batch, EngineText engineText,
          Bind bind) {
    Clinic& c = TheClinic();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(c.plain, plainSql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(c.plain));
        return;
    }
    double engine = 0, plain = 0;
    long engineRows = 0, plainRows = 0;
    long long k = 0;
    for (auto _ : state) {
        const long long base = k;
        engine += Timed([&] {
            for (int i = 0; i < batch; ++i) engineRows += ReadEngine(*c.cn, engineText(base + i), kinds);
        });
        plain += Timed([&] {
            for (int i = 0; i < batch; ++i) {
                bind(st, base + i);
                plainRows += ReadPlain(st, kinds);
            }
        });
        k += batch;
    }
    sqlite3_finalize(st);
    if (engineRows != plainRows) state.SkipWithError("the two sides read different rows");
    const double n = static_cast<double>(state.iterations()) * batch;
    state.counters["engine_us"] = engine / n * 1e6;
    state.counters["plain_us"] = plain / n * 1e6;
    state.counters["ratio"] = plain > 0 ? engine / plain : 0;
    state.counters["rows"] = static_cast<double>(engineRows) / n;
}

QString JetDay(const QDate& d) { return d.toString(QStringLiteral("yyyy/MM/dd")); }
QByteArray StoredDay(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")).toUtf8(); }

// The visits of a week with their dates (about 210 rows).
void BM_Side_VisitsWithDates(benchmark::State& state) {
    Side(
        state,
        "SELECT \"受診コード\", \"カルテ番号\", \"受診日\" FROM \"受診\" WHERE (\"受診日\" BETWEEN ?1 AND ?2) "
        "ORDER BY \"受診日\", \"受診コード\"",
        {Kind::Whole, Kind::Whole, Kind::Date}, 5,
        [](long long k) {
            const QDate d = kFirstDay.addDays(k % 300);
            return QStringLiteral("Select 受診コード, カルテ番号, 受診日 From 受診 Where (受診日 Between #%1# And #%2#) Order By 受診日, 受診コード")
                .arg(JetDay(d), JetDay(d.addDays(6)));
        },
        [](sqlite3_stmt* st, long long k) {
            const QDate d = kFirstDay.addDays(k % 300);
            const QByteArray a = StoredDay(d) + " 00:00:00", b = StoredDay(d.addDays(6)) + " 00:00:00";
            sqlite3_bind_text(st, 1, a.constData(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        });
}
BENCHMARK(BM_Side_VisitsWithDates)->Unit(benchmark::kMillisecond);

// A patient's prescriptions with the dates of their visits, newest first.
void BM_Side_InnerJoinWithDates(benchmark::State& state) {
    Side(
        state,
        "SELECT \"受診\".\"受診日\", \"受診投薬\".\"順番\", \"受診投薬\".\"薬名\", \"受診投薬\".\"数量\" FROM \"受診投薬\" "
        "INNER JOIN \"受診\" ON \"受診投薬\".\"受診コード\" = \"受診\".\"受診コード\" WHERE (\"受診\".\"カルテ番号\" = ?1) "
        "ORDER BY \"受診\".\"受診日\" DESC, \"受診投薬\".\"順番\"",
        {Kind::Date, Kind::Whole, Kind::Text, Kind::Real}, 100,
        [](long long k) {
            return QStringLiteral("Select 受診.受診日, 受診投薬.順番, 受診投薬.薬名, 受診投薬.数量 From 受診投薬 Inner Join 受診 On "
                                  "受診投薬.受診コード = 受診.受診コード Where (受診.カルテ番号 = %1) Order By 受診.受診日 Desc, 受診投薬.順番")
                .arg(KarteNo(k * 37 % kPatients + 1));
        },
        [](sqlite3_stmt* st, long long k) { sqlite3_bind_int64(st, 1, KarteNo(k * 37 % kPatients + 1)); });
}
BENCHMARK(BM_Side_InnerJoinWithDates)->Unit(benchmark::kMillisecond);

// Every field of one patient (Select *: texts, numbers, a date).
void BM_Side_SelectStarOfOnePatient(benchmark::State& state) {
    const std::vector<Kind> kinds = {Kind::Whole, Kind::Text, Kind::Text, Kind::Whole, Kind::Text, Kind::Whole, Kind::Whole,
                                     Kind::Whole, Kind::Text,  Kind::Text, Kind::Text,  Kind::Text, Kind::Text,  Kind::Date};
    Side(
        state, "SELECT * FROM \"患者マスター\" WHERE (\"カルテ番号\" = ?1)", kinds, 200,
        [](long long k) { return QStringLiteral("Select * From 患者マスター Where (カルテ番号 = %1)").arg(KarteNo(k * 37 % kPatients + 1)); },
        [](sqlite3_stmt* st, long long k) { sqlite3_bind_int64(st, 1, KarteNo(k * 37 % kPatients + 1)); });
}
BENCHMARK(BM_Side_SelectStarOfOnePatient)->Unit(benchmark::kMillisecond);

// Every patient in the order of the kana (the Japanese order), read as a list shows them: the
// chart number, the name and the kana of each.
void BM_Side_OrderByJapaneseText10000(benchmark::State& state) {
    Side(
        state, "SELECT \"カルテ番号\", \"氏名\", \"フリガナ\" FROM \"患者マスター\" ORDER BY \"フリガナ\" COLLATE JAPANESE",
        {Kind::Whole, Kind::Text, Kind::Text}, 1,
        [](long long) { return QStringLiteral("Select カルテ番号, 氏名, フリガナ From 患者マスター Order By フリガナ"); },
        [](sqlite3_stmt*, long long) {});
}
BENCHMARK(BM_Side_OrderByJapaneseText10000)->Unit(benchmark::kMillisecond);

// The same with every field (Select *), each read as its kind.
void BM_Side_OrderByJapaneseTextSelectStar10000(benchmark::State& state) {
    const std::vector<Kind> kinds = {Kind::Whole, Kind::Text, Kind::Text, Kind::Whole, Kind::Text, Kind::Whole, Kind::Whole,
                                     Kind::Whole, Kind::Text,  Kind::Text, Kind::Text,  Kind::Text, Kind::Text,  Kind::Date};
    Side(
        state, "SELECT * FROM \"患者マスター\" ORDER BY \"フリガナ\" COLLATE JAPANESE", kinds, 1,
        [](long long) { return QStringLiteral("Select * From 患者マスター Order By フリガナ"); }, [](sqlite3_stmt*, long long) {});
}
BENCHMARK(BM_Side_OrderByJapaneseTextSelectStar10000)->Unit(benchmark::kMillisecond);

// Forward-only reads that stop early, as a list shows its first page: the first 20 patients in
// the order of their chart numbers and the first visit of a day. The engine reads the rows as
// they are asked for; static_us is the same through a static recordset, which fills every row
// first.
long ReadFirst(plat::jet::Recordset& rs, int n) {
    long rows = 0;
    for (; rows < n && !rs.EOF_(); rs.MoveNext(), ++rows) {
        benchmark::DoNotOptimize(rs.Field(0).toLongLong());
        benchmark::DoNotOptimize(rs.Field(1).toString());
    }
    rs.Close();
    return rows;
}
void ForwardFirst(benchmark::State& state, const char* plainSql, const QString& engineSql, int n) {
    Clinic& c = TheClinic();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(c.plain, plainSql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(c.plain));
        return;
    }
    double engine = 0, plain = 0, filled = 0;
    long engineRows = 0, plainRows = 0, filledRows = 0;
    for (auto _ : state) {
        engine += Timed([&] { engineRows += ReadFirst(*c.cn->OpenRecordset(engineSql), n); });
        filled += Timed([&] { filledRows += ReadFirst(*c.cn->OpenRecordset(engineSql, plat::jet::adOpenStatic), n); });
        plain += Timed([&] {
            long rows = 0;
            for (; rows < n && sqlite3_step(st) == SQLITE_ROW; ++rows) {
                benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
                benchmark::DoNotOptimize(PlainText(st, 1));
            }
            sqlite3_reset(st);
            plainRows += rows;
        });
    }
    sqlite3_finalize(st);
    if (engineRows != plainRows || filledRows != plainRows) state.SkipWithError("the sides read different rows");
    const double k = static_cast<double>(state.iterations());
    state.counters["engine_us"] = engine / k * 1e6;
    state.counters["plain_us"] = plain / k * 1e6;
    state.counters["static_us"] = filled / k * 1e6;
    state.counters["ratio"] = plain > 0 ? engine / plain : 0;
    state.counters["rows"] = static_cast<double>(engineRows) / k;
}

void BM_Side_ForwardOnlyFirstPageOf10000(benchmark::State& state) {
    ForwardFirst(state, "SELECT \"カルテ番号\", \"氏名\" FROM \"患者マスター\" ORDER BY \"カルテ番号\"",
                 QStringLiteral("Select カルテ番号, 氏名 From 患者マスター Order By カルテ番号"), 20);
}
BENCHMARK(BM_Side_ForwardOnlyFirstPageOf10000)->Unit(benchmark::kMillisecond);

void BM_Side_ForwardOnlyFirstVisitOfADay(benchmark::State& state) {
    ForwardFirst(state,
                 "SELECT \"受診コード\", \"受診日\" FROM \"受診\" WHERE (\"受診日\" >= '2020-03-02 00:00:00') ORDER BY \"受診日\", \"受診コード\"",
                 QStringLiteral("Select 受診コード, 受診日 From 受診 Where (受診日 >= #2020/03/02#) Order By 受診日, 受診コード"), 1);
}
BENCHMARK(BM_Side_ForwardOnlyFirstVisitOfADay)->Unit(benchmark::kMillisecond);

} // namespace
