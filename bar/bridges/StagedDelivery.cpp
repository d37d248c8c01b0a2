/*
 * Writes a run's device files under hidden stage names, keeps a JSON record of the delivery, and
 * then renames the stages into place. StageWriter runs queued jobs on one thread that it starts on
 * the first push. Jobs run in the order they were pushed, and the first failure is kept until Done
 * raises it, once. FileDelivery runs on an async task: it renames stages in index order, advancing
 * delivered_ after each, then appends ECG 1's lines in pieces that end at newlines. StageNames
 * builds each run's name tails once, and Owns, StagesOfRun and StagedByAnyRun parse hidden names
 * to find stages again.
 */
#include "bar/bridges/StagedDelivery.h"

#include "bar/startup/basEnv.h"
#include "platform/Error.h"
#include "platform/FileWriter.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>

namespace bridges {
namespace {

// The message is the standard text for number followed by what in parentheses, so the failing path
// travels with the error.
[[noreturn]] void Raise(long number, const QString& what) {
    throw plat::Error(number, plat::StandardErrorText(number) + QStringLiteral(" (") + what + QLatin1Char(')'));
}

// The lines are appended a piece at a time, each piece whole lines.
constexpr qsizetype kAppendPiece = 512 * 1024;

// ECG 1's lines are appended exactly once: from is the file's size when the append began (-1:
// not known, a run without a record). A file that already holds the lines at from (or part of
// them) gets only what is missing: how much of data it holds.
qsizetype AlreadyAppended(const QString& local, const QByteArray& data, qint64 from) {
    // With no record (from -1), or a file no longer than from, none of data is there yet. For
    // example, from 1000 and a size of 1000 returns 0, and every line is appended.
    if (from < 0 || LocalSize(local) <= from) return 0;
    QFile f(local);
    // A file that cannot be opened or sought to from counts as holding none of data.
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from)) return 0;
    const QByteArray there = f.read(data.size());
    // Only a prefix of data counts. Example: data of 300 bytes, from 1000 and a file of 1120 bytes
    // reads 120 bytes. If these match data's first 120, then 120 is returned and the remaining 180
    // are appended. Any other bytes there give 0.
    return data.startsWith(there) ? there.size() : 0;
}

const QStringList& StageKinds() {
    // The sweep looks for both stage kinds and for the append stage.
    static const QStringList kinds{plat::hidden::kStageReplace, plat::hidden::kStageNew, plat::hidden::kStageAppend};
    return kinds;
}

} // namespace

RunOwner RunOwner::New() { return RunOwner{plat::OwnComputer(), plat::OwnPid(), plat::NewRunTag()}; }

// The tails are built once here because Stage and Append are called for every file of the run.
StageNames::StageNames(RunOwner owner)
    : owner_(std::move(owner)),
      replaceTail_(plat::HiddenNameTail(plat::hidden::kStageReplace, owner_.computer, owner_.pid, owner_.run)),
      newTail_(plat::HiddenNameTail(plat::hidden::kStageNew, owner_.computer, owner_.pid, owner_.run)),
      appendTail_(plat::HiddenNameTail(plat::hidden::kStageAppend, owner_.computer, owner_.pid, owner_.run)) {}

QString StageNames::Stage(const QString& finalName, bool replace) const {
    return plat::HiddenNameWithTail(finalName, replace ? replaceTail_ : newTail_);
}

QString StageNames::Append(const QString& finalName) const {
    return plat::HiddenNameWithTail(finalName, appendTail_);
}

// Accepts only names with no extension and the same run, pid and computer (the computer compared
// case-insensitively). Only the replace and new kinds count, so the append stage is never reported
// as owned.
bool StageNames::Owns(const QString& fileName, QString* finalName, bool* replace) const {
    plat::HiddenName h;
    if (!plat::ParseHiddenName(fileName, &h) || !h.ext.isEmpty()) return false;
    if (h.run != owner_.run || h.pid != owner_.pid || h.computer.compare(owner_.computer, Qt::CaseInsensitive) != 0) return false;
    if (h.kind != plat::hidden::kStageReplace && h.kind != plat::hidden::kStageNew) return false;
    if (finalName) *finalName = h.name;
    if (replace) *replace = h.kind == plat::hidden::kStageReplace;
    return true;
}

