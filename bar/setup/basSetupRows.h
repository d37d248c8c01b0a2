#pragma once
// The tools of the clinic set-up as rows of the provisioning step, and the driver's block order.
#include "bar/setup/basSetupStep.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <vector>

namespace setup {

// One block of the set-up in the driver's order. run is empty for a block whose tool is not
// provisioned by this version.
struct BlockSlot {
    int order = 0;
    QString key;         // tool key ("" for the options-database links)
    QString tool;        // what the tool is
    std::function<void(Run&)> run;
};
const std::vector<BlockSlot>& Rtn_SetupBlocks();

// The rows of the card-reader and image tools, the measurement, health-check, guidance and
// front-desk tools.
const ToolRow& Rtn_SetupRow(const QString& key);

// A password as the image viewer's settings keep it: "%", the count, then "%" and the code of
// each character (double-byte characters as negative codes, each "-" written "F"); "%0" for "".
QString Rtn_EncodeCharCodes(const QString& text);

// The card reader's option rows (ESeqNo 155 to 157, 162, 163) on its database.
void Rtn_CardReaderOptionRows(Run& run, const QString& key, const QString& cardReaderDb, const QString& ownImageDb);
// The migration of the old shared database into the card reader's open database: links,
// its two statements in one transaction, the links removed again; the rename once the database
// is closed (a name taken already: it fails silently and the next run migrates again).
void Rtn_MigrateOldSharedDb(Run& run, const QString& key, plat::jet::Connection& cn);

// Names written as UTF-8 literals, as a list (the tables and folders of the rows).
QStringList Rtn_NameList(std::initializer_list<const char*> names);

// A row whose settings file names its database (item 0 of its copies) in [System] SystemDB.
ToolRow Rtn_SystemDbRow(const QString& key, const char* role, const QString& folder, FolderVariant variant,
                        std::vector<CopyItem> copies, const QString& ini, const QStringList& tables);

// The rows of the reservation, card-issue, further, letter-program, certificate, stock,
// finger-scan and change-machine tools and of the tools built for particular clinics.
std::vector<ToolRow> Rtn_MoreSetupRows();
// The tool keys of the tools built for particular clinics, in the order their blocks run.
QStringList Rtn_ClinicToolKeys();

// The old shared database from which the reservation lists are migrated: under its own name,
// else under its migrated name; "" when neither exists.
QString Rtn_ReservationListsSource(const QString& serverFolder);
// The sort number of an old list ID as an expression of the statement.
QString Rtn_SortNoExpression(const QString& idColumn);
// The migration of the reservation comments and times into the card-issue tool's open database,
// in one transaction of its own; the source takes its second migrated name once the database is
// closed.
void Rtn_MigrateReservationLists(Run& run, const QString& key, plat::jet::Connection& cn);
// Drops the links of names whose flag is set, each failure passed over.
void DropLinks(plat::jet::Connection& cn, const QStringList& names, const bool* linked);
// The change-machine tool's two link passes into its local database, each open with Shift held.
void Rtn_ChangeMachineLinks(Run& run, const QString& key, const QString& localDb, const QString& serverToolDb);
// The options database's five tables, and their links for company "C000" (rebuilt when missing).
const QStringList& Rtn_OptionsDbTables();
void Rtn_OptionsDbLinks(Run& run);

} // namespace setup
