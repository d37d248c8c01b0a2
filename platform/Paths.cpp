#include "platform/Paths.h"

#include "platform/FileWriter.h"
#include "platform/HiddenFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace plat {

namespace {

QString& RootOverride() {
    static QString s;
    return s;
}

QString& AppPathOverride() {
    static QString s;
    return s;
}

bool IsDriveLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// The parts of a Windows path: its anchor ("C:\", "\\host\share\" or "" for a relative path)
// and the components after it.
struct WinParts {
    QString drive;       // "c" for a drive path
    QString host, share; // for a UNC path
    bool rooted = false; // starts with "\" (on the current drive) or has a drive/UNC anchor
    bool driveRelative = false;  // "c:name" without "\"
    QStringList comps;
    bool trailing = false;
};

WinParts Split(QString p) {
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    WinParts r;
    int i = 0;
    if (p.startsWith(QLatin1String("\\\\"))) {
        const QStringList segs = p.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        r.rooted = true;
        r.host = segs.value(0);
        r.share = segs.value(1);
        for (int k = 2; k < segs.size(); ++k) r.comps << segs[k];
        r.trailing = p.endsWith(QLatin1Char('\\')) && segs.size() > 2;
        return r;
    }
    if (p.size() >= 2 && p[1] == QLatin1Char(':') && IsDriveLetter(p[0])) {
        r.drive = p.left(1).toLower();
        i = 2;
        if (i < p.size() && p[i] == QLatin1Char('\\')) r.rooted = true;
        else r.driveRelative = true;
    } else if (p.startsWith(QLatin1Char('\\'))) {
        r.rooted = true;
    }
    r.comps = p.mid(i).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    r.trailing = p.endsWith(QLatin1Char('\\')) && !r.comps.isEmpty();
    return r;
}

// Resolves "." and ".."; a ".." at an anchor stays there when rooted.
QStringList Resolve(const QStringList& comps, bool rooted) {
    QStringList out;
    for (const QString& c : comps) {
        if (c == QLatin1String(".")) continue;
        if (c == QLatin1String("..")) {
            if (!out.isEmpty() && out.last() != QLatin1String("..")) out.removeLast();
            else if (!rooted) out << c;
            continue;
        }
        out << c;
    }
    return out;
}

bool Exists(const QString& local) {
    struct stat st;
    return ::lstat(QFile::encodeName(local).constData(), &st) == 0;
}

// The key under which names that are equal without regard to case meet: each character
// folded as QString::compare(…, Qt::CaseInsensitive) folds it.
QString FoldKey(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (char32_t c : QStringView(name).toUcs4()) {
        const char32_t f = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(f)) {
            out += QChar(QChar::highSurrogate(f));
            out += QChar(QChar::lowSurrogate(f));
        } else {
            out += QChar(static_cast<char16_t>(f));
        }
    }
    return out;
}

// The names of folders, kept between look-ups. A folder is listed once; after that the kernel
// reports every entry created, removed or renamed in it (inotify), and the names are brought up
// to date from those reports before each use, so a file that another program made or renamed a
// moment ago is seen at once. A folder is known by its device and inode (taken again on each
// use), so a folder that replaced another under the same path is listed anew. Folders on file
// systems that do not report changes made elsewhere (network shares, FUSE) are never kept:
// they are listed on each use as before.
class FolderNames {
public:
    static FolderNames& Instance() {
        static FolderNames f;
        return f;
    }

