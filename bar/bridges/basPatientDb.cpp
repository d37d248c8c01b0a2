/*
 * Writes patient rows into the tool databases and builds the SQL for them. Each writer maps a
 * PatientRecord onto an ordered list of column/value pairs, cutting texts to the lengths it gives.
 * UpdateOrAdd then asks KeyExists whether the chart key already has a row, and WriteRow sends a
 * parameterised Update or Insert. StatementText keeps the built statement texts per thread, so
 * repeated writes of one column set reuse one text. The literal helpers Text, TextOrNull, Date and
 * Write instead paste finished SQL literals into the statement. Birth-date text and the renewal
 * time are also cached per thread and rebuilt only when the date or the second changes.
 */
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

// Doubles every single quote, then wraps the result in quotes: it's becomes 'it''s'.
QString Text(const QString& s) {
    QString out = s;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// An empty text becomes the bare word Null, so the column gets no value instead of a zero-length
// text; any other text goes through Text.
QString TextOrNull(const QString& s) { return s.isEmpty() ? QStringLiteral("Null") : Text(s); }

QString Date(const QDateTime& t) {
    // The rows of one second share their text.
    thread_local QDateTime last;
    // Each thread keeps its own last value and text, so writers on different threads never
    // overwrite each other's cache.
    thread_local QString text;
    // The isEmpty test makes the first call build the text even when t equals the
    // default-constructed last.
    if (t != last || text.isEmpty()) {
        text = QLatin1Char('#') + t.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QLatin1Char('#');
        last = t;
    }
    return text;
}

// The values must already be SQL literals from Text, TextOrNull or Date, because they are pasted
// in as given. exists picks Update … Where key = literal; otherwise an Insert is built.
void Write(plat::jet::Connection& db, const QString& table, bool exists, const QString& keyColumn, const QString& keyLiteral,
           const Assignments& values) {
    QString sql;
    if (exists) {
        // With nothing to set no statement is sent, so an existing row is left untouched.
        if (values.empty()) return;
        sql.reserve(256);
        sql += QStringLiteral("Update ") % table % QStringLiteral(" Set ");
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) sql += QStringLiteral(", ");
            sql += values[i].first % QStringLiteral(" = ") % values[i].second;
        }
        sql += QStringLiteral(" Where ") % keyColumn % QStringLiteral(" = ") % keyLiteral;
    } else {
        // The key leads both lists. With values {(A, 'x')} the text is Insert Into T (Key, A)
        // Values (k, 'x'); with no values only the key column is inserted.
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

// Parameters are unnamed and go in the order of values, which must match the order of the "?"
// marks that StatementText writes for the same list.
void Bind(Params& ps, const Values& values) {
    for (const auto& [c, v] : values) ps.push_back(Param{QString(), v});
}

// The text of an Update (insert false) or Insert of "?" parameters for the columns of values.
// A writer writes the same few column sets row after row: each text is built once and kept.
QString StatementText(bool insert, const QString& table, const QString& keyColumn, const Values& values) {
    // One remembered statement. Its text is reused only when the kind, table, key column and
    // column names, in order, all match.
    struct Kept {
        bool insert;
        QString table, keyColumn;
        std::vector<QString> columns;
        QString sql;
    };
    // Each thread has its own list, so lookups and evictions need no locking.
    thread_local std::vector<Kept> kept;
    // Only the column names are compared, because the values change with every row and are bound
    // separately.
    const auto sameColumns = [&values](const std::vector<QString>& columns) {
        if (columns.size() != values.size()) return false;
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i] != values[i].first) return false;
        return true;
    };
    for (const Kept& k : kept)
        if (k.insert == insert && k.table == table && k.keyColumn == keyColumn && sameColumns(k.columns)) return k.sql;
    QString sql;
    sql.reserve(64 + 28 * static_cast<qsizetype>(values.size()));
    if (insert) {
        sql += QStringLiteral("Insert Into ") % table % QStringLiteral(" (") % keyColumn;
        for (const auto& [c, v] : values) sql += QStringLiteral(", ") % c;
        // The key's mark comes first in Values, so InsertRow must bind the key before the values.
        sql += QStringLiteral(") Values (?");
        for (size_t i = 0; i < values.size(); ++i) sql += QStringLiteral(", ?");
        sql += QLatin1Char(')');
    } else {
        sql += QStringLiteral("Update ") % table % QStringLiteral(" Set ");
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) sql += QStringLiteral(", ");
            sql += values[i].first % QStringLiteral(" = ?");
        }
        // Here the key's mark comes last, so UpdateRow binds the key after the values.
        sql += QStringLiteral(" Where ") % keyColumn % QStringLiteral(" = ?");
    }
    constexpr size_t kKept = 32;   // the writers' tables and their usual column sets
    // When 32 texts are kept, the oldest entry is dropped first, so a 33rd distinct column set
    // evicts the first one built.
    if (kept.size() >= kKept) kept.erase(kept.begin());
    std::vector<QString> columns;
    columns.reserve(values.size());
    for (const auto& [c, v] : values) columns.push_back(c);
    kept.push_back(Kept{insert, table, keyColumn, std::move(columns), sql});
    return sql;
}

