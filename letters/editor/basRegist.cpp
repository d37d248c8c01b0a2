/*
 * Writes from the letter into Dynamics tables through one connection to the letter database per
 * press. Rtn_RegistDestination adds the missing parts of a typed destination to the three
 * destination lists and then refills the combos; Rtn_CalcFee inserts the gReferralFee row into
 * 受診基本診療 for the visit it finds in gVisits. Both open the connection with Rtn_SystemDbOpen and end
 * the program through Rtn_ErrorEnd when it does not open. Both close it before showing any
 * message, and pass write errors to Rtn_WriteFailedOrEnd. Rtn_DayKey gives the yyyy/mm/dd text
 * that the visit search and the insurance-date comparison use for ordering.
 */
#include "letters/editor/basRegist.h"

#include "common/basDate.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "letters/editor/basComboSet.h"
#include "letters/editor/basMain.h"
#include "platform/Dialogs.h"

#include <QComboBox>

#include <charconv>
#include <memory>

namespace letters {

namespace {

// A UTF-8 literal as QString; the Japanese texts and SQL names below are written this way.
QString S(const char* s) { return QString::fromUtf8(s); }

// A text as an SQL literal, through Rtn_SqlText, for the statements built below.
QString Lit(const QString& text) { return Rtn_SqlText(plat::Value(text)); }

// A letter database that cannot be opened is fatal here: the program ends with the standard Jet
// file-not-found error.
[[noreturn]] void NotOpened() {
    Rtn_ErrorEnd(plat::Error(plat::err::JetFileNotFound, plat::StandardErrorText(plat::err::JetFileNotFound)));
}

// True when the query returns at least one row; it reads with a read-only, forward-only cursor and
// closes it before returning.
bool Listed(plat::jet::Connection& cn, const QString& sql) {
    auto rs = cn.OpenRecordset(sql, plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
    const bool any = !rs->EOF_();
    rs->Close();
    return any;
}

} // namespace

// Drops any time of day, so two stored values of the same day give equal keys; the zero-padded
// yyyy/mm/dd form makes text order the same as date order.
QString Rtn_DayKey(const QString& text) {
    QDateTime dt;
    if (!common::ParseDate(text, &dt)) return text;
    return common::FormatDateTime(dt, S("yyyy/mm/dd"));
}

// std::to_chars without a format gives the shortest text that reads back to the same float; 64
// bytes hold any float.
QString Rtn_SingleText(float value) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf));
}

bool Rtn_RegistDestination(const std::array<QComboBox*, 3>& combos) {
    const QString& title = gL().gMsgTitle;
    const QString inst = combos[0]->currentText();
    const QString dept = combos[1]->currentText();
    const QString doc = combos[2]->currentText();
    // Only the institution is required; an empty department or doctor is simply not registered.
    if (inst.isEmpty()) {
        plat::MsgBox(S("登録する紹介先が入力されていません。"), plat::vbExclamation, title);
        return false;
    }
    std::unique_ptr<plat::jet::Connection> cn;
    if (!Rtn_SystemDbOpen(cn)) NotOpened();
    // The messages of what was registered wait until the database is closed.
    QStringList done;
    try {
        // A doctor counts as listed only under the same department and institution, so the same
        // name under another department becomes a new row.
        const bool instListed = Listed(*cn, S("Select 紹介先 From 紹介先1リスト Where 紹介先 = ") + Lit(inst));
        const bool deptListed = Listed(*cn, S("Select 紹介先科 From 紹介先2リスト Where 紹介先科 = ") + Lit(dept));
        const bool docListed = Listed(*cn, S("Select 紹介先先生 From 紹介先先生リスト Where 紹介先先生 = ") + Lit(doc) +
                                               S(" And 紹介科 = ") + Lit(dept) + S(" And 所属 = ") + Lit(inst));
        // With all three already present there is nothing to insert; the connection is closed
        // before the message.
        if (instListed && deptListed && docListed) {
            Rtn_DbClose(cn);
            plat::MsgBox(S("既に登録されています。"), plat::vbExclamation, title);
            return false;
        }
        if (!instListed) {
            cn->Execute(S("Insert Into 紹介先1リスト (紹介先) Values (") + Lit(inst) + S(")"));
            // The institution message shows only when no doctor was typed; with a doctor, the
            // doctor message below names the institution too.
            if (doc.isEmpty()) done << S("紹介先医療機関（") + inst + S("）を登録しました。");
        }
        if (!dept.isEmpty() && !deptListed)
            cn->Execute(S("Insert Into 紹介先2リスト (紹介先科) Values (") + Lit(dept) + S(")"));
        // A doctor is registered only together with a department; a doctor typed without one is
        // neither inserted nor reported.
        if (!dept.isEmpty() && !doc.isEmpty() && !docListed) {
            cn->Execute(S("Insert Into 紹介先先生リスト (紹介先先生, 紹介科, 所属) Values (") + Lit(doc) + S(", ") + Lit(dept) +
                        S(", ") + Lit(inst) + S(")"));
            done << inst + S(" ") + dept + S("\n") + doc + S(" 先生　を登録しました。");
        }
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        // The destination lists of Dynamics held by another computer (or a full or read-only
        // disk): what is typed stays in the combos, and a second press adds what is missing.
        Rtn_DbClose(cn);
        // Inserts that succeeded before the failure are still reported.
        for (const QString& t : done) plat::MsgBox(t, plat::vbExclamation, title);
        Rtn_WriteFailedOrEnd(e, S("登録"), true);
        return false;
    }
    for (const QString& t : done) plat::MsgBox(t, plat::vbExclamation, title);
    // The lists are refilled without a filter, and the typed texts are then set back into the edit
    // fields.
    Rtn_FillDestCombo(combos[0], 1, QString(), QString());
    Rtn_FillDestCombo(combos[1], 2, QString(), QString());
    Rtn_FillDestCombo(combos[2], 3, QString(), QString());
    combos[0]->setEditText(inst);
    combos[1]->setEditText(dept);
    combos[2]->setEditText(doc);
    return true;
}

