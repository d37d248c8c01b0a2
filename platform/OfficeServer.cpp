#include "platform/OfficeServer.h"

#include "platform/Error.h"
#include "platform/HiddenFiles.h"
#include "platform/OfficePackage.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace plat::office {

namespace {

const QString kCannotPrint = QStringLiteral("印刷できません。");
constexpr int kRequestLimitMs = 180000;  // a cold conversion of its own
constexpr int kServerStartLimitMs = 30000;  // a new server answering on its socket
// A server says something within this time: its greeting, and while it works on a request a
// word each second. One that says nothing for this long is stuck (stopped, or hung with its
// socket still accepting), and is ended and replaced.
constexpr int kAnswerGapMs = 5000;
// A conversion that the office process has worked on for this time without finishing (a warm
// one takes well under a second) gets a cold conversion of its own beside it, and the first of
// the two to finish is printed. While the office process is still starting, a cold conversion
// would only have to start one too: it is started beside only after kRaceLimitMs.
constexpr int kRaceAfterMs = 6000;
constexpr int kRaceLimitMs = 45000;
const char* const kShownMarker = ".lumora-shown-by";
const QString kWorkRoot = QStringLiteral("c:\\Windows\\Temp\\Lumora");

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

// A folder only this user can use, for the session's socket: the runtime folder of the login
// session where there is one, else one of our own under /tmp. "" when neither is safe.
QString RuntimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && !PrivateFolder(xdg).isEmpty()) return QFile::decodeName(xdg);
    return PrivateFolder("/tmp/lumora-" + QByteArray::number(::getuid()));
}

// The session this program belongs to: its X display (or none) and its drive tree.
QString SocketPathFor(bool display) {
    const QString folder = RuntimeFolder();
    if (folder.isEmpty()) return QString();
    QString screen = QStringLiteral("none");
    if (display) {
        screen = qEnvironmentVariable("DISPLAY");
        if (screen.isEmpty()) screen = qEnvironmentVariable("WAYLAND_DISPLAY");
        screen.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.]")), QStringLiteral("_"));
    }
    const QByteArray tree = QCryptographicHash::hash(Root().toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return folder + QStringLiteral("/lumora-office-") + screen.left(40) + QLatin1Char('-') + QString::fromLatin1(tree) + QStringLiteral(".sock");
}

// A conversion of its own, for machines where the server cannot run and for a print that cannot
// wait for the server any longer. False with why; cancel (when given) ends it early.
bool ColdConvertTo(const QString& soffice, const QString& localFile, const QString& pdfPath, QString* why,
                   const std::atomic<bool>* cancel = nullptr) {
    static std::atomic<int> runs{0};
    const QString work = QFileInfo(pdfPath).absolutePath() + QStringLiteral("/.cold-%1-%2").arg(QCoreApplication::applicationPid()).arg(++runs);
    QDir(work).removeRecursively();
    QDir().mkpath(work + QStringLiteral("/profile"));
    QProcess p;
    p.setProgram(soffice);
    p.setArguments({QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work + QStringLiteral("/profile")).toString(),
                    QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                    QStringLiteral("pdf"), QStringLiteral("--outdir"), work, localFile});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), work);   // its own temporary files go with the folder
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    // A group of its own: the office program's launcher starts the office process as a child, and
    // an early end (a race lost, no answer) must end that one too.
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.start();
    const auto fail = [&](const QString& text) {
        QDir(work).removeRecursively();
        *why = text;
        return false;
    };
    if (!p.waitForStarted(10000)) return fail(QStringLiteral("オフィスプログラムを起動できません。"));
    const long long until = NowMs() + kRequestLimitMs;
    bool finished = false;
    while (!(finished = p.waitForFinished(100)) && NowMs() < until && !(cancel && cancel->load())) {
    }
    if (!finished) {
        if (p.processId() > 0) ::kill(-static_cast<pid_t>(p.processId()), SIGKILL);
        p.kill();
        p.waitForFinished(5000);
        return fail(cancel && cancel->load() ? QString() : QStringLiteral("オフィスプログラムが応答しません。"));
    }
    const QString made = work + QLatin1Char('/') + QFileInfo(localFile).completeBaseName() + QStringLiteral(".pdf");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || QFileInfo(made).size() == 0)
        return fail(QStringLiteral("PDF に変換できませんでした。"));
    // Renamed over whatever a late answer of the server may have put there: the same letter.
    if (::rename(QFile::encodeName(made).constData(), QFile::encodeName(pdfPath).constData()) != 0)
        return fail(QStringLiteral("PDF に変換できませんでした。"));
    QDir(work).removeRecursively();
    return true;
}

