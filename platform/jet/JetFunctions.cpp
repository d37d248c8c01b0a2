// The Access functions that statements call, registered on every SQLite handle of the engine,
// with Access's rules: Null in gives Null out (except where Access says otherwise), texts are
// counted in UTF-16 units, dates are the canonical stored text, Booleans are -1/0.
#include "platform/jet/JetInternal.h"

#include <sqlite3.h>

#include <QRegularExpression>
#include <QtEndian>
#include <QVariant>
#include <cmath>

namespace plat::jet::detail {

namespace {

// Reads any SQLite value as UTF-16, letting SQLite turn numbers into text. The byte count halved
// is the count of UTF-16 units. A Null, whose text pointer is null, gives a null QString.
QString ToQ(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char16_t*>(sqlite3_value_text16(v));
    const int n = sqlite3_value_bytes16(v) / 2;
    return p ? QString::fromUtf16(p, n) : QString();
}

// The length is given in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite copy the text
// before the temporary QString goes away.
void ResultText(sqlite3_context* ctx, const QString& s) {
    sqlite3_result_text16(ctx, s.utf16(), static_cast<int>(s.size() * 2), SQLITE_TRANSIENT);
}

// The statement fails with the text "jet:<number>", with ":<arg>" added when arg is not empty. For
// example, Fail(ctx, 3314, "Name") gives "jet:3314:Name".
void Fail(sqlite3_context* ctx, long number, const QString& arg = QString()) {
    QString m = QStringLiteral("jet:%1").arg(number);
    if (!arg.isEmpty()) m += QLatin1Char(':') + arg;
    const QByteArray b = m.toUtf8();
    sqlite3_result_error(ctx, b.constData(), static_cast<int>(b.size()));
}

bool IsNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

// Whole numbers below 1e15 in magnitude print as integers, so 3.0 gives "3". Others use 15
// significant digits with the exponent mark in upper case, so 1e20 gives "1E+20" and 0.1 gives
// "0.1".
QString NumberText(double d) {
    if (d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(static_cast<qint64>(d));
    QString s = QString::number(d, 'g', 15);
    return s.toUpper();
}

// Midnight prints as the date alone. Any other time is appended with no leading zero on the hour,
// for example "9:05:00".
QString DisplayDate(const QDateTime& d) {
    QString s = d.date().toString(QStringLiteral("yyyy/MM/dd"));
    if (d.time() != QTime(0, 0)) s += QLatin1Char(' ') + d.time().toString(QStringLiteral("H:mm:ss"));
    return s;
}

// A value as Access's CStr and & give it.
QString AsText(sqlite3_value* v) {
    // Integers print in full, reals go through NumberText, and Null gives empty text. A text in
    // the canonical stored date form comes out in display form, so a date joins other text as
    // "yyyy/MM/dd" and not as its stored "yyyy-mm-dd hh:nn:ss".
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return QString::number(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return NumberText(sqlite3_value_double(v));
    case SQLITE_NULL: return QString();
    default: {
        const QString s = ToQ(v);
        QDateTime d;
        if (LooksCanonical(s) && CanonicalToDate(s, &d)) return DisplayDate(d);
        return s;
    }
    }
}

// "&H1F" and "&O17", as VB reads them: up to 4 digits an Integer, up to 8 a Long (both signed).
bool ParseRadix(const QString& s, double* out) {
    // Needs '&', the radix letter and at least one digit. The letter matches in either case.
    if (s.size() < 3 || s[0] != QLatin1Char('&')) return false;
    const QChar r = s[1].toUpper();
    const int base = r == QLatin1Char('H') ? 16 : r == QLatin1Char('O') ? 8 : 0;
    if (!base) return false;
    const QString digits = s.mid(2);
    bool ok = false;
    const qulonglong v = digits.toULongLong(&ok, base);
    // toULongLong rejects any character outside the base. A leading sign is refused as well, so
    // "&H-1" is not a number.
    if (!ok || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) return false;
    // A value up to 16 bits becomes a signed Integer: "&HFFFF" and "&O177777" are both -1. Hex
    // with five or more digits, such as "&H0FFFF", stays a Long, 65535. Values up to 32 bits wrap
    // as a signed Long, so "&HFFFFFFFF" is -1; anything wider fails.
    if (v <= 0xFFFF && (base == 8 ? v <= 0177777 : digits.size() <= 4)) *out = static_cast<qint16>(static_cast<quint16>(v));
    else if (v <= 0xFFFFFFFFull) *out = static_cast<qint32>(static_cast<quint32>(v));
    else return false;
    return true;
}

bool ParseNumber(const QString& in, double* out) {
    // Spaces around the text are trimmed and every comma is dropped, so "1,234.5" reads as 1234.5.
    // Radix forms are tried before the decimal reading. An infinite or NaN result counts as not a
    // number.
    QString s = in.trimmed();
    s.remove(QLatin1Char(','));
    if (s.isEmpty()) return false;
    if (ParseRadix(s, out)) return true;
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (ok && std::isfinite(d)) { *out = d; return true; }
    return false;
}

// Integers and reals pass as they are. The texts True and False, in any case and with spaces
// around, give -1 and 0. A canonical date text gives its day serial, and other text goes through
// ParseNumber. Null and blobs fail; callers test for Null first to choose between Null out and an
// error.
bool AsNumber(sqlite3_value* v, double* out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: *out = static_cast<double>(sqlite3_value_int64(v)); return true;
    case SQLITE_FLOAT: *out = sqlite3_value_double(v); return true;
    case SQLITE_TEXT: {
        const QString s = ToQ(v);
        const QString t = s.trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) { *out = -1; return true; }
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) { *out = 0; return true; }
        QDateTime d;
        if (LooksCanonical(s) && CanonicalToDate(s, &d)) { *out = DateToSerial(d); return true; }
        return ParseNumber(s, out);
    }
    default: return false;
    }
}

// Numbers are day serials and must lie within -657434 to 2958465, the serials of the years 100 to
// 9999. Texts go to ParseJetDate. Null and blobs fail.
bool AsDate(sqlite3_value* v, QDateTime* out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        if (d < -657434 || d > 2958465) return false;
        *out = SerialToDate(d);
        return true;
    }
    case SQLITE_TEXT: return ParseJetDate(ToQ(v), out);
    default: return false;
    }
}

// Banker's rounding, as CInt, CLng and the integer operators round.
double RoundEven(double d) {
    const double r = std::nearbyint(d);   // default rounding mode is to nearest, ties to even
    // So 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. A different floating-point rounding mode in
    // effect would change these results.
    return r;
}

void ResultDate(sqlite3_context* ctx, const QDateTime& d) { ResultText(ctx, DateToCanonical(d)); }

// Integral results under 9e15 in magnitude go back as SQLite INTEGER, so 3.0 compares and prints
// as 3. Fractions and larger values stay REAL.
void ResultNumber(sqlite3_context* ctx, double d) {
    if (d == std::floor(d) && std::fabs(d) < 9e15) sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(d));
    else sqlite3_result_double(ctx, d);
}

// Every function has SQLite's callback signature. Only functions registered with more than one
// argument count read argc.
#define JET_FN(name) void name(sqlite3_context* ctx, int argc, sqlite3_value** argv)
#define UNUSED_ARGC (void)argc

JET_FN(fnCat) {
    UNUSED_ARGC;
    // Null & Null is Null, but a single Null counts as empty text, so "a" & Null gives "a".
    if (IsNull(argv[0]) && IsNull(argv[1])) return sqlite3_result_null(ctx);
    ResultText(ctx, AsText(argv[0]) + AsText(argv[1]));
}

