/*
 * Implements value-to-text and SQL-literal helpers, a char-code list decoder, age and chart-number
 * text, and Japanese-era date formatting. Era formatting reads a replaceable era table kept in a
 * function-local static and seeded from the default table. "Today" is a settable date that falls
 * back to the system clock whenever it is invalid. Rtn_AgeText and Rtn_FormatEraDate build on
 * common::Today and common::FormatJapaneseDate. Failures are thrown as plat::Error with the
 * standard numbers and texts.
 */
#include "common/basFunction.h"

#include "platform/Cp932.h"
#include "platform/Error.h"

#include <QStringList>
#include <cmath>
#include <limits>

namespace {

// Length greater than 0; Null has no length.
bool HasText(const plat::Value& v) { return v.length() > 0; }

plat::Error StdError(long number) { return plat::Error(number, plat::StandardErrorText(number)); }

// A text or a date value that reads as a date (numbers are not dates here).
bool ReadDate(const plat::Value& v, QDate* out) {
    // Numbers are turned away before any conversion, so a numeric value is never read as a serial
    // date.
    if (!v.isText() && !v.isDate()) return false;
    bool ok = false;
    const QDateTime dt = v.toDateTime(&ok);
    if (!ok || !dt.date().isValid()) return false;
    *out = dt.date();
    return true;
}

// A whole number with optional blanks and sign; anything else is a type mismatch.
long long WholeNumber(const QString& field) {
    const QString t = field.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) ++i;
    // An empty field or a lone sign is a type mismatch. Digits are checked before toLongLong, so
    // "1.5" or "1e3" is a mismatch, while a digit string too long for 64 bits is an overflow;
    // "+0042" gives 42.
    if (i == t.size()) throw StdError(plat::err::TypeMismatch);
    for (int k = i; k < t.size(); ++k)
        if (t[k] < QLatin1Char('0') || t[k] > QLatin1Char('9')) throw StdError(plat::err::TypeMismatch);
    bool ok = false;
    const long long n = t.toLongLong(&ok);
    if (!ok) throw StdError(plat::err::Overflow);
    return n;
}

int MonthsBetween(const QDate& from, const QDate& to) {
    // Days are ignored: 2020-01-31 to 2020-02-01 counts as 1 month.
    return 12 * (to.year() - from.year()) + (to.month() - from.month());
}

QDate gToday;

std::vector<common::Era>& CurrentEras() {
    // A modifiable copy made once from the default table; SetEraTable replaces its contents.
    static std::vector<common::Era> eras = common::DefaultEraTable();
    return eras;
}

// The era of a date: the last era of the table that started on or before it.
const common::Era* EraOf(const QDate& d) {
    // Relies on the table being oldest first: the last era whose start is not after d wins, so
    // 1989-01-07 is 昭和 and 1989-01-08 is 平成. Null before the first start.
    const common::Era* found = nullptr;
    for (const common::Era& e : common::EraTable())
        if (e.start <= d) found = &e;
    return found;
}

} // namespace

QString Rtn_NullToStr(const plat::Value& v) { return v.isNull() ? QString() : v.toString(); }

plat::Value Rtn_NullToZero(const plat::Value& v) {
    if (v.isNull() || v.isEmpty() || v.length() == 0) return plat::Value(0);
    return v;
}

plat::Value Rtn_NumOrNull(const plat::Value& v) {
    if (!HasText(v)) return plat::Value::null();
    // Commas are removed and the result stays text: "1,234" gives "1234".
    return plat::Value(v.toString().remove(QLatin1Char(',')));
}

