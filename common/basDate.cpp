/*
 * Reads typed dates and formats them. ParseDate narrows full-width input and splits it at the
 * first blank into a day part and a time part. SlashForm turns kanji forms into "/" forms, and the
 * day is then read by one of three patterns: a four-digit year, an era mark with an era year, or a
 * month and day in the current year. FormatDateTime handles the time and weekday codes itself and
 * hands every other run of the format to FormatJapaneseDate.
 */
#include "common/basDate.h"

#include "common/basFunction.h"
#include "platform/Error.h"
#include "platform/TypedInput.h"

#include <QRegularExpression>

namespace common {

namespace {

// The era a recognised text names, by initial or name; nullptr when none.
const Era* EraByMark(const QString& mark) {
    // The first era in table order that matches wins; the initial is compared regardless of case,
    // the name exactly.
    for (const Era& e : DefaultEraTable())
        if (mark.compare(e.initial, Qt::CaseInsensitive) == 0 || mark == e.name) return &e;
    return nullptr;
}

bool ReadTime(const QString& t, QTime* out) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?$"));
    const QRegularExpressionMatch m = re.match(t);
    if (!m.hasMatch()) return false;
    const int h = m.captured(1).toInt();
    const int n = m.captured(2).toInt();
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    // The pattern allows values up to 99, so the ranges are checked here: "24:00" and "9:60" are
    // refused.
    if (h > 23 || n > 59 || s > 59) return false;
    *out = QTime(h, n, s);
    return true;
}

// "2024年4月1日", "令和6年4月1日", "令和元年5月1日" and "4月1日" to the "/" forms below.
QString SlashForm(const QString& t) {
    static const QRegularExpression kanji(QStringLiteral("^(?:(.+?)年)?(\\d{1,2})月(\\d{1,2})日$"));
    const QRegularExpressionMatch m = kanji.match(t);
    if (!m.hasMatch()) return t;
    QString year = m.captured(1);
    // "令和元年5月1日" gives the year "令和元", which becomes "令和1"; the result "令和1/5/1" is then read by
    // the era pattern.
    if (year.endsWith(QStringLiteral("元"))) year = year.left(year.size() - 1) + QLatin1Char('1');
    const QString md = m.captured(2) + QLatin1Char('/') + m.captured(3);
    return year.isEmpty() ? md : year + QLatin1Char('/') + md;
}

bool ReadDay(const QString& typed, QDate* out) {
    const QString t = SlashForm(typed);
    static const QRegularExpression ymd(QStringLiteral("^(\\d{4})[/-](\\d{1,2})[/-](\\d{1,2})$"));
    static const QRegularExpression era(QStringLiteral("^([MTSHRmtshr]|明治|大正|昭和|平成|令和)(\\d{1,2})/(\\d{1,2})/(\\d{1,2})$"));
    static const QRegularExpression md(QStringLiteral("^(\\d{1,2})/(\\d{1,2})$"));
    int y = 0, mo = 0, d = 0;
    QRegularExpressionMatch m = ymd.match(t);
    if (m.hasMatch()) {
        y = m.captured(1).toInt();
        mo = m.captured(2).toInt();
        d = m.captured(3).toInt();
    } else if ((m = era.match(t)).hasMatch()) {
        const Era* e = EraByMark(m.captured(1));
        const int ey = m.captured(2).toInt();
        if (!e || ey < 1) return false;
        // Era years count from 1 in the era's first calendar year, so era year 6 of an era
        // starting in year Y gives Y + 5.
        y = e->start.year() + ey - 1;
        mo = m.captured(3).toInt();
        d = m.captured(4).toInt();
    } else if ((m = md.match(t)).hasMatch()) {
        y = Today().year();
        mo = m.captured(1).toInt();
        d = m.captured(2).toInt();
    } else {
        return false;
    }
    // Refuses years under 100, such as "0050", and days that do not exist, such as 2/30.
    if (y < 100 || !QDate::isValid(y, mo, d)) return false;
    *out = QDate(y, mo, d);
    return true;
}

} // namespace

bool ParseDate(const QString& text, QDateTime* out, bool* hasTime) {
    // Full-width digits, slashes, colons, minus forms and blanks, as an input method gives them,
    // read as their ASCII characters.
    const QString t = plat::NarrowTyped(text).trimmed();
    if (t.isEmpty()) return false;
    const int sp = static_cast<int>(t.indexOf(QRegularExpression(QStringLiteral("\\s"))));
    const QString dayPart = sp < 0 ? t : t.left(sp);
    const QString timePart = sp < 0 ? QString() : t.mid(sp).trimmed();
    QDate day;
    if (!ReadDay(dayPart, &day)) return false;
    QTime time(0, 0, 0);
    // A time that is present but unreadable fails the whole text; when no time is given, the time
    // is midnight.
    if (!timePart.isEmpty() && !ReadTime(timePart, &time)) return false;
    // Both outputs may be null, and they are written only on success.
    if (out) *out = QDateTime(day, time);
    if (hasTime) *hasTime = !timePart.isEmpty();
    return true;
}

bool ParseDate(const QString& text, QDateTime* out) { return ParseDate(text, out, nullptr); }

QString FormatDateTime(const QDateTime& dt, const QString& format) {
    const QDate d = dt.date();
    const QTime tm = dt.time();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    static const char16_t* const kWeekdays[] = {u"月", u"火", u"水", u"木", u"金", u"土", u"日"};
    QString out;
    int i = 0;
    // The date codes go to the era formatter in runs, the time codes are handled here.
    QString dateRun;
    auto flush = [&]() {
        if (!dateRun.isEmpty()) out += FormatJapaneseDate(d, dateRun);
        dateRun.clear();
    };
    while (i < format.size()) {
        const QStringView rest = QStringView(format).mid(i);
        auto code = [&](const char16_t* c, const QString& value) {
            if (!rest.startsWith(c)) return false;
            flush();
            out += value;
            i += static_cast<int>(std::char_traits<char16_t>::length(c));
            return true;
        };
        // Longer codes are tried first, so "hh" is never read as two "h"; any h, n or s in the
        // format counts as a time code.
        if (code(u"hh", two(tm.hour())) || code(u"h", QString::number(tm.hour())) || code(u"nn", two(tm.minute())) ||
            code(u"n", QString::number(tm.minute())) || code(u"ss", two(tm.second())) ||
            code(u"s", QString::number(tm.second())) ||
            code(u"aaa", d.isValid() ? QString::fromUtf16(kWeekdays[d.dayOfWeek() - 1]) : QString()))
            continue;
        // Every other character, literal text included, joins the current date run, so date codes
        // on either side of a time code are formatted as separate runs.
        dateRun += format[i];
        ++i;
    }
    flush();
    return out;
}

} // namespace common
