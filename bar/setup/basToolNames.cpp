#include "bar/setup/basToolNames.h"

#include "bar/startup/basRenkei.h"
#include "bar/startup/basToolKey.h"

namespace toolnames {

QString CardReaderFolder() { return Rtn_ToolFolderName(QStringLiteral("S-2-14a")); }
QString SchemaDrawFolder() { return Rtn_ToolFolderName(QStringLiteral("S-2-1a")); }
QString MeasureFolder() {
    // The watcher's folder is "<measurement folder>\<watcher>": its parent.
    const QString watcher = Rtn_ToolFolderName(QStringLiteral("S-2-5a"));
    const int cut = static_cast<int>(watcher.lastIndexOf(QLatin1Char('\\')));
    return cut > 0 ? watcher.left(cut) : watcher;
}
QString HealthCheckFolder() { return Rtn_HealthCheckFolder(); }
QString GuidanceFolder() { return Rtn_ToolFolderName(QStringLiteral("F-1-8")); }
QString FrontDeskFolder() { return Rtn_ToolFolderName(QStringLiteral("F-1-19a")); }

QString CardReaderToolDb() { return QStringLiteral("CardReader.mdb"); }
QString MeasureToolDb() { return QStringLiteral("Measurement.mdb"); }
QString HealthCheckToolDb() { return QStringLiteral("HealthCheck.mdb"); }
QString GuidanceToolDb() { return QStringLiteral("Guidance.mdb"); }
QString FrontDeskToolDb() { return QStringLiteral("FrontDesk.mdb"); }
QString ImageFilingDb() { return Rtn_ImageFilingDbName(); }

QString ImageFilingToolIni() { return Rtn_ImageFilingToolIni(); }
QString CardReaderToolIni() { return QStringLiteral("CardReader.ini"); }
QString CardImageImportIni() { return QStringLiteral("CardImageImport.ini"); }
QString CardGalleryToolIni() { return QStringLiteral("CardGallery.ini"); }
QString SchemaDrawToolIni() { return QStringLiteral("SchemaDrawing.ini"); }
QString SchemaViewToolIni() { return QStringLiteral("FindingsSchema.ini"); }
QString MeasureWatchToolIni() { return QStringLiteral("MeasureWatcher.ini"); }
QString MeasureImportToolIni() { return QStringLiteral("MeasureImporter.ini"); }
QString HealthCheckToolIni() { return QStringLiteral("HealthCheck.ini"); }
QString GuidanceToolIni() { return QStringLiteral("Guidance.ini"); }
QString FrontDeskToolIni() { return QStringLiteral("FrontDesk.ini"); }

QString OldSharedDb() { return QStringLiteral("VekCommon.mdb"); }
QString MigratedName(const QString& path) {
    QString p = path;
    const int at = static_cast<int>(p.lastIndexOf(QStringLiteral(".mdb")));
    if (at < 0) return p + QStringLiteral("（移行済み）");
    return p.insert(at, QStringLiteral("（移行済み）"));
}

} // namespace toolnames
