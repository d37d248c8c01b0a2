#include "platform/FileWriter.h"

#include "platform/Error.h"
#include "platform/HiddenFiles.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

std::function<bool(const QString&, qint64)>& Hook() {
    static std::function<bool(const QString&, qint64)> h;
    return h;
}

// Temporary files are hidden names of the one scheme, of kind "wr" (HiddenFiles.h): no folder
// listing of the programs ever sees them, and a sweep knows whose they are.

// The folder and the name of an absolute local path.
QString DirOf(const QString& absolute) {
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
}
QString NameOf(const QString& absolute) { return absolute.mid(absolute.lastIndexOf(QLatin1Char('/')) + 1); }

// The temporary files of target name that a writer no longer running on this computer left
// behind, removed; names: the hidden names of its folder looked up before (nullptr: looked up
// by the sweep).
void RemoveStale(const QString& dir, const QString& name, const QStringList* names) {
    if (names) {
        const QString prefix = QLatin1Char('.') + name + QStringLiteral(".~wr");
        if (std::none_of(names->begin(), names->end(), [&](const QString& n) { return n.startsWith(prefix, Qt::CaseInsensitive); }))
            return;
    }
    Sweep what;
    what.kinds = QStringList{hidden::kWrite};
    what.name = name;
    SweepLeftovers(dir, what);
}

// Folders swept lately, with the time of the sweep (seconds since the epoch).
std::mutex gSweepMutex;
std::map<QString, qint64> gSwept;
constexpr qint64 kSweepInterval = 5 * 60;

// The error of a failed write, naming the file as the programs know it (its Windows path; a
// file outside the mapped tree by its own path).
[[noreturn]] void Raise(long number, const QString& path) {
    const QString shown = ToWindows(path);
    throw Error(number, StandardErrorText(number) + QStringLiteral(" (") + (shown.isEmpty() ? path : shown) + QLatin1Char(')'));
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

static_assert(AT_FDCWD == -100, "the writer's default folder is the current one");

WholeFileWriter::WholeFileWriter(const QString& localPath) : target_(QFileInfo(localPath).absoluteFilePath()) {
    struct stat st {};
    targetArg_ = QFile::encodeName(target_);
    const bool exists = ::stat(targetArg_.constData(), &st) == 0;
    Open(exists, &st, nullptr);
}

void WholeFileWriter::Open(bool exists, const struct stat* st, QStringList* stale) {
    if (exists && S_ISDIR(st->st_mode)) Raise(75, target_);
    // A missing folder shows when the temporary file cannot be made in it (76).
    const QString dir = DirOf(target_);
    const QString name = NameOf(target_);
    if (stale) {
        if (!stale->isEmpty()) {
            RemoveStale(dir, name, stale);
            const QString prefix = QLatin1Char('.') + name + QStringLiteral(".~wr");
            stale->removeIf([&](const QString& n) { return n.startsWith(prefix, Qt::CaseInsensitive); });
        }
    } else {
        RemoveStale(dir, name, nullptr);
    }
    RemoveStaleTemporaries(dir);
    static std::atomic<quint64> counter{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const QString tmpName = MakeHiddenName(name, hidden::kWrite, QString::number(++counter));
        tmp_ = dir + QLatin1Char('/') + tmpName;
        tmpArg_ = QFile::encodeName(at_ == AT_FDCWD ? tmp_ : tmpName);
        fd_ = ::openat(at_, tmpArg_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0 && errno != EEXIST) {
            const int e = errno;
            tmp_.clear();
            Raise(NumberOfErrno(e), target_);
        }
    }
    if (fd_ < 0) {
        tmp_.clear();
        Raise(err::PermissionDenied, target_);
    }
    // Keep the old file's permissions where there is one.
    if (exists) ::fchmod(fd_, st->st_mode & 07777);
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
    const char* a = tmpArg_.constData();
    const char* b = targetArg_.constData();
    if (noReplace) {
        // A hard link never replaces an existing name.
        if (::linkat(at_, a, at_, b, 0) != 0) {
            const int e = errno;
            Discard();
            Raise(e == EEXIST ? err::FileExists : NumberOfErrno(e), target_);
        }
        ::unlinkat(at_, a, 0);
    } else if (::renameat(at_, a, at_, b) != 0) {
        const int e = errno;
        Discard();
        Raise(NumberOfErrno(e), target_);
    }
    done_ = true;
}

void WholeFileWriter::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tmp_.isEmpty()) ::unlinkat(at_, tmpArg_.constData(), 0);
    done_ = true;
}

