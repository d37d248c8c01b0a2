#include "bar/bridges/basHanei.h"

#include "bar/bridges/basCROrder.h"
#include "bar/bridges/basDeviceLine.h"
#include "bar/bridges/frmCROrder.h"
#include "bar/bridges/basFree.h"
#include "bar/bridges/basPatientDb.h"
#include "bar/bridges/StagedDelivery.h"
#include "bar/startup/basEnv.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basRenkei.h"
#include "common/Globals.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "platform/AppExit.h"
#include "platform/Cp932.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/FileWriter.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

QString gOptionCnn1;
QString gOptionCnn2;

namespace bridges {
namespace {
std::function<QDateTime()>& Clock() {
    static std::function<QDateTime()> c;
    return c;
}
} // namespace

QDateTime Now() {
    if (Clock()) return Clock()();
    // The local time is worked out again only when the second changes (it reads the zone).
    thread_local qint64 lastSecond = -1;
    thread_local QDateTime last;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != lastSecond) {
        last = QDateTime::currentDateTime();
        lastSecond = second;
    }
    return last;
}
void SetClock(std::function<QDateTime()> clock) { Clock() = std::move(clock); }
} // namespace bridges

namespace {

using P = PatientRecord;
using plat::Value;
using plat::jet::Connection;

QString S(const char* s) { return QString::fromUtf8(s); }
QString Env(const char* key) { return Rtn_GetEnv(S(key), 0); }
bool On(const char* key) { return Env(key) == QLatin1String("-1"); }

const QString kUnexpected = QStringLiteral("予想外の不具合が発生しました。");
const QString kCR = QStringLiteral("CR側にデータを送信出来ませんでした。");
// The labels and messages said for each patient.
const QString kHistoryLabel = QStringLiteral("出力済み患者マスタ");
const QString kHistoryMessage = QStringLiteral("DynL0010.mdbに情報を書き込めませんでした。");
const QString kJ1Message = QStringLiteral("J1側にデータを送信出来ませんでした。");
const QString kEcg1Message = QStringLiteral("心電図1側にデータを送信出来ませんでした。");
const QString kEcg2Label = QStringLiteral("心電図2");
const QString kEcg2Message = QStringLiteral("心電図2側にデータを送信出来ませんでした。");
// An intake commits the rows it has written (a commit waits for the disk) this often.
constexpr qint64 kCommitRowsMs = 500;
// The history rows a job of the history's connection writes.
constexpr size_t kHistoryRowsAJob = 256;
// The bytes of stages handed to the writer and not yet written, at most.
constexpr qint64 kPendingBytes = 16 * 1024 * 1024;

[[noreturn]] void Raise(long number, const QString& what) {
    throw plat::Error(number, plat::StandardErrorText(number) + QStringLiteral(" (") + what + QLatin1Char(')'));
}

// A rename that never replaces a file the device has not taken yet.
void Rename(const QString& from, const QString& to) {
    if (plat::MoveFile(from, to)) return;
    Raise(plat::FileExists(to) ? plat::err::FileExists : plat::err::PathNotFound, to);
}

using bridges::LocalFolders;
using bridges::SplitPath;
using bridges::Staged;

// A database target of the run. Its connection is used by its jobs, off the window's thread
// (opening it, writing its rows, committing and closing wait for its file's share); the window's
// thread hands them and looks whether they are done.
struct DbTarget {
    QString label;
    QString message;
    bool (*writer)(Connection&, const PatientRecord&) = nullptr;
    std::unique_ptr<Connection> cn;
    // The patients written whose rows are not handed to its jobs yet, with their group.
    std::vector<std::pair<size_t, PatientRecord>> rows;
};

// The groups whose rows a tool database refused, told by the jobs that write the rows: a row
// that only that group's patient is to blame for takes the group back.
class RefusedGroups {
public:
    void Add(size_t group, const QString& reason) {
        std::lock_guard<std::mutex> lock(m_);
        reasons_.emplace(group, reason);
    }
    bool Has(size_t group) const {
        std::lock_guard<std::mutex> lock(m_);
        return reasons_.count(group) != 0;
    }
    std::optional<QString> Take(size_t group) {
        std::lock_guard<std::mutex> lock(m_);
        const auto it = reasons_.find(group);
        if (it == reasons_.end()) return std::nullopt;
        QString reason = it->second;
        reasons_.erase(it);
        return reason;
    }

private:
    mutable std::mutex m_;
    std::map<size_t, QString> reasons_;
};

// A file several patients share: its lines are gathered and, once the run has them all, staged
// whole under the name it will have; it is delivered with the others.
// The bytes of a shared file, kept in pieces of up to a megabyte: adding lines to a file of
// tens of megabytes never moves what it already holds.
class PieceBytes {
public:
    static constexpr qsizetype kPiece = 1024 * 1024;
    PieceBytes& operator+=(const QByteArray& b) {
        if (pieces_.empty() || pieces_.back().size() + b.size() > kPiece) pieces_.emplace_back();
        pieces_.back() += b;
        size_ += b.size();
        return *this;
    }
    qsizetype size() const { return size_; }
    void truncate(qsizetype n) {
        while (!pieces_.empty() && size_ - pieces_.back().size() >= n) {
            size_ -= pieces_.back().size();
            pieces_.pop_back();
        }
        if (size_ > n) {
            pieces_.back().truncate(pieces_.back().size() - (size_ - n));
            size_ = n;
        }
    }
    const std::vector<QByteArray>& pieces() const { return pieces_; }
    QByteArray whole() const {
        QByteArray out;
        out.reserve(size_);
        for (const QByteArray& p : pieces_) out += p;
        return out;
    }

private:
    std::vector<QByteArray> pieces_;
    qsizetype size_ = 0;
};

struct FileTarget : DeviceFile {
    QString label;
    QString message;
    QString folder;          // "" while not opened
    QString prefix, format;  // its name: folder + prefix + the moment in format + extension
    QString tempExt;         // the temporary extension of its kind, kept free beside the name
    QString finalExt;        // its final extension
    QString fixedName;       // a file of one name (kanjya.txt)
    PieceBytes data;
    int lines = 0;
    bool append = false;     // ECG 1: the run's lines are added after what the file holds
    QString path;            // ECG 1: the file
    QString local;           // ... and where it is, looked up once

    // Where a group of patients began, to take its lines back.
    struct Mark {
        qsizetype size = 0;
        int lines = 0;
    };

    bool opened() const { return !folder.isEmpty(); }
    // The folder is looked at by the run's writer (FolderChecks), off the window's thread.
    void Open(const QString& f, const QByteArray& head = QByteArray()) {
        if (f.isEmpty()) Raise(plat::err::PathNotFound, f);
        folder = f;
        data = PieceBytes();
        data += head;
    }
    // ECG 1 is only checked here; its lines are appended once, when the run has gone through.
    void OpenAppend(const QString& p) {
        const auto split = SplitPath(p);
        Open(split.first);
        append = true;
        path = p;   // its local path is looked up by the run's writer
    }
    void Add(const QByteArray& bytes) override {
        data += bytes;
        ++lines;
    }
    Mark Here() const { return {data.size(), lines}; }
    void Back(const Mark& m) {
        data.truncate(m.size);
        lines = m.lines;
    }
};

// The birth date columns of the last history row: rows in a row often share the date.
struct BirthColumns {
    QDate date;
    std::optional<Value> era, year, nickName;   // made anew for each other date
};

struct OutputRun {
    int mode = 1;
    QString label;           // the target at work, or empty
    QString message;         // its failure message
    std::vector<DbTarget> dbs;
    std::unique_ptr<Connection> history;
    QString historyPath;
    FileTarget ecg1, ecg3, pacs, fcrg, fcr2, fcr3, newcr1, newcr2, soft1;
    QDateTime opened;        // the moment the files are named after

    // The state of the patients' loop, kept between the steps of a run.
    int cardState = 0;
    int count = 0;
    bool promechOn = false;
    bool j1On = false, ecg2On = false, crOn = false;   // the files made for each patient
    bool nickName = false;                      // the history's jobs set it and read it
    BirthColumns lastBirth;                     // ... and these
    bool historyAbsent = false;                 // ... and this: the history's file is not there
    QString fPromech;
    PatientRecord cardPatient;
    size_t next = 1;                            // the next entry of gOutPatients
    std::vector<bridges::OutputGroup>* groups = nullptr;
    size_t group = 0;                           // the group of entry next
    bool groupWritten = false;                  // ... whose patients are written, its rows not yet settled
    std::shared_ptr<RefusedGroups> refused = std::make_shared<RefusedGroups>();
    std::set<qlonglong> knownCharts;            // the patients due a card the history knows (its jobs)
    bool knownAsked = false;
    bool inRowsTrans = false;                   // the tool databases hold rows not yet kept
    bool inHistoryTrans = false;                // the history holds rows not yet kept
    QElapsedTimer historySince;
    bool inGroupSave = false;                   // ... and a group's savepoint within them
    QElapsedTimer rowsSince;                    // since their transaction began

    // A patient written whose history row waits for his files' outcome (a J1 that could not
    // be made costs him his row); settled once the writer has written them.
    struct Written {
        PatientRecord p;
        int status = 1;
        bool cardDue = false;
        size_t j1 = SIZE_MAX;    // the writer's number of his J1
    };
    std::vector<Written> written;
    std::vector<std::pair<size_t, size_t>> writes;   // the writer's number of each stage write, its entry
    size_t lastWrite = SIZE_MAX;                     // of the last file handed to the writer
    // The folders the files go into, looked at by the writer: label, message, folder, and a
    // file that must not be there ("" none).
    struct FolderCheck {
        QString label, message, folder, mustBeFree;
    };
    std::vector<FolderCheck> checks;

