#include "bridges_fixture.h"
#include "bar/settings/frmEnv.h"
#include "bar/startup/basRenkei.h"
#include "bar/startup/frmLinkbar.h"
#include "common/basDate.h"
#include "common/basFunction.h"
#include "fixtures/DynamicsDb.h"
#include "platform/Cp932.h"
#include "platform/FileWriter.h"

#include <QCoreApplication>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

#include <sys/file.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace bridges_test;

namespace {

class IntakeTest : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        plat::CreateFolder(bridges::kLinkFolder);
        common::SetToday(QDate(2026, 12, 14));
        bridges::SetIntakePatientsHook([this](const std::vector<PatientRecord>& ps) { passed = ps; });
    }
    void TearDown() override {
        bridges::SetIntakePatientsHook({});
        common::SetToday(QDate());
        OutputFixture::TearDown();
    }
    // A linkage file as Dynamics drops it, settled (older than two seconds).
    QString Drop(const QString& name, const QString& text, bool settled = true) {
        const QString path = bridges::kLinkFolder + name;
        EXPECT_TRUE(env->writeBytes(path, plat::cp932::Encode(text)));
        if (settled) {
            QFile f(plat::ToLocal(path));
            f.open(QIODevice::ReadWrite);
            f.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
        }
        return path;
    }
    QStringList Left() const { return plat::ListDir(bridges::kLinkFolder + QStringLiteral("*")); }
    // A file is taken at the second look that finds it unchanged.
    void Take() {
        Rtn_LinkFolderIntake();
        Rtn_LinkFolderIntake();
    }
    QStringList Charts() const {
        QStringList out;
        for (size_t i = 1; i < passed.size(); ++i) out << passed[i][PatientRecord::KarteNoBranch];
        return out;
    }
    std::vector<PatientRecord> passed;   // the patients of the last pass
};

TEST_F(IntakeTest, LinesBecomePatients) {
    Drop(QStringLiteral("a.csv"), QStringLiteral("1234,山田 太郎,ﾔﾏﾀﾞ ﾀﾛｳ,1,1950/01/02,150-0001,A,B,03-1111-2222,extra\r\n"
                                                 "5,一字,ｲﾁｼﾞ,,not a date,,,,\r\n"));
    Take();
    const auto& out = passed;
    ASSERT_EQ(out.size(), 3u);
    const PatientRecord& p = out[1];
    EXPECT_EQ(p[PatientRecord::KarteNo], QStringLiteral("123"));
    EXPECT_EQ(p[PatientRecord::KarteNoBranch], QStringLiteral("1234"));
    EXPECT_EQ(p[PatientRecord::Sex], QStringLiteral("1"));
    EXPECT_EQ(p[PatientRecord::Birth], QStringLiteral("1950/01/02"));
    EXPECT_EQ(p[PatientRecord::Age], QStringLiteral("76歳11ヶ月"));
    EXPECT_EQ(p[PatientRecord::Address], QStringLiteral("AB"));
    EXPECT_EQ(p[PatientRecord::Tel], QStringLiteral("03-1111-2222"));
    EXPECT_TRUE(p[PatientRecord::JDate].isEmpty() && p[PatientRecord::Job].isEmpty() && p[PatientRecord::JCode].isEmpty());
    const PatientRecord& q = out[2];
    EXPECT_EQ(q[PatientRecord::KarteNo], QStringLiteral("0"));
    EXPECT_EQ(q[PatientRecord::Sex], QStringLiteral("0"));
    EXPECT_TRUE(q[PatientRecord::Birth].isEmpty() && q[PatientRecord::Age].isEmpty());
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(HistoryRows(), 2);
}

// A line's birth date is kept, with the age from it, exactly when the one date reader takes it.
TEST_F(IntakeTest, BirthDatesAreReadAsTheDateReaderReadsThem) {
    const char* births[] = {"1950/01/02", "1950/1/2", "1950-1-2", "1950/1-2", "2024/02/29", "2023/02/29", "0050/01/02",
                            "1950/13/01", "1950/1/2 10:30", " 1950/1/2", "H1/1/8", "平成元年1月8日", "１９５０/1/2",
                            "19500102", "1950//2", "12/25", "x"};
    QString text;
    int chart = 10;
    for (const char* b : births) text += QStringLiteral("%1,名,ﾅ,1,%2,,,,\r\n").arg(chart++).arg(QString::fromUtf8(b));
    Drop(QStringLiteral("b.csv"), text);
    Take();
    const auto& out = passed;
    ASSERT_EQ(out.size(), std::size(births) + 1);
    for (size_t i = 0; i < std::size(births); ++i) {
        const QString b = QString::fromUtf8(births[i]);
        QDateTime dt;
        const bool date = common::ParseDate(b, &dt);
        EXPECT_EQ(out[i + 1][PatientRecord::Birth], date ? b : QString()) << births[i];
        EXPECT_EQ(out[i + 1][PatientRecord::Age], date ? Rtn_AgeText(plat::Value(dt.date()), plat::Value(QDate(2026, 12, 14))) : QString())
            << births[i];
    }
}

