#define QT_USE_QSTRINGBUILDER
#include "bar/bridges/basPatientDb.h"

#include "bar/bridges/basDeviceLine.h"
#include "bar/bridges/basHanei.h"
#include "bar/startup/basPublic.h"
#include "common/basFunction.h"

#include <QDateTime>

// The rows are written with statements whose values are literals: the engine binds every
// literal of a statement and keeps one prepared statement per shape, so a run of many patients
// prepares each statement once.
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

bool Exists(plat::jet::Connection& db, const QString& table, const QString& keyColumn, const QString& keyLiteral) {
    auto rs = db.OpenRecordset(QStringLiteral("Select ") + keyColumn + QStringLiteral(" From ") + table + QStringLiteral(" Where ") +
                               keyColumn + QStringLiteral(" = ") + keyLiteral);
    return !rs->EOF_();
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

} // namespace bridges::sql

namespace {

using P = PatientRecord;
namespace sql = bridges::sql;

QString S(const char* s) { return QString::fromUtf8(s); }

// Field 7 as "yyyy/mm/dd" into the column when it is a date; the column is left alone otherwise.
void AddBirth(sql::Assignments& a, const char* column, const PatientRecord& p) {
    QDate d;
    if (lines::BirthDate(p, &d)) a.emplace_back(S(column), sql::Text(d.toString(QStringLiteral("yyyy/MM/dd"))));
}

} // namespace

bool Rtn_WritePersonal(plat::jet::Connection& db) {
    const PatientRecord& p = gBar().gOutPatient;
    const QString key = sql::Text(lines::ChartDigits(p));
    const QString table = QStringLiteral("tblMasPersonal"), keyColumn = QStringLiteral("PersonalID");
    const bool exists = sql::Exists(db, table, keyColumn, key);
    sql::Assignments a = {{QStringLiteral("Name"), sql::Text(p[P::Name].left(30))}, {QStringLiteral("Kana"), sql::Text(p[P::Kana].left(30))},
                          {QStringLiteral("Sex"), sql::Text(p[P::Sex])}};
    AddBirth(a, "Birth", p);
    a.emplace_back(QStringLiteral("Tel"), sql::Text(p[P::Tel].left(15)));
    a.emplace_back(QStringLiteral("Postal"), sql::Text(p[P::Postal].left(8)));
    a.emplace_back(QStringLiteral("FullAddress"), sql::Text(p[P::Address].left(50)));
    a.emplace_back(QStringLiteral("RenewDate"), sql::Date(bridges::Now()));
    sql::Write(db, table, exists, keyColumn, key, a);
    return true;
}

bool Rtn_WriteReservationPatient(plat::jet::Connection& db) {
    const PatientRecord& p = gBar().gOutPatient;
    const QString key = lines::ChartDigits(p);
    const QString table = QStringLiteral("tblMasPatient"), keyColumn = QStringLiteral("KarteNo");
    const bool exists = sql::Exists(db, table, keyColumn, key);
    sql::Assignments a;
    const auto put = [&a](const char* column, const QString& v) {
        if (!v.isEmpty()) a.emplace_back(S(column), sql::Text(v));
    };
    put("Name", p[P::Name].left(30));
    put("Kana", p[P::Kana].left(30));
    put("Sex", p[P::Sex]);
    AddBirth(a, "Birth", p);
    put("Tel", p[P::Tel].left(15));
    put("Postal", p[P::Postal].left(8));
    put("FullAddress", p[P::Address].left(50));
    sql::Write(db, table, exists, keyColumn, key, a);
    return true;
}

bool Rtn_WriteFitness(plat::jet::Connection& db) {
    const PatientRecord& p = gBar().gOutPatient;
    const QString key = lines::ChartDigits(p);
    const QString table = QStringLiteral("PER"), keyColumn = QStringLiteral("pcode");
    const bool exists = sql::Exists(db, table, keyColumn, key);
    sql::Assignments a = {{QStringLiteral("pname"), sql::Text(p[P::Name].left(30))}, {QStringLiteral("pfuri"), sql::Text(p[P::Kana].left(30))},
                          {QStringLiteral("psex"), sql::Text(p[P::Sex])}};
    AddBirth(a, "pbirth", p);
    a.emplace_back(QStringLiteral("ptel1"), sql::Text(p[P::Tel].left(15)));
    a.emplace_back(QStringLiteral("pzip"), sql::Text(p[P::Postal].left(8)));
    a.emplace_back(QStringLiteral("pjusho1"), sql::Text(p[P::Address1]));
    a.emplace_back(QStringLiteral("pjusho2"), sql::Text(p[P::Address2]));
    if (!exists) {
        for (const char* c : {"ptel2", "pmail", "ppass", "pkname", "pktel", "pshaban", "pshaban2", "pshaban3", "pbiko1",
                              "pbiko2", "pkbusho", "pkzip", "pkjusho1", "pkjusho2", "pknai", "pmokuteki"})
            a.emplace_back(S(c), QStringLiteral("''"));
    }
    sql::Write(db, table, exists, keyColumn, key, a);
    return true;
}
