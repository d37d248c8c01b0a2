#define QT_USE_QSTRINGBUILDER
#include "bar/bridges/basPatientDb.h"

#include "bar/bridges/basDeviceLine.h"
#include "bar/bridges/basHanei.h"
#include "bar/startup/basPublic.h"
#include "common/basFunction.h"

#include <QDateTime>

// The patient rows are written with statements of "?" parameters and bound values, so a run of
// many patients prepares each statement once; the literal forms serve the other writers.
namespace bridges::sql {

QString Text(const QString& s) {
    QString out = s;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString TextOrNull(const QString& s) { return s.isEmpty() ? QStringLiteral("Null") : Text(s); }

QString Date(const QDateTime& t) {
    // The rows of one second share their text.
    thread_local QDateTime last;
    thread_local QString text;
    if (t != last || text.isEmpty()) {
        text = QLatin1Char('#') + t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QLatin1Char('#');
        last = t;
    }
    return text;
}

void Write(plat::jet::Connection& db, const QString& table, bool exists, const QString& keyColumn, const QString& keyLiteral,
           const Assignments& values) {
    QString sql;
    if (exists) {
        if (values.empty()) return;
        sql.reserve(256);
        sql += QStringLiteral("Update ") % table % QStringLiteral(" Set ");
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) sql += QStringLiteral(", ");
            sql += values[i].first % QStringLiteral(" = ") % values[i].second;
        }
        sql += QStringLiteral(" Where ") % keyColumn % QStringLiteral(" = ") % keyLiteral;
    } else {
        QString cols = keyColumn, vals = keyLiteral;
        cols.reserve(256);
        vals.reserve(256);
        for (const auto& [c, v] : values) {
            cols += QStringLiteral(", ") % c;
            vals += QStringLiteral(", ") % v;
        }
        sql = QStringLiteral("Insert Into ") + table + QStringLiteral(" (") + cols + QStringLiteral(") Values (") + vals +
              QLatin1Char(')');
    }
    db.Execute(sql);
}

namespace {

using plat::jet::Param;
using plat::jet::Params;

void Bind(Params& ps, const Values& values) {
    for (const auto& [c, v] : values) ps.push_back(Param{QString(), v});
}

void UpdateRow(plat::jet::Connection& db, const QString& table, const QString& keyColumn, const plat::Value& key,
               const Values& values) {
    QString sql;
    sql.reserve(64 + 24 * static_cast<qsizetype>(values.size()));
    sql += QStringLiteral("Update ") % table % QStringLiteral(" Set ");
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) sql += QStringLiteral(", ");
        sql += values[i].first % QStringLiteral(" = ?");
    }
    sql += QStringLiteral(" Where ") % keyColumn % QStringLiteral(" = ?");
    Params ps;
    ps.reserve(values.size() + 1);
    Bind(ps, values);
    ps.push_back(Param{QString(), key});
    db.Execute(sql, ps);
}

void InsertRow(plat::jet::Connection& db, const QString& table, const QString& keyColumn, const plat::Value& key,
               const Values& values) {
    QString sql;
    sql.reserve(64 + 28 * static_cast<qsizetype>(values.size()));
    sql += QStringLiteral("Insert Into ") % table % QStringLiteral(" (") % keyColumn;
    for (const auto& [c, v] : values) sql += QStringLiteral(", ") % c;
    sql += QStringLiteral(") Values (?");
    for (size_t i = 0; i < values.size(); ++i) sql += QStringLiteral(", ?");
    sql += QLatin1Char(')');
    Params ps;
    ps.reserve(values.size() + 1);
    ps.push_back(Param{QString(), key});
    Bind(ps, values);
    db.Execute(sql, ps);
}

} // namespace

bool KeyExists(plat::jet::Connection& db, const QString& table, const QString& keyColumn, const plat::Value& key) {
    auto rs = db.OpenRecordset(QStringLiteral("Select ") % keyColumn % QStringLiteral(" From ") % table % QStringLiteral(" Where ") %
                                   keyColumn % QStringLiteral(" = ?"),
                               plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly, Params{Param{QString(), key}});
    return !rs->EOF_();
}

void WriteRow(plat::jet::Connection& db, const QString& table, bool exists, const QString& keyColumn,
              const plat::Value& key, const Values& values) {
    if (exists) {
        if (!values.empty()) UpdateRow(db, table, keyColumn, key, values);
    } else {
        InsertRow(db, table, keyColumn, key, values);
    }
}

QDateTime Seconds(const QDateTime& t) {
    const int ms = t.time().msec();
    return ms ? t.addMSecs(-ms) : t;
}

} // namespace bridges::sql

