#include "bar/bridges/basFree.h"

#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basRenkei.h"
#include "bar/startup/basToolKey.h"
#include "common/Globals.h"
#include "common/basApi.h"
#include "common/basDbcn.h"
#include "common/basExcel.h"
#include "common/basDate.h"
#include "common/basFunction.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/FileWriter.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Value.h"
#include "platform/Workbook.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

QString gBackupFolder;
short gBackupGeneration = 0;

namespace {

QString Title() { return common::g().gAppTitle; }
void Warn(const QString& text) { plat::MsgBox(text, plat::vbExclamation, Title()); }
void Inform(const QString& text) { plat::MsgBox(text, plat::vbInformation, Title()); }

// The box of a failure that the bar survives: the fixed text, a line break and the error's own.
void ShowUnexpected(const plat::Error& e) {
    Inform(QStringLiteral("予想外の不具合が発生しました。") + QLatin1Char('\n') + e.text());
}

bool AllDigits(const QString& s) {
    if (s.isEmpty()) return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

const QString kPrescriptionTitle = QStringLiteral("処方せん枚数");
const QString kBackupRoot = QStringLiteral("c:\\DP\\");
const QString kHistoryFile = QStringLiteral("History.txt");

QString GenerationText(short generation) { return QStringLiteral("%1").arg(generation, 3, 10, QLatin1Char('0')); }

QString ServerFileName() { return plat::WinFileName(gBar().gSetting.ServerDB); }

QString HistoryPath() { return gBackupFolder + kHistoryFile; }

} // namespace

void Rtn_ShowNotAvailable() {
    plat::MsgBox(QStringLiteral("この機能は現在のバージョンでは使用できません。"), plat::vbInformation,
                 common::g().gAppTitle);
}

// --- The examination-guide sheet ------------------------------------------------------------------

namespace {

int& ExamGuideWindowState() {
    static int state = plat::xlNormal;
    return state;
}

// The patient's cells of the sheet, in the order they are written.
void FillPatient(plat::Worksheet& ws, const PatientRecord& p) {
    ws.SetCell(6, 3, Rtn_FormatKarteNo(plat::Value(p[PatientRecord::KarteNoBranch])));
    ws.SetCell(8, 3, p[PatientRecord::Name]);
    ws.SetCell(10, 3, p[PatientRecord::JDate]);
    ws.SetCell(20, 3, p[PatientRecord::Birth]);
    ws.SetCell(21, 3, p[PatientRecord::Age]);
    ws.SetCell(20, 6, p[PatientRecord::Address]);
    const QString& sex = p[PatientRecord::Sex];
    ws.SetCell(21, 6, sex == QLatin1String("1")   ? QStringLiteral("男性")
                      : sex == QLatin1String("2") ? QStringLiteral("女性")
                                                  : QString());
    ws.SetCell(22, 6, p[PatientRecord::Kana]);
    ws.SetCell(21, 9, p[PatientRecord::Tel]);
}

// "検査のご案内 123-4": the template's name and the patient's chart number.
QString ExamGuideJobTitle(const QString& templatePath, const PatientRecord& p) {
    const QString name = QFileInfo(plat::WinFileName(templatePath)).completeBaseName();
    const QString& chart = p[PatientRecord::KarteNoBranch];
    return chart.isEmpty() ? name : name + QLatin1Char(' ') + Rtn_FormatKarteNo(plat::Value(chart));
}

} // namespace

int Rtn_ExamGuideWindowState() { return ExamGuideWindowState(); }

void Rtn_ExamGuideExport(const QString& templatePath) {
    const BarState& b = gBar();
    ExamGuideWindowState() = plat::xlNormal;
    ExcelObject xl;
    Rtn_ExcelCreate(xl, QStringLiteral("Export"));
    if (!Rtn_ExcelOpen(xl, QStringLiteral("Export"), templatePath)) {
        xl.Release();
        return;
    }
    QString name = plat::WinFileName(templatePath);
    name.replace(QStringLiteral(".xls"), QStringLiteral("A.xls"));
    const QString output = b.gMyDocuments + name;
    try {
        plat::Worksheet& ws = xl.app->Workbooks().Item(1).Sheets(1);
        ws.Select();
        if (!b.gPatient[PatientRecord::KarteNoBranch].isEmpty()) FillPatient(ws, b.gPatient);
        // The clinic's own cells only where the template still holds its placeholder.
        if (ws.Cell(24, 4).toString() == QStringLiteral("○○○○クリニック")) {
            ws.SetCell(24, 4, b.gClinicName);
            ws.SetCell(24, 7, QStringLiteral("電話　") + b.gClinicTel);
        }
    } catch (const plat::Error& e) {
        ShowUnexpected(e);
        return;
    }
    // Named in the printer's queue by the sheet and the chart number.
    xl.app->Workbooks().Item(1).SetTitle(ExamGuideJobTitle(templatePath, b.gPatient));
    // A save that fails has said so itself and kept the earlier sheet.
    if (Rtn_ExcelClose(xl, QStringLiteral("Export2"), output) && b.gSetting.ExamGuideMaximize == 1) {
        // The office window that shows the sheet is maximised (where the sheet went to the
        // desktop's opener instead, the request is only kept).
        xl.app->SetWindowState(plat::xlMaximized);
    }
    ExamGuideWindowState() = xl.app->WindowState();
    xl.Release();
    Rtn_ExcelActivate();
}

// --- The prescription count ------------------------------------------------------------------------

std::optional<QDate> Rtn_ReadTypedDate(const QString& typed) {
    QDateTime d;
    if (!common::ParseDate(typed, &d) || !d.date().isValid()) return std::nullopt;
    return d.date();
}

QString Rtn_FormatCount(long long n) {
    QString digits = QString::number(n < 0 ? -n : n);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

QString Rtn_PrescriptionCountSql(const QStringList& drugCodes, const QDate& from, const QDate& to) {
    // The days go in as date literals of one form; the end is the start of the day after the
    // last one, so every time of the last day counts. The last day a date literal can name has
    // no day after it: there the end is its last second.
    const QString first = Rtn_SqlDate(plat::Value(from.toString(QStringLiteral("yyyy/MM/dd"))));
    const QDate next = to.addDays(1);
    const bool lastDay = !next.isValid() || next.year() > 9999;
    const QString end = lastDay ? QStringLiteral(" And 受診.受診日 <= ") +
                                      Rtn_SqlDate(plat::Value(to.toString(QStringLiteral("yyyy/MM/dd 23:59:59"))))
                                : QStringLiteral(" And 受診.受診日 < ") +
                                      Rtn_SqlDate(plat::Value(next.toString(QStringLiteral("yyyy/MM/dd"))));
    QStringList codes;
    for (const QString& c : drugCodes) codes << QStringLiteral("(受診投薬.薬コード = ") + c + QLatin1Char(')');
    return QStringLiteral("Select Count(受診投薬.受診コード) As 処方せん枚数") +
           QStringLiteral(" From 受診投薬 Inner Join 受診 On 受診投薬.受診コード = 受診.受診コード") +
           QStringLiteral(" Where (受診.受診日 >= ") + first + end + QLatin1Char(')') +
           QStringLiteral(" And (") + codes.join(QStringLiteral(" Or ")) + QLatin1Char(')');
}

void Rtn_PrescriptionCount() {
    const BarSettings& s = gBar().gSetting;
    if (s.ServerDB.isEmpty()) return;

    QStringList codes;
    for (int i = 1; i <= 5; ++i)
        if (!s.DrugCode[static_cast<size_t>(i)].isEmpty()) codes << s.DrugCode[static_cast<size_t>(i)];
    if (codes.isEmpty()) {
        Warn(QStringLiteral("処方せんの薬コードが指定されていません。"));
        return;
    }

    // A box closed (キャンセル, Esc, its close box) ends the count without a word; an answer that
    // is no date is refused.
    const std::optional<QString> fromText =
        plat::InputBoxAnswer(QStringLiteral("開始日を入力して下さい。"), kPrescriptionTitle, QString());
    if (!fromText) return;
    std::optional<QDate> from = Rtn_ReadTypedDate(*fromText);
    if (!from) {
        Warn(QStringLiteral("開始日が不正です。"));
        return;
    }
    const std::optional<QString> toText =
        plat::InputBoxAnswer(QStringLiteral("終了日を入力して下さい。"), kPrescriptionTitle, QString());
    if (!toText) return;
    std::optional<QDate> to = Rtn_ReadTypedDate(*toText);
    if (!to) {
        Warn(QStringLiteral("終了日が不正です。"));
        return;
    }
    // Two days typed the wrong way round name the same period.
    if (*to < *from) std::swap(*from, *to);

    std::unique_ptr<plat::jet::Connection> cn;
    long long count = 0;
    try {
        // A drug code goes into the statement as a number: anything but digits is refused
        // before a statement runs.
        for (const QString& c : codes)
            if (!AllDigits(c)) throw plat::Error(plat::err::TypeMismatch, plat::StandardErrorText(plat::err::TypeMismatch));
        if (!Rtn_DbOpenByKind(cn, QStringLiteral("Dynamics"), s.ServerDB, QString()))
            throw plat::Error(plat::err::JetFileNotFound, plat::StandardErrorText(plat::err::JetFileNotFound));
        auto rs = cn->OpenRecordset(Rtn_PrescriptionCountSql(codes, *from, *to));
        if (!rs->EOF_()) count = Rtn_NullToZero(rs->Field(QStringLiteral("処方せん枚数"))).toLongLong();
        rs->Close();
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e, &cn);
    }
    Inform(QStringLiteral("指定した期間の処方せん枚数は ") + Rtn_FormatCount(count) + QStringLiteral(" 枚です。"));
}

// --- The address-list export --------------------------------------------------------------------

QString Rtn_AddressListToolDbName() { return QStringLiteral("AddressBook.mdb"); }

QString Rtn_AddressListToolDbPath(const QString& serverDb) {
    if (serverDb.isEmpty()) return QString();
    const QString tool = plat::WinJoin(plat::WinJoin(plat::WinParent(serverDb), QStringLiteral("vek")),
                                       Rtn_ToolFolderName(QStringLiteral("F-1-31")));
    return plat::WinJoin(tool, Rtn_AddressListToolDbName());
}

void Rtn_AddressListExport() {
    QString folder = gBar().gSetting.AddressListFolder;
    if (folder.isEmpty()) {
        Warn(QStringLiteral("住所録の出力先フォルダが指定されていません。"));
        return;
    }
    if (!plat::FolderExists(folder)) {
        Warn(QStringLiteral("住所録の出力先フォルダが存在しません。") + QStringLiteral("\n\n") + folder);
        return;
    }
    // The settings window stores the folder with its separator; one typed without it still
    // names the folder, never its parent.
    if (!folder.endsWith(QLatin1Char('\\'))) folder += QLatin1Char('\\');
    const QString output = folder + QStringLiteral("住所録.csv");
    try {
        // The export replaces the earlier list only with a complete one.
        plat::jet::ExportDelimited(Rtn_AddressListToolDbPath(gBar().gSetting.ServerDB), QStringLiteral("住所録2"),
                                   output, true);
    } catch (const plat::Error& e) {
        ShowUnexpected(e);
        return;
    }
    Inform(QStringLiteral("住所録を出力しました。"));
}

// --- The backup and the optimisation of the Dynamics database -----------------------------------

QString Rtn_BackupFilePath(short generation) { return gBackupFolder + GenerationText(generation) + ServerFileName(); }

bool Rtn_BackupHistoryRead() {
    gBackupGeneration = 0;
    if (!plat::FolderExists(kBackupRoot) && !plat::CreateFolder(kBackupRoot)) return false;
    if (!plat::FolderExists(gBackupFolder) && !plat::CreateFolder(gBackupFolder)) return false;
    // A history that is there but is no file cannot be read.
    const QString history = HistoryPath();
    if (plat::PathExists(history) && !plat::FileExists(history)) return false;
    const QString number = Rtn_GetIni(history, QStringLiteral("NewNumber"), QStringLiteral("Number"));
    // Only a whole number from 0 to 10 continues the rotation.
    if (AllDigits(number) && number.size() <= 2 && number.toInt() <= 10) gBackupGeneration = static_cast<short>(number.toInt());
    return true;
}

void Rtn_BackupHistoryWrite() {
    const QString history = HistoryPath();
    Rtn_WriteIni(history, QStringLiteral("NewNumber"), QStringLiteral("Number"), QString::number(gBackupGeneration));
    Rtn_WriteIni(history, QStringLiteral("TimeStamp"), QStringLiteral("File") + GenerationText(gBackupGeneration),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
}

bool Rtn_DynamicsBackup() {
    const QString server = gBar().gSetting.ServerDB;
    gBackupFolder = kBackupRoot + ServerFileName() + QLatin1Char('\\');
    const auto failed = [] {
        Warn(QStringLiteral("バックアップに失敗しました。"));
        return false;
    };
    if (!Rtn_BackupHistoryRead()) return failed();
    gBackupGeneration = static_cast<short>(gBackupGeneration + 1);
    if (gBackupGeneration > 10) gBackupGeneration = 1;
    try {
        // Through the engine: only what is committed (a transaction a crashed writer left in
        // the journal is rolled back first); the generation is replaced by a complete copy only.
        plat::jet::CopyDatabase(server, Rtn_BackupFilePath(gBackupGeneration), true);
    } catch (const plat::Error&) {
        return failed();
    }
    // Recorded only once the generation holds the new copy.
    Rtn_BackupHistoryWrite();
    return true;
}

void Rtn_DynamicsOptimize() {
    try {
        const BarState& b = gBar();
        const QString server = b.gSetting.ServerDB;
        if (!server.isEmpty() && plat::jet::IsInUse(server)) {
            Warn(QStringLiteral("ダイナミクスは現在使用されています。"));
            return;
        }
        if (plat::MsgBox(QStringLiteral("最適化する前にバックアップを取ります。よろしいですか。"),
                         plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton1, Title()) != plat::vbYes)
            return;
        plat::DoEvents();
        // Without a backup the database is not opened.
        if (!Rtn_DynamicsBackup()) return;

        ProcessApi& api = Rtn_Process();
        long handle = 0;
        if (b.gSetting.OptimizeSingleCore == 1 && !b.gAccessPath.isEmpty() && plat::FileExists(b.gAccessPath)) {
            // Access itself, high priority, on the first processor: program and database path.
            handle = api.startHighPriority(b.gAccessPath, Rtn_DQuote(plat::Value(server)), 1);
        } else {
            // The program registered for Access databases.
            handle = api.shellExecute(server, QString());
        }
        if (handle != 0) api.closeHandle(handle);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
}