TEST_F(IntakeTest, DummyEmptyAndSeveralFiles) {
    Drop(QStringLiteral("dummy.txt"), QStringLiteral("garbage"));
    Take();
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(HistoryRows(), 0);

    Drop(QStringLiteral("1.csv"), QStringLiteral("111,a,a,1,,,,,\n121,b,b,2,,,,,\n131,c,c,1,,,,,\n"));
    Drop(QStringLiteral("2.csv"), QStringLiteral("211,d,d,1,,,,,\r\n\r\n221,e,e,2,,,,,"));
    Drop(QStringLiteral("3.csv"), QString());
    Take();
    EXPECT_EQ(Charts(), (QStringList{"111", "121", "131", "211", "221"}));
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(HistoryRows(), 5);
}

// A target that is missing holds every file without blaming any: the bar says once which one
// is missing, and the files go out at the first tick after it is back.
TEST_F(IntakeTest, AMissingTargetHoldsTheFilesAndIsSaidOnce) {
    struct Case {
        const char* sw;
        const char* option;
        QString value;
        bool folder;
    };
    const Case cases[] = {
        {"pAppCR", "pAFolderCR", QStringLiteral("c:\\dev\\cr\\"), true},
        {"pAppElectroDiogram2", "pAFolderEDiogram", QStringLiteral("c:\\dev\\ecg\\"), true},
        {"pAppPACS", "pAFolderPACS", QStringLiteral("c:\\dev\\pacs\\"), true},
        {"pAppFitness", "pADBFitness", QStringLiteral("c:\\dev\\fit\\Fit.mdb"), false},
    };
    QDateTime now(QDate(2026, 12, 14), QTime(9, 0, 0));
    bridges::SetClock([&now] { return now; });
    int chart = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        dialogs->expectMessage(plat::vbOK, c.value);
        Switch(c.sw);
        Opt(c.option, c.value);
        const QString name = QStringLiteral("%1.csv").arg(chart);
        Drop(name, QStringLiteral("%1,a,a,1,,,,,\n").arg(chart));
        const int before = dialogs->count();
        for (int minute = 0; minute < 4; ++minute) {
            Take();
            now = now.addSecs(60);
        }
        EXPECT_EQ(Left(), QStringList{name});
        EXPECT_TRUE(plat::ListDir(bridges::kRefusedFolder + QStringLiteral("*")).isEmpty());
        ASSERT_EQ(dialogs->count(), before + 1);
        EXPECT_TRUE(dialogs->lastMessage().contains(c.value)) << dialogs->lastMessage().toStdString();
        EXPECT_TRUE(dialogs->messages().last().modeless);
        // Back: the next tick sends the file, whatever the clock.
        if (c.folder)
            plat::CreateFolder(c.value);
        else
            fixtures::CreateFitnessDb(c.value, QString::fromLatin1(kPassword));
        Take();
        EXPECT_TRUE(Left().isEmpty());
        Switch(c.sw, false);
        chart += 10;
    }
    EXPECT_EQ(HistoryRows(), 4);
    EXPECT_TRUE(plat::FileExists(QStringLiteral("c:\\dev\\cr\\1.CSV")));
    EXPECT_TRUE(plat::FileExists(QStringLiteral("c:\\dev\\ecg\\ID_2.CSV")));
}

