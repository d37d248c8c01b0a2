// The patient file and the patient panel's model, without a window.
#include "window_fixture.h"

#include "bar/startup/basPatient.h"
#include "platform/Cp932.h"

namespace {

using patient::ApplyPatientFile;
using patient::PatientFile;
using patient::PatientPanel;
using patient::Refresh;

// Builds patient-file text with CRLF line ends: a [Patient.Info] section of the given lines and,
// only when doctor lines are given, a [Doctor] section after it.
QString PatientText(const QStringList& infoLines, const QStringList& doctorLines = {}) {
    QString t = QStringLiteral("[Patient.Info]\r\n") + infoLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    if (!doctorLines.isEmpty()) t += QStringLiteral("[Doctor]\r\n") + doctorLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    return t;
}

// Status=1 marks a patient as present. KarteNoBranch is KarteNo followed by one more digit, and
// the refresh checks that the two agree (see the Retry cases).
const QStringList kTanaka = {
    QStringLiteral("Status=1"),          QStringLiteral("KarteNo=123"),        QStringLiteral("KarteNoBranch=1234"),
    QStringLiteral("Name=田中 太郎"),    QStringLiteral("Kana=ﾀﾅｶ ﾀﾛｳ"),       QStringLiteral("Age=54歳"),
    QStringLiteral("Sex=男性"),          QStringLiteral("Birth=1970/04/01"),   QStringLiteral("Postal=100-0001"),
    QStringLiteral("Address=東京都千代田区1-1"), QStringLiteral("Tel=03-1111-2222"), QStringLiteral("Job=会社員"),
    QStringLiteral("Address1=東京都千代田区"),   QStringLiteral("Address2=1-1"),      QStringLiteral("JDate=2024/05/01"),
    QStringLiteral("JCode=77"),
};

// Matches on "key=", so "Address" does not touch "Address1". Every matching line is changed, and a
// key that is absent is not added.
QStringList With(QStringList lines, const QString& key, const QString& value) {
    for (QString& l : lines)
        if (l.startsWith(key + QLatin1Char('='))) l = key + QLatin1Char('=') + value;
    return lines;
}
// Removes the key entirely, which differs from leaving it with an empty value.
QStringList Without(QStringList lines, const QString& key) {
    lines.removeIf([&](const QString& l) { return l.startsWith(key + QLatin1Char('=')); });
    return lines;
}

// The panel and record of a shown Tanaka.
struct Shown {
    // The panel and record that a Filled apply of kTanaka produced.
    PatientPanel panel;
    PatientRecord record;
    // Failing here reports against whichever case is running, because the loop builds two of these
    // per case.
    Shown() { EXPECT_EQ(ApplyPatientFile(PatientFile::FromText(PatientText(kTanaka)), panel, record), Refresh::Filled); }
};

TEST(PatientRefresh, NewPatientFillsPanelAndRecordFromOneSnapshot) {
    PatientPanel panel;
    PatientRecord rec;
    ASSERT_EQ(ApplyPatientFile(PatientFile::FromText(PatientText(kTanaka)), panel, rec), Refresh::Filled);
    EXPECT_FALSE(panel.noPatient);
    // The panel's six fields are the chart number, chart number and branch digit, name, kana, age
    // and the sex text as written.
    EXPECT_EQ(panel.info, (std::array<QString, 6>{QStringLiteral("123"), QStringLiteral("123-4"), QStringLiteral("田中 太郎"),
                                                  QStringLiteral("ﾀﾅｶ ﾀﾛｳ"), QStringLiteral("54歳"), QStringLiteral("男性")}));
    // The record keeps the raw branch 1234, stores the sex as its code "1" rather than the text,
    // and has no Status field.
    PatientRecord want;
    want.f = {QStringLiteral("123"), QStringLiteral("1234"), QStringLiteral("田中 太郎"), QStringLiteral("ﾀﾅｶ ﾀﾛｳ"),
              QStringLiteral("54歳"), QStringLiteral("1"), QStringLiteral("2024/05/01"), QStringLiteral("1970/04/01"),
              QStringLiteral("100-0001"), QStringLiteral("東京都千代田区1-1"), QStringLiteral("03-1111-2222"),
              QStringLiteral("会社員"), QStringLiteral("東京都千代田区"), QStringLiteral("1-1"), QStringLiteral("77")};
    EXPECT_EQ(rec, want);
}

// The chart number is shown as its base, "-" and its branch digit, from the smallest to the largest.
TEST(PatientRefresh, ChartNumberShownAsBaseAndBranch) {
    const struct {
        const char* karteNo;
        const char* branch;
        const char* shown;
    } cases[] = {{"0", "5", "0-5"}, {"0", "0", "0-0"}, {"1", "10", "1-0"}, {"123", "1234", "123-4"},
                 {"214748364", "2147483647", "214748364-7"}};
    // Worked: branch 1234 gives "123-4", and branch 10 with base 1 gives "1-0". 2147483647, the
    // largest 32-bit int, is still accepted.
    for (const auto& c : cases) {
        PatientPanel panel;
        PatientRecord rec;
        const QStringList lines = With(With(kTanaka, QStringLiteral("KarteNo"), QString::fromLatin1(c.karteNo)),
                                       QStringLiteral("KarteNoBranch"), QString::fromLatin1(c.branch));
        ASSERT_EQ(ApplyPatientFile(PatientFile::FromText(PatientText(lines)), panel, rec), Refresh::Filled) << c.branch;
        EXPECT_EQ(panel.info[1], QString::fromLatin1(c.shown)) << c.branch;
    }
}

// One file seen while Tanaka is shown, and the result ApplyPatientFile must return for it.
struct Case {
    const char* what;
    QString fileText;        // "<missing>" for no file
    Refresh outcome;
    bool keepsTanaka;        // the shown patient stays as it was
};

// A Status other than "1" (0, 2, empty or absent) means no patient. A new age alone counts as
// Unchanged, and the panel keeps 54歳. KarteNoBranch 56780 with KarteNo still 123 do not agree and
// give Retry, while changing both gives Filled.
TEST(PatientRefresh, TableOfFilesSeenWhileTanakaIsShown) {
    const QString missing = QStringLiteral("<missing>");
    const std::vector<Case> cases = {
        {"no file", missing, Refresh::NoPatient, false},
        {"Status 0", PatientText(With(kTanaka, QStringLiteral("Status"), QStringLiteral("0"))), Refresh::NoPatient, false},
        {"empty Status", PatientText(With(kTanaka, QStringLiteral("Status"), QString())), Refresh::NoPatient, false},
        {"no Status key", PatientText(Without(kTanaka, QStringLiteral("Status"))), Refresh::NoPatient, false},
        {"Status 2", PatientText(With(kTanaka, QStringLiteral("Status"), QStringLiteral("2"))), Refresh::NoPatient, false},
        {"same patient", PatientText(kTanaka), Refresh::Unchanged, true},
        {"same patient, new age only", PatientText(With(kTanaka, QStringLiteral("Age"), QStringLiteral("55歳"))),
         Refresh::Unchanged, true},
        {"another patient", PatientText(With(With(With(kTanaka, QStringLiteral("KarteNoBranch"), QStringLiteral("56780")),
                                                  QStringLiteral("KarteNo"), QStringLiteral("5678")),
                                             QStringLiteral("Name"), QStringLiteral("鈴木 花子"))),
         Refresh::Filled, false},
        // Caught mid-rewrite: the shown patient stays and the next tick tries again.
        {"Status 1 before the chart numbers", QStringLiteral("[Patient.Info]\r\nStatus=1\r\n"), Refresh::Retry, true},
        {"new chart number, old base", PatientText(With(kTanaka, QStringLiteral("KarteNoBranch"), QStringLiteral("56780"))),
         Refresh::Retry, true},
        {"empty file", QString(), Refresh::NoPatient, false},
        // Chart numbers end up in folder names and command lines.
        {"chart number with a path in it", PatientText(With(With(kTanaka, QStringLiteral("KarteNoBranch"), QStringLiteral("..\\1234")),
                                                            QStringLiteral("Name"), QStringLiteral("x"))),
         Refresh::NoPatient, false},
        {"empty chart number with a name", PatientText(With(With(kTanaka, QStringLiteral("KarteNoBranch"), QString()),
                                                            QStringLiteral("KarteNo"), QString())),
         Refresh::NoPatient, false},
        {"base that is not digits", PatientText(With(With(kTanaka, QStringLiteral("KarteNo"), QStringLiteral("12a")),
                                                     QStringLiteral("Name"), QStringLiteral("x"))),
         Refresh::NoPatient, false},
        {"chart number beyond 32 bits", PatientText(With(With(kTanaka, QStringLiteral("KarteNoBranch"), QStringLiteral("99999999999")),
                                                         QStringLiteral("KarteNo"), QStringLiteral("9999999999"))),
         Refresh::NoPatient, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shown s;
        const Shown before;
        // A default PatientFile stands for no file on disk.
        const PatientFile f = c.fileText == missing ? PatientFile{} : PatientFile::FromText(c.fileText);
        EXPECT_EQ(ApplyPatientFile(f, s.panel, s.record), c.outcome);
        if (c.keepsTanaka) {
            EXPECT_EQ(s.panel, before.panel);
            EXPECT_EQ(s.record, before.record);
        }
        // NoPatient always leaves the same state: the flag set, "-1" in the first two fields, the
        // other four empty, and an empty record.
        if (c.outcome == Refresh::NoPatient) {
            EXPECT_TRUE(s.panel.noPatient);
            EXPECT_EQ(s.panel.info, (std::array<QString, 6>{QStringLiteral("-1"), QStringLiteral("-1")}));
            EXPECT_EQ(s.record, PatientRecord{});
        }
    }
}

// After NoPatient, a Status 1 file whose identity keys are absent, or present but empty, is
// Unchanged. This contrasts with the table, where empty chart numbers with a name give NoPatient.
TEST(PatientRefresh, EmptyIdentityRightAfterNoPatientChangesNothing) {
    PatientPanel panel;
    PatientRecord rec;
    ApplyPatientFile(PatientFile{}, panel, rec);
    const PatientPanel before = panel;
    EXPECT_EQ(ApplyPatientFile(PatientFile::FromText(PatientText({QStringLiteral("Status=1")})), panel, rec), Refresh::Unchanged);
    EXPECT_EQ(ApplyPatientFile(PatientFile::FromText(PatientText({QStringLiteral("Status=1"), QStringLiteral("KarteNo="),
                                                                  QStringLiteral("KarteNoBranch="), QStringLiteral("Name="),
                                                                  QStringLiteral("Kana=")})),
                               panel, rec),
              Refresh::Unchanged);
    EXPECT_EQ(panel, before);
}

// SexCode matches exact text only: 男性 or 男 gives "1", 女性 or 女 gives "2", and anything else,
// including a trailing blank or the empty string, gives "0".
TEST(PatientRefresh, SexCodes) {
    const std::pair<const char*, const char*> table[] = {{"男性", "1"}, {"男", "1"}, {"女性", "2"}, {"女", "2"},
                                                         {"", "0"},     {"不明", "0"}, {"男性 ", "0"}, {"M", "0"}};
    for (const auto& [sex, code] : table) EXPECT_EQ(patient::SexCode(QString::fromUtf8(sex)), QString::fromUtf8(code)) << sex;
    // The file's blanks are trimmed as the settings functions trim them, so "男性 " in the file reads "男性".
    PatientPanel panel;
    PatientRecord rec;
    // The file's "女  " is trimmed on reading, so the panel shows 女 and the record gets code 2.
    ApplyPatientFile(PatientFile::FromText(PatientText(With(kTanaka, QStringLiteral("Sex"), QStringLiteral("女  ")))), panel, rec);
    EXPECT_EQ(panel.info[5], QStringLiteral("女"));
    EXPECT_EQ(rec[PatientRecord::Sex], QStringLiteral("2"));
}

// Section and key names match regardless of case, and blanks around keys and values are trimmed.
// Surrounding double or single quotes are stripped, a line without "=" is a present key with an
// empty value, and only the first section of a given name is searched.
TEST(PatientFileRead, KeysAsTheSettingsFunctionsReadThem) {
    const PatientFile f = PatientFile::FromText(QStringLiteral(
        "; written by the chart program\r\n"
        "[patient.info]\r\n"
        "  status = 1 \r\n"
        "NAME=\"山田　一郎\"\r\n"
        "Kana='ﾔﾏﾀﾞ'\r\n"
        "Job\r\n"
        "[Doctor]\r\n"
        "1=院長\r\n"
        "[Patient.Info]\r\n"
        "Tel=not this one\r\n"));
    EXPECT_EQ(f.value(QStringLiteral("Patient.Info"), QStringLiteral("Status")), QStringLiteral("1"));
    EXPECT_EQ(f.value(QStringLiteral("Patient.Info"), QStringLiteral("Name")), QStringLiteral("山田　一郎"));
    EXPECT_EQ(f.value(QStringLiteral("Patient.Info"), QStringLiteral("Kana")), QStringLiteral("ﾔﾏﾀﾞ"));
    EXPECT_TRUE(f.has(QStringLiteral("Patient.Info"), QStringLiteral("Job")));
    EXPECT_FALSE(f.has(QStringLiteral("Patient.Info"), QStringLiteral("Tel")));   // second section of the name
    // 200 characters of あ are 400 bytes in CP932, and the value comes back as its first 127
    // characters.
    const QString longName = QString(200, QChar(0x3042));   // あ: two bytes each
    const PatientFile g = PatientFile::FromText(PatientText({QStringLiteral("Name=") + longName}));
    EXPECT_EQ(g.value(QStringLiteral("Patient.Info"), QStringLiteral("Name")), longName.left(127));
}

// Names that look alike to a quick comparison (same length, same first and last letters), names
// beyond ASCII that fold to ASCII ones, brackets and blanks where a line scan could stumble, and
// the three kinds of line end.
TEST(PatientFileRead, LookalikeNamesAndAwkwardLines) {
    // The first line uses all three line ends: a lone CR, a lone LF and CRLF.
    const PatientFile f = PatientFile::FromText(QStringLiteral(
        "[Patient.Info]\rTel=1\rTxl=2\nTEL=3\r\n"
        "Address1=a\r\nAddress2=b\r\n"
        "\u212Aey=kelvin\r\n"                // KELVIN SIGN folds to k
        "\uFF2B\uFF25\uFF39=wide\r\n"       // full-width KEY
        "Note = [x] = y ]\r\n"
        "[Unclosed\r\n"
        "\t[ Doctor ]\t\r\n"
        "1=a]b\r\n"
        "[doctor]\r\n"
        "2=second section of the name\r\n"
        "[]\r\nEmpty=section\r\n"
        "[Last]\r\nEnd=no line end"));
    const QString info = QStringLiteral("Patient.Info");
    struct Case {
        QString section, key;
        QString value;
        bool has;
    };
    // "tel" finds the first of Tel and TEL, so later duplicates are not reached. Look-alikes such
    // as Tal and Address3 are absent. "[Unclosed" opens no section and is a bare key, so the
    // section stays Patient.Info. Blanks around and inside "[ Doctor ]" are dropped, "[]" names
    // the empty section, a last line without a line end is still read, and an empty key is never
    // found.
    const Case cases[] = {
        {info, QStringLiteral("tel"), QStringLiteral("1"), true},
        {info, QStringLiteral("TXL"), QStringLiteral("2"), true},
        {info, QStringLiteral("Tal"), QString(), false},
        {info, QStringLiteral("address2"), QStringLiteral("b"), true},
        {info, QStringLiteral("Address3"), QString(), false},
        {info, QStringLiteral("key"), QStringLiteral("kelvin"), true},
        {info, QStringLiteral("\uFF4B\uFF45\uFF59"), QStringLiteral("wide"), true},
        {info, QStringLiteral("note"), QStringLiteral("[x] = y ]"), true},
        {info, QStringLiteral("[Unclosed"), QString(), true},
        {QStringLiteral("DOCTOR"), QStringLiteral("1"), QStringLiteral("a]b"), true},
        {QStringLiteral("Doctor"), QStringLiteral("2"), QString(), false},
        {QString(), QStringLiteral("Empty"), QStringLiteral("section"), true},
        {QStringLiteral("last"), QStringLiteral("END"), QStringLiteral("no line end"), true},
        {QStringLiteral("Missing"), QStringLiteral("Tel"), QString(), false},
        {info, QString(), QString(), false},
    };
    // Both the value and the presence are checked, because a present key may have an empty value.
    for (const Case& c : cases) {
        EXPECT_EQ(f.value(c.section, c.key), c.value) << c.section.toStdString() << "/" << c.key.toStdString();
        EXPECT_EQ(f.has(c.section, c.key), c.has) << c.section.toStdString() << "/" << c.key.toStdString();
    }
}

// The file's bytes are decoded part by part, up to the section asked for, and each line is
// scanned eight characters at a time: what is found must not depend on where the parts and the
// blocks of eight fall, nor on the order the sections are asked for. ゼ is the pair 83 5B, whose
// second byte is "[": a line that begins with it is no section's line. The whole text read at once
// is the reference; the expected values pin both.
TEST(PatientFileRead, PartsOfTheFileReadAsTheWhole) {
    const QString text = QStringLiteral(
        "junk=before any section\r\n"
        "[Patient.Info]\r\n"
        "ゼ=[not a section]\r\n"
        "KeyOfTwelve=1234567=x\r\n"               // "=" in the second block of eight
        "Abcdefg=]\r\n"                            // "=" as the eighth character, "]" as the ninth
        "Abcdefgh漢=wide beyond eight\r\n"
        "漢字のキー=名前\r\n"
        "Long=") + QString(40, QLatin1Char('x')) + QStringLiteral("]\r\n"
        "[Unclosed and more than eight\r\n"
        "After=unclosed line\r"                      // a lone CR
        "  \t[Doctor]\r\n"
        "1=院長ゼ\r\n"
        "[patient.info]\r\n"                        // the first section again: left out
        "After=second copy\n"
        "[Last]\r\n"
        "ゼ=last");
    // Encodes to CP932 so that FromBytes sees real bytes. The whole-text reference decodes these
    // same bytes back.
    const QByteArray bytes = plat::cp932::Encode(text);
    ASSERT_TRUE(bytes.contains("\x83["));   // (the pair that looks like a section's line)
    const QString info = QStringLiteral("Patient.Info"), doctor = QStringLiteral("Doctor"), last = QStringLiteral("Last");
    struct Case {
        QString section, key;
        QString value;
        bool has;
    };
    // Worked: After belongs to Patient.Info because "[Unclosed..." opens no section. The second
    // [patient.info] copy is left out, so After keeps "unclosed line", and Doctor has no After
    // because that line falls inside the left-out copy.
    const Case cases[] = {
        {info, QStringLiteral("junk"), QString(), false},
        {info, QStringLiteral("ゼ"), QStringLiteral("[not a section]"), true},
        {info, QStringLiteral("keyoftwelve"), QStringLiteral("1234567=x"), true},
        {info, QStringLiteral("ABCDEFG"), QStringLiteral("]"), true},
        {info, QStringLiteral("Abcdefgh漢"), QStringLiteral("wide beyond eight"), true},
        {info, QStringLiteral("漢字のキー"), QStringLiteral("名前"), true},
        {info, QStringLiteral("Long"), QString(40, QLatin1Char('x')) + QLatin1Char(']'), true},
        {info, QStringLiteral("[Unclosed and more than eight"), QString(), true},
        {info, QStringLiteral("After"), QStringLiteral("unclosed line"), true},
        {doctor, QStringLiteral("1"), QStringLiteral("院長ゼ"), true},
        {doctor, QStringLiteral("After"), QString(), false},
        {last, QStringLiteral("ゼ"), QStringLiteral("last"), true},
    };
    // Runs every case against one PatientFile. The reversed order asks for [Last] before any
    // earlier section.
    const auto check = [&](const PatientFile& f, const char* how, bool reversed) {
        for (size_t k = 0; k < std::size(cases); ++k) {
            const Case& c = cases[reversed ? std::size(cases) - 1 - k : k];
            EXPECT_EQ(f.value(c.section, c.key), c.value) << how << " " << c.section.toStdString() << "/" << c.key.toStdString();
            EXPECT_EQ(f.has(c.section, c.key), c.has) << how << " " << c.section.toStdString() << "/" << c.key.toStdString();
        }
    };
    check(PatientFile::FromText(plat::cp932::Decode(bytes)), "whole, in file order", false);
    // Two separate reads of the same bytes, so the reversed order starts from a file nothing has
    // yet been asked of.
    check(PatientFile::FromBytes(plat::WatchedFile::State::Read, bytes), "in parts, in file order", false);
    check(PatientFile::FromBytes(plat::WatchedFile::State::Read, bytes), "in parts, last section first", true);
    // A file read again into the same record: nothing of the first read is left.
    PatientFile again = PatientFile::FromBytes(plat::WatchedFile::State::Read, plat::cp932::Encode(QStringLiteral("[Doctor]\r\n1=x\r\n")));
    EXPECT_EQ(again.value(doctor, QStringLiteral("1")), QStringLiteral("x"));
    again.Assign(plat::WatchedFile::State::Read, bytes);
    check(again, "read again", false);
}

// Keys looked up together give what has() and view() give each.
TEST(PatientFileRead, KeysLookedUpTogetherAsOneByOne) {
    const PatientFile f = PatientFile::FromText(QStringLiteral(
        "[Patient.Info]\r\nTel=1\r\nTEL=2\r\nTxl=3\r\n\u212Aey=kelvin\r\nEmpty=\r\nName=n\r\n[Doctor]\r\n1=a\r\n"));
    // In another order than the file's, with keys that are missing or only look alike.
    const PatientFile::Keys keys{u"Name", u"key", u"tel", u"Tal", u"Empty", u"txl", u"Missing", u"1"};
    const QStringView names[] = {u"Name", u"key", u"tel", u"Tal", u"Empty", u"txl", u"Missing", u"1"};
    for (const QString& section : {QStringLiteral("Patient.Info"), QStringLiteral("doctor"), QStringLiteral("None")}) {
        // views fills found[i] for keys[i]. Each must equal has() and view() for the same name, in
        // the lower-case "doctor" section and in the missing "None" section too.
        PatientFile::Found found[std::size(names)];
        f.views(section, keys, found);
        for (size_t i = 0; i < std::size(names); ++i) {
            EXPECT_EQ(found[i].has, f.has(section, names[i])) << section.toStdString() << "/" << names[i].toString().toStdString();
            EXPECT_EQ(found[i].value, f.view(section, names[i])) << section.toStdString() << "/" << names[i].toString().toStdString();
        }
    }
}

TEST(PatientFileRead, DoctorListSkipsMissingNumbers) {
    const PatientFile f = PatientFile::FromText(PatientText(kTanaka, {QStringLiteral("1=院長"), QStringLiteral("2="),
                                                                     QStringLiteral("3=副院長"), QStringLiteral("21=外")}));
    using D = patient::DoctorEntry;
    // Entries show the number and name joined by ideographic spaces around ":". Number 2 is empty
    // and is skipped, and 21 is not listed. The first entry is always blank with number 0, even
    // when there is no file.
    EXPECT_EQ(patient::DoctorEntries(f), (std::vector<D>{{QString(), 0},
                                                         {QStringLiteral("1　:　院長"), 1},
                                                         {QStringLiteral("3　:　副院長"), 3}}));
    EXPECT_EQ(patient::DoctorEntries(PatientFile{}), (std::vector<D>{{QString(), 0}}));
}

TEST_F(BarFolderTest, PatientFileOnDiskIsReadInCp932) {
    // Before the file is written, Read reports Missing rather than throwing.
    EXPECT_EQ(PatientFile::Read(patient::PatientFilePath()).state(), PatientFile::State::Missing);
    WriteBarFile(QStringLiteral("カルテ番号.ini"), PatientText(kTanaka).split(QStringLiteral("\r\n")));
    // The patient file sits in the Toravel folder under the system folder from the default layout.
    EXPECT_EQ(patient::PatientFilePath(), QStringLiteral("c:\\vek\\Toravel\\カルテ番号.ini"));
    const PatientFile f = PatientFile::Read(patient::PatientFilePath());
    EXPECT_EQ(f.state(), PatientFile::State::Read);
    EXPECT_EQ(f.value(QStringLiteral("Patient.Info"), QStringLiteral("Name")), QStringLiteral("田中 太郎"));
}

TEST(KarteViewerNo, OldChartNumberLosesItsBranchDigit) {
    // The text is the number without its last digit: 12345 gives 1234, a one-digit 7 gives 0, and
    // -5 gives 0 as well.
    EXPECT_EQ(patient::KarteViewerNoText(12345), QStringLiteral("1234"));
    EXPECT_EQ(patient::KarteViewerNoText(4567), QStringLiteral("456"));
    EXPECT_EQ(patient::KarteViewerNoText(10), QStringLiteral("1"));
    EXPECT_EQ(patient::KarteViewerNoText(7), QStringLiteral("0"));
    EXPECT_EQ(patient::KarteViewerNoText(-5), QStringLiteral("0"));
}

} // namespace
