// Whether the locks of a folder reach other computers, from the mount table.
#include "platform/SharedLocks.h"

#include "platform/Dialogs.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QSet>

#include <optional>

namespace plat {

namespace {

QMutex& StateMutex() {
    static QMutex m;
    return m;
}
std::optional<QByteArray>& TestTable() {
    static std::optional<QByteArray> t;
    return t;
}
QSet<QString>& Warned() {
    static QSet<QString> w;
    return w;
}

// "\040" and the other octal escapes of a mount point.
QString Unescape(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(static_cast<char>(c));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

bool HasOption(const QByteArray& options, const char* name) {
    for (const QByteArray& o : options.split(','))
        if (o == name) return true;
    return false;
}

// Why a mount keeps its locks on this computer (empty: it does not, or nothing tells).
QString LocalOnly(const QByteArray& type, const QByteArray& mountOptions, const QByteArray& superOptions) {
    const QByteArray all = mountOptions + ',' + superOptions;
    // FUSE: locks go no further than the kernel of this computer (a FUSE block device is a
    // local disk, not shared).
    if ((type == "fuse" || type.startsWith("fuse.")) && type != "fuseblk") return QString::fromUtf8(type);
    if (type == "9p" || type == "vboxsf" || type == "davfs" || type == "sshfs") return QString::fromUtf8(type);
    if ((type == "cifs" || type == "smb3") && HasOption(all, "nobrl")) return QString::fromUtf8(type) + QStringLiteral(" nobrl");
    if (type == "nfs" || type == "nfs4") {
        if (HasOption(all, "nolock")) return QString::fromUtf8(type) + QStringLiteral(" nolock");
        if (HasOption(all, "local_lock=all")) return QString::fromUtf8(type) + QStringLiteral(" local_lock=all");
        if (HasOption(all, "local_lock=posix")) return QString::fromUtf8(type) + QStringLiteral(" local_lock=posix");
    }
    return QString();
}

// The path as the kernel names it: the nearest folder that exists, links resolved, and the
// rest as given.
QString Resolved(const QString& localPath) {
    QString path = QDir::cleanPath(QFileInfo(localPath).absoluteFilePath());
    QString rest;
    while (!path.isEmpty() && path != QLatin1String("/") && !QFileInfo::exists(path)) {
        const int slash = static_cast<int>(path.lastIndexOf(QLatin1Char('/')));
        rest.prepend(path.mid(slash));
        path = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return (canonical.isEmpty() ? path : canonical) + rest;
}

} // namespace

QString LocalOnlyLocksIn(const QByteArray& mountInfo, const QString& localPath) {
    const QString path = Resolved(localPath);
    QString best, verdict;
    for (const QByteArray& line : mountInfo.split('\n')) {
        // id parent major:minor root mount-point options [optional…] - type source super-options
        const QList<QByteArray> f = line.split(' ');
        const qsizetype dash = f.indexOf(QByteArray("-"));
        if (f.size() < 6 || dash < 6 || dash + 1 >= f.size()) continue;
        const QString mount = Unescape(f[4]);
        const bool under = path == mount || mount == QLatin1String("/") || path.startsWith(mount + QLatin1Char('/'));
        // The mount made last over the longest prefix is the one the path lies on.
        if (!under || mount.size() < best.size()) continue;
        best = mount;
        verdict = LocalOnly(f[dash + 1], f[5], dash + 3 < f.size() ? f[dash + 3] : QByteArray());
    }
    return verdict;
}

QString LocalOnlyLocks(const QString& winPath) {
    if (winPath.isEmpty()) return QString();
    QByteArray table;
    {
        QMutexLocker guard(&StateMutex());
        if (TestTable()) table = *TestTable();
    }
    if (table.isEmpty()) {
        QFile f(QStringLiteral("/proc/self/mountinfo"));
        if (!f.open(QIODevice::ReadOnly)) return QString();
        table = f.readAll();
    }
    return LocalOnlyLocksIn(table, ToLocal(winPath));
}

void WarnLocalOnlyLocks(const QString& dbWinPath, const QString& caption) {
    if (dbWinPath.isEmpty()) return;
    const QString folder = WinParent(dbWinPath);
    {
        QMutexLocker guard(&StateMutex());
        if (Warned().contains(folder.toLower())) return;
    }
    if (LocalOnlyLocks(dbWinPath).isEmpty()) return;
    {
        QMutexLocker guard(&StateMutex());
        Warned().insert(folder.toLower());
    }
    MsgBox(QStringLiteral("データベースのフォルダー（") + folder +
               QStringLiteral("）は、ファイルのロックがほかのコンピュータに伝わらない場所にあります。") + QLatin1Char('\n') +
               QStringLiteral("複数のコンピュータから同時に使うと、保存したデータが失われることがあります。") + QLatin1Char('\n') +
               QStringLiteral("ロックの伝わる共有フォルダー（Windows の共有フォルダーやロックの有効な NFS）に置いて下さい。"),
           vbExclamation, caption);
}

void SetMountInfoForTest(const QByteArray* mountInfo) {
    QMutexLocker guard(&StateMutex());
    if (mountInfo) TestTable() = *mountInfo;
    else TestTable().reset();
    Warned().clear();
}

} // namespace plat
