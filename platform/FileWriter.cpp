#include "platform/FileWriter.h"

#include "platform/Error.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <mutex>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

std::function<bool(const QString&, qint64)>& Hook() {
    static std::function<bool(const QString&, qint64)> h;
    return h;
}

// Temporary files are named ".<name>.~wr<pid>.<n>" beside the target: hidden, so that no
// folder listing of the programs ever sees them.
QString TempPrefix(const QString& target) {
    const QFileInfo fi(target);
    return QLatin1Char('.') + fi.fileName() + QStringLiteral(".~wr");
}

bool PidAlive(long pid) {
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

// Removes temporary files of this target that a writer no longer running left behind. The
// folder's names come from the path layer, which lists a folder once and then follows its
// changes, so writing many files into one folder does not list it for each.
void RemoveStale(const QString& target) {
    const QFileInfo fi(target);
    const QString prefix = TempPrefix(target);
    const QString dir = fi.absolutePath();
    for (const QString& n : LocalNamesWithPrefix(dir, prefix)) {
        const QString rest = n.mid(prefix.size());
        const long pid = rest.section(QLatin1Char('.'), 0, 0).toLong();
        if (pid == static_cast<long>(::getpid()) || !PidAlive(pid)) ::unlink(QFile::encodeName(dir + QLatin1Char('/') + n).constData());
    }
}

// Folders swept lately, with the time of the sweep (seconds since the epoch).
std::mutex gSweepMutex;
std::map<QString, qint64> gSwept;
constexpr qint64 kSweepInterval = 5 * 60;

[[noreturn]] void Raise(long number, const QString& path) {
    throw Error(number, StandardErrorText(number) + QStringLiteral(" (") + path + QLatin1Char(')'));
}

long NumberOfErrno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR: return err::PathNotFound;
    case EISDIR: return 75;
    case ENOSPC:
    case EDQUOT: return 61;
    default: return err::PermissionDenied;
    }
}

} // namespace

void SetWriteFailureHook(std::function<bool(const QString&, qint64)> hook) { Hook() = std::move(hook); }

WholeFileWriter::WholeFileWriter(const QString& localPath) : target_(QFileInfo(localPath).absoluteFilePath()) {
    const QFileInfo fi(target_);
    struct stat st {};
    const bool exists = ::stat(QFile::encodeName(target_).constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) Raise(75, localPath);
    // A missing folder shows when the temporary file cannot be made in it (76).
    RemoveStale(target_);
    RemoveStaleTemporaries(fi.absolutePath());
    static int counter = 0;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tmp_ = fi.absolutePath() + QLatin1Char('/') + TempPrefix(target_) + QString::number(::getpid()) +
               QLatin1Char('.') + QString::number(++counter);
        const QByteArray t = QFile::encodeName(tmp_);
        fd_ = ::open(t.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0 && errno != EEXIST) Raise(NumberOfErrno(errno), localPath);
    }
    if (fd_ < 0) Raise(err::PermissionDenied, localPath);
    // Keep the old file's permissions where there is one.
    if (exists) ::fchmod(fd_, st.st_mode & 07777);
}

WholeFileWriter::~WholeFileWriter() {
    if (!done_) Discard();
}

void WholeFileWriter::Write(const QByteArray& bytes) { Write(bytes.constData(), bytes.size()); }

void WholeFileWriter::Write(const char* data, qint64 size) {
    if (done_ || fd_ < 0) Raise(err::PermissionDenied, target_);
    qint64 off = 0;
    while (off < size) {
        if (Hook() && !Hook()(target_, written_)) {
            Discard();
            Raise(err::PermissionDenied, target_);
        }
        const ssize_t n = ::write(fd_, data + off, static_cast<size_t>(size - off));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = errno;
            Discard();
            Raise(NumberOfErrno(n < 0 ? e : ENOSPC), target_);
        }
        off += n;
        written_ += n;
    }
}

