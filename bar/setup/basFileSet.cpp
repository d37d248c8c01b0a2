#include "bar/setup/basFileSet.h"

#include "bar/bridges/basFree.h"

// The clinic set-up is not part of this build yet: it says so and changes nothing.
void Rtn_FileSet(QLineEdit*) { Rtn_ShowNotAvailable(); }
