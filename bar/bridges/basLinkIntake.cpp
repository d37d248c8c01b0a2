// The linkage-folder intake: Dynamics drops files of patient lines into the bar's linkage
// folder; each complete file is taken on its own, its patients go out through the patient
// output (mode 4) and the file is removed. A file that cannot be taken is moved into the folder
// of refused files with its reason, and the bar says so once.
#include "bar/bridges/basHanei.h"

#include "bar/startup/basEnv.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basRenkei.h"
#include "common/Globals.h"
#include "common/basDate.h"
#include "common/basFunction.h"
#include "platform/AppExit.h"
#include "platform/Cp932.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/FileWriter.h"
#include "platform/Jet.h"
#include "platform/Memory.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <map>
#include <memory>
#include <vector>

namespace {

using P = PatientRecord;
using plat::Value;

QString S(const char* s) { return QString::fromUtf8(s); }

// A file larger than this is no linkage file (10,000 patients take about 1 MB).
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
// A file whose patients a target refused is tried again after a minute, three times in all.
constexpr int kMaxTries = 3;
constexpr int kRetrySeconds = 60;
// The hidden name a file has while its patients are out.
const QString kTakingSuffix = QStringLiteral(".~taking");

std::function<bool(const QString&)>& RemoveHook() {
    static std::function<bool(const QString&)> h;
    return h;
}
std::function<void(const std::vector<PatientRecord>&)>& PatientsHook() {
    static std::function<void(const std::vector<PatientRecord>&)> h;
    return h;
}

// What the intake knows of a file of the folder between passes.
struct Known {
    plat::FileLook look;
    int tries = 0;
    QDateTime retryAfter;
    bool undeletable = false;   // could not be taken out of the folder: said once, looked at again
};

// A file taken for this pass: moved to its hidden name, read, its patients in the pass's list.
struct Taken {
    QString name;    // its name in the folder
    QString held;    // its hidden name while the pass holds it
    plat::FileLook look;
    size_t first = 0, last = 0;
};

// One refusal to report.
struct Refusal {
    QString name;
    QString reason;
    bool moved = false;   // moved into the folder of refused files (else it stays)
};

struct Pass {
    QStringList candidates;   // names ready to be taken
    int nextCandidate = 0;
    std::vector<Taken> taken;
    std::vector<PatientRecord> patients{PatientRecord{}};   // entry 0 never read, as in gOutPatients
    std::unique_ptr<bridges::SteppedOutput> output;
    std::vector<Refusal> refusals;
    bool resumed = false;     // the delivery of an earlier pass, finished
    int phase = 0;            // 0 take files, 1 output, 2 end
    size_t nextDispose = 0;   // the next file to dispose of at its end
    bool disposed = false;    // every taken file removed, put back or moved aside
    // The work of the pass off the window's thread, under way: a pass ends only once it is done.
    std::future<void> work;
    Pass() = default;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass() {
        if (work.valid()) work.wait();
    }
};

// The one thread of the intake's file work (looks, takes, removals): started at the first
// use and kept, so that a quiet tick costs no new thread. Jobs run one after the other.
class FileWorker {
public:
    ~FileWorker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    template <typename F>
    auto Submit(F job) -> std::future<decltype(job())> {
        using R = decltype(job());
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
        std::future<R> out = task->get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.emplace_back([task] { (*task)(); });
            if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        }
        wake_.notify_one();
        return out;
    }

private:
    void Run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

FileWorker& Worker() {
    static FileWorker w;
    return w;
}

// What a look at the folders finds, off the window's thread: a delivery an ended bar left (its
// journal beside the history), or the files of the linkage folder; and which target is
// missing when there is work for the targets.
struct FolderLook {
    bool folderThere = false;
    bool resume = false;            // a journal whose delivery is to be finished
    bridges::Journal journal;
    std::vector<PatientRecord> heldPatients;
    std::vector<bridges::Staged> staged;   // the stages of the journal's run
    QString appendLocal;                   // the local path of the file its ECG 1 lines go into
    std::vector<std::pair<QString, plat::FileLook>> files;
    QString missing;                // the first target missing ("" all there, or not looked at)
};

struct IntakeState {
    std::map<QString, Known> known;
    QDateTime retryAfter;     // after a failure of a target: a minute
    QStringList saidMissing;  // target folders said to be missing (said again once they were back)
    std::unique_ptr<Pass> pass;
    bool stepping = false;    // a step is under way
    std::future<FolderLook> look;   // the look at the folders that starts a pass, under way
    bool swept = false;       // the device folders were swept of what ended bars left
    bool giveBack = false;    // a pass ended: its memory goes back to the system once all is quiet
};

IntakeState& St() {
    static IntakeState s;
    return s;
}

QString Folder() { return bridges::kLinkFolder; }
QString HeldName(const QString& name) { return QLatin1Char('.') + name + kTakingSuffix; }

// Notices of the intake: said without waiting for anybody, gathered in one box while it is open.
void Notice(const QString& text) {
    plat::MsgBoxModeless(QStringLiteral("linkage-intake"), text, plat::vbExclamation, common::g().gAppTitle);
}

// --- Reading a linkage file ------------------------------------------------------------------------

// The birth date of a line: the usual "yyyy/mm/dd" (or with "-", no leading zeros) read here
// as the one date reader reads it, every other form by that reader.
bool ReadBirth(const QString& text, QDate* out) {
    int part[3] = {0, 0, 0}, digits[3] = {0, 0, 0}, k = 0;
    bool plain = text.size() >= 8 && text.size() <= 10;
    for (qsizetype i = 0; plain && i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            part[k] = part[k] * 10 + (c.unicode() - '0');
            ++digits[k];
        } else if ((c == QLatin1Char('/') || c == QLatin1Char('-')) && k < 2) {
            ++k;
        } else {
            plain = false;
        }
    }
    if (plain && k == 2 && digits[0] == 4 && digits[1] >= 1 && digits[1] <= 2 && digits[2] >= 1 && digits[2] <= 2) {
        if (part[0] < 100 || !QDate::isValid(part[0], part[1], part[2])) return false;
        *out = QDate(part[0], part[1], part[2]);
        return true;
    }
    QDateTime dt;
    if (!common::ParseDate(text, &dt)) return false;
    *out = dt.date();
    return true;
}