// Only a failure waits a minute, and only what failed: a quiet pass (the only file still held
// by its writer) makes nothing wait; a target that fails (a full disk) holds the files for a
// minute without blaming them; a file whose patient a target refuses waits alone.
TEST_F(IntakeTest, OnlyAFailureWaitsAndOnlyWhatFailed) {
    Switch("pAppSoft1");
    Folder("pAFolderSoft1", "soft1");
    Switch("pAppFCR3");
    Folder("pAFolderFCR3", "fcr3");
    QDateTime now(QDate(2026, 12, 14), QTime(9, 0, 0));
    bridges::SetClock([&now] { return now; });

    // A quiet pass.
    const QString held = Drop(QStringLiteral("held.csv"), QStringLiteral("11,a,a,1,,,,,\n"));
    QFile writer(plat::ToLocal(held));
    ASSERT_TRUE(writer.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(writer.handle(), LOCK_EX), 0);
    Take();
    EXPECT_EQ(Left(), QStringList{"held.csv"});
    now = now.addSecs(10);
    Drop(QStringLiteral("good.csv"), QStringLiteral("21,b,b,1,,,,,\n"));
    Take();
    EXPECT_EQ(Left(), QStringList{"held.csv"});
    writer.close();
    Take();
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(HistoryRows(), 2);

    // A target that fails: every file waits the minute, none is blamed, however long it lasts.
    plat::SetWriteFailureHook([](const QString& target, qint64) { return !target.contains(QStringLiteral("/soft1/")); });
    Drop(QStringLiteral("disk.csv"), QStringLiteral("31,c,c,1,,,,,\n"));
    Take();
    for (int i = 0; i < 4; ++i) {
        now = now.addSecs(61);
        Take();
    }
    EXPECT_EQ(Left(), QStringList{"disk.csv"});
    plat::SetWriteFailureHook({});
    now = now.addSecs(30);
    Take();
    EXPECT_EQ(Left(), QStringList{"disk.csv"});   // within the minute
    now = now.addSecs(31);
    Take();
    EXPECT_TRUE(Left().isEmpty());

    // A file a target refuses waits alone; a good file behind it goes out at once.
    Drop(QStringLiteral("bad.csv"), QStringLiteral("41,d,d,x,,,,,\n"));   // no sex code FCR3 can number
    Take();
    EXPECT_EQ(Left(), QStringList{"bad.csv"});
    now = now.addSecs(10);
    Drop(QStringLiteral("next.csv"), QStringLiteral("51,e,e,2,,,,,\n"));
    Take();
    EXPECT_EQ(Left(), QStringList{"bad.csv"});
    EXPECT_EQ(HistoryRows(), 4);
    EXPECT_EQ(dialogs->count(), 0);
}

// A file that cannot be taken out of the folder is said once and looked at again when it changes
// or after a minute.
TEST_F(IntakeTest, AnUndeletableFileIsLookedAtAgain) {
    QDateTime now(QDate(2026, 12, 14), QTime(9, 0, 0));
    bridges::SetClock([&now] { return now; });
    bool locked = true;
    bridges::SetIntakeRemoveHook([&locked](const QString&) { return !locked; });
    dialogs->expectMessage(plat::vbOK, QStringLiteral("a.csv")).expectMessage(plat::vbOK, QStringLiteral("b.csv"));
    Drop(QStringLiteral("a.csv"), QStringLiteral("11,a,a,1,,,,,\n"));
    Drop(QStringLiteral("b.csv"), QStringLiteral("21,a,a,1,,,,,\n"));
    Take();
    // Said once for each, not again.
    EXPECT_EQ(dialogs->count(), 2);
    locked = false;
    now = now.addSecs(30);
    Take();
    EXPECT_EQ(Left(), (QStringList{"a.csv", "b.csv"}));
    // Changed: looked at again before the minute.
    Drop(QStringLiteral("a.csv"), QStringLiteral("11,a,a,1,,,,,\n31,b,b,2,,,,,\n"));
    Take();
    EXPECT_EQ(Left(), QStringList{"b.csv"});
    // The minute passed.
    now = now.addSecs(31);
    Take();
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(HistoryRows(), 3);
    EXPECT_EQ(dialogs->count(), 2);
    bridges::SetIntakeRemoveHook({});
}

// A press during a large pass runs at once, beside the pass; both reach their targets once.
TEST_F(IntakeTest, APressRunsDuringAPass) {
    AllTargets();
    Switch("pAppNewCR2", false);   // one kanjya.txt at a time: the pass would wait for the console
    QString text;
    for (int i = 1; i <= 400; ++i) text += QStringLiteral("%1,名,ﾒｲ,1,1950/01/02,,,,\r\n").arg(i * 10 + 1);
    Drop(QStringLiteral("big.csv"), text);
    Rtn_LinkFolderIntake();   // the first look
    // Until the file is taken (off the window's thread, however long that takes here).
    int steps = 0;
    while (!Left().isEmpty() && Rtn_LinkFolderIntakeStep(1) && ++steps < 5000) {
    }
    ASSERT_TRUE(Left().isEmpty());   // taken, the pass in progress
    gBar().gOutPatients.assign(1, PatientRecord{});
    gBar().gOutPatients.push_back(PatientA());
    dialogs->expectMessage(plat::vbOK, QStringLiteral("個人情報データの出力が完了しました。"));
    EXPECT_TRUE(Rtn_PatientOutput(1));
    EXPECT_EQ(HistoryRows(), 1);
    while (Rtn_LinkFolderIntakeStep(5)) {
    }
    EXPECT_EQ(HistoryRows(), 401);
    QByteArray pacs;
    for (const QString& n : Files("pacs")) pacs += env->readBytes(Dev("pacs\\") + n);
    EXPECT_EQ(pacs.count("\r\n"), 401);
    EXPECT_EQ(pacs.count(";1234;"), 1);
    EXPECT_EQ(Files("j1").size(), 401);
}

