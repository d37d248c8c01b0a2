// Lines are built with Qt's string builder: one allocation per concatenation chain.
#define QT_USE_QSTRINGBUILDER
#include "bar/bridges/basDeviceLine.h"

#include "bar/startup/basPublic.h"
#include "common/basConvert.h"
#include "common/basDate.h"
#include "common/basFunction.h"
#include "platform/Cp932.h"
#include "platform/Error.h"
#include "platform/Value.h"

#include <vector>

namespace {

using P = PatientRecord;

// Returned alone for an unknown layout pattern, which gives an empty line.
const QByteArray kCrLf = QByteArrayLiteral("\r\n");

// cp932 of a text, as plat::cp932::Encode gives it (a character the code page lacks, or a
// surrogate pair, is one "?"), with each character's code looked up once and kept.
QByteArray Encode(const QString& s, bool crlf = false) {
    // One entry per UTF-16 unit, filled lazily from CharCode; being thread_local, it needs no
    // lock.
    thread_local std::vector<int> codes(0x10000, -2);   // -2 not looked up yet, -1 none
    // Each unit yields at most two bytes, plus two for CR LF, so the writes below never pass the
    // end; the buffer is truncated to the real length afterwards.
    QByteArray out(s.size() * 2 + 2, Qt::Uninitialized);
    char* o = out.data();
    const QChar* in = s.constData();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = in[i].unicode();
        if (u < 0x80) {
            *o++ = static_cast<char>(u);
            continue;
        }
        // For a pair the low half is skipped, so the pair writes only what the high half's table
        // entry gives.
        if (QChar::isHighSurrogate(u) && i + 1 < n && in[i + 1].isLowSurrogate()) ++i;
        int& code = codes[u];
        if (code == -2) code = plat::cp932::CharCode(QChar(u));
        // A negative code becomes "?", a code below 0x100 one byte, and a larger one its lead byte
        // and then its trail byte.
        if (code < 0) {
            *o++ = '?';
        } else if (code < 0x100) {
            *o++ = static_cast<char>(code);
        } else {
            *o++ = static_cast<char>(code >> 8);
            *o++ = static_cast<char>(code & 0xFF);
        }
    }
    if (crlf) {
        *o++ = '\r';
        *o++ = '\n';
    }
    out.truncate(o - out.data());
    return out;
}

QByteArray Line(const QString& s) { return Encode(s, true); }

// Adds the quotes around the text and nothing else.
QString Q(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// The sex code as a number; a code that is no number fails the target.
double SexNumber(const PatientRecord& p) {
    const QString& x = p[P::Sex];
    // A single ASCII digit skips the general number parser, so "1" gives 1 directly.
    if (x.size() == 1 && x[0] >= QLatin1Char('0') && x[0] <= QLatin1Char('9')) return x[0].unicode() - '0';
    double v = 0;
    if (!plat::ParseNumberText(p[P::Sex], &v))
        throw plat::Error(plat::err::TypeMismatch, plat::StandardErrorText(plat::err::TypeMismatch));
    return v;
}

// Only the number 1 maps to "1" (or "M"); 2, 0 or 9 all give "2" (or "F").
QString Sex12(const PatientRecord& p) { return SexNumber(p) == 1 ? QStringLiteral("1") : QStringLiteral("2"); }
QString SexMF(const PatientRecord& p) { return SexNumber(p) == 1 ? QStringLiteral("M") : QStringLiteral("F"); }

// Era name ("ggg") or era year ("e") of a date; the last date's pair is kept, as the lines of
// one patient ask for both.
QString Era(const QDate& d, const char* format) {
    thread_local QDate last;
    thread_local QString name, year;
    // The first call for a date formats both parts and the second reuses them; callers pass only
    // valid dates.
    if (d != last) {
        name = Rtn_FormatEraDate(plat::Value(d), QStringLiteral("ggg"));
        year = Rtn_FormatEraDate(plat::Value(d), QStringLiteral("e"));
        last = d;
    }
    // Only the first character is checked: 'g' gives the era name, anything else the era year.
    return format[0] == 'g' ? name : year;
}

// A date as four-digit year, month and day of two digits with the separator between ("" for
// none): the yyyy/mm/dd, yyyy.mm.dd, yyyy-mm-dd and yyyymmdd forms.
QString Ymd(const QDate& d, char sep) {
    // Four year digits, two month, two day and two separators fill the ten units exactly.
    char16_t buf[10];
    int n = 0;
    const auto put = [&](int v, int width) {
        // Digits are written right to left into a fixed width, so month 3 at width 2 gives "03".
        for (int w = width - 1; w >= 0; --w, v /= 10) buf[n + w] = static_cast<char16_t>(u'0' + v % 10);
        n += width;
    };
    put(d.year(), 4);
    // A separator of 0 means none: '.' gives "1970.03.12", while 0 gives "19700312".
    if (sep) buf[n++] = static_cast<char16_t>(sep);
    put(d.month(), 2);
    if (sep) buf[n++] = static_cast<char16_t>(sep);
    put(d.day(), 2);
    return QString(reinterpret_cast<const QChar*>(buf), n);
}

// The birth date in a form (its separator, 0 for none), or the text given for a patient without one.
QString BirthText(const PatientRecord& p, char sep, const QString& none = QString()) {
    QDate d;
    return lines::BirthDate(p, &d) ? Ymd(d, sep) : none;
}

} // namespace

