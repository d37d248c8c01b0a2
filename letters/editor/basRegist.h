#pragma once
// The two buttons that work from the letter into Dynamics: registering a destination typed by
// hand into the destination lists ("紹介先登録"), and booking the referral fee on the patient's
// visit of the letter's date ("提供料算定").
#include <QString>

#include <array>

class QComboBox;

namespace letters {

// Adds the institution, department and doctor of the three combos to the destination lists
// where they are missing, with the message of what was added; then refills the three lists
// unfiltered and puts the texts back as typed. True when the lists were refilled.
bool Rtn_RegistDestination(const std::array<QComboBox*, 3>& combos);

// Books gReferralFee on the visit of the chart number karteNo on the date of dateText (the
// stored date of the selected letter), once per visit; newLetterRow: the letter list's
// new-letter row is selected.
void Rtn_CalcFee(const QString& dateText, bool newLetterRow, long karteNo);

// A date value's text as "yyyy/mm/dd"; a text that is no date comes back unchanged.
QString Rtn_DayKey(const QString& text);

// The shortest decimal text that reads back as the same single-precision number.
QString Rtn_SingleText(float value);

} // namespace letters
