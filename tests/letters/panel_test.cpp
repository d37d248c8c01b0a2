/*
 * Tests the editor's Dynamics data panel. Choosing a category fills grdList from the server: 0
 * prescriptions, 1 injections, 5 diagnoses, 6 comment kinds, 7 summaries. The cmdDChange buttons
 * step through the family's visits or entries, and double-clicks or the send-all button copy rows
 * into the target text box. The fixture's opener counts connections, so the tests check one open
 * per filled run, that mDynaCnn is null after each run, and that a range check failing at once
 * opens nothing. A second group checks a failed connection and a combo activation that is not a
 * user's choice.
 */
#include "panel_fixture.h"

#include "letters/editor/basDynaInfo.h"

#include <QHeaderView>

using namespace letters_test;
using letters::gL;

namespace {

class PanelTest : public PanelFixture {};

// Colours of the chart-number box: black for the letter's own patient, the other for a visit of
// another family member.
const QColor kBlackText(0, 0, 0);
const QColor kOtherMemberText(0xC0, 0x40, 0x00);   // &H40C0

// Reads the palette's Text role, where the panel's colour is read back for these checks.
QColor TextColour(QLineEdit* e) { return e->palette().color(QPalette::Text); }

TEST_F(PanelTest, PrescriptionsStepThroughTheFamilysVisitsOnOneConnectionPerRun) {
    // The newest visit has no prescriptions.
    Server([](plat::jet::Connection& cn) { fixtures::AddVisit(cn, {120, 1231, QDate(2024, 6, 7), 1}); });
    Open(S("1231"));
    EXPECT_FALSE(PanelShown());
    EXPECT_TRUE(P()->picDynaInfoD->isHidden());

    // The added visit 120 of 2024/06/07 has no prescriptions, so the first run lands on slot 2,
    // 2024/06/05, one connection opened and closed again.
    Choose(0);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(P()->mDynaCnn, nullptr);
    EXPECT_TRUE(PanelShown());
    EXPECT_FALSE(P()->picDynaInfoD->isHidden());
    EXPECT_FALSE(P()->chkNameOnly->isHidden());
    EXPECT_TRUE(P()->optDynaInfo[0]->isChecked());
    EXPECT_EQ(gL().gVisitIndex, 2);
    EXPECT_EQ(P()->txtJDate->text(), S("2024/06/05"));
    EXPECT_EQ(P()->txtJKarteNo->text(), S("123-1"));
    EXPECT_EQ(TextColour(P()->txtJKarteNo), kBlackText);
    EXPECT_EQ(Column(4), (QStringList{S("アムロジピン錠５ｍｇ"), S("ロスバスタチン錠２．５ｍｇ"), S("１日１回朝食後")}));
    EXPECT_EQ(Column(5), (QStringList{S("1"), S("1"), S("28")}));
    // Layout of the prescriptions.
    plat::Grid* g = P()->grdList;
    EXPECT_EQ(g->textMatrix(0, 4), S("薬名"));
    EXPECT_EQ(g->textMatrix(0, 6), S("区分"));
    // For prescriptions only columns 4 to 6 show: name, quantity and kind.
    for (int c : {0, 1, 2, 3, 7}) EXPECT_TRUE(g->colHidden(c)) << c;
    // Widths and heights are given in twips and converted to pixels, as in the other layout
    // checks.
    EXPECT_EQ(g->columnWidth(4), plat::TwipsToPixels(3885));
    EXPECT_EQ(g->columnWidth(5), plat::TwipsToPixels(720));
    EXPECT_EQ(g->cellAlignment(1, 5), plat::Grid::AlignRight);
    EXPECT_EQ(g->cellAlignment(0, 4), plat::Grid::AlignCentre);
    EXPECT_EQ(g->rowHeight(0), plat::TwipsToPixels(369));
    EXPECT_EQ(g->horizontalHeader()->height(), plat::TwipsToPixels(397));
    EXPECT_EQ(g->row(), 0);

    // One newer: the visit without prescriptions, then none at all.
    dialogs->expectMessage(plat::vbOK, S("受診がありません。"));
    // Stepping newer reaches only the visit without prescriptions and nothing beyond it. The panel
    // still opens a connection, then reports no visit and keeps index 2 with its three rows.
    P()->cmdDChange[1]->click();
    EXPECT_EQ(dialogs->lastMessage(), S("受診がありません。"));
    EXPECT_EQ(dialogs->messages().last().icon(), plat::vbInformation);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(P()->mDynaCnn, nullptr);
    EXPECT_EQ(gL().gVisitIndex, 2);
    EXPECT_EQ(P()->txtJDate->text(), S("2024/06/05"));
    EXPECT_EQ(Column(4).size(), 3);
    EXPECT_TRUE(PanelShown());

    // One older: the visit of another member of the family, in dark orange.
    P()->cmdDChange[0]->click();
    EXPECT_EQ(opens, 3);
    EXPECT_EQ(gL().gVisitIndex, 3);
    EXPECT_EQ(P()->txtJDate->text(), S("2024/05/08"));
    EXPECT_EQ(P()->txtJKarteNo->text(), S("123-2"));
    EXPECT_EQ(TextColour(P()->txtJKarteNo), kOtherMemberText);
    EXPECT_EQ(Column(4), (QStringList{S("フェキソフェナジン塩酸塩錠６０ｍｇ"), S("１日２回朝夕食後")}));
    // Only the newer step's message was shown in the whole test.
    EXPECT_EQ(dialogs->count(), 1);
}

// Each case opens the patient in a fresh window, deleted at the end of the case. A failed choice
// leaves the panel hidden and the index at 1. Connections are opened only where the search had to
// read data: a visit without prescriptions, or a visit list that is too long to reach the one
// injection.
TEST_F(PanelTest, EntriesOutOfRange) {
    struct Case {
        const char* patient;
        int category;
        const char* message;
        int opens;   // a range test that fails at once opens nothing
    } cases[] = {
        {"3101", 0, "受診がありません。", 1},                    // its one visit has no prescriptions
        {"6001", 0, "受診がありません。", 0},                    // no visits at all
        {"6001", 5, "受診がありません。", 0},
        {"6001", 7, "データがありません。", 0},                  // no summaries
        {"6011", 1, "これ以上先の受診は表示出来ません。", 1},  // 55 visits, the only injection at the 55th
    };
    Server([](plat::jet::Connection& cn) {
        fixtures::DynaPatient p;
        p.karteNo = 6001;
        p.name = S("初診 太郎");
        p.kana = S("ショシン タロウ");
        p.sex = 1;
        p.birth = QDate(1980, 1, 1);
        fixtures::AddPatient(cn, p);
        fixtures::AddManyVisitsFamily(cn, 601, 55);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.patient) + " " + std::to_string(c.category));
        // Reset per case, because the expected counts are per case.
        opens = 0;
        Open(S(c.patient));
        dialogs->expectMessage(plat::vbOK, S(c.message));
        Choose(c.category);
        EXPECT_EQ(dialogs->lastMessage(), S(c.message));
        dialogs->verifyDone();
        EXPECT_EQ(opens, c.opens);
        EXPECT_EQ(P()->mDynaCnn, nullptr);
        EXPECT_FALSE(PanelShown());
        EXPECT_TRUE(P()->picDynaInfoD->isHidden());
        // Summaries keep their own index, all other categories use the visit index.
        EXPECT_EQ(c.category == 7 ? gL().gSummaryIndex : gL().gVisitIndex, 1);
        delete w;
        w = nullptr;
    }
}