void ColdConvert(const QString& soffice, const QString& localFile, const QString& pdfPath) {
    QString why;
    if (!ColdConvertTo(soffice, localFile, pdfPath, &why)) Raise1004(kCannotPrint + why);
}

// A cold conversion run beside a request to the server, on a thread of its own: whichever ends
// first prints. fd() becomes readable when it has ended.
class ColdRun {
public:
    ColdRun(const QString& soffice, const QString& localFile, const QString& pdfPath) : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        thread_ = std::thread([this, soffice, localFile, pdfPath] {
            QString why;
            ok_ = ColdConvertTo(soffice, localFile, pdfPath, &why, &cancel_);
            why_ = why;
            done_ = true;
            const uint64_t one = 1;
            if (fd_ >= 0 && ::write(fd_, &one, sizeof one) < 0) {
            }
        });
    }
    ~ColdRun() {
        cancel_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    bool Done() const { return done_; }
    bool Ok() const { return ok_; }
    QString Why() const { return done_ ? why_ : QString(); }
    void Wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    int fd_;
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> done_{false};
    std::atomic<bool> ok_{false};
    QString why_;
};

// This program's connection to the session's server.
class Server {
public:
    Server() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Server() {
        stopping_ = true;
        Wake();
        if (keeper_.joinable()) keeper_.join();
        Close();
        RemoveOwnWorkingFolders();
    }

    enum class Reach { Ok, Unavailable };

