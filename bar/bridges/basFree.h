#pragma once
// The clinic utilities of the bar: the examination-guide sheet, the prescription count, the
// address-list export and the optimisation of the Dynamics database.
#include <QDate>
#include <QString>
#include <optional>

// Fills the examination-guide sheet from the template at templatePath with the current patient
// and the clinic, saves it as <template name>A.xls in the documents folder and shows it.
void Rtn_ExamGuideExport(const QString& templatePath);
// The window state that the last examination guide asked of the spreadsheet program
// (plat::xlMaximized with the [F-1-7] Maximize option, plat::xlNormal otherwise).
int Rtn_ExamGuideWindowState();
// Asks a date range and shows how many prescriptions were issued in it.
void Rtn_PrescriptionCount();
// Exports the address book to 住所録.csv in the configured folder.
void Rtn_AddressListExport();
// Backs the Dynamics server database up and opens it in Access for its optimisation.
void Rtn_DynamicsOptimize();

// Tells the user that a function of the bar is not available in this build.
void Rtn_ShowNotAvailable();

// --- The address-book tool's database ------------------------------------------------------------
// Its file name, as the tool family installs it and the clinic set-up copies it to the server.
QString Rtn_AddressListToolDbName();
// Where the set-up puts it beside the Dynamics server database: the server database's folder,
// "vek", the tool's folder and the file name. "" when no server database is given.
QString Rtn_AddressListToolDbPath(const QString& serverDb);

// --- The prescription count ----------------------------------------------------------------------
// The statement that counts, as 処方せん枚数, the prescription lines of the drug codes (digits
// only; the caller checks them) on visits from the first day to the last one, both whole days.
QString Rtn_PrescriptionCountSql(const QStringList& drugCodes, const QDate& from, const QDate& to);
// A typed date as the count reads it (the date part of what IsDate accepts); nullopt when the
// text is no date.
std::optional<QDate> Rtn_ReadTypedDate(const QString& typed);
// "#,##0".
QString Rtn_FormatCount(long long n);

// --- The backup of the Dynamics server database --------------------------------------------------
// "c:\DP\" + the server database's file name + "\": set by every backup.
extern QString gBackupFolder;
// The generation last written, 0 (none yet) to 10.
extern short gBackupGeneration;

// Copies the server database into the next generation and records it in the history; shows
// "バックアップに失敗しました。" and returns false when the folders, the history or the copy fail.
bool Rtn_DynamicsBackup();
// Makes c:\DP\ and gBackupFolder when missing and reads the last generation from History.txt
// (a whole number 0 to 10; anything else counts as 0). False when a folder cannot be made or
// the history cannot be read.
bool Rtn_BackupHistoryRead();
// Records gBackupGeneration and the time of its copy in History.txt; failures are ignored.
void Rtn_BackupHistoryWrite();
// The backup file of a generation: gBackupFolder + three digits + the server file name.
QString Rtn_BackupFilePath(short generation);
