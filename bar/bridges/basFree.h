#pragma once
// The clinic utilities of the bar: the examination-guide sheet, the prescription count, the
// address-list export and the optimisation of the Dynamics database.
#include <QString>

// Fills the examination-guide sheet from the template at templatePath for the current patient.
void Rtn_ExamGuideExport(const QString& templatePath);
// Asks a date range and shows how many prescriptions were issued in it.
void Rtn_PrescriptionCount();
// Exports the address book to 住所録.csv in the configured folder.
void Rtn_AddressListExport();
// Backs the Dynamics server database up and opens it in Access for its optimisation.
void Rtn_DynamicsOptimize();

// Tells the user that a function of the bar is not available in this build.
void Rtn_ShowNotAvailable();
