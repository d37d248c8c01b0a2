#pragma once
// The hidden files the programs make beside the files they mean (a whole file being written, a
// device file staged for a run, a database being built, a copy, an alias of a long folder):
// one scheme of names, one sweep of what a killed process left, one look at whether a process
// still runs, one maker of private folders.
//
// A hidden file is named
//     ".<name>.~<kind>.<computer>.<process>.<run>"     or, where the extension must stay last,
//     ".<name>.~<kind>.<computer>.<process>.<run>.<ext>"
// <name>: the file it stands for (its base when an extension follows); <kind>: two or three
// small letters, what made it; <computer>: the computer's name; <process>: the id of the
// process that made it; <run>: small letters and digits, what within that process it was made
// for (each whole-file write, each run of a patient output). No other computer, process or run
// ever makes the same name, and a sweep removes only this computer's files whose process is
// gone: a file of another workstation in a shared folder, or of a process at work, is left.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace plat {

struct HiddenName {
    QString name;       // the file it stands for (its base when ext is set)
    QString kind;
    QString computer;
    long pid = 0;
    QString run;
    QString ext;        // "" or what follows the run (without its dot)
};

// The hidden name of this process for name, of kind, for run (small letters and digits).
QString MakeHiddenName(const QString& name, const QString& kind, const QString& run, const QString& ext = QString());
// The name of h (another process's too: a run finished by the next process names its files).
QString ComposeHiddenName(const HiddenName& h);
// What follows <name> in a hidden name: ".~<kind>.<computer>.<process>.<run>" and ".<ext>" when
// ext is set. One owner names many files with the same tail: it is built once and each name is
// HiddenNameWithTail(name, tail), the same as ComposeHiddenName gives.
QString HiddenNameTail(const QString& kind, const QString& computer, long pid, const QString& run,
                       const QString& ext = QString());
QString HiddenNameWithTail(const QString& name, const QString& tail);
// Reads a hidden name; false when fileName is not one of the scheme.
bool ParseHiddenName(const QString& fileName, HiddenName* out);
// A run of this process that no earlier process of this computer can have had: the moment the
// process started and a count.
QString NewRunTag();
// This process's id (asked once, again in a child after a fork) and this computer's name as
// hidden names carry it.
long OwnPid();
QString OwnComputer();
// Whether a process runs on this computer. One that has ended but was not reaped yet (a zombie)
// does not: it holds no file and never writes again.
bool PidAlive(long pid);
// A hidden file of this computer whose process is gone (never one of this process).
bool LeftByGoneProcess(const HiddenName& h);

// The one sweep: removes from a local folder the hidden files of this computer whose process is
// gone, of the kinds given (all kinds when empty), of one name only when name is set (without
// regard to case), those of this process too when ownToo, and never one that keep keeps. The
// forms these files had before the scheme are swept as they were: temporaries and copies
// (".<name>.~wr<pid>.<n>", ".copy-<pid>-<name>") once older than a quarter of an hour, builds
// (".<base>.~bd<pid>.<ext>") when their process is gone, stages of this computer
// (".<name>.~rep.<computer>", "~new", "~add") when stages are swept. Gives the number removed.
struct Sweep {
    QStringList kinds;
    QString name;
    bool ownToo = false;
    std::function<bool(const HiddenName&)> keep;
};
int SweepLeftovers(const QString& localDir, const Sweep& what = Sweep());

// The kinds of this program's hidden files.
namespace hidden {
inline const QString kWrite = QStringLiteral("wr");    // a whole file being written
inline const QString kCopy = QStringLiteral("cp");     // a file or folder being copied
inline const QString kBuild = QStringLiteral("bd");    // a database being built from a template
inline const QString kStageReplace = QStringLiteral("sr");   // a device file staged by a run, replacing one
inline const QString kStageNew = QStringLiteral("sn");       // ... one whose final name must be free
inline const QString kStageAppend = QStringLiteral("sa");    // lines a run appends to a device file
inline const QString kAlias = QStringLiteral("al");    // an alias of a long folder being made
} // namespace hidden

// A folder only this user can use (made with mode 0700 when missing): its path, or "" when it
// exists and is not a folder of this user's alone (it is never trusted then).
QString PrivateFolder(const QByteArray& localPath);

} // namespace plat
