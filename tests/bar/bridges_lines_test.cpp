#include "bar/bridges/basDeviceLine.h"
#include "bridges_fixture.h"
#include "common/basConvert.h"
#include "platform/Cp932.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

using namespace bridges_test;

namespace {

const QString kNow = QStringLiteral("20261214090807");

QByteArray Each(std::initializer_list<PatientRecord> ps, const std::function<QByteArray(const PatientRecord&)>& f) {
    QByteArray out;
    for (const PatientRecord& p : ps) out += f(p);
    return out;
}

// Every layout against the file written by hand from its format table.
TEST(DeviceLines, EveryLayoutMatchesItsExpectedFile) {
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
    for (short o1 : {0, 1})
        for (short o2 : {0, 1})
            cases.push_back({o1 == 0 ? (o2 == 0 ? "promech_00.csv" : "promech_01.csv") : (o2 == 0 ? "promech_10.csv" : "promech_11.csv"),
                             Each({a, b, c}, [=](const PatientRecord& p) { return lines::Promech(p, o1, o2); })});
    for (short pat : {0, 1, 2, 5}) {
        static const char* const names[] = {"cr0.csv", "cr1.csv", "cr2.csv", "", "", "cr5.csv"};
        cases.push_back({names[pat], Each({a, b, c}, [=](const PatientRecord& p) { return lines::CR(p, pat); })});
    }
    for (short pat : {0, 1, 2, 7}) {
        const char* name = pat == 0 ? "fcr2_0.txt" : pat == 1 ? "fcr2_1.csv" : pat == 2 ? "fcr2_2.txt" : "fcr2_7.txt";
        cases.push_back({name, Each({a, b, c, d}, [=](const PatientRecord& p) { return lines::FCR2(p, pat); })});
    }
    for (short f : {0, 1, 2, 3, 9}) {
        static const char* const names[] = {"fcr3_0.csv", "fcr3_1.csv", "fcr3_2.csv", "fcr3_3.csv", "", "", "", "", "", "fcr3_9.csv"};
        cases.push_back({names[f], Each({a, b, c}, [=](const PatientRecord& p) { return lines::FCR3(p, f); })});
    }
    for (const Case& k : cases) EXPECT_EQ(k.got, ExpectedFile(k.file)) << k.file;
}

TEST(DeviceLines, FixedWidthRecordsKeepTheirLength) {
    for (const PatientRecord& p : {PatientA(), PatientB(), PatientC(), PatientD()}) {
        EXPECT_EQ(lines::FCR2(p, 0).size(), 124 + 2);
        EXPECT_EQ(lines::FCR2(p, 2).size(), 122 + 2);
    }
    // Sex "0" without birth date in pattern 2: "O ", eight spaces, four spaces.
    EXPECT_TRUE(lines::FCR2(PatientB(), 2).endsWith(QByteArray("O ") + QByteArray(12, ' ') + "\r\n"));
}

TEST(DeviceLines, NumericSexTranslationsRefuseACodeThatIsNoNumber) {
    const PatientRecord d = PatientD();   // empty sex code
    for (auto f : {std::function<QByteArray()>([&] { return lines::EDiogram(d); }), std::function<QByteArray()>([&] { return lines::CR(d, 0); }),
                   std::function<QByteArray()>([&] { return lines::NewCR1(d); }), std::function<QByteArray()>([&] { return lines::FCR3(d, 0); }),
                   std::function<QByteArray()>([&] { return lines::Promech(d, 0, 0); })})
        EXPECT_THROW(f(), plat::Error);
    // CR in an unknown pattern has no sex field to translate.
    EXPECT_EQ(lines::CR(d, 5), QByteArray("\r\n"));
}

TEST(DeviceLines, ChartNumbersAreDigitsBeforeTheyReachAFileName) {
    for (const char* bad : {"", "12a", "../x", "12345678901", "1 2"}) {
        PatientRecord p = PatientA();
        p[PatientRecord::KarteNo] = QString::fromUtf8(bad);
        EXPECT_THROW(lines::ChartDigits(p), plat::Error) << bad;
    }
    PatientRecord p = PatientA();
    p[PatientRecord::KarteNo] = QStringLiteral("0123456789");
    EXPECT_EQ(lines::ChartDigits(p), QStringLiteral("0123456789"));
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
    EXPECT_EQ(Rtn_XmlEscape(QStringLiteral("a&b<c>d\"e'")), QStringLiteral("a&amp;b&lt;c&gt;d\"e'"));
}

} // namespace
