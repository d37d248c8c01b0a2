#include "platform/OfficeServer.h"

#include "platform/Error.h"
#include "platform/OfficePackage.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace plat::office {

namespace {

const QString kCannotPrint = QStringLiteral("印刷できません。");
constexpr int kRequestLimitMs = 180000;  // one request, a start of the office process included

long long NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

QString HelperScript() {
    const QString env = qEnvironmentVariable("LUMORA_OFFICE_HELPER");
    if (!env.isEmpty()) return QFileInfo(env).isFile() ? env : QString();
    QString dir;
    if (QCoreApplication::instance()) dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty()) dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    const QString beside = QDir(dir).filePath(QStringLiteral("officeserver.py"));
    return QFileInfo(beside).isFile() ? beside : QString();
}

QString Python() {
    // The system's interpreter, which has the UNO bridge; a python3 earlier on PATH may not.
    if (QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()) return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

bool HasDisplay() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return false;
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("xcb") || p.startsWith(QLatin1String("wayland"));
}

// A conversion of its own, for machines where the server cannot run.
void ColdConvert(const QString& soffice, const QString& localFile, const QString& pdfPath) {
    const QString work = QFileInfo(pdfPath).absolutePath() + QStringLiteral("/.cold-") + QString::number(QCoreApplication::applicationPid());
    QDir(work).removeRecursively();
    QDir().mkpath(work + QStringLiteral("/profile"));
    QProcess p;
    p.setProgram(soffice);
    p.setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work + QStringLiteral("/profile")).toString(),
                    QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                    QStringLiteral("pdf"), QStringLiteral("--outdir"), work, localFile});
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    const auto fail = [&](const QString& why) {
        QDir(work).removeRecursively();
        Raise1004(kCannotPrint + why);
    };
    if (!p.waitForStarted(10000)) fail(QStringLiteral("オフィスプログラムを起動できません。"));
    if (!p.waitForFinished(kRequestLimitMs)) {
        p.kill();
        p.waitForFinished(5000);
        fail(QStringLiteral("オフィスプログラムが応答しません。"));
    }
    const QString made = work + QLatin1Char('/') + QFileInfo(localFile).completeBaseName() + QStringLiteral(".pdf");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || QFileInfo(made).size() == 0)
        fail(QStringLiteral("PDF に変換できませんでした。"));
    QFile::remove(pdfPath);
    if (!QFile::rename(made, pdfPath)) fail(QStringLiteral("PDF に変換できませんでした。"));
    QDir(work).removeRecursively();
}

// The helper process and this process's end of its socket.
class Server {
public:
    ~Server() { Stop(true); }

    // Starts the helper when none runs. False with why when it cannot run here.
    bool Ensure(const QString& soffice, QString* why) {
        if (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == 0) return true;
            pid_ = -1;   // reaped: it died
            CloseSocket();
        }
        const QString script = HelperScript();
        const QString python = Python();
        if (script.isEmpty() || python.isEmpty()) {
            *why = QStringLiteral("no helper");
            return false;
        }
        const QString base = QDir::tempPath() + QStringLiteral("/lumora-office-XXXXXX");
        QByteArray tmpl = QFile::encodeName(base);
        if (!mkdtemp(tmpl.data())) {
            *why = QStringLiteral("一時フォルダを作成できません。");
            return false;
        }
        profile_ = QFile::decodeName(tmpl);
        const QString pipe = QStringLiteral("lumora_office_%1_%2").arg(getpid()).arg(QFileInfo(profile_).fileName().mid(14));
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            QDir(profile_).removeRecursively();
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // Everything the child needs is prepared before the fork: only system calls after it.
        const std::string py = QFile::encodeName(python).toStdString();
        const std::vector<std::string> args = {py, QFile::encodeName(script).toStdString(), QFile::encodeName(soffice).toStdString(),
                                               QFile::encodeName(profile_).toStdString(), pipe.toStdString(),
                                               HasDisplay() ? "1" : "0"};
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(sv[1], 0);
            dup2(sv[1], 1);
            if (devnull >= 0) dup2(devnull, 2);
            // Its own process group, so a key pressed in a terminal reaches only this program.
            setpgid(0, 0);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (devnull >= 0) ::close(devnull);
        ::close(sv[1]);
        if (pid < 0) {
            ::close(sv[0]);
            QDir(profile_).removeRecursively();
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        pid_ = pid;
        fd_ = sv[0];
        buffer_.clear();
        shown_ = false;
        // Its first line says whether it can work (the UNO bridge may be missing).
        QJsonObject hello;
        if (!ReadAnswer(&hello, 20000) || !hello.value(QStringLiteral("ok")).toBool()) {
            *why = hello.value(QStringLiteral("error")).toString();
            Stop(false);
            return false;
        }
        return true;
    }

