#include "platform/HiddenFiles.h"
#include "platform/FileWriter.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that has ended and is not reaped yet: a zombie until Reap.
struct Zombie {
    pid_t pid = ::fork();
    Zombie() {
        if (pid == 0) ::_exit(0);
        // Until the kernel has made it a zombie.
        for (int i = 0; i < 200; ++i) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
            ::usleep(5000);
        }
    }
    ~Zombie() { ::waitpid(pid, nullptr, 0); }
};

} // namespace

TEST(HiddenFiles, NamesCarryTheComputerTheProcessAndTheRun) {
    const QString name = plat::MakeHiddenName(QStringLiteral("J1_12.txt"), plat::hidden::kStageReplace, QStringLiteral("ab12x3"));
    EXPECT_EQ(name, QStringLiteral(".J1_12.txt.~sr.%1.%2.ab12x3").arg(plat::OwnComputer()).arg(plat::OwnPid()));
    plat::HiddenName h;
    ASSERT_TRUE(plat::ParseHiddenName(name, &h));
    EXPECT_EQ(h.name, QStringLiteral("J1_12.txt"));
    EXPECT_EQ(h.kind, QStringLiteral("sr"));
    EXPECT_EQ(h.pid, plat::OwnPid());
    EXPECT_EQ(h.run, QStringLiteral("ab12x3"));
    EXPECT_EQ(plat::ComposeHiddenName(h), name);
    // An extension that must stay last (a database being built, its lock file).
    ASSERT_TRUE(plat::ParseHiddenName(QStringLiteral(".Env.~bd.PC1.42.r1.ldb"), &h));
    EXPECT_EQ(h.name, QStringLiteral("Env"));
    EXPECT_EQ(h.ext, QStringLiteral("ldb"));
    // A temporary of a hidden file is read as the outer one.
    ASSERT_TRUE(plat::ParseHiddenName(QStringLiteral(".J1.txt.~sr.PC1.42.r1.~wr.PC1.42.7"), &h));
    EXPECT_EQ(h.kind, QStringLiteral("wr"));
    EXPECT_EQ(h.name, QStringLiteral("J1.txt.~sr.PC1.42.r1"));
    for (const char* no : {"J1.txt", ".J1.txt", ".J1.txt.~wr123.4", ".copy-12-a.mdb", ".a.~WR.PC.1.2", ".a.~wr.PC.x.2"})
        EXPECT_FALSE(plat::ParseHiddenName(QString::fromLatin1(no), &h)) << no;
    // Two runs of one process never share a name.
    EXPECT_NE(plat::NewRunTag(), plat::NewRunTag());
}

