#include "common/Globals.h"

#include "platform/AppExit.h"
#include "platform/Dialogs.h"

namespace common {

Globals& g() {
    static Globals globals;
    return globals;
}

void ResetGlobals() { g() = Globals(); }

void Fatal(const plat::Error& e) {
    if (g().fatal) {
        // Copied first: the routine may reset the globals while it runs.
        const auto fatal = g().fatal;
        fatal(e);
    } else {
        plat::MsgBox(QStringLiteral("予期せぬエラーが発生しました。製作会社に連絡をして下さい。") + QStringLiteral("\n\n(") +
                         QString::number(e.number()) + QStringLiteral(") ") + e.text(),
                     plat::vbExclamation, g().gAppTitle);
    }
    // The routine of the program ends it; should it come back, end here all the same.
    plat::EndProgram(1);
}

} // namespace common
