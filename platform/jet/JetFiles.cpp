// Database files as SQLite opens them: long paths, and who holds a file that is busy.
//
// SQLite limits a file name to 512 bytes; a Windows path of 260 characters maps to more than
// that (three bytes a Japanese character). A file in a folder whose name is too long is opened
// through a short alias of its folder: a symbolic link in a private folder of this user, named
// by a hash of the folder, so that every process of this computer names it alike (its journal
// then lies beside the file, where every process looks for it). The engine's own file system
// layer ("lumora") is SQLite's own with one difference: the names of such aliases are taken as
// they stand, not resolved back to the long path.
#include "platform/jet/JetInternal.h"
#include "platform/HiddenFiles.h"
#include "platform/Paths.h"

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSysInfo>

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
    static QMutex m;
    return m;
}
// Alias folder -> the folder it stands for.
QHash<QByteArray, QString>& Aliases() {
    static QHash<QByteArray, QString> a;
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
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}

QByteArray SqliteName(const QString& localPath) {
    QByteArray name = QFile::encodeName(localPath);
    if (name.size() <= kLongestName) return name;
    const QFileInfo fi(localPath);
    const QString folder = fi.absolutePath();
    const QByteArray base = AliasBase();
    const QByteArray file = QFile::encodeName(fi.fileName());
    if (base.isEmpty() || base.size() + 17 + file.size() > kLongestName) return name;   // cannot be shortened
    const QByteArray target = QFile::encodeName(folder);
    const QByteArray alias = base + QCryptographicHash::hash(target, QCryptographicHash::Sha256).toHex().left(16);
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
        const int fd = ::open(QFile::encodeName(local).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // SQLite's own locks (of other processes: a process never sees its own this way): the
        // pending and reserved bytes for a writer, the shared range for readers.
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
        const long writer = holder(kPending, 2);
        const long readerPid = writer < 0 ? holder(kPending + 2, 510) : -1;
        ::close(fd);
        if (writer >= 0) return BusyFile{local, writer};
        if (readerPid >= 0 && reader.local.isEmpty()) reader = BusyFile{local, readerPid};
    }
    return reader.local.isEmpty() ? found : reader;
}

bool PathTooLong(const QString& localPath) { return SqliteName(localPath).size() > kLongestName; }

} // namespace plat::jet::detail
