/*
 * Tests the message, input, folder, colour and file dialogs in two modes. In the first, a
 * ScriptedDialogs responder is installed: it answers boxes from its queue and records them. In the
 * second, no responder is installed, so the real Qt dialogs open. Each real-dialog test schedules
 * a zero-delay single-shot timer before the call. The timer fires inside the dialog's own modal
 * event loop, finds the box through activeModalWidget, reads its state and closes it. A fixture
 * that maps drive paths under a temporary root tests where file and folder dialogs start.
 */
#include "platform/Dialogs.h"
#include "support/ScriptedDialogs.h"

#include "platform/Paths.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QInputDialog>
#include <QKeyEvent>
#include <functional>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace plat;

TEST(ScriptedDialogs, AnswersInOrderAndRecords) {
    ScriptedDialogs d;
    // Expectations are used up in the order they were queued, one per box of the matching kind.
    // "よろしいですか" matches the longer message text by containment.
    d.expectMessage(vbNo, "よろしいですか").expectInput("abc").expectInputCancel().expectFolder("c:\\x").expectColour(0x123456);
    EXPECT_EQ(MsgBox("本当によろしいですか。", vbYesNo | vbQuestion | vbDefaultButton2, "ルモラ"), vbNo);
    EXPECT_EQ(InputBox("番号", "t", "1"), "abc");
    // The queued cancel makes InputBox return an empty string.
    EXPECT_EQ(InputBox("番号"), "");
    EXPECT_EQ(BrowseForFolder("選択"), "c:\\x");
    EXPECT_EQ(ChooseColour(0xFF), std::optional<long>(0x123456));
    // messages() records message boxes only, while count() below counts all five boxes shown.
    ASSERT_EQ(d.messages().size(), 1);
    EXPECT_EQ(d.messages()[0].caption, "ルモラ");
    // The flag word passed to MsgBox is split back into its buttons, icon and default-button
    // parts.
    EXPECT_EQ(d.messages()[0].buttons(), vbYesNo);
    EXPECT_EQ(d.messages()[0].icon(), vbQuestion);
    EXPECT_EQ(d.messages()[0].defaultButton(), vbDefaultButton2);
    EXPECT_EQ(d.inputs()[0].defaultText, "1");
    EXPECT_EQ(d.folders(), QStringList{"選択"});
    EXPECT_EQ(d.colours(), QList<long>{0xFF});
    EXPECT_EQ(d.count(), 5);
    EXPECT_EQ(d.pending(), 0);
}

TEST(ScriptedDialogs, UnexpectedOrMissingBoxesFailTheTest) {
    ScriptedDialogs d;
    int answer = 0;
    EXPECT_NONFATAL_FAILURE(answer = MsgBox("surprise", vbYesNo), "unexpected message box: \"surprise\"");
    // With no answer queued, the box fails the test and answers with its negative button: vbNo
    // here, and vbCancel for OK/Cancel below.
    EXPECT_EQ(answer, vbNo);
    EXPECT_NONFATAL_FAILURE(answer = MsgBox("surprise", vbOKCancel), "surprise");
    EXPECT_EQ(answer, vbCancel);
    d.expectMessage(vbOK, "expected text");
    EXPECT_NONFATAL_FAILURE(MsgBox("other text"), "does not contain \"expected text\"");
    d.expectInput("x");
    // The input expectation is not used up by the wrong kind of box; verifyDone then reports it as
    // never shown and clears it, leaving nothing pending.
    EXPECT_NONFATAL_FAILURE(MsgBox("wrong kind"), "expected a input box");
    EXPECT_NONFATAL_FAILURE(d.verifyDone(), "input box was never shown");
    EXPECT_EQ(d.pending(), 0);
}

TEST(ScriptedDialogs, RestoresThePreviousResponder) {
    // Responders form a stack: each one installs itself on construction and restores the previous
    // one when destroyed. With none left, the real dialogs are used.
    EXPECT_EQ(CurrentDialogResponder(), nullptr);
    {
        ScriptedDialogs outer;
        {
            ScriptedDialogs inner;
            EXPECT_EQ(CurrentDialogResponder(), &inner);
        }
        EXPECT_EQ(CurrentDialogResponder(), &outer);
    }
    EXPECT_EQ(CurrentDialogResponder(), nullptr);
}