namespace {

using P = PatientRecord;
using plat::Value;
namespace sql = bridges::sql;

QString S(const char* s) { return QString::fromUtf8(s); }

// Field 7 as "yyyy/mm/dd" into the column when it is a date; the column is left alone otherwise.
void AddBirth(sql::Values& a, const char* column, const PatientRecord& p) {
    QDate d;
    if (lines::BirthDate(p, &d)) a.emplace_back(S(column), Value(d.toString(QStringLiteral("yyyy/MM/dd"))));
}

// The time of the rows of one second.
Value RenewTime() {
    thread_local QDateTime last;
    thread_local Value value;
    const QDateTime now = sql::Seconds(bridges::Now());
    if (now != last || value.isEmpty()) {
        last = now;
        value = Value(now);
    }
    return value;
}

// Updates the row of the key, or adds it when the table has none: added, it also gets the
// values only a new row takes.
void UpdateOrAdd(plat::jet::Connection& db, const QString& table, const QString& keyColumn, const Value& key,
                 sql::Values& values, const std::initializer_list<const char*>& newRowOnly = {}) {
    const bool exists = sql::KeyExists(db, table, keyColumn, key);
    if (!exists)
        for (const char* c : newRowOnly) values.emplace_back(S(c), Value(QString()));
    sql::WriteRow(db, table, exists, keyColumn, key, values);
}

} // namespace

bool Rtn_WritePersonal(plat::jet::Connection& db) {
    const PatientRecord& p = gBar().gOutPatient;
    const Value key(lines::ChartDigits(p));   // compared as a text
    sql::Values a = {{QStringLiteral("Name"), Value(p[P::Name].left(30))}, {QStringLiteral("Kana"), Value(p[P::Kana].left(30))},
                     {QStringLiteral("Sex"), Value(p[P::Sex])}};
    AddBirth(a, "Birth", p);
    a.emplace_back(QStringLiteral("Tel"), Value(p[P::Tel].left(15)));
    a.emplace_back(QStringLiteral("Postal"), Value(p[P::Postal].left(8)));
    a.emplace_back(QStringLiteral("FullAddress"), Value(p[P::Address].left(50)));
    a.emplace_back(QStringLiteral("RenewDate"), RenewTime());
    UpdateOrAdd(db, QStringLiteral("tblMasPersonal"), QStringLiteral("PersonalID"), key, a);
    return true;
}

bool Rtn_WriteReservationPatient(plat::jet::Connection& db) {
    const PatientRecord& p = gBar().gOutPatient;
    const Value key(lines::ChartDigits(p).toLongLong());   // compared as a number
    sql::Values a;
    const auto put = [&a](const char* column, const QString& v) {
        if (!v.isEmpty()) a.emplace_back(S(column), Value(v));
    };
    put("Name", p[P::Name].left(30));
    put("Kana", p[P::Kana].left(30));
    put("Sex", p[P::Sex]);
    AddBirth(a, "Birth", p);
    put("Tel", p[P::Tel].left(15));
    put("Postal", p[P::Postal].left(8));
    put("FullAddress", p[P::Address].left(50));
    UpdateOrAdd(db, QStringLiteral("tblMasPatient"), QStringLiteral("KarteNo"), key, a);
    return true;
}

bool Rtn_WriteFitness(plat::jet::Connection& db) {
    const PatientRecord& p = gBar().gOutPatient;
    const Value key(lines::ChartDigits(p).toLongLong());   // compared as a number
    sql::Values a = {{QStringLiteral("pname"), Value(p[P::Name].left(30))}, {QStringLiteral("pfuri"), Value(p[P::Kana].left(30))},
                     {QStringLiteral("psex"), Value(p[P::Sex])}};
    AddBirth(a, "pbirth", p);
    a.emplace_back(QStringLiteral("ptel1"), Value(p[P::Tel].left(15)));
    a.emplace_back(QStringLiteral("pzip"), Value(p[P::Postal].left(8)));
    a.emplace_back(QStringLiteral("pjusho1"), Value(p[P::Address1]));
    a.emplace_back(QStringLiteral("pjusho2"), Value(p[P::Address2]));
    UpdateOrAdd(db, QStringLiteral("PER"), QStringLiteral("pcode"), key, a,
                {"ptel2", "pmail", "ppass", "pkname", "pktel", "pshaban", "pshaban2", "pshaban3", "pbiko1", "pbiko2", "pkbusho",
                 "pkzip", "pkjusho1", "pkjusho2", "pknai", "pmokuteki"});
    return true;
}
