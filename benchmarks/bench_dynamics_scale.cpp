// The statements that search the Dynamics database by chart number and by visit date, on a
// clinic of 10,000 patients and on one of 100,000, in turn in one loop. With the indexes that a
// clinic's database has, a search costs what it finds, not what the table holds: each benchmark
// prints both figures and their ratio (aim: at most 2).
//
// Each clinic has one visit per patient on average (some patients have several), thirty visits a
// day (a clinic ten times as large has a history ten times as long), and two prescription lines
// per visit.
#include "fixtures/DynamicsDb.h"
#include "platform/Jet.h"
#include "platform/Paths.h"

#include <QDate>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <memory>

namespace {

using plat::jet::Connection;

constexpr int kVisitsPerDay = 30;
const QDate kFirstDay(2000, 1, 4);

struct Clinic {
    long patients = 0;
    std::unique_ptr<Connection> cn;
};

QTemporaryDir& Root() {
    static QTemporaryDir dir;
    return dir;
}

long KarteNo(long patient) { return patient * 10 + 1; }
// The patient of visit v: spread over the clinic, so that some have several visits.
long PatientOfVisit(long v, long patients) { return (v * 7919) % patients + 1; }
QDate DayOfVisit(long v) { return kFirstDay.addDays((v - 1) / kVisitsPerDay); }
QString JetDate(const QDate& d) { return QLatin1Char('#') + d.toString(QStringLiteral("yyyy/MM/dd")) + QLatin1Char('#'); }

Clinic& ClinicOf(long patients) {
    static std::map<long, Clinic> clinics;
    Clinic& c = clinics[patients];
    if (c.cn) return c;
    plat::SetRoot(Root().path());
    const QString path = QStringLiteral("c:\\scale\\%1\\DATA.mdb").arg(patients);
    fixtures::CreateDynamicsServerDb(path);
    c.patients = patients;
    c.cn = std::make_unique<Connection>();
    fixtures::OpenDb(*c.cn, path);
    Connection& cn = *c.cn;
    cn.BeginTrans();
    for (long p = 1; p <= patients; ++p)
        cn.Execute(QStringLiteral("Insert Into 患者マスター (カルテ番号, 氏名, フリガナ, 性別コード) Values (%1, '患者 %2', 'ｶﾝｼﾞｬ %2', %3)")
                       .arg(KarteNo(p))
                       .arg(p)
                       .arg(p % 2 + 1));
    for (long v = 1; v <= patients; ++v) {
        const long karte = KarteNo(PatientOfVisit(v, patients));
        cn.Execute(QStringLiteral("Insert Into 受診 (受診コード, カルテ番号, 受診日, 医師コード, 保険番号) Values (%1, %2, %3, 1, 1)")
                       .arg(v)
                       .arg(karte)
                       .arg(JetDate(DayOfVisit(v))));
        for (int line = 1; line <= 2; ++line)
            cn.Execute(QStringLiteral("Insert Into 受診投薬 (受診コード, カルテ番号, 順番, 薬コード, 薬名, 数量, 区分) "
                                      "Values (%1, %2, %3, %4, '薬 %4', 3, '内服')")
                           .arg(v)
                           .arg(karte)
                           .arg(line)
                           .arg(100 + (v + line) % 50));
    }
    cn.CommitTrans();
    return c;
}

// Opens the statement and reads every field of every row, as the programs do.
long ReadAll(Connection& cn, const QString& sql) {
    auto rs = cn.OpenRecordset(sql);
    long rows = 0;
    while (!rs->EOF_()) {
        for (int i = 0; i < rs->FieldCount(); ++i) benchmark::DoNotOptimize(rs->Field(i));
        ++rows;
        rs->MoveNext();
    }
    rs->Close();
    return rows;
}

// Runs the statement that make(clinic, n) gives on both clinics in turn.
template <class Make>
void SmallAgainstLarge(benchmark::State& state, Make make) {
    Clinic& small = ClinicOf(10000);
    Clinic& large = ClinicOf(100000);
    using Clock = std::chrono::steady_clock;
    double smallSeconds = 0, largeSeconds = 0;
    long long n = 0;
    long rowsSmall = 0, rowsLarge = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        rowsSmall += ReadAll(*small.cn, make(small, n));
        const auto t1 = Clock::now();
        rowsLarge += ReadAll(*large.cn, make(large, n));
        const auto t2 = Clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        const double l = std::chrono::duration<double>(t2 - t1).count();
        smallSeconds += s;
        largeSeconds += l;
        state.SetIterationTime(l);
        ++n;
    }
    if (n > 0) {
        state.counters["us_10k"] = smallSeconds / static_cast<double>(n) * 1e6;
        state.counters["us_100k"] = largeSeconds / static_cast<double>(n) * 1e6;
        state.counters["ratio"] = largeSeconds / smallSeconds;
        state.counters["rows_10k"] = static_cast<double>(rowsSmall) / static_cast<double>(n);
        state.counters["rows_100k"] = static_cast<double>(rowsLarge) / static_cast<double>(n);
    }
}