    // The entry of dir whose name equals name without regard to case, the first in name order;
    // empty when there is none.
    QString Lookup(const QString& dir, const QString& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Folder* f = Current(dir)) {
            const auto it = f->byFold.find(FoldKey(name));
            if (it == f->byFold.end()) return QString();
            return First(it->second);
        }
        QStringList matches;
        for (const QString& e : ListLocal(dir))
            if (e.compare(name, Qt::CaseInsensitive) == 0) matches << e;
        return First(matches);
    }

    // The names of dir starting with prefix without regard to case, in name order.
    QStringList WithPrefix(const QString& dir, const QString& prefix) {
        std::lock_guard<std::mutex> lock(mutex_);
        QStringList out;
        if (Folder* f = Current(dir)) {
            const QString key = FoldKey(prefix);
            for (auto it = f->byFold.lower_bound(key); it != f->byFold.end() && it->first.startsWith(key); ++it)
                out += it->second;
        } else {
            for (const QString& e : ListLocal(dir))
                if (e.startsWith(prefix, Qt::CaseInsensitive)) out << e;
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    struct Folder {
        int wd = -1;
        std::set<QString> names;
        std::map<QString, QStringList> byFold;

        void Add(const QString& n) {
            if (!names.insert(n).second) return;
            byFold[FoldKey(n)] << n;
        }
        void Remove(const QString& n) {
            if (names.erase(n) == 0) return;
            const auto it = byFold.find(FoldKey(n));
            if (it == byFold.end()) return;
            it->second.removeOne(n);
            if (it->second.isEmpty()) byFold.erase(it);
        }
    };
    using Id = std::pair<dev_t, ino_t>;

    static constexpr size_t kMaxFolders = 64;

    int fd_ = -2;   // -2: not opened yet; -1: inotify is not available
    std::mutex mutex_;
    std::map<Id, Folder> folders_;
    std::map<int, Id> byWd_;

    static QString First(const QStringList& matches) {
        if (matches.isEmpty()) return QString();
        return *std::min_element(matches.begin(), matches.end());
    }

    static QStringList ListLocal(const QString& dir) {
        QStringList out;
        DIR* d = ::opendir(QFile::encodeName(dir).constData());
        if (!d) return out;
        while (const dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            out << QFile::decodeName(e->d_name);
        }
        ::closedir(d);
        return out;
    }

    // File systems whose changes all pass through this kernel.
    static bool Local(const QString& dir) {
        struct statfs fs {};
        if (::statfs(QFile::encodeName(dir).constData(), &fs) != 0) return false;
        switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53UL:       // ext2, ext3, ext4
        case 0x58465342UL:   // xfs
        case 0x9123683EUL:   // btrfs
        case 0x01021994UL:   // tmpfs
        case 0x858458F6UL:   // ramfs
        case 0xF2F52010UL:   // f2fs
        case 0x794C7630UL:   // overlayfs
        case 0x2FC12FC1UL:   // zfs
            return true;
        default:
            return false;
        }
    }

    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -2;
        folders_.clear();
        byWd_.clear();
    }

    void Drop(int wd) {
        const auto it = byWd_.find(wd);
        if (it == byWd_.end()) return;
        folders_.erase(it->second);
        byWd_.erase(it);
    }

    // Applies what the kernel reported since the last use.
    void Drain() {
        if (fd_ < 0) return;
        alignas(inotify_event) char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;   // EAGAIN: nothing more
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (ev->mask & IN_Q_OVERFLOW) {
                    // Reports were lost: nothing kept can be trusted.
                    Reset();
                    return;
                }
                if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
                    if (!(ev->mask & IN_IGNORED)) ::inotify_rm_watch(fd_, ev->wd);
                    Drop(ev->wd);
                    continue;
                }
                const auto w = byWd_.find(ev->wd);
                if (w == byWd_.end() || ev->len == 0) continue;
                Folder& f = folders_[w->second];
                const QString name = QFile::decodeName(ev->name);
                if (ev->mask & (IN_CREATE | IN_MOVED_TO)) f.Add(name);
                else if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) f.Remove(name);
            }
        }
    }

    // The kept names of dir, listed now when not kept yet; nullptr when they cannot be kept.
    Folder* Current(const QString& dir) {
        if (fd_ == -2) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) return nullptr;
        struct stat st {};
        const QByteArray local = QFile::encodeName(dir);
        if (::stat(local.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
        Drain();
        if (fd_ < 0) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);   // after an overflow
        if (fd_ < 0) return nullptr;
        const Id id{st.st_dev, st.st_ino};
        const auto it = folders_.find(id);
        if (it != folders_.end()) return &it->second;
        if (!Local(dir)) return nullptr;
        if (folders_.size() >= kMaxFolders) {
            for (const auto& [wd, fid] : byWd_) ::inotify_rm_watch(fd_, wd);
            Drain();
            folders_.clear();
            byWd_.clear();
        }
        const int wd = ::inotify_add_watch(fd_, local.constData(),
                                           IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR);
        if (wd < 0) return nullptr;
        // The watch must be on the folder that was looked at.
        struct stat again {};
        if (::stat(local.constData(), &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
            ::inotify_rm_watch(fd_, wd);
            return nullptr;
        }
        // Reports from before the listing only repeat what it shows; the ones after it follow.
        Drain();
        if (fd_ < 0) return nullptr;
        Folder& f = folders_[id];
        f.wd = wd;
        byWd_[wd] = id;
        for (const QString& n : ListLocal(dir)) f.Add(n);
        return &f;
    }
};