// A box of a press that nobody answers does not hold the intake: the timer's steps go on
// beside it, hold no database when the box closes, and the press then goes on with its own
// patients as if nothing had run meanwhile.
TEST_F(IntakeTest, ABoxOfAPressDoesNotHoldTheIntake) {
    AllTargets();
    Switch("pAppNewCR2", false);   // one kanjya.txt at a time: the intake would wait for the console
    plat::CreateFolder(Dev("cxdi"));
    Opt("pAFileCR_CXDI", Dev("cxdi\\order.csv"));
    frmLinkbar bar;   // its intake timer alone
    struct Case {
        const char* press;
        const char* question;
        bool told;   // a box says it is done
        std::function<void()> run;
    };
    const Case cases[] = {
        {"CXDI order", "オーダー情報を出力します。", false, [] {
             gBar().gPatient = PatientA();
             Rtn_CXDIOrder();
         }},
        {"patient card", "診察券を発行します。", true, [] {
             gBar().gOutPatients.assign(1, PatientRecord{});
             gBar().gOutPatients.push_back(PatientA());
             EXPECT_TRUE(Rtn_PatientOutput(9));
         }},
    };
    long rows = HistoryRows();
    int chart = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        QString text;
        for (int i = 0; i < 50; ++i) text += QStringLiteral("%1,名,ﾒｲ,1,1950/01/02,,,,\r\n").arg(++chart * 10 + 1);
        Drop(QStringLiteral("%1.csv").arg(chart), text);
        int ticks = 0;
        dialogs->expectMessage(plat::vbYes, QString::fromUtf8(c.question)).whileOpen([&] {
            // Until the pass has ended (a few ticks after its last file went out).
            for (int after = 0; ticks < 200 && after < 3; ++ticks) {
                bar.timTimer2_Timer();
                ASSERT_FALSE(plat::jet::AnyTransactionOpen());
                if (Left().isEmpty() && HistoryRows() == rows + 50) ++after;
            }
            // The press holds the bar busy: steps chained meanwhile wait for it.
            QCoreApplication::removePostedEvents(&bar, QEvent::MetaCall);
        });
        if (c.told) dialogs->expectMessage(plat::vbOK);
        c.run();
        EXPECT_TRUE(Left().isEmpty());
        EXPECT_GT(ticks, 1);
        rows += 50;
        if (QString::fromUtf8(c.press) == QLatin1String("CXDI order")) {
            EXPECT_TRUE(env->readBytes(Dev("cxdi\\order.csv")).startsWith("1234,")) << env->readBytes(Dev("cxdi\\order.csv")).constData();
        } else {
            EXPECT_EQ(HistoryRows(), rows + 1);   // the card's patient alone, after the intake's
            ++rows;
            ASSERT_EQ(gBar().gOutPatients.size(), 2u);
            EXPECT_EQ(gBar().gOutPatients[1][PatientRecord::KarteNoBranch], QStringLiteral("12345"));
        }
    }
}

// Beside a box the intake waits while anything else of the bar holds a transaction, and while
// the environment options are open (they change where it writes); a box it may go on beside.
TEST_F(IntakeTest, WhatStillHoldsTheIntakeBesideABox) {
    AllTargets();
    frmLinkbar bar;
    Drop(QStringLiteral("1.csv"), QStringLiteral("11,名,ﾒｲ,1,1950/01/02,,,,\r\n"));
    // Ticks while a box is open: enough to take the file and finish its pass (or until it is done).
    const auto tickInABox = [&] {
        dialogs->expectMessage(plat::vbOK, QStringLiteral("box")).whileOpen([&] {
            for (int i = 0; i < 200 && HistoryRows() == 0; ++i) bar.timTimer2_Timer();
        });
        plat::MsgBox(QStringLiteral("box"));
    };
    {
        plat::jet::Connection held;
        held.OpenPath(Dev("hist\\DynL0010.mdb"), QString::fromLatin1(kPassword));
        held.BeginTrans();
        held.Execute(QStringLiteral("Delete From tblMasFinPatient Where 0 = 1"));
        tickInABox();
        EXPECT_EQ(Left(), QStringList{QStringLiteral("1.csv")});
        held.CommitTrans();
    }
    {
        frmEnv options;
        options.show();
        tickInABox();
        EXPECT_EQ(Left(), QStringList{QStringLiteral("1.csv")});
    }
    tickInABox();
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(HistoryRows(), 1);
}

