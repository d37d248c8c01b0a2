#pragma once
// Readers of the Dynamics patient, clinic and doctors (through their links in the letter
// database), and the age and era-date routines the editor and the printing share.
#include "letters/editor/basMain.h"

#include <QString>

namespace letters {

// A list control as the doctor reader fills it.
class ListTarget {
public:
    virtual ~ListTarget() = default;
    virtual void clear() = 0;
    virtual void addItem(const QString& text) = 0;
};

// Fills gDynaPatient for the chart number (KarteNo -1 when not found or the database cannot
// be opened), and the family's visits and summaries (emptied when not found).
void Rtn_ReadPatient(long karteNo);
// Fills p from the row of 患者マスター of the chart number; p is left as it is when there is none.
void Rtn_ReadPatientRow(plat::jet::Connection& cn, long karteNo, DynaPatient& p);
// Fills gClinic from the first row of 医院情報 and sets gReplyTemplate.
void Rtn_ReadClinicInfo(plat::jet::Connection* cn);
// An empty first item, then 医師名 of every row of 医師リスト.
void Rtn_FillDoctorList(plat::jet::Connection* cn, ListTarget& list);
// Age in whole years as text; "" when the birth or a given reference date is no date.
QString Rtn_CalcAge(const QString& birth, const QString& asOf = QString());
// The date formatted with the era calendar, 令和 supplied after 2019/04/30 when the era table
// does not know it; the text unchanged when it is no date or the formatting fails.
QString Rtn_FormatWareki(const QString& date, const QString& format);

// Whether the configured code names this clinic (an empty code names none).
bool ClinicCodeMatches(const QString& configured);

} // namespace letters