// The patients of one linkage file; an empty text, or the reason it is no linkage file.
QString ReadLinkFile(const QByteArray& bytes, std::vector<PatientRecord>* out) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return S("文字コードがUTF-16です（Shift_JISのファイルのみ取り込めます）。");
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0) {
            // Text of two bytes a character has its NULs on one side only: beside every
            // Latin letter, digit and comma.
            qsizetype nuls[2] = {0, 0};
            for (qsizetype i = 0; i < bytes.size(); ++i)
                if (bytes[i] == '\0') ++nuls[i % 2];
            const qsizetype half = bytes.size() / 2;
            if ((nuls[0] == 0 || nuls[1] == 0) && (nuls[0] + nuls[1]) * 5 >= half * 2)
                return S("文字コードがUTF-16です（Shift_JISのファイルのみ取り込めます）。");
            return S("文字データではありません（バイナリファイル）。");
        }
        if (u < 0x20 && u != '\t' && u != '\r' && u != '\n') return S("文字データではありません（制御文字を含みます）。");
    }
    const QString text = plat::cp932::Decode(bytes);
    const QDate today = common::Today();
    int lineNo = 0;
    qsizetype at = 0;
    const qsizetype n = text.size();
    while (at < n) {
        // Lines end with CR LF, LF or CR.
        qsizetype end = at;
        while (end < n && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')) ++end;
        const QString line = text.mid(at, end - at);
        at = end;
        if (at < n) at += (text[at] == QLatin1Char('\r') && at + 1 < n && text[at + 1] == QLatin1Char('\n')) ? 2 : 1;
        ++lineNo;
        if (line.isEmpty()) continue;
        if (line.contains(QChar(0xFFFD)))
            return QStringLiteral("%1行目にShift_JISとして読めない文字があります。").arg(lineNo);
        const QStringList f = line.split(QLatin1Char(','));
        if (f.size() < 9) return QStringLiteral("%1行目の項目が%2個です（9個必要です）。").arg(lineNo).arg(f.size());
        const QString& id = f[0];
        bool digits = !id.isEmpty() && id.size() <= 10;
        for (QChar c : id) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digits) return QStringLiteral("%1行目のカルテ番号「%2」は10桁までの数字ではありません。").arg(lineNo).arg(id.left(20));
        PatientRecord p;
        p[P::KarteNoBranch] = id;
        p[P::KarteNo] = id.size() < 2 ? QStringLiteral("0") : id.left(id.size() - 1);
        p[P::Name] = f[1];
        p[P::Kana] = f[2];
        p[P::Sex] = Rtn_NullToZero(Value(f[3])).toString();
        QDate birth;
        if (!f[4].isEmpty() && ReadBirth(f[4], &birth)) {
            p[P::Birth] = f[4];
            p[P::Age] = Rtn_AgeText(Value(birth), Value(today));
        }
        p[P::Postal] = f[5];
        p[P::Address1] = f[6];
        p[P::Address2] = f[7];
        p[P::Tel] = f[8];
        p[P::Address] = f[6] + f[7];
        out->push_back(std::move(p));
    }
    return QString();
}

