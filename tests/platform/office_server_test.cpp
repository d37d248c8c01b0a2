// The session's office process: started once, reused by every print and by every program of
// the session, started again when it died, ended (with its profile folder) after the last
// program, and a file it cannot convert prints nothing.
#include "fixtures/OfficeFiles.h"
#include "platform/Error.h"
#include "platform/OfficeServer.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Workbook.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The children of a process (of any of its threads), from /proc/<pid>/task/<tid>/children.
QList<long> ChildrenOf(long pid) {
    QList<long> out;
    for (const QString& tid : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(tid));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& part : f.readAll().split(' '))
            if (part.trimmed().toLong() > 0) out << part.trimmed().toLong();
    }
    return out;
}

// Whether a process runs (one that has ended and waits to be reaped does not).
bool Alive(long pid) {
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

QString CommandOf(long pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(f.readAll().replace('\0', ' '));
}

int PdfPages(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(60000);
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

struct OfficeServer : ::testing::Test {
    TestEnv env;
    fixtures::ScopedStandInPrinter printer;
    void SetUp() override {
        if (plat::OfficeProgram().isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
        ASSERT_TRUE(env.writeBytes(QStringLiteral("c:\\work\\small.xls"), fixtures::SmallWorkbook()));
    }
    void TearDown() override { plat::office::StopServer(); }
    void PrintOnce(const QString& text) {
        auto xl = plat::ExcelApplication::Create();
        plat::Workbook& wb = xl->Workbooks().Open(QStringLiteral("c:\\work\\small.xls"));
        wb.Sheets(1).SetCell(6, 1, text);
        wb.Sheets(1).PrintOut();
    }
};

TEST_F(OfficeServer, OneOfficeProcessServesEveryPrintAndIsStartedAgainAfterItDied) {
    PrintOnce(QStringLiteral("一枚目"));
    ASSERT_TRUE(plat::office::ServerRunning());
    const long helper = plat::office::ServerProcessId();
    const QList<long> office = ChildrenOf(helper);
    ASSERT_EQ(office.size(), 1);
    // Its profile is a folder of its own, never a person's office profile.
    EXPECT_TRUE(CommandOf(office[0]).contains(QStringLiteral("-env:UserInstallation=file:///"))) << CommandOf(office[0]).toStdString();
    EXPECT_FALSE(CommandOf(office[0]).contains(QDir::homePath() + QStringLiteral("/.config/libreoffice")));

    PrintOnce(QStringLiteral("二枚目"));
    EXPECT_EQ(plat::office::ServerProcessId(), helper);
    EXPECT_EQ(ChildrenOf(helper), office);

    // The office process dies between two prints: the next print starts a new one.
    ::kill(static_cast<pid_t>(office[0]), SIGKILL);
    for (int i = 0; i < 100 && Alive(office[0]) && !CommandOf(office[0]).isEmpty(); ++i) usleep(50000);
    PrintOnce(QStringLiteral("三枚目"));
    const QList<long> again = ChildrenOf(helper);
    ASSERT_EQ(again.size(), 1);
    EXPECT_NE(again[0], office[0]);

    const auto jobs = fixtures::ScopedStandInPrinter::Jobs();
    ASSERT_EQ(jobs.size(), 3);
    const QStringList expected = {QStringLiteral("一枚目"), QStringLiteral("二枚目"), QStringLiteral("三枚目")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(PdfPages(jobs[i][QStringLiteral("pdf")]), 1);
        EXPECT_TRUE(fixtures::PdfText(jobs[i][QStringLiteral("pdf")]).contains(expected[i])) << i;
    }

    // Ending it leaves no process and no profile behind.
    const QString profile = CommandOf(again[0]).section(QStringLiteral("file://"), 1).section(QLatin1Char(' '), 0, 0);
    plat::office::StopServer();
    EXPECT_FALSE(plat::office::ServerRunning());
    for (int i = 0; i < 100 && Alive(again[0]); ++i) usleep(50000);
    EXPECT_FALSE(Alive(again[0]));
    EXPECT_FALSE(Alive(helper));
    EXPECT_FALSE(profile.isEmpty());
    EXPECT_FALSE(QDir(QUrl::fromPercentEncoding(profile.toUtf8())).exists()) << profile.toStdString();
}

TEST_F(OfficeServer, AFileTheOfficeCannotReadPrintsNothingAndSaysWhy) {
    const QString dir = QDir::tempPath() + QStringLiteral("/lumora-office-test-") + QString::number(getpid());
    QDir().mkpath(dir);
    QFile bad(dir + QStringLiteral("/broken.xlsx"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    static const char kBroken[] = "PK\x03\x04 not really a workbook";
    bad.write(kBroken, sizeof kBroken - 1);
    bad.close();
    QString text;
    try {
        plat::office::ConvertThroughServer(bad.fileName(), dir + QStringLiteral("/broken.pdf"));
    } catch (const plat::Error& e) {
        text = e.text();
        EXPECT_EQ(e.number(), 1004);
    }
    EXPECT_TRUE(text.startsWith(QStringLiteral("印刷できません。PDF に変換できませんでした。"))) << text.toStdString();
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/broken.pdf")));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/broken.pdf.part")));
    // The same server goes on converting.
    PrintOnce(QStringLiteral("その後"));
    EXPECT_EQ(fixtures::ScopedStandInPrinter::Jobs().size(), 1);
    QDir(dir).removeRecursively();
}

// A program that ends abruptly (no exit handlers run) leaves neither the helper nor the office
// process behind: the helper sees its input close and ends the office process.
TEST_F(OfficeServer, AnAbruptEndOfTheProgramLeavesNoOfficeProcess) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        long ids[2] = {0, 0};
        try {
            PrintOnce(QStringLiteral("途中で終わる"));
            ids[0] = plat::office::ServerProcessId();
            const QList<long> office = ChildrenOf(ids[0]);
            ids[1] = office.isEmpty() ? 0 : office[0];
        } catch (...) {
        }
        if (::write(fds[1], ids, sizeof ids) != static_cast<ssize_t>(sizeof ids)) _exit(2);
        _exit(0);
    }
    ::close(fds[1]);
    long ids[2] = {0, 0};
    const ssize_t got = ::read(fds[0], ids, sizeof ids);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof ids));
    ASSERT_GT(ids[0], 0);
    ASSERT_GT(ids[1], 0);
    for (int i = 0; i < 400 && (Alive(ids[0]) || Alive(ids[1])); ++i) usleep(50000);
    EXPECT_FALSE(Alive(ids[1])) << CommandOf(ids[1]).toStdString();
    EXPECT_FALSE(Alive(ids[0]));
}

