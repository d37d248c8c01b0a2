#pragma once
// Windows paths kept as the programs store, compare and pass them ("c:\vek\Toravel\"), mapped
// to the local file system only here: drive X: to <root>/x/, \\host\share\ to
// <root>/unc/host/share/, backslashes to slashes, and a component that does not exist in its
// exact case is looked up without regard to case, as the Windows file system behaves.
#include <QString>
#include <QStringList>
#include <QDateTime>

namespace plat {

// The drive root: LUMORA_ROOT, or a per-user default (~/.local/share/lumora/root).
QString Root();
// Tests and the demo set it; an empty text returns to the environment/default.
void SetRoot(const QString& localDir);

// Windows path to local path. Relative paths are taken from the current folder of drive C:.
QString ToLocal(const QString& winPath);
// Local path under the root back to its Windows form ("" when outside the root).
QString ToWindows(const QString& localPath);

// App.Path: the program's own folder as a Windows path, without a trailing "\" (unless a
// drive root). The reverse mapping of the executable's folder; LUMORA_APP_PATH (a Windows
// path) or SetAppPath overrides it (tests).
QString AppPath();
void SetAppPath(const QString& winPath);
// App.EXEName: the executable's name without extension.
QString ExeName();

// Windows path helpers on texts only.
QString WinJoin(const QString& a, const QString& b);     // one "\" between
QString WinFileName(const QString& winPath);             // part after the last "\"
QString WinParent(const QString& winPath);               // without trailing "\"
QString WinNormalize(const QString& winPath);            // "/" to "\", "." and ".." resolved

// File-system operations on Windows paths.
bool FileExists(const QString& winPath);      // an ordinary file (a folder never counts)
bool FolderExists(const QString& winPath);
bool PathExists(const QString& winPath);      // file or folder
bool CreateFolder(const QString& winPath);    // with every missing parent; true when it exists afterwards
bool DeleteFile(const QString& winPath);
bool DeleteFolder(const QString& winPath);    // recursively
// Copy; without overwrite it fails when the target exists.
bool CopyFile(const QString& from, const QString& to, bool overwrite);
// CopyFolder: a folder with its whole content. Fails when the target exists or the source is
// no folder. The copy is made under a hidden name beside the target and renamed into place
// when complete, so a failure leaves neither the target nor a temporary folder.
bool CopyFolder(const QString& from, const QString& to);
// Rename or move; fails when the target exists (as on Windows).
bool MoveFile(const QString& from, const QString& to);
qint64 FileSize(const QString& winPath);      // -1 when missing
// One look at a file: its size, last write time and identity. Two equal looks some time apart
// say that nobody wrote it meanwhile.
struct FileLook {
    bool exists = false;        // an ordinary file
    qint64 size = -1;
    qint64 mtimeNs = 0;         // last write time, nanoseconds since the epoch
    quint64 dev = 0, ino = 0;
    bool operator==(const FileLook&) const = default;
};
FileLook LookAtFile(const QString& winPath);
// True when the file cannot be opened for exclusive reading: another handle on it is open (a
// writer that pauses) or a writer holds a lock on it. False when it is free or missing.
bool FileHeldOpen(const QString& winPath);
QDateTime FileTime(const QString& winPath);   // last write time; invalid when missing
// Names (without folder) of the entries matching a pattern with * and ?, in name order.
// files: ordinary files that are not hidden (a name starting with "."); folders: folders.
QStringList ListDir(const QString& winPattern, bool files = true, bool folders = false);
// The names in a local folder that start with prefix without regard to case (hidden ones too),
// in name order. Folders looked at often are not listed again each time.
QStringList LocalNamesWithPrefix(const QString& localDir, const QString& prefix);
// The original's Dir(path): first matching ordinary, not hidden file, "" when none.
QString Dir(const QString& winPattern);

// Special folders as Windows paths, no trailing "\": documents and desktop (XDG folders
// under the root's mapping of the user profile).
QString DocumentsFolder();
QString DesktopFolder();
// The computer name (host name); "" on failure.
QString ComputerName();

} // namespace plat
