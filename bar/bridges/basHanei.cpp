#include "bar/bridges/basHanei.h"

// The outside-system outputs are not part of this build yet: the intake leaves the linkage
// folder as it is.
void Rtn_LinkFolderIntake() {}
void Rtn_PatientOutput(int) {}
