#include "platform/Cp932.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "support/TestEnv.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

const QString kIni = QStringLiteral("c:\\vek\\Toravel\\Lumora.ini");

class ProfileTest : public ::testing::Test {
protected:
    // The folder must exist for writes to succeed; a missing folder fails with PathNotFound, as
    // AFailedWriteKeepsItsCause shows.
    void SetUp() override { ASSERT_TRUE(plat::CreateFolder("c:\\vek\\Toravel")); }
    QByteArray bytes() const { return ReadRawFile(kIni); }
    TestEnv env;
};

// The default size 255 is the buffer the truncation test measures against.
QString Get(const QString& sec, const QString& key, const QString& def = "<none>", int size = 255) {
    return plat::GetProfileString(kIni, sec, key, def, size);
}

} // namespace

// Section and key names match without regard to case or surrounding blanks, and values lose outer
// blanks. One matching pair of outer quotes, double or single, is removed, so Inner gives a"b and
// a lone or mixed quote stays. A line without '=' is a key with an empty value, the first
// duplicate wins, and "[Next] trailing text" still opens Next.
TEST_F(ProfileTest, ReadsAsWindowsDoes) {
    env.writeCp932(kIni,
                   "; a comment=not a key\n"
                   "[System]\n"
                   "  Key1  =  value with blanks   \n"
                   "Quoted=\"quoted value\"\n"
                   "Single=' single '\n"
                   "Mixed=\"abc'\n"
                   "Inner=\"a\"b\"\n"
                   "Lone=\"\n"
                   "NoEquals\n"
                   "Empty=\n"
                   "dup=first\n"
                   "DUP=second\n"
                   "日本語キー=値です\n"
                   "[system]\n"
                   "Other=in the second section of that name\n"
                   "[Alpha]\n"
                   "A=1\n"
                   "[Broken\n"
                   "B=2\n"
                   "[Next] trailing text\n"
                   "K=v\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"System", "Key1", "value with blanks"},
        {"SYSTEM", "key1", "value with blanks"},
        {"System", "  KEY1 ", "value with blanks"},
        {"System", "Quoted", "quoted value"},
        {"System", "Single", " single "},
        {"System", "Mixed", "\"abc'"},
        {"System", "Inner", "a\"b"},
        {"System", "Lone", "\""},
        {"System", "NoEquals", ""},
        {"System", "Empty", ""},
        {"System", "dup", "first"},
        {"System", "日本語キー", "値です"},
        {"System", "Other", "<none>"},       // only the first section of a name counts
        {"Alpha", "B", "2"},                 // "[Broken" has no "]": an ordinary line of [Alpha]
        {"Broken", "B", "<none>"},
        {"Next", "K", "v"},
        {"Missing", "K", "<none>"},
        {"System", "Missing", "<none>"},
    };
    // The streamed section and key name the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(Get(QString::fromUtf8(c.section), QString::fromUtf8(c.key)), QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
}

// The default comes back without its trailing blanks, so "def  " gives "def". A folder counts as a
// missing file.
TEST_F(ProfileTest, MissingFileGivesDefaultWithoutTrailingBlanks) {
    EXPECT_EQ(plat::GetProfileString("c:\\vek\\none.ini", "S", "K", "def  "), "def");
    EXPECT_EQ(plat::GetProfileString("c:\\nofolder\\none.ini", "S", "K"), "");
    // A folder is not a profile file.
    EXPECT_EQ(plat::GetProfileString("c:\\vek", "S", "K", "d"), "d");
}