TEST_F(PanelTest, CommentKindsNewestCodeFirstAndNoneLeft) {
    Open(S("1231"));
    Choose(6);
    // For comment kinds the header shows the kind code and name. The date box holds the code "2",
    // the newest code, and the chart box holds the kind's name.
    EXPECT_EQ(P()->lblHeader[3]->text(), S("区分コード"));
    EXPECT_EQ(P()->lblHeader[4]->text(), S("区分名"));
    EXPECT_EQ(P()->txtJDate->text(), S("2"));
    EXPECT_EQ(P()->txtJKarteNo->text(), S("経過"));
    EXPECT_TRUE(P()->chkNameOnly->isHidden());
    EXPECT_EQ(Column(4), QStringList{S("当院にて内服加療中です。")});
    EXPECT_EQ(P()->grdList->columnWidth(4), plat::TwipsToPixels(5325));
    P()->cmdDChange[0]->click();
    EXPECT_EQ(P()->txtJKarteNo->text(), S("紹介目的"));
    EXPECT_EQ(Column(4).size(), 2);
    dialogs->expectMessage(plat::vbOK, S("データがありません。"));
    // Stepping past the last kind shows the no-data message and leaves the index and texts on that
    // kind.
    P()->cmdDChange[0]->click();
    EXPECT_EQ(gL().gCommentIndex, 2);
    EXPECT_EQ(P()->txtJKarteNo->text(), S("紹介目的"));
    delete w;
    w = nullptr;

    // No comment kinds in Dynamics.
    Server([](plat::jet::Connection& cn) { cn.Execute(S("Delete From 紹介状コメント区分")); });
    Open(S("1231"));
    dialogs->expectMessage(plat::vbOK, S("データがありません。"));
    Choose(6);
    EXPECT_EQ(dialogs->lastMessage(), S("データがありません。"));
    EXPECT_FALSE(PanelShown());
    EXPECT_EQ(opens, 2);   // two runs with an entry; the range tests that fail open nothing
}