// Gives SQLite's own 1/0 and not Access's -1/0. Null, zero and a text that is not a number are all
// false.
JET_FN(fnTruth) {
    UNUSED_ARGC;
    double d = 0;
    sqlite3_result_int(ctx, (!IsNull(argv[0]) && AsNumber(argv[0], &d) && d != 0) ? 1 : 0);
}

// A Null length reads as 0 through sqlite3_value_int64 and gives empty text. A negative length is
// error 5. A length past the end returns the whole text, after clamping to INT_MAX for the cast.
JET_FN(fnLeft) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[1]);
    if (n < 0) return Fail(ctx, 5);
    ResultText(ctx, AsText(argv[0]).left(static_cast<int>(std::min<qint64>(n, INT_MAX))));
}

// Same rules as Left, counted from the end of the text.
JET_FN(fnRight) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    const qint64 n = sqlite3_value_int64(argv[1]);
    if (n < 0) return Fail(ctx, 5);
    ResultText(ctx, AsText(argv[0]).right(static_cast<int>(std::min<qint64>(n, INT_MAX))));
}

// Start counts from 1 in UTF-16 units. A start below 1 is error 5, and a start past the end gives
// empty text. Without a third argument the rest of the text is taken.
JET_FN(fnMid) {
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    const qint64 start = sqlite3_value_int64(argv[1]);
    if (start < 1) return Fail(ctx, 5);
    const QString s = AsText(argv[0]);
    if (start > s.size()) return ResultText(ctx, QString());
    qint64 len = s.size();
    if (argc > 2) {
        len = sqlite3_value_int64(argv[2]);
        if (len < 0) return Fail(ctx, 5);
    }
    // Example: Mid("abcdef", 2, 3) takes s.mid(1, 3), which is "bcd". The length is clamped to the
    // text size before the cast to int.
    ResultText(ctx, s.mid(static_cast<int>(start - 1), static_cast<int>(std::min<qint64>(len, s.size()))));
}

JET_FN(fnLen) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    // Counts UTF-16 units of the text form. A date counts the characters of its display form, and
    // a character outside the basic plane counts as 2.
    sqlite3_result_int64(ctx, AsText(argv[0]).size());
}

JET_FN(fnVal) {
    UNUSED_ARGC;
    // Here Null is error 94, not Null.
    if (IsNull(argv[0])) return Fail(ctx, 94);
    QString s;
    // Every space, tab and ideographic space is removed first, even between digits. So " 12
    // 34.5kg" becomes "1234.5kg".
    for (QChar c : AsText(argv[0]))
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QChar(0x3000)) s += c;
    // Takes the longest prefix made of an optional sign, ASCII digits, and an optional point with
    // more digits. No exponent or radix prefix is read. In the example above the prefix is
    // "1234.5", which gives 1234.5.
    int i = 0;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) ++i;
    while (i < s.size() && s[i].isDigit() && s[i].unicode() < 0x80) ++i;
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        ++i;
        while (i < s.size() && s[i].isDigit() && s[i].unicode() < 0x80) ++i;
    }
    bool ok = false;
    const double d = s.left(i).toDouble(&ok);
    ResultNumber(ctx, ok ? d : 0);
}

// Null is error 94. Any other value gives the same text that concatenation would.
JET_FN(fnCStr) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return Fail(ctx, 94);
    ResultText(ctx, AsText(argv[0]));
}

// The shared body of CInt and CLng. Null is error 94 and a value with no number is error 13. The
// value is rounded half to even before the range test, so CInt(2.5) gives 2 and CInt(32767.5)
// rounds to 32768, which is error 6.
void ToInteger(sqlite3_context* ctx, sqlite3_value* v, double lo, double hi) {
    if (IsNull(v)) return Fail(ctx, 94);
    double d;
    if (!AsNumber(v, &d)) return Fail(ctx, 13);
    d = RoundEven(d);
    if (d < lo || d > hi) return Fail(ctx, 6);
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(d));
}

JET_FN(fnCInt) { UNUSED_ARGC; ToInteger(ctx, argv[0], -32768, 32767); }
JET_FN(fnCLng) { UNUSED_ARGC; ToInteger(ctx, argv[0], -2147483648.0, 2147483647.0); }

// Always returns REAL, even for whole numbers, unlike the functions that use ResultNumber.
JET_FN(fnCDbl) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return Fail(ctx, 94);
    double d;
    if (!AsNumber(argv[0], &d)) return Fail(ctx, 13);
    sqlite3_result_double(ctx, d);
}

JET_FN(fnCBool) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return Fail(ctx, 94);
    double d;
    if (!AsNumber(argv[0], &d)) return Fail(ctx, 13);
    // Any non-zero value, including 0.1 or the text "-5", is True and gives -1.
    sqlite3_result_int(ctx, d != 0 ? -1 : 0);
}

// Null is error 94, and a value that AsDate cannot read is error 13. Numbers are read as day
// serials.
JET_FN(fnCDate) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return Fail(ctx, 94);
    QDateTime d;
    if (!AsDate(argv[0], &d)) return Fail(ctx, 13);
    ResultDate(ctx, d);
}

// Unlike CDate, Null gives Null here, and the time of day is dropped.
JET_FN(fnDateValue) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    QDateTime d;
    if (!AsDate(argv[0], &d)) return Fail(ctx, 13);
    ResultDate(ctx, QDateTime(d.date(), QTime(0, 0)));
}

// Dates run from the year 100 to 9999, as in Access; anything outside is error 5.
bool InDateRange(const QDate& d) { return d.isValid() && d.year() >= 100 && d.year() <= 9999; }

// Any Null argument gives Null. Each argument is rounded to a whole number with llround, so halves
// go away from zero.
JET_FN(fnDateSerial) {
    UNUSED_ARGC;
    for (int i = 0; i < 3; ++i)
        if (IsNull(argv[i])) return sqlite3_result_null(ctx);
    double yd, md, dd;
    if (!AsNumber(argv[0], &yd) || !AsNumber(argv[1], &md) || !AsNumber(argv[2], &dd)) return Fail(ctx, 13);
    // Beyond these no month or day count lands inside the range.
    if (std::fabs(yd) > 1e5 || std::fabs(md) > 2e5 || std::fabs(dd) > 5e6) return Fail(ctx, 5);
    long long y = std::llround(yd);
    // Two-digit years: 0 to 29 mean 2000 to 2029, and 30 to 99 mean 1930 to 1999.
    if (y >= 0 && y < 30) y += 2000;
    else if (y >= 30 && y < 100) y += 1900;
    // Months that overflow carry into the year through a single month count. DateSerial(24, 14,
    // 1): y is 2024, months is 2024*12 + 14 - 1 = 24301, year is 24301/12 = 2025, and the month is
    // 24301 - 24300 + 1 = 2.
    const long long months = y * 12 + std::llround(md) - 1;
    // Floor division, so a negative month count gives a negative year that fails the range test,
    // not one rounded toward zero.
    const long long year = months >= 0 ? months / 12 : (months - 11) / 12;
    if (year < 100 || year > 9999) return Fail(ctx, 5);
    // The day is added to the first of the month, so day 0 is the last day of the month before and
    // day 32 runs into the next month. The range is checked again because days can carry the date
    // outside it.
    const QDate d = QDate(static_cast<int>(year), static_cast<int>(months - year * 12) + 1, 1).addDays(std::llround(dd) - 1);
    if (!InDateRange(d)) return Fail(ctx, 5);
    ResultDate(ctx, QDateTime(d, QTime(0, 0)));
}