// --- Moving files ----------------------------------------------------------------------------------

// A free name in folder for name: name itself, else name with "_2", "_3" ... before its extension.
QString FreeNameIn(const QString& folder, const QString& name) {
    if (!plat::PathExists(folder + name)) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int i = 2;; ++i) {
        const QString candidate = base + QLatin1Char('_') + QString::number(i) + ext;
        if (!plat::PathExists(folder + candidate)) return candidate;
    }
}

// Moves a file (its current path from) into the folder of refused files under its name, with
// the reason in a text file beside it; false when it could not be moved.
bool MoveAside(const QString& from, const QString& name, const QString& reason) {
    const QString folder = bridges::kRefusedFolder;
    if (!plat::CreateFolder(folder)) return false;
    const QString target = FreeNameIn(folder, name);
    if (!plat::MoveFile(from, folder + target)) return false;
    const QString text = S("ファイル：") + name + QStringLiteral("\r\n") + S("日時：") +
                         bridges::Now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QStringLiteral("\r\n") + S("理由：") +
                         QString(reason).replace(QLatin1Char('\n'), QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    plat::TryWriteWholeFile(folder + target + S("_理由.txt"), plat::cp932::Encode(text));
    return true;
}

// A file held by the pass goes back under its name (or a free one beside it).
void PutBack(const Taken& t) {
    const QString folder = Folder();
    plat::MoveFile(folder + t.held, folder + FreeNameIn(folder, t.name));
}

// Files a bar that was ended while holding them left under their hidden names go back, so
// that their patients are not lost.
void PutBackLeftovers() {
    const QString folder = Folder();
    for (const QString& n : plat::LocalNamesWithPrefix(plat::ToLocal(folder), QStringLiteral("."))) {
        if (!n.endsWith(kTakingSuffix)) continue;
        const QString name = n.mid(1, n.size() - 1 - kTakingSuffix.size());
        if (name.isEmpty()) continue;
        plat::MoveFile(folder + n, folder + FreeNameIn(folder, name));
    }
}

// --- The targets ----------------------------------------------------------------------------------

// A target switched on: its folder or database (or, when its option is empty, the option's
// name), read from the options on the window's thread.
struct TargetPath {
    QString path;      // "" when the option is empty
    QString option;
    bool folder = true;
};

// The folders and databases of the targets switched on, in their order.
std::vector<TargetPath> TargetPaths() {
    const auto on = [](const char* key) { return Rtn_GetEnv(S(key), 0) == QLatin1String("-1"); };
    const auto value = [](const char* key) { return Rtn_GetEnv(S(key), 0); };
    static const std::pair<const char*, const char*> folders[] = {
        {"pAppJ1", "pAFolderJ1"},           {"pAppElectroDiogram", "pAFolderEDiogram"},
        {"pAppElectroDiogram3", "pAFolderEDiogram3"}, {"pAppElectroDiogram2", "pAFolderEDiogram"},
        {"pAppCR", "pAFolderCR"},           {"pAppPACS", "pAFolderPACS"},
        {"pAppFCR", "pAFolderFCRKanja"},    {"pAppFCR2", "pAFolderFCR2"},
        {"pAppFCR3", "pAFolderFCR3"},       {"pAppNewCR1xxx", "pAFolderNewCR1"},
        {"pAppNewCR2", "pAFolderNewCR2"},   {"pAppSoft1", "pAFolderSoft1"},
    };
    std::vector<TargetPath> out;
    for (const auto& [sw, key] : folders)
        if (on(sw)) out.push_back({value(key), S(key), true});
    static const std::pair<const char*, const char*> dbs[] = {
        {"pAppInspect", "pADBInspect"}, {"pAppImageViewer", "pADBImageViewer"}, {"pAppFitness", "pADBFitness"}};
    for (const auto& [sw, key] : dbs)
        if (on(sw)) out.push_back({value(key), S(key), false});
    // The reservation database only when it is named.
    if (on("pAppReservation") && !value("pADBReservation").isEmpty())
        out.push_back({value("pADBReservation"), QStringLiteral("pADBReservation"), false});
    return out;
}

// The first target that is missing (its path, or the option's name when it has none), then
// the first of more folders that is missing; "" when all are there. Looks at the disk.
QString FirstMissing(const std::vector<TargetPath>& targets, const QStringList& more) {
    for (const TargetPath& t : targets) {
        if (t.path.isEmpty()) return t.option;
        if (t.folder ? !plat::FolderExists(t.path) : !plat::FileExists(t.path)) return t.path;
    }
    for (const QString& f : more)
        if (!plat::FolderExists(f)) return f;
    return QString();
}

// A target that is missing holds every file (no file is to blame): said once, looked at again
// at every tick; false when one is missing.
bool TargetsThere(const QString& missing) {
    IntakeState& st = St();
    if (missing.isEmpty()) {
        st.saidMissing.clear();
        return true;
    }
    if (!st.saidMissing.contains(missing)) {
        st.saidMissing << missing;
        Notice(S("連携先が見つかりません。") + QStringLiteral("\n\n") + missing + QStringLiteral("\n\n") +
               S("他社連携ファイルは連携フォルダで待機し、連携先が戻り次第送信します。"));
    }
    return false;
}

// --- The pass ----------------------------------------------------------------------------------

// The patients of the files a pass held, read again for the delivery it left unfinished.
std::vector<PatientRecord> HeldPatients(const QStringList& held) {
    std::vector<PatientRecord> out;
    for (const QString& name : held) {
        QFile f(plat::ToLocal(Folder() + HeldName(name)));
        if (!f.open(QIODevice::ReadOnly)) continue;
        std::vector<PatientRecord> ps;
        if (ReadLinkFile(f.readAll(), &ps).isEmpty()) out.insert(out.end(), ps.begin(), ps.end());
    }
    return out;
}

// The look itself (on a worker). targets: the targets' paths as MissingTarget takes them;
// sweep: the device folders to sweep of what ended bars left (empty: not this time).
FolderLook LookAtFolders(const QString& journalPath, const std::vector<TargetPath>& targets, const QStringList& sweep) {
    FolderLook out;
    const QString folder = Folder();
    out.folderThere = plat::FolderExists(folder);
    if (!out.folderThere) return out;
    if (!journalPath.isEmpty() && bridges::Journal::Load(journalPath, &out.journal)) {
        if (out.journal.delivering) {
            out.resume = true;
        } else {
            // Written by a bar before the record came only once its stages were complete: as if
            // it had never begun (the sweep below removes its stages).
            out.journal.Remove();
        }
    }
    if (!sweep.isEmpty()) {
        // What bars of this computer that were ended left in the targets' folders: stages of
        // runs that never reached their delivery, but never those a record delivers.
        bridges::SweepLeftoverStages(sweep + (out.resume ? out.journal.folders : QStringList()),
                                     out.resume ? &out.journal.owner : nullptr);
    }
    if (out.resume) {
        QStringList folders = out.journal.folders;
        if (!out.journal.append.isEmpty()) folders << plat::WinParent(out.journal.append) + QLatin1Char('\\');
        out.missing = FirstMissing(targets, folders);
        if (out.missing.isEmpty()) {
            out.heldPatients = HeldPatients(out.journal.held);
            out.staged = bridges::StagesOfRun(bridges::StageNames(out.journal.owner), out.journal.folders);
            if (!out.journal.append.isEmpty()) out.appendLocal = plat::ToLocal(out.journal.append);
        }
        return out;
    }
    // Files a bar ended before its delivery left under their hidden names go back.
    PutBackLeftovers();
    for (const QString& name : plat::ListDir(folder + QLatin1Char('*'))) {
        const QString path = folder + name;
        if (name == QLatin1String("dummy.txt")) {
            plat::DeleteFile(path);
            continue;
        }
        const plat::FileLook look = plat::LookAtFile(path);
        if (look.exists) out.files.emplace_back(name, look);
    }
    // The targets are looked at only when there is a file for them: a quiet tick stays cheap.
    if (!out.files.empty()) out.missing = FirstMissing(targets, {});
    return out;
}

// The device folders a start sweeps once.
QStringList DeviceFolders() {
    static const char* keys[] = {"pAFolderJ1",   "pAFolderEDiogram", "pAFolderEDiogram3", "pAFolderCR",
                                 "pAFolderPACS", "pAFolderFCRKanja", "pAFolderFCR2",      "pAFolderFCR3",
                                 "pAFolderNewCR1", "pAFolderNewCR2", "pAFolderSoft1",     "pAFolderPromech"};
    QStringList out;
    for (const char* k : keys) {
        const QString f = Rtn_GetEnv(S(k), 0);
        if (!f.isEmpty() && !out.contains(f)) out << f;
    }
    return out;
}

enum class Begun { No, Looking, Yes };

// The start of a pass: the folders are looked at off the window's thread (a share may take
// seconds to answer), waiting up to waitMs for it (negative: until done); the files that are
// ready are then looked at once each.
Begun BeginPass(qint64 waitMs) {
    IntakeState& st = St();
    if (!st.look.valid()) {
        if (st.retryAfter.isValid() && bridges::Now() < st.retryAfter) return Begun::No;
        const QStringList sweep = st.swept ? QStringList() : DeviceFolders();
        st.swept = true;
        st.look = Worker().Submit([journal = bridges::JournalPath(), targets = TargetPaths(), sweep] {
            return LookAtFolders(journal, targets, sweep);
        });
    }
    if (waitMs >= 0 && st.look.wait_for(std::chrono::milliseconds(waitMs)) != std::future_status::ready) return Begun::Looking;
    FolderLook look = st.look.get();
    if (!look.folderThere) return Begun::No;
    if (look.resume) {
        if (!TargetsThere(look.missing)) return Begun::No;
        auto pass = std::make_unique<Pass>();
        pass->resumed = true;
        pass->output = bridges::SteppedOutput::Resume(look.journal, std::move(look.heldPatients), std::move(look.staged),
                                                     std::move(look.appendLocal));
        pass->phase = 1;
        st.pass = std::move(pass);
        return Begun::Yes;
    }
    auto pass = std::make_unique<Pass>();
    std::map<QString, Known> seen;
    const QDateTime now = bridges::Now();
    for (const auto& [name, fileLook] : look.files) {
        auto it = st.known.find(name);
        Known k;
        if (it != st.known.end() && it->second.look == fileLook) {
            k = it->second;
            // The same at two looks: complete unless a writer still holds it.
            if (!k.retryAfter.isValid() || now >= k.retryAfter) pass->candidates << name;
        } else if (it != st.known.end()) {
            // Changed: looked at afresh (a file that could not be removed too), its tries kept.
            k.tries = it->second.tries;
            k.undeletable = it->second.undeletable;
        }
        k.look = fileLook;
        seen[name] = k;
    }
    st.known.swap(seen);   // files that went away are forgotten
    // Nothing waits in the folder: the memory the last pass freed is handed back to the system
    // (between passes one after the other it is reused as it is).
    // It takes a while (160-200 ms after a large pass): the intake's worker does it.
    if (st.known.empty() && st.giveBack) {
        st.giveBack = false;
        Worker().Submit([] { plat::ReleaseFreedMemory(); });
    }
    if (pass->candidates.isEmpty() || !TargetsThere(look.missing)) return Begun::No;
    st.pass = std::move(pass);
    return Begun::Yes;
}

// Takes one candidate: held under its hidden name and read, refused, or left for later.
void TakeFile(Pass& pass, const QString& name) {
    IntakeState& st = St();
    const QString folder = Folder();
    const QString path = folder + name;
    Known& k = st.known[name];
    const plat::FileLook look = plat::LookAtFile(path);
    if (!(look == k.look)) return;                 // written again meanwhile: the next looks decide
    if (plat::FileHeldOpen(path)) return;          // a writer still has it open
    if (look.size > kMaxFileBytes) {
        const QString reason = QStringLiteral("ファイルが大きすぎます（%1バイト、上限%2バイト）。").arg(look.size).arg(kMaxFileBytes);
        if (MoveAside(path, name, reason)) {
            st.known.erase(name);
            pass.refusals.push_back({name, reason, true});
        } else {
            k.retryAfter = bridges::Now().addSecs(kRetrySeconds);
            if (!k.undeletable) pass.refusals.push_back({name, reason, false});
            k.undeletable = true;
        }
        return;
    }
    const QString held = HeldName(name);
    if ((RemoveHook() && !RemoveHook()(path)) || !plat::MoveFile(path, folder + held)) {
        // It cannot be removed: its patients would go out again at every pass. It is looked at
        // again when it changes, and every minute.
        k.retryAfter = bridges::Now().addSecs(kRetrySeconds);
        if (!k.undeletable)
            pass.refusals.push_back({name, S("ファイルを削除できません（他のプログラムが使用中か、削除する権限がありません）。"), false});
        k.undeletable = true;
        return;
    }
    QFile f(plat::ToLocal(folder + held));
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    const bool readWhole = f.error() == QFileDevice::NoError && bytes.size() == look.size;
    f.close();
    Taken t{name, held, look, 0, 0};
    if (!readWhole || !(plat::LookAtFile(folder + held) == look)) {
        PutBack(t);   // changed under us: the next looks decide
        return;
    }
    std::vector<PatientRecord> patients;
    const QString reason = ReadLinkFile(bytes, &patients);
    if (!reason.isEmpty()) {
        if (MoveAside(folder + held, name, reason)) {
            st.known.erase(name);
            pass.refusals.push_back({name, reason, true});
        } else {
            PutBack(t);
            k.retryAfter = bridges::Now().addSecs(kRetrySeconds);
            if (!k.undeletable) pass.refusals.push_back({name, reason, false});
            k.undeletable = true;
        }
        return;
    }
    if (patients.empty()) {
        plat::DeleteFile(folder + held);
        st.known.erase(name);
        return;
    }
    if (pass.patients.capacity() < pass.patients.size() + patients.size()) {
        // Room for the files still to take, by this file's lines to its bytes: growing the list
        // file by file would move every patient read so far.
        qint64 rest = 0;
        for (qsizetype c = pass.nextCandidate; c < pass.candidates.size(); ++c) {
            const auto it = st.known.find(pass.candidates[c]);
            if (it != st.known.end()) rest += std::min(it->second.look.size, kMaxFileBytes);
        }
        const double perByte = static_cast<double>(patients.size()) / static_cast<double>(std::max<qint64>(1, look.size));
        pass.patients.reserve(pass.patients.size() + patients.size() + static_cast<size_t>(static_cast<double>(rest) * perByte * 1.1));
    }
    t.first = pass.patients.size();
    pass.patients.insert(pass.patients.end(), std::make_move_iterator(patients.begin()), std::make_move_iterator(patients.end()));
    t.last = pass.patients.size() - 1;
    pass.taken.push_back(t);
}

// The files of a pass whose output failed go back; a failure of a target (other than one that
// is missing, which every tick looks at) waits a minute.
void PutBackAll(Pass& pass, const std::vector<TargetPath>& targets) {
    for (const Taken& t : pass.taken) PutBack(t);
    if (FirstMissing(targets, {}).isEmpty()) St().retryAfter = bridges::Now().addSecs(kRetrySeconds);
}

// The end of the run: each file removed, tried again later or moved aside. Runs off the
// window's thread (each removal waits for the disk); targets: the targets' paths.
void DisposeTakenFiles(Pass& pass, const std::vector<TargetPath>& targets) {
    IntakeState& st = St();
    const QString folder = Folder();
    if (!pass.output) return;   // nothing taken
    if (!pass.output->ok()) {
        // Before its delivery the pass is as if it had never run; once delivering, the journal
        // finishes it.
        if (pass.output->delivering()) {
            st.retryAfter = bridges::Now().addSecs(kRetrySeconds);
        } else {
            PutBackAll(pass, targets);
        }
        return;
    }
    st.retryAfter = QDateTime();
    const auto& groups = pass.output->groups();
    for (; pass.nextDispose < pass.taken.size(); ++pass.nextDispose) {
        const size_t i = pass.nextDispose;
        const Taken& t = pass.taken[i];
        const bridges::OutputGroup& g = groups[i];
        if (!g.refused) {
            if (plat::LookAtFile(folder + t.held) == t.look) {
                plat::DeleteFile(folder + t.held);
                st.known.erase(t.name);
            } else {
                // Written to while its patients were out: what was read went out; the rest
                // is shown to a person rather than sent twice.
                const QString reason = S("取り込み中にファイルが書き換えられました。読み込んだ患者は送信済みです。");
                const bool moved = MoveAside(folder + t.held, t.name, reason);
                if (!moved) PutBack(t);
                st.known.erase(t.name);
                pass.refusals.push_back({t.name, reason, moved});
            }
            continue;
        }
        Known& k = st.known[t.name];
        ++k.tries;
        if (k.tries >= kMaxTries && MoveAside(folder + t.held, t.name, g.reason)) {
            st.known.erase(t.name);
            pass.refusals.push_back({t.name, g.reason, true});
            continue;
        }
        PutBack(t);
        k.retryAfter = bridges::Now().addSecs(kRetrySeconds);
    }
    pass.output->journal().Remove();
}

// A delivery an ended bar left, finished: the files it held and its record go. Off the
// window's thread.
void RemoveFinishedDelivery(Pass& pass) {
    if (!pass.output->ok()) return;
    const bridges::Journal& journal = pass.output->journal();
    for (const QString& name : journal.held) plat::DeleteFile(Folder() + HeldName(name));
    journal.Remove();
}

void Report(const std::vector<Refusal>& refusals) {
    // The folder itself, without its final separator.
    const QString aside = bridges::kRefusedFolder.chopped(1);
    for (const Refusal& r : refusals) {
        QString text = S("他社連携ファイルを取り込めませんでした。") + QStringLiteral("\n\n") + S("ファイル：") + r.name +
                       QLatin1Char('\n') + S("理由：") + r.reason + QStringLiteral("\n\n");
        text += r.moved ? aside + S(" に移しました。") : S("ファイルは連携フォルダに残っています。");
        Notice(text);
    }
}

// Ends the pass: files settled, then the notices and the program to follow an output.
void EndPass() {
    IntakeState& st = St();
    std::unique_ptr<Pass> pass = std::move(st.pass);
    // What the pass held is given back at the first tick that finds the folder empty.
    st.giveBack = true;
    if (pass->resumed) {
        if (pass->output->ok()) {
            st.retryAfter = QDateTime();
        } else {
            st.retryAfter = bridges::Now().addSecs(kRetrySeconds);
        }
        return;
    }
    const bool sent = pass->output && pass->output->ok() &&
                      std::any_of(pass->output->groups().begin(), pass->output->groups().end(),
                                  [](const bridges::OutputGroup& g) { return !g.refused; });
    const QString recordFailure = pass->output ? pass->output->recordFailure() : QString();
    pass->output.reset();
    // The pass's patients go with it: the bar's own list stays as the steps left it, and the
    // intake keeps nothing between passes.
    if (PatientsHook() && pass->patients.size() > 1) PatientsHook()(pass->patients);
    Report(pass->refusals);
    if (!recordFailure.isEmpty())
        Notice(S("他社連携の送信記録を書き込めませんでした。") + QStringLiteral("\n\n") + recordFailure + QStringLiteral("\n\n") +
               S("送信は取り消しました。他社連携ファイルは連携フォルダで待機し、1分後に再び送信します。"));
    if (sent) {
        const QString after = gBar().gSetting.AfterReflectProgram;
        if (!after.isEmpty() && plat::FileExists(after)) {
            const long h = Rtn_StartProgram(after, QString(), plat::SW_HIDE);
            if (h != 0) Rtn_Process().closeHandle(h);
        }
    }
}

// The pass's patients are gOutPatients while it works; between its steps the bar's own.
class PatientsOfPass {
public:
    explicit PatientsOfPass(Pass& p) : p_(p) { std::swap(gBar().gOutPatients, p_.patients); }
    ~PatientsOfPass() { std::swap(gBar().gOutPatients, p_.patients); }
    PatientsOfPass(const PatientsOfPass&) = delete;
    PatientsOfPass& operator=(const PatientsOfPass&) = delete;

private:
    Pass& p_;
};

// The work of a pass in progress, about budgetMs of it (negative: to the end); true while some
// remains.
// Whether the pass's work off the window's thread is done, waiting for it until the step's
// budget is spent (a negative budget: until it is done).
bool WorkDone(Pass& pass, const QElapsedTimer& clock, qint64 budgetMs) {
    if (!pass.work.valid()) return true;
    if (budgetMs >= 0 &&
        pass.work.wait_for(std::chrono::milliseconds(std::max<qint64>(1, budgetMs - clock.elapsed()))) != std::future_status::ready)
        return false;
    pass.work.get();
    return true;
}

bool Continue(qint64 budgetMs) {
    IntakeState& st = St();
    Pass& pass = *st.pass;
    QElapsedTimer clock;
    clock.start();
    const auto spent = [&] { return budgetMs >= 0 && clock.elapsed() >= budgetMs; };
    try {
        if (pass.phase == 0) {
            // The files are taken off the window's thread (each a rename, a read and a look in
            // the linkage folder); the step looks whether that is done.
            if (!pass.work.valid())
                pass.work = Worker().Submit([&pass] {
                    while (pass.nextCandidate < pass.candidates.size()) TakeFile(pass, pass.candidates[pass.nextCandidate++]);
                });
            if (!WorkDone(pass, clock, budgetMs)) return true;
            pass.phase = pass.taken.empty() ? 2 : 1;
            if (!pass.taken.empty()) {
                std::vector<bridges::OutputGroup> groups;
                bridges::Journal journal;
                journal.path = bridges::JournalPath();
                for (const Taken& t : pass.taken) {
                    groups.push_back({t.first, t.last, false, QString(), t.name});
                    journal.held << t.name;
                }
                pass.output = std::make_unique<bridges::SteppedOutput>(std::move(groups), std::move(journal));
            }
            if (spent()) return true;
        }
        if (pass.phase == 1) {
            PatientsOfPass patients(pass);
            if (!pass.output->Step(budgetMs >= 0 ? std::max<qint64>(1, budgetMs - clock.elapsed()) : -1)) return true;
            pass.phase = 2;
            if (spent()) return true;
        }
        if (!pass.disposed) {
            if (!pass.work.valid() && pass.resumed)
                pass.work = Worker().Submit([&pass] { RemoveFinishedDelivery(pass); });
            if (!pass.work.valid())
                pass.work = Worker().Submit([&pass, targets = TargetPaths()] { DisposeTakenFiles(pass, targets); });
            if (!WorkDone(pass, clock, budgetMs)) return true;
            pass.disposed = true;
        }
    } catch (const plat::ProgramEnded&) {
        // The program ends (the output history is missing): the files stay for its next start.
        pass.output.reset();
        for (const Taken& t : pass.taken) PutBack(t);
        st.pass.reset();
        throw;
    }
    EndPass();
    return false;
}

} // namespace

