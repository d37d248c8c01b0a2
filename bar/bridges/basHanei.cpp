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

#include <QFile>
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
QDateTime gRetryAfter;   // the intake waits until then after a failed run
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
void ResetIntake() { gRetryAfter = QDateTime(); }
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
    bool append = false;     // ECG 1: the lines go after what the file holds
    bool finished = false;

    bool opened() const { return !path.isEmpty(); }
    void Open(const QString& p, const QByteArray& head = QByteArray()) {
        path = p;
        data = head;
        plat::WriteWholeFile(path, data);   // created or emptied; a missing folder fails here
    }
    void OpenAppend(const QString& p) {
        append = true;
        if (!plat::FolderExists(plat::WinParent(p))) Raise(plat::err::PathNotFound, p);
        QFile f(plat::ToLocal(p));
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly)) Raise(plat::err::PermissionDenied, p);
            data = f.readAll();
        }
        path = p;
    }
    void Add(const QByteArray& bytes) override {
        data += bytes;
        ++lines;
    }
    void Write() {
        if (append && lines == 0) return;
        plat::WriteWholeFile(path, data);
    }
    // Closed after a failure: what it holds stays under its temporary name; one that received
    // nothing is taken away again.
    void Abandon() noexcept {
        if (!opened() || finished) return;
        try {
            if (lines == 0 && !append)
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

QString Stamp(const QDateTime& t) { return t.toString(QStringLiteral("yyyyMMddHHmmss")); }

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
            if (t.cn->InTransaction()) t.cn->CommitTrans();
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
bridges::sql::Assignments HistoryRow(const PatientRecord& p, bool nickName) {
    namespace sql = bridges::sql;
    QDate birth;
    const bool has = lines::BirthDate(p, &birth);
    const auto era = [&](const char* f) { return Rtn_FormatEraDate(Value(birth), S(f)); };
    const auto numOrNull = [](const QString& v) { return sql::TextOrNull(Rtn_NumOrNull(Value(v)).toString()); };
    const QString null = QStringLiteral("Null");
    sql::Assignments a = {
        {S("Name"), numOrNull(p[P::Name].left(30))},
        {S("Kana"), numOrNull(p[P::Kana].left(30))},
        {S("SexCode"), sql::Text(p[P::Sex])},
        {S("DEra"), has ? numOrNull(era("ggg")) : null},
        {S("DYear"), has ? QString::number(era("e").toInt()) : null},
        {S("DMonth"), has ? QString::number(birth.month()) : null},
        {S("DDay"), has ? QString::number(birth.day()) : null},
        {S("Address1"), numOrNull(p[P::Address1])},
        {S("Address2"), numOrNull(p[P::Address2])},
        {S("Tel"), numOrNull(p[P::Tel])},
        {S("Postal"), numOrNull(p[P::Postal])},
        {S("Job"), numOrNull(p[P::Job])},
    };
    if (nickName) a.emplace_back(S("NickName"), has ? sql::Text(birth.toString(QStringLiteral("MMdd"))) : null);
    a.emplace_back(S("ExportDate"), sql::Date(bridges::Now()));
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

// The body of a run from step 3 on; raises plat::Error with the run's label set.
bool RunTargets(OutputRun& run, int cardState) {
    BarState& b = gBar();
    const BarSettings& set = b.gSetting;
    plat::DoEvents();
    Rtn_ConnectStringBuild();

    const QString finDbs = Env("pAFinDbs");
    if (finDbs.isEmpty() || !plat::FileExists(finDbs)) {
        plat::MsgBox(S("DynL0010.mdbが設置されていません。"), plat::vbExclamation, common::g().gAppTitle);
        plat::EndProgram(0);
    }
    const QString dbInspect = Env("pADBInspect"), dbReservation = Env("pADBReservation"),
                  dbImage = Env("pADBImageViewer"), dbFitness = Env("pADBFitness"), fPromech = Env("pAFolderPromech"),
                  fEcg = Env("pAFolderEDiogram"), fEcg3 = Env("pAFolderEDiogram3"), fPacs = Env("pAFolderPACS"),
                  fFcrg = Env("pAFolderFCRKanja"), fFcr2 = Env("pAFolderFCR2"), fFcr3 = Env("pAFolderFCR3"),
                  fNewCR1 = Env("pAFolderNewCR1"), fNewCR2 = Env("pAFolderNewCR2"), fSoft1 = Env("pAFolderSoft1");

    // Step 6: the targets, in their order.
    if (On("pAppInspect"))
        OpenDb(run, "検査管理", "検査管理システムにデータを反映出来ませんでした。", dbInspect, true, Rtn_WritePersonal);
    if (On("pAppReservation") && !dbReservation.isEmpty())
        OpenDb(run, "予約管理", "予約管理システムにデータを反映出来ませんでした。", dbReservation, false,
               Rtn_WriteReservationPatient);
    if (On("pAppImageViewer"))
        OpenDb(run, "画像管理", "画像管理システムにデータを反映出来ませんでした。", dbImage, true, Rtn_WritePersonal);
    if (On("pAppFitness")) OpenDb(run, "フィットネス", "予想外の不具合が発生しました。", dbFitness, true, Rtn_WriteFitness);

    const QDateTime opened = bridges::Now();
    const QString stamp = Stamp(opened);
    if (On("pAppElectroDiogram")) {
        run.Work(S("心電図1"), S("心電図1側にデータを送信出来ませんでした。"));
        run.ecg1.label = run.label;
        run.ecg1.OpenAppend(fEcg + Env("pFileEDiogram") + QStringLiteral(".CSV"));
    }
    if (On("pAppElectroDiogram3"))
        OpenFile(run, run.ecg3, "心電図3", S("心電図3側にデータを送信出来ませんでした。"),
                 fEcg3 + Env("pFileEDiogram3") + stamp + QStringLiteral(".CSV"));
    if (On("pAppPACS"))
        OpenFile(run, run.pacs, "PACS", S("PACS側にデータを送信出来ませんでした。"), fPacs + stamp + QStringLiteral(".tmp"));
    if (On("pAppFCR2")) OpenFile(run, run.fcr2, "FCR2", kCR, fFcr2 + stamp + QStringLiteral(".inp"));
    if (On("pAppFCR3")) OpenFile(run, run.fcr3, "FCR3", kCR, fFcr3 + stamp + QStringLiteral(".inp"));
    if (On("pAppNewCR1xxx")) OpenFile(run, run.newcr1, "NewCR1", kCR, fNewCR1 + stamp + QStringLiteral(".wrk"));
    if (On("pAppNewCR2")) {
        // kanjya.txt that the console has not taken yet is never overwritten.
        run.Work(S("NewCR2"), kCR);
        if (plat::FileExists(fNewCR2 + QStringLiteral("kanjya.txt"))) Raise(plat::err::FileExists, fNewCR2 + QStringLiteral("kanjya.txt"));
        OpenFile(run, run.newcr2, "NewCR2", kCR, fNewCR2 + QStringLiteral("kanjya.tmp"));
    }
    if (On("pAppSoft1"))
        OpenFile(run, run.soft1, "Soft1", S("MEQNET CARELAB（アークレイ）側にデータを送信出来ませんでした。"),
                 fSoft1 + stamp + QStringLiteral(".wrk"));

    run.Work(S("出力済み患者マスタ"), S("DynL0010.mdbに情報を書き込めませんでした。"));
    run.history = std::make_unique<Connection>();
    plat::jet::OpenDao(*run.history, finDbs, gOptionCnn1);
    const bool nickName = run.history->Columns(S("tblMasFinPatient")).size() == 15;
    run.history->BeginTrans();

    if (On("pAppFCR"))
        OpenFile(run, run.fcrg, "FCRG", S("FCR側にデータを送信出来ませんでした。"),
                 fFcrg + opened.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".tmp"), lines::FCRHead());

    // Step 7: the patients.
    const bool promechOn = On("pAppPromech");
    int count = 0;
    PatientRecord cardPatient;
    for (size_t i = 1; i < b.gOutPatients.size(); ++i) {
        run.Clear();
        b.gOutPatient = b.gOutPatients[i];
        const PatientRecord& p = b.gOutPatient;
        const QString chart = QString::number(lines::ChartDigits(p).toLongLong());
        int status = bridges::sql::Exists(*run.history, S("tblMasFinPatient"), S("KarteNo"), chart) ? 2 : 1;

        for (DbTarget& t : run.dbs) {
            run.Work(t.label, t.message);
            t.writer(*t.cn);
        }
        if (On("pAppJ1")) {
            run.Work(S("J1"), S("J1側にデータを送信出来ませんでした。"));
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
            run.Work(S("CR"), kCR);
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
        if (status == 1 && promechOn && set.PromechOption[3] == 1) {
            cardState = 2;
            cardPatient = p;
        }
        if (status != 0) {
            bridges::sql::Write(*run.history, S("tblMasFinPatient"), status == 2, S("KarteNo"), chart, HistoryRow(p, nickName));
            ++count;
        }
    }

    // The card, before anything is reported.
    if (cardState != 0 && promechOn) {
        run.Work(S("プロメック"), S("プロメック側にデータを送信出来ませんでした。"));
        const PatientRecord& who = cardState == 2 ? cardPatient : b.gOutPatient;
        FileTarget card;
        Rtn_WritePromech(card, who);
        plat::WriteWholeFile(fPromech + Env("pFilePromech"), card.data);
    }

    // Step 10: finishing, in order.
    run.Clear();
    for (DbTarget& t : run.dbs) t.cn->CommitTrans();
    CloseDbs(run);
    for (FileTarget* f : {&run.ecg1, &run.ecg3}) {
        if (!f->opened()) continue;
        f->Write();
        f->finished = true;
    }
    if (run.pacs.opened()) {
        run.pacs.Write();
        Rename(run.pacs.path, WithExtension(run.pacs.path, QStringLiteral(".inpatient")));
        run.pacs.finished = true;
    }
    if (run.fcrg.opened()) {
        run.fcrg.data += lines::FCRTail();
        run.fcrg.Write();
        Rename(run.fcrg.path, WithExtension(run.fcrg.path, QStringLiteral(".xml")));
        run.fcrg.finished = true;
    }
    FinishCounted(run.fcr2, count, Fcr2Extension(set.Fcr2Pattern));
    FinishCounted(run.fcr3, count, Fcr3Extension(set.Fcr3FileKind));
    FinishCounted(run.newcr1, count, QStringLiteral(".txt"));
    FinishCounted(run.newcr2, count, QStringLiteral(".txt"));
    FinishCounted(run.soft1, count, QStringLiteral(".csv"));

    // Step 11: the history is kept now that every file is finished.
    run.history->CommitTrans();
    run.history->Close();
    run.history.reset();

    if (run.mode != 4) {
        if (cardState != 0 && promechOn)
            Inform(S("診察券を発行しました。"));
        else
            Inform(S("個人情報データの出力が完了しました。") + QStringLiteral("\n\n") + S("[出力件数　：") +
                   QString::number(count) + S("件]"));
    }
    return true;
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
    try {
        return RunTargets(run, cardState);
    } catch (const plat::Error& e) {
        const QString message = run.label.isEmpty() ? kUnexpected : run.message;
        for (FileTarget* f : run.Files()) f->Abandon();
        CloseDbs(run);
        if (run.history) {
            run.history->RollbackTrans();
            run.history->Close();
        }
        if (mode != 4) Inform(message + QLatin1Char('\n') + e.text());
        return false;
    }
}

bool Rtn_WriteJ1() {
    const PatientRecord& p = gBar().gOutPatient;
    const QString path = Env("pAFolderJ1") + Env("pFileJ1Prefix") + lines::ChartDigits(p) + QStringLiteral(".txt");
    return plat::TryWriteWholeFile(path, lines::J1(p));
}

bool Rtn_WriteEDiogram2() {
    const PatientRecord& p = gBar().gOutPatient;
    plat::WriteWholeFile(Env("pAFolderEDiogram") + QStringLiteral("ID_") + lines::ChartDigits(p) + QStringLiteral(".CSV"),
                         lines::EDiogram2(p));
    return true;
}

bool Rtn_WriteCR() {
    const PatientRecord& p = gBar().gOutPatient;
    plat::WriteWholeFile(Env("pAFolderCR") + lines::ChartDigits(p) + QStringLiteral(".CSV"),
                         lines::CR(p, gBar().gSetting.CrPattern));
    return true;
}

// --- Linkage folder ------------------------------------------------------------------------------

namespace {

// The patients of one linkage file; false when the file is not one (a line of one to eight
// fields, a chart number that is not 1 to 10 digits): it is then left as it is.
bool ReadLinkFile(const QByteArray& bytes, std::vector<PatientRecord>* out) {
    const QDate today = common::Today();
    for (QString line : plat::cp932::Decode(bytes).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) continue;
        const QStringList f = line.split(QLatin1Char(','));
        if (f.size() < 9) return false;
        const QString& id = f[0];
        if (id.isEmpty() || id.size() > 10) return false;
        for (QChar c : id)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        PatientRecord p;
        p[P::KarteNoBranch] = id;
        p[P::KarteNo] = id.size() < 2 ? QStringLiteral("0") : id.left(id.size() - 1);
        p[P::Name] = f[1];
        p[P::Kana] = f[2];
        p[P::Sex] = Rtn_NullToZero(Value(f[3])).toString();
        QDateTime birth;
        if (!f[4].isEmpty() && plat::ParseDateText(f[4], &birth)) {
            p[P::Birth] = f[4];
            p[P::Age] = Rtn_AgeText(Value(birth.date()), Value(today));
        }
        p[P::Postal] = f[5];
        p[P::Address1] = f[6];
        p[P::Address2] = f[7];
        p[P::Tel] = f[8];
        p[P::Address] = f[6] + f[7];
        out->push_back(std::move(p));
    }
    return true;
}

} // namespace

void Rtn_LinkFolderIntake() {
    BarState& b = gBar();
    if (bridges::gRetryAfter.isValid() && bridges::Now() < bridges::gRetryAfter) return;
    b.gOutPatients.assign(1, PatientRecord{});
    try {
        const QString folder = bridges::kLinkFolder;
        if (!plat::FolderExists(folder)) return;
        const QDateTime settled = QDateTime::currentDateTime().addSecs(-2);
        QStringList carrying;   // files whose patients ride on this pass's run
        for (const QString& name : plat::ListDir(folder + QLatin1Char('*'))) {
            const QString path = folder + name;
            if (name == QLatin1String("dummy.txt")) {
                plat::DeleteFile(path);
                continue;
            }
            // A file still being written waits for a later pass.
            if (plat::FileTime(path) > settled) continue;
            QFile f(plat::ToLocal(path));
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = f.readAll();
            f.close();
            std::vector<PatientRecord> patients;
            if (!ReadLinkFile(bytes, &patients)) continue;
            if (patients.empty()) {
                plat::DeleteFile(path);
                continue;
            }
            b.gOutPatients.insert(b.gOutPatients.end(), patients.begin(), patients.end());
            carrying << path;
        }
        if (carrying.isEmpty()) return;
        if (!Rtn_PatientOutput(4)) {
            bridges::gRetryAfter = bridges::Now().addSecs(60);
            return;
        }
        bridges::ResetIntake();
        for (const QString& path : carrying) plat::DeleteFile(path);
        const QString after = b.gSetting.AfterReflectProgram;
        if (!after.isEmpty() && plat::FileExists(after)) {
            const long h = Rtn_StartProgram(after, QString(), plat::SW_HIDE);
            if (h != 0) Rtn_Process().closeHandle(h);
        }
    } catch (const plat::Error&) {
        // The files stay for the next pass.
    }
}

void Rtn_LinkFolderRegister() {
    BarState& b = gBar();
    if (b.gCompanyID != QLatin1String("C000") || b.gSetting.ClientDB.isEmpty() || !plat::FileExists(b.gSetting.ClientDB))
        return;
    const QString table = S("T_他社連携メンテナンス");
    auto cn = std::make_unique<Connection>();
    try {
        cn->Open(Rtn_BuildConnectString(S("Dynamics"), b.gSetting.ClientDB, QString()));
        long last = 0;
        bool found = false;
        {
            auto rs = cn->OpenRecordset(S("Select * From ") + table + S(" Order By 機器No"));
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
            const QStringList values = {QString::number(last + 1), Rtn_SqlText(Value(S("vek連携"))), S("0"), S("-1"), S("0"),
                                        S("-1"), S("0"), Rtn_SqlText(Value(bridges::kLinkFolderRegistered)), S("''"),
                                        S("0"), S("0"), S("''")};
            cn->Execute(S("Insert Into ") + table + S(" (") + fields + S(")") + S(" Select ") + values.join(QLatin1Char(',')));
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
        cn->Open(Rtn_BuildConnectString(S("Dynamics"), gBar().gSetting.ClientDB, QString()));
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
            cn->Open(Rtn_BuildConnectString(S("Dynamics"), b.gSetting.ClientDB, QString()));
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