// Size n leaves room for at most n-1 cp932 bytes, and a character never gets cut in half. With
// 255, that is 254 ASCII letters or 127 two-byte kana. For mixed it is 1 + 126*2 = 253 bytes,
// since one more would make 255. With size 6, five bytes hold two kana and a third would need six;
// size 1 leaves none.
TEST_F(ProfileTest, LongValuesAreCutAtTheBufferWithoutSplittingACharacter) {
    const QString ascii(300, QLatin1Char('a'));
    const QString kanji(200, QChar(0x3042));                       // あ, two bytes each
    const QString mixed = QStringLiteral("a") + kanji;
    const QString kana(300, QChar(0xFF71));                        // ｱ, one byte each
    ASSERT_TRUE(plat::WriteProfileString(kIni, "S", "ascii", ascii));
    ASSERT_TRUE(plat::WriteProfileString(kIni, "S", "kanji", kanji));
    ASSERT_TRUE(plat::WriteProfileString(kIni, "S", "mixed", mixed));
    ASSERT_TRUE(plat::WriteProfileString(kIni, "S", "kana", kana));
    EXPECT_EQ(Get("S", "ascii"), ascii.left(254));
    EXPECT_EQ(Get("S", "kanji"), kanji.left(127));
    EXPECT_EQ(Get("S", "mixed"), mixed.left(127));                 // 1 + 126*2 = 253 bytes
    EXPECT_EQ(Get("S", "kana"), kana.left(254));
    EXPECT_EQ(Get("S", "kanji", "", 6), kanji.left(2));            // 5 bytes: two characters
    EXPECT_EQ(Get("S", "ascii", "", 1), "");
    // The whole value stays in the file.
    EXPECT_TRUE(plat::cp932::Decode(bytes()).contains(kanji));
}

// One read of the file answers every key as a read of its own would, and keeps the file as it
// stood when it was read.
TEST_F(ProfileTest, AReaderAnswersAsSingleReadsDo) {
    env.writeCp932(kIni,
                   "[System]\n"
                   "  Key1  =  value with blanks   \n"
                   "Quoted=\"quoted value\"\n"
                   "dup=first\n"
                   "DUP=second\n"
                   "日本語キー=値です\n"
                   "[system]\n"
                   "Other=second section\n"
                   "[Alpha]\n"
                   "A=1\n"
                   "[Broken\n"
                   "B=2\n");
    // A long two-byte value lets the reader's cuts be compared as well.
    ASSERT_TRUE(plat::WriteProfileString(kIni, "Long", "kanji", QString(200, QChar(0x3042))));
    const plat::ProfileReader reader(kIni);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        int size;
    } cases[] = {
        {"System", "Key1", "", 255},   {"system", " KEY1 ", "", 255}, {"System", "Quoted", "", 255},
        {"System", "dup", "", 255},    {"System", "日本語キー", "", 255}, {"System", "Other", "d  ", 255},
        {"Alpha", "B", "", 255},       {"Broken", "B", "none", 255},  {"Long", "kanji", "", 255},
        {"Long", "kanji", "", 6},      {"System", "Key1", "", 1},     {"Missing", "K", "def ", 255},
    };
    for (const Case& c : cases) {
        const QString sec = QString::fromUtf8(c.section), key = QString::fromUtf8(c.key), def = QString::fromUtf8(c.def);
        EXPECT_EQ(reader.Get(sec, key, def, c.size), plat::GetProfileString(kIni, sec, key, def, c.size))
            << c.section << "/" << c.key << "/" << c.size;
    }
    ASSERT_TRUE(plat::WriteProfileString(kIni, "System", "Key1", "changed"));
    EXPECT_EQ(reader.Get("System", "Key1"), "value with blanks");
    EXPECT_EQ(plat::ProfileReader(kIni).Get("System", "Key1"), "changed");
    EXPECT_EQ(plat::ProfileReader("c:\\vek\\none.ini").Get("S", "K", "def  "), "def");
}

// A missing file is created in cp932 with CRLF ends. A key written under "system" joins the
// existing [System] after Second's predecessor Key, before [Other].
TEST_F(ProfileTest, CreatesFileSectionAndKey) {
    EXPECT_TRUE(plat::WriteProfileString(kIni, "System", "Key", QStringLiteral("値")));
    EXPECT_EQ(bytes(), plat::cp932::Encode(QStringLiteral("[System]\r\nKey=値\r\n")));
    EXPECT_TRUE(plat::WriteProfileString(kIni, "Other", "A", ""));
    EXPECT_TRUE(plat::WriteProfileString(kIni, "system", "Second", "2"));
    EXPECT_EQ(bytes(), plat::cp932::Encode(QStringLiteral("[System]\r\nKey=値\r\nSecond=2\r\n[Other]\r\nA=\r\n")));
    EXPECT_EQ(Get("Other", "A"), "");   // an empty value stays a key
}

