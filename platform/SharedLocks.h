#pragma once
// Whether the byte-range locks of a folder reach the other computers that use it. The lock
// files of the databases (and the database engine itself) rely on them: on a file system that
// keeps them on this computer (a FUSE mount such as sshfs, an SMB mount without byte-range
// locks, NFS without locking) every computer reads a database as free while another writes it.
#include <QByteArray>
#include <QString>

namespace plat {

// The file system under a Windows path when its locks are known to stay on this computer
// ("fuse.sshfs", "cifs nobrl", "nfs nolock" …); empty when they reach the others or nothing
// tells. Read from the mount table of this process.
QString LocalOnlyLocks(const QString& winPath);
// The same from a mount table's text (the form of /proc/self/mountinfo) for a local path.
QString LocalOnlyLocksIn(const QByteArray& mountInfo, const QString& localPath);
// Says once per folder and process, through the dialog seam, that the folder of a database
// lies on such a file system (nothing when it does not).
void WarnLocalOnlyLocks(const QString& dbWinPath, const QString& caption);
// Tests: a mount table read in place of this process's own (nullptr: the real one again), and
// the folders already warned of forgotten.
void SetMountInfoForTest(const QByteArray* mountInfo);

} // namespace plat