// Finds the entry of dir whose name equals name without regard to case; the exact name first.
// Empty when there is none.
QString LookupComponent(const QString& dir, const QString& name) {
    if (Exists(dir + QLatin1Char('/') + name)) return name;
    return FolderNames::Instance().Lookup(dir, name);
}

QString MapComponents(const QString& base, const QStringList& comps) {
    if (comps.isEmpty()) return base;
    // Most paths exist as they are spelt: one look at the file system.
    const QString direct = base + QLatin1Char('/') + comps.join(QLatin1Char('/'));
    if (Exists(direct)) return direct;
    // A new file in a folder spelt as it is: only the file's name is looked up.
    if (comps.size() > 1) {
        const qsizetype cut = direct.lastIndexOf(QLatin1Char('/'));
        const QString parent = direct.left(cut);
        if (Exists(parent)) {
            const QString found = FolderNames::Instance().Lookup(parent, comps.last());
            return parent + QLatin1Char('/') + (found.isEmpty() ? comps.last() : found);
        }
    }
    QString out = base;
    bool lookup = true;
    for (const QString& c : comps) {
        QString name = c;
        if (lookup) {
            const QString found = LookupComponent(out, c);
            if (found.isEmpty()) lookup = false;   // nothing below a missing folder exists
            else name = found;
        }
        out += QLatin1Char('/') + name;
    }
    return out;
}

// The current folder as a Windows path, "C:\" when it is outside the mapped tree.
QString CurrentWinFolder() {
    const QString w = ToWindows(QDir::currentPath());
    if (w.size() >= 2 && w[1] == QLatin1Char(':')) return w;
    return QStringLiteral("C:\\");
}

// Name matching with * and ? without regard to case.
bool WildMatch(const QString& pat, int pi, const QString& name, int ni) {
    while (pi < pat.size()) {
        const QChar p = pat[pi];
        if (p == QLatin1Char('*')) {
            while (pi < pat.size() && pat[pi] == QLatin1Char('*')) ++pi;
            if (pi == pat.size()) return true;
            for (int k = ni; k <= name.size(); ++k)
                if (WildMatch(pat, pi, name, k)) return true;
            return false;
        }
        if (ni >= name.size()) return false;
        if (p != QLatin1Char('?') && QString::compare(QString(p), QString(name[ni]), Qt::CaseInsensitive) != 0)
            return false;
        ++pi;
        ++ni;
    }
    return ni == name.size();
}