// Fits the width in bytes and decodes back to text.
QString Rtn_FitByteWidth(const QString& text, int width) { return plat::cp932::Decode(lines::FitBytes(text, width)); }

namespace lines {

QByteArray FitBytes(const QString& text, int width) {
    const QByteArray b = Encode(text);
    QByteArray out;
    out.reserve(width);
    int i = 0;
    // Walks the encoded bytes character by character; a lead byte with a following byte takes two,
    // while a lead byte at the end counts as one.
    while (i < b.size() && out.size() < width) {
        const int n = plat::cp932::IsLeadByte(static_cast<unsigned char>(b[i])) && i + 1 < b.size() ? 2 : 1;
        // A double-byte character that would overrun is replaced by one space: "アイウ" at width 5
        // gives the first two characters (4 bytes) plus a space. A width of 0 or less gives empty
        // bytes.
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

QString XmlText(const QString& text) {
    QString kept;
    const QChar* in = text.constData();
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto allowed = [&](qsizetype k) {
        const char16_t u = in[k].unicode();
        // Controls below 0x20 are dropped except tab, LF and CR, and surrogates stay only as
        // complete pairs.
        if (u < 0x20) return u == 0x09 || u == 0x0A || u == 0x0D;
        if (u == 0xFFFE || u == 0xFFFF) return false;
        if (QChar::isHighSurrogate(u)) return k + 1 < n && in[k + 1].isLowSurrogate();
        if (QChar::isLowSurrogate(u)) return k > 0 && in[k - 1].isHighSurrogate();
        return true;
    };
    while (i < n && allowed(i)) ++i;
    // The first scan stops at the first character to drop; when there is none, no copy is made.
    if (i == n) return Rtn_XmlEscape(text);   // the usual case: nothing to drop
    kept.reserve(n);
    // Copies the allowed prefix in one step, then filters the rest one character at a time.
    kept.append(in, i);
    for (; i < n; ++i)
        if (allowed(i)) kept += in[i];
    return Rtn_XmlEscape(kept);
}

bool BirthDate(const PatientRecord& p, QDate* out) {
    // The usual "yyyy/m/d" (or with "-") without the general reader.
    const QString& b = p[P::Birth];
    int part[3] = {0, 0, 0}, digits[3] = {0, 0, 0}, k = 0;
    QChar sep;
    bool plain = !b.isEmpty();
    for (QChar c : b) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            part[k] = part[k] * 10 + (c.unicode() - '0');
            ++digits[k];
        } else if ((c == QLatin1Char('/') || c == QLatin1Char('-')) && k < 2 && (k == 0 || c == sep)) {
            sep = c;
            ++k;
        } else {
            plain = false;
            break;
        }
    }
    // The fast path needs a four-digit year and a one- or two-digit month and day: "1970/3/12"
    // gives 1970-03-12, while "1970/02/30" returns false with no fallback.
    if (plain && k == 2 && digits[0] == 4 && digits[1] >= 1 && digits[1] <= 2 && digits[2] >= 1 && digits[2] <= 2) {
        const QDate d(part[0], part[1], part[2]);
        if (out) *out = d;
        return d.isValid();
    }
    QDateTime dt;
    // Any other form, era dates included, goes to common::ParseDate; an empty field is false.
    if (b.isEmpty() || !common::ParseDate(b, &dt)) return false;
    if (out) *out = dt.date();
    return true;
}

QString ChartDigits(const PatientRecord& p) {
    const QString& k = p[P::KarteNo];
    // Follows the same rule as orders::IsChartNumber: 1 to 10 ASCII digits.
    bool digits = !k.isEmpty() && k.size() <= 10;
    for (QChar c : k) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits) throw plat::Error(plat::err::TypeMismatch, QStringLiteral("カルテ番号が不正です。"));
    return k;
}

