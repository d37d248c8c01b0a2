#include "platform/Process.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <exception>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace plat {

namespace {

// ---- the handle table -------------------------------------------------------------------

struct Entry {
    pid_t pid = 0;
    unsigned long long startTime = 0;   // field 22 of /proc/<pid>/stat, guards against a reused pid
};

std::mutex& TableMutex() {
    static std::mutex m;
    return m;
}

std::map<long, Entry>& Table() {
    static std::map<long, Entry> t;
    return t;
}

long& NextHandle() {
    static long h = 0;
    return h;
}

// Name, state letter and start time of a process from /proc/<pid>/stat, in one read; false when
// it is gone. The name is the kernel's short name: the file name the process was started from,
// cut to 15 bytes.
bool ReadStat(pid_t pid, char* state, unsigned long long* startTime, QByteArray* name = nullptr) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';
    // The name in parentheses may hold blanks and ")": the fields start after the last ")".
    const char* open = std::strchr(buf, '(');
    const char* close = std::strrchr(buf, ')');
    if (!open || !close || close < open || close + 2 >= buf + n) return false;
    if (name) *name = QByteArray(open + 1, close - open - 1);
    // Field 3 (state), then field 22 (start time) 19 fields further.
    const char* p = close + 2;
    *state = *p ? *p : '?';
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p, ' ');
        if (!p) return false;
        ++p;
    }
    *startTime = std::strtoull(p, nullptr, 10);
    return true;
}

bool EntryRunning(const Entry& e) {
    char state = 0;
    unsigned long long start = 0;
    if (!ReadStat(e.pid, &state, &start)) return false;
    if (start != e.startTime) return false;          // the id now belongs to another process
    return state != 'Z' && state != 'X' && state != 'x';
}

long AddHandle(pid_t pid) {
    char state = 0;
    unsigned long long start = 0;
    if (pid <= 0 || !ReadStat(pid, &state, &start)) {
        // The process ended before we looked: keep a handle that reads as ended.
        start = ~0ULL;
    }
    std::lock_guard<std::mutex> lock(TableMutex());
    long h = ++NextHandle();
    Table()[h] = Entry{pid, start};
    return h;
}

bool FindEntry(long handle, Entry* e) {
    std::lock_guard<std::mutex> lock(TableMutex());
    const auto it = Table().find(handle);
    if (it == Table().end()) return false;
    *e = it->second;
    return true;
}

// ---- starting -----------------------------------------------------------------------------

std::function<long(const QString&, const QString&)>& Opener() {
    static std::function<long(const QString&, const QString&)> f;
    return f;
}

std::function<void(unsigned)>& SleepHook() {
    static std::function<void(unsigned)> f;
    return f;
}

QStringList& StoredArgs() {
    static QStringList a;
    return a;
}

bool& ArgsStored() {
    static bool b = false;
    return b;
}

bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Splits a parameter text into arguments by the Windows rules: blanks separate, double
// quotes group (a doubled quote inside quotes is one quote), backslashes count only before
// a quote (2n backslashes + quote: n backslashes and a grouping quote; 2n+1: n and a quote).
QStringList SplitWindowsArgs(const QString& text) {
    QStringList args;
    QString cur;
    bool inArg = false, quoted = false;
    const int n = static_cast<int>(text.size());
    for (int i = 0; i < n;) {
        const QChar c = text[i];
        if (!quoted && IsBlank(c)) {
            if (inArg) {
                args << cur;
                cur.clear();
                inArg = false;
            }
            ++i;
            continue;
        }
        inArg = true;
        if (c == QLatin1Char('\\')) {
            int k = i;
            while (k < n && text[k] == QLatin1Char('\\')) ++k;
            const int count = k - i;
            if (k < n && text[k] == QLatin1Char('"')) {
                cur += QString(count / 2, QLatin1Char('\\'));
                if (count % 2) {
                    cur += QLatin1Char('"');
                    i = k + 1;
                } else {
                    i = k;   // the quote is handled below
                }
            } else {
                cur += QString(count, QLatin1Char('\\'));
                i = k;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            if (quoted && i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                cur += QLatin1Char('"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        cur += c;
        ++i;
    }
    if (inArg) args << cur;
    return args;
}

QProcessEnvironment ChildEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMORA_ROOT"), Root());
    // A child finds its own folder from its executable.
    env.remove(QStringLiteral("LUMORA_APP_PATH"));
    env.remove(QStringLiteral("LUMORA_COMMAND_LINE"));
    return env;
}

bool IsExecutableFile(const QString& local) {
    const QFileInfo fi(local);
    return fi.isFile() && fi.isExecutable();
}

// Collects a started child when it ends, so that it never stays behind as a zombie: one small
// thread per child waits for that child alone (other children of the process, such as those of
// QProcess, are left to their owners). The handle table goes on telling the process's state from
// /proc, and the start time guards against a reused id once the child is collected.
void ReapWhenEnded(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Starts a program so that it outlives ours, in a session of its own and with no console shared
// with ours (nothing it prints can hold our output open); the pid, 0 on failure. posix_spawn
// does not copy this process's memory as a fork would, so a start costs little however large
// the bar has grown.
// posix_spawn returns while the child is still inside its exec: for a moment its name is still
// ours and its environment unreadable. A started program is known by its image name at once, so
// wait (at most a second, usually well under a millisecond) until the new program is loaded: its
// environment can be read once the kernel has laid out its stack. A child that ended or failed
// to start ends the wait as well.
void WaitUntilLoaded(pid_t pid) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
    auto pause = std::chrono::microseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;   // gone already
        char byte;
        ssize_t n;
        do {
            n = ::read(fd, &byte, 1);
        } while (n < 0 && errno == EINTR);
        ::close(fd);
        if (n != 0) return;   // loaded (or not ours to read: nothing to wait for)
        char state = 0;
        unsigned long long start = 0;
        if (!ReadStat(pid, &state, &start) || state == 'Z' || state == 'X') return;
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
}

pid_t StartDetached(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> argBytes{path};
    for (const QString& a : args) argBytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envBytes;
    for (const QString& kv : env.toStringList()) envBytes.push_back(kv.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envBytes) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attr);
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.constData(), &files, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0 || pid <= 0) return 0;
    ReapWhenEnded(pid);
    WaitUntilLoaded(pid);
    return pid;
}

long StartExecutable(const QString& local, const QString& parameters) {
    QProcessEnvironment env = ChildEnvironment();
    env.insert(QStringLiteral("LUMORA_COMMAND_LINE"), parameters);
    const pid_t pid = StartDetached(local, SplitWindowsArgs(parameters), env);
    return pid > 0 ? AddHandle(pid) : 0;
}

bool IsAccessDatabase(const QString& target) {
    const QString suffix = QFileInfo(target).suffix().toLower();
    return suffix == QLatin1String("mdb") || suffix == QLatin1String("mde") || suffix == QLatin1String("accdb");
}

long DefaultOpener(const QString& target, const QString& parameters) {
    // The file association of Access databases: the installed Access program, with the
    // database's Windows path as its parameter.
    if (IsAccessDatabase(target)) {
        const QString access = AccessProgram();
        const QString winTarget = ToWindows(target);
        if (!access.isEmpty() && !winTarget.isEmpty()) {
            QString params = QLatin1Char('"') + winTarget + QLatin1Char('"');
            if (!parameters.isEmpty()) params += QLatin1Char(' ') + parameters;
            return StartExecutable(ToLocal(access), params);
        }
    }
    QString opener = qEnvironmentVariable("LUMORA_OPENER");
    if (opener.isEmpty()) opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return 0;
    QStringList args{target};
    if (!parameters.isEmpty()) args << SplitWindowsArgs(parameters);
    const pid_t pid = StartDetached(opener, args, ChildEnvironment());
    return pid > 0 ? AddHandle(pid) : 0;
}

bool LooksLikeUrl(const QString& s) {
    const int colon = static_cast<int>(s.indexOf(QLatin1Char(':')));
    if (colon < 2) return false;   // "c:\…" is a drive, not a scheme
    for (int i = 0; i < colon; ++i) {
        const QChar c = s[i];
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')) || c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// ---- images -------------------------------------------------------------------------------

QString BaseName(const QString& path) {
    const int i = static_cast<int>(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))));
    return path.mid(i + 1);
}