    // Connects to the session's server, starting one when none answers, and in place of one that
    // holds the socket but does not greet within seconds (stuck: it is ended). Unavailable with
    // why when it cannot run here.
    Reach Ensure(bool display, QString* why) {
        const QString path = SocketPathFor(display);
        if (path.isEmpty()) {
            *why = QStringLiteral("no folder for the socket");
            return Reach::Unavailable;
        }
        if (fd_ >= 0 && path == path_ && !PeerClosed()) return Reach::Ok;
        Close();
        const QString script = HelperScript();
        const QString python = Python();
        if (script.isEmpty() || python.isEmpty()) {
            *why = QStringLiteral("no helper");
            return Reach::Unavailable;
        }
        bool fresh = false;
        if (Connect(path)) {
            if (Greet(kAnswerGapMs)) return Ready(path, why) ? Reach::Ok : Reach::Unavailable;
            // It holds the socket and accepts, but does not answer: it is stuck, and is replaced.
            EndStuck();
            Close();
        }
        {
            // One program starts it: the others wait on the lock and then find it.
            const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
            const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lock < 0) {
                *why = QString::fromLocal8Bit(std::strerror(errno));
                return Reach::Unavailable;
            }
            const long long until = NowMs() + kServerStartLimitMs;
            while (::flock(lock, LOCK_EX | LOCK_NB) != 0 && NowMs() < until && !stopping_) usleep(20000);
            bool started = Connect(path);
            if (started && !Greet(kAnswerGapMs)) {
                EndStuck();
                Close();
                started = false;
            }
            if (!started && !stopping_) {
                Spawn(python, script, path, display);
                fresh = true;
                while (!(started = Connect(path)) && NowMs() < until && !stopping_) usleep(25000);
            }
            const bool greeted = started && (!fresh || Greet(kServerStartLimitMs));
            ::flock(lock, LOCK_UN);
            ::close(lock);
            if (!greeted) {
                Close();
                *why = QStringLiteral("オフィスプログラムを起動できません。");
                return Reach::Unavailable;
            }
        }
        return Ready(path, why) ? Reach::Ok : Reach::Unavailable;
    }

    // Sends one line; false when the server has gone.
    bool Send(const QJsonObject& req) {
        const QByteArray line = QJsonDocument(req).toJson(QJsonDocument::Compact) + '\n';
        const char* p = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t n = ::send(fd_, p, static_cast<size_t>(left), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                Close();
                return false;
            }
            p += n;
            left -= n;
        }
        return true;
    }

    // A request with a new id; 0 when the server has gone.
    qint64 Ask(QJsonObject req) {
        const qint64 id = ++lastId_;
        req.insert(QStringLiteral("id"), id);
        return Send(req) ? id : 0;
    }

    enum class Wait { Answer, Gone, Stuck, Other, Limit, Beat };

    // Waits for the answer to request id: Answer (in *out), Gone (the server ended), Stuck (no
    // word from it, not even that it works on the request, for kAnswerGapMs), Other (otherFd
    // became readable first) or Limit (untilMs reached). Heartbeats and late answers to earlier
    // requests are read and dropped; with beats, a heartbeat is handed over (Beat, in *out).
    Wait AwaitAnswer(qint64 id, QJsonObject* out, int otherFd = -1, long long untilMs = 0, bool beats = false) {
        long long heard = NowMs();
        for (;;) {
            QJsonObject line;
            if (TakeLine(&line)) {
                heard = NowMs();
                if (static_cast<qint64>(line.value(QStringLiteral("id")).toDouble()) != id) continue;   // a late answer
                *out = line;
                if (line.contains(QStringLiteral("wait"))) {   // it works on it
                    if (beats) return Wait::Beat;
                    continue;
                }
                return Wait::Answer;
            }
            if (fd_ < 0 || stopping_) return Wait::Gone;
            const long long now = NowMs();
            if (now - heard >= kAnswerGapMs) return Wait::Stuck;
            long long next = heard + kAnswerGapMs;
            if (untilMs > 0) {
                if (now >= untilMs) return Wait::Limit;
                next = std::min(next, untilMs);
            }
            pollfd pfd[2] = {{fd_, POLLIN, 0}, {otherFd, POLLIN, 0}};
            const int r = ::poll(pfd, otherFd >= 0 ? 2 : 1, static_cast<int>(std::max(1LL, next - now)));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return Wait::Gone;
            if (otherFd >= 0 && (pfd[1].revents & POLLIN)) return Wait::Other;
            if (r == 0 || !(pfd[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (!ReadMore()) {
                Close();
                return Wait::Gone;
            }
        }
    }

    // One request; false with why when it failed. broken is set when the server itself is gone
    // or stuck (and then ended).
    bool Request(const QJsonObject& req, QString* why, bool* broken) {
        *broken = false;
        QJsonObject answer;
        const qint64 id = Ask(req);
        const Wait w = id ? AwaitAnswer(id, &answer) : Wait::Gone;
        if (w != Wait::Answer) {
            *broken = true;
            if (w == Wait::Stuck) EndStuck();
            if (why->isEmpty()) *why = QStringLiteral("オフィスプログラムが応答しません。");
            Close();
            return false;
        }
        if (answer.value(QStringLiteral("ok")).toBool()) return true;
        *why = answer.value(QStringLiteral("error")).toString();
        return false;
    }

    bool Connected() const { return fd_ >= 0; }
    long Pid() const { return fd_ >= 0 ? pid_ : 0; }
    const QString& Path() const { return path_; }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        pid_ = 0;
        buffer_.clear();
    }

    // The server on the connection does not answer: it is ended with its office process (its
    // process group, as it runs in a session of its own), so that its socket is free for a new
    // one. Only a server of this user on this socket is ended.
    void EndStuck() {
        if (fd_ < 0) return;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0 || cred.uid != ::getuid()) return;
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(cred.pid));
        if (!cmd.open(QIODevice::ReadOnly) || !cmd.readAll().split('\0').contains(QFile::encodeName(connectedPath_))) return;
        if (::getpgid(cred.pid) == cred.pid) ::kill(-cred.pid, SIGKILL);
        ::kill(cred.pid, SIGKILL);
    }

    // The warm-up, and for the bar the session's server kept running, on a thread of its own.
    void RequestWarmUp(bool display, bool keep) {
        if (stopping_) return;
        {
            std::lock_guard<std::mutex> g(keeperMutex_);
            display_ = display;
            if (keep) keep_ = true;
            warmWanted_ = true;
            if (!keeper_.joinable()) keeper_ = std::thread([this] { Keep(); });
        }
        Wake();
    }
    void StopKeeping() {
        keep_ = false;
        Wake();
    }
    bool Stopping() const { return stopping_; }

    // In the child of a fork (tests, benchmarks that play a second program): nothing of the
    // parent's connection and threads is used; the child reaches the server on its own.
    void ForgetAfterFork() {
        new (&keeper_) std::thread();
        new (&keeperMutex_) std::mutex();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        pid_ = 0;
        buffer_.clear();
        if (wake_ >= 0) ::close(wake_);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        keep_ = false;
        warmWanted_ = false;
    }

