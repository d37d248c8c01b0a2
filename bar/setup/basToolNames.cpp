/*
 * Maps each tool of the family to the names the set-up provisions. Server folder names come from
 * Rtn_ToolFolderName with the tool's key, or from the startup readers for the health check folder
 * and the image filing files. Database and settings file names are fixed literals. No function
 * here keeps state: each call looks its name up again, so a change in the key-to-folder table
 * shows on the next call. The clinic tools get their key, folder, database and settings file
 * together from one key. The migration names rename a path by inserting a marker before its last
 * ".mdb".
 */
#include "bar/setup/basToolNames.h"

#include "bar/startup/basRenkei.h"
#include "bar/startup/basToolKey.h"

namespace toolnames {

// Each folder function looks its key up afresh on every call; nothing is cached here.
QString CardReaderFolder() { return Rtn_ToolFolderName(QStringLiteral("S-2-14a")); }
QString SchemaDrawFolder() { return Rtn_ToolFolderName(QStringLiteral("S-2-1a")); }
QString MeasureFolder() {
    // The watcher's folder is "<measurement folder>\<watcher>": its parent.
    const QString watcher = Rtn_ToolFolderName(QStringLiteral("S-2-5a"));
    // Cuts at the last backslash: "Measure\Watcher" gives cut 7 and so "Measure". With no
    // backslash (cut -1), or one only at the start (cut 0), the whole name is returned, so the
    // result is empty only when the lookup itself was empty.
    const int cut = static_cast<int>(watcher.lastIndexOf(QLatin1Char('\\')));
    return cut > 0 ? watcher.left(cut) : watcher;
}
// Taken from the startup reader, not from a key lookup in this file.
QString HealthCheckFolder() { return Rtn_HealthCheckFolder(); }
QString GuidanceFolder() { return Rtn_ToolFolderName(QStringLiteral("F-1-8")); }
QString FrontDeskFolder() { return Rtn_ToolFolderName(QStringLiteral("F-1-19a")); }

QString ReservationFolder() { return Rtn_ToolFolderName(QStringLiteral("S-2-8")); }
QString FluReservationFolder() { return Rtn_ToolFolderName(QStringLiteral("S-2-7")); }
QString CardIssueFolder() { return Rtn_ToolFolderName(QStringLiteral("S-2-3a")); }
QString RehabPlanFolder() { return Rtn_ToolFolderName(QStringLiteral("S-2-18a")); }
QString PregnancyFolder() { return Rtn_ToolFolderName(QStringLiteral("F-1-3")); }
QString ExamGuideFolder() { return Rtn_ToolFolderName(QStringLiteral("F-1-7")); }
QString AddressRegisterFolder() { return Rtn_ToolFolderName(QStringLiteral("F-1-31")); }
QString PrescriptionViewFolder() { return Rtn_ToolFolderName(QStringLiteral("F-1-32")); }
QString LetterProgramFolder() { return Rtn_ToolFolderName(QStringLiteral("F-1-36")); }
QString CertificateFolder() { return Rtn_ToolFolderName(QStringLiteral("F-1-37")); }
QString StockFolder() { return Rtn_ToolFolderName(QStringLiteral("F-1-40")); }
QString FingerAuthFolder() { return Rtn_ToolFolderName(QStringLiteral("S-3-9a")); }
QString ChangeMachineFolder() { return Rtn_ToolFolderName(QStringLiteral("S-3-13")); }
QString NoticeBarFolder() { return Rtn_ToolFolderName(QStringLiteral("F-1-98")); }

// Bare file names with no folder part; each call returns the same literal.
QString ReservationToolDb() { return QStringLiteral("Reservation.mdb"); }
QString FluReservationToolDb() { return QStringLiteral("FluReservation.mdb"); }
QString CardIssueToolDb() { return QStringLiteral("ConsultationCard.mdb"); }
QString RehabPlanToolDb() { return QStringLiteral("RehabPlan.mdb"); }
QString PregnancyToolDb() { return QStringLiteral("PregnancyHistory.mdb"); }
QString PrescriptionViewToolDb() { return QStringLiteral("PrescriptionViewer.mdb"); }
QString LetterProgramDb() { return QStringLiteral("Zudodidaduze.mdb"); }
QString CertificateToolDb() { return QStringLiteral("Certificate.mdb"); }
QString StockToolDb() { return QStringLiteral("Stock.mdb"); }
QString FingerAuthToolDb() { return QStringLiteral("FingerAuth.mdb"); }
QString ChangeMachineToolDb() { return QStringLiteral("ChangeMachine.mdb"); }
QString ChangeMachineLocalDb() { return QStringLiteral("ChangeMachineLocal.mdb"); }
QString NoticeBarToolDb() { return QStringLiteral("Mirelle.mdb"); }
QString CardReaderToolDb() { return QStringLiteral("CardReader.mdb"); }
QString MeasureToolDb() { return QStringLiteral("Measurement.mdb"); }
QString HealthCheckToolDb() { return QStringLiteral("HealthCheck.mdb"); }
QString GuidanceToolDb() { return QStringLiteral("Guidance.mdb"); }
QString FrontDeskToolDb() { return QStringLiteral("FrontDesk.mdb"); }
// Unlike the literals around it, this name is asked of the startup reader on each call.
QString ImageFilingDb() { return Rtn_ImageFilingDbName(); }

QString ImageFilingToolIni() { return Rtn_ImageFilingToolIni(); }
QString CardReaderToolIni() { return QStringLiteral("CardReader.ini"); }
QString CardImageImportIni() { return QStringLiteral("CardImageImport.ini"); }
QString CardGalleryToolIni() { return QStringLiteral("CardGallery.ini"); }
QString SchemaDrawToolIni() { return QStringLiteral("SchemaDrawing.ini"); }
QString SchemaViewToolIni() { return QStringLiteral("FindingsSchema.ini"); }
QString MeasureWatchToolIni() { return QStringLiteral("MeasureWatcher.ini"); }
QString MeasureImportToolIni() { return QStringLiteral("MeasureImporter.ini"); }
QString HealthCheckToolIni() { return QStringLiteral("HealthCheck.ini"); }
QString GuidanceToolIni() { return QStringLiteral("Guidance.ini"); }
QString FrontDeskToolIni() { return QStringLiteral("FrontDesk.ini"); }

QString ReservationToolIni() { return QStringLiteral("ReservationTool.ini"); }
QString FluReservationToolIni() { return QStringLiteral("FluReservation.ini"); }
QString CardIssueToolIni() { return QStringLiteral("ConsultationCard.ini"); }
QString RehabPlanToolIni() { return QStringLiteral("RehabPlan.ini"); }
QString PregnancyToolIni() { return QStringLiteral("PregnancyHistory.ini"); }
QString WaitingToolIni() { return QStringLiteral("Waiting.ini"); }
QString PrescriptionViewToolIni() { return QStringLiteral("PrescriptionViewer.ini"); }
QString LetterProgramIni() { return QStringLiteral("Zudodidaduze.ini"); }
QString CertificateToolIni() { return QStringLiteral("Certificate.ini"); }
QString StockToolIni() { return QStringLiteral("Stock.ini"); }
QString FingerAuthToolIni() { return QStringLiteral("FingerAuth.ini"); }
QString NoticeBarToolIni() { return QStringLiteral("Mirelle.ini"); }

// The one key fills both the key field and the folder lookup, so the two cannot disagree; the
// fields go in declaration order: key, folder, db, ini.
ClinicTool ClinicCertificateTool() {
    const QString key = QStringLiteral("C-9-1");
    return {key, Rtn_ToolFolderName(key), QStringLiteral("ClinicCertificate.mdb"), QStringLiteral("ClinicCertificate.ini")};
}
ClinicTool VisitorRegisterTool() {
    const QString key = QStringLiteral("C-9-2");
    return {key, Rtn_ToolFolderName(key), QStringLiteral("VisitorRegister.mdb"), QStringLiteral("VisitorRegister.ini")};
}
ClinicTool PublicAssistanceTool() {
    const QString key = QStringLiteral("C-9-3");
    return {key, Rtn_ToolFolderName(key), QStringLiteral("PublicAssistance.mdb"), QStringLiteral("PublicAssistance.ini")};
}

QString OldSharedDb() { return QStringLiteral("VekCommon.mdb"); }
QString MigratedName(const QString& path) {
    QString p = path;
    // The last ".mdb" is used, so an earlier ".mdb" inside a folder name is left alone; the match
    // is case-sensitive, so ".MDB" is not found.
    const int at = static_cast<int>(p.lastIndexOf(QStringLiteral(".mdb")));
    // Without ".mdb" the marker is appended: "Shared" becomes "Shared（移行済み）".
    if (at < 0) return p + QStringLiteral("（移行済み）");
    // Inserts before the extension: "X\VekCommon.mdb" becomes "X\VekCommon（移行済み）.mdb".
    return p.insert(at, QStringLiteral("（移行済み）"));
}

// Same rule with the second marker; applied to an already migrated name it gives
// "VekCommon（移行済み）（移行済み2）.mdb".
QString SecondMigratedName(const QString& path) {
    QString p = path;
    const int at = static_cast<int>(p.lastIndexOf(QStringLiteral(".mdb")));
    if (at < 0) return p + QStringLiteral("（移行済み2）");
    return p.insert(at, QStringLiteral("（移行済み2）"));
}

} // namespace toolnames
