#pragma once
// A test with a new, empty database of its own, opened: the file under a drive root of the test's
// own (c:\db\<name>).
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

class JetDbTest : public ::testing::Test {
protected:
    explicit JetDbTest(QString path) : path_(std::move(path)) {}
    void SetUp() override {
        ASSERT_TRUE(root_.valid());
        plat::CreateFolder(QStringLiteral("c:\\db"));
        plat::jet::CreateDatabase(path_);
        cn_.OpenPath(path_);
    }
    const QString path_;
    ScopedRoot root_;
    plat::jet::Connection cn_;
};