    // What the run delivers: the stages, ECG 1's lines, the history rows. Its stages' names
    // are its own.
    bridges::StageNames names{bridges::RunOwner::New()};
    std::vector<Staged> staged;
    QHash<QString, size_t> stagedIndex;         // stage path -> its entry
    QString appendPath;                         // ECG 1, when it has lines
    QString appendLocal;                        // ... its local path
    std::vector<PatientRecord> historyRows;     // the patients that get a history row
    QStringList skipped;                        // charts that get none
    bridges::Journal* journal = nullptr;        // the record of an intake's delivery
    LocalFolders local;

    // Taken at the start of a group.
    struct GroupMark {
        std::vector<FileTarget::Mark> files;
        int cardState = 0;
        int count = 0;
        PatientRecord cardPatient;
        size_t staged = 0, historyRows = 0, skipped = 0, written = 0, writes = 0;
    } mark;

    bridges::StageWriter writer;                // writes the stages off the window's thread
    std::optional<plat::Error> heldCommitFailure;   // a commit asked for between steps that failed
    QString recordFailure;                      // the record of the delivery could not be written
    std::future<void> flush;                    // the stages' flush to the disk, under way
    QElapsedTimer flushedAhead;                 // since a flush while the patients are written

    OutputRun() = default;
    OutputRun(const OutputRun&) = delete;
    OutputRun& operator=(const OutputRun&) = delete;
    // The databases' jobs use what the run holds: they are over before any of it goes.
    ~OutputRun() {
        dbs.clear();
        history.reset();
    }

    std::vector<FileTarget*> Files() { return {&ecg1, &ecg3, &pacs, &fcrg, &fcr2, &fcr3, &newcr1, &newcr2, &soft1}; }

    void Check(const QString& folder, const QString& mustBeFree = QString()) {
        checks.push_back({label, message, folder, mustBeFree});
    }
    void Work(const QString& l, const QString& m) {
        label = l;
        message = m;
    }
    void Clear() {
        label.clear();
        message.clear();
    }
    QString StagePath(const Staged& s) const { return s.folder + names.Stage(s); }
    // ECG 1's lines wait under this name (a local path) beside the file they go into.
    QString AppendStageLocal(const QString& local) const {
        const qsizetype cut = local.lastIndexOf(QLatin1Char('/'));
        return local.left(cut + 1) + names.Append(local.mid(cut + 1));
    }
};

OutputRun* gStaging = nullptr;   // the run whose patients are being written
OutputRun* gIntakeRun = nullptr; // the intake's run in progress (its rows may be held between steps)

// A whole file made for one patient: staged by the run that writes it, or written at once.
void WritePatientFile(const QString& winPath, const QByteArray& bytes) {
    const auto [folder, name] = SplitPath(winPath);
    if (!gStaging || folder.isEmpty() || name.isEmpty()) {
        plat::WriteWholeFile(winPath, bytes);
        return;
    }
    OutputRun& run = *gStaging;
    const QString stageName = run.names.Stage(name, true);
    const QString stage = folder + stageName;
    auto known = run.stagedIndex.find(stage);
    // Staged by an earlier group of the run: kept, should this group be taken back.
    const bool earlier = known != run.stagedIndex.end() && known.value() < run.mark.staged;
    // The writer writes it; a J1 that cannot be made costs its patient his history row, any
    // other file fails the run.
    const bool j1 = run.label == QLatin1String("J1");
    run.lastWrite = run.writer.Write(folder, stageName, bytes, earlier, !j1, run.label, run.message);
    size_t entry;
    if (known == run.stagedIndex.end()) {
        entry = run.staged.size();
        run.stagedIndex.emplace(stage, entry);
        run.staged.push_back({folder, name, true, run.label, run.message});
    } else {
        entry = known.value();
    }
    run.writes.emplace_back(run.lastWrite, entry);
}

// The folders of the run's files looked at by its writer; the first missing fails the run
// with its target's label.
void CheckFolders(OutputRun& run) {
    if (run.checks.empty()) return;
    run.writer.Run([&run, checks = std::move(run.checks)](bridges::StageWriter::Target& target) {
        for (const OutputRun::FolderCheck& c : checks) {
            target = {c.label, c.message};
            if (!plat::FolderExists(c.folder)) Raise(plat::err::PathNotFound, c.folder);
            if (!c.mustBeFree.isEmpty() && plat::FileExists(c.folder + c.mustBeFree))
                Raise(plat::err::FileExists, c.folder + c.mustBeFree);
        }
        target = {};
        if (run.ecg1.opened()) run.ecg1.local = plat::ToLocal(run.ecg1.path);
    });
    run.checks.clear();
}

// Whether the writer has done what it was handed, waiting up to waitMs (negative: until it
// has); its failure is raised with its target's label.
bool WriterDone(OutputRun& run, qint64 waitMs) {
    try {
        return run.writer.Done(waitMs);
    } catch (const plat::Error&) {
        run.Work(run.writer.label(), run.writer.message());
        throw;
    }
}

// Which patients due a card the history knows already (a card goes to a new patient): asked
// once they are written, by the history's jobs.
void AskKnown(OutputRun& run) {
    if (run.knownAsked) return;
    run.knownAsked = true;
    std::vector<qlonglong> charts;
    for (const OutputRun::Written& w : run.written)
        if (w.cardDue) charts.push_back(lines::ChartDigits(w.p).toLongLong());
    if (charts.empty() || !run.history) return;
    run.history->RunOffThread([&run, charts = std::move(charts)](Connection& cn) {
        for (const qlonglong chart : charts)
            if (bridges::sql::KeyExists(cn, QStringLiteral("tblMasFinPatient"), QStringLiteral("KarteNo"), Value(chart)))
                run.knownCharts.insert(chart);
    });
}

// The patients written are settled once the writer has written their files: a stage none of
// whose writes went through is none, a patient whose J1 could not be made gets no history row.
void SettlePatients(OutputRun& run) {
    std::vector<char> ok(run.staged.size(), 0);
    for (const auto& [n, entry] : run.writes)
        if (entry < ok.size() && !ok[entry] && run.writer.Written(n)) ok[entry] = 1;
    if (std::find(ok.begin(), ok.end(), 0) != ok.end()) {
        std::vector<Staged> kept;
        kept.reserve(run.staged.size());
        run.stagedIndex.clear();
        for (size_t k = 0; k < run.staged.size(); ++k) {
            if (!ok[k]) continue;
            run.stagedIndex.emplace(run.StagePath(run.staged[k]), kept.size());
            kept.push_back(std::move(run.staged[k]));
        }
        run.staged.swap(kept);
    }
    for (OutputRun::Written& w : run.written) {
        int status = w.j1 != SIZE_MAX && !run.writer.Written(w.j1) ? 0 : w.status;
        if (status == 1 && w.cardDue && run.knownCharts.count(lines::ChartDigits(w.p).toLongLong())) status = 2;
        if (status == 1 && w.cardDue) {
            run.cardState = 2;
            run.cardPatient = w.p;
        }
        if (status != 0) {
            run.historyRows.push_back(std::move(w.p));
            ++run.count;
        } else {
            run.skipped << w.p[P::KarteNoBranch];
        }
    }
    std::vector<OutputRun::Written>().swap(run.written);
    std::vector<std::pair<size_t, size_t>>().swap(run.writes);
}

// The first moment from at whose name (folder + prefix + stamp + ext) is free, and free of a
// stage and of each extension of alsoFree: a file of an earlier run in the same second is never
// emptied or replaced.
QString FreeName(const QString& folder, const QString& localFolder, const QString& prefix, const QDateTime& at,
                 const QString& format, const QString& ext, const QStringList& alsoFree = {}) {
    QDateTime t = at;
    for (int tries = 0; tries < 3600; ++tries, t = t.addSecs(1)) {
        const QString base = prefix + t.toString(format);
        // Staged by any run (another run of this bar, another workstation), then the name.
        bool free = !bridges::StagedByAnyRun(localFolder, base + ext) && !plat::PathExists(folder + base + ext);
        for (const QString& e : alsoFree) free = free && !plat::PathExists(folder + base + e);
        if (free) return base + ext;
    }
    Raise(plat::err::FileExists, folder);
}

void OpenDb(OutputRun& run, const char* label, const char* message, const QString& path, bool withCnn,
            bool (*writer)(Connection&, const PatientRecord&)) {
    run.Work(S(label), S(message));
    DbTarget t;
    t.label = run.label;
    t.message = run.message;
    t.writer = writer;
    t.cn = std::make_unique<Connection>();
    // A run of the bar's buttons writes its rows in one transaction; an intake writes them a
    // group at a time.
    t.cn->RunOffThread([path, connect = withCnn ? gOptionCnn1 : QString(), oneTransaction = !run.groups](Connection& cn) {
        plat::jet::OpenDao(cn, path, connect);
        if (oneTransaction) cn.BeginTrans();
    });
    run.dbs.push_back(std::move(t));
}

// Whether the jobs of the run's databases are over, waiting for them at most waitMs (negative:
// until they are). The first failure is raised with its database's label; a history database
// that is not there ends the program, as the run's start did before anything was written.
bool JobsDone(OutputRun& run, qint64 waitMs = -1) {
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return waitMs < 0 ? -1 : static_cast<int>(std::max<qint64>(0, waitMs - clock.elapsed())); };
    const QString label = run.label, message = run.message;
    for (DbTarget& t : run.dbs) {
        run.Work(t.label, t.message);
        if (!t.cn->AwaitOffThread(left())) {
            run.Work(label, message);
            return false;
        }
    }
    if (run.history) {
        run.Work(kHistoryLabel, kHistoryMessage);
        bool done = false;
        try {
            done = run.history->AwaitOffThread(left());
        } catch (const plat::Error&) {
            if (!run.historyAbsent) throw;
            // Nothing else is open yet: the history is looked for first.
            run.dbs.clear();
            run.history.reset();
            plat::MsgBox(S("DynL0010.mdbが設置されていません。"), plat::vbExclamation, common::g().gAppTitle);
            plat::EndProgram(0);
        }
        if (!done) {
            run.Work(label, message);
            return false;
        }
    }
    run.Work(label, message);
    return true;
}