TEST_F(PanelTest, PrescriptionColoursByCode) {
    Server([](plat::jet::Connection& cn) { fixtures::AddColourCodeVisit(cn, 130, 1231, QDate(2024, 6, 9)); });
    Open(S("1231"));
    Choose(0);
    ASSERT_EQ(P()->txtJDate->text(), S("2024/06/09"));
    // Background colours per column; none (-1) means no colour was set. Codes 1–49 and 100–399
    // colour all three columns, 9000–9999 only the name, and the band edges 0, 50, 400 and 10000
    // get nothing. The one row with quantity 1.5, code 100, has a different colour in its quantity
    // column.
    constexpr long Y = 0x99FFFF, C = 0xFFFFCC, O = 0x99CCFF, none = -1;
    const struct {
        long code;
        long c4, c5, c6;
    } cases[] = {{0, none, none, none},  {1, Y, Y, Y},          {49, Y, Y, Y},       {50, none, none, none},
                 {99, none, none, none}, {100, Y, C, Y},        {399, Y, Y, Y},      {400, none, none, none},
                 {8999, none, none, none}, {9000, O, none, none}, {9999, O, none, none}, {10000, none, none, none}};
    plat::Grid* g = P()->grdList;
    // A header row plus one row per code.
    ASSERT_EQ(g->rows(), 13);
    for (int r = 1; r <= 12; ++r) {
        const auto& c = cases[r - 1];
        SCOPED_TRACE(c.code);
        EXPECT_EQ(g->textMatrix(r, 3), QString::number(c.code));
        EXPECT_EQ(g->textMatrix(r, 5), c.code == 100 ? S("1.5") : S("1"));
        EXPECT_EQ(g->cellBackColor(r, 4), c.c4);
        EXPECT_EQ(g->cellBackColor(r, 5), c.c5);
        EXPECT_EQ(g->cellBackColor(r, 6), c.c6);
    }
}

