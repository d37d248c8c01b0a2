#pragma once
// Database connections by kind (module basDbcn): the connection string of each kind of
// database the bar opens, opening and closing a connection, and a table's column list for
// insert statements that name every column.
#include "platform/Error.h"
#include "platform/Jet.h"

#include <QString>
#include <memory>

// The two kinds whose texts are this system's own choice; every caller uses these.
inline const QString ReservationToolDb = QStringLiteral("ReservationTool");
inline const QString ImageFilingDb = QStringLiteral("ImageFiling");
inline const QString& kReservationToolDb = ReservationToolDb;
inline const QString& kImageFilingDb = ImageFilingDb;

// The connection string of a kind (kinds compared exactly, with case): the provider part,
// "Data Source=<path>;" for every known kind, and "Jet OLEDB:Database Password=<password>;"
// for the kinds with a password. "S-2-14a" takes the password as a char-code list and
// decodes it (throws plat::Error on a malformed list).
QString Rtn_BuildConnectString(const QString& kind, const QString& path, const QString& password);

// Puts a new connection into cn and opens it for the kind. False (no message) when the open
// fails; cn then holds a closed connection. An error before the open (a malformed char-code
// list) goes to the program's fatal-error routine.
bool Rtn_DbOpenByKind(std::unique_ptr<plat::jet::Connection>& cn, const QString& kind, const QString& path,
                      const QString& password);

// Closes and releases an open connection; a closed one stays in cn. Never reports anything.
void Rtn_DbClose(std::unique_ptr<plat::jet::Connection>& cn);

// The table's column names in the table's own order, joined by ", "; "" on any failure.
QString Rtn_GetFieldList(plat::jet::Connection* cn, const QString& table);

// Why a write did not reach a database or file, in the person's words, for the causes a person
// can act on: a full disk, access refused (a read-only folder, file or disk), or the database
// held by another computer (the engine's text names it). "" for every other error, which stays
// an unexpected one.
QString Rtn_WriteFailureCause(const plat::Error& e);
// Whether the error is the database being held by another program (its lock numbers).
bool Rtn_IsBusyError(const plat::Error& e);
