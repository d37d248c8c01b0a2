/*
 * Converts text to its full-width form one character at a time: ASCII by a fixed shift, and
 * half-width katakana through a lookup table, with a following voiced or semi-voiced mark folded
 * into the kana before it. It also escapes the three XML characters.
 */
#include "common/basConvert.h"

namespace {

// Full-width forms of U+FF61 to U+FF9F, in order.
constexpr char16_t kKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};
// The table is indexed by c - 0xFF61, so it must hold exactly one entry for each code in that
// range.
static_assert(sizeof(kKana) / sizeof(kKana[0]) == 0xFF9F - 0xFF61 + 1);

constexpr char16_t kVoiced = 0xFF9E, kSemiVoiced = 0xFF9F;

// The katakana whose voiced form follows them directly: カ to ト and ハ to ホ.
bool TakesVoiced(char16_t k) {
    static const QString kinds = QStringLiteral("カキクケコサシスセソタチツテトハヒフヘホ");
    return kinds.contains(QChar(k));
}

// In the Unicode katakana block, each of these five is followed by its voiced form and then its
// semi-voiced form, which is why k + 2 is used below.
bool TakesSemiVoiced(char16_t k) { return k >= 0x30CF && k <= 0x30DB && (k - 0x30CF) % 3 == 0; }

} // namespace

QString Rtn_ToFullWidth(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == 0x20) {
            out += QChar(0x3000);
        } else if (c > 0x20 && c < 0x7F) {
            // A fixed shift: 'A' (0x41) becomes 0x41 - 0x21 + 0xFF01 = 0xFF21.
            out += QChar(static_cast<char16_t>(c - 0x21 + 0xFF01));
        } else if (c >= 0xFF61 && c <= 0xFF9F) {
            const char16_t k = kKana[c - 0xFF61];
            const char16_t next = i + 1 < s.size() ? s[i + 1].unicode() : 0;
            // Tested first because ｳ's voiced form does not follow it directly, so k + 1 would be
            // wrong.
            if (next == kVoiced && k == 0x30A6) {          // ｳﾞ
                out += QChar(0x30F4);
                ++i;
            } else if (next == kVoiced && TakesVoiced(k)) {
                out += QChar(static_cast<char16_t>(k + 1));
                ++i;
            } else if (next == kSemiVoiced && TakesSemiVoiced(k)) {
                out += QChar(static_cast<char16_t>(k + 2));
                ++i;
            } else {
                out += QChar(k);
            }
        } else {
            out += s[i];
        }
    }
    return out;
}

QString Rtn_XmlEscape(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        // Each character is replaced on its own, so the '&' of an entity written here is never
        // escaped a second time.
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}
