/*
 * Names, recognises and removes the hidden working files a process leaves beside a file, in the
 * form .<name>.~<kind>.<computer>.<pid>.<run>[.<ext>]. The computer and pid fields let a later
 * process on the same computer tell whether the process that made a file has ended. SweepLeftovers
 * removes such files of ended processes from a local folder, plus older naming forms judged by
 * age, pid or computer. PrivateFolder gives a folder that only the current user can enter.
 */
#include "platform/HiddenFiles.h"

#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

long& PidCache() {
    // 0 means not yet read; OwnPid fills it on first use.
    static long pid = 0;
    return pid;
}

// Characters that would break a name of the scheme (its separators) or a path.
QString SchemeSafe(QString s) {
    for (QChar& c : s)
        if (c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('~')) c = QLatin1Char('_');
    // "host.local" becomes "host_local", and an empty name becomes "_" so the computer field is
    // never empty.
    return s.isEmpty() ? QStringLiteral("_") : s;
}

// The forms before the scheme are looked at in the folders they were made in.
constexpr qint64 kOldFormStaleSeconds = 15 * 60;

bool OlderThan(const struct stat& st, qint64 seconds) {
    return st.st_mtime <= QDateTime::currentSecsSinceEpoch() - seconds;
}

bool RemoveEntry(const QString& path, const struct stat& st) {
    // The stat comes from lstat, so a symbolic link is unlinked itself and never followed into a
    // directory.
    if (S_ISDIR(st.st_mode)) return QDir(path).removeRecursively();
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

} // namespace

long OwnPid() {
    static const bool registered = [] {
        ::pthread_atfork(nullptr, nullptr, [] { PidCache() = 0; });
        return true;
    }();
    (void)registered;
    long& pid = PidCache();
    if (pid == 0) pid = static_cast<long>(::getpid());
    return pid;
}

QString OwnComputer() {
    // Read and cleaned once per process; the dots replaced keep the name a single field of the
    // scheme.
    static const QString name = SchemeSafe(ComputerName());
    return name;
}

bool PidAlive(long pid) {
    if (pid <= 0) return false;
    // EPERM means the process exists but belongs to another user, so it still counts as alive.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // A zombie has ended: its third field of /proc/<pid>/stat is "Z".
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // When /proc cannot be read the process is taken as alive, so its files are kept.
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces or ')', so the state is found after the last
    // ')', one space on: "12 (a) b) Z 1" gives "Z".
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

QString HiddenNameTail(const QString& kind, const QString& computer, long pid, const QString& run, const QString& ext) {
    // Kind "tm", computer "pc1", pid 42, run "k3x1" and ext "tmp" give ".~tm.pc1.42.k3x1.tmp".
    QString out = QStringLiteral(".~") + kind + QLatin1Char('.') + computer + QLatin1Char('.') + QString::number(pid) +
                  QLatin1Char('.') + run;
    if (!ext.isEmpty()) out += QLatin1Char('.') + ext;
    return out;
}

QString HiddenNameWithTail(const QString& name, const QString& tail) {
    QString out;
    out.reserve(1 + name.size() + tail.size());
    // With name "data" and the tail above this gives ".data.~tm.pc1.42.k3x1.tmp".
    out.append(QLatin1Char('.')).append(name).append(tail);
    return out;
}

QString ComposeHiddenName(const HiddenName& h) {
    return HiddenNameWithTail(h.name, HiddenNameTail(h.kind, h.computer, h.pid, h.run, h.ext));
}

QString MakeHiddenName(const QString& name, const QString& kind, const QString& run, const QString& ext) {
    return ComposeHiddenName(HiddenName{name, kind, OwnComputer(), OwnPid(), run, ext});
}

bool ParseHiddenName(const QString& fileName, HiddenName* out) {
    if (!fileName.startsWith(QLatin1Char('.')) || !fileName.contains(QLatin1String(".~"))) return false;
    // The last ".~<kind>." whose fields follow: a hidden name of a hidden name is the outer one.
    static const QRegularExpression pattern(
        QStringLiteral("^\\.(.+)\\.~([a-z]{2,3})\\.([^./\\\\~]+)\\.(\\d{1,10})\\.([0-9a-z]{1,32})(?:\\.([^/]+))?$"));
    // The greedy first group takes as much as it can, so the last ".~" that the remaining fields
    // fit is the one split on, and the ext field may itself hold dots.
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch()) return false;
    out->name = m.captured(1);
    out->kind = m.captured(2);
    out->computer = m.captured(3);
    out->pid = m.captured(4).toLong();
    out->run = m.captured(5);
    out->ext = m.captured(6);
    return true;
}

QString NewRunTag() {
    static const QString started = QString::number(QDateTime::currentMSecsSinceEpoch(), 36);
    static std::atomic<quint64> count{0};
    // The start time and a counter, both in base 36, joined by 'x'; the atomic counter gives each
    // call in the process its own tag.
    return started + QLatin1Char('x') + QString::number(++count, 36);
}