bool NameMatches(const QString& pattern, const QString& name) {
    if (pattern == QLatin1String("*") || pattern == QLatin1String("*.*")) return true;
    if (WildMatch(pattern, 0, name, 0)) return true;
    // "name.*" also matches a name without an extension, as on Windows.
    if (pattern.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.')))
        return WildMatch(pattern.left(pattern.size() - 2), 0, name, 0);
    return false;
}

QString LocalUserName() {
    QString u = qEnvironmentVariable("USER");
    if (u.isEmpty()) u = qEnvironmentVariable("LOGNAME");
    if (u.isEmpty()) u = QStringLiteral("user");
    return u;
}

// A special folder: the XDG folder's place under the home folder, taken under the mapped
// user profile (C:\Users\<user>).
QString SpecialFolder(QStandardPaths::StandardLocation loc, const QString& fallback) {
    const QString home = QDir::homePath();
    QString rel;
    const QString xdg = QStandardPaths::writableLocation(loc);
    if (!xdg.isEmpty() && xdg != home && xdg.startsWith(home + QLatin1Char('/')))
        rel = xdg.mid(home.size() + 1);
    if (rel.isEmpty()) rel = fallback;
    QString win = QStringLiteral("C:\\Users\\") + LocalUserName() + QLatin1Char('\\') + QString(rel).replace(QLatin1Char('/'), QLatin1Char('\\'));
    CreateFolder(win);
    return win;
}

QString ExecutablePath() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

} // namespace

QString Root() {
    QString r = RootOverride();
    if (r.isEmpty()) r = qEnvironmentVariable("LUMORA_ROOT");
    if (r.isEmpty()) r = QDir::homePath() + QStringLiteral("/.local/share/lumora/root");
    static QString lastGiven, lastRoot;
    if (r != lastGiven || lastRoot.isEmpty()) {
        lastRoot = QDir::cleanPath(QDir(r).absolutePath());
        lastGiven = r;
    }
    return lastRoot;
}

void SetRoot(const QString& localDir) {
    RootOverride() = localDir;
}

QString ToLocal(const QString& winPath) {
    if (winPath.isEmpty()) return QString();
    WinParts p = Split(winPath);
    const QString root = Root();
    if (!p.host.isEmpty()) {
        // A host or share named "." or ".." names no computer or share: it stays a name of its
        // own under unc/, so no path leaves the root.
        auto name = [](QString n) {
            if (n == QLatin1String(".") || n == QLatin1String("..")) n.replace(QLatin1Char('.'), QStringLiteral("%2E"));
            return n;
        };
        QString base = MapComponents(root, {QStringLiteral("unc")});
        base = MapComponents(base, {name(p.host.toLower())});
        if (!p.share.isEmpty()) base = MapComponents(base, {name(p.share)});
        const QString local = MapComponents(base, Resolve(p.comps, true));
        return p.trailing ? local + QLatin1Char('/') : local;
    }
    QStringList comps = p.comps;
    if (p.drive.isEmpty() || p.driveRelative || !p.rooted) {
        // Relative to the current folder (of drive C: when no drive is named).
        const WinParts cur = Split(CurrentWinFolder());
        if (p.drive.isEmpty()) p.drive = cur.drive;
        if (!p.rooted && (p.drive == cur.drive)) comps = cur.comps + comps;
    }
    const QString local = MapComponents(root + QLatin1Char('/') + p.drive, Resolve(comps, true));
    return p.trailing ? local + QLatin1Char('/') : local;
}

QString ToWindows(const QString& localPath) {
    if (localPath.isEmpty()) return QString();
    const QString root = Root();
    const QString path = QDir::cleanPath(QDir(localPath).absolutePath());
    if (!path.startsWith(root + QLatin1Char('/'))) return QString();
    QStringList comps = path.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (comps.isEmpty()) return QString();
    const QString first = comps.takeFirst();
    if (first.size() == 1 && IsDriveLetter(first[0]))
        return first.toUpper() + QStringLiteral(":\\") + comps.join(QLatin1Char('\\'));
    if (first == QLatin1String("unc") && comps.size() >= 2)
        return QStringLiteral("\\\\") + comps.join(QLatin1Char('\\'));
    return QString();
}

