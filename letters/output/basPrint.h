#pragma once
// Letter printing and export through the Excel letter templates: layout 1 (the letter, the
// report and the reply) and layout 2, filled from gLetter, the letter's own patient, the
// clinic and the options, then printed once or saved into the 帳票 folder and shown.
#include "letters/editor/basMain.h"

#include <QString>

namespace letters {

// Geometry of layout 1's text sections.
constexpr int kSectionCount = 6;
constexpr int kSectionFirstRow = 21;
constexpr int kSectionRows = 300;
constexpr int kSectionColumn = 9;
constexpr int kFrameRows = 100;
constexpr double kTextRowHeight = 13.5;
constexpr double kClosingRowHeight = 0.75;

// Mode "Print" or "Export".
void Rtn_PrintLetter1(const QString& mode);
void Rtn_PrintLetter2(const QString& mode);

// The name of the letter in the printer's queue: the document and the chart number
// ("診療情報提供書 123-4"; a report "診療報告書 …", a reply "御返事 …").
QString Rtn_LetterJobTitle();
// 帳票\診療情報提供書-<PersonalID>-<yyyymmdd>.xls in the program's folder.
QString Rtn_LetterOutputFile();
// The patient of gLetter.PersonalID read from Dynamics (KarteNo -1 when not found);
// gDynaPatient and the panel's lists stay as they are.
DynaPatient Rtn_ReadLetterPatient();
// The names of the six sections as the checks name them (index 1..6).
QString Rtn_SectionName(int i);

} // namespace letters