TEST_F(IntakeTest, AMissingHistoryDatabaseEndsTheBarWithTheFilesKept) {
    Opt("pAFinDbs", QStringLiteral("c:\\nowhere\\DynL0010.mdb"));
    Drop(QStringLiteral("1.csv"), QStringLiteral("11,a,a,1,,,,,\n"));
    Rtn_LinkFolderIntake();
    dialogs->expectMessage(plat::vbOK, QStringLiteral("DynL0010.mdbが設置されていません。"));
    EXPECT_THROW(Rtn_LinkFolderIntake(), plat::ProgramEnded);
    EXPECT_EQ(Left(), QStringList{"1.csv"});
}

TEST_F(IntakeTest, TheProgramAfterAnOutputStartsOnlyWhenItExists) {
    QStringList started;
    ProcessApi api;
    api.startCommandLine = [&started](const QString& line, int show) {
        started << QStringLiteral("%1 %2").arg(line).arg(show);
        return 77L;
    };
    api.closeHandle = [](long) { return true; };
    SetProcessApi(api);
    gBar().gSetting.AfterReflectProgram = QStringLiteral("c:\\tools\\after.exe");
    Drop(QStringLiteral("1.csv"), QStringLiteral("11,a,a,1,,,,,\n"));
    Take();
    EXPECT_TRUE(started.isEmpty());
    env->writeBytes(QStringLiteral("c:\\tools\\after.exe"), QByteArray("x"));
    Drop(QStringLiteral("2.csv"), QStringLiteral("12,a,a,1,,,,,\n"));
    Take();
    EXPECT_EQ(started, QStringList{QStringLiteral("\"c:\\tools\\after.exe\" 0")});
    SetProcessApi(ProcessApi{});
}

