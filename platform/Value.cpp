#include "platform/Value.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace plat {

namespace {

// A date of the local calendar is made through the C library's local time, which, while TZ is
// unset, looks at /etc/localtime again (a stat) on every conversion: a recordset of dates paid
// that per value. Named once, before anything runs, the zone file is read once; the zone is the
// same one, and programs started from here inherit it.
const bool kLocalZoneNamed = [] {
    if (std::getenv("TZ") == nullptr) {
        ::setenv("TZ", ":/etc/localtime", 0);
        ::tzset();
    }
    return true;
}();

// The day the original's date serial numbers count from.
const QDate kSerialBase(1899, 12, 30);

// Whole number of a decimal value, halves to the even number (as CInt/CLng round).
bool RoundToLongLong(double d, long long* out) {
    if (!std::isfinite(d)) return false;
    const double r = std::nearbyint(d);  // default rounding mode: to nearest, ties to even
    if (r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) return false;
    *out = static_cast<long long>(r);
    return true;
}

QString NumberText(double d) {
    if (std::isnan(d)) return QStringLiteral("NaN");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Up to 15 significant digits, no trailing zeros, no point when whole.
    QString s = QString::number(d, 'g', 15);
    if (s.contains(QLatin1Char('e'))) {
        // Whole numbers up to 15 digits are written out in full.
        if (std::fabs(d) < 1e15 && d == std::trunc(d)) s = QString::number(d, 'f', 0);
        else s = s.toUpper();
    }
    return s;
}

double DateToSerial(const QDateTime& dt) {
    const qint64 days = kSerialBase.daysTo(dt.date());
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    // Serial numbers before the base carry the time as a positive fraction.
    return days >= 0 ? days + frac : days - frac;
}

bool SerialToDate(double serial, QDateTime* out) {
    if (!std::isfinite(serial) || std::fabs(serial) > 2958465.999999) return false;
    const double whole = std::trunc(serial);
    const double frac = std::fabs(serial - whole);
    const QDate d = kSerialBase.addDays(static_cast<qint64>(whole));
    const int ms = static_cast<int>(std::llround(frac * 86400000.0));
    const QTime t = QTime::fromMSecsSinceStartOfDay(std::min(ms, 86399999) / 1000 * 1000);
    *out = QDateTime(d, t);
    return true;
}

// The number written by len digits of s from position from; -1 where one is not a digit.
int Digits(QStringView s, int from, int len) {
    int v = 0;
    for (int i = from; i < from + len; ++i) {
        const int d = s[i].unicode() - '0';
        if (d < 0 || d > 9) return -1;
        v = v * 10 + d;
    }
    return v;
}

// The local date and time of a stored date. The rows of a recordset share few distinct dates
// (the visits of a day): the last ones made are kept by their digits, so a date met again is
// copied, not converted through the local time zone again.
QDateTime LocalDateTime(int y, int mo, int d, int h, int mi, int sec) {
    struct Slot {
        quint64 key = 0;
        QDateTime value;
    };
    thread_local Slot recent[64];
    const quint64 key = ((((static_cast<quint64>(y) * 13 + static_cast<quint64>(mo)) * 32 + static_cast<quint64>(d)) * 24 +
                          static_cast<quint64>(h)) * 60 + static_cast<quint64>(mi)) * 60 + static_cast<quint64>(sec) + 1;
    Slot& slot = recent[(key ^ (key >> 6) ^ (key >> 17)) & 63];
    if (slot.key == key) return slot.value;
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec);
    if (!date.isValid() || !time.isValid()) return QDateTime();
    slot.value = QDateTime(date, time);
    slot.key = key;
    return slot.value;
}

// The date of a stored form "yyyy-mm-dd hh:nn:ss"; invalid when it is not one.
QDateTime StoredDateTime(QStringView s) {
    if (s.size() != 19) return QDateTime();
    auto num = [&](int from, int len) { return Digits(s, from, len); };
    const int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), sec = num(17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || sec < 0) return QDateTime();
    return LocalDateTime(y, mo, d, h, mi, sec);
}