// Part selects the field: 0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second, 6 weekday. Null
// gives Null and a value that is not a date is error 13.
template <int Part>
JET_FN(fnDatePart) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    QDateTime d;
    if (!AsDate(argv[0], &d)) return Fail(ctx, 13);
    int r = 0;
    switch (Part) {
    case 0: r = d.date().year(); break;
    case 1: r = d.date().month(); break;
    case 2: r = d.date().day(); break;
    case 3: r = d.time().hour(); break;
    case 4: r = d.time().minute(); break;
    case 5: r = d.time().second(); break;
    // Qt numbers Monday 1 through Sunday 7, so Sunday becomes 7 % 7 + 1 = 1 and Saturday becomes
    // 7.
    case 6: r = d.date().dayOfWeek() % 7 + 1; break;   // Sunday 1
    }
    sqlite3_result_int(ctx, r);
}

JET_FN(fnDate) {
    UNUSED_ARGC; (void)argv;
    // Registered as not deterministic, like Now and Time, so each call reads the clock.
    ResultDate(ctx, QDateTime(QDate::currentDate(), QTime(0, 0)));
}
JET_FN(fnNow) {
    UNUSED_ARGC; (void)argv;
    const QDateTime n = QDateTime::currentDateTime();
    // Milliseconds are dropped so the stored text holds whole seconds.
    ResultDate(ctx, QDateTime(n.date(), QTime(n.time().hour(), n.time().minute(), n.time().second())));
}
JET_FN(fnTime) {
    UNUSED_ARGC; (void)argv;
    const QTime t = QTime::currentTime();
    // The time is placed on one fixed base day, so only the clock part varies between calls.
    // Milliseconds are dropped.
    ResultDate(ctx, QDateTime(QDate(1899, 12, 30), QTime(t.hour(), t.minute(), t.second())));
}

// Only the space and the ideographic space count as blank. Tabs and newlines stay.
bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c.unicode() == 0x3000; }

template <int Side>   // 0 both, 1 left, 2 right
JET_FN(fnTrim) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    const QString s = AsText(argv[0]);
    int a = 0, b = s.size();
    // Side 2 skips the scan from the left and side 1 the scan from the right. b stops at a, so an
    // all-blank text gives empty text.
    if (Side != 2) while (a < b && IsBlank(s[a])) ++a;
    if (Side != 1) while (b > a && IsBlank(s[b - 1])) --b;
    ResultText(ctx, s.mid(a, b - a));
}

// Case mapping follows Qt's Unicode rules over the whole text, not only ASCII letters.
JET_FN(fnUCase) { UNUSED_ARGC; if (IsNull(argv[0])) return sqlite3_result_null(ctx); ResultText(ctx, AsText(argv[0]).toUpper()); }
JET_FN(fnLCase) { UNUSED_ARGC; if (IsNull(argv[0])) return sqlite3_result_null(ctx); ResultText(ctx, AsText(argv[0]).toLower()); }

// With three arguments the first is the start. Null there is error 94 and a start below 1 is error
// 5. a becomes 1 so the text and the sought text shift one place.
JET_FN(fnInStr) {
    int start = 1, a = 0;
    if (argc == 3) {
        if (IsNull(argv[0])) return Fail(ctx, 94);
        start = sqlite3_value_int(argv[0]);
        if (start < 1) return Fail(ctx, 5);
        a = 1;
    }
    if (IsNull(argv[a]) || IsNull(argv[a + 1])) return sqlite3_result_null(ctx);
    const QString s = AsText(argv[a]), f = AsText(argv[a + 1]);
    // A start past the end gives 0, and an empty sought text gives the start itself, in that
    // order. So InStr(10, "abc", "") is 0 while InStr(2, "abc", "") is 2.
    if (start > s.size()) return sqlite3_result_int(ctx, 0);
    if (f.isEmpty()) return sqlite3_result_int(ctx, start);
    // Searches case-insensitively from start - 1. InStr(2, "abcabc", "C") finds index 2 and
    // returns 3; not found is -1, which returns 0.
    const int i = s.indexOf(f, start - 1, Qt::CaseInsensitive);
    sqlite3_result_int(ctx, i + 1);
}

// A Null text is error 94. A Null or empty sought text leaves the text as it is, and a Null
// replacement removes each match. The search is case-sensitive.
JET_FN(fnReplace) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return Fail(ctx, 94);
    QString s = AsText(argv[0]);
    const QString f = AsText(argv[1]);
    if (!f.isEmpty()) s.replace(f, AsText(argv[2]));
    ResultText(ctx, s);
}

// Integers and reals are numeric. A text is numeric when ParseNumber reads it, so "&H1F" and
// "1,000" count, unless it is a canonical date text. Null and blobs are not numeric.
JET_FN(fnIsNumeric) {
    UNUSED_ARGC;
    double d;
    const int t = sqlite3_value_type(argv[0]);
    bool r = false;
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) r = true;
    else if (t == SQLITE_TEXT) {
        const QString s = ToQ(argv[0]);
        r = !LooksCanonical(s) && ParseNumber(s, &d);
    }
    sqlite3_result_int(ctx, r ? -1 : 0);
}

JET_FN(fnIsDate) {
    UNUSED_ARGC;
    QDateTime d;
    // Only texts are tried. A number is never a date here, though CDate accepts a serial.
    sqlite3_result_int(ctx, sqlite3_value_type(argv[0]) == SQLITE_TEXT && ParseJetDate(ToQ(argv[0]), &d) ? -1 : 0);
}

// Adds n units of the interval iv, in any case: "yyyy" years, "q" quarters, "m" months, "y", "d"
// and "w" days, "ww" weeks, and "h", "n", "s". An unknown interval sets *ok to false and returns d
// unchanged.
QDateTime AddInterval(const QDateTime& d, const QString& iv, qint64 n, bool* ok) {
    *ok = true;
    const QString i = iv.toLower();
    // Keeps n * 3 within the int given to addMonths. The invalid QDateTime returned here makes the
    // caller fail with error 5.
    if ((i == QLatin1String("yyyy") || i == QLatin1String("q") || i == QLatin1String("m")) && std::llabs(n) > 200000)
        return QDateTime();   // out of range in any case
    if (i == QLatin1String("yyyy")) return d.addYears(static_cast<int>(n));
    if (i == QLatin1String("q")) return d.addMonths(static_cast<int>(n * 3));
    if (i == QLatin1String("m")) return d.addMonths(static_cast<int>(n));
    // Day-of-year and weekday steps move one day each, the same as plain days.
    if (i == QLatin1String("y") || i == QLatin1String("d") || i == QLatin1String("w")) return d.addDays(n);
    if (i == QLatin1String("ww")) return d.addDays(n * 7);
    if (i == QLatin1String("h")) return d.addSecs(n * 3600);
    if (i == QLatin1String("n")) return d.addSecs(n * 60);
    if (i == QLatin1String("s")) return d.addSecs(n);
    *ok = false;
    return d;
}

// The arguments are interval, number and date. A Null number or date gives Null. The count is
// truncated toward zero, so adding 1.9 days adds 1. An unknown interval, or a result outside the
// years 100 to 9999, is error 5.
JET_FN(fnDateAdd) {
    UNUSED_ARGC;
    if (IsNull(argv[1]) || IsNull(argv[2])) return sqlite3_result_null(ctx);
    QDateTime d;
    double n;
    if (!AsDate(argv[2], &d) || !AsNumber(argv[1], &n)) return Fail(ctx, 13);
    if (std::fabs(n) > 1e9) return Fail(ctx, 5);   // far beyond the years 100 to 9999 in any unit
    bool ok;
    const QDateTime r = AddInterval(d, AsText(argv[0]), static_cast<qint64>(std::trunc(n)), &ok);
    if (!ok || !r.isValid() || !InDateRange(r.date())) return Fail(ctx, 5);
    ResultDate(ctx, r);
}

