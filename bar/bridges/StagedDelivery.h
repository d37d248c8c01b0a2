#pragma once
// Device files staged by a run of the patient output and delivered together, the record of a
// delivery under way, its recovery at the next start, and the sweep of what killed runs left.
//
// A run writes nothing a device reads until it has every patient's lines: each file is first
// written whole under a hidden name beside its final one (its stage), and when every stage is
// complete the run delivers them by renaming each into place. A stage's name carries this
// computer, the process and the run (HiddenFiles.h): no other run, press or computer writes or
// removes it. A run delivers and removes only its own stages. Once the record of the delivery
// is on the disk, a bar ended at any moment finishes that delivery at its next start, from the
// stages the record names, and never repeats it.
#include <QString>
#include <QStringList>
#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/Error.h"

#include "platform/HiddenFiles.h"

namespace plat {
class StagingFolder;
}

namespace bridges {

// Whose stages: a run of a process of a computer.
struct RunOwner {
    QString computer;
    long pid = 0;
    QString run;
    static RunOwner New();   // a new run of this process
    bool operator==(const RunOwner&) const = default;
};

// A file staged for a device.
struct Staged {
    QString folder;    // Windows folder, with its "\"
    QString name;      // the final name
    bool replace = false;   // made anew for each patient, replacing an earlier one (else the final name must be free)
    QString label, message;   // the target, for a failure
};

// The hidden names of one run's stages.
class StageNames {
public:
    explicit StageNames(RunOwner owner);
    const RunOwner& owner() const { return owner_; }
    QString Stage(const QString& finalName, bool replace) const;
    QString Stage(const Staged& s) const { return Stage(s.name, s.replace); }
    // The lines a run appends to finalName (ECG 1) wait under this name beside it.
    QString Append(const QString& finalName) const;
    // Whether a file name is a stage of this run (its final name and kind set).
    bool Owns(const QString& fileName, QString* finalName = nullptr, bool* replace = nullptr) const;

private:
    RunOwner owner_;
    // What follows a final name in its hidden names, built once for the run.
    QString replaceTail_, newTail_, appendTail_;
};

// Whether any run (of any computer) has staged finalName in the local folder localDir: a run
// looks before it names a shared file, at the stages first and then at the final name, so that
// a delivery between the two looks is seen.
bool StagedByAnyRun(const QString& localDir, const QString& finalName);

// The Windows folders and local folders of a run's stages, each mapped once.
class LocalFolders {
public:
    const QString& Of(const QString& winFolder);

private:
    std::map<QString, QString> map_;
};

// The folder and the name of a Windows path.
std::pair<QString, QString> SplitPath(const QString& winPath);

// What a run writes into the device folders before its delivery (the stages of each patient's
// files, its shared files, the checks of its folders), done on a thread of the run's own in the
// order it was handed over: a share that answers slowly, or not at all for a while, holds that
// thread and never the window's. The window's thread hands the work over and looks, at its
// steps, whether it is done.
class StageWriter {
public:
    StageWriter() = default;
    ~StageWriter();   // waits for what was handed over (removals included)
    StageWriter(const StageWriter&) = delete;
    StageWriter& operator=(const StageWriter&) = delete;