// Digits of a stored form "yyyy-mm-dd hh:nn:ss" as the number yyyymmddhhnnss; false when the text
// is not exactly of that form.
bool PackStored(const QString& s, long long* out) {
    if (s.size() != 19) return false;
    long long v = 0;
    for (int i = 0; i < 19; ++i) {
        const char16_t c = s[i].unicode();
        switch (i) {
        case 4:
        case 7: if (c != u'-') return false; continue;
        case 10: if (c != u' ') return false; continue;
        case 13:
        case 16: if (c != u':') return false; continue;
        default:
            if (c < u'0' || c > u'9') return false;
            v = v * 10 + (c - u'0');
        }
    }
    *out = v;
    return true;
}

QString UnpackStored(long long v) {
    QString s(19, QLatin1Char('0'));
    for (int i = 18; i >= 0; --i) {
        switch (i) {
        case 4:
        case 7: s[i] = QLatin1Char('-'); continue;
        case 10: s[i] = QLatin1Char(' '); continue;
        case 13:
        case 16: s[i] = QLatin1Char(':'); continue;
        default: s[i] = QLatin1Char(static_cast<char>('0' + v % 10)); v /= 10;
        }
    }
    return s;
}

// The local date of packed digits, kept by the digits themselves: a date met again costs one
// lookup, with no splitting into its parts. Invalid digits give an invalid QDateTime.
const QDateTime& PackedDateTime(long long v) {
    struct Slot {
        long long key = -1;
        QDateTime value;
    };
    thread_local Slot recent[64];
    Slot& slot = recent[(static_cast<quint64>(v) * 0x9E3779B97F4A7C15ULL) >> 58];
    if (slot.key == v) return slot.value;
    const QDateTime d = LocalDateTime(static_cast<int>(v / 10000000000LL), static_cast<int>(v / 100000000 % 100),
                                      static_cast<int>(v / 1000000 % 100), static_cast<int>(v / 10000 % 100),
                                      static_cast<int>(v / 100 % 100), static_cast<int>(v % 100));
    slot.value = d.isValid() ? d : QDateTime();
    slot.key = v;
    return slot.value;
}

} // namespace

// A stored date of the exact form keeps only its digits: copying and dropping it then touch no
// shared text.
Value Value::fromStoredDate(const QString& stored) {
    Value v;
    v.kind_ = Kind::Date;
    v.pending_ = true;
    if (PackStored(stored, &v.int_)) v.packed_ = true;
    else v.text_ = stored;
    return v;
}

QDateTime Value::StoredDate() const {
    return packed_ ? PackedDateTime(int_) : StoredDateTime(text_);
}

// A date made from its stored form (text_) keeps no QDateTime until date() is asked for one:
// toDateTime() makes its copy straight from the stored form.
const QDateTime& Value::date() const {
    pending_ = false;
    if (!hasDate_) {
        if (kind_ == Kind::Date && (packed_ || !text_.isNull())) SetDate(StoredDate());
        if (!hasDate_) {
            static const QDateTime none;
            return none;
        }
    }
    return date_.d;
}