private:
    void Wake() {
        const uint64_t one = 1;
        if (wake_ >= 0 && ::write(wake_, &one, sizeof one) < 0) {
        }
    }

    void Keep();

    bool Greet(int limitMs) {
        const long long until = NowMs() + limitMs;
        for (;;) {
            if (TakeLine(&hello_)) return true;
            const long long left = until - NowMs();
            if (left <= 0 || fd_ < 0 || stopping_) return false;
            pollfd pfd{fd_, POLLIN, 0};
            const int r = ::poll(&pfd, 1, static_cast<int>(std::min(left, 200LL)));   // the program's end is seen
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return false;
            if (r == 0) continue;
            if (!ReadMore()) return false;
        }
    }

    // Its first line says whether it can work (the UNO bridge may be missing).
    bool Ready(const QString& path, QString* why) {
        path_ = path;
        if (!hello_.value(QStringLiteral("ok")).toBool()) {
            *why = hello_.value(QStringLiteral("error")).toString();
            Close();
            return false;
        }
        pid_ = static_cast<long>(hello_.value(QStringLiteral("pid")).toDouble());
        return true;
    }

    bool TakeLine(QJsonObject* out) {
        const qsizetype nl = buffer_.indexOf('\n');
        if (nl < 0) return false;
        const QByteArray line = buffer_.left(nl);
        buffer_.remove(0, nl + 1);
        *out = QJsonDocument::fromJson(line).object();
        return true;
    }

    bool ReadMore() {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buffer_.append(chunk, n);
            return true;
        }
    }

    bool Connect(const QString& path) {
        const QByteArray p = QFile::encodeName(path);
        sockaddr_un addr{};
        if (p.size() >= static_cast<qsizetype>(sizeof addr.sun_path)) return false;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return false;
        }
        fd_ = fd;
        connectedPath_ = path;
        buffer_.clear();
        return true;
    }

    // Whether the server closed the connection (it ended) while nothing was asked.
    bool PeerClosed() {
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, 0) <= 0) return false;
        if (pfd.revents & (POLLHUP | POLLERR)) return true;
        char c;
        return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    // Starts the server detached: a session of its own (so neither a terminal's keys nor the end
    // of this program reach it), reaped by the system, not by us.
    static void Spawn(const QString& python, const QString& script, const QString& path, bool display) {
        const QString soffice = OfficeProgram();
        // Its profile goes into the folder of working copies (removed as they are, when it is gone).
        const QString work = ToLocal(kWorkRoot);
        // Everything the children need is prepared before the fork: only system calls after it.
        std::vector<std::string> args = {QFile::encodeName(python).toStdString(), QFile::encodeName(script).toStdString(),
                                         QFile::encodeName(soffice).toStdString(), QFile::encodeName(path).toStdString(),
                                         display ? "1" : "0"};
        if (!work.isEmpty()) args.push_back(QFile::encodeName(work).toStdString());
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t pid = fork();
        if (pid == 0) {
            ::setsid();
            if (fork() != 0) _exit(0);
            if (devnull >= 0) {
                dup2(devnull, 0);
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            // Nothing else of this program (its pipes, its locks) stays open in the server.
            ::close_range(3, ~0U, 0);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (devnull >= 0) ::close(devnull);
        if (pid > 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    int fd_ = -1;
    long pid_ = 0;
    qint64 lastId_ = 0;
    QString path_;
    QString connectedPath_;
    QByteArray buffer_;
    QJsonObject hello_;
    int wake_ = -1;
    std::thread keeper_;
    std::mutex keeperMutex_;
    bool display_ = false;
    std::atomic<bool> keep_{false};
    std::atomic<bool> warmWanted_{false};
    std::atomic<bool> stopping_{false};
};

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

Server& TheServer() {
    static Server s;
    static const bool forks = [] {
        ::pthread_atfork(nullptr, nullptr, [] {
            new (&Lock()) std::mutex();
            TheServer().ForgetAfterFork();
        });
        return true;
    }();
    (void)forks;
    return s;
}

// The keeper: warms the session's server up when asked, and where the program keeps it for the
// session (the bar), starts it again at low priority when it has died or was ended as stuck.
void Server::Keep() {
    int pidfd = -1;
    long long sweepAt = 0;   // leftovers of a server that died are removed once its office has gone
    for (;;) {
        if (stopping_) break;
        uint64_t n = 0;
        if (::read(wake_, &n, sizeof n) < 0) {
        }
        bool warm = warmWanted_.exchange(false);
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) {
                ::close(pidfd);
                pidfd = -1;
                if (keep_ && !stopping_) {
                    warm = true;
                    sweepAt = NowMs() + 10000;
                }
            }
        }
        if (pidfd >= 0 && !keep_) {
            ::close(pidfd);
            pidfd = -1;
        }
        if (warm && !stopping_) {
            std::lock_guard<std::mutex> guard(Lock());
            QString why;
            if (Ensure(display_, &why) == Reach::Ok) {
                QJsonObject req;
                req.insert(QStringLiteral("op"), QStringLiteral("warm"));
                Send(req);   // no answer: the server starts the office process in its own time
                if (keep_ && pidfd < 0) pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid_), 0));
            }
        }
        if (stopping_) break;
        long long timeout = -1;
        if (sweepAt > 0) {
            timeout = std::max(0LL, sweepAt - NowMs());
            if (timeout == 0) {
                sweepAt = 0;
                RemoveLeftWorkingFolders();
                timeout = -1;
            }
        }
        pollfd p[2] = {{wake_, POLLIN, 0}, {pidfd, POLLIN, 0}};
        const int r = ::poll(p, pidfd >= 0 ? 2 : 1, static_cast<int>(timeout));
        if (r < 0 && errno != EINTR) usleep(100000);
    }
    if (pidfd >= 0) ::close(pidfd);
}