void WriteWholeFileLocal(const QString& localPath, const QByteArray& data) {
    WholeFileWriter w(localPath);
    w.Write(data);
    w.Commit();
}

WholeFileFolder::WholeFileFolder(const QString& localDir) : dir_(localDir) {
    while (dir_.size() > 1 && dir_.endsWith(QLatin1Char('/'))) dir_.chop(1);
    fd_ = ::open(QFile::encodeName(dir_).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Its names, once: the first in name order of those equal without regard to case is the
    // one a path names. The temporaries a killed writer left are removed by the write of their
    // file.
    for (const QString& n : LocalNamesWithPrefix(dir_, QString())) {
        names_[n.toCaseFolded()] << n;   // in name order
        if (n.startsWith(QLatin1Char('.')) && n.contains(QLatin1String(".~wr"))) stale_ << n;
    }
}

WholeFileFolder::~WholeFileFolder() {
    if (fd_ >= 0) ::close(fd_);
}

void WholeFileFolder::Write(const QString& name, const QByteArray& data) {
    if (name.isEmpty() || dir_.isEmpty()) Raise(err::PathNotFound, dir_ + QLatin1Char('/') + name);
    WholeFileWriter w;
    w.at_ = fd_ >= 0 ? fd_ : AT_FDCWD;
    // The name as spelt when the folder has it, else the first spelling of it without regard to
    // case; a name the folder did not have is written without a look (the rename makes it).
    QStringList& spellings = names_[name.toCaseFolded()];
    const QString found = spellings.isEmpty() || spellings.contains(name) ? name : spellings.first();
    w.targetArg_ = QFile::encodeName(w.at_ == AT_FDCWD ? dir_ + QLatin1Char('/') + found : found);
    struct stat st {};
    // A link counts by what it points to.
    const bool exists = !spellings.isEmpty() && ::fstatat(w.at_, w.targetArg_.constData(), &st, 0) == 0;
    w.target_ = dir_ + QLatin1Char('/') + found;
    w.Open(exists, &st, &stale_);
    w.Write(data);
    w.Commit();
    if (!spellings.contains(found)) {
        spellings << found;
        spellings.sort();
    }
}

StagingFolder::StagingFolder(const QString& localDir) : dir_(localDir) {
    while (dir_.size() > 1 && dir_.endsWith(QLatin1Char('/'))) dir_.chop(1);
    fd_ = ::open(QFile::encodeName(dir_).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

StagingFolder::~StagingFolder() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {
// Writes size bytes at fd, the file known as target having offset bytes already; 0, or the
// error of the write that failed.
int WriteAll(int fd, const QString& target, const char* data, qint64 size, qint64 offset) {
    qint64 off = 0;
    while (off < size) {
        if (Hook() && !Hook()(target, offset + off)) return EACCES;
        const ssize_t n = ::write(fd, data + off, static_cast<size_t>(size - off));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        off += n;
    }
    return 0;
}
} // namespace

void StagingFolder::Write(const QString& hiddenName, const QByteArray& data) {
    const QString target = dir_ + QLatin1Char('/') + hiddenName;
    if (fd_ < 0 || hiddenName.isEmpty() || hiddenName.contains(QLatin1Char('/'))) Raise(err::PathNotFound, target);
    const QByteArray name = QFile::encodeName(hiddenName);
    const int fd = ::openat(fd_, name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) Raise(NumberOfErrno(errno), target);
    int failure = WriteAll(fd, target, data.constData(), data.size(), 0);
    if (failure == 0 && Hook() && !Hook()(target, data.size())) failure = EACCES;
    if (::close(fd) != 0 && failure == 0) failure = EACCES;
    if (failure != 0) {
        ::unlinkat(fd_, name.constData(), 0);
        Raise(NumberOfErrno(failure), target);
    }
}

StagingFile::StagingFile(const QString& localPath) : path_(localPath) {
    fd_ = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) Raise(NumberOfErrno(errno), path_);
}

StagingFile::~StagingFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(QFile::encodeName(path_).constData());
}

void StagingFile::Fail(int error) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(QFile::encodeName(path_).constData());
    Raise(NumberOfErrno(error), path_);
}

void StagingFile::Write(const char* data, qint64 size) {
    if (fd_ < 0) Raise(err::PermissionDenied, path_);
    if (const int failure = WriteAll(fd_, path_, data, size, written_)) Fail(failure);
    written_ += size;
}