QByteArray J1(const PatientRecord& p) {
    QString s;
    // Every field is quoted except a missing birth date, which stays bare and empty; the line ends
    // with a comma after the address, and each address part is cut to 30 characters.
    s += Q(p[P::KarteNo]) + QLatin1Char(',');
    s += Q(p[P::Kana]) + QLatin1Char(',');
    s += Q(p[P::Name]) + QLatin1Char(',');
    s += Q(p[P::Tel]) + QLatin1Char(',');
    QDate d;
    s += (BirthDate(p, &d) ? Q(Ymd(d, '/')) : QString()) + QLatin1Char(',');
    s += Q(p[P::Sex]) + QLatin1Char(',');
    s += Q(p[P::Postal]) + QLatin1Char(',');
    s += Q(p[P::Address1].left(30)) + QLatin1Char(',');
    s += Q(p[P::Address2].left(30)) + QLatin1Char(',');
    return Line(s);
}

QByteArray Promech(const PatientRecord& p, short opt1, short opt2) {
    QStringList f;
    // With opt1 other than 1, a "0" is appended to the chart number.
    f << (opt1 == 1 ? p[P::KarteNo] : p[P::KarteNo] + QLatin1Char('0')) << p[P::Name] << p[P::Kana] << Sex12(p);
    QDate d;
    const bool has = BirthDate(p, &d);
    // opt2 1 gives one dotted date; otherwise era name, era year, month and day unpadded, and four
    // empty fields keep the column count when there is no birth date.
    if (opt2 == 1) {
        f << (has ? Ymd(d, '.') : QString());
    } else if (has) {
        f << Era(d, "ggg") << Era(d, "e") << QString::number(d.month()) << QString::number(d.day());
    } else {
        f << QString() << QString() << QString() << QString();
    }
    return Line(f.join(QLatin1Char(',')));
}

QByteArray EDiogram(const PatientRecord& p) {
    // Name and kana are cut to 20 characters and quoted; the birth date is yyyy/mm/dd or empty.
    QString s = p[P::KarteNo] + QLatin1Char(',') + Q(p[P::Name].left(20)) + QLatin1Char(',') + Q(p[P::Kana].left(20)) +
                QLatin1Char(',') + SexMF(p) + QLatin1Char(',');
    s += BirthText(p, '/');
    return Line(s);
}

QByteArray EDiogram2(const PatientRecord& p) {
    QString s = p[P::KarteNo] + QLatin1Char(',') + p[P::Kana].left(24) + QLatin1Char(',') + p[P::Sex].left(1) + QLatin1Char(',');
    QDate d;
    // The birth date and its comma are written only when present, so a line without one has one
    // field fewer before the seven trailing commas.
    if (BirthDate(p, &d)) s += Ymd(d, '/') + QLatin1Char(',');
    s += QStringLiteral(",,,,,,,");
    return Line(s);
}

QByteArray CR(const PatientRecord& p, short crPattern) {
    // Ten spaces match the width of a yyyy.mm.dd or yyyy/mm/dd date.
    const QString none(10, QLatin1Char(' '));
    QStringList f;
    switch (crPattern) {
    case 0: f << p[P::KarteNo] << p[P::Name] << p[P::Kana] << Sex12(p) << BirthText(p, '.', none); break;
    // Pattern 1 puts the kana before the name and writes the sex as M or F.
    case 1: f << p[P::KarteNo] << p[P::Kana] << p[P::Name] << SexMF(p) << BirthText(p, '/', none); break;
    case 2: f << p[P::KarteNo] << p[P::Name] << p[P::Kana] << Sex12(p) << BirthText(p, '/', none); break;
    default: return kCrLf;
    }
    return Line(f.join(QLatin1Char(',')));
}

