#include "bar/bridges/basHanei.h"

#include "bar/bridges/basCROrder.h"
#include "bar/bridges/basDeviceLine.h"
#include "bar/bridges/frmCROrder.h"
#include "bar/bridges/basFree.h"
#include "bar/bridges/basPatientDb.h"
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
#include <algorithm>
#include <map>
#include <memory>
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

[[noreturn]] void Raise(long number, const QString& what) {
    throw plat::Error(number, plat::StandardErrorText(number) + QStringLiteral(" (") + what + QLatin1Char(')'));
}

// The path with its extension (the part after the last "." of the file name) replaced.
QString WithExtension(const QString& path, const QString& ext) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? path.left(dot) : path) + ext;
}

// A rename that never replaces a file the device has not taken yet.
void Rename(const QString& from, const QString& to) {
    if (plat::MoveFile(from, to)) return;
    Raise(plat::FileExists(to) ? plat::err::FileExists : plat::err::PathNotFound, to);
}

// The folders of the files made for each patient, each mapped to its local folder once per
// run: a run of many patients writes thousands of files into a few folders. Set while a run
// writes its patients.
using RunFolders = std::map<QString, std::unique_ptr<plat::WholeFileFolder>>;
RunFolders* gRunFolders = nullptr;

// A whole file made for one patient: through the run's mapped folder where one is running.
void WritePatientFile(const QString& winPath, const QByteArray& bytes) {
    const qsizetype cut = std::max(winPath.lastIndexOf(QLatin1Char('\\')), winPath.lastIndexOf(QLatin1Char('/')));
    if (!gRunFolders || cut < 0 || cut + 1 >= winPath.size()) {
        plat::WriteWholeFile(winPath, bytes);
        return;
    }
    const QString folder = winPath.left(cut + 1);
    auto it = gRunFolders->find(folder);
    if (it == gRunFolders->end())
        it = gRunFolders->emplace(folder, std::make_unique<plat::WholeFileFolder>(plat::ToLocal(folder))).first;
    it->second->Write(winPath.mid(cut + 1), bytes);
}

// A database target of the run.
struct DbTarget {
    QString label;
    QString message;
    bool (*writer)(Connection&) = nullptr;
    std::unique_ptr<Connection> cn;
};

// A file several patients share: its lines are gathered and written whole under its temporary
// name, which it keeps until the run finishes it.
struct FileTarget : DeviceFile {
    QString label;
    QString message;
    QString path;            // the name it is written under ("" while not opened)
    QByteArray data;
    int lines = 0;
    bool append = false;     // ECG 1: the run's lines are added after what the file holds
    bool finished = false;

    // Where a group of patients began, to take its lines back.
    struct Mark {
        qsizetype size = 0;
        int lines = 0;
    };

    bool opened() const { return !path.isEmpty(); }
    void Open(const QString& p, const QByteArray& head = QByteArray()) {
        path = p;
        data = head;
        plat::WriteWholeFile(path, data);   // created or emptied; a missing folder fails here
    }
    // ECG 1 is only checked here; its lines are appended once, when the run has gone through.
    void OpenAppend(const QString& p) {
        append = true;
        if (!plat::FolderExists(plat::WinParent(p))) Raise(plat::err::PathNotFound, p);
        path = p;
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
    void Write() {
        if (append) {
            if (lines > 0) plat::AppendToFile(path, data);
            return;
        }
        plat::WriteWholeFile(path, data);
    }
    // Closed after a failure: what it holds stays under its temporary name; one that received
    // nothing is taken away again. ECG 1 receives nothing of a failed run.
    void Abandon() noexcept {
        if (!opened() || finished || append) return;
        try {
            if (lines == 0)
                plat::DeleteFile(path);
            else
                Write();
        } catch (const plat::Error&) {
        }
    }
};

struct OutputRun {
    int mode = 1;
    QString label;           // the target at work, or empty
    QString message;         // its failure message
    std::vector<DbTarget> dbs;
    std::unique_ptr<Connection> history;
    FileTarget ecg1, ecg3, pacs, fcrg, fcr2, fcr3, newcr1, newcr2, soft1;

