// The intake killed at random moments. A child process (this test program, started for the
// child's test alone) runs the bar's intake as the bar's timer drives it; the parent drops
// linkage files, kills the child with SIGKILL at a random moment of its pass, starts a fresh
// child that finishes what the killed one left, and takes every delivered file away as a device
// does. In the end each patient is in every target exactly once, and no device folder holds an
// empty or temporary file.
#include "bridges_fixture.h"
#include "platform/Cp932.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <map>

using namespace bridges_test;

namespace {

constexpr const char* kChildRoot = "LUMORA_INTAKE_CHILD_ROOT";

const char* const kFileTargets[] = {"j1", "ecg", "ecg3", "cr", "pacs", "fcrg", "fcr2", "fcr3", "newcr1", "newcr2", "soft1"};

QString Dev(const char* sub) { return QStringLiteral("c:\\dev\\") + QString::fromUtf8(sub); }

void Opt(const char* key, const QString& value) {
    EnvOption o;
    o.EKey = QString::fromUtf8(key);
    o.EValue = value;
    gBar().gEnvOptions.push_back(o);
}

// Every target on, as the parent built them (the child only points at them).
void Options() {
    BarState& b = gBar();
    b.gCompanyID = QStringLiteral("C000");
    b.gDbPassword = QString::fromLatin1(kPassword);
    Opt("pAFinDbs", Dev("hist\\DynL0010.mdb"));
    Opt("pCnnStringBase1", QStringLiteral(";PWD="));
    for (const char* k : {"pAppInspect", "pAppReservation", "pAppFitness", "pAppJ1", "pAppElectroDiogram",
                          "pAppElectroDiogram3", "pAppElectroDiogram2", "pAppCR", "pAppPACS", "pAppFCR", "pAppFCR2",
                          "pAppFCR3", "pAppNewCR1xxx", "pAppSoft1"})
        Opt(k, QStringLiteral("TRUE"));
    Opt("pADBInspect", Dev("inspect\\Inspect.mdb"));
    Opt("pADBReservation", Dev("yoyaku\\Yoyaku.mdb"));
    Opt("pADBFitness", Dev("fit\\Fit.mdb"));
    Opt("pAFolderJ1", Dev("j1\\"));
    Opt("pFileJ1Prefix", QStringLiteral("J1_"));
    Opt("pAFolderEDiogram", Dev("ecg\\"));
    Opt("pFileEDiogram", QStringLiteral("ECG"));
    Opt("pAFolderEDiogram3", Dev("ecg3\\"));
    Opt("pFileEDiogram3", QStringLiteral("E3_"));
    Opt("pAFolderCR", Dev("cr\\"));
    Opt("pAFolderPACS", Dev("pacs\\"));
    Opt("pAFolderFCRKanja", Dev("fcrg\\"));
    Opt("pAFolderFCR2", Dev("fcr2\\"));
    Opt("pAFolderFCR3", Dev("fcr3\\"));
    Opt("pAFolderNewCR1", Dev("newcr1\\"));
    Opt("pAFolderSoft1", Dev("soft1\\"));
}

class SilentNotices : public plat::DialogResponder {
public:
    int message(const plat::MessageRequest&) override { return plat::vbOK; }
    std::optional<QString> input(const plat::InputRequest&) override { return std::nullopt; }
    QString folder(const QString&) override { return {}; }
    QString file(const plat::FileRequest&) override { return {}; }
    std::optional<long> colour(long) override { return std::nullopt; }
};

// The child: the intake as the bar's timer drives it, until it is killed.
TEST(IntakeKillChild, RunsTheIntakeUntilKilled) {
    const QByteArray root = qgetenv(kChildRoot);
    if (root.isEmpty()) GTEST_SKIP() << "started by IntakeKill only";
    plat::SetRoot(QString::fromLocal8Bit(root));
    ResetBarState();
    Options();
    SilentNotices silent;
    plat::SetDialogResponder(&silent);
    for (;;) {
        if (!Rtn_LinkFolderIntakeStep(40)) QThread::msleep(20);
    }
}

class IntakeKill : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        bridges::SetClock({});
        fixtures::CreatePersonalDb(Dev("inspect\\Inspect.mdb"), QString::fromLatin1(kPassword));
        fixtures::CreateReservationDb(Dev("yoyaku\\Yoyaku.mdb"));
        fixtures::CreateFitnessDb(Dev("fit\\Fit.mdb"), QString::fromLatin1(kPassword));
        for (const char* f : kFileTargets) plat::CreateFolder(Dev(f));
        plat::CreateFolder(bridges::kLinkFolder);
        plat::CreateFolder(QStringLiteral("c:\\taken"));
    }

    QProcess* Start() {
        auto* p = new QProcess;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QString::fromLatin1(kChildRoot), plat::Root());
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(e);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=IntakeKillChild.RunsTheIntakeUntilKilled")});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    static void Kill(QProcess* p) {
        ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
        p->waitForFinished(10000);
        delete p;
    }
    // Nothing left in the folder, held or recorded: the child has finished every file.
    bool Finished() const {
        if (!plat::LocalNamesWithPrefix(plat::ToLocal(bridges::kLinkFolder), QString()).isEmpty()) return false;
        return !QDir(plat::ToLocal(Dev("hist"))).entryList({QStringLiteral("*.jnl")}, QDir::Files | QDir::Hidden).size();
    }

    void Drop(int round, int files, int perFile) {
        for (int f = 0; f < files; ++f) {
            QString text;
            for (int l = 0; l < perFile; ++l) {
                const int chart = (round * 100 + f) * 100 + l + 1;
                text += QStringLiteral("%1,名%1,ﾒｲ,%2,1950/01/02,150-0001,A,B,03-1111-2222\r\n").arg(chart * 10 + 1).arg(1 + l % 2);
                charts << chart;
            }
            env->writeBytes(bridges::kLinkFolder + QStringLiteral("r%1f%2.csv").arg(round).arg(f), plat::cp932::Encode(text));
            QFile file(plat::ToLocal(bridges::kLinkFolder + QStringLiteral("r%1f%2.csv").arg(round).arg(f)));
            file.open(QIODevice::ReadWrite);
            file.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
        }
    }

    // Every delivered file is taken away, as its device takes it (ECG 1 grows in place).
    void TakeDelivered(int round) {
        for (const char* f : kFileTargets) {
            if (QByteArray(f) == "ecg") {
                for (const QString& n : plat::ListDir(Dev(f) + QStringLiteral("\\ID_*")))
                    plat::MoveFile(Dev(f) + QLatin1Char('\\') + n, QStringLiteral("c:\\taken\\%1_%2_%3").arg(round).arg(QString::fromUtf8(f), n));
                continue;
            }
            for (const QString& n : plat::ListDir(Dev(f) + QStringLiteral("\\*")))
                plat::MoveFile(Dev(f) + QLatin1Char('\\') + n, QStringLiteral("c:\\taken\\%1_%2_%3").arg(round).arg(QString::fromUtf8(f), n));
        }
    }

    QList<int> charts;
};

