#include "bar/startup/basMirelle.h"

#include "bar/startup/basPublic.h"
#include "bar/startup/basToolKey.h"
#include "common/basDbcn.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <memory>

namespace {

const QString kMirelleKey = QStringLiteral("F-1-98");
// The program whose main window is captioned "ミレル".
const QString kMirelleExe = QStringLiteral("Mirelle.exe");

bool MirelleInstalled() {
    try {
        return Rtn_GetToolFolder(kMirelleKey, false);
    } catch (...) {
        return false;
    }
}

// The Mirelle process the bar started or last found, with the drive root it belongs to: while it
// runs, the watch looks at that one process and not at every process of the machine.
struct Watched {
    long handle = 0;
    QString root;
};

Watched& LastSeen() {
    static Watched w;
    return w;
}

void Remember(long handle) {
    Watched& w = LastSeen();
    if (w.handle) plat::CloseHandle(w.handle);
    w.handle = handle;
    w.root = handle ? plat::Root() : QString();
}

// Whether the Mirelle window is open: on this platform, whether its program runs.
bool MirelleWindowOpen() {
    try {
        Watched& w = LastSeen();
        if (w.handle && w.root == plat::Root() && plat::IsProcessOfImage(w.handle, kMirelleExe)) return true;
        Remember(plat::OpenImageProcess(kMirelleExe));
        return w.handle != 0;
    } catch (...) {
        return false;
    }
}

} // namespace

void Rtn_StartNoticeBar(bool refresh) {
    if (!MirelleInstalled()) return;
    if (refresh) {
        try {
            Rtn_LoadCheckConditions();
        } catch (...) {
            // a missing database or table leaves gNoticeBarActive as it was set
        }
    }
    try {
        if (MirelleWindowOpen()) return;
        const QString exe = plat::WinNormalize(plat::AppPath() + QStringLiteral("\\..\\") + Rtn_ToolFolderName(kMirelleKey) +
                                               QStringLiteral("\\") + kMirelleExe);
        // Kept only to be watched: the watch looks at the started process first.
        const long handle = plat::ShellExecute(exe, QString(), plat::SW_SHOWNORMAL);
        if (handle != 0) Remember(handle);
    } catch (...) {
        // a missing program shows nothing here; the warning panel tells it later
    }
}

void Rtn_LoadCheckConditions() {
    BarState& b = gBar();
    b.gNoticeBarActive = false;
    if (!MirelleInstalled()) return;
    std::unique_ptr<plat::jet::Connection> cn;
    Rtn_DbOpenByKind(cn, kMirelleKey, b.gSetting.NoticeBarDB, QString());
    auto rs = cn->OpenRecordset(QStringLiteral("Select *") + QStringLiteral(" From tblDatCheckConditions") +
                                QStringLiteral(" Where (VariousCode Is Not Null)") + QStringLiteral(" And (IntervalNum Is Not Null)") +
                                QStringLiteral(" And (IntervalUnit Is Not Null)") + QStringLiteral(" Order By CCCode"));
    // At least one complete condition (a forward-only record set does not know its count).
    if (!rs->EOF_()) b.gNoticeBarActive = true;
    rs->Close();
    Rtn_DbClose(cn);
}

bool Rtn_NoticeBarRunning() {
    if (!MirelleInstalled()) return false;
    return MirelleWindowOpen();
}