// The same without raising anything: for a run that failed.
bool JobsEnded(OutputRun& run, qint64 waitMs) {
    QElapsedTimer clock;
    clock.start();
    const auto over = [&](Connection& cn) {
        try {
            return cn.AwaitOffThread(waitMs < 0 ? -1 : static_cast<int>(std::max<qint64>(0, waitMs - clock.elapsed())));
        } catch (const plat::Error&) {
            return true;
        }
    };
    for (DbTarget& t : run.dbs)
        if (!over(*t.cn)) return false;
    return !run.history || over(*run.history);
}

// A job that ends a connection of a run that failed: the rows of the tool databases written
// stay (keepRows), the history's are taken back. It goes after what the connection was
// handed; a failure of that is not raised here.
void CloseOffThread(Connection& cn, bool keepRows) noexcept {
    const auto close = [keepRows](Connection& c) {
        try {
            while (c.InTransaction()) keepRows ? c.CommitTrans() : c.RollbackTrans();
        } catch (const plat::Error&) {
        }
        c.Close();
    };
    for (int tries = 0; tries < 2; ++tries) {
        try {
            cn.RunOffThread(close);
            return;
        } catch (...) {
            // The failure of the jobs before, raised once: the close is handed again.
        }
    }
}

void CloseDbs(OutputRun& run) noexcept {
    run.inRowsTrans = run.inGroupSave = false;
    for (DbTarget& t : run.dbs) {
        t.rows.clear();
        CloseOffThread(*t.cn, true);
    }
}

void CloseHistory(OutputRun& run) noexcept {
    run.inHistoryTrans = false;
    if (run.history) CloseOffThread(*run.history, false);
}

void CommitHistory(OutputRun& run) {
    JobsDone(run);
    if (!run.inHistoryTrans) return;
    run.inHistoryTrans = false;
    run.history->CommitTrans();
}

void OpenFile(OutputRun& run, FileTarget& f, const char* label, const QString& message, const QString& folder,
              const QByteArray& head = QByteArray()) {
    run.Work(S(label), message);
    f.label = run.label;
    f.message = message;
    f.Open(folder, head);
    run.Check(folder);
}

// The columns of the history row from gOutPatient.
bridges::sql::Values HistoryRow(const PatientRecord& p, bool nickName, BirthColumns& last) {
    namespace sql = bridges::sql;
    QDate birth;
    const bool has = lines::BirthDate(p, &birth);
    const auto textOrNull = [](const QString& v) { return v.isEmpty() ? Value::null() : Value(v); };
    const auto numOrNull = [&](const QString& v) { return textOrNull(Rtn_NumOrNull(Value(v)).toString()); };
    const Value null = Value::null();
    if (has && (birth != last.date || !last.date.isValid())) {
        static const QString eraName = QStringLiteral("ggg"), eraYear = QStringLiteral("e");
        last.date = birth;
        last.era.emplace(numOrNull(Rtn_FormatEraDate(Value(birth), eraName)));
        last.year.emplace(Rtn_FormatEraDate(Value(birth), eraYear).toInt());
        last.nickName.emplace(birth.toString(QStringLiteral("MMdd")));
    }
    sql::Values a = {
        {QStringLiteral("Name"), numOrNull(p[P::Name].left(30))},
        {QStringLiteral("Kana"), numOrNull(p[P::Kana].left(30))},
        {QStringLiteral("SexCode"), Value(p[P::Sex])},
        {QStringLiteral("DEra"), has ? *last.era : null},
        {QStringLiteral("DYear"), has ? *last.year : null},
        {QStringLiteral("DMonth"), has ? Value(birth.month()) : null},
        {QStringLiteral("DDay"), has ? Value(birth.day()) : null},
        {QStringLiteral("Address1"), numOrNull(p[P::Address1])},
        {QStringLiteral("Address2"), numOrNull(p[P::Address2])},
        {QStringLiteral("Tel"), numOrNull(p[P::Tel])},
        {QStringLiteral("Postal"), numOrNull(p[P::Postal])},
        {QStringLiteral("Job"), numOrNull(p[P::Job])},
    };
    if (nickName) a.emplace_back(QStringLiteral("NickName"), has ? *last.nickName : null);
    a.emplace_back(QStringLiteral("ExportDate"), Value(sql::Seconds(bridges::Now())));
    return a;
}

// FCR2 and FCR3 take their final extension from a setting; "" leaves the temporary one.
QString Fcr2Extension(short pattern) {
    if (pattern == 0 || pattern == 2) return QStringLiteral(".inpatient");
    if (pattern == 1) return QStringLiteral(".csv");
    return QString();
}
QString Fcr3Extension(short kind) {
    if (kind == 0) return QStringLiteral(".inpatient");
    if (kind == 1) return QStringLiteral(".csv");
    return QString();
}

void Inform(const QString& text) { plat::MsgBox(text, plat::vbInformation, common::g().gAppTitle); }

// The folder and database options of a run, read once at its start.
struct RunOptions {
    QString finDbs, dbInspect, dbReservation, dbImage, dbFitness, fEcg, fEcg3, fPacs, fFcrg, fFcr2, fFcr3, fNewCR1, fNewCR2,
        fSoft1;
};

using Stages = std::vector<std::function<void()>>;

// The history is opened by its jobs; mustExist: a file that is not there ends the program (the
// run's start looks for it).
void OpenHistory(OutputRun& run, bool mustExist) {
    run.Work(kHistoryLabel, kHistoryMessage);
    run.history = std::make_unique<Connection>();
    run.history->RunOffThread([&run, path = run.historyPath, connect = gOptionCnn1, mustExist](Connection& cn) {
        if (mustExist && !plat::FileExists(path)) {
            run.historyAbsent = true;
            Raise(plat::err::FileNotFound, path);
        }
        plat::jet::OpenDao(cn, path, connect);
        run.nickName = cn.Columns(QStringLiteral("tblMasFinPatient")).size() == 15;
    });
}

// A stamped file of the run: named after the run's moment, with its temporary and final
// extensions (an empty final one keeps the temporary one as its name).
void Name(FileTarget& f, const QString& prefix, const QString& format, const QString& tempExt, const QString& finalExt) {
    f.prefix = prefix;
    f.format = format;
    f.tempExt = tempExt;
    f.finalExt = finalExt.isEmpty() ? tempExt : finalExt;
}

