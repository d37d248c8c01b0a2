#pragma once
// The family's visits, summaries and the letter-comment kinds read from Dynamics, and the
// text widths of letters and summaries (a half-width character one column, any other two).
#include "letters/editor/basMain.h"

#include <QString>
#include <QStringList>

namespace letters {

// gVisits, gFirstVisitDate and gVisitIndex for the family base*10 .. base*10+9; base -1 only
// clears. ownKarteNo, when given, also sets gPatientFirstVisitDate (that patient's oldest
// visit among all visits read).
void Rtn_ReadVisits(long base, plat::jet::Connection* cn, long ownKarteNo = -1);
void Rtn_ReadSummaries(long base, plat::jet::Connection* cn);
void Rtn_ReadCommentKinds(plat::jet::Connection* cn);

// Display width in half-width columns; a character without a cp932 form counts 2.
short Rtn_TextWidth(const QString& text);
// The longest leading part of width at most n, but at least one character (a character wider
// than the row takes a row of its own, so a caller that cuts until nothing is left always moves
// on); rest receives the remainder ("" when everything fitted).
QString Rtn_CutByWidth(const QString& text, short n, QString& rest);
// Rows of at most 84 columns at positions 1..count (position 0 holds ""); returns count.
short Rtn_WrapLines(const QString& text, QStringList& rows);

} // namespace letters