bool StagedByAnyRun(const QString& localDir, const QString& finalName) {
    // The prefix narrows the listing; the parse then confirms the final name case-insensitively
    // and that the file is a stage of some run. Any run's pid or computer matches here.
    for (const QString& n : plat::LocalNamesWithPrefix(localDir, QLatin1Char('.') + finalName + QStringLiteral(".~"))) {
        plat::HiddenName h;
        if (plat::ParseHiddenName(n, &h) && h.ext.isEmpty() && h.name.compare(finalName, Qt::CaseInsensitive) == 0 &&
            (h.kind == plat::hidden::kStageNew || h.kind == plat::hidden::kStageReplace))
            return true;
    }
    return false;
}

const QString& LocalFolders::Of(const QString& winFolder) {
    // Each Windows folder is converted once. The returned reference stays valid because std::map
    // does not move its elements on later inserts.
    auto it = map_.find(winFolder);
    if (it == map_.end()) {
        QString local = plat::ToLocal(winFolder);
        while (local.size() > 1 && local.endsWith(QLatin1Char('/'))) local.chop(1);
        it = map_.emplace(winFolder, local).first;
    }
    return it->second;
}

std::pair<QString, QString> SplitPath(const QString& winPath) {
    // The cut is the last of either separator, or -1 when there is none, which gives an empty
    // folder and the whole path as name. Example: "C:\a\b.txt" splits into "C:\a\" and "b.txt";
    // the folder keeps its separator, as Staged::folder expects.
    const qsizetype cut = std::max(winPath.lastIndexOf(QLatin1Char('\\')), winPath.lastIndexOf(QLatin1Char('/')));
    return {winPath.left(cut + 1), winPath.mid(cut + 1)};
}

// The max keeps the result at 0 or above, so callers compare sizes without a negative case.
qint64 LocalSize(const QString& local) { return std::max<qint64>(0, QFileInfo(local).size()); }

// --- The record ------------------------------------------------------------------------------

