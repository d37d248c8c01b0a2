// Database files as SQLite opens them: long paths, who holds a file that is busy, and the
// super-journals of commits that spanned several files.
//
// SQLite limits a file name to 512 bytes; a Windows path of 260 characters maps to more than
// that (three bytes a Japanese character). A file in a folder whose name is too long is opened
// through a short alias of its folder: a symbolic link in a private folder of this user, named
// by a hash of the folder's Windows path, so that every process of every computer names it
// alike (its journal then lies beside the file, where every process looks for it). The engine's
// own file system layer ("lumora") is SQLite's own with two differences: the names of such
// aliases are taken as they stand, not resolved back to the long path; and a name in an alias
// folder that does not exist here (another computer's, written into a journal there) is read
// as the file in the folder of this computer whose alias has that name.
//
// A commit that writes several files writes a super-journal beside the connection's own
// database, naming the journals of the files, and each journal names it until the commit is
// done; the super-journal is removed last. A journal that names a super-journal that exists is
// rolled back when its file is next read; one whose super-journal is gone was committed. So an
// alias of another computer named in a journal must be found here, or a half-written commit
// would be taken as done: where its folder is not known here, the super-journal counts as there
// (the journal is rolled back, which keeps every file whole) and is left for the sweep of its
// own folder. Super-journals left by programs that died in a commit are swept when their
// database is first opened by a process (SweepSuperJournals).
#include "platform/jet/JetInternal.h"
#include "platform/HiddenFiles.h"
#include "platform/Paths.h"

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSysInfo>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::jet::detail {

namespace {

// A name that SQLite takes as it is (room is left for "-journal" and the other names it
// derives from a database's name).
constexpr qsizetype kLongestName = 440;

QMutex& AliasMutex() {
    static auto& m = *new QMutex;
    return m;
}
// Alias folder -> the folder it stands for.
QHash<QByteArray, QString>& Aliases() {
    static auto& a = *new QHash<QByteArray, QString>;
    return a;
}

// The private folder of the aliases: made by this user, for this user only.
QByteArray AliasBase() {
    static const QByteArray base = [] {
        QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        QByteArray b = (!runtime.isEmpty() && runtime.size() < 100 ? runtime : QByteArray("/tmp")) + "/.lumora-db-" +
                       QByteArray::number(static_cast<qulonglong>(::getuid()));
        if (plat::PrivateFolder(b).isEmpty()) return QByteArray();   // not ours to trust
        // Aliases that a killed process left half made.
        plat::Sweep what;
        what.kinds = QStringList{plat::hidden::kAlias};
        plat::SweepLeftovers(QFile::decodeName(b), what);
        return b + '/';
    }();
    return base;
}

sqlite3_vfs* UnixVfs() {
    static sqlite3_vfs* const own = sqlite3_vfs_find("unix");
    return own;
}

// A hash of a folder's Windows path, which every computer gives alike.
QByteArray HashOfFolder(const QString& folder) {
    const QString win = plat::ToWindows(folder).toLower();
    return QCryptographicHash::hash((win.isEmpty() ? folder : win).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
}
// The name of a folder's alias: the hash of its Windows path, then a short one of the folder
// as it lies here, so that two drive trees on one computer (two clinics, or tests side by side)
// never share an alias of the same Windows folder.
constexpr int kAliasNameLength = 16 + 1 + 8;
QByteArray AliasNameOf(const QString& folder) {
    return HashOfFolder(folder) + '-' +
           QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256).toHex().left(8);
}

// The folders of the databases this process has named to SQLite, by the name of their alias.
QHash<QByteArray, QString>& FoldersByHash() {
    static auto& f = *new QHash<QByteArray, QString>;
    return f;
}
QSet<QString>& NotedFolders() {
    static auto& f = *new QSet<QString>;
    return f;
}
void NoteFolder(const QString& folder) {
    QMutexLocker guard(&AliasMutex());
    if (NotedFolders().contains(folder)) return;
    NotedFolders().insert(folder);
    FoldersByHash().insert(HashOfFolder(folder), folder);
}

// "…/.lumora-db-<user>/<hash>-<local>/<file>", the form of an alias on any computer: its
// folder, the hash of its Windows path and file.
bool SplitAliasName(const char* name, QByteArray* folder, QByteArray* hash, QByteArray* file) {
    const char* at = name ? std::strstr(name, "/.lumora-db-") : nullptr;
    if (!at) return false;
    const char* slash = std::strchr(at + 1, '/');
    const char* end = slash ? std::strchr(slash + 1, '/') : nullptr;
    if (!end || end - slash - 1 != kAliasNameLength || slash[17] != '-' || !end[1] || std::strchr(end + 1, '/')) return false;
    *folder = QByteArray(name, end - name);
    *hash = QByteArray(slash + 1, 16);
    *file = QByteArray(end + 1);
    return true;
}

// The name to give SQLite's own layer for a name SQLite has: the same, unless it lies in an
// alias folder that does not exist here; then the file in the folder that alias stands for.
// *unknown: an alias folder that stands for no folder known here.
QByteArray Localized(const char* name, bool* unknown) {
    *unknown = false;
    QByteArray folder, hash, file;
    if (!SplitAliasName(name, &folder, &hash, &file)) return QByteArray(name);
    struct stat st {};
    if (::stat(folder.constData(), &st) == 0) return QByteArray(name);
    QString target;
    {
        QMutexLocker guard(&AliasMutex());
        target = FoldersByHash().value(hash);
    }
    if (target.isEmpty()) {
        *unknown = true;
        return QByteArray(name);
    }
    return SqliteName(target + QLatin1Char('/') + QFile::decodeName(file));
}

// Names handed to SQLite's layer for files it keeps open (it keeps the pointer): kept for good.
const char* Interned(const QByteArray& name) {
    static auto& names = *new QSet<QByteArray>;
    QMutexLocker guard(&AliasMutex());
    return names.insert(name)->constData();
}

bool IsSuperName(const QByteArray& name) {
    const int at = name.lastIndexOf("-mj");
    return at > 0 && name.indexOf('/', at) < 0;
}

// Only the journals a super-journal names, and the super-journal a journal names, come from
// other processes (and computers): those names are the ones mapped.
int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    if (!(flags & SQLITE_OPEN_SUPER_JOURNAL) || !name) return UnixVfs()->xOpen(UnixVfs(), name, file, flags, outFlags);
    bool unknown = false;
    const QByteArray local = Localized(name, &unknown);
    if (unknown) {
        // read as empty: it names no journal, and the journal that named it is rolled back
        if (IsSuperName(QByteArray(name)) && (flags & SQLITE_OPEN_READONLY))
            return UnixVfs()->xOpen(UnixVfs(), "/dev/null", file, flags, outFlags);
        return SQLITE_CANTOPEN;
    }
    if (local == name) return UnixVfs()->xOpen(UnixVfs(), name, file, flags, outFlags);
    return UnixVfs()->xOpen(UnixVfs(), Interned(local), file, flags, outFlags);
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) {
    if (!name || !std::strstr(name, "/.lumora-db-")) return UnixVfs()->xDelete(UnixVfs(), name, syncDir);
    bool unknown = false;
    const QByteArray local = Localized(name, &unknown);
    if (unknown) return SQLITE_OK;   // not reachable here: left to its own folder's sweep
    return UnixVfs()->xDelete(UnixVfs(), local.constData(), syncDir);
}

int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
    if (!name || !std::strstr(name, "/.lumora-db-")) return UnixVfs()->xAccess(UnixVfs(), name, flags, out);
    bool unknown = false;
    const QByteArray local = Localized(name, &unknown);
    if (unknown) {
        *out = flags == SQLITE_ACCESS_EXISTS ? 1 : 0;   // counts as there: see the head of this file
        return SQLITE_OK;
    }
    return UnixVfs()->xAccess(UnixVfs(), local.constData(), flags, out);
}