QString AppPath() {
    QString p = AppPathOverride();
    if (p.isEmpty()) p = qEnvironmentVariable("LUMORA_APP_PATH");
    if (p.isEmpty()) p = ToWindows(QFileInfo(ExecutablePath()).absolutePath());
    p = WinNormalize(p);
    while (p.endsWith(QLatin1Char('\\')) && !(p.size() == 3 && p[1] == QLatin1Char(':')) && p.size() > 1) p.chop(1);
    return p;
}

void SetAppPath(const QString& winPath) {
    AppPathOverride() = winPath;
}

QString ExeName() {
    return QFileInfo(ExecutablePath()).completeBaseName();
}

QString WinJoin(const QString& a, const QString& b) {
    if (a.isEmpty()) return b;
    QString x = a;
    while (x.endsWith(QLatin1Char('\\')) || x.endsWith(QLatin1Char('/'))) x.chop(1);
    int i = 0;
    while (i < b.size() && (b[i] == QLatin1Char('\\') || b[i] == QLatin1Char('/'))) ++i;
    return x + QLatin1Char('\\') + b.mid(i);
}

QString WinFileName(const QString& winPath) {
    const int i = std::max(winPath.lastIndexOf(QLatin1Char('\\')), winPath.lastIndexOf(QLatin1Char('/')));
    if (i < 0) {
        if (winPath.size() >= 2 && winPath[1] == QLatin1Char(':')) return winPath.mid(2);
        return winPath;
    }
    return winPath.mid(i + 1);
}

QString WinParent(const QString& winPath) {
    QString p = winPath;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (p.size() > 1 && p.endsWith(QLatin1Char('\\')) && !(p.size() == 3 && p[1] == QLatin1Char(':'))) p.chop(1);
    const int i = p.lastIndexOf(QLatin1Char('\\'));
    if (i < 0) return (p.size() >= 2 && p[1] == QLatin1Char(':')) ? p.left(2) : QString();
    if (i == 2 && p[1] == QLatin1Char(':')) return p.left(3);   // the drive root keeps its "\"
    QString parent = p.left(i);
    if (parent.startsWith(QLatin1String("\\\\")) && !parent.mid(2).contains(QLatin1Char('\\'))) return QString();
    return parent;
}

QString WinNormalize(const QString& winPath) {
    if (winPath.isEmpty()) return QString();
    const WinParts p = Split(winPath);
    const QStringList comps = Resolve(p.comps, p.rooted);
    QString anchor;
    if (!p.host.isEmpty()) anchor = QStringLiteral("\\\\") + p.host + (p.share.isEmpty() ? QString() : QLatin1Char('\\') + p.share);
    else if (!p.drive.isEmpty()) anchor = winPath.left(2) + (p.rooted ? QStringLiteral("\\") : QString());
    else if (p.rooted) anchor = QStringLiteral("\\");
    if (comps.isEmpty()) return anchor;
    QString body = comps.join(QLatin1Char('\\'));
    if (p.trailing) body += QLatin1Char('\\');
    if (!anchor.isEmpty() && !anchor.endsWith(QLatin1Char('\\')) && !p.host.isEmpty()) anchor += QLatin1Char('\\');
    return anchor + body;
}

bool FileExists(const QString& winPath) {
    if (winPath.isEmpty() || winPath.endsWith(QLatin1Char('\\')) || winPath.endsWith(QLatin1Char('/'))) return false;
    return QFileInfo(ToLocal(winPath)).isFile();
}

bool FolderExists(const QString& winPath) {
    if (winPath.isEmpty()) return false;
    return QFileInfo(ToLocal(winPath)).isDir();
}

bool PathExists(const QString& winPath) {
    return FileExists(winPath) || FolderExists(winPath);
}

bool CreateFolder(const QString& winPath) {
    if (winPath.isEmpty()) return false;
    const QString local = ToLocal(winPath);
    QDir().mkpath(local);
    return QFileInfo(local).isDir();
}