// Names put together from a tail built once are the names of the scheme, byte for byte: other
// programs and computers read them.
TEST(HiddenFiles, ANameFromAKeptTailIsTheSchemesName) {
    struct Case {
        const char* name;
        const QString& kind;
        const char* computer;
        long pid;
        const char* run;
        const char* ext;
        const char* expected;
    };
    const Case cases[] = {
        {"J1_12.txt", plat::hidden::kStageReplace, "PC1", 42, "ab12x3", "", ".J1_12.txt.~sr.PC1.42.ab12x3"},
        {"PACS_7.dat", plat::hidden::kStageNew, "RECEPTION-2", 1234567, "m0x1", "", ".PACS_7.dat.~sn.RECEPTION-2.1234567.m0x1"},
        {"ECG.csv", plat::hidden::kStageAppend, "PC1", 1, "r", "", ".ECG.csv.~sa.PC1.1.r"},
        {"Env", plat::hidden::kBuild, "PC1", 42, "r1", "ldb", ".Env.~bd.PC1.42.r1.ldb"},
        {"", plat::hidden::kWrite, "PC1", 42, "r1", "", "..~wr.PC1.42.r1"},
        {"検査 ファイル.txt", plat::hidden::kStageReplace, "受付", 7, "z9", "", ".検査 ファイル.txt.~sr.受付.7.z9"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QString computer = QString::fromUtf8(c.computer);
        const QString run = QString::fromLatin1(c.run);
        const QString ext = QString::fromLatin1(c.ext);
        const QString expected = QString::fromUtf8(c.expected);
        const QString tail = plat::HiddenNameTail(c.kind, computer, c.pid, run, ext);
        EXPECT_EQ(plat::HiddenNameWithTail(name, tail), expected) << c.expected;
        EXPECT_EQ(plat::ComposeHiddenName(plat::HiddenName{name, c.kind, computer, c.pid, run, ext}), expected) << c.expected;
        // The tail is kept: a second name from it does not change the first.
        EXPECT_EQ(plat::HiddenNameWithTail(QStringLiteral("other"), tail), QStringLiteral(".other") + tail);
        EXPECT_EQ(plat::HiddenNameWithTail(name, tail), expected) << c.expected;
        plat::HiddenName back;
        if (!name.isEmpty()) {
            ASSERT_TRUE(plat::ParseHiddenName(expected, &back)) << c.expected;
            EXPECT_EQ(back.name, name);
            EXPECT_EQ(back.kind, c.kind);
            EXPECT_EQ(back.computer, computer);
            EXPECT_EQ(back.pid, c.pid);
            EXPECT_EQ(back.run, run);
            EXPECT_EQ(back.ext, ext);
        }
    }
}

TEST(HiddenFiles, AZombieIsAProcessThatIsGone) {
    EXPECT_TRUE(plat::PidAlive(plat::OwnPid()));
    EXPECT_TRUE(plat::PidAlive(1));
    EXPECT_FALSE(plat::PidAlive(999999999));
    EXPECT_FALSE(plat::PidAlive(0));
    Zombie z;
    ASSERT_GT(z.pid, 0);
    EXPECT_FALSE(plat::PidAlive(z.pid));
}

// The sweep removes only this computer's files whose process is gone: another workstation's
// file in a shared folder and a running process's file stay, whatever their age.
TEST(HiddenFiles, TheSweepTakesOnlyThisComputersFilesOfProcessesThatAreGone) {
    QTemporaryDir d;
    Zombie zombie;
    const QString me = plat::OwnComputer();
    const auto make = [&](const QString& name, qint64 ageSeconds) {
        QFile f(d.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write("partial");
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    };
    struct Case {
        QString name;
        qint64 age;
        bool removed;
    };
    const Case cases[] = {
        {QStringLiteral(".a.csv.~wr.%1.999999999.1").arg(me), 5, true},                 // killed writer here
        {QStringLiteral(".a.csv.~wr.%1.%2.1").arg(me).arg(zombie.pid), 5, true},        // ended, not reaped
        {QStringLiteral(".J1_1.txt.~sr.%1.999999999.k1x1").arg(me), 5, true},           // a killed run's stage
        {QStringLiteral(".ECG.CSV.~sa.%1.999999999.k1x1").arg(me), 5, true},            // ... its appended lines
        {QStringLiteral(".Inspect.mdb.~cp.%1.999999999.3").arg(me), 5, true},           // a killed copy
        {QStringLiteral(".Env.~bd.%1.999999999.k1.mdb").arg(me), 5, true},              // a killed build
        {QStringLiteral(".a.csv.~wr.OTHERPC.999999999.1"), 86400, false},               // another computer's
        {QStringLiteral(".J1_1.txt.~sr.OTHERPC.999999999.k1x1"), 86400, false},
        {QStringLiteral(".a.csv.~wr.%1.1.1").arg(me), 86400, false},                    // a running process
        {QStringLiteral(".J1_1.txt.~sr.%1.%2.k1x1").arg(me).arg(plat::OwnPid()), 86400, false},   // this process
        {QStringLiteral(".x.xml.~wr4242.1"), 3600, true},        // the form before: old enough
        {QStringLiteral(".x.xml.~wr4243.1"), 10, false},         // ... young
        {QStringLiteral(".J1_2.txt.~rep.%1").arg(plat::ComputerName()), 5, true},   // a stage of the form before, here
        {QStringLiteral(".J1_2.txt.~rep.OTHERPC"), 86400, false},
        {QStringLiteral(".hidden-of-someone-else"), 86400, false},
        {QStringLiteral("plain.csv"), 86400, false},
    };
    for (const Case& c : cases) make(c.name, c.age);
    int expected = 0;
    for (const Case& c : cases) expected += c.removed ? 1 : 0;
    EXPECT_EQ(plat::SweepLeftovers(d.path()), expected);
    const QStringList left = QDir(d.path()).entryList(QDir::Files | QDir::Hidden);
    for (const Case& c : cases) EXPECT_EQ(!left.contains(c.name), c.removed) << c.name.toStdString();

    // Kinds and a name narrow it; a keep keeps a run whose record finishes it.
    make(QStringLiteral(".J1_3.txt.~sr.%1.999999999.k1x1").arg(me), 5);
    make(QStringLiteral(".J1_4.txt.~sr.%1.999999999.k2x1").arg(me), 5);
    make(QStringLiteral(".b.csv.~wr.%1.999999999.1").arg(me), 5);
    plat::Sweep stages;
    stages.kinds = QStringList{plat::hidden::kStageReplace};
    stages.keep = [](const plat::HiddenName& h) { return h.run == QLatin1String("k1x1"); };
    EXPECT_EQ(plat::SweepLeftovers(d.path(), stages), 1);
    EXPECT_TRUE(QFile::exists(d.filePath(QStringLiteral(".J1_3.txt.~sr.%1.999999999.k1x1").arg(me))));
    EXPECT_TRUE(QFile::exists(d.filePath(QStringLiteral(".b.csv.~wr.%1.999999999.1").arg(me))));
}

TEST(HiddenFiles, APrivateFolderIsThisUsersAlone) {
    QTemporaryDir d;
    const QByteArray mine = QFile::encodeName(d.filePath(QStringLiteral("mine")));
    EXPECT_EQ(plat::PrivateFolder(mine), QFile::decodeName(mine));
    struct stat st {};
    ASSERT_EQ(::stat(mine.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Open to others, or no folder: never trusted.
    const QByteArray open = QFile::encodeName(d.filePath(QStringLiteral("open")));
    ::mkdir(open.constData(), 0755);
    EXPECT_TRUE(plat::PrivateFolder(open).isEmpty());
    const QByteArray file = QFile::encodeName(d.filePath(QStringLiteral("file")));
    QFile(QFile::decodeName(file)).open(QIODevice::WriteOnly);
    EXPECT_TRUE(plat::PrivateFolder(file).isEmpty());
    const QByteArray link = QFile::encodeName(d.filePath(QStringLiteral("link")));
    ASSERT_EQ(::symlink(mine.constData(), link.constData()), 0);
    EXPECT_TRUE(plat::PrivateFolder(link).isEmpty());
}
