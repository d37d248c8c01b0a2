#include "bar/bridges/basHanei.h"

#include "bar/bridges/basFree.h"

// The outside-system outputs are not part of this build yet. The intake, which runs from a
// timer, leaves the linkage folder as it is without a word (its files wait for a later build);
// every output and order started by a button says that it is not available.
void Rtn_LinkFolderIntake() {}
void Rtn_LinkFolderRegister() {}
void Rtn_PatientOutput(int) { Rtn_ShowNotAvailable(); }

void Rtn_FCROrder() { Rtn_ShowNotAvailable(); }
void Rtn_NewCR1Order() { Rtn_ShowNotAvailable(); }
void Rtn_NewCR2Order() { Rtn_ShowNotAvailable(); }
void Rtn_CXDIOrder() { Rtn_ShowNotAvailable(); }
