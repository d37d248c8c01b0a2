#pragma once
// Patient output to the outside systems, the linkage-folder intake and the examination orders.
#include <QDateTime>
#include <QString>
#include <functional>

// Called by the bar window's 5-second timer; returns quietly on any failure. A file of the
// linkage folder is deleted only after the output run that carried its patients completed;
// after a failed run the files stay and the next pass comes no sooner than a minute later.
void Rtn_LinkFolderIntake();
// Registers the bar's linkage folder in the Dynamics client database's table of outside-system
// links, once, after a clinic has been set up.
void Rtn_LinkFolderRegister();
// Writes gOutPatients (entries 1..n) to every enabled outside system; mode 1, 4 or 9. True when
// the run went through to its end (every file finished, the history kept).
bool Rtn_PatientOutput(int mode);
// gOptionCnn1/gOptionCnn2 from the options pCnnStringBase1/2 and the installation's password.
bool Rtn_ConnectStringBuild();
// The DAO connect strings of the password-protected tool databases (never shown).
extern QString gOptionCnn1;
extern QString gOptionCnn2;

// The writers that make a file of their own for gOutPatient. Rtn_WriteJ1 gives False when its
// file cannot be created; the others raise plat::Error.
bool Rtn_WriteJ1();
bool Rtn_WriteEDiogram2();
bool Rtn_WriteCR();

// Radiography orders for the patient in gOutPatient.
void Rtn_FCROrder();
void Rtn_NewCR1Order();
void Rtn_NewCR2Order();
void Rtn_CXDIOrder();
// The orders without menus; False when the chart number is wrong or the user declines.
bool Rtn_FCROrderWrite();
bool Rtn_NewCR1OrderWrite();

namespace bridges {
// The linkage folder as the intake reads it and as it is registered in Dynamics.
inline const QString kLinkFolder = QStringLiteral("c:\\vek\\Toravel\\ダイナミクス他社連携\\");
inline const QString kLinkFolderRegistered = QStringLiteral("C:\\vek\\Toravel\\ダイナミクス他社連携");
// The clock of file names, history rows and the intake's retry wait; tests set it (an empty
// function returns to the system clock).
QDateTime Now();
void SetClock(std::function<QDateTime()> clock);
// Forgets a pending retry wait of the intake (tests).
void ResetIntake();
} // namespace bridges
