#pragma once
// The writers of the patient tables of the tool databases: each adds the patient of
// gOutPatient when his chart number is not in the table yet and updates his row otherwise.
// Any database error is raised (plat::Error) for the patient output to report.
#include "bar/startup/basType.h"
#include "platform/Jet.h"

#include <QDateTime>
#include <QString>
#include <utility>
#include <vector>

// tblMasPersonal of the exam-management and image-viewer databases (key PersonalID, a text).
bool Rtn_WritePersonal(plat::jet::Connection& db);
// tblMasPatient of the reservation database (key KarteNo, a number); empty values never
// overwrite what the row holds.
bool Rtn_WriteReservationPatient(plat::jet::Connection& db);
// PER of the fitness database (key pcode, a number).
bool Rtn_WriteFitness(plat::jet::Connection& db);
// The same for a patient given: what a run writes on another thread, where gOutPatient is the
// window's.
bool Rtn_WritePersonal(plat::jet::Connection& db, const PatientRecord& p);
bool Rtn_WriteReservationPatient(plat::jet::Connection& db, const PatientRecord& p);
bool Rtn_WriteFitness(plat::jet::Connection& db, const PatientRecord& p);

// Statements of the writers and of the output history.
namespace bridges::sql {
// A text as an SQL text literal (quotes doubled; the empty text as ''), or the word Null.
QString Text(const QString& s);
QString TextOrNull(const QString& s);
// A date and time as a #…# literal.
QString Date(const QDateTime& t);
// Column = literal pairs, in order.
using Assignments = std::vector<std::pair<QString, QString>>;
// Updates the row of the key, or adds it with the key and the values.
void Write(plat::jet::Connection& db, const QString& table, bool exists, const QString& keyColumn, const QString& keyLiteral,
           const Assignments& values);

// The same with values bound to "?" parameters: the texts of a table's statements stay the same
// from row to row, so the engine prepares each once and binds only the values. Values keep
// their meaning as written (a text into a date column is read as a date, a date is stored as
// one, a Null value writes Null).
using Values = std::vector<std::pair<QString, plat::Value>>;
// Whether the table holds a row of the key.
bool KeyExists(plat::jet::Connection& db, const QString& table, const QString& keyColumn, const plat::Value& key);
// Updates the row of the key (nothing to write: nothing happens), or adds it with the key and
// the values.
void WriteRow(plat::jet::Connection& db, const QString& table, bool exists, const QString& keyColumn,
              const plat::Value& key, const Values& values);
// A date and time to the second, as a #…# literal would give it.
QDateTime Seconds(const QDateTime& t);
} // namespace bridges::sql