// What a clinic's other systems drop into the folder. Every patient of a good file reaches the
// ECG 1 file and the PACS files exactly once; every other file is moved aside with its reason
// (or, when it cannot be removed, left where it is), with one message each.
TEST_F(IntakeTest, EachFileIsTakenOnItsOwnOrMovedAsideWithItsReason) {
    Switch("pAppElectroDiogram");
    Folder("pAFolderEDiogram", "ecg");
    Opt("pFileEDiogram", QStringLiteral("ECG"));
    Switch("pAppPACS");
    Folder("pAFolderPACS", "pacs");
    Switch("pAppJ1");
    Folder("pAFolderJ1", "j1");
    fixtures::CreateFitnessDb(Dev("fit\\Fit.mdb"), QString::fromLatin1(kPassword));
    Switch("pAppFitness");
    Opt("pADBFitness", Dev("fit\\Fit.mdb"));
    QDateTime now(QDate(2026, 12, 14), QTime(9, 0, 0));
    bridges::SetClock([&now] { return now; });

    const QString line = QStringLiteral("%1,名%1,ﾒｲ,1,1950/01/02,150-0001,A,B,03-1111-2222");
    const auto lines = [&](std::initializer_list<int> charts, const char* end) {
        QString t;
        for (int c : charts) t += line.arg(c) + QString::fromLatin1(end);
        return t;
    };
    struct Row {
        const char* name;
        QByteArray bytes;
        QList<int> sent;           // charts that must arrive once
        const char* reason;        // "" for a file that is taken
        bool staysInFolder = false;
    };
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : line.arg(4011)) utf16.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    QByteArray big(20 * 1024 * 1024, 'x');
    const QList<Row> rows = {
        {"01good.csv", plat::cp932::Encode(lines({1011, 1021}, "\r\n")), {1011, 1021}, ""},
        {"02poisoned.csv", plat::cp932::Encode(lines({2011}, "\r\n") + QStringLiteral("2021,n,n,1,,,") + QString(300, QLatin1Char('A')) + QStringLiteral(",,0\r\n")),
         {}, "データが大きすぎます"},
        {"03binary.dat", QByteArray("\x4d\x5a\x90\x00\x03\x00\x00\x00\x04\x00", 10), {}, "バイナリ"},
        {"04utf16.csv", utf16, {}, "UTF-16"},
        {"05cr.csv", plat::cp932::Encode(lines({5011, 5021, 5031}, "\r")), {5011, 5021, 5031}, ""},
        {"06eight.csv", plat::cp932::Encode(QStringLiteral("6011,a,a,1,,,,\r\n")), {}, "項目が8個"},
        {"07letter.csv", plat::cp932::Encode(QStringLiteral("7O1,a,a,1,,,,,\r\n")), {}, "カルテ番号"},
        {"08undeletable.csv", plat::cp932::Encode(lines({8011}, "\r\n")), {}, "削除できません", true},
        {"09big.csv", big, {}, "大きすぎます"},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(env->writeBytes(bridges::kLinkFolder + QString::fromUtf8(r.name), r.bytes));
        if (*r.reason) dialogs->expectMessage(plat::vbOK, QStringLiteral("他社連携ファイルを取り込めませんでした。"));
    }
    bridges::SetIntakeRemoveHook([](const QString& path) { return !path.endsWith(QStringLiteral("08undeletable.csv")); });

    // A writer that pauses three seconds in the middle of a telephone number.
    const QString writing = plat::ToLocal(bridges::kLinkFolder + QStringLiteral("10writing.csv"));
    std::thread writer([writing, first = plat::cp932::Encode(line.arg(10011).left(line.arg(10011).size() - 4)),
                        rest = plat::cp932::Encode(QStringLiteral("2222\r\n") + lines({10021}, "\r\n"))] {
        FILE* f = std::fopen(QFile::encodeName(writing).constData(), "wb");
        std::fwrite(first.constData(), 1, static_cast<size_t>(first.size()), f);
        std::fflush(f);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::fwrite(rest.constData(), 1, static_cast<size_t>(rest.size()), f);
        std::fclose(f);
    });
    // Passes every half second while the writer works (a minute apart by the bar's clock, so
    // that the poisoned file has its three tries), then a few more.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 8; ++i) {
        Rtn_LinkFolderIntake();
        now = now.addSecs(61);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    writer.join();
    for (int i = 0; i < 4; ++i) {
        Rtn_LinkFolderIntake();
        now = now.addSecs(61);
    }

    // Exactly once in ECG 1 and in the PACS files.
    QByteArray pacs;
    for (const QString& n : plat::ListDir(Dev("pacs\\*.inpatient"))) pacs += env->readBytes(Dev("pacs\\") + n);
    const QByteArray ecg = env->readBytes(Dev("ecg\\ECG.CSV"));
    QList<int> expected = {10011, 10021};
    for (const Row& r : rows) expected += r.sent;
    for (int chart : {1011, 1021, 2011, 2021, 4011, 5011, 5021, 5031, 6011, 8011, 10011, 10021}) {
        const QByteArray k = QByteArray::number(chart / 10);
        const int want = expected.contains(chart) ? 1 : 0;
        EXPECT_EQ(ecg.count("\n" + k + ",") + (ecg.startsWith(k + ",") ? 1 : 0), want) << chart;
        EXPECT_EQ(pacs.count(";" + QByteArray::number(chart / 10) + ";"), want) << chart;
    }
    // The CR-only file's telephone numbers are whole; the paused writer's too.
    for (int chart : {5011, 5021, 5031, 10011, 10021})
        EXPECT_TRUE(env->readBytes(Dev("j1\\") + QString::number(chart / 10) + QStringLiteral(".txt")).contains("\"03-1111-2222\","))
            << chart;
    EXPECT_EQ(HistoryRows(), expected.size());

    // Refused files lie beside the folder with their reasons; the undeletable one stays.
    EXPECT_EQ(Left(), QStringList{"08undeletable.csv"});
    const QStringList aside = plat::ListDir(bridges::kRefusedFolder + QStringLiteral("*"));
    for (const Row& r : rows) {
        if (!*r.reason || r.staysInFolder) continue;
        const QString name = QString::fromUtf8(r.name);
        EXPECT_TRUE(aside.contains(name)) << r.name;
        EXPECT_TRUE(plat::cp932::Decode(env->readBytes(bridges::kRefusedFolder + name + QStringLiteral("_理由.txt")))
                        .contains(QString::fromUtf8(r.reason)))
            << r.name;
    }
    EXPECT_EQ(env->readBytes(bridges::kRefusedFolder + QStringLiteral("09big.csv")).size(), big.size());
    // One message per refused file, naming it and its cause.
    for (const Row& r : rows) {
        if (!*r.reason) continue;
        int shown = 0;
        for (const plat::MessageRequest& m : dialogs->messages())
            if (m.text.contains(QString::fromUtf8(r.name)) && m.text.contains(QString::fromUtf8(r.reason))) {
                ++shown;
                // Said without waiting; a moved file names the folder it lies in.
                EXPECT_TRUE(m.modeless);
                if (!r.staysInFolder) {
                    EXPECT_TRUE(m.text.contains(QStringLiteral("c:\\vek\\Toravel\\ダイナミクス他社連携（取込不可） に移しました。")))
                        << m.text.toStdString();
                }
            }
        EXPECT_EQ(shown, 1) << r.name;
    }
    dialogs->verifyDone();
    bridges::SetIntakeRemoveHook({});
}

