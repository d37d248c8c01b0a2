#pragma once
// A bar's folder under a temporary drive root, for the tests of the bar window and its models.
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "support/TestEnv.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class BarFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_ = std::make_unique<TestEnv>();
        env_->setAppPath(kBar);
        ResetBarState();
        common::ResetGlobals();
        common::g().gAppTitle = QStringLiteral("ルモラ");
        common::g().gWindowFile = QStringLiteral("RVWindow_@.ini");
        common::g().gComputerName = QStringLiteral("TESTPC");
    }
    void TearDown() override {
        ResetBarState();
        common::ResetGlobals();
        env_.reset();
    }

    // A file of the bar's folder, written in cp932 with CR LF.
    void WriteBarFile(const QString& name, const QStringList& lines) {
        ASSERT_TRUE(plat::WriteTextLines(BarFile(name), lines));
    }
    QString BarFile(const QString& name) const { return kBar + QLatin1Char('\\') + name; }

    const QString kBar = QStringLiteral("c:\\vek\\Toravel");
    std::unique_ptr<TestEnv> env_;
};