QByteArray PACS(const PatientRecord& p, const QString& stamp) {
    // Fields are separated by semicolons; the sex is written as stored, and the birth date as
    // eight digits or empty.
    QString s = QStringLiteral("2;") + stamp + QLatin1Char(';') + p[P::KarteNo] +
                QLatin1Char(';') + p[P::Kana] + QLatin1Char(';') + p[P::Name] + QLatin1Char(';') + p[P::Sex] + QLatin1Char(';');
    s += BirthText(p, 0);
    return Line(s);
}

QByteArray NewCR1(const PatientRecord& p) {
    // Uses the numeric sex, so a code that is not a number fails this line too.
    const QString sex = SexNumber(p) == 1 ? QStringLiteral("male") : QStringLiteral("female");
    return Line(QStringList{p[P::KarteNo], p[P::Kana], p[P::Name], sex, BirthText(p, 0)}.join(QLatin1Char(',')));
}

QByteArray NewCR2(const PatientRecord& p) {
    QDate d;
    const bool has = BirthDate(p, &d);
    QString s;
    for (const QString& v : {p[P::KarteNo], p[P::Name], p[P::Kana], p[P::Sex]}) s += Q(v) + QLatin1Char(',');
    if (has) {
        for (const QString& v : {Era(d, "ggg"), Era(d, "e"), QString::number(d.month()), QString::number(d.day())})
            s += Q(v) + QLatin1Char(',');
        s += Q(Ymd(d, '/')) + QLatin1Char(',');
    } else {
        // Four quoted empties and one bare empty give the same field count as a known birth date.
        s += QStringLiteral("\"\",\"\",\"\",\"\",,");
    }
    s += Q(p[P::Postal]) + QLatin1Char(',') + Q(p[P::Address1].left(30)) + QLatin1Char(',') + Q(p[P::Address2].left(30)) +
         QLatin1Char(',');
    return Line(s);
}

QByteArray Soft1(const PatientRecord& p) {
    const QString& x = p[P::Sex];
    // Any code other than "1" or "2" is written as "3".
    const QString sex = x == QLatin1String("1") ? x : x == QLatin1String("2") ? x : QStringLiteral("3");
    // Kana is cut to 20 characters and name to 44; a missing birth date is written as 1900/01/01.
    return Line(QStringList{p[P::KarteNo], p[P::Kana].left(20), p[P::Name].left(44),
                            BirthText(p, '/', QStringLiteral("1900/01/01")), sex}
                    .join(QLatin1Char(',')));
}