QString Value::toString() const {
    if (pending_ && (packed_ || text_.size() == 19)) {   // "yyyy-mm-dd hh:nn:ss" shown as toString shows a date
        const QString stored = packed_ ? UnpackStored(int_) : text_;
        const QStringView s(stored);
        auto num = [&](int from, int len) { return Digits(s, from, len); };
        if (!QDate::isValid(num(0, 4), num(5, 2), num(8, 2))) return QString();
        const bool hasTime = s.mid(11) != QLatin1String("00:00:00");
        auto time = [&] {
            QString t = s.mid(11).toString();
            if (t.startsWith(QLatin1Char('0'))) t.remove(0, 1);
            return t;
        };
        if (hasTime && s.left(10) == QLatin1String("1899-12-30")) return time();
        QString d = s.left(10).toString();
        d[4] = QLatin1Char('/');
        d[7] = QLatin1Char('/');
        return hasTime ? d + QLatin1Char(' ') + time() : d;
    }
    switch (kind_) {
    case Kind::Empty:
    case Kind::Null: return QString();
    case Kind::Bool: return int_ ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Int: return QString::number(int_);
    case Kind::Double: return NumberText(dbl_);
    case Kind::Text: return text_;
    case Kind::Date: {
        if (!date().isValid()) return QString();
        const QTime t = date().time();
        const bool hasTime = t.isValid() && t.msecsSinceStartOfDay() >= 1000;
        // A time without a date (the base day) shows only the time, as the original does.
        if (date().date() == kSerialBase && hasTime) return t.toString(QStringLiteral("H:mm:ss"));
        QString s = date().date().toString(QStringLiteral("yyyy/MM/dd"));
        if (hasTime) s += QLatin1Char(' ') + t.toString(QStringLiteral("H:mm:ss"));
        return s;
    }
    }
    return QString();
}

long long Value::toLongLong(bool* ok) const {
    bool good = true;
    long long r = 0;
    switch (kind_) {
    case Kind::Empty: break;
    case Kind::Null: good = false; break;
    case Kind::Bool:
    case Kind::Int: r = int_; break;
    case Kind::Double: good = RoundToLongLong(dbl_, &r); break;
    case Kind::Text: {
        double d = 0;
        good = ParseNumberText(text_, &d) && RoundToLongLong(d, &r);
        break;
    }
    case Kind::Date: good = date().isValid() && RoundToLongLong(DateToSerial(date()), &r); break;
    }
    if (!good) r = 0;
    if (ok) *ok = good;
    return r;
}

double Value::toDouble(bool* ok) const {
    bool good = true;
    double r = 0;
    switch (kind_) {
    case Kind::Empty: break;
    case Kind::Null: good = false; break;
    case Kind::Bool:
    case Kind::Int: r = static_cast<double>(int_); break;
    case Kind::Double: r = dbl_; break;
    case Kind::Text: good = ParseNumberText(text_, &r); break;
    case Kind::Date:
        good = date().isValid();
        if (good) r = DateToSerial(date());
        break;
    }
    if (!good) r = 0;
    if (ok) *ok = good;
    return r;
}

bool Value::toBool() const {
    switch (kind_) {
    case Kind::Empty:
    case Kind::Null: return false;
    case Kind::Bool:
    case Kind::Int: return int_ != 0;
    case Kind::Double: return dbl_ != 0;
    case Kind::Text: {
        const QString t = text_.trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
        double d = 0;
        return ParseNumberText(t, &d) && d != 0;
    }
    case Kind::Date: return date().isValid() && DateToSerial(date()) != 0;
    }
    return false;
}

QDateTime Value::toDateTime(bool* ok) const {
    if (kind_ == Kind::Date && !hasDate_) {
        pending_ = false;   // read as a date from now on, as date() would leave it
        if (packed_) {   // nearly every date read from a database
            const QDateTime& d = PackedDateTime(int_);
            if (ok) *ok = d.isValid();
            return d;   // an invalid one is the default QDateTime
        }
        QDateTime d = StoredDate();
        const bool good = d.isValid();
        if (ok) *ok = good;
        if (!good) d = QDateTime();
        return d;
    }
    if (kind_ == Kind::Date) {
        const QDateTime& d = date();
        const bool good = d.isValid();
        if (ok) *ok = good;
        return good ? d : QDateTime();
    }
    QDateTime r;
    bool good = false;
    switch (kind_) {
    case Kind::Date: good = date().isValid(); r = date(); break;
    case Kind::Text: good = ParseDateText(text_, &r); break;
    case Kind::Int:
    case Kind::Bool: good = SerialToDate(static_cast<double>(int_), &r); break;
    case Kind::Double: good = SerialToDate(dbl_, &r); break;
    case Kind::Empty: good = SerialToDate(0, &r); break;
    case Kind::Null: break;
    }
    if (!good) r = QDateTime();
    if (ok) *ok = good;
    return r;
}

