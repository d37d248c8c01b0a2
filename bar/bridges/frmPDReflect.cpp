#include "bar/bridges/frmPDReflect.h"

#include "bar/bridges/basFree.h"

// The body-data reflection is not part of this build yet.
void ShowPDReflectModal() { Rtn_ShowNotAvailable(); }