// Whether the process runs from a file of that name. Its kernel short name is the name of the
// file it was started from (cut to 15 bytes), as the image name is on Windows: one read of its
// stat tells it, without looking at the process's other files. Compared without regard to case.
bool ImageMatches(const QByteArray& name, const QString& image) {
    const QString c = QFile::decodeName(name);
    if (c.isEmpty()) return false;
    if (image.size() < 15) return c.compare(image, Qt::CaseInsensitive) == 0;
    return c.size() == 15 && c.compare(image.left(15), Qt::CaseInsensitive) == 0;
}

// Whether a process belongs to this drive root: every program of the mapped tree is started
// with LUMORA_ROOT, so a process of another root (another "machine": a parallel test, a second
// demo) is never seen or ended from here.
bool SameRoot(pid_t pid, const QByteArray& root) {
    QFile f(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray env = f.readAll();
    const QByteArray key = QByteArrayLiteral("LUMORA_ROOT=");
    for (const QByteArray& var : env.split('\0')) {
        if (var.startsWith(key)) {
            const QString other = QFileInfo(QFile::decodeName(var.mid(key.size()))).absoluteFilePath();
            return QFile::encodeName(QDir::cleanPath(other)) == root;
        }
    }
    return false;
}

// Running processes (not zombies, not this one) of this drive root started from a file of that
// name; with firstOnly the scan stops at the first.
QList<pid_t> ProcessesOfImage(const QString& imageName, bool firstOnly = false) {
    QList<pid_t> found;
    const QString image = BaseName(imageName.trimmed());
    if (image.isEmpty()) return found;
    const pid_t self = ::getpid();
    const QByteArray root = QFile::encodeName(QDir::cleanPath(QFileInfo(Root()).absoluteFilePath()));
    // An ASCII image name (the usual case) has a short name of known length.
    bool ascii = true;
    for (QChar c : image) ascii = ascii && c.unicode() < 0x80;
    const qsizetype nameLength = std::min<qsizetype>(image.size(), 15);
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        char* end = nullptr;
        const long id = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || id <= 0) continue;
        const pid_t pid = static_cast<pid_t>(id);
        if (pid == self) continue;
        char state = 0;
        unsigned long long start = 0;
        QByteArray name;
        if (!ReadStat(pid, &state, &start, &name) || state == 'Z' || state == 'X') continue;
        if (ascii && name.size() != nameLength) continue;   // cannot be the image's name
        if (ImageMatches(name, image) && SameRoot(pid, root)) {
            found << pid;
            if (firstOnly) break;
        }
    }
    ::closedir(proc);
    return found;
}

std::map<QString, int>& HeldLocks() {
    static std::map<QString, int> m;
    return m;
}

} // namespace

long ShellExecute(const QString& winFile, const QString& parameters, int show) {
    Q_UNUSED(show);
    const QString file = winFile.trimmed();
    if (file.isEmpty()) return 0;
    if (LooksLikeUrl(file)) {
        auto& opener = Opener();
        return opener ? opener(file, parameters) : DefaultOpener(file, parameters);
    }
    const QString local = ToLocal(file);
    if (!QFileInfo::exists(local)) return 0;
    if (IsExecutableFile(local)) return StartExecutable(local, parameters);
    auto& opener = Opener();
    return opener ? opener(local, parameters) : DefaultOpener(local, parameters);
}

ProgramText SplitProgramText(const QString& text) {
    ProgramText out;
    QString line = text;
    while (!line.isEmpty() && IsBlank(line[0])) line.remove(0, 1);
    while (!line.isEmpty() && IsBlank(line.back())) line.chop(1);
    if (line.isEmpty()) return out;
    if (line.startsWith(QLatin1Char('"'))) {
        const int close = static_cast<int>(line.indexOf(QLatin1Char('"'), 1));
        out.program = close < 0 ? line.mid(1) : line.mid(1, close - 1);
        out.arguments = close < 0 ? QString() : line.mid(close + 1);
    } else {
        const auto blankAt = [&line](int from) {
            for (int i = from; i < line.size(); ++i)
                if (IsBlank(line[i])) return i;
            return -1;
        };
        const int first = blankAt(0);
        out.program = first < 0 ? line : line.left(first);
        out.arguments = first < 0 ? QString() : line.mid(first);
        // An unquoted path with blanks: the longest prefix ending at a blank (or the whole text)
        // that names a file, so that a file "c:\My" never takes the place of "c:\My Tools\x.exe".
        if (first >= 0) {
            for (int end = static_cast<int>(line.size()); end > first;) {
                const QString candidate = line.left(end);
                if (FileExists(candidate)) {
                    out.program = candidate;
                    out.arguments = line.mid(end);
                    break;
                }
                int prev = end - 1;
                while (prev > first && !IsBlank(line[prev])) --prev;
                while (prev > first && IsBlank(line[prev - 1])) --prev;
                end = prev;
            }
        }
    }
    while (!out.arguments.isEmpty() && IsBlank(out.arguments[0])) out.arguments.remove(0, 1);
    return out;
}

