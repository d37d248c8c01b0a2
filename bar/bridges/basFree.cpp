#include "bar/bridges/basFree.h"

#include "common/Globals.h"
#include "platform/Dialogs.h"

void Rtn_ShowNotAvailable() {
    plat::MsgBox(QStringLiteral("この機能は現在のバージョンでは使用できません。"), plat::vbInformation,
                 common::g().gAppTitle);
}

// The utilities are not part of this build yet: each says so and leaves everything as it is.
void Rtn_ExamGuideExport(const QString&) { Rtn_ShowNotAvailable(); }
void Rtn_PrescriptionCount() { Rtn_ShowNotAvailable(); }
void Rtn_AddressListExport() { Rtn_ShowNotAvailable(); }
void Rtn_DynamicsOptimize() { Rtn_ShowNotAvailable(); }