void Journal::Save() const {
    QJsonObject o;
    o[QStringLiteral("held")] = QJsonArray::fromStringList(held);
    o[QStringLiteral("computer")] = owner.computer;
    // pid and appendFrom are stored as JSON numbers (doubles); Load casts them back.
    o[QStringLiteral("pid")] = static_cast<double>(owner.pid);
    o[QStringLiteral("run")] = owner.run;
    o[QStringLiteral("folders")] = QJsonArray::fromStringList(folders);
    o[QStringLiteral("append")] = append;
    o[QStringLiteral("appendFrom")] = static_cast<double>(appendFrom);
    o[QStringLiteral("skipped")] = QJsonArray::fromStringList(skipped);
    o[QStringLiteral("delivering")] = delivering;
    o[QStringLiteral("historyDone")] = historyDone;
    plat::WriteWholeFileDurable(path, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Returns false when the file cannot be opened or does not hold a non-empty JSON object. Missing
// keys take defaults: pid 0, appendFrom -1 (append not begun), and false for both flags.
bool Journal::Load(const QString& p, Journal* out) {
    QFile f(plat::ToLocal(p));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    if (o.isEmpty()) return false;
    const auto list = [&o](const char* k) {
        QStringList l;
        for (const QJsonValue& v : o.value(QLatin1String(k)).toArray()) l << v.toString();
        return l;
    };
    // path is set from the argument, not from the file, so the record is saved back where it was
    // read.
    out->path = p;
    out->held = list("held");
    out->owner.computer = o.value(QStringLiteral("computer")).toString();
    out->owner.pid = static_cast<long>(o.value(QStringLiteral("pid")).toDouble(0));
    out->owner.run = o.value(QStringLiteral("run")).toString();
    out->folders = list("folders");
    out->append = o.value(QStringLiteral("append")).toString();
    out->appendFrom = static_cast<qint64>(o.value(QStringLiteral("appendFrom")).toDouble(-1));
    out->skipped = list("skipped");
    out->delivering = o.value(QStringLiteral("delivering")).toBool();
    out->historyDone = o.value(QStringLiteral("historyDone")).toBool();
    return true;
}

void Journal::Remove() const { plat::DeleteFile(path); }

QString JournalPath() {
    // An empty history option means no record is kept; callers get "".
    const QString history = Rtn_GetEnv(QStringLiteral("pAFinDbs"), 0);
    if (history.isEmpty()) return QString();
    // The record sits in the history's folder, and its name carries this computer's name so that
    // each workstation has its own.
    return SplitPath(history).first + QStringLiteral("連携取込_") + plat::ComputerName() + QStringLiteral(".jnl");
}

// --- Stages on the disk ----------------------------------------------------------------------

std::vector<Staged> StagesOfRun(const StageNames& names, const QStringList& winFolders) {
    std::vector<Staged> out;
    for (const QString& folder : winFolders) {
        // Every hidden name (leading ".") in each folder is tested. Results come folder by folder
        // in listing order, with the folder kept as given so that names resolve again.
        for (const QString& n : plat::LocalNamesWithPrefix(plat::ToLocal(folder), QStringLiteral("."))) {
            Staged s;
            if (!names.Owns(n, &s.name, &s.replace)) continue;
            s.folder = folder;
            out.push_back(std::move(s));
        }
    }
    return out;
}

int SweepLeftoverStages(const QStringList& winFolders, const RunOwner* keep) {
    plat::Sweep what;
    what.kinds = StageKinds();
    if (keep) {
        const RunOwner owner = *keep;
        // The owner is copied into the predicate by value, so it does not depend on the caller's
        // pointer.
        what.keep = [owner](const plat::HiddenName& h) {
            return h.run == owner.run && h.pid == owner.pid && h.computer.compare(owner.computer, Qt::CaseInsensitive) == 0;
        };
    }
    int removed = 0;
    QStringList done;
    for (const QString& f : winFolders) {
        // Empty folders are skipped, and a folder listed twice (compared case-insensitively) is
        // swept only once.
        if (f.isEmpty() || done.contains(f, Qt::CaseInsensitive)) continue;
        done << f;
        removed += plat::SweepLeftovers(plat::ToLocal(f), what);
    }
    return removed;
}

void DiscardStages(const StageNames& names, const std::vector<Staged>& staged, size_t from, const QString& appendLocal) {
    // Only stages from index from on are deleted, by their Windows path. Earlier ones have already
    // been delivered.
    for (size_t k = from; k < staged.size(); ++k) plat::DeleteFile(staged[k].folder + names.Stage(staged[k]));
    if (!appendLocal.isEmpty()) {
        // appendLocal is a local path: the append stage's name is built from its final name and
        // placed beside it.
        const auto cut = appendLocal.lastIndexOf(QLatin1Char('/'));
        QFile::remove(appendLocal.left(cut + 1) + names.Append(appendLocal.mid(cut + 1)));
    }
}

// --- The writing of the stages --------------------------------------------------------------------

StageWriter::~StageWriter() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits until the queue is empty and no job is running before setting stop_, so every job
        // handed over still runs, removals included.
        idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void StageWriter::Push(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Bytes are counted when a job is queued and subtracted when it finishes or is skipped or
        // dropped.
        pendingBytes_ += job.bytes;
        jobs_.push_back(std::move(job));
        // The thread is started lazily under the lock, so concurrent pushes create at most one.
        if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_one();
}

void StageWriter::Loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            busy_ = false;
            // Signals Done and the destructor only when the queue is empty and busy_ has just been
            // cleared.
            if (jobs_.empty()) idle_.notify_all();
            wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            // The wait also ends on stop_, so an empty queue here means the writer is stopping.
            if (jobs_.empty()) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            // After a failure the run writes nothing more: only its removals run.
            if (failure_ && !job.always) {
                pendingBytes_ -= job.bytes;
                continue;
            }
        }
        try {
            // The job runs outside the lock so that Push, Done and the getters are not held up by
            // slow I/O.
            job.work();
        } catch (const plat::Error& e) {
            // Only jobs that do not catch their own errors (RunAlways, BeginGroup, TakeBack) reach
            // this, so the failure carries no label.
            Fail(e, QString(), QString());
        }
        std::lock_guard<std::mutex> lock(mutex_);
        pendingBytes_ -= job.bytes;
    }
    // The folders are closed on the thread that opened them.
    folders_.clear();
}

void StageWriter::Fail(const plat::Error& e, const QString& label, const QString& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first failure wins; later ones are dropped so that Done reports the cause.
    if (failure_) return;
    failure_ = e;
    label_ = label;
    message_ = message;
}

