/*
 * Reads the patient row, the clinic record and the doctor names from the letter database into the
 * shared state that gL() returns, and formats ages and era dates. Rtn_ReadPatient opens its own
 * connection, resets gDynaPatient, and hands that one connection to the row, visit and summary
 * readers before closing it. The clinic and doctor readers use a connection the caller owns. Any
 * database error in these readers goes to Rtn_ErrorEnd, the fatal-error box.
 */
#include "letters/editor/basDynaRead.h"

#include "common/basDate.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "letters/editor/basDynaInfo.h"

namespace letters {

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

QString Text(const plat::jet::Recordset& rs, const char* name) { return Rtn_NullToStr(rs.Field(S(name))); }

} // namespace

// An empty configured code never matches, even when the clinic's digits-only code is empty as
// well.
bool ClinicCodeMatches(const QString& configured) {
    return !configured.isEmpty() && gL().gClinic.Code == configured;
}

void Rtn_ReadPatientRow(plat::jet::Connection& cn, long n, DynaPatient& p) {
    auto rs = cn.OpenRecordset(S("Select * From 患者マスター Where (カルテ番号 = ") + QString::number(n) + S(")"),
                               plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
    if (!rs->EOF_()) {
        p.KarteNo = n;
        p.Name = Text(*rs, "氏名");
        p.Kana = Text(*rs, "フリガナ");
        const plat::Value sex = rs->Field(S("性別コード"));
        // A Null code counts as 0; only 1 and 2 give text, and any other code leaves SexText
        // empty.
        const long long code = sex.isNull() ? 0 : sex.toLongLong();
        p.SexText = code == 1 ? S("男性") : code == 2 ? S("女性") : QString();
        const QString t = Text(*rs, "年号") + Text(*rs, "生年") + S("/") + Text(*rs, "月") + S("/") + Text(*rs, "日");
        p.BirthText = common::IsDate(t) ? Rtn_FormatWareki(t, S("ge/m/d")) : QString();
        p.Tel = Text(*rs, "TEL");
        p.Postal = Text(*rs, "郵便番号");
        p.Address = Text(*rs, "住所１") + Text(*rs, "住所２");
        p.Job = Text(*rs, "職業");
        // The family base drops the last digit: chart 1234 gives 123, and any number below 10
        // gives 0.
        p.BaseNo = n < 10 ? 0 : n / 10;
    }
    rs->Close();
}

void Rtn_ReadPatient(long n) {
    LetterState& s = gL();
    DynaPatient& p = s.gDynaPatient;
    // Reset first, so a missing row or a failed open leaves the defaults rather than the previous
    // patient's data.
    p = DynaPatient{};
    std::unique_ptr<plat::jet::Connection> cn;
    if (!Rtn_SystemDbOpen(cn)) {
        // Not found: no earlier patient's lists stay.
        Rtn_ReadVisits(-1, nullptr);
        Rtn_ReadSummaries(-1, nullptr);
        return;
    }
    try {
        Rtn_ReadPatientRow(*cn, n, p);
        Rtn_ReadVisits(p.BaseNo, cn.get(), p.KarteNo);
        Rtn_ReadSummaries(p.BaseNo, cn.get());
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

void Rtn_ReadClinicInfo(plat::jet::Connection* cn) {
    LetterState& s = gL();
    try {
        auto rs = cn->OpenRecordset(S("Select * From 医院情報"), plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        // An empty clinic table raises error 3021, which the catch turns into the fatal-error box.
        if (rs->EOF_()) throw plat::Error(3021, S("現在のレコードがありません。"));
        ClinicRecord& c = s.gClinic;
        c.Name = Text(*rs, "医院名称");
        c.Postal = Text(*rs, "医院郵便番号");
        c.Address = Text(*rs, "医院所在地");
        c.Tel = Text(*rs, "医院電話番号");
        c.Fax = Text(*rs, "医院FAX番号");
        c.Code = Rtn_DigitsOnly(Text(*rs, "医療機関コード"));
        c.Director = Text(*rs, "管理医師");
        c.InsuranceSwitchDate = Text(*rs, "保険切替日");
        rs->Close();
        s.gReplyTemplate = ClinicCodeMatches(s.gInstall.ReplyTemplateCode);
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

void Rtn_FillDoctorList(plat::jet::Connection* cn, ListTarget& list) {
    try {
        auto rs = cn->OpenRecordset(S("Select * From 医師リスト"), plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        list.clear();
        // Item 0 is empty, so the doctor names start at index 1.
        list.addItem(QString());
        while (!rs->EOF_()) {
            list.addItem(Text(*rs, "医師名"));
            rs->MoveNext();
        }
        rs->Close();
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

QString Rtn_CalcAge(const QString& birth, const QString& asOf) {
    QDateTime b, a;
    if (!common::ParseDate(birth, &b)) return QString();
    if (asOf.isEmpty()) a = QDateTime(common::Today(), QTime(0, 0));
    else if (!common::ParseDate(asOf, &a)) return QString();
    const QDate bd = b.date(), ad = a.date();
    int age = ad.year() - bd.year();
    // A year is taken off while the birthday has not yet come in the reference year: born
    // 2000/05/10 and measured on 2020/05/09 gives 19; someone born on 29 February has not had the
    // birthday on 28 February of a common year.
    if (ad.month() < bd.month() || (ad.month() == bd.month() && ad.day() < bd.day())) --age;
    return QString::number(age);
}

QString Rtn_FormatWareki(const QString& t, const QString& f) {
    QDateTime dt;
    if (!common::ParseDate(t, &dt)) return t;
    try {
        // The text comparison works because both sides are zero-padded yyyy/mm/dd; only later
        // dates whose era symbol is not R take this branch.
        if (common::FormatDateTime(dt, S("yyyy/mm/dd")) > S("2019/04/30") &&
            common::FormatDateTime(dt, S("g")) != S("R")) {
            const int y = common::FormatDateTime(dt, S("e")).toInt() - 30;
            QString g = f;
            // ggg is replaced before the single g, or it would become RRR; e is replaced last,
            // with the year lowered by 30, so an era year of 32 gives 2.
            g.replace(S("ggg"), S("令和"));
            g.replace(QLatin1Char('g'), QLatin1Char('R'));
            g.replace(QLatin1Char('e'), QString::number(y));
            return common::FormatDateTime(dt, g);
        }
        return common::FormatDateTime(dt, f);
    } catch (const plat::Error&) {
        return t;
    }
}

} // namespace letters