// Counts boundaries crossed from the second argument to the third, not elapsed periods. "yyyy"
// from the last day of one year to the first of the next is 1. "h" from 1:59 to 2:00 is 1, because
// both times are cut to the hour first. An earlier third date gives a negative result, and an
// unknown interval is error 5.
JET_FN(fnDateDiff) {
    UNUSED_ARGC;
    if (IsNull(argv[1]) || IsNull(argv[2])) return sqlite3_result_null(ctx);
    QDateTime a, b;
    if (!AsDate(argv[1], &a) || !AsDate(argv[2], &b)) return Fail(ctx, 13);
    const QString i = AsText(argv[0]).toLower();
    qint64 r;
    if (i == QLatin1String("yyyy")) r = b.date().year() - a.date().year();
    else if (i == QLatin1String("q")) r = (b.date().year() * 4 + (b.date().month() - 1) / 3) - (a.date().year() * 4 + (a.date().month() - 1) / 3);
    else if (i == QLatin1String("m")) r = (b.date().year() * 12 + b.date().month()) - (a.date().year() * 12 + a.date().month());
    else if (i == QLatin1String("y") || i == QLatin1String("d")) r = a.date().daysTo(b.date());
    else if (i == QLatin1String("w")) r = a.date().daysTo(b.date()) / 7;
    else if (i == QLatin1String("ww")) {
        // For "ww", each date steps back to its own Sunday; a Sunday stays, since 7 % 7 is 0. The
        // result therefore counts Sundays crossed, while "w" divides the day count by 7,
        // truncating toward zero.
        auto sunday = [](const QDate& d) { return d.addDays(-(d.dayOfWeek() % 7)); };
        r = sunday(a.date()).daysTo(sunday(b.date())) / 7;
    } else if (i == QLatin1String("h")) r = (QDateTime(a.date(), QTime(a.time().hour(), 0)).secsTo(QDateTime(b.date(), QTime(b.time().hour(), 0)))) / 3600;
    else if (i == QLatin1String("n")) r = (QDateTime(a.date(), QTime(a.time().hour(), a.time().minute())).secsTo(QDateTime(b.date(), QTime(b.time().hour(), b.time().minute())))) / 60;
    else if (i == QLatin1String("s")) r = a.secsTo(b);
    else return Fail(ctx, 5);
    sqlite3_result_int64(ctx, r);
}

// A Null format means the general format. A number with a date format must be a serial in the
// years 100 to 9999, else error 5. A canonical text becomes a date, and other texts pass on as
// text for FormatValue to read.
JET_FN(fnFormat) {
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    const QString fmt = argc > 1 && !IsNull(argv[1]) ? AsText(argv[1]) : QString();
    const int t = sqlite3_value_type(argv[0]);
    QVariant v;
    bool isDate = false;
    if ((t == SQLITE_INTEGER || t == SQLITE_FLOAT) && IsDateFormat(fmt)) {
        const double serial = sqlite3_value_double(argv[0]);   // a date serial: inside the years 100 to 9999
        if (!(serial >= -657434 && serial < 2958466)) return Fail(ctx, 5);
    }
    if (t == SQLITE_INTEGER) v = static_cast<qlonglong>(sqlite3_value_int64(argv[0]));
    else if (t == SQLITE_FLOAT) v = sqlite3_value_double(argv[0]);
    else {
        const QString s = ToQ(argv[0]);
        QDateTime d;
        if (LooksCanonical(s) && CanonicalToDate(s, &d)) { v = d; isDate = true; }
        else v = s;
    }
    ResultText(ctx, FormatValue(v, isDate, fmt));
}

// A text or date is read as a number first, so Abs of a date gives its day serial.
JET_FN(fnAbs) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    double d;
    if (!AsNumber(argv[0], &d)) return Fail(ctx, 13);
    ResultNumber(ctx, std::fabs(d));
}

// Int(-2.5) is -3 and Fix(-2.5) is -2. The two agree for positive values.
template <int Mode>   // 0 Int (floor), 1 Fix (toward zero)
JET_FN(fnIntFix) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    double d;
    if (!AsNumber(argv[0], &d)) return Fail(ctx, 13);
    ResultNumber(ctx, Mode == 0 ? std::floor(d) : std::trunc(d));
}

// Rounds half to even at 0 to 15 decimal places; other counts are error 5. Round(2.5) is 2.
// Round(0.125, 2) scales to 12.5, rounds to 12 and gives 0.12. Scaling works on the binary value,
// so a decimal that has no exact binary form may round either way.
JET_FN(fnRound) {
    if (IsNull(argv[0])) return sqlite3_result_null(ctx);
    double d;
    if (!AsNumber(argv[0], &d)) return Fail(ctx, 13);
    const int places = argc > 1 ? sqlite3_value_int(argv[1]) : 0;
    if (places < 0 || places > 15) return Fail(ctx, 5);
    const double f = std::pow(10.0, places);
    const double r = RoundEven(d * f) / f;
    // Only a result with zero places may come back as INTEGER. With places it stays REAL even when
    // whole.
    if (places == 0) ResultNumber(ctx, r);
    else sqlite3_result_double(ctx, r);
}

JET_FN(fnSpace) {
    UNUSED_ARGC;
    // Accepts counts from 0 to 65535 only. A Null count reads as 0 and gives empty text.
    const qint64 n = sqlite3_value_int64(argv[0]);
    if (n < 0 || n > 65535) return Fail(ctx, 5);
    ResultText(ctx, QString(static_cast<int>(n), QLatin1Char(' ')));
}

JET_FN(fnStr) {
    UNUSED_ARGC;
    if (IsNull(argv[0])) return Fail(ctx, 94);
    double d;
    if (!AsNumber(argv[0], &d)) return Fail(ctx, 13);
    // A leading space holds the place of the sign for a non-negative number: Str(5) is " 5" and
    // Str(-5) is "-5".
    ResultText(ctx, (d >= 0 ? QStringLiteral(" ") : QString()) + NumberText(d));
}

template <int Op>   // 0 Mod, 1 integer division
JET_FN(fnIntOp) {
    UNUSED_ARGC;
    if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
    double a, b;
    if (!AsNumber(argv[0], &a) || !AsNumber(argv[1], &b)) return Fail(ctx, 13);
    a = RoundEven(a);
    b = RoundEven(b);
    if (b == 0) return Fail(ctx, 11);
    if (std::fabs(a) > 9e18 || std::fabs(b) > 9e18) return Fail(ctx, 6);
    const auto x = static_cast<qint64>(a), y = static_cast<qint64>(b);
    // A divisor of -1 is answered without dividing: the remainder is 0 and the quotient is -x.
    if (y == -1) return sqlite3_result_int64(ctx, Op == 0 ? 0 : -x);
    sqlite3_result_int64(ctx, Op == 0 ? x % y : x / y);
}

JET_FN(fnPow) {
    UNUSED_ARGC;
    if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
    double a, b;
    if (!AsNumber(argv[0], &a) || !AsNumber(argv[1], &b)) return Fail(ctx, 13);
    // A NaN, such as a negative base to a fractional power, and an infinite result, such as 0 to a
    // negative power, are both error 5.
    const double r = std::pow(a, b);
    if (!std::isfinite(r)) return Fail(ctx, 5);
    ResultNumber(ctx, r);
}

// LIKE with Access's wildcards: * and % any run, ? and _ one character, # one digit, [a-z]
// and [!a-z] one character of (not of) a class. Texts compare as the Japanese order holds them
// equal (case, width and kana type aside), character by character after folding. The pattern
// is read once per statement and matched in time linear in the text for each of its parts.
struct LikePattern {
    // Lit holds one folded character in c. Class holds its folded ranges, with negate set for
    // [!...]. Star is a run of any length. Any and Digit need no data.
    enum class K { Lit, Any, Digit, Class, Star };
    struct El {
        K k = K::Lit;
        char32_t c = 0;
        std::vector<std::pair<char32_t, char32_t>> ranges;
        bool negate = false;
    };
    // The elements in pattern order. Stars next to each other are merged into one when compiled.
    std::vector<El> els;
};