// Steps 3 to 6 of a run: the options and the targets, one stage each (a run in steps lets the
// window's events run between them); raises plat::Error with the label set.
Stages OpenStages(OutputRun& run) {
    auto o = std::make_shared<RunOptions>();
    Stages st;
    st.push_back([&run, o] {
        plat::DoEvents();
        Rtn_ConnectStringBuild();
        o->finDbs = Env("pAFinDbs");
        if (o->finDbs.isEmpty()) {
            plat::MsgBox(S("DynL0010.mdbが設置されていません。"), plat::vbExclamation, common::g().gAppTitle);
            plat::EndProgram(0);
        }
        // Looked for and opened first, off the window's thread (the next stage waits for that).
        run.historyPath = o->finDbs;
        OpenHistory(run, true);
        o->dbInspect = Env("pADBInspect");
        o->dbReservation = Env("pADBReservation");
        o->dbImage = Env("pADBImageViewer");
        o->dbFitness = Env("pADBFitness");
        o->fEcg = Env("pAFolderEDiogram");
        o->fEcg3 = Env("pAFolderEDiogram3");
        o->fPacs = Env("pAFolderPACS");
        o->fFcrg = Env("pAFolderFCRKanja");
        o->fFcr2 = Env("pAFolderFCR2");
        o->fFcr3 = Env("pAFolderFCR3");
        o->fNewCR1 = Env("pAFolderNewCR1");
        o->fNewCR2 = Env("pAFolderNewCR2");
        o->fSoft1 = Env("pAFolderSoft1");
        run.fPromech = Env("pAFolderPromech");
    });
    // Step 6: the targets, in their order.
    st.push_back([&run, o] {
        if (On("pAppInspect"))
            OpenDb(run, "検査管理", "検査管理システムにデータを反映出来ませんでした。", o->dbInspect, true, Rtn_WritePersonal);
    });
    st.push_back([&run, o] {
        if (On("pAppReservation") && !o->dbReservation.isEmpty())
            OpenDb(run, "予約管理", "予約管理システムにデータを反映出来ませんでした。", o->dbReservation, false,
                   Rtn_WriteReservationPatient);
    });
    st.push_back([&run, o] {
        if (On("pAppImageViewer"))
            OpenDb(run, "画像管理", "画像管理システムにデータを反映出来ませんでした。", o->dbImage, true, Rtn_WritePersonal);
    });
    st.push_back([&run, o] {
        if (On("pAppFitness"))
            OpenDb(run, "フィットネス", "予想外の不具合が発生しました。", o->dbFitness, true, Rtn_WriteFitness);
    });
    // The files: their folders are checked here; they are named when they are staged.
    st.push_back([&run, o] {
        run.opened = bridges::Now();
        const QString stamp = QStringLiteral("yyyyMMddHHmmss");
        if (On("pAppElectroDiogram")) {
            run.Work(S("心電図1"), S("心電図1側にデータを送信出来ませんでした。"));
            run.ecg1.label = run.label;
            run.ecg1.message = run.message;
            run.ecg1.OpenAppend(o->fEcg + Env("pFileEDiogram") + QStringLiteral(".CSV"));
            run.Check(run.ecg1.folder);
        }
        if (On("pAppElectroDiogram3")) {
            OpenFile(run, run.ecg3, "心電図3", S("心電図3側にデータを送信出来ませんでした。"), o->fEcg3);
            Name(run.ecg3, Env("pFileEDiogram3"), stamp, QString(), QStringLiteral(".CSV"));
        }
        if (On("pAppPACS")) {
            OpenFile(run, run.pacs, "PACS", S("PACS側にデータを送信出来ませんでした。"), o->fPacs);
            Name(run.pacs, QString(), stamp, QStringLiteral(".tmp"), QStringLiteral(".inpatient"));
        }
        const BarSettings& set = gBar().gSetting;
        if (On("pAppFCR2")) {
            OpenFile(run, run.fcr2, "FCR2", kCR, o->fFcr2);
            Name(run.fcr2, QString(), stamp, QStringLiteral(".inp"), Fcr2Extension(set.Fcr2Pattern));
        }
        if (On("pAppFCR3")) {
            OpenFile(run, run.fcr3, "FCR3", kCR, o->fFcr3);
            Name(run.fcr3, QString(), stamp, QStringLiteral(".inp"), Fcr3Extension(set.Fcr3FileKind));
        }
        if (On("pAppNewCR1xxx")) {
            OpenFile(run, run.newcr1, "NewCR1", kCR, o->fNewCR1);
            Name(run.newcr1, QString(), stamp, QStringLiteral(".wrk"), QStringLiteral(".txt"));
        }
        if (On("pAppNewCR2")) {
            // kanjya.txt that the console has not taken yet is never overwritten.
            run.Work(QStringLiteral("NewCR2"), kCR);
            run.Check(o->fNewCR2, QStringLiteral("kanjya.txt"));
            OpenFile(run, run.newcr2, "NewCR2", kCR, o->fNewCR2);
            run.newcr2.fixedName = QStringLiteral("kanjya.txt");
        }
        if (On("pAppSoft1")) {
            OpenFile(run, run.soft1, "Soft1", S("MEQNET CARELAB（アークレイ）側にデータを送信出来ませんでした。"), o->fSoft1);
            Name(run.soft1, QString(), stamp, QStringLiteral(".wrk"), QStringLiteral(".csv"));
        }
    });
    st.push_back([&run, o] {
        if (On("pAppFCR")) {
            OpenFile(run, run.fcrg, "FCRG", S("FCR側にデータを送信出来ませんでした。"), o->fFcrg, lines::FCRHead());
            Name(run.fcrg, QString(), QStringLiteral("yyyyMMdd-HHmmss"), QStringLiteral(".tmp"), QStringLiteral(".xml"));
        }
        run.promechOn = On("pAppPromech");
        run.j1On = On("pAppJ1");
        run.ecg2On = On("pAppElectroDiogram2");
        run.crOn = On("pAppCR");
        run.Clear();
        CheckFolders(run);
    });
    return st;
}

void OpenRun(OutputRun& run) {
    for (const auto& stage : OpenStages(run)) {
        JobsDone(run);
        stage();
    }
    WriterDone(run, -1);
    JobsDone(run);
}

// Errors of a target itself (a folder gone, a full disk, a database locked or missing), which no
// file of patients is to blame for.
bool TargetFault(const plat::Error& e) {
    static const long numbers[] = {plat::err::FileNotFound, 57, plat::err::FileExists, 61, 67, 68, plat::err::PermissionDenied,
                                   71, 75, plat::err::PathNotFound, plat::err::JetFileNotFound, plat::err::JetLocked,
                                   3006, 3008, 3009, 3027, 3043, 3044, 3045, 3050, 3051, 3197, 3211, 3218, 3261, 3262};
    return std::find(std::begin(numbers), std::end(numbers), e.number()) != std::end(numbers);
}

// The patients written are handed to the jobs of each tool database, which write their rows.
// In an intake a row refused for its patient's sake refuses his group (the window's thread takes
// the group back when it ends); any other failure fails the run.
void HandRows(OutputRun& run) {
    for (DbTarget& t : run.dbs) {
        if (t.rows.empty()) continue;
        std::vector<std::pair<size_t, PatientRecord>> rows;
        rows.swap(t.rows);
        run.Work(t.label, t.message);
        t.cn->RunOffThread([writer = t.writer, message = t.message, rows = std::move(rows), refused = run.refused,
                            grouped = run.groups != nullptr](Connection& cn) {
            for (const auto& [group, p] : rows) {
                if (grouped && refused->Has(group)) continue;
                try {
                    writer(cn, p);
                } catch (const plat::Error& e) {
                    if (!grouped || TargetFault(e)) throw;
                    refused->Add(group, message + QLatin1Char('\n') + e.text());
                }
            }
        });
    }
    run.Clear();
}

// Each tool database's connection, on its jobs.
void OnEachDb(OutputRun& run, void (*op)(Connection&)) {
    for (DbTarget& t : run.dbs) {
        run.Work(t.label, t.message);
        t.cn->RunOffThread(op);
    }
    run.Clear();
}
void Begin(Connection& cn) { cn.BeginTrans(); }
void CommitLevel(Connection& cn) { cn.CommitTrans(); }
void RollbackLevel(Connection& cn) { cn.RollbackTrans(); }

// Step 7 for one patient, entry i of gOutPatients.
void WritePatient(OutputRun& run, size_t i) {
    BarState& b = gBar();
    run.Clear();
    b.gOutPatient = b.gOutPatients[i];
    const PatientRecord& p = b.gOutPatient;
    struct Staging {
        explicit Staging(OutputRun* r) { gStaging = r; }
        ~Staging() { gStaging = nullptr; }
    } staging(&run);
    // Whether the patient is new matters here only for the card: the history is asked once the
    // patients are written. The row itself is added or updated when it is written.
    const bool cardDue = run.promechOn && b.gSetting.PromechOption[3] == 1;
    int status = 1;

    for (DbTarget& t : run.dbs) t.rows.emplace_back(run.group, p);
    // A run of the bar's buttons fails at the patient whose row could not be written.
    if (!run.groups) {
        HandRows(run);
        JobsDone(run);
    }
    size_t j1 = SIZE_MAX;
    if (run.j1On) {
        run.Work(QStringLiteral("J1"), kJ1Message);
        run.lastWrite = SIZE_MAX;
        if (!Rtn_WriteJ1())
            status = 0;
        else
            j1 = run.lastWrite;
    }
    if (run.ecg1.opened()) {
        run.Work(run.ecg1.label, kEcg1Message);
        Rtn_WriteEDiogram(run.ecg1);
    }
    if (run.ecg3.opened()) {
        run.Work(run.ecg3.label, run.ecg3.message);
        Rtn_WriteEDiogram(run.ecg3);
    }
    if (run.ecg2On) {
        run.Work(kEcg2Label, kEcg2Message);
        Rtn_WriteEDiogram2();
    }
    if (run.crOn) {
        run.Work(QStringLiteral("CR"), kCR);
        Rtn_WriteCR();
    }
    // The label is set before the line is built: a line that cannot be built fails its target.
    const auto add = [&run](FileTarget& f, const auto& write) {
        if (!f.opened()) return;
        run.Work(f.label, f.message);
        write(f);
    };
    add(run.pacs, [](FileTarget& f) { return Rtn_WritePACS(f, bridges::Now()); });
    add(run.fcrg, Rtn_WriteFCR);
    add(run.fcr2, Rtn_WriteFCR2);
    add(run.fcr3, Rtn_WriteFCR3);
    add(run.newcr1, Rtn_WriteNewCR1);
    add(run.newcr2, Rtn_WriteNewCR2);
    add(run.soft1, Rtn_WriteSoft1);

    run.Work(kHistoryLabel, kHistoryMessage);
    // Whether he gets a history row (written once the files are delivered) is settled once his
    // files are written.
    run.written.push_back({p, status, cardDue, j1});
}

void BeginGroup(OutputRun& run) {
    run.mark.files.clear();
    for (FileTarget* f : run.Files()) run.mark.files.push_back(f->Here());
    run.mark.cardState = run.cardState;
    run.mark.count = run.count;
    run.mark.cardPatient = run.cardPatient;
    run.mark.staged = run.staged.size();
    run.mark.historyRows = run.historyRows.size();
    run.mark.skipped = static_cast<size_t>(run.skipped.size());
    run.mark.written = run.written.size();
    run.mark.writes = run.writes.size();
    run.writer.BeginGroup();
}

