// The intake beside a share that stops answering for a while. The test runs in a child process
// (this test program again) with the slow-share library loaded before the C library: every
// operation on a path in the hung folder blocks while the share hangs. Hung are the CR folder,
// or the whole share of the devices and the databases (the history, the tool databases, the
// record of the delivery). The steps of the pass, as the bar's timer drives them, stay short
// (none of them touches the hung folder on the window's thread), a press is served between two
// of them, and once the share answers again every patient is exactly once in every target and
// in the history.
#include "bridges_fixture.h"
#include "common/basDate.h"
#include "common/basFunction.h"
#include "platform/Cp932.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <map>

using namespace bridges_test;

namespace {

constexpr const char* kChild = "LUMORA_SHARE_CHILD";

// The slow share's controls, when the library is loaded.
struct SlowShare {
    void (*set)(const char*, int) = nullptr;
    void (*hang)(int) = nullptr;
    long (*ops)(int) = nullptr;
    SlowShare() {
        set = reinterpret_cast<void (*)(const char*, int)>(dlsym(RTLD_DEFAULT, "slowshare_set"));
        hang = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "slowshare_hang"));
        ops = reinterpret_cast<long (*)(int)>(dlsym(RTLD_DEFAULT, "slowshare_ops"));
    }
    bool loaded() const { return set && hang && ops; }
};

class IntakeHangingShare : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        plat::CreateFolder(bridges::kLinkFolder);
        common::SetToday(QDate(2026, 12, 14));
        bridges::SetClock({});
        AllTargets();
        Switch("pAppNewCR2", false);   // one kanjya.txt at a time: the pass would wait for the console
    }
    void TearDown() override {
        common::SetToday(QDate());
        OutputFixture::TearDown();
    }

    // Runs this test in a child with the library loaded; true when the child passed.
    static void RunInChild(const char* test) {
        const QString lib = QCoreApplication::applicationDirPath() + QStringLiteral("/libslowshare.so");
        ASSERT_TRUE(QFileInfo::exists(lib)) << lib.toStdString();
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
        e.insert(QStringLiteral("LD_PRELOAD"), lib);
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=IntakeHangingShare.") + QString::fromLatin1(test)});
        ASSERT_TRUE(p.waitForStarted(10000));
        const bool ended = p.waitForFinished(300000);
        const QByteArray out = p.readAll();
        if (!ended) p.kill();
        EXPECT_TRUE(ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    }

    void PassThroughAHang(const char* sub, int hangs);
    // Without the library loaded here, the test runs in a child that has it (true).
    static bool RanInAChild(const char* test) {
        if (SlowShare().loaded()) return false;
        EXPECT_TRUE(qgetenv(kChild).isEmpty()) << "the slow-share library is not loaded in the child";
        if (qgetenv(kChild).isEmpty()) RunInChild(test);
        return true;
    }

    // Files of perFile patients each; their charts (without the branch digit).
    QList<int> Drop(int files, int perFile) {
        QList<int> charts;
        for (int f = 0; f < files; ++f) {
            QString text;
            for (int l = 0; l < perFile; ++l) {
                const int chart = 1000 + f * 1000 + l + 1;
                text += QStringLiteral("%1,名%1,ﾒｲ,%2,1950/01/02,150-0001,A,B,03-1111-2222\r\n").arg(chart * 10 + 1).arg(1 + l % 2);
                charts << chart;
            }
            const QString path = bridges::kLinkFolder + QStringLiteral("h%1.csv").arg(f);
            EXPECT_TRUE(env->writeBytes(path, plat::cp932::Encode(text)));
            QFile file(plat::ToLocal(path));
            file.open(QIODevice::ReadWrite);
            file.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
        }
        return charts;
    }
};