// Folds one character as FoldText does and keeps the first code point. An empty fold keeps the
// character itself.
char32_t FoldOne(QChar c) {
    const std::u32string f = FoldText(QString(c));
    return f.empty() ? c.unicode() : f[0];
}

// Builds the element list in one pass, and the caller owns the returned object. Literal characters
// gather in run and are folded together by flush, so one run may yield more or fewer code points
// than it had characters.
LikePattern* CompileLike(const QString& p) {
    auto* out = new LikePattern;
    QString run;
    auto flush = [&] {
        for (char32_t c : FoldText(run)) out->els.push_back({LikePattern::K::Lit, c, {}, false});
        run.clear();
    };
    for (int i = 0; i < p.size(); ++i) {
        const QChar c = p[i];
        if (c == QLatin1Char('*') || c == QLatin1Char('%')) {
            flush();
            if (out->els.empty() || out->els.back().k != LikePattern::K::Star) out->els.push_back({LikePattern::K::Star, 0, {}, false});
        } else if (c == QLatin1Char('?') || c == QLatin1Char('_')) {
            flush();
            out->els.push_back({LikePattern::K::Any, 0, {}, false});
        } else if (c == QLatin1Char('#')) {
            flush();
            out->els.push_back({LikePattern::K::Digit, 0, {}, false});
        } else if (c == QLatin1Char('[') && p.indexOf(QLatin1Char(']'), i + 1) > 0) {
            flush();
            const int close = p.indexOf(QLatin1Char(']'), i + 1);
            LikePattern::El el;
            el.k = LikePattern::K::Class;
            int k = i + 1;
            // A leading '!' negates the class. "x-y" forms a range only when a character follows
            // the dash inside the brackets, so in "[a-]" the dash stands for itself. Range ends
            // are folded like the text.
            if (k < close && p[k] == QLatin1Char('!')) { el.negate = true; ++k; }
            while (k < close) {
                const char32_t lo = FoldOne(p[k]);
                char32_t hi = lo;
                if (k + 2 < close && p[k + 1] == QLatin1Char('-')) { hi = FoldOne(p[k + 2]); k += 3; }
                else ++k;
                el.ranges.emplace_back(lo, hi);
            }
            out->els.push_back(std::move(el));
            i = close;
        } else {
            run += c;   // an unclosed bracket stands for itself
        }
    }
    flush();
    return out;
}

// Compares one folded text character with one element. Star matches anything because it loops on
// itself in LikeMatch. An empty class "[]" matches nothing, and "[!]" matches any character.
bool ElementMatches(const LikePattern::El& e, char32_t t) {
    switch (e.k) {
    case LikePattern::K::Lit: return e.c == t;
    case LikePattern::K::Any: return true;
    case LikePattern::K::Digit: return t >= '0' && t <= '9';
    case LikePattern::K::Class: {
        bool in = false;
        for (const auto& r : e.ranges)
            if (t >= r.first && t <= r.second) { in = true; break; }
        if (e.ranges.empty()) in = false;
        return in != e.negate;
    }
    case LikePattern::K::Star: return true;
    }
    return false;
}

// The set of pattern places reached after each character of the text.
bool LikeMatch(const LikePattern& p, const std::u32string& s) {
    // cur[i] marks that the first i elements have matched. close adds the place after each reached
    // Star, because a Star may match nothing. For "a*b" against "axb" the sets are {0} at the
    // start, {1,2} after 'a', {1,2} after 'x' and {1,2,3} after 'b'. Place 3 is the end of the
    // pattern, so the text matches.
    const size_t m = p.els.size();
    std::vector<char> cur(m + 1, 0), next(m + 1, 0);
    auto close = [&](std::vector<char>& v) {
        for (size_t i = 0; i < m; ++i)
            if (v[i] && p.els[i].k == LikePattern::K::Star) v[i + 1] = 1;
    };
    cur[0] = 1;
    close(cur);
    for (char32_t t : s) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (size_t i = 0; i < m; ++i) {
            if (!cur[i]) continue;
            if (p.els[i].k == LikePattern::K::Star) { next[i] = 1; any = true; }
            else if (ElementMatches(p.els[i], t)) { next[i + 1] = 1; any = true; }
        }
        // Stops early once no place is reached. For a pattern without a star this happens once the
        // text runs past the last element.
        if (!any) return false;
        close(next);
        cur.swap(next);
    }
    // A match needs the whole text consumed with the end of the pattern reached. An empty pattern
    // matches only empty text.
    return cur[m] != 0;
}

// SQLite evaluates "text LIKE pattern" as like(pattern, text), so argv[0] is the pattern; this
// replaces the built-in two-argument LIKE. Null in either argument gives Null. The compiled
// pattern is stored as auxiliary data so that a constant pattern is compiled once per statement.
JET_FN(fnLike) {
    UNUSED_ARGC;
    if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
    auto* p = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!p) {
        p = CompileLike(AsText(argv[0]));
        sqlite3_set_auxdata(ctx, 0, p, [](void* x) { delete static_cast<LikePattern*>(x); });
        // Reading it back covers the case where SQLite has already discarded the data. Then a copy
        // is compiled for this row alone and freed on return.
        p = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 0));   // the pattern may change per row
        if (!p) {
            std::unique_ptr<LikePattern> once(CompileLike(AsText(argv[0])));
            return sqlite3_result_int(ctx, LikeMatch(*once, FoldText(AsText(argv[1]))) ? 1 : 0);
        }
    }
    sqlite3_result_int(ctx, LikeMatch(*p, FoldText(AsText(argv[1]))) ? 1 : 0);
}

// The stored form of a value written into a date/time or a yes/no column: StoreDate and
// StoreBool (below), as functions for the values of expressions.
// The canonical form "yyyy-mm-dd hh:nn:ss" in SQLite's own UTF-8, as LooksCanonical reads it.
bool CanonicalBytes(const char* p, qsizetype n) {
    // Checks the exact stored shape on raw bytes without building a QString. The length of 19 and
    // the five separators are tested first, so the three 8-byte reads below, at offsets 0, 8 and
    // 11, stay inside the text.
    if (!p || n != 19 || p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':') return false;
    // the digits, eight bytes at a time (the separators, checked above, are taken as a '0')
    constexpr quint64 kHigh = 0x8080808080808080ull, kLow = 0x7F7F7F7F7F7F7F7Full;
    // Loads 8 bytes little-endian so byte k sits in bits 8k to 8k+7 on any host. The two separator
    // bytes become '0' so only digit lanes are judged. The three tests then check every byte at
    // once, with no carry crossing lanes: high bit clear, not below '0', not above '9'.
    auto digits = [](const char* q, int sep1, int sep2) {
        quint64 w = qFromLittleEndian<quint64>(q);
        const quint64 seps = (0xFFull << (8 * sep1)) | (0xFFull << (8 * sep2));
        w = (w & ~seps) | (seps & 0x3030303030303030ull);
        if (w & kHigh) return false;                                              // beyond ASCII
        if ((((w | kHigh) - 0x3030303030303030ull) & kHigh) != kHigh) return false;  // below '0'
        return (((w & kLow) + 0x4646464646464646ull) & kHigh) == 0;               // above '9'
    };
    // "yyyy-mm-" (separators at 4, 7), "dd hh:nn" (2, 5), "hh:nn:ss" (2, 5)
    return digits(p, 4, 7) && digits(p + 8, 2, 5) && digits(p + 11, 2, 5);
}

