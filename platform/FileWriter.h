#pragma once
// The one writer of whole files. Every file that a program writes whole (settings files,
// exports, workbooks, documents, device and order files) goes through it:
//  - the bytes go to a temporary file beside the target, each write checked;
//  - the temporary file is closed (and the close checked) before anything is renamed;
//  - only a complete temporary file is renamed over the target: on any failure the old file
//    stays as it was, byte for byte, the temporary file is removed, and an Error is raised;
//  - the temporary file has a hidden name of the one scheme (HiddenFiles.h); those that a
//    killed writer of this computer left behind are removed by the next write of the same
//    target, and, for writers that take a fresh name each time, by a sweep of the folder (at
//    most once in a while per folder).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

struct stat;

namespace plat {

// Writes a whole file given by its Windows path. Raises Error 76 (path not found) when the
// folder is missing, 75 when the target is a folder, 70 when it cannot be written (full disk,
// read-only folder) — the old file kept in each case.
void WriteWholeFile(const QString& winPath, const QByteArray& data);
// The same on a local path (for files outside the mapped tree, e.g. temporary folders).
void WriteWholeFileLocal(const QString& localPath, const QByteArray& data);
// Non-throwing forms: true when the file was written whole.
bool TryWriteWholeFile(const QString& winPath, const QByteArray& data);
bool TryWriteWholeFileLocal(const QString& localPath, const QByteArray& data);

// A writer for files built piece by piece. Nothing reaches the target until Commit().
// Destroyed without Commit(), it removes its temporary file.
class WholeFileWriter {
public:
    explicit WholeFileWriter(const QString& localPath);   // opens the temporary file; raises on failure
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    void Write(const QByteArray& bytes);   // raises on a failed or short write
    void Write(const char* data, qint64 size);
    // Closes, checks, and renames over the target. When noReplace is true the rename fails
    // (Error 58) if the target exists, as a Windows MoveFile does; the temporary file is removed.
    void Commit(bool noReplace = false);
    void Discard();
    const QString& TempPath() const { return tmp_; }

private:
    friend class WholeFileFolder;
    WholeFileWriter() = default;
    // Opens the temporary file beside the target; exists and st say what the target is.
    // stale: the folder's temporaries looked up once (nullptr: looked up now).
    void Open(bool exists, const struct stat* st, QStringList* stale);

    QString target_;
    QString tmp_;
    int at_ = -100;             // AT_FDCWD, or the open folder the names below are in
    QByteArray targetArg_, tmpArg_;
    int fd_ = -1;
    qint64 written_ = 0;
    bool done_ = false;
};

// Many whole files written into one local folder (the files a run makes for each patient): the
// folder is opened and its names are looked up once. Write does what
// WriteWholeFileLocal(folder + "/" + name) does: the name matched without regard to case, as a
// path's last part is, the file written beside under a temporary name and renamed over the
// target only when complete, the old file's permissions kept, a killed writer's temporaries of
// that name removed. Names are those of the moment the folder was opened (and those written
// through it since): a folder object lives for one run of a few seconds.
class WholeFileFolder {
public:
    explicit WholeFileFolder(const QString& localDir);
    ~WholeFileFolder();
    WholeFileFolder(const WholeFileFolder&) = delete;
    WholeFileFolder& operator=(const WholeFileFolder&) = delete;
    void Write(const QString& name, const QByteArray& data);

private:
    QString dir_;
    int fd_ = -1;            // the folder; -1 when it could not be opened (paths are used)
    QStringList stale_;      // temporaries of the one writer found in it when opened
    std::map<QString, QStringList> names_;   // its names, by their case-folded form
};

// Files staged in one local folder under hidden names that no program reads, to be renamed
// into place later (a batch of device files delivered together): each is written at once under
// its hidden name, created or emptied, every write and the close checked, and removed again
// when a write fails (Error 76/61/70 as WriteWholeFile raises them). A name being written is
// never one a reader takes, so no temporary name and rename are needed; a writer killed
// mid-way leaves a partial hidden file that its owner removes. The folder is opened once.
class StagingFolder {
public:
    explicit StagingFolder(const QString& localDir);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    void Write(const QString& hiddenName, const QByteArray& data);

private:
    QString dir_;
    int fd_ = -1;   // -1 when the folder could not be opened
};

// One such staged file written a piece at a time (a large shared file, a piece per step): the
// hidden name is created or emptied at once, each write and the close checked; when a write or
// the close fails, or the file is dropped before Finish, the partial file is removed.
class StagingFile {
public:
    explicit StagingFile(const QString& localPath);   // raises as StagingFolder::Write does
    ~StagingFile();
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;
    void Write(const char* data, qint64 size);
    void Finish();

private:
    void Fail(int error);
    QString path_;
    int fd_ = -1;
    qint64 written_ = 0;
};

// Flushes to the disk what was written on the file systems of these local folders, once per
// file system (a batch of staged files before the record that delivers them).
void SyncFileSystems(const QStringList& localDirs);

// Appends bytes to a local file (created when missing) without rewriting what it holds: either
// every byte is added or the file is cut back to its old length and Error 70/61/76 is raised.
void AppendToFileLocal(const QString& localPath, const QByteArray& data);

// Removes from a local folder the temporary files of the one writer and of file copies that
// processes of this computer no longer running left (the one sweep, HiddenFiles.h). A folder is
// swept at most once every few minutes unless force is true; the number removed.
int RemoveStaleTemporaries(const QString& localDir, bool force = false);

// A file made in several steps (a database copied from a template, then filled) is built under
// a hidden name of the building process beside its target (kind "bd", its extension kept), and renamed
// to the target only when complete; a killed builder leaves no part of a file under the target's
// name. The name for this process, as a Windows path:
QString BuildingName(const QString& winTarget);
// Removes what builders of that target left beside it (the unfinished file, its lock file and
// journal): those of processes no longer running, and this process's own when ownToo.
void RemoveBuildLeftovers(const QString& winTarget, bool ownToo);

// A whole file whose bytes and name are on the disk when this returns (a record that must
// survive a power loss): written as WriteWholeFile writes it, then flushed with its folder.
void WriteWholeFileDurable(const QString& winPath, const QByteArray& data);
// Flushes a local file's bytes to the disk.
void SyncFileLocal(const QString& localPath);
// Renames a file over another in the same local folder at once (a file made anew each time,
// whose old version nobody holds); false when it could not be renamed.
bool ReplaceFileLocal(const QString& localFrom, const QString& localTo);

// Tests: a hook asked before each write with the target and the offset reached; when it
// returns false the write fails as on a full disk. An empty function removes it.
void SetWriteFailureHook(std::function<bool(const QString& localTarget, qint64 offset)> hook);

} // namespace plat
