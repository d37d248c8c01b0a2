/*
 * Tests registering typed referral destinations and booking the referral fee, driving the editor
 * through PanelFixture and reading the server database back after each action. RegistTest types an
 * institution, department and doctor into the three combos, presses the register button, then
 * compares the three destination tables with the rows each case expects to be added. FeeTest fills
 * gL().gVisits and the referral-fee record by hand, calls Rtn_CalcFee or the editor's calculation
 * button, and reads the booked rows from 受診基本診療. Most fee cases empty that table first, so a
 * booking from an earlier case cannot turn the next one into an already-booked message.
 */
#include "panel_fixture.h"

#include "letters/editor/basComboSet.h"
#include "letters/editor/basRegist.h"

using namespace letters_test;
using letters::gL;

namespace {

// Each helper opens its own server connection, so the rows it returns are those committed by the
// register button rather than any state held in the editor.
class RegistTest : public PanelFixture {
protected:
    // The rows of a destination list as "a|b|c".
    QStringList Rows(const char* sql) {
        // The fields of each row are turned into strings and joined with "|". Comparisons of the
        // form "before + added" depend on new rows coming after existing ones in the recordset's
        // order.
        QStringList out;
        Server([&](plat::jet::Connection& cn) {
            auto rs = cn.OpenRecordset(S(sql));
            for (; !rs->EOF_(); rs->MoveNext()) {
                QStringList f;
                for (int i = 0; i < rs->FieldCount(); ++i) f << rs->Field(i).toString();
                out << f.join(S("|"));
            }
            rs->Close();
        });
        return out;
    }
    QStringList Institutions() { return Rows("Select 紹介先 From 紹介先1リスト"); }
    QStringList Departments() { return Rows("Select 紹介先科 From 紹介先2リスト"); }
    // A doctor row reads name|department|affiliation, e.g. "井上 純|呼吸器内科|横浜東病院".
    QStringList Doctors() { return Rows("Select 紹介先先生, 紹介科, 所属 From 紹介先先生リスト"); }
    // The drop-down texts of combo 0 (institution), 1 (department) or 2 (doctor), the same indices
    // the cases type into.
    QStringList Items(int combo) {
        QStringList out;
        for (int i = 0; i < w->cboIInst[static_cast<size_t>(combo)]->count(); ++i) out << w->cboIInst[static_cast<size_t>(combo)]->itemText(i);
        return out;
    }
};

TEST_F(RegistTest, RegisteringTypedDestinations) {
    // Baselines for the totals at the end: across all cases four institutions, one department and
    // two doctors are added.
    const QStringList inst0 = Institutions(), dept0 = Departments(), doc0 = Doctors();
    struct Case {
        const char* inst;
        const char* dept;
        const char* doc;
        // An empty message means the case expects no dialog at all, which the count check below
        // enforces.
        const char* message;   // "" none
        QStringList addedInst, addedDept, addedDoc;
    } cases[] = {
        {"", "循環器内科", "田中 健一", "登録する紹介先が入力されていません。", {}, {}, {}},
        {"渋谷中央病院", "循環器内科", "田中 健一", "既に登録されています。", {}, {}, {}},
        {"渋谷中央病院", "", "", "", {}, {}, {}},
        {"港北クリニック", "", "", "紹介先医療機関（港北クリニック）を登録しました。", {S("港北クリニック")}, {}, {}},
        {"港南病院", "", "山本 修", "", {S("港南病院")}, {}, {}},
        {"横浜東病院", "呼吸器内科", "井上 純", "横浜東病院 呼吸器内科\n井上 純 先生　を登録しました。", {S("横浜東病院")},
         {S("呼吸器内科")}, {S("井上 純|呼吸器内科|横浜東病院")}},
        {"渋谷中央病院", "整形外科", "木村 聡", "渋谷中央病院 整形外科\n木村 聡 先生　を登録しました。", {}, {},
         {S("木村 聡|整形外科|渋谷中央病院")}},
        {"O'Hara病院", "", "", "紹介先医療機関（O'Hara病院）を登録しました。", {S("O'Hara病院")}, {}, {}},
    };
    Open(S("1231"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inst + std::string(" ") + c.doc);
        // Snapshots taken per case, so each case's additions are measured against the tables left
        // by the cases before it. For example, the 整形外科 case adds only a doctor, because 渋谷中央病院 is
        // already in the sample's list.
        const QStringList inst = Institutions(), dept = Departments(), doc = Doctors();
        const int shown = dialogs->count();
        w->cboIInst[0]->setEditText(S(c.inst));
        w->cboIInst[1]->setEditText(S(c.dept));
        w->cboIInst[2]->setEditText(S(c.doc));
        // The expected answer is queued before the click so the dialog stub can reply to it.
        if (*c.message) dialogs->expectMessage(plat::vbOK, S(c.message));
        w->cmdRegist->click();
        dialogs->verifyDone();
        if (*c.message) {
            EXPECT_EQ(dialogs->lastMessage(), S(c.message));
            EXPECT_EQ(dialogs->messages().last().icon(), plat::vbExclamation);
        }
        // Exactly one dialog for a message case and none otherwise. This shows that the silent
        // cases, a known institution alone or a new institution with a doctor but no department,
        // register what they can without asking.
        EXPECT_EQ(dialogs->count(), shown + (*c.message ? 1 : 0));
        EXPECT_EQ(Institutions(), inst + c.addedInst);
        EXPECT_EQ(Departments(), dept + c.addedDept);
        EXPECT_EQ(Doctors(), doc + c.addedDoc);
        // The combos keep the texts as typed, apostrophes included, over refilled, unfiltered lists.
        EXPECT_EQ(w->cboIInst[0]->currentText(), S(c.inst));
        EXPECT_EQ(w->cboIInst[2]->currentText(), S(c.doc));
        // Skipped when no institution was typed or when it was already registered. In every other
        // case the combo lists are as long as the full tables, so refilling does not filter them
        // by the typed text.
        if (!QString(S(c.inst)).isEmpty() && QString(S(c.message)) != S("既に登録されています。")) {
            EXPECT_EQ(Items(0).size(), Institutions().size());
            EXPECT_EQ(Items(2).size(), Doctors().size());
        }
    }
    // The name with an apostrophe reached both the table and the refilled list.
    EXPECT_TRUE(Items(0).contains(S("O'Hara病院")));
    EXPECT_EQ(Institutions().size(), inst0.size() + 4);
    EXPECT_EQ(Departments().size(), dept0.size() + 1);
    EXPECT_EQ(Doctors().size(), doc0.size() + 2);
}

// ---- The referral fee ------------------------------------------------------------------

class FeeTest : public PanelFixture {
protected:
    // One row of 受診基本診療 in column order: visit code, chart number, fee code, name, quantity, kind,
    // points.
    struct Booked {
        long visit, karte, code;
        QString name;
        int qty;
        QString kind;
        double points;
    };
    // Ordered by visit code, so index 0 holds the lowest; TheButtonOnTheEditor relies on 103
    // coming before 104.
    std::vector<Booked> Fees() {
        std::vector<Booked> out;
        Server([&](plat::jet::Connection& cn) {
            auto rs = cn.OpenRecordset(S("Select * From 受診基本診療 Order By 受診コード"));
            for (; !rs->EOF_(); rs->MoveNext())
                out.push_back({static_cast<long>(rs->Field(0).toLongLong()), static_cast<long>(rs->Field(1).toLongLong()),
                               static_cast<long>(rs->Field(2).toLongLong()), rs->Field(3).toString(),
                               static_cast<int>(rs->Field(4).toLongLong()), rs->Field(5).toString(), rs->Field(6).toDouble()});
            rs->Close();
        });
        return out;
    }
    // gVisits as the reader leaves it: newest first, then by visit code descending.
    void Visits(const std::vector<letters::VisitEntry>& v) {
        // Slot 0 is left unused and the given entries start at slot 1. The remaining slots stay
        // default entries, which is the empty slot that ends the search in the case for
        // 2024/03/01.
        gL().gVisits.assign(51, letters::VisitEntry{});
        for (size_t i = 0; i < v.size(); ++i) gL().gVisits[i + 1] = v[i];
    }
    void Fee() {
        gL().gReferralFee = letters::ReferralFee{113, S("診療情報提供料(Ⅰ)"), S("医学管理"), 250, 1, 220};
        // Points before this date use the old value; OldPointsBeforeTheSwitchDateAndOnceAVisit
        // varies it.
        gL().gClinic.InsuranceSwitchDate = S("2024/06/01");
    }
};

TEST_F(FeeTest, TheVisitOfTheLettersPatientOnTheLettersDay) {
    Fee();
    // Slot 1 holds 150 (1231, 06/07), slot 2 holds 141 (1232, 06/05), slots 3 and 4 hold 103 and
    // 99 (both 1231, 06/05), then 102 and 101. Tracing "2024/06/05 10:30" for 1231: slot 1 is
    // later and passed, slot 2 belongs to another chart and is skipped, and slot 3 is taken, so
    // the time of day is ignored.
    const std::vector<letters::VisitEntry> list = {{S("2024/06/07"), 150, 1231}, {S("2024/06/05"), 141, 1232},
                                                   {S("2024/06/05"), 103, 1231}, {S("2024/06/05"), 99, 1231},
                                                   {S("2024/05/08"), 102, 1231}, {S("2024/04/10"), 101, 1231}};
    const struct {
        const char* date;
        long karte;
        long visit;   // 0: the no-visit message
        const char* shownDate;
    } cases[] = {
        {"2024/06/05 10:30", 1231, 103, ""},   // the higher code of the patient's two visits that day
        {"2024/06/05", 1232, 141, ""},         // the other member's own visit
        {"2024/05/08", 1231, 102, ""},         // later dates passed
        {"2024/06/06", 1231, 0, "2024/6/6"},   // an earlier date ends the search
        {"2024/06/07", 1232, 0, "2024/6/7"},   // another member's visit on the day is never taken
        {"2024/03/01", 1231, 0, "2024/3/1"},   // the empty slot ends it
        {"2024/04/10", 1232, 0, "2024/4/10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date + std::string(" ") + std::to_string(c.karte));
        // Cleared so that the previous case's booking cannot produce the already-booked message
        // instead.
        Server([](plat::jet::Connection& cn) { cn.Execute(S("Delete From 受診基本診療")); });
        Visits(list);
        if (c.visit) {
            dialogs->expectMessage(plat::vbOK, S("診療情報提供料(Ⅰ) を算定しました。\nダイナミクスで合計ボタンを押して下さい。"));
        } else {
            // The date in the message has no leading zeros, e.g. 2024/06/06 is shown as 2024/6/6.
            dialogs->expectMessage(plat::vbOK, S(c.shownDate) + S(" の受診がありません。"));
        }
        letters::Rtn_CalcFee(S(c.date), false, c.karte);
        dialogs->verifyDone();
        // The booked message and the no-visit message both use the information icon.
        EXPECT_EQ(dialogs->messages().last().icon(), plat::vbInformation);
        const auto fees = Fees();
        if (c.visit) {
            ASSERT_EQ(fees.size(), 1u);
            EXPECT_EQ(fees[0].visit, c.visit);
            EXPECT_EQ(fees[0].karte, c.karte);
            EXPECT_EQ(fees[0].code, 113);
            EXPECT_EQ(fees[0].name, S("診療情報提供料(Ⅰ)"));
            EXPECT_EQ(fees[0].qty, 1);
            EXPECT_EQ(fees[0].kind, S("医学管理"));
        } else {
            EXPECT_TRUE(fees.empty());
        }
    }
}

TEST_F(FeeTest, OldPointsBeforeTheSwitchDateAndOnceAVisit) {
    Fee();
    // 220.5 is exact in a float, so EXPECT_DOUBLE_EQ against the double 220.5 holds.
    gL().gReferralFee.OldPoints = 220.5f;
    const struct {
        const char* date;
        const char* switchDate;
        double points;
    } cases[] = {{"2024/05/31", "2024/06/01", 220.5}, {"2024/06/01", "2024/06/01", 250}, {"2024/06/02", "2024/06/01", 250},
                 {"2024/05/31", "2024/6/1", 220.5},    {"2024/05/31", "", 250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " / " + c.switchDate);
        Server([](plat::jet::Connection& cn) { cn.Execute(S("Delete From 受診基本診療")); });
        Visits({{S(c.date), 200, 1231}});
        gL().gClinic.InsuranceSwitchDate = S(c.switchDate);
        dialogs->expectMessage(plat::vbOK, S("を算定しました。"));
        letters::Rtn_CalcFee(S(c.date), false, 1231);
        ASSERT_EQ(Fees().size(), 1u);
        EXPECT_DOUBLE_EQ(Fees()[0].points, c.points);
    }
    // A second time for the same visit: no second row.
    dialogs->expectMessage(plat::vbOK, S("診療情報提供料(Ⅰ) は既に算定済みです。"));
    // The last case left a booking for 2024/05/31, so this call finds it and adds no row.
    letters::Rtn_CalcFee(S("2024/05/31"), false, 1231);
    dialogs->verifyDone();
    EXPECT_EQ(Fees().size(), 1u);
    // The text drops a trailing ".0" and gives 0.1f as "0.1" rather than its longer float
    // expansion.
    EXPECT_EQ(letters::Rtn_SingleText(220.5f), S("220.5"));
    EXPECT_EQ(letters::Rtn_SingleText(250.0f), S("250"));
    EXPECT_EQ(letters::Rtn_SingleText(0.1f), S("0.1"));
}

TEST_F(FeeTest, TheButtonOnTheEditor) {
    Open(S("1231"));   // the sample's fee list gives the fee; the letter of 2024/06/05 10:30 is shown
    EXPECT_EQ(gL().gReferralFee.Code, 113);
    dialogs->expectMessage(plat::vbOK, S("診療情報提供料(Ⅰ) を算定しました。"));
    w->cmdCalculation->click();
    auto fees = Fees();
    ASSERT_EQ(fees.size(), 1u);
    EXPECT_EQ(fees[0].visit, 103);
    // Visit 103 of 2024/06/05 is booked at 250 points; the letter of 123-2 below gets 220 for its
    // earlier visit.
    EXPECT_EQ(fees[0].points, 250);
    // The new-letter row: nothing booked.
    UserSelectRow(1);
    // The new-letter row has no stored letter, so the button asks for a save and books nothing.
    dialogs->expectMessage(plat::vbOK, S("先にデータを保存して下さい。"));
    w->cmdCalculation->click();
    // The letter of 123-2 on 2024/05/08: her own visit.
    UserSelectRow(3);
    ASSERT_EQ(w->grdMatrixD->textMatrix(3, 3), S("123-2"));
    dialogs->expectMessage(plat::vbOK, S("を算定しました。"));
    w->cmdCalculation->click();
    dialogs->verifyDone();
    fees = Fees();
    ASSERT_EQ(fees.size(), 2u);
    EXPECT_EQ(fees[1].visit, 104);
    EXPECT_EQ(fees[1].points, 220);
    // Booking does not mark the letter as edited.
    EXPECT_FALSE(w->mDirty);
}

// The No case must run first, because it books nothing; the Yes case then saves and books, and the
// closing already-booked check depends on that booking.
TEST_F(FeeTest, UnsavedEditsAreSavedFirstOrNothingIsBooked) {
    // The letter of 2024/06/05 10:30 is shown; its date is typed over with 2024/05/08 09:00, a
    // day with a visit of his own, and not saved.
    Open(S("1231"));
    const QString booked = S("診療情報提供料(Ⅰ) を算定しました。");
    const struct {
        int answer;                // to the save question
        const char* storedDate;    // the letter's row afterwards
        long visit;                // booked visit, 0 none
    } cases[] = {{plat::vbNo, "2024/06/05 10:30", 0}, {plat::vbYes, "2024/05/08 09:00", 102}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        w->txtIDate->setText(S("2024/05/08 09:00"));
        ASSERT_TRUE(w->mDirty);
        dialogs->expectMessage(c.answer, S("データを保存します。よろしいですか。"));
        if (c.visit) dialogs->expectMessage(plat::vbOK, booked);
        w->cmdCalculation->click();
        dialogs->verifyDone();
        // A No answer leaves the edit unsaved and the stored row unchanged; Yes stores the typed
        // date and books visit 102, the patient's own visit of 2024/05/08.
        EXPECT_EQ(w->mDirty, c.answer == plat::vbNo);
        const auto fees = Fees();
        ASSERT_EQ(fees.size(), c.visit ? 1u : 0u);
        if (c.visit) {
            EXPECT_EQ(fees[0].visit, c.visit);
        }
        EXPECT_EQ(w->grdMatrixD->textMatrix(w->grdMatrixD->row(), 2), S(c.storedDate));
    }
    // Saved and booked: once per visit.
    dialogs->expectMessage(plat::vbOK, S("診療情報提供料(Ⅰ) は既に算定済みです。"));
    w->cmdCalculation->click();
    dialogs->verifyDone();
    EXPECT_EQ(Fees().size(), 1u);
}

// Only the 診療情報提供料 Ⅰ names match, whether written with a Roman numeral, a full-width １ or an ASCII
// 1; the Ⅱ name and a name missing the prefix do not. With several rows the first match in list
// order is taken: code 3, although row 4 also matches.
TEST_F(FeeTest, TheFeeRowOfTheFeeList) {
    const struct {
        std::vector<const char*> names;
        long code;   // the row taken (codes from 1 in list order), 0 none
    } cases[] = {
        {{"診療情報提供料(Ⅰ)"}, 1},
        {{"診療情報提供料（１）"}, 1},
        {{"診療情報提供料1"}, 1},
        {{"診療情報提供料(Ⅱ)"}, 0},
        {{"情報提供料(Ⅰ)"}, 0},
        {{"診療情報提供料(Ⅱ)", "再診料1", "診療情報提供料(Ⅰ)", "診療情報提供料（１）"}, 3},
        {{}, 0},
    };
    for (const auto& c : cases) {
        Server([&c](plat::jet::Connection& cn) {
            cn.Execute(S("Delete From 基本診療料リスト"));
            long code = 1;
            // Codes are numbered from 1 in list order, so the expected code is the position of the
            // matching name.
            for (const char* n : c.names) fixtures::AddFee(cn, {code++, S(n), S("医学管理"), 250, 1, 220});
        });
        std::unique_ptr<plat::jet::Connection> cn;
        ASSERT_TRUE(letters::Rtn_SystemDbOpen(cn));
        letters::Rtn_ReadReferralFee(cn.get());
        cn->Close();
        EXPECT_EQ(gL().gReferralFee.Code, c.code);
        // With no fee row read, Rtn_CalcFee refuses with the not-registered message; the final
        // check confirms that no case booked anything.
        if (c.code == 0) {
            dialogs->expectMessage(plat::vbOK, S("診療情報提供料(1) が基本診療マスタに登録されていません。"));
            letters::Rtn_CalcFee(S("2024/06/05"), false, 1231);
            dialogs->verifyDone();
        }
    }
    EXPECT_TRUE(Fees().empty());
}

} // namespace