TEST_F(IntakeKill, EveryPatientOnceWhereverTheBarIsKilled) {
    const int rounds = 24;
    QRandomGenerator rng(20261214);
    int killedWhileDelivering = 0;
    for (int round = 0; round < rounds; ++round) {
        Drop(round, 3, 40);
        QProcess* child = Start();
        // A moment anywhere in the pass: the child takes the files at its second look.
        QThread::msleep(rng.bounded(150, 1400));
        const bool delivering = !QDir(plat::ToLocal(Dev("hist"))).entryList({QStringLiteral("*.jnl")}, QDir::Files).isEmpty();
        Kill(child);
        killedWhileDelivering += delivering ? 1 : 0;
        // A fresh start finishes it.
        child = Start();
        QElapsedTimer waited;
        waited.start();
        while (!Finished() && waited.elapsed() < 60000) QThread::msleep(50);
        Kill(child);
        ASSERT_TRUE(Finished()) << "round " << round;
        TakeDelivered(round);
    }
    RecordProperty("KilledWhileDelivering", killedWhileDelivering);

    // Each patient once in every target.
    std::map<QString, QByteArray> byTarget;   // the taken files' bytes, by target
    for (const QString& n : plat::ListDir(QStringLiteral("c:\\taken\\*"))) {
        const QString target = n.section(QLatin1Char('_'), 1, 1);
        byTarget[target] += env->readBytes(QStringLiteral("c:\\taken\\") + n);
        EXPECT_GT(plat::FileSize(QStringLiteral("c:\\taken\\") + n), 0) << n.toStdString();
    }
    byTarget[QStringLiteral("ecg1")] = env->readBytes(Dev("ecg\\ECG.CSV"));
    const auto& needles = PatientNeedles();
    for (auto& [target, bytes] : byTarget) bytes.prepend('\n');
    for (const auto& [target, needle] : needles) {
        const QByteArray& bytes = byTarget[target];
        int wrong = 0;
        for (int c : charts)
            if (bytes.count(needle(c)) != 1) ++wrong;
        EXPECT_EQ(wrong, 0) << target.toStdString();
    }
    EXPECT_EQ(HistoryRows(), charts.size());
    // Nothing empty or temporary was left in a device folder.
    for (const char* f : kFileTargets) {
        QDirIterator it(plat::ToLocal(Dev(f)), QDir::Files | QDir::Hidden);
        while (it.hasNext()) {
            const QString n = QFileInfo(it.next()).fileName();
            if (n == QLatin1String("ECG.CSV")) continue;
            ADD_FAILURE() << f << ": " << n.toStdString();
        }
    }
}

} // namespace