// A value of SQLite as a literal; false for a blob (no date, no yes/no).
bool ToLiteral(sqlite3_value* v, Literal* out) {
    // The kind records SQLite's storage class. Text is copied as its UTF-8 bytes so the Literal
    // outlives the sqlite3_value.
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: out->kind = Literal::Kind::Null; return true;
    case SQLITE_INTEGER: out->kind = Literal::Kind::Int; out->i = sqlite3_value_int64(v); return true;
    case SQLITE_FLOAT: out->kind = Literal::Kind::Real; out->d = sqlite3_value_double(v); return true;
    case SQLITE_TEXT:
        out->kind = Literal::Kind::Text;
        out->utf8 = QByteArray(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
        return true;
    default: return false;
    }
}

// Text goes out with SQLITE_TRANSIENT, so SQLite copies it and the Literal may be destroyed right
// after.
void ResultLiteral(sqlite3_context* ctx, const Literal& v) {
    switch (v.kind) {
    case Literal::Kind::Null: return sqlite3_result_null(ctx);
    case Literal::Kind::Int: return sqlite3_result_int64(ctx, v.i);
    case Literal::Kind::Real: return sqlite3_result_double(ctx, v.d);
    case Literal::Kind::Text:
        return sqlite3_result_text(ctx, v.utf8.constData(), static_cast<int>(v.utf8.size()), SQLITE_TRANSIENT);
    }
}

// Prepares a value for a date/time column. Canonical text returns unchanged. Anything else goes
// through StoreDate, and a value it refuses, or a blob, is error 3421.
JET_FN(fnNormDate) {
    UNUSED_ARGC;
    // Most values come in the stored form already: passed on without a conversion.
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT &&
        CanonicalBytes(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0])))
        return sqlite3_result_value(ctx, argv[0]);
    Literal v;
    if (!ToLiteral(argv[0], &v) || !StoreDate(&v)) return Fail(ctx, 3421);
    ResultLiteral(ctx, v);
}

// Whether a DAO statement that passes over refused rows runs; each connection registers its own.
JET_FN(fnRefusing) {
    UNUSED_ARGC; (void)argv;
    // Always 0 here.
    sqlite3_result_int(ctx, 0);
}

// A value written to a Long key that is the rowid: SQLite would give a Null a new key.
// jet_key(value, error, field): the error is 3058, or 3314 where the key is required; 0 where
// the row is to be passed over (the table's key check refuses the value given then).
JET_FN(fnKey) {
    // A Null with error number 0 becomes kPassedOverKey so its row is passed over. Any other
    // number fails with that error, and 3314 adds the field name from the third argument. A value
    // that is not Null returns as it is, type included.
    UNUSED_ARGC;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        const long number = sqlite3_value_int(argv[1]);
        if (number == 0) return sqlite3_result_int64(ctx, kPassedOverKey);   // its row is passed over
        return Fail(ctx, number, number == 3314 ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[2]))) : QString());
    }
    sqlite3_result_value(ctx, argv[0]);
}

JET_FN(fnNormBool) {
    UNUSED_ARGC;
    // Any non-zero integer becomes -1, so 5 is stored as -1. Other types go through StoreBool, and
    // a value it refuses is error 3421.
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) return sqlite3_result_int(ctx, sqlite3_value_int64(argv[0]) == 0 ? 0 : -1);
    Literal v;
    if (!ToLiteral(argv[0], &v) || !StoreBool(&v)) return Fail(ctx, 3421);
    ResultLiteral(ctx, v);
}

// A text that a column of numeric affinity keeps as a number (as SQLite reads it: the whole
// text a decimal number, spaces around it allowed).
bool NumericText(const QString& s, double* out) {
    const QString t = s.trimmed();
    if (t.isEmpty()) return false;
    const QChar c = t[0];
    if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+'))) return false;
    for (QChar ch : t)
        if (ch.unicode() >= 0x80) return false;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

} // namespace

// Rewrites a Literal in place into the stored date form. Null stays Null, canonical text stays,
// and blank text becomes Null. A text ParseJetDateCanonical reads becomes its canonical text;
// numbers and numeric texts count as day serials. On false, v has not been changed.
bool StoreDate(Literal* v) {
    double serial = 0;
    switch (v->kind) {
    case Literal::Kind::Null: return true;
    case Literal::Kind::Int: serial = static_cast<double>(v->i); break;
    case Literal::Kind::Real: serial = v->d; break;
    case Literal::Kind::Text: {
        if (CanonicalBytes(v->utf8.constData(), v->utf8.size())) return true;
        const QString s = QString::fromUtf8(v->utf8);
        if (s.trimmed().isEmpty()) {
            v->kind = Literal::Kind::Null;
            return true;
        }
        QString canonical;
        if (ParseJetDateCanonical(s, &canonical)) {
            v->utf8 = canonical.toLatin1();
            return true;
        }
        if (!NumericText(s, &serial)) return false;   // a number written as a text: a day number
        break;
    }
    }
    // The same serial range that AsDate accepts. A NaN also fails this test.
    if (!(serial >= -657434 && serial <= 2958465)) return false;
    const QDateTime d = SerialToDate(serial);
    if (!d.isValid()) return false;
    v->kind = Literal::Kind::Text;
    v->utf8 = DateToCanonical(d).toLatin1();
    return true;
}

// Rewrites a Literal in place as a yes/no value of -1 or 0. Null becomes 0, not Null. Texts accept
// Yes/On/True and No/Off/False in any case, a canonical date (true unless its serial is 0), and
// any number ParseNumber reads, so "&H1" is -1. Any other text returns false with v left
// unchanged.
bool StoreBool(Literal* v) {
    bool yes = false;
    switch (v->kind) {
    case Literal::Kind::Null: yes = false; break;
    case Literal::Kind::Int: yes = v->i != 0; break;
    case Literal::Kind::Real: yes = v->d != 0; break;
    case Literal::Kind::Text: {
        const QString s = QString::fromUtf8(v->utf8);
        const QString t = s.trimmed();
        double d = 0;
        if (t.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("On"), Qt::CaseInsensitive) == 0 ||
            t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            yes = true;
        else if (t.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String("Off"), Qt::CaseInsensitive) == 0 ||
                 t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            yes = false;
        else if (QDateTime date; LooksCanonical(s) && CanonicalToDate(s, &date))
            yes = DateToSerial(date) != 0;
        else if (ParseNumber(s, &d))
            yes = d != 0;
        else
            return false;
        break;
    }
    }
    v->kind = Literal::Kind::Int;
    v->i = yes ? -1 : 0;
    return true;
}