// A patient's visits, newest first (the visit list of the letter editor).
void BM_VisitsOfAPatientByChartNumber(benchmark::State& state) {
    SmallAgainstLarge(state, [](const Clinic& c, long long n) {
        const long karte = KarteNo(PatientOfVisit(n % 997 + 1, c.patients));
        return QStringLiteral("Select カルテ番号, 受診コード, 受診日 From 受診 Where (カルテ番号 = %1) Order By 受診日 Desc, 受診コード Desc")
            .arg(karte);
    });
}
BENCHMARK(BM_VisitsOfAPatientByChartNumber)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The lines of one visit.
void BM_LinesOfAVisit(benchmark::State& state) {
    SmallAgainstLarge(state, [](const Clinic&, long long n) {
        return QStringLiteral("Select 受診コード, カルテ番号, 順番, 薬コード, 薬名, 数量, 区分 From 受診投薬 Where (受診コード = %1) Order By 順番")
            .arg(n % 997 + 1);
    });
}
BENCHMARK(BM_LinesOfAVisit)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A patient's record by chart number.
void BM_PatientByChartNumber(benchmark::State& state) {
    SmallAgainstLarge(state, [](const Clinic&, long long n) {
        return QStringLiteral("Select * From 患者マスター Where (カルテ番号 = %1)").arg(KarteNo(n % 997 + 1));
    });
}
BENCHMARK(BM_PatientByChartNumber)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The prescription lines of the visits of one day, by visit date (the prescription count).
void BM_PrescriptionsOfADayByVisitDate(benchmark::State& state) {
    SmallAgainstLarge(state, [](const Clinic&, long long n) {
        const QDate day = kFirstDay.addDays(n % 300);
        return QStringLiteral("Select Count(受診投薬.受診コード) As 処方せん枚数 From 受診投薬 Inner Join 受診 On 受診投薬.受診コード = 受診.受診コード "
                              "Where (受診.受診日 Between #%1 00:00:00# And #%1 23:59:59#) And (受診投薬.薬コード In (101, 102, 103))")
            .arg(day.toString(QStringLiteral("yyyy/MM/dd")));
    });
}
BENCHMARK(BM_PrescriptionsOfADayByVisitDate)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The visits of one day, by visit date.
void BM_VisitsOfADayByVisitDate(benchmark::State& state) {
    SmallAgainstLarge(state, [](const Clinic&, long long n) {
        const QDate day = kFirstDay.addDays(n % 300);
        return QStringLiteral("Select 受診コード, カルテ番号, 受診日 From 受診 Where (受診日 = %1) Order By 受診コード").arg(JetDate(day));
    });
}
BENCHMARK(BM_VisitsOfADayByVisitDate)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