    // The state of the patients' loop, kept between the steps of a run.
    int cardState = 0;
    int count = 0;
    bool promechOn = false;
    bool nickName = false;
    QString fPromech;
    PatientRecord cardPatient;
    size_t next = 1;                            // the next entry of gOutPatients
    std::vector<bridges::OutputGroup>* groups = nullptr;
    size_t group = 0;                           // the group of entry next
    // Taken at the start of a group.
    struct GroupMark {
        std::vector<FileTarget::Mark> files;
        int cardState = 0;
        int count = 0;
        PatientRecord cardPatient;
    } mark;

    RunFolders folders;                         // the folders of the per-patient files, opened once

    std::vector<FileTarget*> Files() { return {&ecg1, &ecg3, &pacs, &fcrg, &fcr2, &fcr3, &newcr1, &newcr2, &soft1}; }

    void Work(const QString& l, const QString& m) {
        label = l;
        message = m;
    }
    void Clear() {
        label.clear();
        message.clear();
    }
};


// The first moment from at whose name (folder + prefix + stamp + each extension) is free, as
// the order files take theirs: a file of an earlier run in the same second is never emptied or
// replaced.
QString FreeName(const QString& folder, const QString& prefix, const QDateTime& at, const QString& format,
                 const QString& ext, const QStringList& alsoFree = {}) {
    QDateTime t = at;
    for (int tries = 0; tries < 3600; ++tries, t = t.addSecs(1)) {
        const QString base = folder + prefix + t.toString(format);
        bool free = !plat::PathExists(base + ext);
        for (const QString& e : alsoFree) free = free && !plat::PathExists(base + e);
        if (free) return base + ext;
    }
    Raise(plat::err::FileExists, folder);
}

void OpenDb(OutputRun& run, const char* label, const char* message, const QString& path, bool withCnn,
            bool (*writer)(Connection&)) {
    run.Work(S(label), S(message));
    DbTarget t;
    t.label = run.label;
    t.message = run.message;
    t.writer = writer;
    t.cn = std::make_unique<Connection>();
    plat::jet::OpenDao(*t.cn, path, withCnn ? gOptionCnn1 : QString());
    t.cn->BeginTrans();
    run.dbs.push_back(std::move(t));
}

void CloseDbs(OutputRun& run) noexcept {
    for (DbTarget& t : run.dbs) {
        try {
            while (t.cn->InTransaction()) t.cn->CommitTrans();
        } catch (const plat::Error&) {
        }
        t.cn->Close();
    }
    run.dbs.clear();
}

void OpenFile(OutputRun& run, FileTarget& f, const char* label, const QString& message, const QString& path,
              const QByteArray& head = QByteArray()) {
    run.Work(S(label), message);
    f.label = run.label;
    f.message = message;
    f.Open(path, head);
}

// The columns of the history row from gOutPatient.
bridges::sql::Values HistoryRow(const PatientRecord& p, bool nickName) {
    namespace sql = bridges::sql;
    QDate birth;
    const bool has = lines::BirthDate(p, &birth);
    const auto era = [&](const char* f) { return Rtn_FormatEraDate(Value(birth), S(f)); };
    const auto textOrNull = [](const QString& v) { return v.isEmpty() ? Value::null() : Value(v); };
    const auto numOrNull = [&](const QString& v) { return textOrNull(Rtn_NumOrNull(Value(v)).toString()); };
    const Value null = Value::null();
    sql::Values a = {
        {QStringLiteral("Name"), numOrNull(p[P::Name].left(30))},
        {QStringLiteral("Kana"), numOrNull(p[P::Kana].left(30))},
        {QStringLiteral("SexCode"), Value(p[P::Sex])},
        {QStringLiteral("DEra"), has ? numOrNull(era("ggg")) : null},
        {QStringLiteral("DYear"), has ? Value(era("e").toInt()) : null},
        {QStringLiteral("DMonth"), has ? Value(birth.month()) : null},
        {QStringLiteral("DDay"), has ? Value(birth.day()) : null},
        {QStringLiteral("Address1"), numOrNull(p[P::Address1])},
        {QStringLiteral("Address2"), numOrNull(p[P::Address2])},
        {QStringLiteral("Tel"), numOrNull(p[P::Tel])},
        {QStringLiteral("Postal"), numOrNull(p[P::Postal])},
        {QStringLiteral("Job"), numOrNull(p[P::Job])},
    };
    if (nickName) a.emplace_back(QStringLiteral("NickName"), has ? Value(birth.toString(QStringLiteral("MMdd"))) : null);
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

// The files that get their final name only when they hold patients.
void FinishCounted(FileTarget& f, int count, const QString& ext) {
    if (!f.opened()) return;
    if (count == 0) {
        plat::DeleteFile(f.path);
    } else {
        f.Write();
        if (!ext.isEmpty()) Rename(f.path, WithExtension(f.path, ext));
    }
    f.finished = true;
}

void Inform(const QString& text) { plat::MsgBox(text, plat::vbInformation, common::g().gAppTitle); }

// The folder and database options of a run, read once at its start.
struct RunOptions {
    QString finDbs, dbInspect, dbReservation, dbImage, dbFitness, fEcg, fEcg3, fPacs, fFcrg, fFcr2, fFcr3, fNewCR1, fNewCR2,
        fSoft1;
    QDateTime opened;
};

using Stages = std::vector<std::function<void()>>;

// Steps 3 to 6 of a run: the options and the targets, one stage each (a run in steps lets the
// window's events run between them); raises plat::Error with the label set.
Stages OpenStages(OutputRun& run) {
    auto o = std::make_shared<RunOptions>();
    Stages st;
    st.push_back([&run, o] {
        plat::DoEvents();
        Rtn_ConnectStringBuild();
        o->finDbs = Env("pAFinDbs");
        if (o->finDbs.isEmpty() || !plat::FileExists(o->finDbs)) {
            plat::MsgBox(S("DynL0010.mdbが設置されていません。"), plat::vbExclamation, common::g().gAppTitle);
            plat::EndProgram(0);
        }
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
    // Files named after the moment take the next free second when an earlier run of the same
    // second left its file there.
    st.push_back([&run, o] {
        o->opened = bridges::Now();
        const QDateTime& opened = o->opened;
        const QString stamp = QStringLiteral("yyyyMMddHHmmss");
        if (On("pAppElectroDiogram")) {
            run.Work(S("心電図1"), S("心電図1側にデータを送信出来ませんでした。"));
            run.ecg1.label = run.label;
            run.ecg1.OpenAppend(o->fEcg + Env("pFileEDiogram") + QStringLiteral(".CSV"));
        }
        if (On("pAppElectroDiogram3"))
            OpenFile(run, run.ecg3, "心電図3", S("心電図3側にデータを送信出来ませんでした。"),
                     FreeName(o->fEcg3, Env("pFileEDiogram3"), opened, stamp, QStringLiteral(".CSV")));
        if (On("pAppPACS"))
            OpenFile(run, run.pacs, "PACS", S("PACS側にデータを送信出来ませんでした。"),
                     FreeName(o->fPacs, QString(), opened, stamp, QStringLiteral(".tmp"), {QStringLiteral(".inpatient")}));
        const QStringList finals = {QStringLiteral(".inpatient"), QStringLiteral(".csv")};
        if (On("pAppFCR2"))
            OpenFile(run, run.fcr2, "FCR2", kCR, FreeName(o->fFcr2, QString(), opened, stamp, QStringLiteral(".inp"), finals));
        if (On("pAppFCR3"))
            OpenFile(run, run.fcr3, "FCR3", kCR, FreeName(o->fFcr3, QString(), opened, stamp, QStringLiteral(".inp"), finals));
        if (On("pAppNewCR1xxx"))
            OpenFile(run, run.newcr1, "NewCR1", kCR,
                     FreeName(o->fNewCR1, QString(), opened, stamp, QStringLiteral(".wrk"), {QStringLiteral(".txt")}));
        if (On("pAppNewCR2")) {
            // kanjya.txt that the console has not taken yet is never overwritten.
            run.Work(QStringLiteral("NewCR2"), kCR);
            if (plat::FileExists(o->fNewCR2 + QStringLiteral("kanjya.txt")))
                Raise(plat::err::FileExists, o->fNewCR2 + QStringLiteral("kanjya.txt"));
            OpenFile(run, run.newcr2, "NewCR2", kCR, o->fNewCR2 + QStringLiteral("kanjya.tmp"));
        }
        if (On("pAppSoft1"))
            OpenFile(run, run.soft1, "Soft1", S("MEQNET CARELAB（アークレイ）側にデータを送信出来ませんでした。"),
                     FreeName(o->fSoft1, QString(), opened, stamp, QStringLiteral(".wrk"), {QStringLiteral(".csv")}));
    });
    st.push_back([&run, o] {
        run.Work(S("出力済み患者マスタ"), S("DynL0010.mdbに情報を書き込めませんでした。"));
        run.history = std::make_unique<Connection>();
        plat::jet::OpenDao(*run.history, o->finDbs, gOptionCnn1);
        run.nickName = run.history->Columns(QStringLiteral("tblMasFinPatient")).size() == 15;
        run.history->BeginTrans();
        if (On("pAppFCR"))
            OpenFile(run, run.fcrg, "FCRG", S("FCR側にデータを送信出来ませんでした。"),
                     FreeName(o->fFcrg, QString(), o->opened, QStringLiteral("yyyyMMdd-HHmmss"), QStringLiteral(".tmp"),
                              {QStringLiteral(".xml")}),
                     lines::FCRHead());
        run.promechOn = On("pAppPromech");
    });
    return st;
}

void OpenRun(OutputRun& run) {
    for (const auto& stage : OpenStages(run)) stage();
}

// Step 7 for one patient, entry i of gOutPatients.
void WritePatient(OutputRun& run, size_t i) {
    BarState& b = gBar();
    const BarSettings& set = b.gSetting;
    run.Clear();
    b.gOutPatient = b.gOutPatients[i];
    const PatientRecord& p = b.gOutPatient;
    struct Folders {
        explicit Folders(RunFolders* f) { gRunFolders = f; }
        ~Folders() { gRunFolders = nullptr; }
    } folders(&run.folders);
    const Value chart(lines::ChartDigits(p).toLongLong());
    int status = bridges::sql::KeyExists(*run.history, QStringLiteral("tblMasFinPatient"), QStringLiteral("KarteNo"), chart) ? 2 : 1;

    for (DbTarget& t : run.dbs) {
        run.Work(t.label, t.message);
        t.writer(*t.cn);
    }
    if (On("pAppJ1")) {
        run.Work(QStringLiteral("J1"), S("J1側にデータを送信出来ませんでした。"));
        if (!Rtn_WriteJ1()) status = 0;
    }
    if (run.ecg1.opened()) {
        run.Work(run.ecg1.label, S("心電図1側にデータを送信出来ませんでした。"));
        Rtn_WriteEDiogram(run.ecg1);
    }
    if (run.ecg3.opened()) {
        run.Work(run.ecg3.label, run.ecg3.message);
        Rtn_WriteEDiogram(run.ecg3);
    }
    if (On("pAppElectroDiogram2")) {
        run.Work(S("心電図2"), S("心電図2側にデータを送信出来ませんでした。"));
        Rtn_WriteEDiogram2();
    }
    if (On("pAppCR")) {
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

    run.Work(S("出力済み患者マスタ"), S("DynL0010.mdbに情報を書き込めませんでした。"));
    if (status == 1 && run.promechOn && set.PromechOption[3] == 1) {
        run.cardState = 2;
        run.cardPatient = p;
    }
    if (status != 0) {
        bridges::sql::WriteRow(*run.history, QStringLiteral("tblMasFinPatient"), status == 2, QStringLiteral("KarteNo"), chart, HistoryRow(p, run.nickName));
        ++run.count;
    }
}

// The databases in the order a group marks and releases them.
std::vector<Connection*> GroupConnections(OutputRun& run) {
    std::vector<Connection*> out;
    for (DbTarget& t : run.dbs) out.push_back(t.cn.get());
    out.push_back(run.history.get());
    return out;
}

void BeginGroup(OutputRun& run) {
    run.mark.files.clear();
    for (FileTarget* f : run.Files()) run.mark.files.push_back(f->Here());
    run.mark.cardState = run.cardState;
    run.mark.count = run.count;
    run.mark.cardPatient = run.cardPatient;
    for (Connection* c : GroupConnections(run)) c->BeginTrans();
}

void EndGroup(OutputRun& run) {
    for (Connection* c : GroupConnections(run)) c->CommitTrans();
}

// A group whose patient failed: its rows and lines are taken back (the files a target makes
// for each patient stay as written).
void TakeBackGroup(OutputRun& run, const QString& reason) {
    bridges::OutputGroup& g = (*run.groups)[run.group];
    g.refused = true;
    g.reason = reason;
    for (Connection* c : GroupConnections(run)) c->RollbackTrans();
    const std::vector<FileTarget*> files = run.Files();
    for (size_t k = 0; k < files.size(); ++k) files[k]->Back(run.mark.files[k]);
    run.cardState = run.mark.cardState;
    run.count = run.mark.count;
    run.cardPatient = run.mark.cardPatient;
    run.next = g.last + 1;
    ++run.group;
}

// Step 7 until every patient is written (true) or the deadline passed (false).
bool WritePatients(OutputRun& run, const QElapsedTimer* clock = nullptr, qint64 budgetMs = 0) {
    BarState& b = gBar();
    while (run.next < b.gOutPatients.size()) {
        if (clock && clock->elapsed() >= budgetMs) return false;
        if (!run.groups) {
            WritePatient(run, run.next++);
            continue;
        }
        bridges::OutputGroup& g = (*run.groups)[run.group];
        if (run.next == g.first) BeginGroup(run);
        try {
            WritePatient(run, run.next);
        } catch (const plat::Error& e) {
            TakeBackGroup(run, (run.label.isEmpty() ? kUnexpected : run.message) + QLatin1Char('\n') + e.text());
            continue;
        }
        if (run.next == g.last) {
            run.Clear();
            EndGroup(run);
            ++run.group;
        }
        ++run.next;
    }
    return true;
}

// Steps 8 to 11: the card, the finishing of every target, the history, the message; one stage
// each, so that a run in steps can let the window's events run between them.
Stages FinishStages(OutputRun& run) {
    Stages st;
    // The card, before anything is reported.
    st.push_back([&run] {
        const BarState& b = gBar();
        if (run.cardState != 0 && run.promechOn) {
            run.Work(S("プロメック"), S("プロメック側にデータを送信出来ませんでした。"));
            const PatientRecord& who = run.cardState == 2 ? run.cardPatient : b.gOutPatient;
            FileTarget card;
            Rtn_WritePromech(card, who);
            plat::WriteWholeFile(run.fPromech + Env("pFilePromech"), card.data);
        }
        run.Clear();
    });
    // Step 10: finishing, in order; ECG 1 last, so that a run failing in its finishing steps
    // has added nothing to it.
    for (size_t k = 0; k < run.dbs.size(); ++k)
        st.push_back([&run, k] {
            run.dbs[k].cn->CommitTrans();
            run.dbs[k].cn->Close();
        });
    st.push_back([&run] {
        CloseDbs(run);
        if (run.ecg3.opened()) {
            run.ecg3.Write();
            run.ecg3.finished = true;
        }
    });
    st.push_back([&run] {
        if (!run.pacs.opened()) return;
        run.pacs.Write();
        Rename(run.pacs.path, WithExtension(run.pacs.path, QStringLiteral(".inpatient")));
        run.pacs.finished = true;
    });
    st.push_back([&run] {
        if (!run.fcrg.opened()) return;
        run.fcrg.data += lines::FCRTail();
        run.fcrg.Write();
        Rename(run.fcrg.path, WithExtension(run.fcrg.path, QStringLiteral(".xml")));
        run.fcrg.finished = true;
    });
    st.push_back([&run] { FinishCounted(run.fcr2, run.count, Fcr2Extension(gBar().gSetting.Fcr2Pattern)); });
    st.push_back([&run] { FinishCounted(run.fcr3, run.count, Fcr3Extension(gBar().gSetting.Fcr3FileKind)); });
    st.push_back([&run] {
        FinishCounted(run.newcr1, run.count, QStringLiteral(".txt"));
        FinishCounted(run.newcr2, run.count, QStringLiteral(".txt"));
        FinishCounted(run.soft1, run.count, QStringLiteral(".csv"));
    });
    st.push_back([&run] {
        if (!run.ecg1.opened()) return;
        run.Work(run.ecg1.label, S("心電図1側にデータを送信出来ませんでした。"));
        run.ecg1.Write();
        run.ecg1.finished = true;
        run.Clear();
    });
    // Step 11: the history is kept now that every file is finished.
    st.push_back([&run] {
        run.history->CommitTrans();
        run.history->Close();
        run.history.reset();
        if (run.mode != 4) {
            if (run.cardState != 0 && run.promechOn)
                Inform(S("診察券を発行しました。"));
            else
                Inform(S("個人情報データの出力が完了しました。") + QStringLiteral("\n\n") + S("[出力件数　：") +
                       QString::number(run.count) + S("件]"));
        }
    });
    return st;
}

void FinishRun(OutputRun& run) {
    for (const auto& stage : FinishStages(run)) stage();
}

// A run that failed: its files closed with what they hold, nothing further written.
void FailRun(OutputRun& run, const plat::Error& e) {
    const QString message = run.label.isEmpty() ? kUnexpected : run.message;
    for (FileTarget* f : run.Files()) f->Abandon();
    CloseDbs(run);
    if (run.history) {
        while (run.history->InTransaction()) run.history->RollbackTrans();
        run.history->Close();
        run.history.reset();
    }
    if (run.mode != 4) Inform(message + QLatin1Char('\n') + e.text());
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

bool Rtn_PatientOutput(int mode) {
    BarState& b = gBar();
    // An output never runs beside an intake pass: what the pass still has to do is done first.
    if (mode != 4) Rtn_LinkFolderIntakeFinish();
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
    try {
        OpenRun(run);
        WritePatients(run);
        FinishRun(run);
        return true;
    } catch (const plat::Error& e) {
        FailRun(run, e);
        return false;
    }
}

namespace bridges {

struct SteppedOutput::Impl {
    OutputRun run;
    std::vector<OutputGroup> groups;
    int phase = 0;   // 0 open, 1 patients, 2 finish, 3 ended
    Stages open, finish;
    size_t nextStage = 0;
    bool ok = false;
};

SteppedOutput::SteppedOutput(std::vector<OutputGroup> groups) : d(std::make_unique<Impl>()) {
    d->groups = std::move(groups);
    d->run.mode = 4;
    d->run.groups = &d->groups;
}

SteppedOutput::~SteppedOutput() {
    if (d->phase < 3) {
        FailRun(d->run, plat::Error(plat::err::PermissionDenied, kUnexpected));
    }
}

bool SteppedOutput::Step(qint64 budgetMs) {
    QElapsedTimer clock;
    clock.start();
    const auto spent = [&] { return budgetMs >= 0 && clock.elapsed() >= budgetMs; };
    try {
        while (d->phase < 3) {
            if (d->phase == 0) {
                if (d->open.empty()) d->open = OpenStages(d->run);
                if (d->nextStage < d->open.size()) {
                    d->open[d->nextStage++]();
                } else {
                    d->phase = 1;
                    d->nextStage = 0;
                }
            } else if (d->phase == 1) {
                if (!WritePatients(d->run, budgetMs >= 0 ? &clock : nullptr, budgetMs)) return false;
                d->phase = 2;
                d->finish = FinishStages(d->run);
            } else {
                if (d->nextStage == d->finish.size()) {
                    d->phase = 3;
                    d->ok = true;
                    return true;
                }
                d->finish[d->nextStage++]();
            }
            if (spent()) return false;
        }
    } catch (const plat::Error& e) {
        d->phase = 3;
        FailRun(d->run, e);
    }
    return true;
}

bool SteppedOutput::ok() const { return d->ok; }
const std::vector<OutputGroup>& SteppedOutput::groups() const { return d->groups; }
int SteppedOutput::count() const { return d->run.count; }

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
