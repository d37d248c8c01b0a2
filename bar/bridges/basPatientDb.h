#pragma once
// The writers of the patient tables of the tool databases: each adds the patient of
// gOutPatient when his chart number is not in the table yet and updates his row otherwise.
// Any database error is raised (plat::Error) for the patient output to report.
#include "platform/Jet.h"

// tblMasPersonal of the exam-management and image-viewer databases (key PersonalID, a text).
bool Rtn_WritePersonal(plat::jet::Connection& db);
// tblMasPatient of the reservation database (key KarteNo, a number); empty values never
// overwrite what the row holds.
bool Rtn_WriteReservationPatient(plat::jet::Connection& db);
// PER of the fitness database (key pcode, a number).
bool Rtn_WriteFitness(plat::jet::Connection& db);