// Registers each function for UTF-8 text as SQLITE_INNOCUOUS. A name appears once per argument
// count, as jet_mid does with 2 and 3, and SQLite calls the entry whose count matches the call.
void RegisterFunctions(sqlite3* db) {
    struct Def {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
        bool deterministic;
    };
    const Def defs[] = {
        {"jet_cat", 2, fnCat, true}, {"jet_truth", 1, fnTruth, true},
        {"jet_left", 2, fnLeft, true}, {"jet_right", 2, fnRight, true}, {"jet_mid", 2, fnMid, true},
        {"jet_mid", 3, fnMid, true}, {"jet_len", 1, fnLen, true}, {"jet_val", 1, fnVal, true},
        {"jet_cstr", 1, fnCStr, true}, {"jet_cint", 1, fnCInt, true}, {"jet_clng", 1, fnCLng, true},
        {"jet_cdbl", 1, fnCDbl, true}, {"jet_cbool", 1, fnCBool, true}, {"jet_cdate", 1, fnCDate, true},
        {"jet_datevalue", 1, fnDateValue, true}, {"jet_dateserial", 3, fnDateSerial, true},
        {"jet_year", 1, fnDatePart<0>, true}, {"jet_month", 1, fnDatePart<1>, true}, {"jet_day", 1, fnDatePart<2>, true},
        {"jet_hour", 1, fnDatePart<3>, true}, {"jet_minute", 1, fnDatePart<4>, true},
        {"jet_second", 1, fnDatePart<5>, true}, {"jet_weekday", 1, fnDatePart<6>, true},
        {"jet_date", 0, fnDate, false}, {"jet_now", 0, fnNow, false}, {"jet_time", 0, fnTime, false},
        {"jet_trim", 1, fnTrim<0>, true}, {"jet_ltrim", 1, fnTrim<1>, true}, {"jet_rtrim", 1, fnTrim<2>, true},
        {"jet_ucase", 1, fnUCase, true}, {"jet_lcase", 1, fnLCase, true},
        {"jet_instr", 2, fnInStr, true}, {"jet_instr", 3, fnInStr, true}, {"jet_replace", 3, fnReplace, true},
        {"jet_isnumeric", 1, fnIsNumeric, true}, {"jet_isdate", 1, fnIsDate, true},
        {"jet_dateadd", 3, fnDateAdd, true}, {"jet_datediff", 3, fnDateDiff, true},
        {"jet_format", 1, fnFormat, true}, {"jet_format", 2, fnFormat, true},
        {"jet_abs", 1, fnAbs, true}, {"jet_int", 1, fnIntFix<0>, true}, {"jet_fix", 1, fnIntFix<1>, true},
        {"jet_round", 1, fnRound, true}, {"jet_round", 2, fnRound, true}, {"jet_space", 1, fnSpace, true},
        {"jet_str", 1, fnStr, true}, {"jet_mod", 2, fnIntOp<0>, true}, {"jet_idiv", 2, fnIntOp<1>, true},
        {"jet_pow", 2, fnPow, true}, {"like", 2, fnLike, true},
        {"jet_normdate", 1, fnNormDate, true}, {"jet_normbool", 1, fnNormBool, true},
        {"jet_key", 3, fnKey, true},
        {"jet_refusing", 0, fnRefusing, false},
    };
    for (const auto& d : defs) {
        // SQLITE_DETERMINISTIC lets SQLite reuse a result for the same arguments and allows the
        // function in indexes and checks. The clock functions and jet_refusing are registered
        // without it.
        const int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS | (d.deterministic ? SQLITE_DETERMINISTIC : 0);
        sqlite3_create_function_v2(db, d.name, d.args, flags, nullptr, d.fn, nullptr, nullptr, nullptr);
    }
    RegisterCollation(db);
    // A name in double quotes is a name, never a text: a field that does not exist is an error.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    // Turned off for schema definitions too, so table and index definitions read double quotes the
    // same way.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
}

// ---- Format ------------------------------------------------------------------------------