// The tool databases' rows are kept (committed) about twice a second, and whenever anything
// else of the bar is to use those databases (Rtn_LinkFolderIntakeCommitHeld); a group's rows are written
// within a savepoint of that transaction, which a group that fails takes back. Each commit
// waits for the disk, so one per group or per step would cost more than the rows.
void BeginGroupRows(OutputRun& run) {
    if (!run.inRowsTrans) {
        OnEachDb(run, Begin);
        run.inRowsTrans = true;
        run.rowsSince.start();
    }
    if (!run.inGroupSave) {
        OnEachDb(run, Begin);
        run.inGroupSave = true;
    }
}
void EndGroupRows(OutputRun& run) {
    if (!run.inGroupSave) return;
    run.inGroupSave = false;
    OnEachDb(run, CommitLevel);
}
// Everything written is kept now: the rows handed and the transaction committed, waited for.
// A group refused meanwhile keeps none of its rows.
void CommitRows(OutputRun& run) {
    HandRows(run);
    JobsDone(run);
    if (run.inGroupSave && run.groups && run.refused->Has(run.group)) {
        run.inGroupSave = false;
        OnEachDb(run, RollbackLevel);
    }
    EndGroupRows(run);
    if (run.inRowsTrans) {
        run.inRowsTrans = false;
        OnEachDb(run, CommitLevel);
    }
    JobsDone(run);
}
// The rows are kept once their transaction is old enough, off the window's thread; true
// when that began.
bool CommitRowsWhenDue(OutputRun& run) {
    if (!run.inRowsTrans || run.rowsSince.elapsed() < kCommitRowsMs) return false;
    if (run.dbs.empty()) {
        run.inRowsTrans = run.inGroupSave = false;
        return false;
    }
    // The group's savepoint and the transaction, committed off the window's thread.
    run.inRowsTrans = run.inGroupSave = false;
    for (DbTarget& t : run.dbs) t.cn->CommitTransOffThread();
    return true;
}

// A group whose patient failed: its rows (those not yet kept at a step's end), lines and
// stages are taken back.
void TakeBackGroup(OutputRun& run, const QString& reason) {
    bridges::OutputGroup& g = (*run.groups)[run.group];
    g.refused = true;
    g.reason = reason;
    for (DbTarget& t : run.dbs) t.rows.clear();
    if (run.inGroupSave) {
        run.inGroupSave = false;
        OnEachDb(run, RollbackLevel);
    }
    const std::vector<FileTarget*> files = run.Files();
    for (size_t k = 0; k < files.size(); ++k) files[k]->Back(run.mark.files[k]);
    run.cardState = run.mark.cardState;
    run.count = run.mark.count;
    run.cardPatient = run.mark.cardPatient;
    // Its stages are removed, and those of earlier groups it wrote again put back, by the
    // writer after what it was handed before.
    QStringList stages;
    for (size_t k = run.mark.staged; k < run.staged.size(); ++k) {
        const QString stage = run.StagePath(run.staged[k]);
        stages << stage;
        run.stagedIndex.remove(stage);
    }
    run.writer.TakeBack(std::move(stages));
    run.staged.resize(run.mark.staged);
    run.written.resize(run.mark.written);
    run.writes.resize(run.mark.writes);
    run.historyRows.resize(run.mark.historyRows);
    run.skipped.resize(static_cast<qsizetype>(run.mark.skipped));
    run.next = g.last + 1;
    run.groupWritten = false;
    ++run.group;
}

// A group whose patients are written is settled once the databases' jobs have written its
// rows: kept, or taken back when one of them was refused. False while they are at it.
bool SettleGroup(OutputRun& run, qint64 waitMs) {
    HandRows(run);
    if (!JobsDone(run, waitMs)) return false;
    if (std::optional<QString> reason = run.refused->Take(run.group)) {
        TakeBackGroup(run, *reason);
        return true;
    }
    EndGroupRows(run);
    run.groupWritten = false;
    ++run.group;
    return true;
}

// Room for what a run keeps of each patient, made once: growing it as it fills would move
// everything kept so far within one step.
void Reserve(OutputRun& run, size_t patients) {
    if (run.historyRows.capacity() >= patients) return;
    run.historyRows.reserve(patients);
    run.written.reserve(patients);
    size_t own = 0;   // the files made for each patient
    for (const char* k : {"pAppJ1", "pAppElectroDiogram2", "pAppCR"}) own += On(k) ? 1 : 0;
    run.staged.reserve(patients * own + 16);
    run.writes.reserve(patients * own);
    run.stagedIndex.reserve(static_cast<qsizetype>(patients * own));
}

// A step's patients, until every one is written (true) or the deadline passed (false); the rows
// written are handed to the databases' jobs at its end.
bool WriteGroups(OutputRun& run, const QElapsedTimer* clock, qint64 budgetMs) {
    BarState& b = gBar();
    const auto left = [&]() -> qint64 { return clock ? std::max<qint64>(1, budgetMs - clock->elapsed()) : -1; };
    while (true) {
        if (run.groupWritten && !SettleGroup(run, left())) return false;
        if (run.next >= b.gOutPatients.size()) return true;
        if (clock && clock->elapsed() >= budgetMs) return false;
        // What the writer has not written yet stays within bounds (a share that does not
        // answer holds the writer, and the patients wait).
        if (clock && run.writer.pendingBytes() > kPendingBytes) return false;
        bridges::OutputGroup& g = (*run.groups)[run.group];
        if (run.next == g.first) BeginGroup(run);
        // A group a database refused already is not written further.
        if (run.refused->Has(run.group)) {
            run.next = g.last + 1;
            run.groupWritten = true;
            continue;
        }
        try {
            BeginGroupRows(run);
            WritePatient(run, run.next);
        } catch (const plat::Error& e) {
            // A target that fails is no group's fault: the run fails.
            if (TargetFault(e)) throw;
            TakeBackGroup(run, (run.label.isEmpty() ? kUnexpected : run.message) + QLatin1Char('\n') + e.text());
            continue;
        }
        if (run.next == g.last) {
            run.Clear();
            run.groupWritten = true;
        }
        ++run.next;
    }
}

// Step 7 until every patient is written (true) or the deadline passed (false). In steps, the
// databases' jobs are at most a step behind, and the rows due to be kept are kept between
// steps.
bool WritePatients(OutputRun& run, const QElapsedTimer* clock = nullptr, qint64 budgetMs = 0) {
    BarState& b = gBar();
    Reserve(run, b.gOutPatients.size());
    // The folders are there before the first patient; a file the writer could not write fails
    // the run at the next step.
    if (clock && !WriterDone(run, run.next == 1 ? std::max<qint64>(1, budgetMs - clock->elapsed()) : 0) && run.next == 1)
        return false;
    if (clock) {
        bool behind = false;
        for (DbTarget& t : run.dbs) behind = behind || t.cn->JobsOffThread() > 1;
        if (behind && !JobsDone(run, std::max<qint64>(1, budgetMs - clock->elapsed()))) return false;
        if (CommitRowsWhenDue(run)) return false;
    }
    if (!run.groups) {
        while (run.next < b.gOutPatients.size()) {
            WritePatient(run, run.next++);
            // A press waits for each patient's files: a file that cannot be written fails it there.
            if (!clock) WriterDone(run, -1);
        }
        CommitRows(run);
        return true;
    }
    const bool all = WriteGroups(run, clock, budgetMs);
    HandRows(run);
    if (!all) return false;
    // In steps, the last rows are committed off the window's thread too; the step that goes on
    // waits for that with its budget.
    if (run.inRowsTrans && !run.dbs.empty()) {
        for (DbTarget& t : run.dbs) t.cn->CommitTransOffThread();
    }
    run.inRowsTrans = run.inGroupSave = false;
    if (!clock) JobsDone(run);
    return true;
}

// A stage that hands f's bytes to the run's writer, which writes them whole, a piece at a
// time, into the stage whose local path open gives (looked up there: the folder may answer
// slowly); done runs on the writer once they are all written.
void PushWholeFile(Stages& st, OutputRun& run, FileTarget& f, std::function<QString()> open, std::function<void()> done) {
    st.push_back([&run, &f, open, done] {
        run.writer.Run([&f, open, done](bridges::StageWriter::Target& target) {
            target = {f.label, f.message};
            plat::StagingFile file(open());
            for (const QByteArray& piece : f.data.pieces()) file.Write(piece.constData(), piece.size());
            file.Finish();
            done();
        });
    });
}

// A shared file staged under its name, when it holds what makes it one.
void StageShared(Stages& st, OutputRun& run, FileTarget& f, bool holdsPatients, const QByteArray& tail = QByteArray()) {
    if (!f.opened() || f.append || !holdsPatients) return;
    f.data += tail;
    auto staged = std::make_shared<Staged>();
    PushWholeFile(
        st, run, f,
        [&run, &f, staged] {
            const QString name =
                !f.fixedName.isEmpty()
                    ? f.fixedName
                    : FreeName(f.folder, run.local.Of(f.folder), f.prefix, run.opened, f.format, f.finalExt,
                               f.tempExt.isEmpty() || f.tempExt == f.finalExt ? QStringList{} : QStringList{f.tempExt});
            if (!f.fixedName.isEmpty() && plat::FileExists(f.folder + name)) Raise(plat::err::FileExists, f.folder + name);
            *staged = Staged{f.folder, name, false, f.label, f.message};
            return run.local.Of(f.folder) + QLatin1Char('/') + run.names.Stage(name, false);
        },
        [&run, staged] { run.staged.push_back(*staged); });
}

