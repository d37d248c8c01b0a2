// The letter program's output on the sample clinic: layout 1 with six sections of 50 lines
// filled and saved should stay under 100 ms, with six sections of 300 lines under 300 ms; an
// envelope under 50 ms; the destination book's list of 1,000 entries under 50 ms; migrating
// 10,000 letters of Dynamics under 10 s.
#include "common/basDbcn.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/LetterDb.h"
#include "fixtures/OfficeFiles.h"
#include "letters/editor/basDynaRead.h"
#include "letters/editor/basMain.h"
#include "letters/output/basPrint.h"
#include "letters/output/basWord.h"
#include "letters/output/frmDestination.h"
#include "letters/output/frmShift.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// Creates the QApplication once per process. argc and argv are static because QApplication keeps
// referring to them for as long as it lives.
void EnsureApp() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "lumora_benchmarks";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Answers Yes to Yes/No messages and OK to every other message. Input, folder, file and colour
// requests all come back empty, like a cancel.
class YesDialogs : public plat::DialogResponder {
public:
    int message(const plat::MessageRequest& r) override { return r.buttons() == plat::vbYesNo ? plat::vbYes : plat::vbOK; }
    std::optional<QString> input(const plat::InputRequest&) override { return std::nullopt; }
    QString folder(const QString&) override { return QString(); }
    QString file(const plat::FileRequest&) override { return QString(); }
    std::optional<long> colour(long) override { return std::nullopt; }
};

// A drive root with the sample clinic, the letter program provisioned with the build's
// templates, a letter of 123-1 in gLetter, and the desktop's opener recording nothing.
struct OutputClinic {
    // Declared first, so the temporary drive root outlives the other members during teardown.
    QTemporaryDir root;
    fixtures::DynamicsPaths dyna;
    YesDialogs dialogs;
    OutputClinic() {
        EnsureApp();
        plat::SetRoot(root.path());
        const QString tool = S("c:\\vek\\Quellith");
        plat::SetAppPath(tool);
        dyna = fixtures::MakeSampleClinic();
        const QString bar = S("c:\\vek\\Toravel\\Lumora.ini");
        plat::CreateFolder(S("c:\\vek\\Toravel"));
        // The bar's ini points ServerDB at the sample clinic before ProvisionLetterProgram is
        // given that ini.
        plat::WriteProfileString(bar, S("System"), S("ServerDB"), dyna.serverDb);
        fixtures::InstallLetterProgramFiles(tool);
        const auto r = fixtures::ProvisionLetterProgram(tool, bar);
        // Letter state is reset first. Only after that are the system database and message title
        // set on the fresh state.
        letters::ResetLetterState();
        letters::gL().gSystemDB = r.systemDb;
        letters::gL().gMsgTitle = S("紹介状");
        plat::WriteProfileString(tool + S("\\Zudodidaduze.ini"), S("System"), S("SystemDB"), r.systemDb);
        const QString templ = plat::WinParent(r.systemDb) + S("\\Template\\");
        // Copies each built template into the Template folder next to the system database.
        for (const QString& t : fixtures::LetterTemplateNames()) QFile::copy(fixtures::BuiltTemplate(t), plat::ToLocal(templ + t));
        plat::SetDialogResponder(&dialogs);
        plat::SetDocumentOpener([](const QString&, const QString&) { return 1L; });
        std::unique_ptr<plat::jet::Connection> cn;
        // Reads the clinic information into the globals once, using a connection that is closed
        // straight away.
        letters::Rtn_SystemDbOpen(cn);
        letters::Rtn_ReadClinicInfo(cn.get());
        Rtn_DbClose(cn);
        letters::LetterRecord& l = letters::gL().gLetter;
        l.PersonalID = S("123-1");
        l.IDate = S("2024/06/05");
        l.IInst[1] = S("渋谷中央病院");
        l.IInst[2] = S("循環器内科");
        // IInst entries 1 to 3 hold the destination institution, department and doctor.
        l.IInst[3] = S("田中 健一");
    }
    // Only the responder and opener are cleared here. The letter globals set in the constructor
    // are left as they are.
    ~OutputClinic() {
        plat::SetDialogResponder(nullptr);
        plat::SetDocumentOpener(nullptr);
    }
};