namespace {

// An era: the day it starts, its name, and its one-letter initial.
struct Era { QDate start; const char* name; const char* initial; };
// Ordered newest first, since FormatDate takes the first era whose start is on or before the date.
// A date before the earliest start has no era.
const Era kEras[] = {{QDate(2019, 5, 1), "令和", "R"}, {QDate(1989, 1, 8), "平成", "H"}, {QDate(1926, 12, 25), "昭和", "S"},
                     {QDate(1912, 7, 30), "大正", "T"}, {QDate(1868, 1, 25), "明治", "M"}};

// Named formats become patterns first. The pattern is then read in runs of one letter compared
// case-insensitively, so "yyyy" is one token with n = 4. Quoted text and the character after a
// backslash are copied as they are. Any other character, or a letter with no meaning here, is
// copied as its whole run. An invalid date gives empty text.
QString FormatDate(const QDateTime& dt, const QString& fmtIn) {
    if (!dt.isValid()) return QString();
    QString fmt = fmtIn;
    const QString lower = fmt.toLower();
    // An empty or "General Date" format gives the same text as CStr of a date, with midnight
    // dropped.
    if (lower.isEmpty() || lower == QLatin1String("general date")) return DisplayDate(dt);
    if (lower == QLatin1String("short date")) fmt = QStringLiteral("yyyy/mm/dd");
    else if (lower == QLatin1String("long date")) fmt = QStringLiteral("yyyy\"年\"m\"月\"d\"日\"");
    else if (lower == QLatin1String("short time")) fmt = QStringLiteral("hh:nn");
    else if (lower == QLatin1String("long time")) fmt = QStringLiteral("h:nn:ss");
    const QDate d = dt.date();
    const QTime t = dt.time();
    const Era* era = nullptr;
    for (const auto& e : kEras)
        if (d >= e.start) { era = &e; break; }
    QString out;
    bool afterHour = false;
    for (int i = 0; i < fmt.size();) {
        const QChar c = fmt[i];
        const QChar lc = c.toLower();
        int n = 1;
        while (i + n < fmt.size() && fmt[i + n].toLower() == lc) ++n;
        if (c == QLatin1Char('"')) {
            const int e = fmt.indexOf(QLatin1Char('"'), i + 1);
            out += fmt.mid(i + 1, (e < 0 ? fmt.size() : e) - i - 1);
            i = e < 0 ? fmt.size() : e + 1;
            continue;
        }
        if (c == QLatin1Char('\\') && i + 1 < fmt.size()) { out += fmt[i + 1]; i += 2; continue; }
        if (lc == QLatin1Char('y')) {
            // Three or more y give the full year. One or two give the last two digits,
            // zero-padded.
            out += n >= 3 ? QString::number(d.year()) : QString::asprintf("%02d", d.year() % 100);
        } else if (lc == QLatin1Char('m')) {
            // m after an hour or before seconds is minutes, as in VB
            int k = i + n;
            while (k < fmt.size() && !fmt[k].isLetter()) ++k;
            // m means minutes after an h token (afterHour), or when the next letter after it,
            // skipping non-letters, is s. So in "hh:mm" and "mm:ss" it is minutes, and in
            // "yyyy/mm/dd" it is the month.
            const bool minutes = afterHour || (k < fmt.size() && fmt[k].toLower() == QLatin1Char('s'));
            const int v = minutes ? t.minute() : d.month();
            out += n >= 2 ? QString::asprintf("%02d", v) : QString::number(v);
        } else if (lc == QLatin1Char('d')) {
            out += n >= 2 ? QString::asprintf("%02d", d.day()) : QString::number(d.day());
        } else if (lc == QLatin1Char('h')) {
            out += n >= 2 ? QString::asprintf("%02d", t.hour()) : QString::number(t.hour());
            // The continue skips the clearing at the loop's end, so afterHour lasts through
            // separators until the next letter token.
            afterHour = true;
            i += n;
            continue;
        } else if (lc == QLatin1Char('n')) {
            out += n >= 2 ? QString::asprintf("%02d", t.minute()) : QString::number(t.minute());
        } else if (lc == QLatin1Char('s')) {
            out += n >= 2 ? QString::asprintf("%02d", t.second()) : QString::number(t.second());
        } else if (lc == QLatin1Char('g')) {
            // ggg gives the era's full name, gg its first character and g its initial. Outside
            // every era nothing is written.
            if (era) out += n >= 3 ? QString::fromUtf8(era->name) : n == 2 ? QString::fromUtf8(era->name).left(1) : QLatin1String(era->initial);
        } else if (lc == QLatin1Char('e')) {
            // The era year counts from 1 in the era's first calendar year. With no era it falls
            // back to the Gregorian year.
            const int y = era ? d.year() - era->start.year() + 1 : d.year();
            out += n >= 2 ? QString::asprintf("%02d", y) : QString::number(y);
        } else if (lc == QLatin1Char('a') && n >= 3) {
            // Indexed by Qt's dayOfWeek, Monday 1 to Sunday 7. aaaa also appends a suffix; one or
            // two a are copied as text.
            static const char* days[] = {"月", "火", "水", "木", "金", "土", "日"};
            out += QString::fromUtf8(days[d.dayOfWeek() - 1]);
            if (n >= 4) out += QStringLiteral("曜日");
        } else {
            out += fmt.mid(i, n);
        }
        // Any other letter token ends the hour context, so in "h d m" the m reads as a month.
        if (lc != QLatin1Char(':') && lc != QLatin1Char(' ') && lc.isLetter()) afterHour = false;
        i += n;
    }
    return out;
}

// Named formats become patterns, and the Boolean names answer straight from v != 0. A pattern has
// up to three sections split on ';': positive, negative and zero. An empty negative or zero
// section falls back to the first.
QString FormatNumber(double v, const QString& fmtIn) {
    QString fmt = fmtIn;
    const QString lower = fmt.toLower();
    if (lower.isEmpty() || lower == QLatin1String("general number")) return NumberText(v);
    if (lower == QLatin1String("fixed")) fmt = QStringLiteral("0.00");
    else if (lower == QLatin1String("standard")) fmt = QStringLiteral("#,##0.00");
    else if (lower == QLatin1String("percent")) fmt = QStringLiteral("0.00%");
    else if (lower == QLatin1String("currency")) fmt = QStringLiteral("\\#,##0");
    else if (lower == QLatin1String("yes/no")) return v != 0 ? QStringLiteral("Yes") : QStringLiteral("No");
    else if (lower == QLatin1String("true/false")) return v != 0 ? QStringLiteral("True") : QStringLiteral("False");
    else if (lower == QLatin1String("on/off")) return v != 0 ? QStringLiteral("On") : QStringLiteral("Off");
    // Sections: positive;negative;zero
    const QStringList sections = fmt.split(QLatin1Char(';'));
    QString sec = sections[0];
    bool negSection = false;
    if (v < 0 && sections.size() > 1 && !sections[1].isEmpty()) { sec = sections[1]; negSection = true; }
    if (v == 0 && sections.size() > 2 && !sections[2].isEmpty()) sec = sections[2];
    // A '%' anywhere in the chosen section multiplies by 100 before digits are placed. So 0.1234
    // with "0.00%" gives "12.34%".
    if (sec.contains(QLatin1Char('%'))) v *= 100;
    // Placeholders: the run from the first to the last 0/#; the rest is literal.
    int first = -1, last = -1;
    bool inQuote = false;
    // Placeholders inside double quotes are skipped. Text before the first and after the last
    // placeholder is copied as literal text.
    for (int i = 0; i < sec.size(); ++i) {
        const QChar c = sec[i];
        if (c == QLatin1Char('"')) inQuote = !inQuote;
        if (inQuote) continue;
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) { if (first < 0) first = i; last = i; }
    }
    // Drops double quotes and keeps the character after a backslash.
    auto literal = [](const QString& s) {
        QString o;
        for (int i = 0; i < s.size(); ++i) {
            if (s[i] == QLatin1Char('"')) continue;
            if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) { o += s[++i]; continue; }
            o += s[i];
        }
        return o;
    };
    // A section with no 0 or # gives only its literal text, with no number.
    if (first < 0) return literal(sec);
    const QString body = sec.mid(first, last - first + 1);
    const int dot = body.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? body : body.left(dot);
    const QString fracPart = dot < 0 ? QString() : body.mid(dot + 1);
    // A comma in the integer part turns on grouping by threes. Each 0 is a required digit; # is an
    // optional digit in the fraction.
    const bool group = intPart.contains(QLatin1Char(','));
    const int minInt = intPart.count(QLatin1Char('0'));
    const int maxFrac = fracPart.count(QLatin1Char('0')) + fracPart.count(QLatin1Char('#'));
    const int minFrac = fracPart.count(QLatin1Char('0'));
    const double a = std::fabs(v);
    // QString::number rounds to maxFrac places here, and zeros beyond minFrac are then dropped.
    // Example: 1234.5 with "#,##0.00" gives digits "1234.50", ip "1234", fp "50". Grouping makes
    // "1,234", so the result is "1,234.50".
    QString digits = QString::number(a, 'f', maxFrac);
    QString ip = digits, fp;
    if (maxFrac > 0) { ip = digits.section(QLatin1Char('.'), 0, 0); fp = digits.section(QLatin1Char('.'), 1); }
    while (fp.size() > minFrac && fp.endsWith(QLatin1Char('0'))) fp.chop(1);
    // With no required integer digit, a zero integer part disappears, so 0.5 with "#.##" gives
    // ".5".
    if (ip == QLatin1String("0") && minInt == 0) ip.clear();
    while (ip.size() < minInt) ip.prepend(QLatin1Char('0'));
    if (group) {
        QString g;
        for (int i = 0; i < ip.size(); ++i) {
            if (i > 0 && (ip.size() - i) % 3 == 0) g += QLatin1Char(',');
            g += ip[i];
        }
        ip = g;
    }
    QString num = ip;
    // The point is written when fraction digits remain or zeros require them. So 2 with "0.##"
    // gives "2", and with "0.00" gives "2.00".
    if (dot >= 0 && (!fp.isEmpty() || minFrac > 0 || fracPart.isEmpty())) num += QLatin1Char('.') + fp;
    // A minus sign is added only when the first section is used and a non-zero digit shows, so
    // -0.001 with "0.00" gives "0.00". A negative section supplies any sign as its own literal
    // text.
    const bool negative = v < 0 && !negSection && (num.contains(QRegularExpression(QStringLiteral("[1-9]"))));
    return (negative ? QStringLiteral("-") : QString()) + literal(sec.left(first)) + num + literal(sec.mid(last + 1));
}

} // namespace

// True for a named date or time format, meaning any format containing "date" or "time". Also true
// for a pattern with no 0 or # that has a date letter. The named number formats are excluded
// first.
bool IsDateFormat(const QString& fmt) {
    // Finds one of y, m, d, h, n, s, g, e or a after a prefix with no 0 or #.
    static const QRegularExpression dateFmt(QStringLiteral("^[^0#]*[ymdhnsgea]"), QRegularExpression::CaseInsensitiveOption);
    const QString l = fmt.toLower();
    for (const char* named : {"general number", "currency", "fixed", "standard", "percent", "scientific", "yes/no",
                              "true/false", "on/off"})
        if (l == QLatin1String(named)) return false;
    return !fmt.isEmpty() && (l.contains(QLatin1String("date")) || l.contains(QLatin1String("time")) ||
                              (!fmt.contains(QLatin1Char('0')) && !fmt.contains(QLatin1Char('#')) && dateFmt.match(fmt).hasMatch()));
}

// Dates go to FormatDate. A text with a format is formatted as a number when ParseNumber reads it,
// else as a date when ParseJetDate does. Failing both, ">" and "<" change its case, and any other
// format returns it unchanged. A number goes to FormatDate as a serial under a date format, else
// to FormatNumber.
QString FormatValue(const QVariant& v, bool isDate, const QString& fmt) {
    if (isDate) return FormatDate(v.toDateTime(), fmt);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        double d;
        QDateTime dt;
        if (!fmt.isEmpty() && ParseNumber(s, &d)) return FormatNumber(d, fmt);
        if (!fmt.isEmpty() && ParseJetDate(s, &dt)) return FormatDate(dt, fmt);
        // The '@' test only guards the case checks below. A format containing '@' returns the text
        // as it is.
        if (fmt.contains(QLatin1Char('@')) || fmt == QLatin1String(">") || fmt == QLatin1String("<")) {
            if (fmt == QLatin1String(">")) return s.toUpper();
            if (fmt == QLatin1String("<")) return s.toLower();
        }
        return s;
    }
    // a number with a date format is a date serial
    if (IsDateFormat(fmt)) return FormatDate(SerialToDate(v.toDouble()), fmt);
    return FormatNumber(v.toDouble(), fmt);
}

} // namespace plat::jet::detail