void SaveRecord(OutputRun& run);

// Steps 8 to 10 up to the moment the run's files are all staged: the card, the shared files,
// ECG 1's lines; the tool databases keep their rows.
Stages SealStages(OutputRun& run) {
    Stages st;
    st.push_back([] { gStaging = nullptr; });
    // The tool databases keep their rows and are closed by their jobs (each commit waits for
    // the disk); the stage after waits for them.
    st.push_back([&run] {
        OnEachDb(run, [](Connection& cn) {
            while (cn.InTransaction()) cn.CommitTrans();
            cn.Close();
        });
    });
    st.push_back([&run] {
        run.dbs.clear();
        run.Clear();
        // The card, before anything is reported.
        const BarState& b = gBar();
        if (run.cardState != 0 && run.promechOn) {
            run.Work(S("プロメック"), S("プロメック側にデータを送信出来ませんでした。"));
            const PatientRecord& who = run.cardState == 2 ? run.cardPatient : b.gOutPatient;
            FileTarget card;
            Rtn_WritePromech(card, who);
            const auto [folder, name] = SplitPath(run.fPromech + Env("pFilePromech"));
            if (name.isEmpty()) Raise(plat::err::PathNotFound, run.fPromech);
            const Staged s{folder, name, true, run.label, run.message};
            run.writer.Run([&run, s, bytes = card.data.whole()](bridges::StageWriter::Target& target) {
                target = {s.label, s.message};
                plat::WriteWholeFile(run.StagePath(s), bytes);
                run.staged.push_back(s);
            });
        }
        run.Clear();
    });
    // A device file holds at least one patient.
    StageShared(st, run, run.ecg3, run.ecg3.lines > 0);
    StageShared(st, run, run.pacs, run.pacs.lines > 0);
    StageShared(st, run, run.fcrg, run.fcrg.lines > 0, lines::FCRTail());
    StageShared(st, run, run.fcr2, run.count > 0 && run.fcr2.lines > 0);
    StageShared(st, run, run.fcr3, run.count > 0 && run.fcr3.lines > 0);
    StageShared(st, run, run.newcr1, run.count > 0 && run.newcr1.lines > 0);
    StageShared(st, run, run.newcr2, run.count > 0 && run.newcr2.lines > 0);
    StageShared(st, run, run.soft1, run.count > 0 && run.soft1.lines > 0);
    if (run.ecg1.opened() && run.ecg1.lines > 0)
        PushWholeFile(
            st, run, run.ecg1, [&run] { return run.AppendStageLocal(run.ecg1.local); },
            [&run] {
                run.appendPath = run.ecg1.path;
                run.appendLocal = run.ecg1.local;
            });
    // The record of what is to be delivered: from here on the run is finished, never repeated.
    // Every stage reaches the disk before the record does (one flush of their file systems),
    // and the record before anything is delivered; both wait for the disk, so they are done
    // off the window's thread and the steps go on once they are. The run is marked as
    // delivering only once its record is on the disk: a record that cannot be written fails
    // the run, which then removes its stages. The writer does that after the stages (and the
    // window's thread then looks whether it is done).
    st.push_back([&run] {
        if (!run.journal) return;
        run.writer.Run([&run](bridges::StageWriter::Target&) { SaveRecord(run); });
    });
    st.push_back([&run] {
        WriterDone(run, -1);
        if (run.journal) run.journal->delivering = true;
    });
    return st;
}

// The record of what is to be delivered, from the run's stages; on the run's writer. The
// stages reach the disk before the record does (one flush of their file systems).
void SaveRecord(OutputRun& run) {
    {
        QStringList folders, local;
        for (const Staged& s : run.staged) {
            if ((!folders.isEmpty() && folders.last() == s.folder) || folders.contains(s.folder)) continue;
            folders << s.folder;
            local << run.local.Of(s.folder);
        }
        if (!run.appendLocal.isEmpty()) local << run.appendLocal.left(run.appendLocal.lastIndexOf(QLatin1Char('/')));
        if (run.groups) {
            run.journal->held.clear();
            for (const bridges::OutputGroup& g : *run.groups)
                if (!g.refused) run.journal->held << g.name;
        }
        run.journal->owner = run.names.owner();
        run.journal->folders = folders;
        run.journal->append = run.appendPath;
        run.journal->skipped = run.skipped;
        bridges::Journal record = *run.journal;
        record.delivering = true;
        try {
            plat::SyncFileSystems(local);
            record.Save();
        } catch (const plat::Error& e) {
            run.recordFailure = run.journal->path + QLatin1Char('\n') + e.text();
            throw;
        }
    }
}

// The stages written so far are flushed to the disk off the window's thread while the
// patients are written, about once a second: the flush that must come before the record
// of the delivery then finds little left to do.
void FlushAhead(OutputRun& run) {
    if (!run.journal) return;
    if (run.flush.valid()) {
        if (run.flush.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) return;
        run.flush.get();
    }
    if (run.flushedAhead.isValid() && run.flushedAhead.elapsed() < 1000) return;
    const QStringList local = run.writer.LocalDirs();
    if (local.isEmpty()) return;
    run.flushedAhead.start();
    run.flush = std::async(std::launch::async, [local] { plat::SyncFileSystems(local); });
}

// Drops what a run staged and did not deliver: its own stages only, removed by its writer
// after what it was handed before (nothing more of it is written).
// The run's stages are the writer's from here on (a job under way may still add one).
void DiscardStages(OutputRun& run, size_t from = 0) noexcept {
    run.writer.Drop();
    run.writer.RunAlways([&run, from] {
        bridges::DiscardStages(run.names, run.staged, from, run.ecg1.opened() ? plat::ToLocal(run.ecg1.path) : QString());
        run.staged.clear();
        run.stagedIndex.clear();
    });
}

// The delivery, in steps: the stages renamed into place and ECG 1's lines appended off the
// window's thread (each step looks whether that is done), then the history rows written (each
// patient's once his files are out). Returns true when done; a step ends when the deadline
// passed.
struct Delivery {
    bridges::FileDelivery files;
    bool resumed = false;   // finishes the delivery a record names
    size_t nextRow = 0;
    bool historyCommitted = false;
    bool historyClosing = false;
    std::future<void> recordSaving;   // the record that the history is written, under way

    size_t delivered() const { return files.delivered(); }

    bool Step(OutputRun& run, const QElapsedTimer* clock, qint64 budgetMs) {
        const auto spent = [&] { return clock && clock->elapsed() >= budgetMs; };
        if (!files.started()) {
            const QString appendStage = run.appendLocal.isEmpty() ? QString() : run.AppendStageLocal(run.appendLocal);
            files.Start(&run.staged, &run.local, &run.names, {run.appendPath, run.appendLocal, appendStage}, run.journal, resumed);
        }
        try {
            if (!files.Done(clock ? std::max<qint64>(1, budgetMs - clock->elapsed()) : -1)) return false;
        } catch (const plat::Error&) {
            run.Work(files.label(), files.message());
            throw;
        }
        run.Clear();
        if (run.journal && run.journal->historyDone) nextRow = run.historyRows.size();
        const auto left = [&]() -> qint64 { return clock ? std::max<qint64>(1, budgetMs - clock->elapsed()) : -1; };
        if (!JobsDone(run, left())) return false;
        // The rows are written by the history's jobs, a piece at a time: a press between two
        // steps waits for one piece at most.
        while (nextRow < run.historyRows.size()) {
            if (spent()) return false;
            if (!run.history) OpenHistory(run, false);
            if (!run.inHistoryTrans) {
                run.history->RunOffThread(Begin);
                run.inHistoryTrans = true;
                run.historySince.start();
            }
            const size_t from = nextRow, to = std::min(run.historyRows.size(), from + kHistoryRowsAJob);
            run.history->RunOffThread([&run, from, to](Connection& cn) {
                for (size_t k = from; k < to; ++k) {
                    const PatientRecord& p = run.historyRows[k];
                    const Value chart(lines::ChartDigits(p).toLongLong());
                    const bool exists =
                        bridges::sql::KeyExists(cn, QStringLiteral("tblMasFinPatient"), QStringLiteral("KarteNo"), chart);
                    bridges::sql::WriteRow(cn, QStringLiteral("tblMasFinPatient"), exists, QStringLiteral("KarteNo"), chart,
                                           HistoryRow(p, run.nickName, run.lastBirth));
                }
            });
            nextRow = to;
            if (nextRow < run.historyRows.size() && run.historySince.elapsed() >= kCommitRowsMs) {
                run.inHistoryTrans = false;
                run.history->CommitTransOffThread();
            }
            if (!JobsDone(run, left())) return false;
        }
        if (!historyCommitted) {
            if (run.inHistoryTrans) {
                run.inHistoryTrans = false;
                run.history->CommitTransOffThread();
            }
            if (!JobsDone(run, left())) return false;
            historyCommitted = true;
            // The record says so once the rows are on the disk; it waits for the disk too, so
            // it is written off the window's thread.
            if (run.journal && !run.journal->historyDone) {
                bridges::Journal record = *run.journal;
                record.historyDone = true;
                recordSaving = std::async(std::launch::async, [record] { record.Save(); });
            }
        }
        if (recordSaving.valid()) {
            if (clock && recordSaving.wait_for(std::chrono::milliseconds(left())) != std::future_status::ready) return false;
            recordSaving.get();
            run.journal->historyDone = true;
        }
        // The history is closed by its job.
        if (run.history) {
            if (!historyClosing) {
                run.history->RunOffThread([](Connection& cn) { cn.Close(); });
                historyClosing = true;
            }
            if (!JobsDone(run, left())) return false;
            run.history.reset();
        }
        run.Clear();
        // What the run kept of 100,000 patients costs as much to free as to write: a piece at a
        // time.
        while (!run.historyRows.empty() || !run.staged.empty() || !run.stagedIndex.empty()) {
            Release(run.historyRows, 2048);
            if (spent()) return false;
            Release(run.staged, 8192);
            if (spent()) return false;
            Release(run.stagedIndex, 8192);
            if (spent()) return false;
        }
        return true;
    }

