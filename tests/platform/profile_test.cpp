#include "platform/Cp932.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ProfileSmoke, WriteThenRead) {
    QTemporaryDir dir;
    plat::SetRoot(dir.path());
    ASSERT_TRUE(plat::CreateFolder("c:\\vek"));
    EXPECT_TRUE(plat::WriteProfileString("c:\\vek\\a.ini", "System", "Key", QString::fromUtf8("値")));
    EXPECT_EQ(plat::GetProfileString("C:\\VEK\\A.INI", "system", "KEY"), QString::fromUtf8("値"));
    plat::SetRoot(QString());
}