long StartCommandLine(const QString& commandLine, int show) {
    const ProgramText split = SplitProgramText(commandLine);
    if (split.program.isEmpty()) return 0;
    const QString local = ToLocal(split.program);
    if (!IsExecutableFile(local)) return 0;
    Q_UNUSED(show);
    return StartExecutable(local, split.arguments);
}

long StartHighPriority(const QString& winProgram, const QString& parameters, unsigned affinityMask) {
    const QString local = ToLocal(winProgram);
    if (!IsExecutableFile(local)) return 0;
    const long h = StartExecutable(local, parameters);
    Entry e;
    if (!h || !FindEntry(h, &e)) return h;
    // Higher priority only where this user may raise it; otherwise it stays normal.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(e.pid), -10);
    if (affinityMask) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (unsigned bit = 0; bit < 32; ++bit)
            if (affinityMask & (1u << bit)) CPU_SET(bit, &set);
        // Every thread of it, in case it has started some already.
        const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(e.pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (tasks.isEmpty()) ::sched_setaffinity(e.pid, sizeof set, &set);
        for (const QString& t : tasks) ::sched_setaffinity(static_cast<pid_t>(t.toInt()), sizeof set, &set);
    }
    return h;
}

unsigned WaitForProcess(long handle, unsigned milliseconds) {
    Entry e;
    if (!FindEntry(handle, &e)) return WAIT_FAILED;
    using Clock = std::chrono::steady_clock;
    const bool endless = milliseconds == INFINITE_WAIT;
    const auto deadline = Clock::now() + std::chrono::milliseconds(endless ? 0 : milliseconds);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (!EntryRunning(e)) return WAIT_OBJECT_0;
        const auto now = Clock::now();
        if (!endless && now >= deadline) return WAIT_TIMEOUT;
        auto step = pause;
        if (!endless) step = std::min(step, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
        std::this_thread::sleep_for(step);
        pause = std::min(pause * 2, std::chrono::milliseconds(25));
    }
}

long OpenProcess(long pid) {
    if (pid <= 0) return 0;
    Entry e;
    e.pid = static_cast<pid_t>(pid);
    char state = 0;
    if (!ReadStat(e.pid, &state, &e.startTime) || state == 'Z' || state == 'X') return 0;
    std::lock_guard<std::mutex> lock(TableMutex());
    const long h = ++NextHandle();
    Table()[h] = e;
    return h;
}

long ProcessIdOf(long handle) {
    Entry e;
    return FindEntry(handle, &e) ? e.pid : 0;
}