// The bar and the letter program share one server for their desktop session: it outlives the
// program that started it while another uses it, and ends (office process and profile with it)
// after the last one. Its office program speaks Japanese.
TEST_F(OfficeServer, OneServerForTheSessionEndsAfterTheLastProgram) {
    int up[2], go[2];
    ASSERT_EQ(::pipe(up), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        ::close(up[0]);
        ::close(go[1]);
        long pid = 0;
        try {
            PrintOnce(QStringLiteral("もう一つのプログラム"));
            pid = plat::office::ServerProcessId();
        } catch (...) {
        }
        if (::write(up[1], &pid, sizeof pid) != static_cast<ssize_t>(sizeof pid)) _exit(2);
        char c;
        if (::read(go[0], &c, 1) < 0) _exit(3);
        _exit(0);   // ends without letting go: its connection closes with it
    }
    ::close(up[1]);
    ::close(go[0]);
    long server = 0;
    ASSERT_EQ(::read(up[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    ::close(up[0]);
    ASSERT_GT(server, 0);

    PrintOnce(QStringLiteral("この プログラム"));
    EXPECT_EQ(plat::office::ServerProcessId(), server) << "the running server is reached, not a second one started";
    const QList<long> office = ChildrenOf(server);
    ASSERT_EQ(office.size(), 1);
    const QString profile = QUrl(CommandOf(office[0]).section(QStringLiteral("-env:UserInstallation="), 1).section(QLatin1Char(' '), 0, 0)).toLocalFile();
    QFile settings(profile + QStringLiteral("/user/registrymodifications.xcu"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << profile.toStdString();
    EXPECT_TRUE(settings.readAll().contains("<item oor:path=\"/org.openoffice.Setup/L10N\"><prop oor:name=\"ooLocale\" oor:op=\"fuse\"><value>ja</value>"))
        << "the office program's interface is in Japanese";

    plat::office::StopServer();   // this program ends first
    usleep(500000);
    EXPECT_TRUE(Alive(server)) << "the other program still uses it";
    EXPECT_TRUE(Alive(office[0]));

    ASSERT_EQ(::write(go[1], "x", 1), 1);   // the last program ends
    ::close(go[1]);
    int status = 0;
    ::waitpid(other, &status, 0);
    for (int i = 0; i < 400 && (Alive(server) || Alive(office[0])); ++i) usleep(50000);
    EXPECT_FALSE(Alive(office[0]));
    EXPECT_FALSE(Alive(server));
    EXPECT_FALSE(QDir(profile).exists());
    EXPECT_FALSE(QFile::exists(plat::office::ServerSocketPath()));
    EXPECT_EQ(fixtures::ScopedStandInPrinter::Jobs().size(), 2);
}

} // namespace

namespace {

// The office process the server runs (0 when none yet, or not yet the office program).
long OfficeOf(long server) {
    const QList<long> children = ChildrenOf(server);
    return children.isEmpty() || !CommandOf(children.first()).contains(QStringLiteral("soffice.bin")) ? 0 : children.first();
}

// Waits until check() holds, at most limitMs; whether it held.
template <typename F>
bool WaitFor(F check, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!check()) {
        if (t.elapsed() > limitMs) return false;
        usleep(50000);
    }
    return true;
}

// The nice value of the scheduling group a process runs in, -100 where there are none.
int GroupNice(long pid) {
    QFile f(QStringLiteral("/proc/%1/autogroup").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -100;
    const QByteArray text = f.readAll();
    const qsizetype at = text.indexOf("nice ");
    return at < 0 ? -100 : text.mid(at + 5).trimmed().toInt();
}

bool AutogroupsOn() {
    QFile f(QStringLiteral("/proc/sys/kernel/sched_autogroup_enabled"));
    return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1";
}

// The disk priority of a process (class << 13 | level; 0 the default, which follows its nice value).
int IoPriority(long pid) { return static_cast<int>(::syscall(SYS_ioprio_get, 1, static_cast<pid_t>(pid))); }
constexpr int kLowDisk = (2 << 13) | 7;   // best effort, lowest level

// The profile folder an office process runs on.
QString ProfileOf(long office) {
    return QUrl(CommandOf(office).section(QStringLiteral("-env:UserInstallation="), 1).section(QLatin1Char(' '), 0, 0)).toLocalFile();
}

// Seconds of one cold "soffice --convert-to pdf" of the test's workbook with a new profile.
double ColdSeconds(const QString& file) {
    QTemporaryDir dir;
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(plat::OfficeProgram(), {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir.filePath(QStringLiteral("p"))).toString(),
                                    QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                                    QStringLiteral("--outdir"), dir.path(), file});
    p.waitForFinished(300000);
    return static_cast<double>(t.elapsed()) / 1000.0;
}

// A second program of the session (the bar, or a letter program) as a child process: it runs
// work, writes one number back and waits until it is told to end (or ends at once).
struct OtherProgram {
    pid_t pid = -1;
    int up = -1, go = -1;
    template <typename F>
    explicit OtherProgram(F work) {
        int u[2], g[2];
        if (::pipe(u) != 0 || ::pipe(g) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(u[0]);
            ::close(g[1]);
            long n = -1;
            try {
                n = work();
            } catch (...) {
            }
            if (::write(u[1], &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(2);
            char c;
            if (::read(g[0], &c, 1) < 0) _exit(3);
            _exit(0);
        }
        ::close(u[1]);
        ::close(g[0]);
        up = u[0];
        go = g[1];
    }
    long Result() {
        long n = -1;
        return ::read(up, &n, sizeof n) == static_cast<ssize_t>(sizeof n) ? n : -1;
    }
    ~OtherProgram() {
        if (pid <= 0) return;
        ::close(go);
        ::close(up);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};

} // namespace

// The bar and the letter program started together: while the server starts the office process
// at low priority (processor and disk), it still answers, and a print that comes raises the
// office at once. The office is held stopped here so that "at once" is not its start ending by
// itself; the print then comes out no slower than the bound of a cold conversion.
TEST_F(OfficeServer, ProgramsStartedTogetherAPrintRaisesTheStartingOfficeAtOnce) {
    const double cold = ColdSeconds(env.local(QStringLiteral("c:\\work\\small.xls")));
    OtherProgram bar([] {
        plat::office::WarmUp(true);   // the bar's window has been painted
        return 0L;
    });
    plat::office::WarmUp();   // the letter window has been painted
    long server = 0, office = 0;
    ASSERT_TRUE(WaitFor([&] { return (server = plat::office::ServerProcessId()) > 0 && (office = OfficeOf(server)) > 0; }, 60000));
    ::kill(static_cast<pid_t>(office), SIGSTOP);   // still starting
    if (AutogroupsOn()) {
        EXPECT_EQ(GroupNice(server), 19);
    }
    EXPECT_EQ(IoPriority(office), kLowDisk) << "its start does not compete for the disk";

    QElapsedTimer t;
    t.start();
    std::thread print([&] { PrintOnce(QStringLiteral("起動直後の印刷")); });
    const bool raised = WaitFor([&] { return (!AutogroupsOn() || GroupNice(server) == 0) && IoPriority(office) == 0; }, 5000);
    ::kill(static_cast<pid_t>(office), SIGCONT);
    print.join();
    const double took = static_cast<double>(t.elapsed()) / 1000.0;
    EXPECT_TRUE(raised) << "nice " << GroupNice(server) << ", disk priority " << IoPriority(office);
    EXPECT_EQ(plat::office::ServerProcessId(), server);
    ASSERT_EQ(fixtures::ScopedStandInPrinter::Jobs().size(), 1);
    EXPECT_TRUE(fixtures::PdfText(fixtures::ScopedStandInPrinter::Jobs()[0][QStringLiteral("pdf")]).contains(QStringLiteral("起動直後の印刷")));
    EXPECT_LT(took, 2 * cold + 20) << "cold conversion " << cold << " s";
}

// A server that is killed is started again by the bar, at low priority, so that a letter program
// started afterwards finds the office ready: its first print starts no office process. What the
// killed server left (its profile with the office's temporary files) is removed.
TEST_F(OfficeServer, TheBarStartsAKilledServerAgainAndTheNextLetterProgramPrintsWarm) {
    plat::office::WarmUp(true);   // this test program is the bar
    PrintOnce(QStringLiteral("朝の一枚"));
    const long first = plat::office::ServerProcessId();
    ASSERT_GT(first, 0);
    const long firstOffice = OfficeOf(first);
    ASSERT_GT(firstOffice, 0);
    const QString profile = ProfileOf(firstOffice);
    ASSERT_TRUE(QDir(profile).exists()) << profile.toStdString();
    EXPECT_TRUE(WaitFor([&] { return !QDir(profile + QStringLiteral("/tmp")).entryList({QStringLiteral("lu*.tmp")}, QDir::Dirs).isEmpty(); }, 60000))
        << "the office's own temporary files are kept with its profile";

    ::kill(static_cast<pid_t>(first), SIGKILL);
    long second = 0, office = 0;
    // Started again at low priority; its disk priority is the default again once it is ready.
    ASSERT_TRUE(WaitFor([&] { return (second = plat::office::ServerProcessId()) > 0 && second != first && (office = OfficeOf(second)) > 0; }, 60000));
    EXPECT_EQ(IoPriority(office), kLowDisk);
    ASSERT_TRUE(WaitFor([&] { return (office = OfficeOf(second)) > 0 && IoPriority(office) == 0; }, 120000));

    OtherProgram letters([&] {
        PrintOnce(QStringLiteral("次のプログラム"));
        return plat::office::ServerProcessId();
    });
    EXPECT_EQ(letters.Result(), second) << "the letter program used the bar's server";
    EXPECT_EQ(OfficeOf(second), office) << "its first print started no office process";
    EXPECT_TRUE(WaitFor([&] { return !QDir(profile).exists(); }, 30000)) << profile.toStdString();
    EXPECT_EQ(fixtures::ScopedStandInPrinter::Jobs().size(), 2);
}

// A stopped server holds its socket and even accepts, but never answers: neither an open letter
// program (its request already sent) nor a new one (waiting for the greeting) waits for it longer
// than a cold conversion and a few seconds; the stuck server is ended and replaced.
TEST_F(OfficeServer, AStoppedServerIsReplacedAndNoPrintWaitsForItLongerThanAColdConversion) {
    const double cold = ColdSeconds(env.local(QStringLiteral("c:\\work\\small.xls")));
    PrintOnce(QStringLiteral("一枚目"));
    const long stuck = plat::office::ServerProcessId();
    ASSERT_GT(stuck, 0);

    // A new letter program: it connects, gets no greeting.
    ::kill(static_cast<pid_t>(stuck), SIGSTOP);
    QElapsedTimer t;
    t.start();
    long other = 0;
    {
        OtherProgram letters([&] {
            PrintOnce(QStringLiteral("新しいプログラム"));
            return plat::office::ServerProcessId();
        });
        other = letters.Result();
    }
    const double firstTook = static_cast<double>(t.elapsed()) / 1000.0;
    EXPECT_GT(other, 0);
    EXPECT_NE(other, stuck);
    EXPECT_TRUE(WaitFor([&] { return !Alive(stuck); }, 10000)) << "the stuck server was ended";
    EXPECT_LT(firstTook, 2 * cold + 30) << "cold conversion " << cold << " s";

    // This (open) program's next print finds the new server; then that one stops while it is
    // asked: the print falls back to a cold conversion.
    PrintOnce(QStringLiteral("二枚目"));
    const long next = plat::office::ServerProcessId();
    ASSERT_GT(next, 0);
    ::kill(static_cast<pid_t>(next), SIGSTOP);
    t.restart();
    PrintOnce(QStringLiteral("三枚目"));
    const double thirdTook = static_cast<double>(t.elapsed()) / 1000.0;
    EXPECT_LT(thirdTook, cold + 30) << "cold conversion " << cold << " s";
    EXPECT_TRUE(WaitFor([&] { return !Alive(next); }, 10000));

    const auto jobs = fixtures::ScopedStandInPrinter::Jobs();
    ASSERT_EQ(jobs.size(), 4);
    const QStringList expected = {QStringLiteral("一枚目"), QStringLiteral("新しいプログラム"), QStringLiteral("二枚目"), QStringLiteral("三枚目")};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(fixtures::PdfText(jobs[i][QStringLiteral("pdf")]).contains(expected[i])) << i;
}

// Servers that are gone leave no profile: one ended by the desktop session (SIGTERM) removes its
// own on the way out, with its office process, even while a program is connected; one killed
// leaves it to the next start of a program, which removes it as it removes working copies.
TEST_F(OfficeServer, ServersThatAreGoneLeaveNoProfile) {
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        PrintOnce(QStringLiteral("残り物"));
        const long server = plat::office::ServerProcessId();
        const long office = OfficeOf(server);
        ASSERT_GT(office, 0);
        const QString profile = ProfileOf(office);
        ASSERT_TRUE(QDir(profile).exists());
        ::kill(static_cast<pid_t>(server), signal);
        EXPECT_TRUE(WaitFor([&] { return !Alive(server) && !Alive(office); }, 30000));
        if (signal == SIGKILL) {
            EXPECT_TRUE(QDir(profile).exists()) << "nothing ran to remove it yet";
            plat::office::WarmUp();   // a program starts
        }
        EXPECT_TRUE(WaitFor([&] { return !QDir(profile).exists(); }, 10000)) << profile.toStdString();
        plat::office::StopServer();
    }
}

// An office process that hangs in a conversion under a server that still answers: the server says
// each second that it converts, so it is not taken for stuck; after a few seconds a cold
// conversion beside it prints the letter. When the office comes back, its late answer is dropped
// and the next print is the warm server's again.
TEST_F(OfficeServer, AConversionThatHangsGetsAColdOneBesideIt) {
    const double cold = ColdSeconds(env.local(QStringLiteral("c:\\work\\small.xls")));
    PrintOnce(QStringLiteral("一枚目"));
    const long server = plat::office::ServerProcessId();
    const long office = OfficeOf(server);
    ASSERT_GT(office, 0);
    ::kill(static_cast<pid_t>(office), SIGSTOP);
    QElapsedTimer t;
    t.start();
    PrintOnce(QStringLiteral("止まった間に"));
    const double took = static_cast<double>(t.elapsed()) / 1000.0;
    ::kill(static_cast<pid_t>(office), SIGCONT);
    EXPECT_LT(took, cold + 30) << "cold conversion " << cold << " s";
    EXPECT_EQ(plat::office::ServerProcessId(), server) << "a server that answers is not replaced";
    PrintOnce(QStringLiteral("戻った後"));
    EXPECT_EQ(plat::office::ServerProcessId(), server);
    EXPECT_EQ(OfficeOf(server), office);
    const auto jobs = fixtures::ScopedStandInPrinter::Jobs();
    ASSERT_EQ(jobs.size(), 3);
    const QStringList expected = {QStringLiteral("一枚目"), QStringLiteral("止まった間に"), QStringLiteral("戻った後")};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fixtures::PdfText(jobs[i][QStringLiteral("pdf")]).contains(expected[i])) << i;
}