size_t StageWriter::Write(const QString& winFolder, const QString& stageName, QByteArray bytes, bool keepEarlier,
                          bool failsRun, const QString& label, const QString& message) {
    size_t n;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The slot is reserved before the job is queued, so Written(n) is false until the job sets
        // it, and stays false if the job is dropped.
        n = written_.size();
        written_.push_back(0);
    }
    const qint64 size = bytes.size();
    Push({[this, n, winFolder, stageName, bytes = std::move(bytes), keepEarlier, failsRun, label, message] {
              signed char outcome = 1;
              try {
                  const QString& dir = local_.Of(winFolder);
                  auto it = folders_.find(dir);
                  if (it == folders_.end()) {
                      // One StagingFolder is opened per local folder, on the writer thread, and
                      // kept in folders_ until Loop ends.
                      it = folders_.emplace(dir, std::make_unique<plat::StagingFolder>(dir)).first;
                      std::lock_guard<std::mutex> lock(mutex_);
                      localDirs_ << dir;
                  }
                  if (keepEarlier) {
                      QFile f(dir + QLatin1Char('/') + stageName);
                      // The earlier stage's bytes are read before the write overwrites them. They
                      // are kept under the Windows path that TakeBack writes back to.
                      if (f.open(QIODevice::ReadOnly)) kept_.emplace_back(winFolder + stageName, f.readAll());
                  }
                  it->second->Write(stageName, bytes);
              } catch (const plat::Error& e) {
                  outcome = -1;
                  // A write that does not fail the run only marks its slot -1.
                  if (failsRun) Fail(e, label, message);
              }
              std::lock_guard<std::mutex> lock(mutex_);
              written_[n] = outcome;
          },
          false, size});
    return n;
}

void StageWriter::Run(std::function<void(Target&)> job) {
    Push({[this, job = std::move(job)] {
              Target target;
              try {
                  // target is passed in so the job can set label and message before the failing
                  // step; Fail records whatever was set last.
                  job(target);
              } catch (const plat::Error& e) {
                  Fail(e, target.label, target.message);
              }
          },
          false, 0});
}
void StageWriter::RunAlways(std::function<void()> job) { Push({std::move(job), true, 0}); }

void StageWriter::BeginGroup() {
    // Queued with always set, so kept_ is cleared in order even after a failure.
    Push({[this] { kept_.clear(); }, true, 0});
}

void StageWriter::TakeBack(QStringList stages) {
    Push({[this, stages = std::move(stages)] {
              // Stages are deleted first and kept bytes restored after, so a stage that was also
              // in the list ends up holding its earlier bytes.
              for (const QString& s : stages) plat::DeleteFile(s);
              for (const auto& [stage, bytes] : kept_) plat::TryWriteWholeFile(stage, bytes);
              kept_.clear();
          },
          true, 0});
}

void StageWriter::Drop() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only queued jobs are removed; a job already running finishes. Write slots of dropped writes
    // stay at 0.
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (it->always) {
            ++it;
            continue;
        }
        pendingBytes_ -= it->bytes;
        it = jobs_.erase(it);
    }
}

bool StageWriter::Done(qint64 waitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto idle = [this] { return jobs_.empty() && !busy_; };
    // A failure is said as soon as it is there.
    if (!(failure_ && !failureRaised_)) {
        if (waitMs < 0)
            idle_.wait(lock, idle);
        else if (!idle_.wait_for(lock, std::chrono::milliseconds(waitMs), idle))
            return false;
    }
    if (failure_ && !failureRaised_) {
        // Set before the throw so that later calls only wait and return true.
        failureRaised_ = true;
        throw plat::Error(*failure_);
    }
    return true;
}

bool StageWriter::Written(size_t n) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A number out of range reads as not written.
    return n < written_.size() && written_[n] > 0;
}

QStringList StageWriter::LocalDirs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return localDirs_;
}

qint64 StageWriter::pendingBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pendingBytes_;
}

QString StageWriter::label() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return label_;
}

QString StageWriter::message() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return message_;
}

// --- The delivery ----------------------------------------------------------------------------

FileDelivery::~FileDelivery() {
    // The worker reads this object's members, so the destructor waits for it. It does not call
    // get(), so the worker's error is not rethrown here.
    if (work_.valid()) work_.wait();
}

void FileDelivery::Start(const std::vector<Staged>* staged, LocalFolders* folders, const StageNames* names, Append append,
                         Journal* journal, bool resumed) {
    // The pointers are borrowed, not owned.
    staged_ = staged;
    folders_ = folders;
    names_ = names;
    append_ = std::move(append);
    journal_ = journal;
    resumed_ = resumed;
    started_ = true;
    // The folders are mapped by the worker (a mapping may look into them); the window's
    // thread leaves the map alone until the delivery is done.
    work_ = std::async(std::launch::async, [this] { Run(); });
}