    // One request; false with why when it failed. broken is set when the helper itself is gone.
    bool Request(const QJsonObject& req, int limitMs, QString* why, bool* broken) {
        *broken = false;
        QByteArray line = QJsonDocument(req).toJson(QJsonDocument::Compact) + '\n';
        const char* p = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t n = ::send(fd_, p, static_cast<size_t>(left), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                *broken = true;
                Stop(false);
                return false;
            }
            p += n;
            left -= n;
        }
        QJsonObject answer;
        if (!ReadAnswer(&answer, limitMs)) {
            *broken = true;
            *why = QStringLiteral("オフィスプログラムが応答しません。");
            Stop(false);
            return false;
        }
        if (answer.value(QStringLiteral("ok")).toBool()) return true;
        *why = answer.value(QStringLiteral("error")).toString();
        return false;
    }

    void MarkShown() { shown_ = true; }
    bool Shown() const { return shown_; }
    bool Running() const { return pid_ > 0; }
    long Pid() const { return pid_ > 0 ? pid_ : 0; }

    // Ends the helper: closing its input tells it to end the office process and remove the
    // profile. At the program's end a helper that shows a window to the user is not waited for:
    // it stays until that window is closed.
    void Stop(bool atExit) {
        if (pid_ <= 0) {
            CloseSocket();
            return;
        }
        CloseSocket();
        const bool wait = !(atExit && shown_);
        const long long until = NowMs() + 15000;
        int status = 0;
        while (wait) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno != EINTR)) {
                pid_ = -1;
                break;
            }
            if (NowMs() > until) {
                // The helper's own end of the office process goes with it (parent-death signal).
                ::kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = -1;
                break;
            }
            usleep(20000);
        }
        if (!wait) {
            pid_ = -1;   // left to end with the user's window; init reaps it after this process
            return;
        }
        if (!profile_.isEmpty()) QDir(profile_).removeRecursively();
        profile_.clear();
    }

private:
    void CloseSocket() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool ReadAnswer(QJsonObject* out, int limitMs) {
        const long long until = NowMs() + limitMs;
        for (;;) {
            const qsizetype nl = buffer_.indexOf('\n');
            if (nl >= 0) {
                const QByteArray line = buffer_.left(nl);
                buffer_.remove(0, nl + 1);
                *out = QJsonDocument::fromJson(line).object();
                return !out->isEmpty();
            }
            const long long left = until - NowMs();
            if (left <= 0 || fd_ < 0) return false;
            pollfd pfd{fd_, POLLIN, 0};
            const int r = ::poll(&pfd, 1, static_cast<int>(left > 1000 ? 1000 : left));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return false;
            if (r == 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buffer_.append(chunk, n);
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    QByteArray buffer_;
    QString profile_;
    bool shown_ = false;
};

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

Server& TheServer() {
    static Server s;
    return s;
}

// Runs a request on the session's server, starting it (again) as needed. Returns false with
// unavailable set when the server cannot run on this machine.
bool Run(const QString& soffice, const QJsonObject& req, QString* why, bool* unavailable) {
    *unavailable = false;
    Server& s = TheServer();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!s.Ensure(soffice, why)) {
            *unavailable = true;
            return false;
        }
        bool broken = false;
        if (s.Request(req, kRequestLimitMs, why, &broken)) return true;
        if (!broken) return false;   // the office program refused the file: no second try
    }
    return false;
}

class BusyPointer {
public:
    BusyPointer() : on_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (on_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyPointer() {
        if (on_) QGuiApplication::restoreOverrideCursor();
    }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    bool on_;
};

} // namespace

void ConvertThroughServer(const QString& localFile, const QString& pdfPath) {
    const QString soffice = OfficeProgram();
    if (soffice.isEmpty()) Raise1004(kCannotPrint + QStringLiteral("オフィスプログラム (LibreOffice) がインストールされていません。"));
    BusyPointer busy;
    std::lock_guard<std::mutex> guard(Lock());
    QFile::remove(pdfPath);
    QJsonObject req;
    req.insert(QStringLiteral("op"), QStringLiteral("convert"));
    req.insert(QStringLiteral("in"), QFileInfo(localFile).absoluteFilePath());
    req.insert(QStringLiteral("out"), QFileInfo(pdfPath).absoluteFilePath());
    QString why;
    bool unavailable = false;
    if (Run(soffice, req, &why, &unavailable)) {
        if (QFileInfo(pdfPath).size() > 0) return;
        why = QStringLiteral("PDF が作られませんでした。");
    }
    if (unavailable) {
        ColdConvert(soffice, localFile, pdfPath);
        return;
    }
    QFile::remove(pdfPath);
    Raise1004(kCannotPrint + QStringLiteral("PDF に変換できませんでした。") + (why.isEmpty() ? QString() : QStringLiteral("\n") + why));
}

bool ShowThroughServer(const QString& localFile, bool maximize) {
    if (!HasDisplay()) return false;
    const QString soffice = OfficeProgram();
    if (soffice.isEmpty()) return false;
    BusyPointer busy;
    std::lock_guard<std::mutex> guard(Lock());
    QJsonObject req;
    req.insert(QStringLiteral("op"), QStringLiteral("show"));
    req.insert(QStringLiteral("in"), QFileInfo(localFile).absoluteFilePath());
    req.insert(QStringLiteral("maximize"), maximize);
    QString why;
    bool unavailable = false;
    if (Run(soffice, req, &why, &unavailable)) {
        TheServer().MarkShown();
        return true;
    }
    // A file the office process refused goes to the desktop's opener, which may know better.
    return false;
}

void MaximizeThroughServer(const QString& localFile) {
    std::lock_guard<std::mutex> guard(Lock());
    Server& s = TheServer();
    if (!s.Running() || !s.Shown()) return;
    QJsonObject req;
    req.insert(QStringLiteral("op"), QStringLiteral("maximize"));
    req.insert(QStringLiteral("in"), QFileInfo(localFile).absoluteFilePath());
    QString why;
    bool broken = false;
    s.Request(req, kRequestLimitMs, &why, &broken);   // a window the user closed meanwhile is no fault
}

bool ServerRunning() {
    std::lock_guard<std::mutex> guard(Lock());
    return TheServer().Running();
}

long ServerProcessId() {
    std::lock_guard<std::mutex> guard(Lock());
    return TheServer().Pid();
}

void StopServer() {
    std::lock_guard<std::mutex> guard(Lock());
    TheServer().Stop(false);
}

} // namespace plat::office
