/*
 * Checks the byte output of the device line writers (lines::) and order writers (orders::) against
 * hand-written expected files and against specific rules. These rules are fixed-width lengths,
 * refusal of non-numeric sex codes and bad chart numbers, one shared birth-date reader, XML
 * character filtering, and texts written whole. Patients A to D come from the bridges fixture, and
 * each writer returns cp932 bytes, which the tests decode with plat::cp932 where they compare
 * text. The last tests cover the helpers for fitting text to a cp932 byte width, converting to
 * full width and escaping XML.
 */
#include "bar/bridges/basCROrder.h"
#include "bar/bridges/basDeviceLine.h"
#include "bridges_fixture.h"
#include "common/basConvert.h"
#include "platform/Cp932.h"
#include "platform/Error.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace bridges_test;

namespace {

// A fixed timestamp passed to PACS, so its lines can match a stored file.
const QString kNow = QStringLiteral("20261214090807");

// Concatenates f's output for each patient in the given order, giving one file's worth of lines.
QByteArray Each(std::initializer_list<PatientRecord> ps, const std::function<QByteArray(const PatientRecord&)>& f) {
    QByteArray out;
    for (const PatientRecord& p : ps) out += f(p);
    return out;
}

// Every layout against the file written by hand from its format table.
TEST(DeviceLines, EveryLayoutMatchesItsExpectedFile) {
    // Patient D is left out of the ecg, newcr1, cr, fcr3 and promech cases: those writers
    // translate the sex code numerically and throw on D's empty code, as the third test shows.
    const PatientRecord a = PatientA(), b = PatientB(), c = PatientC(), d = PatientD();
    struct Case {
        const char* file;
        QByteArray got;
    };
    std::vector<Case> cases = {
        {"j1.txt", Each({a, b, c, d}, lines::J1)},
        {"ecg.csv", Each({a, b, c}, lines::EDiogram)},
        {"ecg2.csv", Each({a, b, c, d}, lines::EDiogram2)},
        {"pacs.txt", Each({a, b, c, d}, [](const PatientRecord& p) { return lines::PACS(p, kNow); })},
        {"newcr1.txt", Each({a, b, c}, lines::NewCR1)},
        {"newcr2.txt", Each({a, b, c, d}, lines::NewCR2)},
        {"soft1.csv", Each({a, b, c, d}, lines::Soft1)},
        {"patientinfo.xml", lines::FCRHead() + Each({a, b, c, d}, lines::FCRPatient) + lines::FCRTail()},
    };
    // Each of the four combinations of the two Promech options has its own expected file.
    for (short o1 : {0, 1})
        for (short o2 : {0, 1})
            cases.push_back({o1 == 0 ? (o2 == 0 ? "promech_00.csv" : "promech_01.csv") : (o2 == 0 ? "promech_10.csv" : "promech_11.csv"),
                             Each({a, b, c}, [=](const PatientRecord& p) { return lines::Promech(p, o1, o2); })});
    for (short pat : {0, 1, 2, 5}) {
        // Indexed by pattern; the empty entries at 3 and 4 are never used, because only 0, 1, 2
        // and 5 are run.
        static const char* const names[] = {"cr0.csv", "cr1.csv", "cr2.csv", "", "", "cr5.csv"};
        cases.push_back({names[pat], Each({a, b, c}, [=](const PatientRecord& p) { return lines::CR(p, pat); })});
    }
    // Pattern 1 is compared against a csv file, the others against txt files.
    for (short pat : {0, 1, 2, 7}) {
        const char* name = pat == 0 ? "fcr2_0.txt" : pat == 1 ? "fcr2_1.csv" : pat == 2 ? "fcr2_2.txt" : "fcr2_7.txt";
        cases.push_back({name, Each({a, b, c, d}, [=](const PatientRecord& p) { return lines::FCR2(p, pat); })});
    }
    for (short f : {0, 1, 2, 3, 9}) {
        // Indexed directly by f, so 9 needs the unused empty slots 4 to 8.
        static const char* const names[] = {"fcr3_0.csv", "fcr3_1.csv", "fcr3_2.csv", "fcr3_3.csv", "", "", "", "", "", "fcr3_9.csv"};
        cases.push_back({names[f], Each({a, b, c}, [=](const PatientRecord& p) { return lines::FCR3(p, f); })});
    }
    for (const Case& k : cases) EXPECT_EQ(k.got, ExpectedFile(k.file)) << k.file;
}

TEST(DeviceLines, FixedWidthRecordsKeepTheirLength) {
    for (const PatientRecord& p : {PatientA(), PatientB(), PatientC(), PatientD()}) {
        // The extra 2 bytes are the CR LF ending that the pattern-2 check below looks for.
        EXPECT_EQ(lines::FCR2(p, 0).size(), 124 + 2);
        EXPECT_EQ(lines::FCR2(p, 2).size(), 122 + 2);
    }
    // Sex "0" without birth date in pattern 2: "O ", eight spaces, four spaces.
    EXPECT_TRUE(lines::FCR2(PatientB(), 2).endsWith(QByteArray("O ") + QByteArray(12, ' ') + "\r\n"));
}

TEST(DeviceLines, NumericSexTranslationsRefuseACodeThatIsNoNumber) {
    const PatientRecord d = PatientD();   // empty sex code
    // Each call is wrapped in std::function so that one loop can check that all five throw
    // plat::Error.
    for (auto f : {std::function<QByteArray()>([&] { return lines::EDiogram(d); }), std::function<QByteArray()>([&] { return lines::CR(d, 0); }),
                   std::function<QByteArray()>([&] { return lines::NewCR1(d); }), std::function<QByteArray()>([&] { return lines::FCR3(d, 0); }),
                   std::function<QByteArray()>([&] { return lines::Promech(d, 0, 0); })})
        EXPECT_THROW(f(), plat::Error);
    // CR in an unknown pattern has no sex field to translate.
    EXPECT_EQ(lines::CR(d, 5), QByteArray("\r\n"));
}

TEST(DeviceLines, ChartNumbersAreDigitsBeforeTheyReachAFileName) {
    // Rejects an empty number, letters, path characters, eleven digits and an embedded space.
    for (const char* bad : {"", "12a", "../x", "12345678901", "1 2"}) {
        PatientRecord p = PatientA();
        p[PatientRecord::KarteNo] = QString::fromUtf8(bad);
        EXPECT_THROW(lines::ChartDigits(p), plat::Error) << bad;
    }
    PatientRecord p = PatientA();
    // Ten digits with a leading zero pass and come back unchanged, zero kept.
    p[PatientRecord::KarteNo] = QStringLiteral("0123456789");
    EXPECT_EQ(lines::ChartDigits(p), QStringLiteral("0123456789"));
}

// Every writer that takes a birth date reads it with the one date reader: era dates and dates
// without leading zeros give the same lines as the plain form; what is no date leaves it out.
TEST(DeviceLines, BirthDatesInEveryFormTheDateReaderTakes) {
    struct Case {
        const char* birth;
        const char* ymd;   // "" when it is no date
    };
    // Era forms resolve through the era start: H1 and 平成1 give 1989, S64/1/7 is the last Shōwa
    // day, and R1 gives 2019. A time after the date is ignored; an impossible day or month, or
    // text that is no date, gives "".
    const Case cases[] = {
        {"1989/01/08", "19890108"}, {"1989/1/8", "19890108"},  {"1989-1-8", "19890108"}, {"H1/1/8", "19890108"},
        {"h01/01/08", "19890108"},  {"平成1/1/8", "19890108"}, {"S64/1/7", "19890107"},  {"1989/1/8 10:30", "19890108"},
        {"R1/5/1", "20190501"},     {"1989/2/30", ""},         {"H1/13/1", ""},          {"誕生日", ""},
        {"", ""},
    };
    const std::vector<CROrderMenu> menu{{QStringLiteral("001"), QStringLiteral("CHEST"), QStringLiteral("胸部")}};
    for (const Case& c : cases) {
        PatientRecord p = PatientA();
        p[PatientRecord::Birth] = QString::fromUtf8(c.birth);
        const QByteArray ymd(c.ymd);
        const bool has = !ymd.isEmpty();
        // The expected slash and dash forms are rebuilt from ymd, so a case without a date expects
        // empty fields in each layout.
        const QByteArray slash = has ? ymd.left(4) + '/' + ymd.mid(4, 2) + '/' + ymd.mid(6) : QByteArray();
        const QByteArray dash = has ? ymd.left(4) + '-' + ymd.mid(4, 2) + '-' + ymd.mid(6) : QByteArray();
        QDate d;
        EXPECT_EQ(lines::BirthDate(p, &d), has) << c.birth;
        if (has) {
            EXPECT_EQ(d.toString(QStringLiteral("yyyyMMdd")).toLatin1(), ymd) << c.birth;
        }
        // Device lines.
        EXPECT_TRUE(lines::J1(p).contains(has ? ",\"" + slash + "\",\"1\"," : QByteArray("\",,\"1\","))) << c.birth;
        EXPECT_TRUE(lines::EDiogram(p).endsWith(",M," + slash + "\r\n")) << c.birth;
        EXPECT_TRUE(lines::PACS(p, kNow).endsWith(";1;" + ymd + "\r\n")) << c.birth;
        EXPECT_TRUE(lines::NewCR1(p).endsWith(",male," + ymd + "\r\n")) << c.birth;
        // Soft1 alone writes 1900/01/01 when there is no birth date, instead of leaving the field
        // empty.
        EXPECT_TRUE(lines::Soft1(p).contains("," + (has ? slash : QByteArray("1900/01/01")) + ",1\r\n")) << c.birth;
        // FCR documents omit the BirthDate element entirely when there is no date, so the check
        // compares contains() with has.
        EXPECT_EQ(lines::FCRPatient(p).contains("<Patient.BirthDate>" + ymd + "</Patient.BirthDate>"), has) << c.birth;
        EXPECT_TRUE(lines::NewCR2(p).contains(has ? ",\"" + slash + "\",\"" : QByteArray(",\"\",\"\",\"\",\"\",,\""))) << c.birth;
        // Orders.
        EXPECT_TRUE(orders::CXDI(p).endsWith("," + slash + "\r\n")) << c.birth;
        EXPECT_EQ(orders::FCRMenuOrder(p, menu).contains("<Patient.BirthDate>" + ymd + "</Patient.BirthDate>"), has) << c.birth;
        EXPECT_TRUE(orders::NewCR1MenuOrder(p, menu).endsWith(",male," + dash + ",001,01\r\n")) << c.birth;
        EXPECT_EQ(orders::FCRBarOrder(p, orders::DynaRow{}).contains("<Patient.BirthDate>" + ymd + "<"), has) << c.birth;
    }
    // The era fields follow the same date.
    PatientRecord p = PatientA();
    p[PatientRecord::Birth] = QStringLiteral("h1/1/8");
    // The era fields are the era name, year, month and day, written without leading zeros.
    EXPECT_EQ(plat::cp932::Decode(lines::Promech(p, 1, 0)), QStringLiteral("1234,山田 太郎,ﾔﾏﾀﾞ ﾀﾛｳ,1,平成,1,1,8\r\n"));
}

// Texts inserted into the FCR documents: what XML 1.0 does not allow is dropped, so the document
// stays well-formed; tab, CR and LF stay (device lines and documents write Dynamics texts whole).
TEST(DeviceLines, FcrDocumentsDropWhatXmlDoesNotAllow) {
    // NUL, the C0 controls 0x01, 0x1F and 0x0B, the noncharacters FFFE and FFFF, and the lone
    // surrogates D800 and DC00 must all be dropped, while &<x> must survive as escaped markup.
    const QString bad = QStringLiteral("ﾔﾏ") + QChar(0) + QStringLiteral("ﾀﾞ") + QChar(0x01) + QChar(0x1F) + QChar(0x0B) + QChar(0xFFFE) +
                        QChar(0xFFFF) + QChar(0xD800) + QStringLiteral("&<x>") + QChar(0xDC00);
    const QString kept = QStringLiteral("ﾔﾏﾀﾞ&<x>");
    PatientRecord p = PatientA();
    p[PatientRecord::Kana] = bad;
    p[PatientRecord::Name] = QStringLiteral("山田") + QChar(0) + QStringLiteral("\t太郎\r\n");
    // The backspace inside the chart number is dropped, so Patient.ID reads 1234.
    p[PatientRecord::KarteNo] = QStringLiteral("12") + QChar(0x08) + QStringLiteral("34");
    const std::vector<CROrderMenu> menus{{QStringLiteral("0") + QChar(0) + QStringLiteral("01"), QStringLiteral("CHEST") + QChar(0x0C),
                                          QStringLiteral("胸部") + QChar(0x1B)}};
    const QByteArray docs[] = {lines::FCRHead() + lines::FCRPatient(p) + lines::FCRTail(), orders::FCRMenuOrder(p, menus)};
    for (const QByteArray& doc : docs) {
        // In cp932, trail bytes are never below 0x40, so any byte under 0x20 would be a real
        // control character.
        for (char b : doc) {
            const auto u = static_cast<unsigned char>(b);
            EXPECT_TRUE(u >= 0x20 || u == '\t' || u == '\r' || u == '\n') << "byte " << int(u);
        }
        // pugixml reads no Shift_JIS; as Latin-1 every cp932 byte is a character and the markup is seen.
        pugi::xml_document x;
        const pugi::xml_parse_result r = x.load_buffer(doc.constData(), static_cast<size_t>(doc.size()),
                                                       pugi::parse_default | pugi::parse_declaration, pugi::encoding_latin1);
        ASSERT_TRUE(r) << r.description();
        const pugi::xml_node patient = x.child("Data").child("Patient");
        // pugixml hands back each Latin-1 character as UTF-8; fromUtf8 then toLatin1 restores the
        // original cp932 bytes for decoding.
        const auto text = [&](const char* name) { return plat::cp932::Decode(QString::fromUtf8(patient.child_value(name)).toLatin1()); };
        EXPECT_EQ(text("Patient.ID"), QStringLiteral("1234"));
        EXPECT_EQ(text("Patient.NameKana"), kept);
        // The tab, CR and LF inside the name stay in the document.
        EXPECT_TRUE(doc.contains(plat::cp932::Encode(QStringLiteral("\t太郎\r\n</Patient.NameKanji>"))));
    }
    pugi::xml_document study;
    // The order document is read a second time to reach its Menu element, whose control characters
    // must also have been dropped.
    study.load_buffer(docs[1].constData(), static_cast<size_t>(docs[1].size()), pugi::parse_default, pugi::encoding_latin1);
    const pugi::xml_node menu = study.child("Data").child("Patient").child("Study").child("Menu");
    EXPECT_STREQ(menu.child_value("Menu.Code"), "001");
    EXPECT_STREQ(menu.child_value("Menu.NameSbcs"), "CHEST");
    // Nothing to drop: the text is only escaped.
    EXPECT_EQ(lines::XmlText(QStringLiteral("a&b\tc😀")), QStringLiteral("a&amp;b\tc😀"));
}

// Commas, tabs, CR and LF inside a Dynamics text are written whole: the layouts quote or cut
// nothing further than their tables say.
TEST(DeviceLines, DynamicsTextsAreWrittenWhole) {
    PatientRecord p = PatientA();
    const QString name = QStringLiteral("山田,太郎\t\r\n様");
    p[PatientRecord::Name] = name;
    // PACS separates fields with semicolons, J1 quotes its fields and NewCR1 uses bare commas, yet
    // the comma, tab, CR and LF inside the name pass through in each.
    EXPECT_TRUE(plat::cp932::Decode(lines::PACS(p, kNow)).contains(QLatin1Char(';') + name + QLatin1Char(';')));
    EXPECT_TRUE(plat::cp932::Decode(lines::J1(p)).contains(QLatin1Char('"') + name + QLatin1Char('"')));
    EXPECT_TRUE(plat::cp932::Decode(lines::NewCR1(p)).contains(QLatin1Char(',') + name + QStringLiteral(",male,")));
}

TEST(FitByteWidth, Table) {
    struct Case {
        const char* text;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {"ABC", 5, "ABC  "},
        {"山田太郎花子", 11, "山田太郎花 "},    // six full-width to 11: five and a space
        {"ABCDE", 5, "ABCDE"},                // exactly the width
        {"", 4, "    "},
        {"A山", 2, "A "},                     // a full-width character at the edge
        {"山", 1, " "},
        {"ﾔﾏﾀﾞ", 4, "ﾔﾏﾀﾞ"},                  // half-width kana count one byte
        {"ABCDEFG", 3, "ABC"},
        {"髙～①", 6, "髙～①"},               // cp932's own characters count two
        {"😀AB", 4, "?AB "},                  // a character cp932 lacks counts as its "?"
    };
    for (const Case& c : cases) {
        const QString got = Rtn_FitByteWidth(QString::fromUtf8(c.text), c.width);
        EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.text << "/" << c.width;
        // Every result must encode to exactly the requested number of cp932 bytes. Where a
        // full-width character would straddle the edge, a space fills its place, so "A山" at width
        // 2 gives "A ".
        EXPECT_EQ(plat::cp932::Encode(got).size(), c.width) << c.text;
    }
}

TEST(Convert, FullWidthJoinsVoicedMarks) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"ｶﾞｷﾞｸﾞ", "ガギグ"}, {"ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", "パピプペポ"}, {"ﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞ", "バビブベボ"}, {"ｳﾞ", "ヴ"},
        {"ﾂﾞﾃﾞﾄﾞ", "ヅデド"}, {"ｱﾞ", "ア゛"}, {"ﾞﾟ", "゛゜"}, {"ｯｰ｡｢｣､･ｦ", "ッー。「」、・ヲ"},
        {"Ab1 &~", "Ａｂ１　＆～"}, {"山田", "山田"}, {"ａ", "ａ"},
    };
    for (const Case& c : cases) EXPECT_EQ(Rtn_ToFullWidth(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // Only &, < and > are escaped; the double and single quotes pass through.
    EXPECT_EQ(Rtn_XmlEscape(QStringLiteral("a&b<c>d\"e'")), QStringLiteral("a&amp;b&lt;c&gt;d\"e'"));
}

} // namespace
