#include "bar/bridges/basDeviceLine.h"

#include "common/basConvert.h"
#include "common/basFunction.h"
#include "platform/Cp932.h"
#include "platform/Error.h"
#include "platform/Value.h"

namespace {

using P = PatientRecord;

const QByteArray kCrLf = QByteArrayLiteral("\r\n");

QByteArray Line(const QString& s) { return plat::cp932::Encode(s) + kCrLf; }

QString Q(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// The sex code as a number; a code that is no number fails the target.
double SexNumber(const PatientRecord& p) {
    double v = 0;
    if (!plat::ParseNumberText(p[P::Sex], &v))
        throw plat::Error(plat::err::TypeMismatch, plat::StandardErrorText(plat::err::TypeMismatch));
    return v;
}

QString Sex12(const PatientRecord& p) { return SexNumber(p) == 1 ? QStringLiteral("1") : QStringLiteral("2"); }
QString SexMF(const PatientRecord& p) { return SexNumber(p) == 1 ? QStringLiteral("M") : QStringLiteral("F"); }

QString Era(const QDate& d, const char* format) {
    return Rtn_FormatEraDate(plat::Value(d), QString::fromLatin1(format));
}

// The birth date in a form, or the text given for a patient without one.
QString BirthText(const PatientRecord& p, const char* format, const QString& none = QString()) {
    QDate d;
    return lines::BirthDate(p, &d) ? d.toString(QString::fromLatin1(format)) : none;
}

} // namespace

QString Rtn_FitByteWidth(const QString& text, int width) { return plat::cp932::Decode(lines::FitBytes(text, width)); }

namespace lines {

QByteArray FitBytes(const QString& text, int width) {
    const QByteArray b = plat::cp932::Encode(text);
    QByteArray out;
    out.reserve(width);
    int i = 0;
    while (i < b.size() && out.size() < width) {
        const int n = plat::cp932::IsLeadByte(static_cast<unsigned char>(b[i])) && i + 1 < b.size() ? 2 : 1;
        if (out.size() + n > width) {
            out += ' ';
            break;
        }
        out += b.mid(i, n);
        i += n;
    }
    while (out.size() < width) out += ' ';
    return out;
}

bool BirthDate(const PatientRecord& p, QDate* out) {
    QDateTime dt;
    if (p[P::Birth].isEmpty() || !plat::ParseDateText(p[P::Birth], &dt)) return false;
    if (out) *out = dt.date();
    return true;
}

QString ChartDigits(const PatientRecord& p) {
    const QString& k = p[P::KarteNo];
    bool digits = !k.isEmpty() && k.size() <= 10;
    for (QChar c : k) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits) throw plat::Error(plat::err::TypeMismatch, QStringLiteral("カルテ番号が不正です。"));
    return k;
}

QByteArray J1(const PatientRecord& p) {
    QString s;
    s += Q(p[P::KarteNo]) + QLatin1Char(',');
    s += Q(p[P::Kana]) + QLatin1Char(',');
    s += Q(p[P::Name]) + QLatin1Char(',');
    s += Q(p[P::Tel]) + QLatin1Char(',');
    QDate d;
    s += (BirthDate(p, &d) ? Q(d.toString(QStringLiteral("yyyy/MM/dd"))) : QString()) + QLatin1Char(',');
    s += Q(p[P::Sex]) + QLatin1Char(',');
    s += Q(p[P::Postal]) + QLatin1Char(',');
    s += Q(p[P::Address1].left(30)) + QLatin1Char(',');
    s += Q(p[P::Address2].left(30)) + QLatin1Char(',');
    return Line(s);
}

QByteArray Promech(const PatientRecord& p, short opt1, short opt2) {
    QStringList f;
    f << (opt1 == 1 ? p[P::KarteNo] : p[P::KarteNo] + QLatin1Char('0')) << p[P::Name] << p[P::Kana] << Sex12(p);
    QDate d;
    const bool has = BirthDate(p, &d);
    if (opt2 == 1) {
        f << (has ? d.toString(QStringLiteral("yyyy.MM.dd")) : QString());
    } else if (has) {
        f << Era(d, "ggg") << Era(d, "e") << QString::number(d.month()) << QString::number(d.day());
    } else {
        f << QString() << QString() << QString() << QString();
    }
    return Line(f.join(QLatin1Char(',')));
}

QByteArray EDiogram(const PatientRecord& p) {
    QString s = p[P::KarteNo] + QLatin1Char(',') + Q(p[P::Name].left(20)) + QLatin1Char(',') + Q(p[P::Kana].left(20)) +
                QLatin1Char(',') + SexMF(p) + QLatin1Char(',');
    s += BirthText(p, "yyyy/MM/dd");
    return Line(s);
}

QByteArray EDiogram2(const PatientRecord& p) {
    QString s = p[P::KarteNo] + QLatin1Char(',') + p[P::Kana].left(24) + QLatin1Char(',') + p[P::Sex].left(1) + QLatin1Char(',');
    QDate d;
    if (BirthDate(p, &d)) s += d.toString(QStringLiteral("yyyy/MM/dd")) + QLatin1Char(',');
    s += QStringLiteral(",,,,,,,");
    return Line(s);
}

QByteArray CR(const PatientRecord& p, short crPattern) {
    const QString none(10, QLatin1Char(' '));
    QStringList f;
    switch (crPattern) {
    case 0: f << p[P::KarteNo] << p[P::Name] << p[P::Kana] << Sex12(p) << BirthText(p, "yyyy.MM.dd", none); break;
    case 1: f << p[P::KarteNo] << p[P::Kana] << p[P::Name] << SexMF(p) << BirthText(p, "yyyy/MM/dd", none); break;
    case 2: f << p[P::KarteNo] << p[P::Name] << p[P::Kana] << Sex12(p) << BirthText(p, "yyyy/MM/dd", none); break;
    default: return kCrLf;
    }
    return Line(f.join(QLatin1Char(',')));
}

QByteArray PACS(const PatientRecord& p, const QDateTime& now) {
    QString s = QStringLiteral("2;") + now.toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char(';') + p[P::KarteNo] +
                QLatin1Char(';') + p[P::Kana] + QLatin1Char(';') + p[P::Name] + QLatin1Char(';') + p[P::Sex] + QLatin1Char(';');
    s += BirthText(p, "yyyyMMdd");
    return Line(s);
}

QByteArray NewCR1(const PatientRecord& p) {
    const QString sex = SexNumber(p) == 1 ? QStringLiteral("male") : QStringLiteral("female");
    return Line(QStringList{p[P::KarteNo], p[P::Kana], p[P::Name], sex, BirthText(p, "yyyyMMdd")}.join(QLatin1Char(',')));
}

QByteArray NewCR2(const PatientRecord& p) {
    QDate d;
    const bool has = BirthDate(p, &d);
    QString s;
    for (const QString& v : {p[P::KarteNo], p[P::Name], p[P::Kana], p[P::Sex]}) s += Q(v) + QLatin1Char(',');
    if (has) {
        for (const QString& v : {Era(d, "ggg"), Era(d, "e"), QString::number(d.month()), QString::number(d.day())})
            s += Q(v) + QLatin1Char(',');
        s += Q(d.toString(QStringLiteral("yyyy/MM/dd"))) + QLatin1Char(',');
    } else {
        s += QStringLiteral("\"\",\"\",\"\",\"\",,");
    }
    s += Q(p[P::Postal]) + QLatin1Char(',') + Q(p[P::Address1].left(30)) + QLatin1Char(',') + Q(p[P::Address2].left(30)) +
         QLatin1Char(',');
    return Line(s);
}

QByteArray Soft1(const PatientRecord& p) {
    const QString& x = p[P::Sex];
    const QString sex = x == QLatin1String("1") ? x : x == QLatin1String("2") ? x : QStringLiteral("3");
    return Line(QStringList{p[P::KarteNo], p[P::Kana].left(20), p[P::Name].left(44),
                            BirthText(p, "yyyy/MM/dd", QStringLiteral("1900/01/01")), sex}
                    .join(QLatin1Char(',')));
}

QByteArray FCRHead() {
    return Line(QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>")) + Line(QStringLiteral("<Data>")) +
           Line(QStringLiteral("    <Format>PatientInfo</Format>")) + Line(QStringLiteral("    <Handle>Regist</Handle>"));
}

QByteArray FCRPatient(const PatientRecord& p) {
    QByteArray out = Line(QStringLiteral("    <Patient>"));
    out += Line(QStringLiteral("        <Patient.ID>") + Rtn_XmlEscape(p[P::KarteNo]) + QStringLiteral("</Patient.ID>"));
    out += Line(QStringLiteral("        <Patient.NameKana>") + Rtn_XmlEscape(p[P::Kana]) + QStringLiteral("</Patient.NameKana>"));
    out += Line(QStringLiteral("        <Patient.NameKanji>") + Rtn_XmlEscape(Rtn_ToFullWidth(p[P::Name])) +
                QStringLiteral("</Patient.NameKanji>"));
    const QString& sex = p[P::Sex];
    if (sex == QLatin1String("1")) out += Line(QStringLiteral("        <Patient.Sex>M</Patient.Sex>"));
    if (sex == QLatin1String("2")) out += Line(QStringLiteral("        <Patient.Sex>F</Patient.Sex>"));
    QDate d;
    if (BirthDate(p, &d))
        out += Line(QStringLiteral("        <Patient.BirthDate>") + d.toString(QStringLiteral("yyyyMMdd")) +
                    QStringLiteral("</Patient.BirthDate>"));
    out += Line(QStringLiteral("        <Patient.PatientComments></Patient.PatientComments>"));
    out += Line(QStringLiteral("    </Patient>"));
    return out;
}

QByteArray FCRTail() { return Line(QStringLiteral("</Data>")); }

QByteArray FCR2(const PatientRecord& p, short fcr2Pattern) {
    const QString& x = p[P::Sex];
    if (fcr2Pattern == 1) {
        const QString sex = x == QLatin1String("1") ? QStringLiteral("M") : x == QLatin1String("2") ? QStringLiteral("F") : QStringLiteral("O");
        return Line(QStringList{p[P::KarteNo], p[P::Name], p[P::Kana], sex, BirthText(p, "yyyy.MM.dd")}.join(QLatin1Char(',')));
    }
    if (fcr2Pattern != 0 && fcr2Pattern != 2) return kCrLf;
    QByteArray r;
    r.reserve(130);
    r += '1';
    r += QByteArray(19, ' ');
    r += FitBytes(p[P::KarteNo], 16);
    r += QByteArray(24, ' ');
    r += FitBytes(p[P::Name], 24);
    r += FitBytes(p[P::Kana], 24);
    r += x == QLatin1String("1") ? "M " : x == QLatin1String("2") ? "F " : "O ";
    if (fcr2Pattern == 0)
        r += BirthText(p, "yyyy.MM.dd", QString(10, QLatin1Char(' '))).toLatin1();
    else
        r += BirthText(p, "yyyyMMdd", QString(8, QLatin1Char(' '))).toLatin1();
    r += QByteArray(4, ' ');
    return r + kCrLf;
}

QByteArray FCR3(const PatientRecord& p, short fcr3BirthFormat) {
    static const char* const forms[] = {"yyyyMMdd", "yyyy/MM/dd", "yyyy-MM-dd", "yyyy.MM.dd"};
    const QString birth = fcr3BirthFormat >= 0 && fcr3BirthFormat <= 3 ? BirthText(p, forms[fcr3BirthFormat]) : QString();
    return Line(QStringList{p[P::KarteNo], p[P::Kana], p[P::Name], Sex12(p), birth}.join(QLatin1Char(',')));
}

} // namespace lines