bool DeleteFile(const QString& winPath) {
    if (!FileExists(winPath)) return false;
    return QFile::remove(ToLocal(winPath));
}

bool DeleteFolder(const QString& winPath) {
    if (!FolderExists(winPath)) return false;
    return QDir(ToLocal(winPath)).removeRecursively();
}

namespace {
// The hidden name a copy of name has while it is made.
QString CopyName(const QString& name) {
    static std::atomic<quint64> counter{0};
    return MakeHiddenName(name, hidden::kCopy, QString::number(++counter));
}
} // namespace

bool CopyFile(const QString& from, const QString& to, bool overwrite) {
    if (!FileExists(from) || to.isEmpty() || to.endsWith(QLatin1Char('\\'))) return false;
    const QString src = ToLocal(from);
    const QString dst = ToLocal(to);
    const QFileInfo di(dst);
    if (di.isDir()) return false;
    if (di.exists() && !overwrite) return false;
    if (QFileInfo(src).canonicalFilePath() == di.canonicalFilePath()) return false;
    // Copy beside the target under a hidden name of this process, then put it in place in one
    // step. Copies that a killed copier left go with the folder's sweep.
    RemoveStaleTemporaries(di.absolutePath());
    const QString tmp = di.absolutePath() + QLatin1Char('/') + CopyName(di.fileName());
    QFile::remove(tmp);
    if (!QFile::copy(src, tmp)) return false;
    {
        QFile t(tmp);
        if (t.open(QIODevice::ReadWrite))
            t.setFileTime(QFileInfo(src).lastModified(), QFileDevice::FileModificationTime);
    }
    bool ok;
    if (overwrite) {
        ok = ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(dst).constData()) == 0;
    } else {
        // link() fails when the target appeared meanwhile: never replace it.
        ok = ::link(QFile::encodeName(tmp).constData(), QFile::encodeName(dst).constData()) == 0;
    }
    QFile::remove(tmp);
    return ok;
}

namespace {
// Copies the content of one local folder into another that exists; false at the first failure.
bool CopyTree(const QString& src, const QString& dst) {
    const QDir from(src);
    const QFileInfoList entries =
        from.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
        const QString target = dst + QLatin1Char('/') + e.fileName();
        if (e.isDir() && !e.isSymLink()) {
            if (!QDir().mkdir(target) || !CopyTree(e.absoluteFilePath(), target)) return false;
        } else if (!QFile::copy(e.absoluteFilePath(), target)) {
            return false;
        }
    }
    return true;
}
} // namespace

bool CopyFolder(const QString& from, const QString& to) {
    if (!FolderExists(from) || to.isEmpty()) return false;
    QString dst = ToLocal(to);
    while (dst.endsWith(QLatin1Char('/'))) dst.chop(1);
    const QFileInfo di(dst);
    if (di.exists() || di.isSymLink()) return false;
    if (!QDir().mkpath(di.absolutePath())) return false;
    RemoveStaleTemporaries(di.absolutePath());
    const QString tmp = di.absolutePath() + QLatin1Char('/') + CopyName(di.fileName());
    QDir(tmp).removeRecursively();
    if (!QDir().mkdir(tmp)) return false;
    const QByteArray a = QFile::encodeName(tmp), b = QFile::encodeName(dst);
    if (!CopyTree(ToLocal(from), tmp) || ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) != 0) {
        QDir(tmp).removeRecursively();
        return false;
    }
    return true;
}