// Refusals in order: no fee row known, the new-letter row selected, no visit on that day, fee
// already booked.
void Rtn_CalcFee(const QString& dateText, bool newLetterRow, long karteNo) {
    const LetterState& s = gL();
    const ReferralFee& fee = s.gReferralFee;
    const QString& title = s.gMsgTitle;
    if (fee.Code == 0) {
        plat::MsgBox(S("診療情報提供料(1) が基本診療マスタに登録されていません。"), plat::vbInformation, title);
        return;
    }
    if (newLetterRow) {
        plat::MsgBox(S("先にデータを保存して下さい。"), plat::vbInformation, title);
        return;
    }
    const QString d = Rtn_DayKey(dateText);
    // The visit of the letter's own patient on that day: the list is newest first, then by
    // visit code descending, so the first match has the higher code.
    const VisitEntry* visit = nullptr;
    // Slot 0 is skipped. The scan stops at the first empty slot, at a zero visit code, or at a day
    // older than d, since the list is newest first. For example, with visits on d for another
    // family member and then for karteNo, the second one matches.
    for (size_t i = 1; i < s.gVisits.size(); ++i) {
        const VisitEntry& v = s.gVisits[i];
        const QString day = v.JDate.isEmpty() ? QString() : Rtn_DayKey(v.JDate);
        if (day.isEmpty() || v.VisitCode == 0 || day < d) break;
        if (day == d && v.KarteNo == karteNo) {
            visit = &v;
            break;
        }
    }
    if (!visit) {
        QDateTime dt;
        // The missing day is shown as yyyy/m/d when d parses as a date, otherwise as it stands.
        const QString shown = common::ParseDate(d, &dt) ? common::FormatDateTime(dt, S("yyyy/m/d")) : d;
        plat::MsgBox(shown + S(" の受診がありません。"), plat::vbInformation, title);
        return;
    }
    std::unique_ptr<plat::jet::Connection> cn;
    if (!Rtn_SystemDbOpen(cn)) NotOpened();
    try {
        // One booking per visit: an existing row with this visit code and fee code refuses the
        // press.
        if (Listed(*cn, S("Select 受診コード From 受診基本診療 Where 受診コード = ") + QString::number(visit->VisitCode) +
                            S(" And 基本診療コード = ") + QString::number(fee.Code))) {
            Rtn_DbClose(cn);
            plat::MsgBox(fee.Name + S(" は既に算定済みです。"), plat::vbInformation, title);
            return;
        }
        // A day before the clinic's insurance switch date takes OldPoints; with no switch date, or
        // on or after it, Points is used. Both sides are yyyy/mm/dd keys compared as text.
        const QString switchDay = s.gClinic.InsuranceSwitchDate.isEmpty() ? QString() : Rtn_DayKey(s.gClinic.InsuranceSwitchDate);
        const float points = !switchDay.isEmpty() && d < switchDay ? fee.OldPoints : fee.Points;
        // Values in this order: visit code, chart number, fee code, fee name, quantity, kind,
        // points. They fill the columns that Rtn_GetFieldList lists for 受診基本診療, in its order.
        cn->Execute(S("Insert Into 受診基本診療 (") + Rtn_GetFieldList(cn.get(), S("受診基本診療")) + S(") Values (") +
                    QString::number(visit->VisitCode) + S(", ") + QString::number(visit->KarteNo) + S(", ") +
                    QString::number(fee.Code) + S(", ") + Lit(fee.Name) + S(", ") + QString::number(fee.Quantity) + S(", ") +
                    Lit(fee.Kind) + S(", ") + Rtn_SingleText(points) + S(")"));
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_DbClose(cn);
        // Nothing typed is at stake for this press, hence inputKept false.
        Rtn_WriteFailedOrEnd(e, S("算定"), false);
        return;
    }
    plat::MsgBox(fee.Name + S(" を算定しました。") + S("\n") + S("ダイナミクスで合計ボタンを押して下さい。"), plat::vbInformation,
                 title);
}

} // namespace letters
