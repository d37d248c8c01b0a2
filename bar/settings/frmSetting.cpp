#include "bar/settings/frmSetting.h"

#include "bar/bridges/basFree.h"

// The layout editor is not part of this build yet.
void ShowLayoutEditorModal() { Rtn_ShowNotAvailable(); }