QString Rtn_SqlText(const plat::Value& v) {
    if (!HasText(v)) return QStringLiteral("Null");
    QString t = v.toString();
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

QString Rtn_DQuote(const plat::Value& v) { return QLatin1Char('"') + v.toString() + QLatin1Char('"'); }

QString Rtn_SqlDate(const plat::Value& v) {
    if (!HasText(v)) return QStringLiteral("Null");
    return QLatin1Char('#') + v.toString() + QLatin1Char('#');
}

QString Rtn_DecodeCharCodes(const QString& list) {
    if (list.isEmpty()) return QString();
    QString t = list;
    // Every F in the list becomes a minus sign before the split. fields[0], the text before the
    // first "%", is ignored and fields[1] is the count: "%2%65%66" gives fields "", "2", "65",
    // "66" and the characters of codes 65 and 66.
    t.replace(QLatin1Char('F'), QLatin1Char('-'));
    const QStringList fields = t.split(QLatin1Char('%'));
    if (fields.size() < 2) throw StdError(9);
    const long long n = WholeNumber(fields[1]);
    // A count larger than the codes present gives error 9; codes after the count are ignored, and
    // a count of 0 or below gives "".
    if (n > fields.size() - 2) throw StdError(9);
    QString out;
    for (long long i = 2; i <= n + 1; ++i) {
        const long long code = WholeNumber(fields[static_cast<int>(i)]);
        bool ok = false;
        // A code outside the range of long yields no character and so InvalidCall, instead of
        // being narrowed into a different code.
        const QString ch = (code >= std::numeric_limits<long>::min() && code <= std::numeric_limits<long>::max())
                               ? plat::cp932::FromCharCode(static_cast<long>(code), &ok)
                               : QString();
        if (!ok) throw StdError(plat::err::InvalidCall);
        out += ch;
    }
    return out;
}

QString Rtn_DigitsOnly(const QString& s) {
    QString out;
    for (const QChar c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out += c;
    return out;
}

QString Rtn_AgeText(const plat::Value& birth, const plat::Value& base) {
    QDate born;
    if (!ReadDate(birth, &born)) return QString();
    QDate b;
    if (base.isEmpty()) b = common::Today();
    else if (!ReadDate(base, &b)) return QString();

    // Whole years first, then whole months. Born 2020-05-20, base 2023-05-10: 36 months gives y 3,
    // m 0, but the day is short, so m becomes -1 and the borrow leaves 2 years 11 months,
    // "2歳11ヶ月".
    int y = MonthsBetween(born, b) / 12;
    b = b.addYears(-y);
    int m = MonthsBetween(born, b);
    b = b.addMonths(-m);
    if (born.daysTo(b) < 0) {
        --m;
        b = b.addMonths(1);
        if (m < 0) {
            --y;
            m += 12;
        }
    }
    QString text;
    if (y > 0) text += QString::number(y) + QStringLiteral("歳 ");
    if (m > 0) {
        while (text.endsWith(QLatin1Char(' '))) text.chop(1);
        text += QString::number(m) + QStringLiteral("ヶ月 ");
    }
    // Used when neither years nor months are positive, e.g. under one month old.
    if (text.isEmpty()) text = QStringLiteral("0歳");
    while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    return text;
}

QString Rtn_FormatEraDate(const plat::Value& date, const QString& format) {
    const QString unchanged = date.toString();
    QDate d;
    if (!ReadDate(date, &d)) return unchanged;
    try {
        // Taken when the table's era for a date after 2019-04-30 is not initial R. With a table
        // ending at 平成, 2024-05-01 is 平成 36, and 36 - 30 gives 令和 6.
        if (d > QDate(2019, 4, 30) && common::FormatJapaneseDate(d, QStringLiteral("g")) != QLatin1String("R")) {
            // The era table stops before 令和: count its years from the era before it.
            const int y = common::FormatJapaneseDate(d, QStringLiteral("e")).toInt() - 30;
            const QString yText = QString::number(y);
            const QString y2 = QStringLiteral("%1").arg(y, 2, 10, QLatin1Char('0'));
            QString f = format;
            f.replace(QLatin1String("ggg"), QStringLiteral("令和"));
            f.replace(QLatin1Char('g'), QLatin1Char('R'));
            // "ee" is parked as "xx" so the single-e replacement cannot split it; the formatter
            // passes "x" through, and "xx" is then swapped for the zero-padded year.
            f.replace(QLatin1String("ee"), QLatin1String("xx"));
            f.replace(QLatin1Char('e'), yText);
            return common::FormatJapaneseDate(d, f).replace(QLatin1String("xx"), y2);
        }
        return common::FormatJapaneseDate(d, format);
    } catch (...) {
        return unchanged;
    }
}

QString Rtn_FormatKarteNo(const plat::Value& karteNo) {
    // Null and dates are turned away before the numeric read.
    if (karteNo.isNull() || karteNo.isDate()) throw StdError(plat::err::TypeMismatch);
    bool ok = false;
    const double n = karteNo.toDouble(&ok);
    if (!ok || !std::isfinite(n)) throw StdError(plat::err::TypeMismatch);
    // 1234 gives base floor(123.4) = 123 and branch 1234 - 1230 = 4, so "123-4". floor keeps the
    // branch non-negative: -15 gives base -2, branch 5, "-2-5". A fractional branch keeps its
    // fraction, via the value's text.
    const double base = std::floor(n / 10);
    if (base < std::numeric_limits<qint32>::min() || base > std::numeric_limits<qint32>::max())
        throw StdError(plat::err::Overflow);
    const double branch = n - base * 10;
    const QString branchText = branch == std::trunc(branch) ? QString::number(static_cast<long long>(branch))
                                                            : plat::Value(branch).toString();
    return QString::number(static_cast<qint32>(base)) + QLatin1Char('-') + branchText;
}

namespace common {

QDate Today() { return gToday.isValid() ? gToday : QDate::currentDate(); }

void SetToday(const QDate& d) { gToday = d; }

const std::vector<Era>& DefaultEraTable() {
    static const std::vector<Era> eras{
        {QDate(1868, 1, 25), QStringLiteral("明治"), QStringLiteral("M")},
        {QDate(1912, 7, 30), QStringLiteral("大正"), QStringLiteral("T")},
        {QDate(1926, 12, 25), QStringLiteral("昭和"), QStringLiteral("S")},
        {QDate(1989, 1, 8), QStringLiteral("平成"), QStringLiteral("H")},
        {QDate(2019, 5, 1), QStringLiteral("令和"), QStringLiteral("R")},
    };
    return eras;
}

const std::vector<Era>& EraTable() { return CurrentEras(); }

// Pass eras oldest first: EraOf keeps the last era whose start is not after the date.
void SetEraTable(std::vector<Era> eras) { CurrentEras() = eras.empty() ? DefaultEraTable() : std::move(eras); }

QString FormatJapaneseDate(const QDate& d, const QString& format) {
    if (!d.isValid()) throw StdError(plat::err::InvalidCall);
    // The era is looked up only when an era code is met, so a format without era codes works for
    // any valid date, even one before the first era.
    auto era = [&d]() -> const Era& {
        const Era* e = EraOf(d);
        if (!e) throw StdError(plat::err::InvalidCall);
        return *e;
    };
    auto twoDigits = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };

    QString out;
    int i = 0;
    // Longer codes are tested first, so "yyyy" beats "yy" and "ggg" beats "gg" and "g". A lone "y"
    // is plain text, so "yyy" gives a two-digit year and then "y". For 1989-01-08, "ggge年m月d日"
    // gives "平成1年1月8日".
    while (i < format.size()) {
        const QStringView rest = QStringView(format).mid(i);
        if (rest.startsWith(u"yyyy")) {
            out += QString::number(d.year());
            i += 4;
        } else if (rest.startsWith(u"ggg")) {
            out += era().name;
            i += 3;
        } else if (rest.startsWith(u"gg")) {
            out += era().name.left(1);
            i += 2;
        } else if (rest.startsWith(u"g")) {
            out += era().initial;
            i += 1;
        } else if (rest.startsWith(u"ee")) {
            // The era's first calendar year counts as year 1: 2019-04-30 is 平成 31.
            out += twoDigits(d.year() - era().start.year() + 1);
            i += 2;
        } else if (rest.startsWith(u"e")) {
            out += QString::number(d.year() - era().start.year() + 1);
            i += 1;
        } else if (rest.startsWith(u"yy")) {
            out += twoDigits(d.year() % 100);
            i += 2;
        } else if (rest.startsWith(u"mm")) {
            out += twoDigits(d.month());
            i += 2;
        } else if (rest.startsWith(u"m")) {
            out += QString::number(d.month());
            i += 1;
        } else if (rest.startsWith(u"dd")) {
            out += twoDigits(d.day());
            i += 2;
        } else if (rest.startsWith(u"d")) {
            out += QString::number(d.day());
            i += 1;
        } else {
            out += format[i];
            i += 1;
        }
    }
    return out;
}

} // namespace common