void WholeFileWriter::Commit(bool noReplace) {
    if (done_ || fd_ < 0) Raise(err::PermissionDenied, target_);
    if (Hook() && !Hook()(target_, written_)) {
        Discard();
        Raise(err::PermissionDenied, target_);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        Discard();
        Raise(err::PermissionDenied, target_);
    }
    const QByteArray a = QFile::encodeName(tmp_), b = QFile::encodeName(target_);
    if (noReplace) {
        // A hard link never replaces an existing name.
        if (::link(a.constData(), b.constData()) != 0) {
            const int e = errno;
            Discard();
            Raise(e == EEXIST ? err::FileExists : NumberOfErrno(e), target_);
        }
        ::unlink(a.constData());
    } else if (::rename(a.constData(), b.constData()) != 0) {
        const int e = errno;
        Discard();
        Raise(NumberOfErrno(e), target_);
    }
    done_ = true;
}

void WholeFileWriter::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tmp_.isEmpty()) ::unlink(QFile::encodeName(tmp_).constData());
    done_ = true;
}

void WriteWholeFileLocal(const QString& localPath, const QByteArray& data) {
    WholeFileWriter w(localPath);
    w.Write(data);
    w.Commit();
}

void WriteWholeFile(const QString& winPath, const QByteArray& data) {
    if (winPath.isEmpty() || winPath.endsWith(QLatin1Char('\\'))) Raise(err::PathNotFound, winPath);
    WriteWholeFileLocal(ToLocal(winPath), data);
}

void AppendToFile(const QString& winPath, const QByteArray& data) {
    if (winPath.isEmpty() || winPath.endsWith(QLatin1Char('\\'))) Raise(err::PathNotFound, winPath);
    const QString local = ToLocal(winPath);
    const QByteArray name = QFile::encodeName(local);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) Raise(NumberOfErrno(errno), winPath);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        Raise(75, winPath);
    }
    const off_t before = st.st_size;
    qint64 off = 0;
    int failure = 0;
    while (off < data.size()) {
        if (Hook() && !Hook()(local, before + off)) {
            failure = EACCES;
            break;
        }
        const ssize_t n = ::write(fd, data.constData() + off, static_cast<size_t>(std::min<qint64>(data.size() - off, 65536)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 ? errno : ENOSPC;
            break;
        }
        off += n;
    }
    if (failure != 0) {
        // What was added is taken away again: the file keeps its old lines only.
        if (::ftruncate(fd, before) != 0) {
        }
        ::close(fd);
        Raise(NumberOfErrno(failure), winPath);
    }
    if (::close(fd) != 0) Raise(err::PermissionDenied, winPath);
}

int RemoveStaleTemporaries(const QString& localDir, bool force, qint64 staleSeconds) {
    if (!force) {
        std::lock_guard<std::mutex> lock(gSweepMutex);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        auto it = gSwept.find(localDir);
        if (it != gSwept.end() && now - it->second < kSweepInterval) return 0;
        gSwept[localDir] = now;
    }
    // ".<name>.~wr<pid>.<n>" of this writer; ".copy-<pid>-<name>" of a file copy.
    static const QRegularExpression pattern(QStringLiteral("^\\.(.+\\.~wr\\d+\\.\\d+|copy-\\d+-.+)$"));
    const qint64 limit = QDateTime::currentSecsSinceEpoch() - staleSeconds;
    int removed = 0;
    for (const QString& n : LocalNamesWithPrefix(localDir, QStringLiteral("."))) {
        if (!pattern.match(n).hasMatch()) continue;
        const QByteArray path = QFile::encodeName(localDir + QLatin1Char('/') + n);
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_mtime > limit) continue;
        if (::unlink(path.constData()) == 0) ++removed;
    }
    return removed;
}

bool TryWriteWholeFileLocal(const QString& localPath, const QByteArray& data) {
    try {
        WriteWholeFileLocal(localPath, data);
        return true;
    } catch (const Error&) {
        return false;
    }
}

bool TryWriteWholeFile(const QString& winPath, const QByteArray& data) {
    try {
        WriteWholeFile(winPath, data);
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace plat
