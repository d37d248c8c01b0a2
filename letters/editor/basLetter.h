#pragma once
// The letter store: the letter table 診療情報提供書データ, reading, testing, inserting, updating
// and deleting the current letter gLetter, the family query, and the four field checks.
#include "letters/editor/basMain.h"

#include <QString>

namespace letters {

inline const QString kLetterTable = QStringLiteral("診療情報提供書データ");

// Reads the row of (gLetter.PersonalID, gLetter.IDate) into gLetter; no row empties it.
void Rtn_ReadLetter();
// Whether a row with that key exists. With unreadable given, a read that fails for a cause the
// person can act on (the database held elsewhere, access refused) shows it, sets *unreadable
// and returns false; without it, and for any other error, the fatal-error box.
bool Rtn_LetterExists(const QString& personalId, const QString& iDate, bool* unreadable = nullptr);
// Inserts (isNew) or updates the letter of gLetter in one transaction; true when stored.
// An update whose row is gone inserts the letter instead. An insert meeting an existing key
// shows "日付 <date> の情報は既に登録済みです。" and returns false; nothing is written then.
// A database held elsewhere, a full disk or a read-only folder rolls the transaction back,
// shows the cause and returns false; any other error ends the program (fatal-error box).
bool Rtn_WriteLetter(bool isNew);
// Deletes the row of (gLetter.PersonalID, gLetter.IDate); false (the cause shown) when the
// database could not be written for one of the causes above.
bool Rtn_DeleteLetter();
// The statement listing the letters of the family of a chart number as shown ("123-4"),
// newest first.
QString Rtn_FamilyQuerySql(const QString& shownKarteNo);

// An input control as the checks see it.
class TextControl {
public:
    virtual ~TextControl() = default;
    virtual QString text() const = 0;
    virtual void setFocus() = 0;
};

bool Rtn_CheckRequired(TextControl& c, const QString& name);
bool Rtn_CheckMaxLength(TextControl& c, const QString& name, short n);
bool Rtn_CheckDateInput(TextControl& c, const QString& name);

} // namespace letters
