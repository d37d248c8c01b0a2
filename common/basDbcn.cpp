#include "common/basDbcn.h"

#include "common/Globals.h"
#include "common/basFunction.h"

#include <QStringList>

QString Rtn_BuildConnectString(const QString& kind, const QString& path, const QString& password) {
    QString s = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;");
    QString pw;
    bool withPassword = false;
    if (kind == QLatin1String("Dynamics") || kind == QLatin1String("Env") || kind == ReservationToolDb ||
        kind == QLatin1String("F-1-98")) {
        // no password
    } else if (kind == QLatin1String("S-2-14a")) {
        pw = Rtn_DecodeCharCodes(password);
        withPassword = true;
    } else if (kind == QLatin1String("DynL0010") || kind == ImageFilingDb) {
        pw = password;
        withPassword = true;
    } else {
        return s;   // an unknown kind: no data source, so the open fails
    }
    s += QStringLiteral("Data Source=") + path + QLatin1Char(';');
    if (withPassword) s += QStringLiteral("Jet OLEDB:Database Password=") + pw + QLatin1Char(';');
    return s;
}

bool Rtn_DbOpenByKind(std::unique_ptr<plat::jet::Connection>& cn, const QString& kind, const QString& path,
                      const QString& password) {
    QString connect;
    try {
        cn = std::make_unique<plat::jet::Connection>();
        connect = Rtn_BuildConnectString(kind, path, password);
    } catch (const plat::Error& e) {
        common::Fatal(e);
    }
    try {
        cn->Open(connect);
    } catch (const plat::Error&) {
        return false;
    }
    return true;
}

void Rtn_DbClose(std::unique_ptr<plat::jet::Connection>& cn) {
    try {
        if (cn && cn->State() != plat::jet::adStateClosed) {
            cn->Close();
            cn.reset();
        }
    } catch (...) {
        // closing never reports anything
    }
}

QString Rtn_GetFieldList(plat::jet::Connection* cn, const QString& table) {
    if (!cn) return QString();
    try {
        // The names come from the table's definition: no row is read, so a large table costs
        // nothing and keeps no writer of the database waiting.
        QString name = table.trimmed();
        if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))) name = name.mid(1, name.size() - 2);
        QStringList names;
        for (const auto& c : cn->Columns(name)) names << c.name;
        return names.join(QStringLiteral(", "));
    } catch (...) {
        return QString();
    }
}

bool Rtn_IsBusyError(const plat::Error& e) {
    switch (e.number()) {
    case 3008:   // the table is opened exclusively by another user
    case 3045:   // the file is already in use
    case 3218:   // currently locked
    case 3260:   // locked by another user
    case 3262:   // the table cannot be locked: in use by another
        return true;
    default:
        return false;
    }
}

QString Rtn_WriteFailureCause(const plat::Error& e) {
    switch (e.number()) {
    case 61:     // disk full (a file)
    case 3026:   // disk full (a database)
        return QStringLiteral("ディスクの空き容量が不足しています。");
    case 70:     // permission denied
    case 3027:   // the database is read-only
    case 3051:   // the file cannot be opened for writing
        return QStringLiteral("アクセスが拒否されました。");
    default:
        break;
    }
    return Rtn_IsBusyError(e) ? e.text() : QString();
}
