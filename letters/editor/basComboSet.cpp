/*
 * Fills the editor's destination combos from the system database, builds an institution's
 * postal-code-and-address line, and loads the referral-fee row into the global letter state. The
 * combo filler and the address lookup each open their own connection with Rtn_SystemDbOpen, close
 * it with Rtn_DbClose, and pass any plat::Error to Rtn_ErrorEnd. Rtn_ReadReferralFee works on the
 * caller's open connection and catches nothing, so its errors reach the caller.
 */
#include "letters/editor/basComboSet.h"

#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "letters/editor/basMain.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStringList>

namespace letters {

namespace {

// Turns the UTF-8 Japanese literals of the statements and texts below into QString.
QString S(const char* s) { return QString::fromUtf8(s); }

} // namespace

void Rtn_FillDestCombo(QComboBox* combo, short kind, const QString& institution, const QString& department) {
    std::unique_ptr<plat::jet::Connection> cn;
    // A failed open is always reported as the Jet file-not-found number with its standard text,
    // whatever made the open fail.
    if (!Rtn_SystemDbOpen(cn)) Rtn_ErrorEnd(plat::Error(plat::err::JetFileNotFound, plat::StandardErrorText(plat::err::JetFileNotFound)));
    try {
        // Holds back the combo's signals for the clear, the fill and the final index change, so no
        // change handler runs mid-fill; the blocker ends with the try scope, also when an error is
        // thrown.
        const QSignalBlocker block(combo);
        combo->clear();
        const QString& inst = institution;
        const QString& dept = department;
        QString sql;
        // Kind 2 with an institution lists the departments of that institution's doctors, one each
        // through Group By; any kind other than 1 or 2 takes the doctor branch.
        if (kind == 1) {
            sql = S("Select 紹介先 From 紹介先1リスト Order By 紹介先");
        } else if (kind == 2) {
            sql = inst.isEmpty() ? S("Select 紹介先科 From 紹介先2リスト")
                                 : S("Select 紹介科 From 紹介先先生リスト Where 所属 = ") + Rtn_SqlText(inst) + S(" Group By 紹介科");
        } else {
            QStringList where;
            // Each given filter adds one condition joined with And; with both empty the doctor
            // list is unfiltered.
            if (!inst.isEmpty()) where << S("所属 = ") + Rtn_SqlText(inst);
            if (!dept.isEmpty()) where << S("紹介科 = ") + Rtn_SqlText(dept);
            sql = S("Select 紹介先先生 From 紹介先先生リスト");
            if (!where.isEmpty()) sql += S(" Where ") + where.join(S(" And "));
        }
        auto rs = cn->OpenRecordset(sql, plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        // The list is handed to the combo in one piece, not an insert per row.
        QStringList items;
        // A Null field becomes an empty entry through Rtn_NullToStr rather than being skipped.
        for (; !rs->EOF_(); rs->MoveNext()) items << Rtn_NullToStr(rs->Field(0));
        combo->addItems(items);
        rs->Close();
        Rtn_DbClose(cn);
        // Index -1 leaves no item chosen and the edit text empty.
        combo->setCurrentIndex(-1);
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

QString Rtn_GetDestAddress(const QString& institution) {
    std::unique_ptr<plat::jet::Connection> cn;
    if (!Rtn_SystemDbOpen(cn)) Rtn_ErrorEnd(plat::Error(plat::err::JetFileNotFound, plat::StandardErrorText(plat::err::JetFileNotFound)));
    try {
        // Starting with the postal mark alone means an unlisted institution gives just "〒".
        QString result = S("〒");
        auto rs = cn->OpenRecordset(S("Select 郵便番号, 住所 From 紹介先1リスト Where 紹介先 = ") + Rtn_SqlText(institution),
                                    plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        if (!rs->EOF_()) result += Rtn_NullToStr(rs->Field(0)) + S("　") + Rtn_NullToStr(rs->Field(1));
        rs->Close();
        Rtn_DbClose(cn);
        return result;
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

void Rtn_ReadReferralFee(plat::jet::Connection* cn) {
    // Code is zeroed first, so when no row matches, Code reads 0 while the other fields keep their
    // earlier values.
    ReferralFee& f = gL().gReferralFee;
    f.Code = 0;
    auto rs = cn->OpenRecordset(S("Select * From 基本診療料リスト"), plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
    for (; !rs->EOF_(); rs->MoveNext()) {
        const QString name = Rtn_NullToStr(rs->Field(S("基本診療項目")));
        // A row matches when its name holds a "one" in any of three forms (Ⅰ, １ or 1) and also 提供,
        // 情報 and 診療 in any order; the first match in recordset order wins through the break.
        const bool one = name.contains(S("Ⅰ")) || name.contains(S("１")) || name.contains(S("1"));
        if (!(one && name.contains(S("提供")) && name.contains(S("情報")) && name.contains(S("診療")))) continue;
        // Null numbers read as 0 through Rtn_NullToZero; the casts narrow them to the struct's
        // field types.
        f.Code = static_cast<long>(Rtn_NullToZero(rs->Field(S("基本診療コード"))).toLongLong());
        f.Name = name;
        f.Kind = Rtn_NullToStr(rs->Field(S("区分")));
        f.Points = static_cast<float>(Rtn_NullToZero(rs->Field(S("診療料"))).toDouble());
        f.Quantity = static_cast<short>(Rtn_NullToZero(rs->Field(S("数量"))).toLongLong());
        f.OldPoints = static_cast<float>(Rtn_NullToZero(rs->Field(S("旧点数"))).toDouble());
        break;
    }
    rs->Close();
}

} // namespace letters
