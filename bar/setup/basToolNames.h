#pragma once
// Names of the tool family's installation that the clinic set-up provisions: the folders on the
// server beside the Dynamics server database, the tools' databases and settings files, and the
// old shared database. Folder names are those of the key-to-folder table (basToolKey); the
// image viewer's files and the address book's database are those that their readers use.
#include <QString>

namespace toolnames {

// Server folder names (under <server folder>vek\).
QString CardReaderFolder();      // "S-2-14a", "S-2-14b"
QString SchemaDrawFolder();      // "S-2-1a"
QString MeasureFolder();         // parent of the measurement watcher's and importer's folders
QString HealthCheckFolder();     // "S-2-12" with CheckUp 0
QString GuidanceFolder();        // "F-1-8"
QString FrontDeskFolder();       // "F-1-19a"
QString ReservationFolder();     // "S-2-8"
QString FluReservationFolder();  // "S-2-7"
QString CardIssueFolder();       // "S-2-3a"
QString RehabPlanFolder();       // "S-2-18a"
QString PregnancyFolder();       // "F-1-3"
QString ExamGuideFolder();       // "F-1-7"
QString AddressRegisterFolder(); // "F-1-31"
QString PrescriptionViewFolder(); // "F-1-32"
QString LetterProgramFolder();   // "F-1-36"
QString CertificateFolder();     // "F-1-37"
QString StockFolder();           // "F-1-40"
QString FingerAuthFolder();      // "S-3-9a"
QString ChangeMachineFolder();   // "S-3-13"
QString NoticeBarFolder();       // "F-1-98"

// Tool databases (item 0 of their copy lists).
QString CardReaderToolDb();
QString MeasureToolDb();
QString HealthCheckToolDb();
QString GuidanceToolDb();
QString FrontDeskToolDb();
QString ReservationToolDb();
QString FluReservationToolDb();
QString CardIssueToolDb();
QString RehabPlanToolDb();
QString PregnancyToolDb();
QString PrescriptionViewToolDb();
QString LetterProgramDb();       // "Zudodidaduze.mdb"
QString CertificateToolDb();
QString StockToolDb();
QString FingerAuthToolDb();
QString ChangeMachineToolDb();   // the tool's server database
QString ChangeMachineLocalDb();  // its local database in the tool folder
QString NoticeBarToolDb();       // "Mirelle.mdb"
// The image filing system's image database, and the name of its copies on the server.
QString ImageFilingDb();

// Settings files, each in its tool's folder.
QString ImageFilingToolIni();    // the image viewer's settings ([Connection] DBPath, PassWord)
QString CardReaderToolIni();
QString CardImageImportIni();
QString CardGalleryToolIni();
QString SchemaDrawToolIni();
QString SchemaViewToolIni();
QString MeasureWatchToolIni();
QString MeasureImportToolIni();
QString HealthCheckToolIni();
QString GuidanceToolIni();
QString FrontDeskToolIni();
QString ReservationToolIni();    // the file the bar's reservations reader reads
QString FluReservationToolIni();
QString CardIssueToolIni();
QString RehabPlanToolIni();
QString PregnancyToolIni();
QString WaitingToolIni();        // the waiting-status and the queue-number tools, each in its folder
QString PrescriptionViewToolIni();
QString LetterProgramIni();      // "Zudodidaduze.ini"
QString CertificateToolIni();
QString StockToolIni();
QString FingerAuthToolIni();
QString NoticeBarToolIni();      // "Mirelle.ini"

// The tools built for particular clinics: their keys, folders, databases and settings files.
struct ClinicTool {
    QString key;
    QString folder;
    QString db;
    QString ini;
};
ClinicTool ClinicCertificateTool();
ClinicTool VisitorRegisterTool();
ClinicTool PublicAssistanceTool();

// The old shared database of the tool family in <server folder>vek\, and the name it takes
// once migrated ("（移行済み）" before ".mdb").
QString OldSharedDb();
QString MigratedName(const QString& path);
// ... and once the reservation lists were migrated ("（移行済み2）" before ".mdb").
QString SecondMigratedName(const QString& path);

} // namespace toolnames