// Two runs in one second: the second PACS file takes the next second's name, and ECG 1 gets
// each run's lines once, after what it held.
TEST_F(IntakeTest, TwoRunsInOneSecondKeepTheirFilesApart) {
    Switch("pAppElectroDiogram");
    Folder("pAFolderEDiogram", "ecg");
    Opt("pFileEDiogram", QStringLiteral("ECG"));
    Switch("pAppPACS");
    Folder("pAFolderPACS", "pacs");
    Switch("pAppFCR2");
    Folder("pAFolderFCR2", "fcr2");
    env->writeBytes(Dev("ecg\\ECG.CSV"), QByteArray("0,\"old\",\"old\",M,\r\n"));
    Drop(QStringLiteral("1.csv"), QStringLiteral("11,a,a,1,,,,,\n"));
    Take();
    Drop(QStringLiteral("2.csv"), QStringLiteral("21,b,b,2,,,,,\n"));
    Take();
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(plat::ListDir(Dev("pacs\\*")), (QStringList{"20261214090807.inpatient", "20261214090808.inpatient"}));
    EXPECT_EQ(plat::ListDir(Dev("fcr2\\*")).size(), 2);
    EXPECT_EQ(env->readBytes(Dev("ecg\\ECG.CSV")),
              QByteArray("0,\"old\",\"old\",M,\r\n1,\"a\",\"a\",M,\r\n2,\"b\",\"b\",F,\r\n"));
    EXPECT_EQ(dialogs->count(), 0);
}

// Large passes: the shared files are kept and written in pieces of a megabyte, and ECG 1's lines
// are appended in pieces. A group taken back across a piece leaves exactly the lines of the
// groups that went out; an append broken off between two pieces is finished once.
TEST_F(IntakeTest, LargeFilesKeepExactlyTheLinesThatWentOut) {
    Switch("pAppElectroDiogram");
    Folder("pAFolderEDiogram", "ecg");
    Opt("pFileEDiogram", QStringLiteral("ECG"));
    Switch("pAppFCR");
    Folder("pAFolderFCRKanja", "fcrg");
    Switch("pAppFCR3");
    Folder("pAFolderFCR3", "fcr3");
    QDateTime now(QDate(2026, 12, 14), QTime(9, 0, 0));
    bridges::SetClock([&now] { return now; });
    const auto text = [](int from, int to) {
        QString t;
        for (int c = from; c < to; ++c) t += QStringLiteral("%1,名前%1,ﾒｲ,1,1950/01/02,150-0001,東京都,1-2-3,03-1111-2222\r\n").arg(c * 10 + 1);
        return t;
    };
    const auto steps = [] {
        while (Rtn_LinkFolderIntakeStep(5)) {
        }
    };
    // The second file's lines run past the first megabyte of the FCR document before its last
    // line fails (a sex code FCR3 cannot number).
    Drop(QStringLiteral("1.csv"), text(1000, 3000));
    Drop(QStringLiteral("2.csv"), text(3000, 5000) + QStringLiteral("50001,x,x,x,,,,,\r\n"));
    steps();
    steps();
    EXPECT_EQ(Left(), QStringList{"2.csv"});
    const QStringList fcrg = Files("fcrg");
    ASSERT_EQ(fcrg.size(), 1);
    const QByteArray xml = env->readBytes(Dev("fcrg\\") + fcrg[0]);
    EXPECT_EQ(xml.count("<Patient>"), 2000);
    EXPECT_TRUE(xml.endsWith("</Data>\r\n"));
    EXPECT_EQ(xml.count("<Patient.ID>1000</Patient.ID>"), 1);
    EXPECT_EQ(xml.count("<Patient.ID>3000</Patient.ID>"), 0);
    EXPECT_EQ(env->readBytes(Dev("ecg\\ECG.CSV")).count("\r\n"), 2000);
    EXPECT_EQ(HistoryRows(), 2000);

    // ECG 1 refuses its second piece: the delivery stops there and is finished a minute later,
    // each line once.
    QFile::remove(plat::ToLocal(bridges::kLinkFolder + QStringLiteral("2.csv")));
    Switch("pAppFCR", false);
    Switch("pAppFCR3", false);
    plat::DeleteFile(Dev("ecg\\ECG.CSV"));
    Drop(QStringLiteral("3.csv"), text(5000, 25000));
    plat::SetWriteFailureHook([](const QString& target, qint64 offset) {
        return !(target.endsWith(QStringLiteral("/ECG.CSV")) && offset >= 500 * 1024);
    });
    now = now.addSecs(61);
    steps();
    steps();
    const QByteArray part = env->readBytes(Dev("ecg\\ECG.CSV"));
    EXPECT_GT(part.count("\r\n"), 0);
    EXPECT_LT(part.count("\r\n"), 20000);
    EXPECT_TRUE(part.endsWith("\r\n"));
    plat::SetWriteFailureHook({});
    now = now.addSecs(61);
    steps();
    const QByteArray ecg = env->readBytes(Dev("ecg\\ECG.CSV"));
    const QList<QByteArray> got = ecg.split('\n');
    ASSERT_EQ(got.size(), 20001);
    for (int c = 5000; c < 25000; ++c) ASSERT_TRUE(got[c - 5000].startsWith(QByteArray::number(c) + ',')) << c;
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(HistoryRows(), 22000);
    EXPECT_EQ(dialogs->count(), 0);
}

