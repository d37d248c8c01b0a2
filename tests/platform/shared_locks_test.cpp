// The file systems whose locks stay on this computer, read from a mount table, and the one
// warning that a database folder lies on one.
#include "platform/SharedLocks.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// Rows follow the /proc/self/mountinfo layout, where the type, source and super options come after
// " - ". They come in pairs that differ by one option: smb with and without nobrl, and nfs with
// and without nolock. There is also a fuseblk disk, an rclone mount whose "\040" stands for a
// space in its mount point, and an ext4 mount (parent 30) nested under the sshfs one.
const QByteArray kTable =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
    "30 22 0:40 / /srv/sshfs rw,nosuid,nodev,relatime shared:5 - fuse.sshfs host:/data rw,user_id=0,group_id=0\n"
    "31 22 0:41 / /srv/smb rw,relatime shared:6 - cifs //server/share rw,vers=3.0,cache=strict\n"
    "32 22 0:42 / /srv/smb-nobrl rw,relatime shared:7 - cifs //server/share rw,vers=3.0,nobrl\n"
    "33 22 0:43 / /srv/nfs rw,relatime shared:8 - nfs server:/export rw,vers=3,local_lock=none\n"
    "34 22 0:44 / /srv/nfs-nolock rw,relatime shared:9 - nfs server:/export rw,vers=3,nolock,local_lock=all\n"
    "35 22 0:45 / /srv/usb rw,relatime shared:10 - fuseblk /dev/sdb1 rw\n"
    "36 22 0:46 / /srv/with\\040blank rw,relatime - fuse.rclone remote: rw\n"
    "37 30 0:47 / /srv/sshfs/inner rw,relatime - ext4 /dev/vdb rw\n";

// An empty expectation means the path's locks are seen by other computers. Otherwise it is the
// mount type, plus the option that keeps locks local; the deepest mount point that holds the path
// decides, so "/srv/sshfs/inner" answers for ext4.
TEST(SharedLocks, MountsWhoseLocksStayOnThisComputer) {
    const struct {
        const char* path;
        const char* expect;
    } cases[] = {
        {"/home/clinic/DATA.mdb", ""},
        {"/srv/sshfs/DATA.mdb", "fuse.sshfs"},
        {"/srv/sshfs/a/b/DATA.mdb", "fuse.sshfs"},
        {"/srv/sshfs/inner/DATA.mdb", ""},        // a mount inside it
        {"/srv/sshfsX/DATA.mdb", ""},             // a name that only begins alike
        {"/srv/smb/DATA.mdb", ""},
        {"/srv/smb-nobrl/DATA.mdb", "cifs nobrl"},
        {"/srv/nfs/DATA.mdb", ""},
        {"/srv/nfs-nolock/DATA.mdb", "nfs nolock"},
        {"/srv/usb/DATA.mdb", ""},
        {"/srv/with blank/DATA.mdb", "fuse.rclone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(plat::LocalOnlyLocksIn(kTable, QString::fromUtf8(c.path)), QString::fromUtf8(c.expect));
    }
}

TEST(SharedLocks, TheWarningComesOncePerFolder) {
    ScopedRoot root;
    ASSERT_TRUE(root.valid());
    // The drive root itself on an sshfs mount.
    const QByteArray table = "22 1 254:0 / / rw - ext4 /dev/vda1 rw\n30 22 0:40 / " + root.path().toUtf8() +
                             "/s rw - fuse.sshfs host:/data rw\n";
    // Only a pointer is handed over, so `table` must outlive every call below until it is cleared
    // at the end.
    plat::SetMountInfoForTest(&table);
    {
        ScriptedDialogs dialogs;
        // The scripted dialog answers OK and expects a message that begins with the folder as the
        // user wrote it, not its mapped local path.
        dialogs.expectMessage(plat::vbOK, QStringLiteral("データベースのフォルダー（s:\\DynaData）は"));
        plat::WarnLocalOnlyLocks(QStringLiteral("s:\\DynaData\\DATA.mdb"), QStringLiteral("ルモラ"));
        // Same folder again: no second dialog, so the count checked below stays at one.
        plat::WarnLocalOnlyLocks(QStringLiteral("s:\\DynaData\\DATA.mdb"), QStringLiteral("ルモラ"));   // once
        plat::WarnLocalOnlyLocks(QStringLiteral("c:\\DynaData\\DATA.mdb"), QStringLiteral("ルモラ"));   // not on it
        // An empty path must neither warn nor fail.
        plat::WarnLocalOnlyLocks(QString(), QStringLiteral("ルモラ"));
        ASSERT_EQ(dialogs.count(), 1);
        EXPECT_EQ(dialogs.messages().first().icon(), plat::vbExclamation);
        EXPECT_EQ(dialogs.messages().first().caption, QStringLiteral("ルモラ"));
    }
    // Clears the pointer before the local `table` goes out of scope.
    plat::SetMountInfoForTest(nullptr);
}

} // namespace