int FullPathname(sqlite3_vfs*, const char* name, int nOut, char* out) {
    const QByteArray& base = AliasBase();
    if (!base.isEmpty() && std::strncmp(name, base.constData(), static_cast<size_t>(base.size())) == 0) {
        const size_t n = std::strlen(name);
        if (n + 1 > static_cast<size_t>(nOut)) return SQLITE_CANTOPEN;
        std::memcpy(out, name, n + 1);
        return SQLITE_OK;
    }
    return UnixVfs()->xFullPathname(UnixVfs(), name, nOut, out);
}

} // namespace

const char* VfsName() {
    static const char* name = [] {
        static sqlite3_vfs vfs = *UnixVfs();
        vfs.zName = "lumora";
        vfs.pNext = nullptr;
        vfs.xFullPathname = FullPathname;
        vfs.xOpen = Open;
        vfs.xDelete = Delete;
        vfs.xAccess = Access;
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}

QByteArray SqliteName(const QString& localPath) {
    const QFileInfo fi(localPath);
    const QString folder = fi.absolutePath();
    NoteFolder(folder);
    QByteArray name = QFile::encodeName(localPath);
    if (name.size() <= kLongestName) return name;
    const QByteArray base = AliasBase();
    const QByteArray file = QFile::encodeName(fi.fileName());
    if (base.isEmpty() || base.size() + kAliasNameLength + 1 + file.size() > kLongestName) return name;   // cannot be shortened
    const QByteArray target = QFile::encodeName(folder);
    const QByteArray alias = base + AliasNameOf(folder);
    QMutexLocker guard(&AliasMutex());
    char buf[4097];
    const ssize_t n = ::readlink(alias.constData(), buf, sizeof buf - 1);
    if (n < 0 || QByteArray(buf, n) != target) {
        // Made anew beside it and renamed into place: a process that reads it meanwhile finds
        // the old link or the new one, never none.
        static std::atomic<quint64> counter{0};
        const QByteArray temp =
            base + QFile::encodeName(plat::MakeHiddenName(QString::fromLatin1(alias.mid(base.size())), plat::hidden::kAlias,
                                                          QString::number(++counter)));
        ::unlink(temp.constData());
        if (::symlink(target.constData(), temp.constData()) != 0 || ::rename(temp.constData(), alias.constData()) != 0) {
            ::unlink(temp.constData());
            return name;
        }
    }
    Aliases().insert(alias, folder);
    return alias + '/' + file;
}

QString LocalOfSqliteName(const QByteArray& name) {
    const QByteArray& base = AliasBase();
    if (!base.isEmpty() && name.startsWith(base)) {
        const int slash = name.indexOf('/', base.size());
        QMutexLocker guard(&AliasMutex());
        const auto it = Aliases().constFind(name.left(slash));
        if (slash > 0 && it != Aliases().constEnd()) return it.value() + QLatin1Char('/') + QFile::decodeName(name.mid(slash + 1));
    }
    return QFile::decodeName(name);
}

namespace {

// The holders of one file's SQLite locks (of other processes: a process never sees its own this
// way): writer, the process with the pending or reserved byte; reader, one with the shared range
// (-1: none).
struct FileLocks {
    long writer = -1, reader = -1;
};
FileLocks ProbeFileLocks(const QString& local) {
    FileLocks l;
    const int fd = ::open(QFile::encodeName(local).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return l;
    auto holder = [fd](off_t start, off_t len) -> long {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = len;
        if (::fcntl(fd, F_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return -1;
        return fl.l_pid > 0 ? static_cast<long>(fl.l_pid) : 0;
    };
    constexpr off_t kPending = 0x40000000;
    l.writer = holder(kPending, 2);
    if (l.writer < 0) l.reader = holder(kPending + 2, 510);
    ::close(fd);
    return l;
}

} // namespace

BusyFile FindBusy(sqlite3* db) {
    BusyFile reader, found;
    for (int i = 0; db; ++i) {
        const char* schema = sqlite3_db_name(db, i);
        if (!schema) break;
        if (std::strcmp(schema, "temp") == 0) continue;
        const char* file = sqlite3_db_filename(db, schema);
        if (!file || !*file) continue;
        const QString local = LocalOfSqliteName(QByteArray(file));
        if (found.local.isEmpty()) found.local = local;   // the main file when none tells
        const FileLocks l = ProbeFileLocks(local);
        if (l.writer >= 0) return BusyFile{local, l.writer};
        if (l.reader >= 0 && reader.local.isEmpty()) reader = BusyFile{local, l.reader};
    }
    return reader.local.isEmpty() ? found : reader;
}

BusyFile FindBusyFile(const QString& localPath) {
    const FileLocks l = ProbeFileLocks(localPath);
    return BusyFile{localPath, l.writer >= 0 ? l.writer : std::max(l.reader, 0L)};
}

Error BusyFileError(const QString& localPath) {
    const BusyFile b = FindBusyFile(localPath);
    return MakeError(3260, WindowsNameOfFile(localPath), LockHolder(localPath, b.pid));
}

bool PathTooLong(const QString& localPath) { return SqliteName(localPath).size() > kLongestName; }

namespace {

// Whether a journal names a super-journal of that file name (its name is written at the end of
// the journal: the name, its length, a checksum and the journal's magic number).
bool JournalNames(const QString& journal, const QByteArray& superFile) {
    QFile f(journal);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const qint64 size = f.size();
    if (size < 17 || !f.seek(size - 16)) return false;
    const QByteArray tail = f.read(16);
    static const char kMagic[8] = {'\xd9', '\xd5', '\x05', '\xf9', '\x20', '\xa1', '\x63', '\xd7'};
    if (tail.size() != 16 || std::memcmp(tail.constData() + 8, kMagic, 8) != 0) return false;
    const auto* u = reinterpret_cast<const unsigned char*>(tail.constData());
    const qint64 length = (qint64(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
    if (length <= 0 || length > 65536 || length + 16 > size || !f.seek(size - 16 - length)) return false;
    const QByteArray name = f.read(length);
    return name.mid(name.lastIndexOf('/') + 1) == superFile;
}

// Whether a database file's write lock is free this moment: no program of any computer (and no
// other connection of this one) is in a write transaction there. `then` runs while it is held.
template <typename F>
bool WithWriteLock(const QString& local, F then) {
    sqlite3* db = nullptr;
    bool free = false;
    if (sqlite3_open_v2(SqliteName(local).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, VfsName()) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 0);
        free = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (free) {
            then();
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_close_v2(db);
    return free;
}

} // namespace

void SweepSuperJournals(const QString& localDb) {
    {
        static auto& swept = *new QSet<QString>;
        static auto& m = *new QMutex;
        QMutexLocker guard(&m);
        if (swept.contains(localDb)) return;
        swept.insert(localDb);
    }
    const QFileInfo fi(localDb);
    const QByteArray folder = QFile::encodeName(fi.absolutePath());
    const QByteArray prefix = QFile::encodeName(fi.fileName()) + "-mj";
    QList<QByteArray> found;
    if (DIR* d = ::opendir(folder.constData())) {
        while (const dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, prefix.constData(), static_cast<size_t>(prefix.size())) == 0) found << QByteArray(e->d_name);
        ::closedir(d);
    }
    for (const QByteArray& name : std::as_const(found)) {
        const QString path = QFile::decodeName(folder + '/' + name);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray content = f.readAll();
        const QDateTime written = QFileInfo(path).lastModified();
        f.close();
        QStringList journals;
        bool named = false, unknown = false;
        for (const QByteArray& child : content.split('\0')) {
            if (child.isEmpty()) continue;
            bool notHere = false;
            const QString journal = QFile::decodeName(Localized(child.constData(), &notHere));
            unknown = unknown || notHere;
            named = named || (!notHere && JournalNames(journal, name));
            journals << journal;
        }
        // A journal that still names it needs it to be rolled back; one that cannot be looked at
        // here may.
        if (named || unknown) continue;
        // Nothing named in it: being written this moment, or left so by a program that died
        // while writing it.
        if (journals.isEmpty()) {
            if (written.isValid() && written.secsTo(QDateTime::currentDateTime()) > 60) ::unlink(QFile::encodeName(path).constData());
            continue;
        }
        // A commit holds the write lock of each of its files until it is done: one of them free
        // now means that no commit uses it; removed while that lock is held.
        bool removed = false, anyFile = false;
        for (const QString& journal : std::as_const(journals)) {
            if (!journal.endsWith(QLatin1String("-journal"))) continue;
            const QString db = journal.left(journal.size() - 8);
            if (!QFileInfo(db).isFile()) continue;
            anyFile = true;
            WithWriteLock(db, [&] {
                bool still = false;
                for (const QString& j : std::as_const(journals)) still = still || JournalNames(j, name);
                if (!still) removed = ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
            });
            break;
        }
        if (!anyFile && !removed) ::unlink(QFile::encodeName(path).constData());   // none of its files is left
    }
}

} // namespace plat::jet::detail
