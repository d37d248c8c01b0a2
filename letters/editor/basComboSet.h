#pragma once
// The destination lists of the editor's three destination combos, and the referral-fee row.
#include "platform/Jet.h"

#include <QString>

class QComboBox;

namespace letters {

// Empties the combo's list and fills it from the destination lists: kind 1 institutions,
// 2 departments (of the institution when one is given), 3 doctors (of the institution and
// department given). The list's text is emptied with it.
void Rtn_FillDestCombo(QComboBox* combo, short kind, const QString& institution, const QString& department);
// "〒" & postal code & "　" & address of the institution in 紹介先1リスト (a Null part empty),
// or "〒" when it is not listed.
QString Rtn_GetDestAddress(const QString& institution);
// gReferralFee from 基本診療料リスト; the caller owns the open connection and its errors.
void Rtn_ReadReferralFee(plat::jet::Connection* cn);

} // namespace letters