TEST(RealDialogs, MessageBoxHasJapaneseButtonsIconAndDefault) {
    QStringList texts;
    QString defaultText, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Runs once MsgBox has entered its modal loop, so activeModalWidget is the message box.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons()) texts << b->text();
        defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        title = box->windowTitle();
        icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("いいえ")) b->click();
    });
    EXPECT_EQ(MsgBox("消しますか", vbYesNoCancel | vbExclamation | vbDefaultButton2, "ルモラ"), vbNo);
    // Both lists are sorted so the check does not depend on the order buttons() reports.
    texts.sort();
    QStringList want{QStringLiteral("はい"), QStringLiteral("いいえ"), QStringLiteral("キャンセル")};
    want.sort();
    EXPECT_EQ(texts, want);
    EXPECT_EQ(defaultText, QStringLiteral("いいえ"));
    EXPECT_EQ(title, QStringLiteral("ルモラ"));
    // vbExclamation appears as Qt's Warning icon.
    EXPECT_EQ(icon, QMessageBox::Warning);

    // Escape on an OK-only box answers OK; on a box with Cancel, Cancel.
    auto pressEscape = [] {
        QTimer::singleShot(0, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->escapeButton()->click();
        });
    };
    pressEscape();
    EXPECT_EQ(MsgBox("お知らせ", vbInformation), vbOK);
    pressEscape();
    EXPECT_EQ(MsgBox("続けますか", vbOKCancel), vbCancel);
}

TEST(RealDialogs, InputBoxGivesTextOrEmptyWhenCancelled) {
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        // The third argument of InputBox becomes the preset text of the box.
        EXPECT_EQ(dlg->textValue(), "12");
        dlg->setTextValue(QStringLiteral("入力"));
        dlg->accept();
    });
    EXPECT_EQ(InputBox("番号を入力", "ルモラ", "12"), QStringLiteral("入力"));
    QTimer::singleShot(0, [] {
        if (auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) dlg->reject();
    });
    // After a cancel, InputBox gives the same empty string as an empty answer; InputBoxAnswer
    // below tells the two apart.
    EXPECT_EQ(InputBox("番号を入力", "ルモラ", "12"), "");
}

// Closed by Esc, by its close box (Alt+F4) or by キャンセル, the box gives no answer at all; OK
// on an empty box gives an empty answer.
TEST(RealDialogs, InputBoxAnswerTellsAClosedBoxFromAnEmptyAnswer) {
    const std::pair<const char*, std::function<void(QInputDialog*)>> ways[] = {
        {"Esc", [](QInputDialog* d) {
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(d, &esc);
         }},
        {"close box", [](QInputDialog* d) { d->close(); }},
        {"キャンセル", [](QInputDialog* d) { d->reject(); }},
        {"OK on nothing", [](QInputDialog* d) {
             d->setTextValue(QString());
             d->accept();
         }},
    };
    for (const auto& [way, act] : ways) {
        // The lambda captures a copy, because structured bindings cannot be captured by name
        // before C++20.
        QTimer::singleShot(0, [act = act] {
            if (auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) act(dlg);
        });
        const std::optional<QString> answer = InputBoxAnswer("開始日を入力して下さい。", "処方せん枚数");
        if (QString::fromUtf8(way) == QStringLiteral("OK on nothing")) {
            EXPECT_EQ(answer, std::optional<QString>(QString())) << way;
        } else {
            EXPECT_FALSE(answer.has_value()) << way;
        }
    }
}

TEST(Dialogs, ColourAndTwips) {
    // The lowest and third bytes trade places: 0x00112233 becomes 0x00332211.
    EXPECT_EQ(BgrToRgb(0x00112233), 0x00332211u);
    // The numbers imply 15 twips per pixel: 615 / 15 = 41, and -22.5 / 15 = -1.5, which gives -2.
    EXPECT_EQ(TwipsToPixels(615), 41);
    EXPECT_EQ(TwipsToPixels(-22.5), -2);
    EXPECT_EQ(PixelsToTwips(41), 615.0);
}

// Every box opens above the bar, which stays on top itself: a box without that would open
// under it and wait for an answer nobody sees.
TEST(RealDialogs, EveryBoxStaysOnTop) {
    QWidget topmost;
    topmost.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    topmost.show();
    QList<bool> onTop;
    auto answer = [&onTop](auto close) {
        // Records whether the open box has the stay-on-top flag, then closes it with the given
        // action.
        QTimer::singleShot(0, [&onTop, close] {
            QWidget* w = QApplication::activeModalWidget();
            ASSERT_NE(w, nullptr);
            onTop << w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            close(w);
        });
    };
    const auto reject = [](QWidget* w) { static_cast<QDialog*>(w)->reject(); };
    answer([](QWidget* w) { static_cast<QMessageBox*>(w)->escapeButton()->click(); });
    MsgBox("既に起動しています。", vbInformation, "ルモラ");
    // Boxes between here and the reset below get this window as their parent; the box above had
    // none.
    SetDialogParent(&topmost);
    answer([](QWidget* w) { static_cast<QMessageBox*>(w)->escapeButton()->click(); });
    MsgBox("親のある箱", vbOKCancel);
    SetDialogParent(nullptr);
    answer(reject);
    InputBox("番号");
    answer(reject);
    BrowseForFolder("フォルダ");
    FileRequest r;
    r.title = QStringLiteral("ファイル");
    answer(reject);
    FileDialog(r);
    answer(reject);
    ChooseColour(0xC0FFC0);
    // Six boxes in all: two message boxes, an input box, a folder picker, a file dialog and a
    // colour chooser. All of them must be on top, with or without a parent.
    EXPECT_EQ(onTop, QList<bool>({true, true, true, true, true, true}));
}