// What became of a request to the server.
enum class Outcome { Done, Refused, Unavailable, Broken };

// Runs a request on the session's server, reaching (or starting) it as needed. Refused with why
// when the office program refused it, Unavailable when the server cannot run on this machine,
// Broken when the server died or was stuck (and was ended) under the request.
Outcome Run(bool display, const QJsonObject& req, QString* why) {
    Server& s = TheServer();
    for (int attempt = 0; attempt < 2; ++attempt) {
        why->clear();
        if (s.Ensure(display, why) != Server::Reach::Ok) return Outcome::Unavailable;
        bool broken = false;
        if (s.Request(req, why, &broken)) return Outcome::Done;
        if (!broken) return Outcome::Refused;   // the office program refused the file: no second try
    }
    return Outcome::Broken;
}

// The first paint of any window of the program starts the warm-up, once.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QObject* parent, bool keep) : QObject(parent), keep_(keep) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Queued: it runs once the paint has been handed to the display.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [keep = keep_] { WarmUp(keep); }, Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    bool keep_;
};

// Working folders of this program: "<pid>-<n>" under the work root.
QString WorkRootLocal() { return ToLocal(kWorkRoot); }

long OwnerPid(const QString& name) {
    bool ok = false;
    const long pid = name.section(QLatin1Char('-'), 0, 0).toLong(&ok);
    return ok && name.contains(QLatin1Char('-')) ? pid : 0;
}