void StagingFile::Finish() {
    if (fd_ < 0) Raise(err::PermissionDenied, path_);
    if (Hook() && !Hook()(path_, written_)) Fail(EACCES);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        ::unlink(QFile::encodeName(path_).constData());
        Raise(err::PermissionDenied, path_);
    }
}

void SyncFileSystems(const QStringList& localDirs) {
    std::vector<dev_t> done;
    for (const QString& d : localDirs) {
        const int fd = ::open(QFile::encodeName(d).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && std::find(done.begin(), done.end(), st.st_dev) == done.end()) {
            done.push_back(st.st_dev);
            ::syncfs(fd);
        }
        ::close(fd);
    }
}

namespace {
// The base name and the extension (without its dot) of a target.
std::pair<QString, QString> BaseAndExtension(const QString& winTarget) {
    const QFileInfo fi(WinFileName(winTarget));
    return {fi.completeBaseName(), fi.suffix()};
}
} // namespace

QString BuildingName(const QString& winTarget) {
    // One build of a target at a time in a process: its run is the process's.
    static const QString run = NewRunTag();
    const auto [base, ext] = BaseAndExtension(winTarget);
    return WinJoin(WinParent(winTarget), MakeHiddenName(base, hidden::kBuild, run, ext));
}

void RemoveBuildLeftovers(const QString& winTarget, bool ownToo) {
    const QString base = BaseAndExtension(winTarget).first;
    const QString dir = ToLocal(WinParent(winTarget));
    Sweep what;
    what.kinds = QStringList{hidden::kBuild};
    what.name = base;
    what.ownToo = ownToo;
    SweepLeftovers(dir, what);
    // What a writer of the unfinished file left (a temporary of its hidden name).
    Sweep writes;
    writes.kinds = QStringList{hidden::kWrite};
    writes.ownToo = ownToo;
    writes.keep = [&base](const HiddenName& h) {
        HiddenName built;
        return !ParseHiddenName(h.name, &built) || built.kind != hidden::kBuild || built.name.compare(base, Qt::CaseInsensitive) != 0;
    };
    SweepLeftovers(dir, writes);
}

void WriteWholeFile(const QString& winPath, const QByteArray& data) {
    if (winPath.isEmpty() || winPath.endsWith(QLatin1Char('\\'))) Raise(err::PathNotFound, winPath);
    WriteWholeFileLocal(ToLocal(winPath), data);
}

void AppendToFileLocal(const QString& local, const QByteArray& data) {
    if (local.isEmpty() || local.endsWith(QLatin1Char('/'))) Raise(err::PathNotFound, local);
    const QByteArray name = QFile::encodeName(local);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) Raise(NumberOfErrno(errno), local);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        Raise(75, local);
    }
    const off_t before = st.st_size;
    qint64 off = 0;
    int failure = 0;
    while (off < data.size() && failure == 0) {
        const qint64 n = std::min<qint64>(data.size() - off, 65536);
        failure = WriteAll(fd, local, data.constData() + off, n, before + off);
        off += n;
    }
    if (failure != 0) {
        // What was added is taken away again: the file keeps its old lines only.
        if (::ftruncate(fd, before) != 0) {
        }
        ::close(fd);
        Raise(NumberOfErrno(failure), local);
    }
    if (::close(fd) != 0) Raise(err::PermissionDenied, local);
}

int RemoveStaleTemporaries(const QString& localDir, bool force) {
    if (!force) {
        std::lock_guard<std::mutex> lock(gSweepMutex);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        auto it = gSwept.find(localDir);
        if (it != gSwept.end() && now - it->second < kSweepInterval) return 0;
        gSwept[localDir] = now;
    }
    Sweep what;
    what.kinds = QStringList{hidden::kWrite, hidden::kCopy};
    return SweepLeftovers(localDir, what);
}

void WriteWholeFileDurable(const QString& winPath, const QByteArray& data) {
    if (winPath.isEmpty() || winPath.endsWith(QLatin1Char('\\'))) Raise(err::PathNotFound, winPath);
    const QString local = QFileInfo(ToLocal(winPath)).absoluteFilePath();
    WriteWholeFileLocal(local, data);
    for (const QString& p : {local, DirOf(local)}) {
        const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) Raise(NumberOfErrno(errno), winPath);
        const bool ok = ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) Raise(err::PermissionDenied, winPath);
    }
}

void SyncFileLocal(const QString& localPath) {
    const int fd = ::open(QFile::encodeName(localPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool ReplaceFileLocal(const QString& localFrom, const QString& localTo) {
    return ::rename(QFile::encodeName(localFrom).constData(), QFile::encodeName(localTo).constData()) == 0;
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
