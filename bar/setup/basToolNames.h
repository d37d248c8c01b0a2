#pragma once
// Names of the tool family's installation that the clinic set-up provisions: the folders on the
// server beside the Dynamics server database, the tools' databases and settings files, and the
// old shared database. Folder names are those of the key-to-folder table (basToolKey); the
// image viewer's files and the address book's database are those that their readers use.
#include <QString>

namespace toolnames {

// Server folder names (under <server folder>vek\).
QString CardReaderFolder();      // "S-2-14a", "S-2-14b"
QString SchemaDrawFolder();      // "S-2-1a"
QString MeasureFolder();         // parent of the measurement watcher's and importer's folders
QString HealthCheckFolder();     // "S-2-12" with CheckUp 0
QString GuidanceFolder();        // "F-1-8"
QString FrontDeskFolder();       // "F-1-19a"

// Tool databases (item 0 of their copy lists).
QString CardReaderToolDb();
QString MeasureToolDb();
QString HealthCheckToolDb();
QString GuidanceToolDb();
QString FrontDeskToolDb();
// The image filing system's image database, and the name of its copies on the server.
QString ImageFilingDb();

// Settings files, each in its tool's folder.
QString ImageFilingToolIni();    // the image viewer's settings ([Connection] DBPath, PassWord)
QString CardReaderToolIni();
QString CardImageImportIni();
QString CardGalleryToolIni();
QString SchemaDrawToolIni();
QString SchemaViewToolIni();
QString MeasureWatchToolIni();
QString MeasureImportToolIni();
QString HealthCheckToolIni();
QString GuidanceToolIni();
QString FrontDeskToolIni();

// The old shared database of the tool family in <server folder>vek\, and the name it takes
// once migrated ("（移行済み）" before ".mdb").
QString OldSharedDb();
QString MigratedName(const QString& path);

} // namespace toolnames
