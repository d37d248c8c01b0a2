#pragma once
// Japanese code page (cp932, Shift_JIS with Microsoft's extensions) through iconv.
#include <QByteArray>
#include <QString>

namespace plat::cp932 {

// Characters that cp932 cannot hold become "?" (as the original's conversion does).
QByteArray Encode(const QString& s);
// Bytes that are not valid cp932 become U+FFFD one by one; decoding never fails. Decoded from
// a table made of iconv's conversion of each byte and pair.
QString Decode(const QByteArray& b);
// The same into *text, whose room is kept for the next call (a file decoded again and again).
void DecodeInto(const QByteArray& b, QString* text);
// The same for the bytes [from, to) of b, added at the end of *text (its room kept when it has
// enough). from and to lie where a character begins: the ends of b, or after a byte below 0x40
// (a line end, for one), which is never the second byte of a pair.
void DecodeAppend(const QByteArray& b, qsizetype from, qsizetype to, QString* text);
// The same through iconv, text by text (what the table is checked against).
QString DecodeByIconv(const QByteArray& b);
// Byte length of a text in cp932.
int ByteLength(const QString& s);
// The longest prefix of s whose cp932 form has at most maxBytes bytes, never splitting a
// double-byte character.
QString LeftBytes(const QString& s, int maxBytes);
// The same on bytes already encoded: cut at maxBytes without splitting a lead/trail pair.
QByteArray CutBytes(const QByteArray& b, int maxBytes);
// True when b is a lead byte of a double-byte cp932 character.
inline bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// The code of one character in cp932: a byte value, or the two-byte code (lead*256+trail); -1 when not representable.
int CharCode(QChar c);
// The character of a cp932 code (Chr of the original); codes may be given as signed 16-bit values.
QString FromCharCode(long code, bool* ok = nullptr);

} // namespace plat::cp932