// A failed write leaves its number and standard text in LastProfileWriteError and does not create
// the folder. A successful write resets the number to 0. WriteTextFile onto a folder records its
// own number there too.
TEST_F(ProfileTest, AFailedWriteKeepsItsCause) {
    EXPECT_FALSE(plat::WriteProfileString("c:\\nofolder\\x.ini", "S", "K", "V"));
    EXPECT_FALSE(plat::FolderExists("c:\\nofolder"));
    EXPECT_EQ(plat::LastProfileWriteError().number(), plat::err::PathNotFound);
    EXPECT_EQ(plat::LastProfileWriteError().text(), plat::StandardErrorText(plat::err::PathNotFound));

    EXPECT_TRUE(plat::WriteProfileString(kIni, "S", "K", "V"));
    EXPECT_EQ(plat::LastProfileWriteError().number(), 0);

    // A folder where the file belongs.
    ASSERT_TRUE(plat::CreateFolder("c:\\vek\\dir.ini"));
    EXPECT_FALSE(plat::WriteTextFile("c:\\vek\\dir.ini", "x"));
    EXPECT_EQ(plat::LastProfileWriteError().number(), 75);
}

// The key is written as "KEY" but replaces the line spelled "key", keeping the file's spelling and
// the LF ends elsewhere.
TEST_F(ProfileTest, WriteKeepsEveryOtherByte) {
    // LF and CRLF ends, comments, blank lines, odd lines, bytes that are not cp932 and an IBM
    // extension character written with its NEC code: none of it may change.
    const QByteArray before = QByteArray("; comment \xff\x80 kept\r\n") +
                              "\r\n"
                              "[First]\n"
                              "  odd line without equals\r\n"
                              "key = old value ; not a comment\r\n"
                              "\xed\x40=nec\r\n"
                              "\r\n"
                              "   \r\n"
                              "[Second]\r\n"
                              "x=1";
    env.writeBytes(kIni, before);

    ASSERT_TRUE(plat::WriteProfileString(kIni, "FIRST", "KEY", QStringLiteral("新しい値")));
    QByteArray expected = before;
    expected.replace("key = old value ; not a comment", plat::cp932::Encode(QStringLiteral("key=新しい値")));
    EXPECT_EQ(bytes(), expected);

    // A new key goes after the section's last non-blank line; the blank lines stay before [Second].
    ASSERT_TRUE(plat::WriteProfileString(kIni, "First", "added", "a"));
    expected.replace("\xed\x40=nec\r\n", "\xed\x40=nec\r\nadded=a\r\n");
    EXPECT_EQ(bytes(), expected);

    // The last line has no line end: the new key starts on a line of its own.
    ASSERT_TRUE(plat::WriteProfileString(kIni, "Second", "y", "2"));
    expected += "\r\ny=2\r\n";
    EXPECT_EQ(bytes(), expected);

    // A new section at the end of a file that does not end with a line end.
    env.writeBytes(kIni, "[A]\r\nk=1");
    ASSERT_TRUE(plat::WriteProfileString(kIni, "B", "k", "2"));
    EXPECT_EQ(bytes(), QByteArray("[A]\r\nk=1\r\n[B]\r\nk=2\r\n"));

    // No temporary file is left beside it.
    EXPECT_EQ(QDir(env.local("c:\\vek\\Toravel")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Only the first of two sections that differ in case is written; k=2 in [s] stays.
TEST_F(ProfileTest, WriteGoesToTheFirstOfTwoSectionsOfOneName) {
    env.writeCp932(kIni, "[S]\nk=1\n[s]\nk=2\n");
    ASSERT_TRUE(plat::WriteProfileString(kIni, "S", "K", "9"));
    EXPECT_EQ(plat::cp932::Decode(bytes()), "[S]\r\nk=9\r\n[s]\r\nk=2\r\n");
}

// A value is cut at its first CR or LF, so no new key or section reaches the file. An unpaired
// surrogate is written as '?' and does not stop that cut. A section name with a line break, or an
// empty key, is refused.
TEST_F(ProfileTest, ALineBreakInAValueCannotAddKeysOrSections) {
    ASSERT_TRUE(plat::WriteProfileString(kIni, "S", "K", "first\r\n[Evil]\r\nInjected=1"));
    EXPECT_EQ(Get("S", "K"), "first");
    EXPECT_EQ(Get("Evil", "Injected"), "<none>");
    // Also in malformed text: an unpaired surrogate before the break.
    for (const char16_t lone : {u'\xD800', u'\xDC00'}) {
        QString value = QStringLiteral("a");
        value += QChar(lone);
        value += QStringLiteral("\n[Evil2]\nInjected=1\rX=2");
        ASSERT_TRUE(plat::WriteProfileString(kIni, "S", "K2", value));
        EXPECT_EQ(Get("S", "K2"), QStringLiteral("a?")) << int(lone);
        EXPECT_EQ(Get("Evil2", "Injected"), "<none>");
        EXPECT_EQ(Get("S", "X"), "<none>");
    }
    EXPECT_FALSE(plat::WriteProfileString(kIni, "S\n[X]", "K", "v"));
    EXPECT_FALSE(plat::WriteProfileString(kIni, "S", "", "v"));
}

// Keys are listed from the first matching section, in file order with their own spelling, skipping
// the comment and blank line and including k3 without '='. Deleting a key ignores case. Deleting A
// removes both [A] and [a]. Deleting a key from a missing file succeeds without creating it.
TEST_F(ProfileTest, DeleteKeySectionAndListKeys) {
    env.writeCp932(kIni, "[A]\n;note\nk1=1\nK2=2\n\nk3\n[B]\nx=1\n[a]\nz=1\n");
    EXPECT_EQ(plat::ProfileKeys(kIni, "a"), (QStringList{"k1", "K2", "k3"}));
    EXPECT_TRUE(plat::DeleteProfileKey(kIni, "A", "k2"));
    EXPECT_EQ(plat::ProfileKeys(kIni, "A"), (QStringList{"k1", "k3"}));
    EXPECT_TRUE(plat::DeleteProfileSection(kIni, "A"));
    EXPECT_EQ(plat::cp932::Decode(bytes()), "[B]\r\nx=1\r\n");
    EXPECT_TRUE(plat::DeleteProfileKey("c:\\vek\\none.ini", "A", "k"));
    EXPECT_FALSE(plat::FileExists("c:\\vek\\none.ini"));
}

// All 256 byte values in descending order. Keys after them still read, and a lone lead byte at the
// end of the file decodes to U+FFFD.
TEST_F(ProfileTest, InvalidCp932NeverBreaksReadOrWrite) {
    QByteArray junk;
    for (int i = 0; i < 256; ++i) junk.append(static_cast<char>(255 - i));
    env.writeBytes(kIni, "[S]\r\nbad=" + junk + "\r\nk=ok\r\nlast=\x81");
    EXPECT_EQ(Get("S", "k"), "ok");
    EXPECT_FALSE(Get("S", "bad").isEmpty());
    EXPECT_EQ(Get("S", "last"), QString(QChar(0xFFFD)));
    ASSERT_TRUE(plat::WriteProfileString(kIni, "S", "k", "new"));
    // Rewriting k leaves the junk bytes exactly as they were.
    EXPECT_TRUE(bytes().startsWith("[S]\r\nbad=" + junk + "\r\nk=new\r\n"));
}

// CRLF, LF and CR each end a line, an empty line is kept, and the last line counts without an end.
// A missing file clears ok. WriteTextLines ends every line with CRLF, the last one included;
// WriteTextFile writes the text as given and fails without its folder.
TEST_F(ProfileTest, TextLines) {
    env.writeBytes("c:\\vek\\list.txt", plat::cp932::Encode(QStringLiteral("一\r\ntwo\nthree\rfour\r\n\r\nlast")));
    bool ok = false;
    EXPECT_EQ(plat::ReadTextLines("c:\\vek\\list.txt", &ok), (QStringList{"一", "two", "three", "four", "", "last"}));
    EXPECT_TRUE(ok);
    plat::ReadTextLines("c:\\vek\\missing.txt", &ok);
    EXPECT_FALSE(ok);

    ASSERT_TRUE(plat::WriteTextLines("c:\\vek\\out.txt", {QStringLiteral("①"), ""}));
    EXPECT_EQ(ReadRawFile("c:\\vek\\out.txt"), QByteArray("\x87\x40\r\n\r\n"));
    EXPECT_EQ(plat::ReadTextLines("c:\\vek\\out.txt"), (QStringList{QStringLiteral("①"), ""}));
    ASSERT_TRUE(plat::WriteTextFile("c:\\vek\\whole.txt", QStringLiteral("ａ\r\nb")));
    EXPECT_EQ(plat::ReadTextFile("c:\\vek\\whole.txt"), QStringLiteral("ａ\r\nb"));
    EXPECT_FALSE(plat::WriteTextFile("c:\\nofolder\\x.txt", "x"));
}