    // A stage written whole: stageName in winFolder. keepEarlier: the bytes it replaces are
    // kept until the next BeginGroup, for TakeBack. failsRun: a failure is the run's (raised by
    // Done, with label and message); otherwise only Written says so. Returns the write's number.
    size_t Write(const QString& winFolder, const QString& stageName, QByteArray bytes, bool keepEarlier, bool failsRun,
                 const QString& label, const QString& message);
    // The target a job works for: the label and message of its failure.
    struct Target {
        QString label, message;
    };
    // Work of the run's own, after what was handed over before it; the plat::Error it raises is
    // the run's failure, said with the target the job last set.
    void Run(std::function<void(Target&)> job);
    // The same, run even after a failure or Drop (the removal of what a failed run staged).
    void RunAlways(std::function<void()> job);
    // The writes after this belong to a new group: what earlier writes kept is let go.
    void BeginGroup();
    // A group taken back: its stages (Windows paths) removed, the bytes its writes replaced put back.
    void TakeBack(QStringList stages);
    // What was handed over and has not begun is dropped (but what RunAlways handed over).
    void Drop();
    // Whether everything handed over is done, waiting up to waitMs (negative: until it is).
    // Raises the run's failure, once, as soon as there is one.
    bool Done(qint64 waitMs);
    // Whether write n went through (once it is done).
    bool Written(size_t n) const;
    // The local folders written to so far.
    QStringList LocalDirs() const;
    // The bytes handed over and not yet written.
    qint64 pendingBytes() const;
    // The label and message of the failure Done raised.
    QString label() const;
    QString message() const;

private:
    struct Job {
        std::function<void()> work;
        bool always = false;
        qint64 bytes = 0;
    };
    void Push(Job job);
    void Loop();
    void Fail(const plat::Error& e, const QString& label, const QString& message);

    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    bool busy_ = false, stop_ = false;
    qint64 pendingBytes_ = 0;
    std::vector<signed char> written_;   // per write: 0 not yet, 1 written, -1 failed
    std::optional<plat::Error> failure_;
    bool failureRaised_ = false;
    QString label_, message_;
    QStringList localDirs_;
    std::thread thread_;
    // The writer's thread's own.
    LocalFolders local_;
    std::map<QString, std::unique_ptr<plat::StagingFolder>> folders_;
    std::vector<std::pair<QString, QByteArray>> kept_;
};

// The record of an intake's delivery, kept beside the output history: written to the disk
// before the delivery begins (a run is marked as delivering only once its record is there)
// and again before each step that cannot be taken back.
struct Journal {
    QString path;              // "" keeps none
    QStringList held;          // the linkage files the pass holds (their names in the folder)
    RunOwner owner;            // whose stages it delivers
    QStringList folders;       // the folders of its stages
    QString append;            // the file ECG 1's lines are appended to ("" none)
    qint64 appendFrom = -1;    // its size when the append began (-1: not begun)
    QStringList skipped;       // charts that get no history row
    bool delivering = false;   // every stage complete and on the disk: the delivery has begun
    bool historyDone = false;
    void Save() const;         // raises plat::Error
    static bool Load(const QString& path, Journal* out);
    void Remove() const;
};
// This workstation's journal beside the output history ("" without a history option).
QString JournalPath();

// The stages of a run in its folders (a delivery to finish from its record).
std::vector<Staged> StagesOfRun(const StageNames& names, const QStringList& winFolders);

// Removes what runs of this computer whose process is gone left in the folders (stages and
// appended lines), but never those of the run keep (a delivery its record finishes); the number
// removed. Runs a long time on a folder of thousands: called off the window's thread.
int SweepLeftoverStages(const QStringList& winFolders, const RunOwner* keep = nullptr);

// Removes a run's own stages that were not delivered (from index from on) and its appended
// lines' stage when it wrote one.
void DiscardStages(const StageNames& names, const std::vector<Staged>& staged, size_t from, const QString& appendLocal);

// The size of a local file; 0 when it is missing.
qint64 LocalSize(const QString& local);

// The delivery of a run's stages and of ECG 1's lines, on a worker thread: the window's thread
// starts it and then looks whether it is done. Each stage is renamed into place; a stage that
// is missing is an error of the run, unless the run's own record says the delivery began
// (resumed: only the run itself renames its stages, so a missing one went out before the bar
// was ended). ECG 1's lines are appended exactly once, from the size the record keeps.
class FileDelivery {
public:
    struct Append {
        QString path;     // Windows path of the file ("" none)
        QString local;
        QString stage;    // local path of the lines' stage
    };
    FileDelivery() = default;
    ~FileDelivery();
    FileDelivery(const FileDelivery&) = delete;
    FileDelivery& operator=(const FileDelivery&) = delete;
    // staged and journal must outlive the delivery; journal may be null (a press keeps none).
    void Start(const std::vector<Staged>* staged, LocalFolders* folders, const StageNames* names, Append append,
               Journal* journal, bool resumed);
    bool started() const { return started_; }
    // Waits up to waitMs (negative: until done); true when done. Raises the delivery's error.
    bool Done(qint64 waitMs);
    // Waits until the worker has stopped, its error dropped (a run that is ended anyway).
    void WaitQuietly() noexcept;
    // The stages delivered so far (those before it are no longer the run's to remove).
    size_t delivered() const { return delivered_.load(); }
    // The label and message of the target at work when it failed.
    QString label() const;
    QString message() const;

private:
    void Run();
    const std::vector<Staged>* staged_ = nullptr;
    LocalFolders* folders_ = nullptr;
    const StageNames* names_ = nullptr;
    Append append_;
    Journal* journal_ = nullptr;
    bool resumed_ = false;
    bool started_ = false;
    std::atomic<size_t> delivered_{0};
    std::atomic<int> at_{-1};   // index of the stage at work, -2 for the append
    std::future<void> work_;
};

} // namespace bridges
