#include "bar/bridges/frmCROrder.h"

#include "bar/bridges/basFree.h"

void Rtn_ShowCROrderForm() { Rtn_ShowNotAvailable(); }