bool MoveFile(const QString& from, const QString& to) {
    if (!PathExists(from) || to.isEmpty()) return false;
    const QString src = ToLocal(from);
    QString dst = ToLocal(to);
    while (dst.endsWith(QLatin1Char('/'))) dst.chop(1);
    QString s = src;
    while (s.endsWith(QLatin1Char('/'))) s.chop(1);
    if (s == dst) {
        // The same entry: only a change of letter case, which Windows allows.
        const QString wanted = QFileInfo(dst).absolutePath() + QLatin1Char('/') + WinFileName(WinNormalize(to));
        if (wanted == s) return true;
        dst = wanted;
        if (QFileInfo::exists(dst)) return false;
    }
    if (QFileInfo::exists(dst) || QFileInfo(dst).isSymLink()) return false;
    const QByteArray a = QFile::encodeName(s), b = QFile::encodeName(dst);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EXDEV) {
        // Another file system: a file is copied and removed; a folder cannot move there.
        if (!QFileInfo(s).isFile() || !QFile::copy(s, dst)) return false;
        return QFile::remove(s);
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system cannot rename without replacing: check, then rename.
    if (QFileInfo::exists(dst)) return false;
    return ::rename(a.constData(), b.constData()) == 0;
}

qint64 FileSize(const QString& winPath) {
    if (!FileExists(winPath)) return -1;
    return QFileInfo(ToLocal(winPath)).size();
}

FileLook LookAtFile(const QString& winPath) {
    FileLook l;
    struct stat st {};
    if (::stat(QFile::encodeName(ToLocal(winPath)).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return l;
    l.exists = true;
    l.size = st.st_size;
    l.mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    return l;
}

bool FileHeldOpen(const QString& winPath) {
    const int fd = ::open(QFile::encodeName(ToLocal(winPath)).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool held = false;
    // A writer's lock.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) held = true;
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    if (!held && ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) held = true;
    // Any other open handle: a write lease is granted only to the one holder of the file.
    if (!held) {
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        else if (errno == EAGAIN || errno == EBUSY)
            held = true;
        // Other failures (a file of another owner, a file system without leases): the look
        // over time decides alone.
    }
    ::close(fd);
    return held;
}

QDateTime FileTime(const QString& winPath) {
    if (!PathExists(winPath)) return QDateTime();
    return QFileInfo(ToLocal(winPath)).lastModified();
}

QStringList ListDir(const QString& winPattern, bool files, bool folders) {
    QString pat = winPattern;
    pat.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QString folder, name;
    const int cut = pat.lastIndexOf(QLatin1Char('\\'));
    if (cut >= 0) {
        folder = pat.left(cut + 1);
        name = pat.mid(cut + 1);
    } else if (pat.size() >= 2 && pat[1] == QLatin1Char(':')) {
        folder = pat.left(2);
        name = pat.mid(2);
    } else {
        folder = CurrentWinFolder();
        name = pat;
    }
    if (name.isEmpty()) name = QStringLiteral("*");
    const QString local = ToLocal(folder);
    QDir d(local);
    if (local.isEmpty() || !d.exists()) return {};
    QStringList out;
    const QFileInfoList entries = d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        const QString n = fi.fileName();
        if (n.startsWith(QLatin1Char('.'))) continue;
        const bool isDir = fi.isDir();
        if (isDir ? !folders : (!files || !fi.isFile())) continue;
        if (NameMatches(name, n)) out << n;
    }
    // Name order as the Windows file system gives it: by the upper-case form.
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        const QString ua = a.toUpper(), ub = b.toUpper();
        if (ua != ub) return ua < ub;
        return a < b;
    });
    return out;
}

QStringList LocalNamesWithPrefix(const QString& localDir, const QString& prefix) {
    return FolderNames::Instance().WithPrefix(localDir, prefix);
}

QString Dir(const QString& winPattern) {
    const QStringList l = ListDir(winPattern, true, false);
    return l.isEmpty() ? QString() : l.first();
}

QString DocumentsFolder() {
    return SpecialFolder(QStandardPaths::DocumentsLocation, QStringLiteral("Documents"));
}

QString DesktopFolder() {
    return SpecialFolder(QStandardPaths::DesktopLocation, QStringLiteral("Desktop"));
}

QString ComputerName() {
    QString h = QSysInfo::machineHostName();
    const int dot = h.indexOf(QLatin1Char('.'));
    if (dot > 0) h = h.left(dot);
    return h;
}

} // namespace plat
