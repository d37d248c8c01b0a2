// Letters printed where a clinic prints: the job named in the printer's queue, the reasons of a
// print service that is not well (a queue that refuses jobs, a print service that is not running,
// a paused queue), a print command that never answers while the window keeps being painted, and
// no working copy with the patient's data left behind.
#include "fixtures/Programs.h"
#include "letters/output/basPrint.h"
#include "letters/output/basWord.h"
#include "output_fixture.h"
#include "platform/Document.h"
#include "platform/OfficePackage.h"
#include "platform/OfficeServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <sys/wait.h>
#include <unistd.h>

using namespace letters_test;
using letters::gL;

namespace {

// The stand-in printer as "lp" and "lpstat" of a print service in the given state
// (peers/PrintSpooler.cpp): "" well, "refusing", "stopped", "paused", "hang".
class StandInService {
public:
    explicit StandInService(const QString& folder, const char* state)
        : command_("LUMORA_PRINT_COMMAND", QFile::encodeName(folder + S("/lp"))), state_("LUMORA_SPOOLER_STATE", state) {
        QDir().mkpath(folder);
        const QString spooler = QDir(fixtures::BuildDir()).filePath(S("PrintSpooler"));
        for (const char* name : {"lp", "lpstat"}) {
            QFile::remove(folder + S("/") + S(name));
            EXPECT_TRUE(QFile::link(spooler, folder + S("/") + S(name))) << name;
        }
    }

private:
    ScopedVar command_;
    ScopedVar state_;
};

// The working copies of programs ("<pid>-<n>"; the office server's profile "<pid>-office" beside
// them is none).
QStringList WorkingFolders() {
    QStringList out = QDir(plat::ToLocal(S("c:\\Windows\\Temp\\Lumora"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    out.removeIf([](const QString& name) { return name.endsWith(S("-office")); });
    return out;
}

class SpoolerTest : public OutputFixture {
protected:
    void TearDown() override {
        plat::office::StopServer();
        plat::office::SetPrintCommandLimit(0);
        OutputFixture::TearDown();
    }
    QString ServiceFolder() const { return env->root() + S("/service"); }
};

TEST_F(SpoolerTest, EachJobIsNamedByTheDocumentAndTheChartNumber) {
    StandInService service(ServiceFolder(), "");
    const char* titles[] = {"診療情報提供書 123-1", "診療報告書 123-1", "御返事 123-1"};
    for (short kind = 0; kind <= 2; ++kind) {
        gL().gLetter.ReportTitle = kind;
        letters::Rtn_PrintLetter1(S("Print"));
    }
    gL().gLetter.ReportTitle = 0;
    gL().gLetter.PersonalID = S("456-7");
    letters::Rtn_PrintLetter2(S("Print"));
    const auto jobs = fixtures::ScopedStandInPrinter::Jobs();
    ASSERT_EQ(jobs.size(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(jobs[i].value(S("title")), S(titles[i])) << i;
    EXPECT_EQ(jobs[3].value(S("title")), S("診療情報提供書 456-7"));

    // The envelope and the exported letter carry the name for a print from the office window.
    gL().gEnvelope = {S("渋谷中央病院"), S("循環器内科"), S("田中 健一"), S("150-0043"), S("東京都渋谷区"), QString(), QString(), QString()};
    const QString envelope = letters::Rtn_PrintEnvelope(0);
    ASSERT_FALSE(envelope.isEmpty());
    auto word = plat::WordApplication::Create();
    EXPECT_EQ(word->Documents().Open(envelope).Title(), S("封筒 456-7"));
    letters::Rtn_PrintLetter1(S("Export"));
    EXPECT_EQ(Reopen(letters::Rtn_LetterOutputFile()).Title(), S("診療情報提供書 456-7"));
}

TEST_F(SpoolerTest, APrintServiceThatIsNotWellSaysWhy) {
    struct Case {
        const char* state;
        const char* says;
        bool printed;   // the job is in the spooler
        bool shown;     // the filled workbook is shown for the user to print or keep
    } cases[] = {
        {"refusing", "印刷できません。プリンタが印刷を受け付けていません。\nlp: Destination \"default\" is not accepting jobs.", false, true},
        {"stopped", "印刷できません。印刷サービスが応答しません。\nlp: Error - The printer or class does not exist.", false, true},
        {"paused", "プリンタが一時停止しているため、印刷を待っています。プリンタが再開されると印刷されます。", true, false},
        {"", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        StandInService service(ServiceFolder(), c.state);
        const int jobs = static_cast<int>(fixtures::ScopedStandInPrinter::Jobs().size());
        const int shown = static_cast<int>(env->opened().size());
        const int before = static_cast<int>(dialogs->messages().size());
        if (*c.says) dialogs->expectMessage(plat::vbOK, S(c.says));
        letters::Rtn_PrintLetter1(S("Print"));
        dialogs->verifyDone();
        ASSERT_EQ(static_cast<int>(dialogs->messages().size()), before + (*c.says ? 1 : 0));
        if (*c.says) {
            EXPECT_EQ(dialogs->lastMessage(), S(c.says));
            EXPECT_EQ(dialogs->messages().last().icon(), c.printed ? plat::vbInformation : plat::vbExclamation);
        }
        EXPECT_EQ(static_cast<int>(fixtures::ScopedStandInPrinter::Jobs().size()), jobs + (c.printed ? 1 : 0));
        EXPECT_EQ(static_cast<int>(env->opened().size()), shown + (c.shown ? 1 : 0));
    }
}

// While the print command does not answer the editor is painted, and nothing in it can be
// pressed; after the time limit the same message as ever.
TEST_F(SpoolerTest, APrintCommandThatHangsLeavesTheWindowPainted) {
    StandInService service(ServiceFolder(), "hang");
    plat::office::SetPrintCommandLimit(3000);
    class Counting : public QPushButton {
    public:
        using QPushButton::QPushButton;
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent* e) override {
            ++paints;
            QPushButton::paintEvent(e);
        }
    } button(S("削除"));
    int pressed = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++pressed; });
    button.resize(120, 40);
    button.show();
    QTimer tick;
    int ticks = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        button.update();
        // A click on the button while the print waits.
        const QPointF at(10, 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, button.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, button.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &press);
        QCoreApplication::sendEvent(&button, &release);
    });
    // The conversion first (the office process is started), outside the measured wait.
    plat::office::WarmUp();
    dialogs->expectMessage(plat::vbOK, S("印刷できません。印刷コマンドが応答しません。"));
    QElapsedTimer waited;
    int paintsBefore = 0;
    QTimer::singleShot(0, [&] {
        paintsBefore = button.paints;
        tick.start(50);
    });
    waited.start();
    letters::Rtn_PrintLetter1(S("Print"));
    tick.stop();
    dialogs->verifyDone();
    EXPECT_GE(waited.elapsed(), 3000);
    EXPECT_GT(ticks, 20) << "the window's timers ran while the print command was waited for";
    EXPECT_GT(button.paints - paintsBefore, 20) << "the window was painted meanwhile";
    EXPECT_EQ(pressed, 0) << "nothing could be pressed meanwhile";
    EXPECT_TRUE(fixtures::ScopedStandInPrinter::Jobs().isEmpty());
}

TEST_F(SpoolerTest, NoWorkingCopyIsLeftBehind) {
    // A print that succeeds.
    {
        StandInService service(ServiceFolder(), "");
        letters::Rtn_PrintLetter1(S("Print"));
        ASSERT_EQ(fixtures::ScopedStandInPrinter::Jobs().size(), 1);
        EXPECT_TRUE(WorkingFolders().isEmpty()) << WorkingFolders().join(S(" ")).toStdString();
    }
    // A print that fails: the filled workbook is shown from a working copy, which goes at the
    // latest with the program (a window of the office process takes it with it when it closes).
    {
        StandInService service(ServiceFolder(), "refusing");
        dialogs->expectMessage(plat::vbOK, S("プリンタが印刷を受け付けていません。"));
        letters::Rtn_PrintLetter1(S("Print"));
        ASSERT_FALSE(env->opened().isEmpty());
        const QString copy = env->opened().last().target;
        EXPECT_TRUE(copy.contains(S("/Windows/Temp/Lumora/") + QString::number(getpid()) + S("-"))) << copy.toStdString();
        // Named as the job (a print from its window carries the file's name), open at its top.
        EXPECT_TRUE(copy.endsWith(S("/診療情報提供書 123-1.xls"))) << copy.toStdString();
        EXPECT_TRUE(QFile::exists(copy));
        QFile shown(copy);
        ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
        plat::OfficePackage pkg;
        ASSERT_TRUE(pkg.Load(shown.readAll()));
        int sheets = 0;
        for (const std::string& part : pkg.Names()) {
            if (part.rfind("xl/worksheets/sheet", 0) != 0) continue;
            ++sheets;
            const QByteArray xml = pkg.Get(part);
            EXPECT_TRUE(xml.contains("topLeftCell=\"A1\"") && xml.contains("<selection activeCell=\"A1\" sqref=\"A1\"/>")) << part;
        }
        EXPECT_EQ(sheets, 2);
        ASSERT_EQ(WorkingFolders().size(), 1);
        plat::office::RemoveOwnWorkingFolders();   // the program's end
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_TRUE(WorkingFolders().isEmpty());
    }
    // A program killed while it showed a copy: the next start of either program removes it, and
    // leaves those of programs that still run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const QString folder = plat::office::NewWorkingFolder();
        QFile f(plat::ToLocal(folder) + S("/診療情報提供書1.xls"));
        _exit(f.open(QIODevice::WriteOnly) && f.write("山田 太郎") > 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const QString mine = plat::office::NewWorkingFolder();
    ASSERT_EQ(WorkingFolders().size(), 2);
    plat::office::RemoveLeftWorkingFolders();   // the next start
    EXPECT_EQ(WorkingFolders(), QStringList{plat::WinFileName(mine)});
    plat::office::RemoveWorkingFolder(mine);
}

} // namespace
