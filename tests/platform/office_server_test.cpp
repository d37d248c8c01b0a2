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
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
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
