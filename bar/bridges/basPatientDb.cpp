#include "bar/bridges/basPatientDb.h"

#include "bar/bridges/basDeviceLine.h"
#include "bar/startup/basPublic.h"
#include "common/basFunction.h"

#include <QDateTime>

namespace {

using P = PatientRecord;
using plat::Value;

QString S(const char* s) { return QString::fromUtf8(s); }

// The row of the key, opened for writing: positioned on it, or on a new row with the key set.
std::unique_ptr<plat::jet::Recordset> RowOf(plat::jet::Connection& db, const QString& table, const QString& keyColumn,
                                            bool numeric, const Value& keyValue, bool* added = nullptr) {
    const QString criterion = numeric ? lines::ChartDigits(gBar().gOutPatient) : Rtn_SqlText(keyValue);
    auto rs = db.OpenRecordset(QStringLiteral("Select * From ") + table + QStringLiteral(" Where ") + keyColumn +
                                   QStringLiteral(" = ") + criterion,
                               plat::jet::adOpenKeyset, plat::jet::adLockOptimistic);
    if (added) *added = rs->EOF_();
    if (rs->EOF_()) {
        rs->AddNew();
        rs->SetField(keyColumn, numeric ? Value(criterion.toLongLong()) : keyValue);
    } else {
        rs->Edit();
    }
    return rs;
}

// Field 7 as "yyyy/mm/dd" into the column when it is a date; the column is left alone otherwise.
void SetBirth(plat::jet::Recordset& rs, const QString& column, const PatientRecord& p) {
    QDate d;
    if (lines::BirthDate(p, &d)) rs.SetField(column, Value(d.toString(QStringLiteral("yyyy/MM/dd"))));
}

} // namespace

bool Rtn_WritePersonal(plat::jet::Connection& db) {
    const PatientRecord& p = gBar().gOutPatient;
    lines::ChartDigits(p);
    auto rs = RowOf(db, S("tblMasPersonal"), S("PersonalID"), false, Value(p[P::KarteNo]));
    rs->SetField(S("Name"), Value(p[P::Name].left(30)));
    rs->SetField(S("Kana"), Value(p[P::Kana].left(30)));
    rs->SetField(S("Sex"), Value(p[P::Sex]));
    SetBirth(*rs, S("Birth"), p);
    rs->SetField(S("Tel"), Value(p[P::Tel].left(15)));
    rs->SetField(S("Postal"), Value(p[P::Postal].left(8)));
    rs->SetField(S("FullAddress"), Value(p[P::Address].left(50)));
    rs->SetField(S("RenewDate"), Value(QDateTime::currentDateTime()));
    rs->Update();
    return true;
}

bool Rtn_WriteReservationPatient(plat::jet::Connection& db) {
    const PatientRecord& p = gBar().gOutPatient;
    auto rs = RowOf(db, S("tblMasPatient"), S("KarteNo"), true, Value());
    auto put = [&rs](const char* column, const QString& v) {
        if (!v.isEmpty()) rs->SetField(S(column), Value(v));
    };
    put("Name", p[P::Name].left(30));
    put("Kana", p[P::Kana].left(30));
    put("Sex", p[P::Sex]);
    SetBirth(*rs, S("Birth"), p);
    put("Tel", p[P::Tel].left(15));
    put("Postal", p[P::Postal].left(8));
    put("FullAddress", p[P::Address].left(50));
    rs->Update();
    return true;
}

bool Rtn_WriteFitness(plat::jet::Connection& db) {
    const PatientRecord& p = gBar().gOutPatient;
    bool added = false;
    auto rs = RowOf(db, S("PER"), S("pcode"), true, Value(), &added);
    rs->SetField(S("pname"), Value(p[P::Name].left(30)));
    rs->SetField(S("pfuri"), Value(p[P::Kana].left(30)));
    rs->SetField(S("psex"), Value(p[P::Sex]));
    SetBirth(*rs, S("pbirth"), p);
    rs->SetField(S("ptel1"), Value(p[P::Tel].left(15)));
    rs->SetField(S("pzip"), Value(p[P::Postal].left(8)));
    rs->SetField(S("pjusho1"), Value(p[P::Address1]));
    rs->SetField(S("pjusho2"), Value(p[P::Address2]));
    if (added) {
        for (const char* c : {"ptel2", "pmail", "ppass", "pkname", "pktel", "pshaban", "pshaban2", "pshaban3", "pbiko1",
                              "pbiko2", "pkbusho", "pkzip", "pkjusho1", "pkjusho2", "pknai", "pmokuteki"})
            rs->SetField(S(c), Value(QString()));
    }
    rs->Update();
    return true;
}
