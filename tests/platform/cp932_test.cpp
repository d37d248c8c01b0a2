#include "platform/Cp932.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(Cp932, EncodesJapaneseAndTheMicrosoftExtensions) {
    struct Case {
        const char* text;
        QByteArray bytes;
    } cases[] = {
        {"abc\\~", "abc\\~"},
        {"あいう", "\x82\xa0\x82\xa2\x82\xa4"},
        {"ｱｲ", "\xb1\xb2"},                        // half-width katakana: one byte
        {"①", "\x87\x40"},                         // NEC special characters
        {"㈱", "\x87\x8a"},
        {"～", "\x81\x60"},                         // FULLWIDTH TILDE
        {"－", "\x81\x7c"},                         // FULLWIDTH HYPHEN-MINUS
        {"∥", "\x81\x61"},
        {"ⅰ", "\xfa\x40"},                         // IBM extensions
        {"髙", "\xfb\xfc"},
        {"﨑", "\xfa\xb1"},
        {"纊", "\xfa\x5c"},                         // also at 0xED40 (NEC-selected)
        {"€😀x", "??x"},                            // not in cp932: one "?" each
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(cp932::Encode(text), c.bytes) << c.text;
        EXPECT_EQ(cp932::ByteLength(text), c.bytes.size()) << c.text;
        if (!c.bytes.contains('?')) {
            EXPECT_EQ(cp932::Decode(c.bytes), text) << c.text;
        }
    }
    // The NEC-selected duplicates read as the same characters.
    EXPECT_EQ(cp932::Decode("\xed\x40\xee\xf9"), QStringLiteral("纊￢"));
}

TEST(Cp932, DecodingNeverFails) {
    EXPECT_EQ(cp932::Decode("a\x81"), QStringLiteral("a\uFFFD"));          // lead byte at the end
    EXPECT_EQ(cp932::Decode("\xff" "b"), QStringLiteral("\uFFFDb"));
    EXPECT_EQ(cp932::Decode("\x81\x20" "c"), QStringLiteral("\uFFFD c"));  // bad trail byte
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; j += 7) all.append(static_cast<char>(i)).append(static_cast<char>(j));
    EXPECT_FALSE(cp932::Decode(all).isEmpty());
    EXPECT_EQ(cp932::Decode(QByteArray()), QString());
}

// The table gives what iconv gives: every byte alone, every pair of bytes between ASCII letters,
// and every byte cut short at the end.
TEST(Cp932, TableDecodingAgreesWithIconvForEveryByteAndPair) {
    for (int i = 0; i < 256; ++i) {
        QByteArray alone("x");
        alone.append(static_cast<char>(i));
        EXPECT_EQ(cp932::Decode(alone), cp932::DecodeByIconv(alone)) << i;
        QByteArray row;
        for (int j = 0; j < 256; ++j) row.append('a').append(static_cast<char>(i)).append(static_cast<char>(j));
        const QString byTable = cp932::Decode(row);
        const QString byIconv = cp932::DecodeByIconv(row);
        ASSERT_EQ(byTable, byIconv) << "lead " << i;
    }
}

// Runs of ASCII of every length between double-byte characters, from every starting point, and
// a text decoded in parts at its line ends: the same as iconv gives, and the same as the whole.
TEST(Cp932, RunsOfAsciiAndPartsDecodeAsTheWhole) {
    QByteArray bytes;
    for (int run = 0; run <= 40; ++run) {
        bytes += cp932::Encode(QStringLiteral("漢"));
        for (int k = 0; k < run; ++k) bytes += static_cast<char>('a' + k % 26);
        if (run % 7 == 0) bytes += "\r\n";
        if (run % 5 == 0) bytes += "\xb1";   // a half-width kana: one byte beyond ASCII
    }
    for (qsizetype from = 0; from < 40; ++from) {
        const QByteArray part = bytes.mid(from);
        ASSERT_EQ(cp932::Decode(part), cp932::DecodeByIconv(part)) << from;
    }
    QString parts;
    parts.reserve(bytes.size());
    qsizetype at = 0;
    for (qsizetype end = bytes.indexOf('\n'); end >= 0; end = bytes.indexOf('\n', at)) {
        cp932::DecodeAppend(bytes, at, end + 1, &parts);
        at = end + 1;
    }
    cp932::DecodeAppend(bytes, at, bytes.size(), &parts);
    EXPECT_EQ(parts, cp932::DecodeByIconv(bytes));
}

TEST(Cp932, CutsWithoutSplittingDoubleByteCharacters) {
    EXPECT_EQ(cp932::LeftBytes(QStringLiteral("あいう"), 5), QStringLiteral("あい"));
    EXPECT_EQ(cp932::LeftBytes(QStringLiteral("aあい"), 2), QStringLiteral("a"));
    EXPECT_EQ(cp932::LeftBytes(QStringLiteral("ｱあ"), 3), QStringLiteral("ｱあ"));
    EXPECT_EQ(cp932::LeftBytes(QStringLiteral("€€€"), 2), QStringLiteral("€€"));   // "?" is one byte
    EXPECT_EQ(cp932::LeftBytes(QStringLiteral("abc"), 0), QString());
    EXPECT_EQ(cp932::CutBytes(cp932::Encode(QStringLiteral("あい")), 3), cp932::Encode(QStringLiteral("あ")));
    EXPECT_EQ(cp932::CutBytes("a\x82\xa0", 2), QByteArray("a"));
    EXPECT_EQ(cp932::CutBytes("ab", 5), QByteArray("ab"));
}

TEST(Cp932, CharacterCodes) {
    EXPECT_EQ(cp932::CharCode(QChar('A')), 65);
    EXPECT_EQ(cp932::CharCode(QChar(0x3042)), 0x82A0);
    EXPECT_EQ(cp932::CharCode(QChar(0xFF71)), 0xB1);
    EXPECT_EQ(cp932::CharCode(QChar(0x20AC)), -1);
    bool ok = false;
    EXPECT_EQ(cp932::FromCharCode(0x82A0, &ok), QStringLiteral("あ"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(cp932::FromCharCode(-32096, &ok), QStringLiteral("あ"));   // as a signed 16-bit value
    EXPECT_EQ(cp932::FromCharCode(0x8740, &ok), QStringLiteral("①"));
    EXPECT_EQ(cp932::FromCharCode(65, &ok), QStringLiteral("A"));
    cp932::FromCharCode(0x81, &ok);
    EXPECT_FALSE(ok);
    cp932::FromCharCode(0x10000, &ok);
    EXPECT_FALSE(ok);
}