bool FileDelivery::Done(qint64 waitMs) {
    // A future that is invalid (never started, or its result already taken) counts as done.
    if (!work_.valid()) return true;
    if (waitMs >= 0 && work_.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready) return false;
    // get() rethrows the worker's plat::Error and leaves the future invalid, so a later Done
    // returns true.
    work_.get();
    return true;
}

void FileDelivery::WaitQuietly() noexcept {
    try {
        Done(-1);
    } catch (const plat::Error&) {
    }
}

QString FileDelivery::label() const {
    const int at = at_.load();
    // -2 is the append; -1 (idle or finished) gives an empty label.
    if (at == -2) return QStringLiteral("心電図1");
    return at >= 0 && staged_ ? (*staged_)[static_cast<size_t>(at)].label : QString();
}

QString FileDelivery::message() const {
    const int at = at_.load();
    if (at == -2) return QStringLiteral("心電図1側にデータを送信出来ませんでした。");
    return at >= 0 && staged_ ? (*staged_)[static_cast<size_t>(at)].message : QString();
}

void FileDelivery::Run() {
    const std::vector<Staged>& staged = *staged_;
    // Starts at delivered_, which is never reset, so each stage before it is not renamed again.
    for (size_t k = delivered_.load(); k < staged.size(); ++k) {
        at_ = static_cast<int>(k);
        const Staged& s = staged[k];
        const QString& dir = folders_->Of(s.folder);
        const QString stageName = names_->Stage(s);
        const QString stage = dir + QLatin1Char('/') + stageName;
        bool moved;
        // A replacing stage is swapped in through local paths; a new one is moved through Windows
        // paths, which needs the final name to be free.
        if (s.replace)
            moved = plat::ReplaceFileLocal(stage, dir + QLatin1Char('/') + s.name);
        else
            moved = plat::MoveFile(s.folder + stageName, s.folder + s.name);
        if (!moved) {
            // When the stage is gone: a missing folder is PathNotFound, and a resumed run treats
            // the stage as already delivered and moves on.
            if (!QFileInfo::exists(stage)) {
                if (!plat::FolderExists(s.folder)) Raise(plat::err::PathNotFound, s.folder + s.name);
                // Only this run renames its stages: a missing one went out before the bar that
                // ran it was ended, which only its record can say.
                if (!resumed_) Raise(plat::err::FileNotFound, s.folder + stageName);
            } else {
                // When the stage is still there, an occupied final name is FileExists; anything
                // else is PathNotFound.
                Raise(plat::FileExists(s.folder + s.name) ? plat::err::FileExists : plat::err::PathNotFound, s.folder + s.name);
            }
        }
        // Raised after each rename, so delivered() always counts stages that are already in place.
        delivered_ = k + 1;
    }
    if (append_.path.isEmpty()) {
        at_ = -1;
        return;
    }
    // ECG 1's lines: read from their stage once, then appended a piece at a time.
    at_ = -2;
    QFile f(append_.stage);
    if (!f.open(QIODevice::ReadOnly)) {
        // In a resumed run, a missing stage means the lines were appended and the stage removed
        // before the bar ended.
        if (resumed_ && !QFileInfo::exists(append_.stage)) return;   // appended before the bar was ended
        Raise(plat::err::FileNotFound, append_.path);
    }
    const QByteArray data = f.readAll();
    f.close();
    qint64 from = -1;
    if (journal_) {
        // The starting size is saved before the first piece is written, so a resumed run appends
        // only what the file lacks. Without a record, from stays -1 and everything is appended.
        if (journal_->appendFrom < 0) {
            journal_->appendFrom = LocalSize(append_.local);
            journal_->Save();
        }
        from = journal_->appendFrom;
    }
    qsizetype at = AlreadyAppended(append_.local, data, from);
    while (at < data.size()) {
        qsizetype end = at + kAppendPiece;
        if (end < data.size()) {
            // A piece ends after the last newline before its limit. Example: at 0, limit 524288,
            // last newline at 524200, so the piece ends at 524201. With no newline in range, the
            // piece is cut at the limit.
            const qsizetype lineEnd = data.lastIndexOf('\n', end - 1);
            end = lineEnd >= at ? lineEnd + 1 : end;
        } else {
            end = data.size();
        }
        plat::AppendToFileLocal(append_.local, data.mid(at, end - at));
        at = end;
    }
    // The stage is removed only after every piece has gone in.
    QFile::remove(append_.stage);
    at_ = -1;
}

} // namespace bridges