void BM_ExportLayoutOne(benchmark::State& state) {
    OutputClinic clinic;
    // Either 50 or 300, taken from the Arg values registered below.
    const int lines = static_cast<int>(state.range(0));
    QStringList text;
    for (int i = 1; i <= lines; ++i) text << QStringLiteral("%1行目：血圧は安定しており、内服を継続しています。").arg(i);
    letters::gL().gLetterOptions.Elasticity = 1;
    // Fills sections 1 to 6 with the same text joined by CRLF. With Arg(50), each section holds 50
    // numbered lines.
    for (int i = 1; i <= 6; ++i) letters::gL().gLetter.IData[static_cast<size_t>(i)] = text.join(S("\r\n"));
    // The output path is computed once, so every iteration writes the same workbook file.
    const QString out = letters::Rtn_LetterOutputFile();
    for (auto _ : state) {
        letters::Rtn_PrintLetter1(S("Export"));
        if (!plat::FileExists(out)) state.SkipWithError("no workbook");
    }
}
BENCHMARK(BM_ExportLayoutOne)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_Envelope(benchmark::State& state) {
    OutputClinic clinic;
    // Eight strings given in the envelope record's field order.
    letters::gL().gEnvelope = {S("渋谷中央病院"), S("循環器内科"), S("田中 健一　御侍史"), S("150-0043"), S("東京都渋谷区道玄坂一丁目１０番８号"),
                               S("本館三階"), S("医局"), S("御侍史")};
    for (auto _ : state) {
        // An empty result from Rtn_PrintEnvelope ends the run as an error.
        if (letters::Rtn_PrintEnvelope(0).isEmpty()) state.SkipWithError("no envelope");
    }
}
BENCHMARK(BM_Envelope)->Unit(benchmark::kMillisecond);

void BM_DestinationList1000(benchmark::State& state) {
    OutputClinic clinic;
    {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, letters::gL().gSystemDB);
        cn.BeginTrans();
        for (int i = 1; i <= 1000; ++i)
            cn.Execute(QStringLiteral("Insert Into 宛先データ Values (%1, %1, '医療機関%1', '内科', '担当医 御侍史', '150-0001', "
                                      "'東京都渋谷区神宮前%1', Null, Null, '', '', '', False)")
                           .arg(i));
        cn.CommitTrans();
        cn.Close();
    }
    // Names one of the inserted institutions as the current destination before the list is loaded.
    letters::gL().gEnvelope.Inst = S("医療機関500");
    letters::frmDestination f;
    for (auto _ : state) {
        f.Rtn_DestListLoad();
        // 1001 entries are expected after the 1,000 rows inserted above.
        if (f.lstDest->count() != 1001) state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_DestinationList1000)->Unit(benchmark::kMillisecond);

void BM_Migrate10000(benchmark::State& state) {
    OutputClinic clinic;
    {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, clinic.dyna.serverDb);
        cn.BeginTrans();
        for (int i = 1; i <= 10000; ++i) {
            fixtures::DynaOldLetter l;
            l.letterNo = 100 + i;
            // Spreads the letters over 2,000 patient numbers ending in 1. For example, i=1 gives
            // 10011 and i=2000 gives 10001.
            l.karteNo = 10000 + (i % 2000) * 10 + 1;
            // Spreads the letter dates over 400 days starting from 2004/01/01.
            l.date = QDate(2004, 1, 1).addDays(i % 400);
            l.institution = S("渋谷中央病院");
            l.diagnosis = S("高血圧症");
            l.treatment = S("内服加療");
            l.diagnoses = {{S("高血圧症"), S("38412")}, {S("脂質異常症"), QString()}};
            l.lines = {{S("アムロジピン錠５ｍｇ"), S("１錠"), S("朝食後")}};
            fixtures::AddOldLetter(cn, l);
        }
        cn.CommitTrans();
        cn.Close();
    }
    for (auto _ : state) {
        // Untimed reset: the migrated letters are deleted and DataShift is set back to 0, so the
        // next migration has work to do again.
        state.PauseTiming();
        {
            plat::jet::Connection cn;
            fixtures::OpenDb(cn, letters::gL().gSystemDB);
            cn.Execute(S("Delete From 診療情報提供書データ"));
            cn.Close();
            plat::WriteProfileString(letters::Rtn_ServerOptionFile(), S("Option"), S("DataShift"), S("0"));
        }
        // The form is constructed while timing is paused, so only Rtn_ShiftMain is measured.
        letters::frmShift f;
        state.ResumeTiming();
        f.Rtn_ShiftMain();
        state.PauseTiming();
        // The migration counts as done only if DataShift has become 1.
        if (letters::gL().gLetterOptions.DataShift != 1) state.SkipWithError("not migrated");
        state.ResumeTiming();
    }
}
// Runs one iteration only; with 10,000 letters a single migration is the measurement.
BENCHMARK(BM_Migrate10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