// A pass through hangs of 4 s of the folder sub of the share (the whole share: ""): the first
// begins once the pass writes its patients, each other one once the one before is over.
void IntakeHangingShare::PassThroughAHang(const char* sub, int hangs) {
    const SlowShare share;
    const QList<int> charts = Drop(4, 150);
    const QByteArray folder = QFile::encodeName(plat::ToLocal(*sub ? Dev(sub) : QStringLiteral("c:\\dev")));
    share.set(folder.constData(), 0);
    QElapsedTimer hung;
    int hangsLeft = hangs;
    const auto inHang = [&] { return hung.isValid() && hung.elapsed() < 4000; };

    qint64 longest = 0, pressMs = -1, stepsInHang = 0;
    long windowOps = 0;   // operations in the hung folder on the window's thread, within a step
    bool pressed = false;
    QElapsedTimer whole;
    whole.start();
    for (;;) {
        ASSERT_LT(whole.elapsed(), 120000) << "the pass did not end";
        if (hangsLeft > 0 && (hung.isValid() ? !inHang() : plat::ListDir(bridges::kLinkFolder + QStringLiteral("*")).isEmpty())) {
            share.hang(4000);
            hung.start();
            --hangsLeft;
        }
        const long before = share.ops(1);
        QElapsedTimer step;
        step.start();
        const bool more = Rtn_LinkFolderIntakeStep(40);
        longest = std::max(longest, step.elapsed());
        windowOps += share.ops(1) - before;
        if (inHang()) ++stepsInHang;
        // A press in the middle of the hang, between two steps: it runs at once (what it writes
        // on the share waits for the share).
        if (!pressed && hangsLeft == hangs - 1 && hung.elapsed() >= 2500) {
            pressed = true;
            Patients({Patient("99999", "999991", "押下 太郎", "ﾒｲ", "1", "1960/03/04")});
            dialogs->expectMessage(plat::vbOK, QStringLiteral("個人情報データの出力が完了しました。"));
            QElapsedTimer press;
            press.start();
            EXPECT_TRUE(Rtn_PatientOutput(1));
            pressMs = press.elapsed();
        }
        if (!more && hangsLeft == 0 && !inHang() && plat::ListDir(bridges::kLinkFolder + QStringLiteral("*")).isEmpty()) break;
        QThread::msleep(more ? 5 : 50);   // the window's events, or the timer's next tick
    }
    std::printf("longest step %lld ms, %lld steps in the hang, press %lld ms, whole %lld ms\n",
                static_cast<long long>(longest), static_cast<long long>(stepsInHang), static_cast<long long>(pressMs),
                static_cast<long long>(whole.elapsed()));
    // A loaded machine runs a step late now and then: the bound is far above the steps' budget,
    // far below the hang.
    EXPECT_LT(longest, 1000);
    EXPECT_GT(stepsInHang, 10);
    EXPECT_EQ(windowOps, 0);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(dialogs->pending(), 0);

    const auto bytes = Delivered();
    for (const auto& [target, needle] : PatientNeedles()) {
        for (int c : charts) EXPECT_EQ(bytes.count(target) ? bytes.at(target).count(needle(c)) : 0, 1) << target.toStdString() << " " << c;
        EXPECT_EQ(bytes.count(target) ? bytes.at(target).count(needle(99999)) : 0, 1) << target.toStdString() << " press";
    }
    for (int c : charts) EXPECT_EQ(HistoryRowsOf(c), 1) << c;
    EXPECT_EQ(HistoryRowsOf(99999), 1);
    const long patients = charts.size() + 1;
    EXPECT_EQ(ToolRows("inspect\\Inspect.mdb", "tblMasPersonal"), patients);
    EXPECT_EQ(ToolRows("yoyaku\\Yoyaku.mdb", "tblMasPatient", false), patients);
    EXPECT_EQ(ToolRows("image\\Image.mdb", "tblMasPersonal"), patients);
    EXPECT_EQ(ToolRows("fit\\Fit.mdb", "PER"), patients);
    EXPECT_EQ(HiddenLeft(), QStringList());
}

TEST_F(IntakeHangingShare, StepsStayShortAPressIsServedAndEveryPatientGoesOutOnce) {
    if (RanInAChild("StepsStayShortAPressIsServedAndEveryPatientGoesOutOnce")) return;
    PassThroughAHang("cr", 1);
}

// The databases on the hung share: opening them, writing their rows and committing them wait
// for it off the window's thread.
TEST_F(IntakeHangingShare, TheDatabasesOnAHungShareHoldNoStep) {
    if (RanInAChild("TheDatabasesOnAHungShareHoldNoStep")) return;
    PassThroughAHang("", 3);
}

} // namespace