void UpdateRow(plat::jet::Connection& db, const QString& table, const QString& keyColumn, const plat::Value& key,
               const Values& values) {
    Params ps;
    ps.reserve(values.size() + 1);
    Bind(ps, values);
    // The key goes last, to fill the trailing Where key = ?.
    ps.push_back(Param{QString(), key});
    db.Execute(StatementText(false, table, keyColumn, values), ps);
}

void InsertRow(plat::jet::Connection& db, const QString& table, const QString& keyColumn, const plat::Value& key,
               const Values& values) {
    Params ps;
    ps.reserve(values.size() + 1);
    // The key goes first, to fill the leading key column of the Insert.
    ps.push_back(Param{QString(), key});
    Bind(ps, values);
    db.Execute(StatementText(true, table, keyColumn, values), ps);
}

} // namespace

// Only the key column is selected, because the caller needs only to know whether a row exists.
bool KeyExists(plat::jet::Connection& db, const QString& table, const QString& keyColumn, const plat::Value& key) {
    // One prepared statement per table, stepped to its first row: no recordset per row.
    return db.HasRow(QStringLiteral("Select ") % keyColumn % QStringLiteral(" From ") % table % QStringLiteral(" Where ") % keyColumn %
                         QStringLiteral(" = ?"),
                     Params{Param{QString(), key}});
}

// A missing row is inserted even when values is empty, which writes just the key; an existing row
// with no values gets no statement.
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

// Field 7 as "yyyy/mm/dd" into the column when it is a date; the column is left alone otherwise.
// The tables of one patient share the text.
void AddBirth(sql::Values& a, const QString& column, const PatientRecord& p) {
    QDate d;
    // When lines::BirthDate finds no date, the column is left out of the list, so an update keeps
    // the stored birth date and an insert leaves the column unset.
    if (!lines::BirthDate(p, &d)) return;
    thread_local QDate last;
    thread_local QString text;
    // The date is formatted only when it differs from the last one on this thread; the isEmpty
    // test covers the first call.
    if (d != last || text.isEmpty()) {
        last = d;
        text = d.toString(QStringLiteral("yyyy/MM/dd"));
    }
    a.emplace_back(column, Value(text));
}

// The time of the rows of one second.
Value RenewTime() {
    thread_local QDateTime last;
    thread_local Value value;
    // Now is cut to the second, so every row written within one second shares one Value.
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
                 sql::Values& values, const std::vector<QString>& newRowOnly = {}) {
    // Columns in newRowOnly are added as empty texts only when the key is missing, so an existing
    // row keeps whatever those columns hold. values is changed here, which is why it is taken by
    // non-const reference.
    const bool exists = sql::KeyExists(db, table, keyColumn, key);
    if (!exists) {
        const Value empty{QString()};
        for (const QString& c : newRowOnly) values.emplace_back(c, empty);
    }
    sql::WriteRow(db, table, exists, keyColumn, key, values);
}

} // namespace

// Forwards to the overload below with the shared gBar().gOutPatient.
bool Rtn_WritePersonal(plat::jet::Connection& db) { return Rtn_WritePersonal(db, gBar().gOutPatient); }

