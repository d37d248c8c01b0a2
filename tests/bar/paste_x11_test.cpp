// Pastes from a clipboard that another program owns, on a real X server (QT_QPA_PLATFORM=xcb on a
// display where openbox runs, as scripts/test-x11 runs them): the owner is a small Tk program that
// answers each request late, takes the clipboard again while it answers, or ends in the middle of
// a request. A paste reads the plain text once and inserts it as typed, or inserts nothing; the
// program goes on.
#include "bar/bridges/frmKarteNoEditor.h"
#include "bar/settings/frmNameEditor.h"
#include "platform/TypedInput.h"
#include "startup_fixture.h"
#include "support/Settle.h"
#include "support/X11Tools.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

using startup_test::BarFixture;

namespace {

// The owner: takes CLIPBOARD with the text, logs every data request, and answers each after
// delay ms; mode "change" takes the clipboard again (with other text) before it answers, "vanish"
// ends the program instead of answering.
const char* const kOwnerScript = R"TCL(
wm withdraw .
lassign $argv text delay mode logfile
proc answer {offset max} {
    global text delay mode logfile
    set f [open $logfile a]
    puts $f "request $offset"
    close $f
    after $delay
    if {$mode eq "vanish"} { exit 0 }
    if {$mode eq "change"} {
        set text "別の持ち主"
        selection own -selection CLIPBOARD .
    }
    return [string range $text $offset [expr {$offset + $max - 1}]]
}
selection handle -selection CLIPBOARD . answer
selection own -selection CLIPBOARD .
puts ready
flush stdout
)TCL";

using test_support::Settle;

class PasteFromForeignOwner : public BarFixture {
protected:
    void SetUp() override {
        BarFixture::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server (QT_QPA_PLATFORM=xcb)";
        wish_ = QStandardPaths::findExecutable(QStringLiteral("wish"));
        if (wish_.isEmpty()) LUMORA_SKIP_WITHOUT_X11_TOOL("needs Tk's wish");
        ASSERT_TRUE(dir_.isValid());
        QFile script(dir_.filePath(QStringLiteral("owner.tcl")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kOwnerScript);
        script.close();
        plat::InstallSafePaste(QCoreApplication::instance());
        gBar().gNameEdit = {QStringLiteral("F-1-38"), QStringLiteral("元の名前"), QString(), 0xFFFFFFL, false};
    }
    void TearDown() override {
        if (owner_.state() != QProcess::NotRunning) {
            owner_.kill();
            owner_.waitForFinished(3000);
        }
        BarFixture::TearDown();
    }

    // Starts the owner with the text; false when it did not take the clipboard.
    bool Own(const QString& text, int delayMs, const char* mode = "slow") {
        QFile::remove(Log());
        owner_.start(wish_, {dir_.filePath(QStringLiteral("owner.tcl")), text, QString::number(delayMs),
                             QString::fromUtf8(mode), Log()});
        if (!owner_.waitForStarted(5000)) return false;
        QElapsedTimer t;
        t.start();
        while (!owner_.canReadLine() && t.elapsed() < 10000) {
            owner_.waitForReadyRead(100);
            QApplication::processEvents();
        }
        if (!owner_.readLine().startsWith("ready")) return false;
        // Qt learns of the new owner from the server.
        Settle(150);
        return true;
    }
    QString Log() const { return dir_.filePath(QStringLiteral("requests.log")); }
    int Requests() const {
        QFile f(Log());
        if (!f.open(QIODevice::ReadOnly)) return 0;
        return static_cast<int>(f.readAll().count("request"));
    }

    static void PressPaste(QWidget* box) {
        box->activateWindow();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    }

    QString wish_;
    QTemporaryDir dir_;
    QProcess owner_;
};

TEST_F(PasteFromForeignOwner, TheNameDialogTakesTheTextOnceFromASlowOwner) {
    ASSERT_TRUE(Own(QStringLiteral("検査@予約 2"), 400));
    frmNameEditor d;
    d.show();
    Settle(100);
    d.txtTitle->selectAll();
    PressPaste(d.txtTitle);
    EXPECT_EQ(d.txtTitle->toPlainText(), QStringLiteral("検査@予約 2"));
    // One request for the text: nothing else of the clipboard was asked for.
    EXPECT_EQ(Requests(), 1);
    // Again and again, as a person pastes on a busy day.
    for (int i = 0; i < 5; ++i) PressPaste(d.txtTitle);
    EXPECT_EQ(d.txtTitle->toPlainText(), QStringLiteral("検査@予約 2").repeated(6));
    EXPECT_EQ(Requests(), 6);
}

TEST_F(PasteFromForeignOwner, AnOwnerThatChangesWhileItAnswersLeavesTheBoxWhole) {
    ASSERT_TRUE(Own(QStringLiteral("最初の持ち主"), 200, "change"));
    frmNameEditor d;
    d.show();
    Settle(100);
    d.txtTitle->clear();
    for (int i = 0; i < 4; ++i) {
        PressPaste(d.txtTitle);
        Settle(50);
    }
    // Each paste inserted one whole answer (the first owner's text, then the second's), or none.
    QString rest = d.txtTitle->toPlainText();
    for (const QString& piece : {QStringLiteral("最初の持ち主"), QStringLiteral("別の持ち主")})
        rest.remove(piece);
    EXPECT_TRUE(rest.isEmpty()) << d.txtTitle->toPlainText().toStdString();
    EXPECT_FALSE(d.txtTitle->toPlainText().isEmpty());
}

TEST_F(PasteFromForeignOwner, AnOwnerThatEndsInTheMiddleOfARequestInsertsNothing) {
    ASSERT_TRUE(Own(QStringLiteral("途中で終わる"), 100, "vanish"));
    frmNameEditor d;
    d.show();
    Settle(100);
    d.txtTitle->setPlainText(QStringLiteral("元の名前"));
    PressPaste(d.txtTitle);
    EXPECT_EQ(d.txtTitle->toPlainText(), QStringLiteral("元の名前"));
    EXPECT_TRUE(owner_.waitForFinished(5000));
    // With no owner left, a paste finds nothing and changes nothing.
    PressPaste(d.txtTitle);
    EXPECT_EQ(d.txtTitle->toPlainText(), QStringLiteral("元の名前"));
}

// A line box takes a pasted text as it would take it typed: full-width digits as digits, cut at
// its length, on one line.
TEST_F(PasteFromForeignOwner, AChartNumberBoxTakesThePasteAsTyped) {
    ASSERT_TRUE(Own(QStringLiteral("１２３４５６７８９０\n"), 100));
    frmKarteNoEditor w({});
    w.show();
    Settle(100);
    PressPaste(w.txtKateNo(0));
    EXPECT_EQ(w.txtKateNo(0)->text(), QStringLiteral("123456789"));
    EXPECT_EQ(Requests(), 1);
}

} // namespace