namespace bridges {
void ResetIntake() {
    IntakeState& st = St();
    if (st.look.valid()) st.look.wait();
    st.look = {};
    st.swept = false;
    st.pass.reset();
    st.known.clear();
    st.retryAfter = QDateTime();
    st.saidMissing.clear();
    st.giveBack = false;
}
void SetIntakeRemoveHook(std::function<bool(const QString&)> hook) { RemoveHook() = std::move(hook); }
void SetIntakePatientsHook(std::function<void(const std::vector<PatientRecord>&)> hook) { PatientsHook() = std::move(hook); }
} // namespace bridges

bool Rtn_LinkFolderIntakeStep(qint64 budgetMs) {
    IntakeState& st = St();
    // A step never runs inside another (the window's events run within one, a box among them).
    if (st.stepping) return false;
    st.stepping = true;
    struct Done {
        ~Done() { St().stepping = false; }
    } done;
    if (!st.pass) {
        const Begun begun = BeginPass(budgetMs);
        if (begun == Begun::Looking) return true;
        if (begun == Begun::No) return false;
    }
    return Continue(budgetMs);
}

bool Rtn_LinkFolderIntakeStepDuringPress(qint64 budgetMs) {
    if (St().stepping) return false;
    // What the pass holds is kept first: a transaction open after that is of the press, which
    // the step leaves alone.
    Rtn_LinkFolderIntakeCommitHeld();
    if (plat::jet::AnyTransactionOpen()) return false;
    // The press's patients stay as they are: the step works on its own.
    BarState& b = gBar();
    struct Patients {
        PatientRecord one;
        std::vector<PatientRecord> list;
        explicit Patients(BarState& bar) : one(bar.gOutPatient) { list.swap(bar.gOutPatients); }
        ~Patients() {
            BarState& bar = gBar();
            bar.gOutPatient = std::move(one);
            bar.gOutPatients.swap(list);
        }
        Patients(const Patients&) = delete;
        Patients& operator=(const Patients&) = delete;
    } kept(b);
    const bool more = Rtn_LinkFolderIntakeStep(budgetMs);
    // Nothing is held when the box closes and the press goes on.
    Rtn_LinkFolderIntakeCommitHeld();
    return more;
}

void Rtn_LinkFolderIntakeFinish() {
    if (St().pass) Continue(-1);
}

void Rtn_LinkFolderIntakeStop() {
    IntakeState& st = St();
    if (!st.pass) return;
    // Work under way off the window's thread ends first.
    if (st.pass->work.valid()) st.pass->work.wait();
    if (st.pass->output && st.pass->output->delivering()) {
        Continue(-1);
        return;
    }
    // Before its delivery the pass is dropped: nothing it staged goes out, its files go back.
    std::unique_ptr<Pass> pass = std::move(st.pass);
    pass->output.reset();
    for (const Taken& t : pass->taken) PutBack(t);
}

void Rtn_LinkFolderIntake() {
    if (St().pass) {
        Continue(-1);
        return;
    }
    Rtn_LinkFolderIntakeStep(-1);
}