bool Rtn_WritePersonal(plat::jet::Connection& db, const PatientRecord& p) {
    // The chart digits are kept as a text key. The numeric tables below convert the same digits
    // with toLongLong.
    const Value key(lines::ChartDigits(p));   // compared as a text
    // Empty fields are written too, so a blank Name, Kana or Sex overwrites the stored value. Name
    // and Kana are cut to 30 characters.
    sql::Values a = {{QStringLiteral("Name"), Value(p[P::Name].left(30))}, {QStringLiteral("Kana"), Value(p[P::Kana].left(30))},
                     {QStringLiteral("Sex"), Value(p[P::Sex])}};
    AddBirth(a, QStringLiteral("Birth"), p);
    a.emplace_back(QStringLiteral("Tel"), Value(p[P::Tel].left(15)));
    a.emplace_back(QStringLiteral("Postal"), Value(p[P::Postal].left(8)));
    a.emplace_back(QStringLiteral("FullAddress"), Value(p[P::Address].left(50)));
    // RenewDate is set on every write to the current second, from RenewTime.
    a.emplace_back(QStringLiteral("RenewDate"), RenewTime());
    UpdateOrAdd(db, QStringLiteral("tblMasPersonal"), QStringLiteral("PersonalID"), key, a);
    return true;
}

bool Rtn_WriteReservationPatient(plat::jet::Connection& db) { return Rtn_WriteReservationPatient(db, gBar().gOutPatient); }

bool Rtn_WriteReservationPatient(plat::jet::Connection& db, const PatientRecord& p) {
    // toLongLong gives 0 when the digits do not parse as a number, and that 0 is then used as the
    // key.
    const Value key(lines::ChartDigits(p).toLongLong());   // compared as a number
    sql::Values a;
    // put skips empty texts, so a blank field leaves the stored column as it is on update and
    // leaves it out of an insert.
    const auto put = [&a](const QString& column, const QString& v) {
        if (!v.isEmpty()) a.emplace_back(column, Value(v));
    };
    put(QStringLiteral("Name"), p[P::Name].left(30));
    put(QStringLiteral("Kana"), p[P::Kana].left(30));
    put(QStringLiteral("Sex"), p[P::Sex]);
    AddBirth(a, QStringLiteral("Birth"), p);
    put(QStringLiteral("Tel"), p[P::Tel].left(15));
    put(QStringLiteral("Postal"), p[P::Postal].left(8));
    put(QStringLiteral("FullAddress"), p[P::Address].left(50));
    // This table gets no RenewDate column, unlike tblMasPersonal.
    UpdateOrAdd(db, QStringLiteral("tblMasPatient"), QStringLiteral("KarteNo"), key, a);
    return true;
}

bool Rtn_WriteFitness(plat::jet::Connection& db) { return Rtn_WriteFitness(db, gBar().gOutPatient); }

bool Rtn_WriteFitness(plat::jet::Connection& db, const PatientRecord& p) {
    const Value key(lines::ChartDigits(p).toLongLong());   // compared as a number
    sql::Values a = {{QStringLiteral("pname"), Value(p[P::Name].left(30))}, {QStringLiteral("pfuri"), Value(p[P::Kana].left(30))},
                     {QStringLiteral("psex"), Value(p[P::Sex])}};
    AddBirth(a, QStringLiteral("pbirth"), p);
    a.emplace_back(QStringLiteral("ptel1"), Value(p[P::Tel].left(15)));
    a.emplace_back(QStringLiteral("pzip"), Value(p[P::Postal].left(8)));
    // The two address parts go into separate columns uncut, unlike the single 50-character address
    // of the other writers.
    a.emplace_back(QStringLiteral("pjusho1"), Value(p[P::Address1]));
    a.emplace_back(QStringLiteral("pjusho2"), Value(p[P::Address2]));
    // The member's columns the bar does not supply: empty texts in a new row, left alone in an
    // existing one.
    static const std::vector<QString> newMemberOnly = [] {
        std::vector<QString> c;
        for (const char* n : {"ptel2", "pmail", "ppass", "pkname", "pktel", "pshaban", "pshaban2", "pshaban3", "pbiko1", "pbiko2",
                              "pkbusho", "pkzip", "pkjusho1", "pkjusho2", "pknai", "pmokuteki"})
            c.push_back(QString::fromLatin1(n));
        return c;
    }();
    UpdateOrAdd(db, QStringLiteral("PER"), QStringLiteral("pcode"), key, a, newMemberOnly);
    return true;
}
