#pragma once
// Text conversions for the files the bar hands to outside devices: the full-width form of a
// text (as the Japanese StrConv wide conversion gives it) and XML escaping.
#include <QString>

// Every half-width character that has a full-width form takes it: the space, Latin letters,
// digits and symbols (U+0020 to U+007E), and half-width katakana with their voiced and
// semi-voiced marks joined (ｶﾞ gives ガ, ﾊﾟ gives パ, ｳﾞ gives ヴ). Other characters stay.
QString Rtn_ToFullWidth(const QString& s);
// &, < and > as the XML character entities; nothing else changes.
QString Rtn_XmlEscape(const QString& s);
