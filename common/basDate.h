#pragma once
// Date recognition and date-and-time formatting of both programs.
//
// A date text is one of
//   y/m/d        with a four-digit year ("2024/5/1", "2024/05/01"; "-" also separates),
//   era date     the era's initial or name, the era year, month and day ("S45/3/12",
//                "平成3/4/5", "R6/5/1"; the initials M T S H R in either case),
//   m/d          of this year (common::Today()),
//   the same with 年 月 日 ("2024年4月1日", "令和6年4月1日", "令和元年5月1日", "4月1日"),
// each optionally followed by blanks and a time "h:nn" or "h:nn:ss"; full-width digits, "／",
// "：", minus forms and blanks count as their ASCII characters ("２０２４／４／１"). A time alone, an
// impossible day ("2024/02/30"), a month or hour out of range, or anything else is no date.
// The eras are always 明治 to 令和 for recognition, whatever the formatting's era table says.
#include <QDateTime>
#include <QString>

namespace common {

// True and the moment in out (time 00:00:00 when none was given) when the text is a date.
bool ParseDate(const QString& text, QDateTime* out = nullptr);
inline bool IsDate(const QString& text) { return ParseDate(text, nullptr); }
// Whether the recognised text carried a time part.
bool ParseDate(const QString& text, QDateTime* out, bool* hasTime);

// FormatJapaneseDate's codes ("ggg", "gg", "g", "ee", "e", "yyyy", "yy", "mm", "m", "dd",
// "d") and the time and weekday codes: "hh"/"h" hour with/without a leading zero, "nn"/"n"
// minute, "ss"/"s" second, "aaa" the short weekday (日 月 火 水 木 金 土). Every other
// character stands as it is. An era code for a date before 明治 throws plat::Error 5.
QString FormatDateTime(const QDateTime& dt, const QString& format);

} // namespace common