TEST_F(PanelTest, DiagnosesWithOutcomeNamesCheckBoxesAndBlankedDates) {
    Server([](plat::jet::Connection& cn) { fixtures::AddOddDiagnoses(cn, 1231); });
    Open(S("1231"));
    Choose(5);
    EXPECT_TRUE(P()->picDynaInfoD->isHidden());
    EXPECT_FALSE(P()->chkNameOnly->isHidden());
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(Column(4), (QStringList{S("高血圧症"), S("脂質異常症"), S("急性虫垂炎"), S("開始年号なし"), S("開始日なし"), S("転帰十一")}));
    // Dates are shown in era form and left blank when the start era or the start date is missing.
    // Outcome 11 has no name, so its number is shown, and only the ended diagnosis has an end
    // date.
    EXPECT_EQ(Column(5), (QStringList{S("H27/4/1"), S("H30/9/10"), S("S63/8/1"), QString(), QString(), S("H22/1/1")}));
    EXPECT_EQ(Column(6), (QStringList{S("継続"), S("継続"), S("既往"), S("継続"), S("継続"), S("11")}));
    EXPECT_EQ(Column(7), (QStringList{QString(), QString(), S("S63/8/20"), QString(), QString(), QString()}));
    plat::Grid* g = P()->grdList;
    EXPECT_EQ(g->textMatrix(0, 3), S("特定"));
    EXPECT_TRUE(g->booleanColumn(3));
    EXPECT_FALSE(g->colHidden(3));
    EXPECT_EQ(g->columnWidth(3), plat::TwipsToPixels(570));
    EXPECT_EQ(g->columnWidth(7), plat::TwipsToPixels(1170));
    EXPECT_EQ(g->item(0, 3)->checkState(), Qt::Checked);
    EXPECT_EQ(g->item(1, 3)->checkState(), Qt::Unchecked);
    // The box shows the stored flag but the user cannot toggle it.
    EXPECT_FALSE(g->item(0, 3)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(g->cellAlignment(1, 6), plat::Grid::AlignCentre);

    // The check-box column and the header send nothing; a diagnosis goes with its dates.
    w->txtIData[3]->clear();
    DblClickCell(1, 3);
    QHeaderView* head = g->horizontalHeader();
    // Five pixels into the diagnosis section of the header.
    const QPoint hp(head->sectionViewportPosition(4) + 5, 5);
    QMouseEvent hdbl(QEvent::MouseButtonDblClick, hp, head->viewport()->mapToGlobal(hp), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(head->viewport(), &hdbl);
    EXPECT_EQ(Box(3), QString());
    DblClickCell(3, 4);
    EXPECT_EQ(Box(3), S("急性虫垂炎　S63/8/1 ～ S63/8/20"));
    // A second send goes onto a new line, and a diagnosis without an end date carries only its
    // start.
    DblClickCell(1, 4);
    EXPECT_EQ(Box(3), S("急性虫垂炎　S63/8/1 ～ S63/8/20\n高血圧症　H27/4/1"));
}

TEST_F(PanelTest, SendingRowsIntoTheTargetBox) {
    Open(S("1231"));
    Choose(0);
    ASSERT_EQ(Column(4).size(), 3);
    const QString all = S("アムロジピン錠５ｍｇ/ロスバスタチン錠２．５ｍｇ/１日１回朝食後");
    struct Case {
        const char* what;
        bool nameOnly;
        const char* before;
        int dblClickRow;   // 0: 全て送る
        // The box text expected after the send; the cursor must stand at its end.
        QString after;
    } cases[] = {
        {"all, names only, empty box", true, "", 0, all},
        {"all, names only, filled box", true, "経過", 0, S("経過\n") + all},
        {"one row, names only", true, "経過", 2, S("経過/ロスバスタチン錠２．５ｍｇ")},
        {"one row, names only, empty box", true, "", 2, S("ロスバスタチン錠２．５ｍｇ")},
        {"one row with quantity", false, "経過", 1, S("経過\nアムロジピン錠５ｍｇ　1錠")},
        {"all with quantities", false, "", 0,
         S("アムロジピン錠５ｍｇ　1錠\nロスバスタチン錠２．５ｍｇ　1錠\n１日１回朝食後　28日分")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w->txtIData[3]->setPlainText(S(c.before));
        // Reset so that each case proves the send itself marks the letter edited.
        w->mDirty = false;
        P()->chkNameOnly->setChecked(c.nameOnly);
        if (c.dblClickRow == 0) P()->cmdSendAll->click();
        else DblClickCell(c.dblClickRow, 4);
        EXPECT_EQ(Box(3), c.after);
        EXPECT_EQ(w->txtIData[3]->textCursor().position(), c.after.size());
        EXPECT_TRUE(w->mDirty);
    }
    // Rows go into the box chosen as the target.
    w->SelectTargetBox(4);
    w->txtIData[4]->clear();
    P()->chkNameOnly->setChecked(true);
    P()->cmdSendAll->click();
    EXPECT_EQ(Box(4), all);
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(PanelTest, SummaryLinesCutAtSixtyColumns) {
    const QString wide = QString(70, QChar(0x3042));   // 70 full-width characters
    Server([&wide](plat::jet::Connection& cn) {
        fixtures::AddSummary(cn, 4, 1231, QDate(2024, 6, 9), wide + S("\r\n\r\n終わり"));
    });
    Open(S("1231"));
    Choose(7);
    EXPECT_EQ(P()->lblHeader[3]->text(), S("日付"));
    EXPECT_EQ(P()->txtJDate->text(), S("2024/06/09"));
    EXPECT_EQ(P()->txtJKarteNo->text(), S("123-1"));
    EXPECT_TRUE(P()->chkNameOnly->isHidden());
    // Seventy full-width characters are cut after 30 and 60, since a full-width character takes
    // two of the sixty columns. The blank line is kept as an empty row, and every row carries
    // chart 1231 and code 4 in hidden columns.
    EXPECT_EQ(Column(4), (QStringList{wide.left(30), wide.mid(30, 30), wide.right(10), QString(), S("終わり")}));
    EXPECT_EQ(Column(1), QStringList(5, S("1231")));
    EXPECT_EQ(Column(2), QStringList(5, S("4")));
    EXPECT_EQ(P()->grdList->rowHeight(4), plat::TwipsToPixels(369));
    w->txtIData[3]->setPlainText(S("経過"));
    P()->cmdSendAll->click();
    EXPECT_EQ(Box(3), S("経過\n") + wide.left(30) + S("\n") + wide.mid(30, 30) + S("\n") + wide.right(10) + S("\n\n終わり"));
    // The letter keeps CR LF.
    w->Rtn_GatherLetter();
    EXPECT_EQ(gL().gLetter.IData[4], S("経過\r\n") + wide.left(30) + S("\r\n") + wide.mid(30, 30) + S("\r\n") + wide.right(10) +
                                         S("\r\n\r\n終わり"));
    // The older summary of the other member.
    P()->cmdDChange[0]->click();
    // Two steps older reach the other member's summary.
    P()->cmdDChange[0]->click();
    EXPECT_EQ(P()->txtJKarteNo->text(), S("123-2"));
    EXPECT_EQ(TextColour(P()->txtJKarteNo), kOtherMemberText);
    EXPECT_EQ(Column(4), QStringList{S("季節性アレルギー性鼻炎。")});
}

TEST_F(PanelTest, NameOnlyIsRememberedAndAShownPatientOrAClearEmptiesThePanel) {
    LetterIniKey(S("Option"), S("NameOnly"), S("1"));
    gL().gLetterOptions.NameOnly = 1;
    Open(S("1231"));
    EXPECT_TRUE(P()->chkNameOnly->isChecked());
    P()->chkNameOnly->click();
    // Each click writes the option file at once and updates the global setting.
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("Option"), S("NameOnly")), S("0"));
    EXPECT_EQ(gL().gLetterOptions.NameOnly, 0);
    P()->chkNameOnly->click();
    EXPECT_EQ(plat::GetProfileString(LetterIni(), S("Option"), S("NameOnly")), S("1"));

    Choose(0);
    ASSERT_TRUE(PanelShown());
    // Showing the patient again empties the panel and clears the category choice; Rtn_ClearForm
    // below does the same.
    w->Rtn_DataDispMain();
    EXPECT_FALSE(PanelShown());
    EXPECT_TRUE(P()->picDynaInfoD->isHidden());
    EXPECT_TRUE(P()->chkNameOnly->isHidden());
    EXPECT_EQ(P()->txtJDate->text(), QString());
    EXPECT_EQ(P()->SelectedCategory(), -1);
    Choose(3);
    ASSERT_TRUE(PanelShown());
    w->Rtn_ClearForm(false);
    EXPECT_FALSE(PanelShown());
    EXPECT_EQ(P()->SelectedCategory(), -1);
    // In chart-number entry the categories cannot be chosen.
    EXPECT_FALSE(P()->optDynaInfo[0]->isEnabled());
}

TEST_F(PanelTest, ExtraDoctorListAppendsTheChosenName) {
    gL().gInstall.SecondLayoutCode = S("1312345");
    Open(S("1231"));
    w->txtExIInst->clear();
    w->mDirty = false;
    w->lstExIInst->setCurrentRow(0);
    w->lstExIInst_DblClick();
    w->lstExIInst->setCurrentRow(1);
    w->lstExIInst_DblClick();
    // Names are appended in order with "、" between them, and the first name into an empty box has
    // no separator before it.
    EXPECT_EQ(w->txtExIInst->toPlainText(), w->lstExIInst->item(0)->text() + S("、") + w->lstExIInst->item(1)->text());
    EXPECT_TRUE(w->mDirty);
}

} // namespace

namespace {

class PanelFailureTest : public PanelFixture {};

TEST_F(PanelFailureTest, AConnectionThatDidNotOpenEndsInTheFatalBox) {
    Open(S("1231"));
    // The opener fails but still hands back a connection object.
    letters::SetPanelDbOpener([](std::unique_ptr<plat::jet::Connection>& cn) {
        cn = std::make_unique<plat::jet::Connection>();
        return false;
    });
    dialogs->expectMessage(plat::vbOK, S("予期せぬエラーが発生しました。"));
    // A failed open shows the fatal message and ends the program by throwing ProgramEnded.
    EXPECT_THROW(P()->optDynaInfo_Click(0), plat::ProgramEnded);
    dialogs->verifyDone();
}

TEST_F(PanelFailureTest, ATypedTextMatchingAnItemIsNoChoiceWhenTheComboLosesTheFocus) {
    Open(S("1231"));
    w->mDirty = false;
    // Qt takes the matching item up as the box loses the focus and reports it as activated.
    emit w->cboIInst[0]->activated(1);
    // The activation alone neither marks the letter edited nor records a chosen item.
    EXPECT_FALSE(w->mDirty);
    EXPECT_EQ(w->ChosenItem(0), -1);
    // A choice made by the user still narrows the lists.
    w->cboIInst_Click(0, 2);
    EXPECT_TRUE(w->mDirty);
    EXPECT_EQ(w->ChosenItem(0), 2);
}

} // namespace
