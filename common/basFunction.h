#pragma once
// Value, SQL-literal, date, era and chart-number helpers of both programs.
#include "platform/Value.h"

#include <QDate>
#include <QString>
#include <vector>

// Null gives "", anything else its text.
QString Rtn_NullToStr(const plat::Value& v);
// Null, Empty or a value of length 0 give the integer 0; anything else comes back unchanged.
plat::Value Rtn_NullToZero(const plat::Value& v);
// A value with text: that text without ","; otherwise Null.
plat::Value Rtn_NumOrNull(const plat::Value& v);
// A value with text: the text between single quotes, each "'" doubled; otherwise the word Null.
QString Rtn_SqlText(const plat::Value& v);
// The value's text between double quotes (nothing escaped); Null gives two double quotes.
QString Rtn_DQuote(const plat::Value& v);
// A value with text: "#" text "#"; otherwise the word Null. The caller checks the date.
QString Rtn_SqlDate(const plat::Value& v);
// "%<count>%<code>%<code>…" (F for the minus sign) back to its text. Throws plat::Error on a
// malformed list: 13 for a field that is not a whole number, 9 for missing codes, 5 for a
// code that is no character.
QString Rtn_DecodeCharCodes(const QString& list);
// The digits 0 to 9 of the text, in their order.
QString Rtn_DigitsOnly(const QString& s);
// Age at the base date (today when not given) as "3歳", "2ヶ月", "3歳2ヶ月" or "0歳";
// "" when the birth date, or a given base date, is not a date.
QString Rtn_AgeText(const plat::Value& birth, const plat::Value& base = plat::Value());
// The date formatted with the Japanese era calendar (see common::FormatJapaneseDate); from
// 2019-05-01 on the era is 令和 even when the era table does not know it. A text that is not
// a date comes back unchanged.
QString Rtn_FormatEraDate(const plat::Value& date, const QString& format);
// Chart number with its branch digit as "base-branch" (1234 gives "123-4"). Throws
// plat::Error 13 for Null or a value that is not a number, 6 when the base does not fit 32 bits.
QString Rtn_FormatKarteNo(const plat::Value& karteNo);

namespace common {

// The one clock for "today" of these helpers; tests set it. An invalid date returns to the
// system clock.
QDate Today();
void SetToday(const QDate& d);

// One era of the Japanese calendar: first day, name ("平成") and initial ("H").
struct Era {
    QDate start;
    QString name;
    QString initial;
};
// 明治 to 令和.
const std::vector<Era>& DefaultEraTable();
// The table the era formatting uses, oldest era first; an empty table restores the default.
const std::vector<Era>& EraTable();
void SetEraTable(std::vector<Era> eras);

// Date formatting with the Japanese calendar: "ggg" era name, "gg" its first character, "g"
// era initial, "ee"/"e" year of the era with/without a leading zero, "yyyy"/"yy" year,
// "mm"/"m" month, "dd"/"d" day; every other character stands as it is. An era code for a date
// before the first era of the table throws plat::Error 5.
QString FormatJapaneseDate(const QDate& d, const QString& format);

} // namespace common