bool LeftByGoneProcess(const HiddenName& h) {
    // Pids of another computer cannot be checked from here, so such files never count as left
    // behind.
    if (h.computer.compare(OwnComputer(), Qt::CaseInsensitive) != 0) return false;
    if (h.pid == OwnPid()) return false;
    return !PidAlive(h.pid);
}

namespace {

// The forms before the scheme: true when n is one and is to go.
bool OldFormToGo(const QString& n, const Sweep& what, const struct stat& st) {
    const auto wanted = [&what](const QString& kind) { return what.kinds.isEmpty() || what.kinds.contains(kind); };
    const auto ofName = [&what](const QString& name) {
        return what.name.isEmpty() || name.compare(what.name, Qt::CaseInsensitive) == 0;
    };
    // ".<name>.~wr<pid>.<n>": a writer that still works touches its file all the time.
    static const QRegularExpression write(QStringLiteral("^\\.(.+)\\.~wr(\\d+)\\.\\d+$"));
    // ".copy-<pid>-<name>".
    static const QRegularExpression copy(QStringLiteral("^\\.copy-(\\d+)-(.+)$"));
    // ".<base>.~bd<pid>.<ext>" and what a writer of it left (with one more dot in front).
    static const QRegularExpression build(QStringLiteral("^\\.{1,2}(.+)\\.~bd(\\d+)[.-]"));
    // ".<name>.~rep.<computer>", ".~new.", ".~add.".
    static const QRegularExpression stage(QStringLiteral("^\\.(.+)\\.~(rep|new|add)\\.([^./]+)$"));
    QRegularExpressionMatch m;
    // Writer and copy leftovers are judged by age alone, since their names carry no computer to
    // check a pid against.
    if (wanted(hidden::kWrite) && (m = write.match(n)).hasMatch())
        return ofName(m.captured(1)) && OlderThan(st, kOldFormStaleSeconds);
    if (wanted(hidden::kCopy) && (m = copy.match(n)).hasMatch())
        return ofName(m.captured(2)) && OlderThan(st, kOldFormStaleSeconds);
    if (wanted(hidden::kBuild) && (m = build.match(n)).hasMatch()) {
        const long pid = m.captured(2).toLong();
        // A build leftover of this process goes only when ownToo is set; one of another pid goes
        // once that process has ended.
        return ofName(m.captured(1)) && pid > 0 && (pid == OwnPid() ? what.ownToo : !PidAlive(pid));
    }
    if ((wanted(hidden::kStageReplace) || wanted(hidden::kStageNew) || wanted(hidden::kStageAppend)) &&
        (m = stage.match(n)).hasMatch())
        return ofName(m.captured(1)) && m.captured(3).compare(ComputerName(), Qt::CaseInsensitive) == 0;
    return false;
}

} // namespace

int SweepLeftovers(const QString& localDir, const Sweep& what) {
    QString dir = localDir;
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/'))) dir.chop(1);
    // Only names that can be hidden files of the name asked for are looked at.
    const QString prefix = what.name.isEmpty() ? QStringLiteral(".") : QLatin1Char('.') + what.name;
    int removed = 0;
    for (const QString& n : LocalNamesWithPrefix(dir, prefix)) {
        HiddenName h;
        const QString path = dir + QLatin1Char('/') + n;
        struct stat st {};
        if (ParseHiddenName(n, &h)) {
            if (!what.kinds.isEmpty() && !what.kinds.contains(h.kind)) continue;
            if (!what.name.isEmpty() && h.name.compare(what.name, Qt::CaseInsensitive) != 0) continue;
            if (h.computer.compare(OwnComputer(), Qt::CaseInsensitive) != 0) continue;
            // Files of this process need ownToo; files of another pid are kept while that process
            // lives.
            if (h.pid == OwnPid() ? !what.ownToo : PidAlive(h.pid)) continue;
            // The keep callback can veto removal of any file that passed the checks above.
            if (what.keep && what.keep(h)) continue;
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        } else {
            // Skipped here because the second pass below lists and judges every ".copy-" name,
            // which avoids handling one twice.
            if (n.startsWith(QLatin1String(".copy-")) && !what.name.isEmpty()) continue;   // listed under its own prefix
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
            if (!OldFormToGo(n, what, st)) continue;
        }
        if (RemoveEntry(path, st)) ++removed;
    }
    // Copies of the old form begin with ".copy-", not with the name.
    if (!what.name.isEmpty() && (what.kinds.isEmpty() || what.kinds.contains(hidden::kCopy))) {
        for (const QString& n : LocalNamesWithPrefix(dir, QStringLiteral(".copy-"))) {
            struct stat st {};
            const QString path = dir + QLatin1Char('/') + n;
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !OldFormToGo(n, what, st)) continue;
            if (RemoveEntry(path, st)) ++removed;
        }
    }
    return removed;
}

QString PrivateFolder(const QByteArray& localPath) {
    ::mkdir(localPath.constData(), 0700);
    struct stat st {};
    // Accepts only a real directory, not a link, owned by the current user with no group or other
    // permission bits; anything else gives an empty string.
    if (::lstat(localPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
        return QString();
    return QFile::decodeName(localPath);
}

} // namespace plat