// The server that shows a copy of the folder (0 when none).
long ShownBy(const QString& localFolder) {
    QFile f(localFolder + QLatin1Char('/') + QLatin1String(kShownMarker));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.readAll().trimmed().toLong();
}

void RemoveFolders(bool own) {
    const QDir root(WorkRootLocal());
    if (!root.exists()) return;
    const long me = QCoreApplication::applicationPid();
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const long pid = OwnerPid(name);
        if (pid <= 0) continue;
        if (own ? pid != me : (pid == me || PidAlive(pid))) continue;
        const QString folder = root.filePath(name);
        if (PidAlive(ShownBy(folder))) continue;   // the server removes it when its window closes
        QDir(folder).removeRecursively();
    }
}

} // namespace

QString NewWorkingFolder() {
    static std::atomic<int> counter{0};
    const QString folder = kWorkRoot + QStringLiteral("\\%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    return CreateFolder(folder) ? folder : QString();
}

void RemoveWorkingFolder(const QString& winFolder) {
    if (!winFolder.isEmpty()) QDir(ToLocal(winFolder)).removeRecursively();
}

void RemoveOwnWorkingFolders() { RemoveFolders(true); }
void RemoveLeftWorkingFolders() { RemoveFolders(false); }

void ConvertThroughServer(const QString& localFile, const QString& pdfPath) {
    const QString soffice = OfficeProgram();
    if (soffice.isEmpty()) Raise1004(kCannotPrint + QStringLiteral("オフィスプログラム (LibreOffice) がインストールされていません。"));
    const bool display = HasDisplay();
    bool rewarm = false;
    RunBesideWindows([&] {
        std::lock_guard<std::mutex> guard(Lock());
        QFile::remove(pdfPath);
        QJsonObject req;
        req.insert(QStringLiteral("op"), QStringLiteral("convert"));
        req.insert(QStringLiteral("in"), QFileInfo(localFile).absoluteFilePath());
        req.insert(QStringLiteral("out"), QFileInfo(pdfPath).absoluteFilePath());
        Server& s = TheServer();
        const long long began = NowMs();
        std::unique_ptr<ColdRun> cold;
        const auto startCold = [&] {
            if (!cold) cold = std::make_unique<ColdRun>(soffice, localFile, pdfPath);
        };
        // The print is the cold conversion's now.
        const auto byCold = [&] {
            startCold();
            cold->Wait();
            if (cold->Ok()) return;
            QFile::remove(pdfPath);
            Raise1004(kCannotPrint + cold->Why());
        };
        QString why;
        for (int attempt = 0; attempt < 2; ++attempt) {
            why.clear();
            if (s.Ensure(display, &why) != Server::Reach::Ok) {
                if (cold) return byCold();
                ColdConvert(soffice, localFile, pdfPath);   // no server here
                return;
            }
            const qint64 id = s.Ask(req);
            if (id == 0) continue;   // it ended between two prints: a new one
            for (;;) {
                QJsonObject answer;
                const bool racing = cold != nullptr;   // at most one cold conversion beside it
                const bool watching = racing && !cold->Done();
                const Server::Wait w = s.AwaitAnswer(id, &answer, watching ? cold->fd() : -1, racing ? 0 : began + kRaceLimitMs, !racing);
                if (w == Server::Wait::Beat) {
                    // Converting for long in an office process that is up: it may hang.
                    if (answer.value(QStringLiteral("wait")).toString() == QLatin1String("convert") &&
                        answer.value(QStringLiteral("for")).toDouble() * 1000 >= kRaceAfterMs)
                        startCold();
                    continue;
                }
                if (w == Server::Wait::Limit) {
                    startCold();   // a start that takes this long may never end
                    continue;
                }
                if (w == Server::Wait::Other) {
                    if (cold->Ok()) return;   // the server's late answer is dropped with the next request
                    continue;                 // the cold one failed: the server may still make it
                }
                if (w == Server::Wait::Answer) {
                    if (answer.value(QStringLiteral("ok")).toBool() && QFileInfo(pdfPath).size() > 0) return;
                    if (cold && cold->Done() && cold->Ok()) return;
                    why = answer.value(QStringLiteral("ok")).toBool() ? QStringLiteral("PDF が作られませんでした。")
                                                                     : answer.value(QStringLiteral("error")).toString();
                    if (cold && !cold->Done()) return byCold();
                    QFile::remove(pdfPath);
                    Raise1004(kCannotPrint + QStringLiteral("PDF に変換できませんでした。") + (why.isEmpty() ? QString() : QStringLiteral("\n") + why));
                }
                // Stuck or gone under the request: no more waiting for it. It is replaced (in the
                // background, at low priority) for the next print.
                if (w == Server::Wait::Stuck) s.EndStuck();
                s.Close();
                rewarm = true;
                if (cold && cold->Done() && !cold->Ok()) cold.reset();   // failed already: once more
                return byCold();
            }
        }
        byCold();
    });
    if (rewarm) TheServer().RequestWarmUp(display, false);
}

bool ShowThroughServer(const QString& localFile, bool maximize, const QString& workingFolder) {
    if (!HasDisplay()) return false;
    if (OfficeProgram().isEmpty()) return false;
    bool shown = false;
    RunBesideWindows([&] {
        std::lock_guard<std::mutex> guard(Lock());
        QJsonObject req;
        req.insert(QStringLiteral("op"), QStringLiteral("show"));
        req.insert(QStringLiteral("in"), QFileInfo(localFile).absoluteFilePath());
        req.insert(QStringLiteral("maximize"), maximize);
        if (!workingFolder.isEmpty()) req.insert(QStringLiteral("remove"), QFileInfo(workingFolder).absoluteFilePath());
        QString why;
        // A file the office process refused goes to the desktop's opener, which may know better.
        shown = Run(true, req, &why) == Outcome::Done;
    });
    return shown;
}

void MaximizeThroughServer(const QString& localFile) {
    std::lock_guard<std::mutex> guard(Lock());
    Server& s = TheServer();
    if (!s.Connected()) return;
    QJsonObject req;
    req.insert(QStringLiteral("op"), QStringLiteral("maximize"));
    req.insert(QStringLiteral("in"), QFileInfo(localFile).absoluteFilePath());
    QString why;
    bool broken = false;
    s.Request(req, &why, &broken);   // a window the user closed meanwhile is no fault
}

void WarmUpAfterFirstPaint(bool keepForSession) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(new FirstPaintWatch(app, keepForSession));
}