QVariant Value::toVariant() const {
    switch (kind_) {
    case Kind::Empty:
    case Kind::Null: return QVariant();
    case Kind::Bool: return QVariant(int_ != 0);
    case Kind::Int: return QVariant(int_);
    case Kind::Double: return QVariant(dbl_);
    case Kind::Text: return QVariant(text_);
    case Kind::Date: return QVariant(date());
    }
    return QVariant();
}

Value Value::fromVariant(const QVariant& v) {
    // A variant without a value is what a database gives for a missing value: Null.
    if (!v.isValid()) return Value::null();
    switch (v.typeId()) {
    case QMetaType::Bool: return Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return Value(v.toLongLong());
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        if (u > static_cast<qulonglong>(std::numeric_limits<long long>::max())) return Value(static_cast<double>(u));
        return Value(static_cast<long long>(u));
    }
    case QMetaType::Float:
    case QMetaType::Double: return Value(v.toDouble());
    case QMetaType::QString: return Value(v.toString());
    case QMetaType::QByteArray: return Value(QString::fromUtf8(v.toByteArray()));
    case QMetaType::QDate: return Value(v.toDate());
    case QMetaType::QDateTime: return Value(v.toDateTime());
    case QMetaType::QTime: return Value(QDateTime(kSerialBase, v.toTime()));
    case QMetaType::Nullptr: return Value::null();
    default: break;
    }
    if (v.canConvert<QString>()) return Value(v.toString());
    return Value::null();
}

bool Value::operator==(const Value& o) const {
    if (isNumber() && o.isNumber()) {
        if (kind_ != Kind::Double && o.kind_ != Kind::Double) return int_ == o.int_;
        return toDouble() == o.toDouble();
    }
    if (kind_ != o.kind_) return false;
    switch (kind_) {
    case Kind::Empty:
    case Kind::Null: return true;
    case Kind::Text: return text_ == o.text_;
    case Kind::Date: return date() == o.date();
    default: return false;
    }
}

bool ParseDateText(const QString& s, QDateTime* out) {
    static const QRegularExpression re(QStringLiteral(
        "^\\s*(\\d{4})([/-])(\\d{1,2})\\2(\\d{1,2})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(s);
    if (!m.hasMatch()) return false;
    const QDate d(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    if (!d.isValid()) return false;
    QTime t(0, 0, 0);
    if (m.hasCaptured(5)) {
        t = QTime(m.captured(5).toInt(), m.captured(6).toInt(), m.hasCaptured(7) ? m.captured(7).toInt() : 0);
        if (!t.isValid()) return false;
    }
    if (out) *out = QDateTime(d, t);
    return true;
}

bool ParseNumberText(const QString& s, double* out) {
    // blanks, sign, digits with "," groups, point, fraction, blanks
    const QString t = s.trimmed();
    int i = 0;
    const int n = t.size();
    bool negative = false;
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
        while (i < n && t[i] == QLatin1Char(' ')) ++i;
    }
    QByteArray digits;
    bool any = false;
    bool seenPoint = false;
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(static_cast<char>(c.unicode()));
            any = true;
        } else if (c == QLatin1Char(',') && !seenPoint && any) {
            continue;  // a group separator
        } else if (c == QLatin1Char('.') && !seenPoint) {
            seenPoint = true;
            digits.append('.');
        } else {
            return false;
        }
    }
    if (!any) return false;
    bool ok = false;
    double d = digits.toDouble(&ok);
    if (!ok) return false;
    if (out) *out = negative ? -d : d;
    return true;
}

} // namespace plat
