// The editor's output buttons on the sample clinic: Excel出力 writes and shows the workbook of
// the letter, 封筒印刷 opens the destination book and writes the envelope, データ移行 copies
// Dynamics' own letter into the list.
#include "editor_fixture.h"
#include "letters/output/frmDestination.h"
#include "letters/output/frmShift.h"
#include "output_fixture.h"

#include <QTimer>

using namespace letters_test;
using letters::gL;

namespace {

class OutputEditorTest : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        InstallBuiltTemplates(plat::WinParent(provision.systemDb) + S("\\Template\\"));
        LetterIniKey(S("System"), S("SystemDB"), provision.systemDb);
        env->opener().setResult(4242);
    }

    // Runs f on the modal window of that name once it shows.
    template <typename T>
    void WhenShown(std::function<void(T*)> f) {
        QTimer::singleShot(0, [f]() {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* t = qobject_cast<T*>(top); t && t->isVisible()) {
                    f(t);
                    return;
                }
            ADD_FAILURE() << "window not shown";
        });
    }
};

TEST_F(OutputEditorTest, ExportWritesAndShowsTheLetterWorkbook) {
    Open(S("1231"));
    ASSERT_EQ(w->grdMatrixD->row(), 2);   // the letter of today, 2024/06/05 10:30
    dialogs->expectMessage(plat::vbYes, S("診療情報提供書をExcelに出力します。よろしいですか。"));
    w->cmdExport_Click();
    const QString file = S("c:\\vek\\Quellith\\帳票\\診療情報提供書-123-1-20240605.xls");
    ASSERT_TRUE(plat::FileExists(file));
    ASSERT_FALSE(env->opened().isEmpty());
    EXPECT_EQ(env->opened().last().target, env->local(file));
    auto xl = plat::ExcelApplication::Create();
    plat::Worksheet& ws = xl->Workbooks().Open(file).Sheets(1);
    EXPECT_EQ(ws.Cell(2, 2).toString(), S("診　療　報　告　書"));
    EXPECT_EQ(ws.Cell(7, 3).toString(), S("渋谷中央病院"));
    EXPECT_EQ(ws.Cell(21, 9).toString(), S("高血圧症"));
}

TEST_F(OutputEditorTest, EnvelopeFromTheEditor) {
    Open(S("1231"));
    w->optSuffix[1]->setChecked(true);
    plat::CreateFolder(S("c:\\vek\\Quellith\\帳票"));
    QString proposed;
    WhenShown<letters::frmDestination>([&](letters::frmDestination* f) {
        proposed = f->txtDDate[0]->text() + S("|") + f->txtDDate[2]->text() + S("|") + f->txtDDate[3]->text();
        dialogs->expectMessage(plat::vbYes, S("封筒・縦を印刷します。よろしいですか。"));
        f->cmdEnvelope[0]->click();
    });
    w->cmdEnvelope_Click();
    EXPECT_EQ(proposed, S("渋谷中央病院|　侍史|150-0043"));
    const QStringList made = plat::ListDir(S("c:\\vek\\Quellith\\帳票\\封筒縦_*.doc"));
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made[0].contains(QRegularExpression(S("^封筒縦_20240605[0-9]{6}\\.doc$")))) << made[0].toStdString();
}

TEST_F(OutputEditorTest, MigrationListsDynamicsOwnLetter) {
    Open(S("1231"));
    ASSERT_TRUE(w->cmdShift->isVisibleTo(w));
    WhenShown<letters::frmShift>([&](letters::frmShift* f) {
        dialogs->expectMessage(plat::vbYes, S("ダイナミクスの紹介状からデータを移行します。"));
        dialogs->expectMessage(plat::vbOK, S("データ移行が完了しました。"));
        f->cmdProcess[0]->click();
    });
    w->cmdShift_Click();
    EXPECT_FALSE(w->cmdShift->isVisibleTo(w));
    w->Rtn_ListLetters(false);
    EXPECT_TRUE(ListRows().filter(S("|2005/03/01|123-1")).size() == 1) << ListRows().join(S("\n")).toStdString();
}

} // namespace