void WarmUp(bool keepForSession) {
    RemoveLeftWorkingFolders();
    if (OfficeProgram().isEmpty()) return;
    TheServer().RequestWarmUp(HasDisplay(), keepForSession);
}

bool ServerRunning() {
    std::lock_guard<std::mutex> guard(Lock());
    return TheServer().Connected();
}

long ServerProcessId() {
    std::lock_guard<std::mutex> guard(Lock());
    return TheServer().Pid();
}

QString ServerSocketPath() { return SocketPathFor(HasDisplay()); }

void StopServer() {
    Server& s = TheServer();
    s.StopKeeping();
    std::lock_guard<std::mutex> guard(Lock());
    if (!s.Connected()) return;
    const long pid = s.Pid();
    QJsonObject req;
    req.insert(QStringLiteral("op"), QStringLiteral("bye"));
    QJsonObject answer;
    const qint64 id = s.Ask(req);
    const bool ending = id != 0 && s.AwaitAnswer(id, &answer, -1, NowMs() + 10000) == Server::Wait::Answer &&
                        answer.value(QStringLiteral("ending")).toBool();
    s.Close();
    if (!ending) return;
    const long long until = NowMs() + 20000;
    while (PidAlive(pid) && NowMs() < until) usleep(20000);
}

} // namespace plat::office