// A file that the bar was ended while holding goes back into the folder.
TEST_F(IntakeTest, AFileLeftHeldByAnEndedBarComesBack) {
    EXPECT_TRUE(env->writeBytes(bridges::kLinkFolder + QStringLiteral(".1.csv.~taking"), QByteArray("11,a,a,1,,,,,\r\n")));
    Take();
    Take();
    EXPECT_TRUE(Left().isEmpty());
    EXPECT_EQ(HistoryRows(), 1);
}

class RegisterTest : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        const QString client = QStringLiteral("c:\\Dynamics\\DYNA_cnt.mdb");
        fixtures::CreateDynamicsServerDb(QStringLiteral("c:\\DynaData\\DATA.mdb"));
        fixtures::CreateDynamicsClientDb(client, QStringLiteral("c:\\DynaData\\DATA.mdb"));
        gBar().gSetting.ClientDB = client;
    }
    std::vector<std::pair<long, QString>> Rows() {
        plat::jet::Connection cn;
        cn.OpenPath(gBar().gSetting.ClientDB);
        auto rs = cn.OpenRecordset(QStringLiteral("Select * From T_他社連携メンテナンス Order By 機器No"));
        std::vector<std::pair<long, QString>> out;
        for (; !rs->EOF_(); rs->MoveNext())
            out.emplace_back(static_cast<long>(rs->Field(0).toLongLong()), rs->Field(QStringLiteral("フォルダ名")).toString());
        return out;
    }
};

TEST_F(RegisterTest, OnceOnAnEmptyTableAndNeverTwice) {
    Rtn_LinkFolderRegister();
    Rtn_LinkFolderRegister();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, 1);
    EXPECT_EQ(rows[0].second, bridges::kLinkFolderRegistered);
    plat::jet::Connection cn;
    cn.OpenPath(gBar().gSetting.ClientDB);
    auto rs = cn.OpenRecordset(QStringLiteral("Select * From T_他社連携メンテナンス"));
    EXPECT_EQ(rs->Field(1).toString(), QStringLiteral("vek連携"));
    EXPECT_EQ(rs->Field(3).toLongLong(), -1);
    EXPECT_EQ(rs->Field(8).toString(), QString());
    EXPECT_FALSE(rs->Field(8).isNull());
}

TEST_F(RegisterTest, AfterTheLastDeviceAndOnlyForC000) {
    {
        plat::jet::Connection cn;
        cn.OpenPath(gBar().gSetting.ClientDB);
        fixtures::AddOutsideLink(cn, 3, QStringLiteral("心電計"), QStringLiteral("C:\\ecg"));
        fixtures::AddOutsideLink(cn, 7, QStringLiteral("検査"), QStringLiteral("C:\\lab"));
    }
    gBar().gCompanyID = QStringLiteral("C001");
    Rtn_LinkFolderRegister();
    EXPECT_EQ(Rows().size(), 2u);
    gBar().gCompanyID = QStringLiteral("C000");
    Rtn_LinkFolderRegister();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].first, 8);
}

TEST_F(RegisterTest, AnUnreadableClientDatabaseIsReported) {
    env->writeCp932(QStringLiteral("c:\\Dynamics\\broken.mdb"), QStringLiteral("not a database"));
    gBar().gSetting.ClientDB = QStringLiteral("c:\\Dynamics\\broken.mdb");
    dialogs->expectMessage(plat::vbOK, QStringLiteral("ダイナミクスのクライアントファイルを認識出来ませんでした。\n"));
    Rtn_LinkFolderRegister();
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
}

} // namespace
