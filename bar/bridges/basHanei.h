#pragma once
// Patient output to the outside systems, the linkage-folder intake and the examination orders.

// Called by the bar window's 5-second timer; returns quietly on any failure.
void Rtn_LinkFolderIntake();
// Registers the bar's linkage folder in the Dynamics client database's table of outside-system
// links, once, after a clinic has been set up.
void Rtn_LinkFolderRegister();
// Writes gOutPatients (entries 1..n) to every enabled outside system; mode 1, 4 or 9.
void Rtn_PatientOutput(int mode);

// Radiography orders for the patient in gOutPatient.
void Rtn_FCROrder();
void Rtn_NewCR1Order();
void Rtn_NewCR2Order();
void Rtn_CXDIOrder();