    template <typename Seq>
    static void Release(Seq& v, size_t n) {
        if (v.size() <= n) {
            Seq().swap(v);
            return;
        }
        v.erase(v.end() - static_cast<std::ptrdiff_t>(n), v.end());
    }
    static void Release(QHash<QString, size_t>& m, size_t n) {
        if (static_cast<size_t>(m.size()) <= n) {
            QHash<QString, size_t>().swap(m);
            return;
        }
        auto it = m.begin();
        for (size_t k = 0; k < n && it != m.end(); ++k) it = m.erase(it);
    }
};

void Report(OutputRun& run) {
    if (run.mode == 4) return;
    if (run.cardState != 0 && run.promechOn)
        Inform(S("診察券を発行しました。"));
    else
        Inform(S("個人情報データの出力が完了しました。") + QStringLiteral("\n\n") + S("[出力件数　：") + QString::number(run.count) +
               S("件]"));
}

// A run that failed: nothing it staged reaches a device, nothing further is written; the rows
// of the tool databases written before the failure stay.
void FailRun(OutputRun& run, const plat::Error& e, size_t delivered = 0) {
    const QString message = run.label.isEmpty() ? kUnexpected : run.message;
    gStaging = nullptr;
    if (!run.journal || !run.journal->delivering) DiscardStages(run, delivered);
    CloseDbs(run);
    CloseHistory(run);
    if (run.mode == 4) return;
    // The box shows once the databases are closed.
    run.dbs.clear();
    run.history.reset();
    Inform(message + QLatin1Char('\n') + e.text());
}

} // namespace

