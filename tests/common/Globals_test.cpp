/*
 * Checks the fatal-error path and the folder browser against scripted dialogs. The fixture resets
 * the shared globals around each test and sets the caption. It also swaps in an end handler that
 * throws ProgramEnded, so the end of the program that Fatal causes can be caught instead of
 * stopping the test run.
 */
#include "common/Globals.h"

#include "common/basApi.h"
#include "platform/AppExit.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace {

class FatalTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::ResetGlobals();
        common::g().gAppTitle = "ルモラ";
        // Throwing makes the program's end observable by EXPECT_THROW; the old handler is kept so
        // TearDown can put it back.
        previous_ = plat::SetEndHandler([](int code) { throw plat::ProgramEnded(code); });
    }
    void TearDown() override {
        plat::SetEndHandler(previous_);
        common::ResetGlobals();
    }
    plat::EndHandler previous_;
};

TEST_F(FatalTest, ShowsTheErrorThenEnds) {
    ScriptedDialogs dialogs;
    dialogs.expectMessage(plat::vbOK);
    EXPECT_THROW(common::Fatal(plat::Error(13, "型が一致しません。")), plat::ProgramEnded);
    ASSERT_EQ(dialogs.messages().size(), 1);
    const plat::MessageRequest& box = dialogs.messages().first();
    EXPECT_EQ(box.text, "予期せぬエラーが発生しました。製作会社に連絡をして下さい。\n\n(13) 型が一致しません。");
    EXPECT_EQ(box.icon(), plat::vbExclamation);
    EXPECT_EQ(box.caption, "ルモラ");
}

TEST_F(FatalTest, HandsTheErrorToTheProgramsRoutineAndEndsEvenIfItReturns) {
    ScriptedDialogs dialogs;   // no box of its own
    long seen = 0;
    // The routine returns normally, and the test still expects Fatal to end the program.
    common::g().fatal = [&seen](const plat::Error& e) { seen = e.number(); };
    EXPECT_THROW(common::Fatal(plat::Error(3011, "x")), plat::ProgramEnded);
    EXPECT_EQ(seen, 3011);
    EXPECT_EQ(dialogs.count(), 0);
}

TEST(BrowseFolder, GivesTheChosenFolderOrEmpty) {
    ScriptedDialogs dialogs;
    dialogs.expectFolder("d:\\data").expectFolder("");
    EXPECT_EQ(Rtn_BrowseFolder(0, "フォルダを選択"), "d:\\data");
    EXPECT_EQ(Rtn_BrowseFolder(0, "フォルダを選択"), "");
    EXPECT_EQ(dialogs.folders(), QStringList({"フォルダを選択", "フォルダを選択"}));
}

} // namespace