// Every file and folder dialog starts in the folder of the path in its box, with the file name
// alone selected.
class DialogStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // After SetRoot, a path such as c:\DynaData maps to c/DynaData under the temporary folder,
        // as the expected folders in the cases show.
        SetRoot(dir_.path());
        QDir(dir_.path()).mkpath(QStringLiteral("c/DynaData/sub"));
        QFile f(dir_.path() + QStringLiteral("/c/DynaData/DYNA_cnt.mdb"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Clears the root so later tests do not resolve paths under a folder that is about to be
    // deleted.
    void TearDown() override { SetRoot(QString()); }
    QString Local(const char* rel) const { return dir_.path() + QLatin1Char('/') + QString::fromUtf8(rel); }
    QTemporaryDir dir_;
};

TEST_F(DialogStartTest, FolderOfThePathAndTheFileNameAlone) {
    struct Case { const char* dir; const char* name; const char* folder; const char* selected; };
    const Case cases[] = {
        {"c:\\DynaData\\DYNA_cnt.mdb", "c:\\DynaData\\DYNA_cnt.mdb", "c/DynaData", "DYNA_cnt.mdb"},
        {"c:\\DynaData\\DYNA_cnt.mdb", "", "c/DynaData", "DYNA_cnt.mdb"},
        {"C:\\DYNADATA\\dyna_cnt.mdb", "", "c/DynaData", "dyna_cnt.mdb"},       // any case
        {"c:\\DynaData\\", "c:\\DynaData\\*.*", "c/DynaData", ""},               // a folder: nothing selected
        {"c:\\DynaData", "", "c/DynaData", ""},                                  // a folder without "\"
        {"c:\\DynaData\\gone.mdb", "", "c/DynaData", "gone.mdb"},                // a missing file: its folder
        {"c:\\DynaData\\gone\\deeper\\x.mdb", "", "c/DynaData", "x.mdb"},         // the nearest existing folder
        {"c:\\DynaData\\sub\\", "", "c/DynaData/sub", ""},
        {"", "", "", ""},
        {"c:\\DynaData\\", "new.xls", "c/DynaData", "new.xls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        const DialogStart s = ResolveDialogStart(QString::fromUtf8(c.dir), QString::fromUtf8(c.name));
        // Both sides are made canonical, so links in the temporary path and differences in
        // spelling compare equal.
        const QString expected = *c.folder ? QFileInfo(Local(c.folder)).canonicalFilePath() : QString();
        EXPECT_EQ(s.localFolder.isEmpty() ? QString() : QFileInfo(s.localFolder).canonicalFilePath(), expected);
        EXPECT_EQ(s.selectedName, QString::fromUtf8(c.selected));
    }
}

TEST_F(DialogStartTest, TheRealDialogOpensThereInJapanese) {
    // The translations are needed so the cancel button reads キャンセル.
    ASSERT_TRUE(LoadJapaneseTranslations());
    QString folder, name, cancel;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        folder = QFileInfo(dlg->directory().absolutePath()).canonicalFilePath();
        // The file name box is found by its object name. If it is missing, name stays empty and
        // the check below fails.
        if (auto* box = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name = box->text();
        if (auto* buttons = dlg->findChild<QDialogButtonBox*>())
            if (QPushButton* b = buttons->button(QDialogButtonBox::Cancel)) cancel = b->text();
        dlg->reject();
    });
    FileRequest r;
    r.title = QStringLiteral("ダイナミクスのクライアントファイルを指定");
    // The filter uses the "description|pattern|" form, ending with a separator.
    r.filter = QStringLiteral("Accessファイル  (*.mdb) |*.mdb|すべてのファイル(*.*)|*.*|");
    r.initialDir = QStringLiteral("c:\\DynaData\\DYNA_cnt.mdb");
    r.fileName = r.initialDir;
    // Rejecting the dialog makes FileDialog return an empty string.
    EXPECT_EQ(FileDialog(r), QString());
    EXPECT_EQ(folder, QFileInfo(Local("c/DynaData")).canonicalFilePath());
    EXPECT_EQ(name, QStringLiteral("DYNA_cnt.mdb"));
    EXPECT_EQ(cancel, QStringLiteral("キャンセル"));
    // The folder picker starts in the folder of its box.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        folder = QFileInfo(dlg->directory().absolutePath()).canonicalFilePath();
        dlg->reject();
    });
    // The second argument is the box's path; its trailing separator marks it as a folder to start
    // in.
    EXPECT_EQ(BrowseForFolder(QStringLiteral("フォルダを指定する"), QStringLiteral("c:\\DynaData\\sub\\")), QString());
    EXPECT_EQ(folder, QFileInfo(Local("c/DynaData/sub")).canonicalFilePath());
}