bool Rtn_ConnectStringBuild() {
    try {
        const QString& pw = gBar().gDbPassword;
        gOptionCnn1 = Env("pCnnStringBase1") + pw + QLatin1Char(';');
        gOptionCnn2 = Env("pCnnStringBase2") + pw + QLatin1Char(';');
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
    return true;
}

void Rtn_LinkFolderIntakeCommitHeld() {
    OutputRun* run = gIntakeRun;
    if (!run) return;
    try {
        CommitRows(*run);
        CommitHistory(*run);
    } catch (const plat::Error& e) {
        // The run fails at its next step.
        run->heldCommitFailure = e;
    }
}

bool Rtn_PatientOutput(int mode) {
    Rtn_LinkFolderIntakeCommitHeld();
    BarState& b = gBar();
    if (b.gOutPatients.size() < 2 || b.gOutPatients[1][P::KarteNoBranch].isEmpty()) {
        plat::MsgBox(S("患者が指定されていません。"), plat::vbExclamation, common::g().gAppTitle);
        return false;
    }
    int cardState = 0;
    if (mode == 9) {
        if (plat::MsgBox(S("診察券を発行します。よろしいですか。"), plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2,
                         common::g().gAppTitle) != plat::vbYes)
            return false;
        mode = 1;
        cardState = 1;
    }
    OutputRun run;
    run.mode = mode;
    run.cardState = cardState;
    Delivery delivery;
    try {
        OpenRun(run);
        WritePatients(run);
        WriterDone(run, -1);
        AskKnown(run);
        JobsDone(run);
        SettlePatients(run);
        for (const auto& stage : SealStages(run)) {
            JobsDone(run);
            stage();
        }
        delivery.Step(run, nullptr, 0);
    } catch (const plat::Error& e) {
        delivery.files.WaitQuietly();
        FailRun(run, e, delivery.delivered());
        return false;
    }
    Report(run);
    return true;
}

namespace bridges {

struct SteppedOutput::Impl {
    OutputRun run;
    std::vector<OutputGroup> groups;
    Journal journal;
    int phase = 0;   // 0 open, 1 patients, 2 seal, 3 deliver, 4 ended, 5 a failed run's stages being removed
    bool patientsWritten = false;
    Stages open, seal;
    size_t nextStage = 0;
    Delivery delivery;
    bool ok = false;
    bool targetFailed = false;
};

SteppedOutput::SteppedOutput(std::vector<OutputGroup> groups, Journal journal) : d(std::make_unique<Impl>()) {
    d->groups = std::move(groups);
    d->journal = std::move(journal);
    d->run.mode = 4;
    d->run.groups = &d->groups;
    if (!d->journal.path.isEmpty()) d->run.journal = &d->journal;
    gIntakeRun = &d->run;
}

std::unique_ptr<SteppedOutput> SteppedOutput::Resume(Journal journal, std::vector<PatientRecord> patients,
                                                    std::vector<Staged> staged, QString appendLocal) {
    auto out = std::make_unique<SteppedOutput>(std::vector<OutputGroup>{}, std::move(journal));
    Impl& d = *out->d;
    OutputRun& run = d.run;
    run.historyPath = Env("pAFinDbs");
    run.appendPath = d.journal.append;
    if (!run.appendPath.isEmpty()) run.appendLocal = std::move(appendLocal);
    // Only what the record names: the stages of its run in its folders.
    run.names = StageNames(d.journal.owner);
    run.staged = std::move(staged);
    d.delivery.resumed = true;
    for (PatientRecord& p : patients)
        if (!d.journal.skipped.contains(p[P::KarteNoBranch])) run.historyRows.push_back(std::move(p));
    Rtn_ConnectStringBuild();
    d.phase = 3;
    return out;
}

SteppedOutput::~SteppedOutput() {
    d->delivery.files.WaitQuietly();
    if (d->phase < 4) {
        // What the writer was handed and has not begun is dropped; what it wrote is removed.
        FailRun(d->run, plat::Error(plat::err::PermissionDenied, kUnexpected), d->delivery.delivered());
    }
    if (gIntakeRun == &d->run) gIntakeRun = nullptr;
}

bool SteppedOutput::Step(qint64 budgetMs) {
    QElapsedTimer clock;
    clock.start();
    const QElapsedTimer* deadline = budgetMs >= 0 ? &clock : nullptr;
    const auto spent = [&] { return budgetMs >= 0 && clock.elapsed() >= budgetMs; };
    if (d->phase == 5) {
        // What a failed run staged is removed by its writer, and its databases are closed by
        // their jobs: the pass ends once both are done.
        try {
            if (!d->run.writer.Done(budgetMs)) return false;
        } catch (const plat::Error&) {
        }
        if (!JobsEnded(d->run, budgetMs >= 0 ? std::max<qint64>(0, budgetMs - clock.elapsed()) : -1)) return false;
        d->run.dbs.clear();
        d->run.history.reset();
        d->phase = 4;
        return true;
    }
    try {
        if (d->run.heldCommitFailure) throw plat::Error(*d->run.heldCommitFailure);
        while (d->phase < 4) {
            if (d->phase == 0) {
                if (d->open.empty()) d->open = OpenStages(d->run);
                // Each stage goes on once the databases' jobs of the stages before are done.
                if (!JobsDone(d->run, deadline ? std::max<qint64>(1, budgetMs - clock.elapsed()) : -1)) return false;
                if (d->nextStage < d->open.size()) {
                    d->open[d->nextStage++]();
                } else {
                    d->phase = 1;
                    d->nextStage = 0;
                }
            } else if (d->phase == 1) {
                if (!d->patientsWritten) {
                    if (deadline) FlushAhead(d->run);
                    if (!WritePatients(d->run, deadline, budgetMs)) return false;
                    d->patientsWritten = true;
                }
                // Each patient's files are written, and his rows committed, before he is settled.
                if (!WriterDone(d->run, deadline ? std::max<qint64>(1, budgetMs - clock.elapsed()) : -1)) return false;
                AskKnown(d->run);
                if (!JobsDone(d->run, deadline ? std::max<qint64>(1, budgetMs - clock.elapsed()) : -1)) return false;
                SettlePatients(d->run);
                d->phase = 2;
                d->seal = SealStages(d->run);
            } else if (d->phase == 2) {
                std::future<void>& flush = d->run.flush;
                if (flush.valid() && deadline) {
                    const qint64 left = std::max<qint64>(1, budgetMs - clock.elapsed());
                    if (flush.wait_for(std::chrono::milliseconds(left)) != std::future_status::ready) return false;
                }
                // What the writer and the databases' jobs were handed by the stages before is done
                // first.
                if (!WriterDone(d->run, deadline ? std::max<qint64>(1, budgetMs - clock.elapsed()) : -1)) return false;
                if (!JobsDone(d->run, deadline ? std::max<qint64>(1, budgetMs - clock.elapsed()) : -1)) return false;
                if (d->nextStage < d->seal.size()) {
                    d->seal[d->nextStage++]();
                } else {
                    d->phase = 3;
                }
            } else {
                if (!d->delivery.Step(d->run, deadline, budgetMs)) return false;
                d->phase = 4;
                d->ok = true;
                return true;
            }
            if (spent()) return false;
        }
    } catch (const plat::Error& e) {
        d->targetFailed = true;
        d->delivery.files.WaitQuietly();
        FailRun(d->run, e, d->delivery.delivered());
        d->phase = 5;
        return Step(budgetMs >= 0 ? std::max<qint64>(0, budgetMs - clock.elapsed()) : -1);
    }
    return true;
}

bool SteppedOutput::ok() const { return d->ok; }
bool SteppedOutput::delivering() const { return d->journal.delivering; }
QString SteppedOutput::recordFailure() const { return d->run.recordFailure; }
const std::vector<OutputGroup>& SteppedOutput::groups() const { return d->groups; }
int SteppedOutput::count() const { return d->run.count; }
Journal& SteppedOutput::journal() { return d->journal; }

} // namespace bridges

bool Rtn_WriteJ1() {
    const PatientRecord& p = gBar().gOutPatient;
    const QString path = Env("pAFolderJ1") + Env("pFileJ1Prefix") + lines::ChartDigits(p) + QStringLiteral(".txt");
    const QByteArray bytes = lines::J1(p);
    try {
        WritePatientFile(path, bytes);
        return true;
    } catch (const plat::Error&) {
        return false;
    }
}

bool Rtn_WriteEDiogram2() {
    const PatientRecord& p = gBar().gOutPatient;
    WritePatientFile(Env("pAFolderEDiogram") + QStringLiteral("ID_") + lines::ChartDigits(p) + QStringLiteral(".CSV"),
                     lines::EDiogram2(p));
    return true;
}

bool Rtn_WriteCR() {
    const PatientRecord& p = gBar().gOutPatient;
    WritePatientFile(Env("pAFolderCR") + lines::ChartDigits(p) + QStringLiteral(".CSV"), lines::CR(p, gBar().gSetting.CrPattern));
    return true;
}

// --- Linkage folder registration ----------------------------------------------------------------

void Rtn_LinkFolderRegister() {
    BarState& b = gBar();
    if (b.gCompanyID != QLatin1String("C000") || b.gSetting.ClientDB.isEmpty() || !plat::FileExists(b.gSetting.ClientDB))
        return;
    const QString table = S("T_他社連携メンテナンス");
    auto cn = std::make_unique<Connection>();
    try {
        cn->Open(Rtn_BuildConnectString(QStringLiteral("Dynamics"), b.gSetting.ClientDB, QString()));
        long last = 0;
        bool found = false;
        {
            auto rs = cn->OpenRecordset(QStringLiteral("Select * From ") + table + S(" Order By 機器No"));
            for (; !rs->EOF_(); rs->MoveNext()) {
                last = static_cast<long>(Rtn_NullToZero(rs->Field(S("機器No"))).toLongLong());
                if (Rtn_NullToStr(rs->Field(S("フォルダ名"))) == bridges::kLinkFolderRegistered) {
                    found = true;
                    break;
                }
            }
            rs->Close();
        }
        if (!found) {
            const QString fields = Rtn_GetFieldList(cn.get(), table);
            if (fields.isEmpty()) Raise(plat::err::JetObjectNotFound, table);
            const QStringList values = {QString::number(last + 1), Rtn_SqlText(Value(S("vek連携"))), QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("0"),
                                        QStringLiteral("-1"), QStringLiteral("0"), Rtn_SqlText(Value(bridges::kLinkFolderRegistered)), QStringLiteral("''"),
                                        QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("''")};
            cn->Execute(QStringLiteral("Insert Into ") + table + QStringLiteral(" (") + fields + QStringLiteral(")") + QStringLiteral(" Select ") + values.join(QLatin1Char(',')));
        }
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_DbClose(cn);
        plat::MsgBox(S("ダイナミクスのクライアントファイルを認識出来ませんでした。") + QLatin1Char('\n') + e.text(),
                     plat::vbExclamation, common::g().gAppTitle);
        plat::DoEvents();
    }
}

// --- Examination orders ----------------------------------------------------------------------------

namespace {

const QString kFCR = QStringLiteral("FCR側にデータを送信出来ませんでした。");

bool Confirm(const QString& text) {
    return plat::MsgBox(text, plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, common::g().gAppTitle) ==
           plat::vbYes;
}

// The chart number with its branch digit when it is one; otherwise the box and "".
QString OrderChartNumber() {
    const QString& k = gBar().gOutPatient[P::KarteNoBranch];
    if (orders::IsChartNumber(k)) return k;
    plat::MsgBox(S("カルテ番号が不正です。"), plat::vbExclamation, common::g().gAppTitle);
    return QString();
}

// The patient's row of 患者マスター through the client database; false when Dynamics does not
// know him. Raises plat::Error when the database cannot be read.
bool ReadDynaPatient(const QString& chart, orders::DynaRow* out) {
    auto cn = std::make_unique<Connection>();
    try {
        cn->Open(Rtn_BuildConnectString(QStringLiteral("Dynamics"), gBar().gSetting.ClientDB, QString()));
        auto rs = cn->OpenRecordset(S("Select * From 患者マスター Where [カルテ番号]=") + QString::number(chart.toLongLong()));
        const bool found = !rs->EOF_();
        if (found) {
            out->kana = Rtn_NullToStr(rs->Field(S("フリガナ")));
            out->name = Rtn_NullToStr(rs->Field(S("氏名")));
            out->sex = static_cast<int>(Rtn_NullToZero(rs->Field(S("性別コード"))).toLongLong());
            out->eraDate = Rtn_NullToStr(rs->Field(S("年号"))) + Rtn_NullToStr(rs->Field(S("生年"))) + QLatin1Char('/') +
                           Rtn_NullToStr(rs->Field(S("月"))) + QLatin1Char('/') + Rtn_NullToStr(rs->Field(S("日")));
        }
        rs->Close();
        Rtn_DbClose(cn);
        return found;
    } catch (const plat::Error&) {
        Rtn_DbClose(cn);
        throw;
    }
}

void Failed(const QString& message, const plat::Error& e) { Inform(message + QLatin1Char('\n') + e.text()); }

} // namespace

void Rtn_CXDIOrder() {
    BarState& b = gBar();
    b.gOutPatient = b.gPatient;
    if (!Confirm(S("オーダー情報を出力します。よろしいですか。"))) return;
    try {
        plat::WriteWholeFile(Env("pAFileCR_CXDI"), orders::CXDI(b.gOutPatient));
    } catch (const plat::Error& e) {
        Failed(kCR, e);
    }
}

namespace {

// The order of the bar's patient, written by builder into folderKey's folder, after the
// question; false when the chart number is not one.
template <typename Builder>
bool WriteBarOrder(const char* folderKey, const QString& extension, Builder build, const QString& failureKind) {
    const QString chart = OrderChartNumber();
    if (chart.isEmpty()) return false;
    if (!Confirm(S("検査オーダーフォーマットを出力します。よろしいですか。"))) return false;
    try {
        orders::DynaRow row;
        if (!ReadDynaPatient(chart, &row)) {
            Inform(S("データがありません。"));
            return true;
        }
        orders::WriteOrderFile(Env(folderKey), extension, build(gBar().gOutPatient, row), bridges::Now());
        Inform(S("検査オーダー情報データの出力が完了しました。"));
    } catch (const plat::Error& e) {
        Failed(failureKind, e);
    }
    return true;
}

} // namespace

bool Rtn_FCROrderWrite() {
    return WriteBarOrder("pAFolderFCROrder", QStringLiteral(".xml"), orders::FCRBarOrder, kFCR);
}

bool Rtn_NewCR1OrderWrite() {
    return WriteBarOrder("pAFolderNewCR1", QStringLiteral(".txt"), orders::NewCR1BarOrder, kCR);
}

void Rtn_FCROrder() {
    if (!On("pAppFCROrderBui")) {
        Rtn_FCROrderWrite();
        return;
    }
    if (OrderChartNumber().isEmpty()) return;
    gCROrderKind = 1;
    Rtn_ShowCROrderForm();
}

void Rtn_NewCR1Order() {
    if (!On("pAppNewCR1Bui")) {
        Rtn_NewCR1OrderWrite();
        return;
    }
    if (OrderChartNumber().isEmpty()) return;
    gCROrderKind = 3;
    Rtn_ShowCROrderForm();
}

void Rtn_NewCR2Order() {
    BarState& b = gBar();
    if (!Confirm(S("オーダー情報を出力します。よろしいですか。"))) return;
    if (OrderChartNumber().isEmpty()) return;
    try {
        // The client database is only opened as a check.
        auto cn = std::make_unique<Connection>();
        try {
            cn->Open(Rtn_BuildConnectString(QStringLiteral("Dynamics"), b.gSetting.ClientDB, QString()));
        } catch (const plat::Error&) {
            Rtn_DbClose(cn);
            throw;
        }
        Rtn_DbClose(cn);
        plat::DoEvents();
        const QString folder = Env("pAFolderNewCR2");
        plat::WriteWholeFile(folder + QStringLiteral("kanjya.tmp"), lines::NewCR2(b.gOutPatient));
        Rename(folder + QStringLiteral("kanjya.tmp"), folder + QStringLiteral("kanjya.txt"));
        Inform(S("オーダー情報を出力しました。"));
    } catch (const plat::Error& e) {
        Failed(kCR, e);
    }
}
