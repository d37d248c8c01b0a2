#pragma once
// The tools of the clinic set-up as rows of the provisioning step, and the driver's block order.
#include "bar/setup/basSetupStep.h"

#include <QString>
#include <functional>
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
// statements and link removal in the caller's transaction; the rename after its commit.
void Rtn_MigrateOldSharedDb(Run& run, const QString& key, plat::jet::Connection& cn);

} // namespace setup
