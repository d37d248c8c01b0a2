#pragma once
// Linkage-folder intake and patient output to the outside systems.

// Called by the bar window's 5-second timer; returns quietly on any failure.
void Rtn_LinkFolderIntake();
// Writes gOutPatients (entries 1..n) to every enabled outside system; mode 1, 4 or 9.
void Rtn_PatientOutput(int mode);