bool TerminateProcess(long handle, unsigned exitCode) {
    Q_UNUSED(exitCode);
    Entry e;
    if (!FindEntry(handle, &e) || !EntryRunning(e)) return false;
    if (::kill(e.pid, SIGKILL) != 0) return false;
    // A killed process is gone a moment later: wait that moment (at most 200 ms), so that it no
    // longer counts as running when this returns.
    for (int i = 0; i < 200 && EntryRunning(e); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

bool CloseHandle(long handle) {
    std::lock_guard<std::mutex> lock(TableMutex());
    return Table().erase(handle) > 0;
}

bool IsProcessRunning(long handle) {
    Entry e;
    return FindEntry(handle, &e) && EntryRunning(e);
}

int KillByImageName(const QString& imageName) {
    std::vector<Entry> killed;
    for (pid_t pid : ProcessesOfImage(imageName)) {
        Entry e;
        char state = 0;
        e.pid = pid;
        if (ReadStat(pid, &state, &e.startTime) && ::kill(pid, SIGKILL) == 0) killed.push_back(e);
    }
    // Killed processes are gone a moment later: wait that moment (at most 200 ms in all), so that
    // none of them counts as running any more when this returns.
    for (int i = 0; i < 200; ++i) {
        bool running = false;
        for (const Entry& e : killed) running = EntryRunning(e) || running;
        if (!running) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return static_cast<int>(killed.size());
}

bool IsImageRunning(const QString& imageName) {
    return !ProcessesOfImage(imageName, true).isEmpty();
}

long OpenImageProcess(const QString& imageName) {
    const QList<pid_t> found = ProcessesOfImage(imageName, true);
    return found.isEmpty() ? 0 : OpenProcess(found.front());
}

bool IsProcessOfImage(long handle, const QString& imageName) {
    Entry e;
    if (!FindEntry(handle, &e)) return false;
    char state = 0;
    unsigned long long start = 0;
    QByteArray name;
    if (!ReadStat(e.pid, &state, &start, &name) || start != e.startTime || state == 'Z' || state == 'X') return false;
    const QString image = BaseName(imageName.trimmed());
    return !image.isEmpty() && ImageMatches(name, image);
}

void Sleep(unsigned milliseconds) {
    if (auto& hook = SleepHook()) {
        hook(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSleepHook(std::function<void(unsigned)> hook) {
    SleepHook() = std::move(hook);
}

void DoEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

namespace {

// Drops what a person does to the windows while the program waits.
class InputDropper : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        case QEvent::Close:
            event->ignore();   // a window asked to close stays open
            return true;
        default:
            return false;
        }
    }
};

} // namespace

void RunBesideWindows(const std::function<void()>& work) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    InputDropper dropper;
    app->installEventFilter(&dropper);
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        // Wakes the waiting loop below.
        QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
    });
    while (!done.load()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    QGuiApplication::restoreOverrideCursor();
    app->removeEventFilter(&dropper);
    if (error) std::rethrow_exception(error);
}

QString CommandLine() {
    if (qEnvironmentVariableIsSet("LUMORA_COMMAND_LINE")) return qEnvironmentVariable("LUMORA_COMMAND_LINE");
    if (ArgsStored()) return StoredArgs().join(QLatin1Char(' '));
    if (QCoreApplication::instance()) return QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
    return QString();
}

void InitCommandLine(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    StoredArgs() = args;
    ArgsStored() = true;
}

bool AcquireSingleInstance(const QString& programName) {
    const QString key = programName.toLower() + QLatin1Char('\n') + Root();
    auto& held = HeldLocks();
    if (held.count(key)) return true;
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::tempPath();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    const QString path = QStringLiteral("%1/lumora-%2-%3.lock").arg(dir).arg(::getuid()).arg(hash);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    held[key] = fd;   // kept open, so the lock lasts as long as the process
    return true;
}

void SetDocumentOpener(std::function<long(const QString&, const QString&)> opener) {
    Opener() = std::move(opener);
}

bool DocumentOpenerReplaced() { return static_cast<bool>(Opener()); }

QString AccessProgram() {
    static const char* const kOfficeRoots[] = {
        "C:\\Program Files\\Microsoft Office\\root\\",
        "C:\\Program Files\\Microsoft Office\\",
        "C:\\Program Files (x86)\\Microsoft Office\\root\\",
        "C:\\Program Files (x86)\\Microsoft Office\\",
    };
    for (const char* rootText : kOfficeRoots) {
        const QString root = QString::fromUtf8(rootText);
        QStringList folders = ListDir(root + QStringLiteral("Office*"), false, true);
        std::sort(folders.begin(), folders.end(),
                  [](const QString& a, const QString& c) { return a.mid(6).toInt() < c.mid(6).toInt(); });
        for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
            const QString exe = root + *it + QStringLiteral("\\MSACCESS.EXE");
            if (FileExists(exe)) return exe;
        }
    }
    return QString();
}

QString OfficeProgram() {
    QString p = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (p.isEmpty()) p = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    return p;
}

} // namespace plat