// Frames the document: the head once, one FCRPatient per patient, then the tail.
QByteArray FCRHead() {
    return Line(QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>")) + Line(QStringLiteral("<Data>")) +
           Line(QStringLiteral("    <Format>PatientInfo</Format>")) + Line(QStringLiteral("    <Handle>Regist</Handle>"));
}

QByteArray FCRPatient(const PatientRecord& p) {
    QByteArray out = Line(QStringLiteral("    <Patient>"));
    out += Line(QStringLiteral("        <Patient.ID>") + XmlText(p[P::KarteNo]) + QStringLiteral("</Patient.ID>"));
    out += Line(QStringLiteral("        <Patient.NameKana>") + XmlText(p[P::Kana]) + QStringLiteral("</Patient.NameKana>"));
    // The name is made full width here but is not cut, unlike the menu order.
    out += Line(QStringLiteral("        <Patient.NameKanji>") + XmlText(Rtn_ToFullWidth(p[P::Name])) +
                QStringLiteral("</Patient.NameKanji>"));
    const QString& sex = p[P::Sex];
    if (sex == QLatin1String("1")) out += Line(QStringLiteral("        <Patient.Sex>M</Patient.Sex>"));
    if (sex == QLatin1String("2")) out += Line(QStringLiteral("        <Patient.Sex>F</Patient.Sex>"));
    QDate d;
    if (BirthDate(p, &d))
        out += Line(QStringLiteral("        <Patient.BirthDate>") + Ymd(d, 0) +
                    QStringLiteral("</Patient.BirthDate>"));
    out += Line(QStringLiteral("        <Patient.PatientComments></Patient.PatientComments>"));
    out += Line(QStringLiteral("    </Patient>"));
    return out;
}

QByteArray FCRTail() { return Line(QStringLiteral("</Data>")); }

QByteArray FCR2(const PatientRecord& p, short fcr2Pattern) {
    const QString& x = p[P::Sex];
    if (fcr2Pattern == 1) {
        // An unknown sex code is written as "O".
        const QString sex = x == QLatin1String("1") ? QStringLiteral("M") : x == QLatin1String("2") ? QStringLiteral("F") : QStringLiteral("O");
        return Line(QStringList{p[P::KarteNo], p[P::Name], p[P::Kana], sex, BirthText(p, '.')}.join(QLatin1Char(',')));
    }
    // Only patterns 0 and 2 build the fixed-width record; any other pattern gives a bare CR LF.
    if (fcr2Pattern != 0 && fcr2Pattern != 2) return kCrLf;
    QByteArray r;
    // The record is 1+19+16+24+24+24+2 bytes, then a 10-byte birth (pattern 0) or 8-byte birth
    // (pattern 2), then 4 spaces: 124 or 122 bytes before CR LF.
    r.reserve(130);
    r += '1';
    r += QByteArray(19, ' ');
    r += FitBytes(p[P::KarteNo], 16);
    r += QByteArray(24, ' ');
    r += FitBytes(p[P::Name], 24);
    r += FitBytes(p[P::Kana], 24);
    r += x == QLatin1String("1") ? "M " : x == QLatin1String("2") ? "F " : "O ";
    if (fcr2Pattern == 0)
        r += BirthText(p, '.', QString(10, QLatin1Char(' '))).toLatin1();
    else
        r += BirthText(p, 0, QString(8, QLatin1Char(' '))).toLatin1();
    r += QByteArray(4, ' ');
    return r + kCrLf;
}

QByteArray FCR3(const PatientRecord& p, short fcr3BirthFormat) {
    static const char forms[] = {0, '/', '-', '.'};
    // Formats 0 to 3 select no separator, "/", "-" or "."; any other value leaves the birth field
    // empty.
    const QString birth = fcr3BirthFormat >= 0 && fcr3BirthFormat <= 3 ? BirthText(p, forms[fcr3BirthFormat]) : QString();
    return Line(QStringList{p[P::KarteNo], p[P::Kana], p[P::Name], Sex12(p), birth}.join(QLatin1Char(',')));
}

} // namespace lines

namespace {
const PatientRecord& Out() { return gBar().gOutPatient; }
const BarSettings& Setting() { return gBar().gSetting; }
} // namespace

// Each writer returns true; a failure arrives as the plat::Error thrown while the line is built.
bool Rtn_WriteEDiogram(DeviceFile& file) {
    file.Add(lines::EDiogram(Out()));
    return true;
}

bool Rtn_WritePACS(DeviceFile& file, const QDateTime& now) {
    // The moment goes in as 14 digits, year through second.
    file.Add(lines::PACS(Out(), now.toString(QStringLiteral("yyyyMMddHHmmss"))));
    return true;
}

bool Rtn_WriteNewCR1(DeviceFile& file) {
    file.Add(lines::NewCR1(Out()));
    return true;
}

bool Rtn_WriteNewCR2(DeviceFile& file) {
    file.Add(lines::NewCR2(Out()));
    return true;
}

bool Rtn_WriteSoft1(DeviceFile& file) {
    file.Add(lines::Soft1(Out()));
    return true;
}

bool Rtn_WriteFCR(DeviceFile& file) {
    file.Add(lines::FCRPatient(Out()));
    return true;
}

bool Rtn_WriteFCR2(DeviceFile& file) {
    file.Add(lines::FCR2(Out(), Setting().Fcr2Pattern));
    return true;
}

bool Rtn_WriteFCR3(DeviceFile& file) {
    file.Add(lines::FCR3(Out(), Setting().Fcr3BirthFormat));
    return true;
}

bool Rtn_WritePromech(DeviceFile& file) { return Rtn_WritePromech(file, Out()); }

bool Rtn_WritePromech(DeviceFile& file, const PatientRecord& p) {
    // Passes PromechOption entries 1 and 2 as Promech's opt1 and opt2.
    file.Add(lines::Promech(p, Setting().PromechOption[1], Setting().PromechOption[2]));
    return true;
}
