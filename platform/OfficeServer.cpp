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

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace plat::office {

namespace {

const QString kCannotPrint = QStringLiteral("印刷できません。");
constexpr int kRequestLimitMs = 180000;  // one request, a start of the office process included
constexpr int kServerStartLimitMs = 30000;  // a new server answering on its socket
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

// This program's connection to the session's server.
class Server {
public:
    ~Server() {
        stopping_ = true;
        if (warm_.joinable()) warm_.join();
        Close();
        RemoveOwnWorkingFolders();
    }

    // Connects to the session's server, starting one when none answers. False with why when
    // it cannot run here.
    bool Ensure(bool display, QString* why) {
        const QString path = SocketPathFor(display);
        if (path.isEmpty()) {
            *why = QStringLiteral("no folder for the socket");
            return false;
        }
        if (fd_ >= 0 && path == path_ && !PeerClosed()) return true;
        Close();
        const QString script = HelperScript();
        const QString python = Python();
        if (script.isEmpty() || python.isEmpty()) {
            *why = QStringLiteral("no helper");
            return false;
        }
        if (!Connect(path)) {
            // One program starts it: the others wait on the lock and then find it.
            const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
            const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lock < 0) {
                *why = QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
            const long long until = NowMs() + kServerStartLimitMs;
            while (::flock(lock, LOCK_EX | LOCK_NB) != 0 && NowMs() < until && !stopping_) usleep(20000);
            bool started = Connect(path);
            if (!started && !stopping_) {
                Spawn(python, script, path, display);
                while (!(started = Connect(path)) && NowMs() < until && !stopping_) usleep(25000);
            }
            ::flock(lock, LOCK_UN);
            ::close(lock);
            if (!started) {
                *why = QStringLiteral("オフィスプログラムを起動できません。");
                return false;
            }
        }
        path_ = path;
        // Its first line says whether it can work (the UNO bridge may be missing).
        QJsonObject hello;
        if (!ReadAnswer(&hello, kRequestLimitMs) || !hello.value(QStringLiteral("ok")).toBool()) {
            *why = hello.value(QStringLiteral("error")).toString();
            Close();
            return false;
        }
        pid_ = static_cast<long>(hello.value(QStringLiteral("pid")).toDouble());
        return true;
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

    // One request; false with why when it failed. broken is set when the server itself is gone.
    bool Request(const QJsonObject& req, int limitMs, QString* why, bool* broken) {
        *broken = false;
        QJsonObject answer;
        if (!Send(req) || !ReadAnswer(&answer, limitMs)) {
            *broken = true;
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

    // Starts the warm-up on a thread of its own (at most one at a time).
    void StartWarmUp(std::function<void()> work) {
        if (stopping_) return;
        if (warm_.joinable()) warm_.join();
        warm_ = std::thread(std::move(work));
    }
    bool Stopping() const { return stopping_; }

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
            if (left <= 0 || fd_ < 0 || stopping_) return false;
            pollfd pfd{fd_, POLLIN, 0};
            const int r = ::poll(&pfd, 1, static_cast<int>(left > 500 ? 500 : left));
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

private:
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
        // Everything the children need is prepared before the fork: only system calls after it.
        const std::vector<std::string> args = {QFile::encodeName(python).toStdString(), QFile::encodeName(script).toStdString(),
                                               QFile::encodeName(soffice).toStdString(), QFile::encodeName(path).toStdString(),
                                               display ? "1" : "0"};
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
    QString path_;
    QByteArray buffer_;
    std::thread warm_;
    std::atomic<bool> stopping_{false};
};

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

Server& TheServer() {
    static Server s;
    return s;
}

// Runs a request on the session's server, reaching (or starting) it as needed. Returns false
// with unavailable set when the server cannot run on this machine.
bool Run(bool display, const QJsonObject& req, QString* why, bool* unavailable) {
    *unavailable = false;
    Server& s = TheServer();
    for (int attempt = 0; attempt < 2; ++attempt) {
        why->clear();
        if (!s.Ensure(display, why)) {
            *unavailable = true;
            return false;
        }
        bool broken = false;
        if (s.Request(req, kRequestLimitMs, why, &broken)) return true;
        if (!broken) return false;   // the office program refused the file: no second try
    }
    return false;
}

// The first paint of any window of the program starts the warm-up, once.
class FirstPaintWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Queued: it runs once the paint has been handed to the display.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { WarmUp(); }, Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }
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
    RunBesideWindows([&] {
        std::lock_guard<std::mutex> guard(Lock());
        QFile::remove(pdfPath);
        QJsonObject req;
        req.insert(QStringLiteral("op"), QStringLiteral("convert"));
        req.insert(QStringLiteral("in"), QFileInfo(localFile).absoluteFilePath());
        req.insert(QStringLiteral("out"), QFileInfo(pdfPath).absoluteFilePath());
        QString why;
        bool unavailable = false;
        if (Run(display, req, &why, &unavailable)) {
            if (QFileInfo(pdfPath).size() > 0) return;
            why = QStringLiteral("PDF が作られませんでした。");
        }
        if (unavailable) {
            ColdConvert(soffice, localFile, pdfPath);
            return;
        }
        QFile::remove(pdfPath);
        Raise1004(kCannotPrint + QStringLiteral("PDF に変換できませんでした。") + (why.isEmpty() ? QString() : QStringLiteral("\n") + why));
    });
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
        bool unavailable = false;
        // A file the office process refused goes to the desktop's opener, which may know better.
        shown = Run(true, req, &why, &unavailable);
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
    s.Request(req, kRequestLimitMs, &why, &broken);   // a window the user closed meanwhile is no fault
}

void WarmUpAfterFirstPaint() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(new FirstPaintWatch(app));
}

void WarmUp() {
    RemoveLeftWorkingFolders();
    if (OfficeProgram().isEmpty()) return;
    const bool display = HasDisplay();
    TheServer().StartWarmUp([display] {
        std::lock_guard<std::mutex> guard(Lock());
        Server& s = TheServer();
        QString why;
        if (s.Stopping() || !s.Ensure(display, &why)) return;
        QJsonObject req;
        req.insert(QStringLiteral("op"), QStringLiteral("warm"));
        s.Send(req);   // no answer: the server starts the office process in its own time
    });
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
    std::lock_guard<std::mutex> guard(Lock());
    Server& s = TheServer();
    if (!s.Connected()) return;
    const long pid = s.Pid();
    QJsonObject req;
    req.insert(QStringLiteral("op"), QStringLiteral("bye"));
    QJsonObject answer;
    const bool ending = s.Send(req) && s.ReadAnswer(&answer, 10000) && answer.value(QStringLiteral("ending")).toBool();
    s.Close();
    if (!ending) return;
    const long long until = NowMs() + 20000;
    while (PidAlive(pid) && NowMs() < until) usleep(20000);
}

} // namespace plat::office
