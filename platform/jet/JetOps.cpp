// The database-wide operations the programs ask of Access and of the engine: creating,
// copying a table between databases, delimited-text export, deleting a table, compacting,
// and whether a database is in use.
#include "platform/jet/JetCore.h"
#include "platform/FileWriter.h"
#include "platform/Cp932.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>

namespace plat::jet::detail {
void InitializeDatabase(sqlite3* db, const QString& password);
}

namespace plat::jet {

using namespace detail;

void CreateDatabase(const QString& winPath, const QString& password) {
    const QString local = QFileInfo(plat::ToLocal(winPath)).absoluteFilePath();
    if (QFileInfo::exists(local)) throw MakeError(3204);
    if (!QFileInfo(QFileInfo(local).absolutePath()).isDir()) throw MakeError(3044, plat::WinParent(winPath));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(local.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        QFile::remove(local);
        throw MakeError(3044, winPath);
    }
    try {
        rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        InitializeDatabase(db, password);
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throw FromSqlite(db, rc);
    } catch (...) {
        sqlite3_close_v2(db);
        QFile::remove(local);
        throw;
    }
    sqlite3_close_v2(db);
}

void TransferTable(const QString& fromDbWinPath, const QString& fromTable, const QString& toDbWinPath,
                   const QString& toTable, const QString& fromPassword, const QString& toPassword) {
    Connection from, to;
    from.OpenPath(fromDbWinPath, fromPassword);
    if (!from.TableExists(fromTable)) throw MakeError(3011, fromTable);
    std::vector<ColumnDef> cols = from.Columns(fromTable);
    to.OpenPath(toDbWinPath, toPassword);
    if (to.TableExists(toTable)) throw MakeError(3010, toTable);
    auto rs = from.OpenRecordset(QStringLiteral("SELECT * FROM [") + fromTable + QLatin1Char(']'));
    to.BeginTrans();
    try {
        to.CreateTable(toTable, cols);
        auto out = to.OpenRecordset(QStringLiteral("SELECT * FROM [") + toTable + QLatin1Char(']'), adOpenKeyset,
                                    adLockOptimistic);
        for (; !rs->EOF_(); rs->MoveNext()) {
            out->AddNew();
            for (int i = 0; i < rs->FieldCount(); ++i) {
                const Value v = rs->Field(i);
                if (!v.isNull()) out->SetField(rs->FieldName(i), v);
            }
            out->Update();
        }
        to.CommitTrans();
    } catch (...) {
        to.RollbackTrans();
        throw;
    }
}

namespace {

QString CsvField(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Empty:
    case Value::Kind::Null: return QString();
    case Value::Kind::Text: {
        QString s = v.toString();
        s.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + s + QLatin1Char('"');
    }
    case Value::Kind::Date: {
        const QDateTime d = v.toDateTime();
        return d.date().toString(QStringLiteral("yyyy/MM/dd")) + QLatin1Char(' ') + d.time().toString(QStringLiteral("H:mm:ss"));
    }
    default: return v.toString();
    }
}

} // namespace

void ExportDelimited(const QString& dbWinPath, const QString& tableOrQuery, const QString& csvWinPath, bool header,
                     const QString& password) {
    Connection cn;
    cn.OpenPath(dbWinPath, password);
    if (!cn.TableExists(tableOrQuery)) throw MakeError(3011, tableOrQuery);
    auto rs = cn.OpenRecordset(QStringLiteral("SELECT * FROM [") + tableOrQuery + QLatin1Char(']'));
    QString text;
    if (header) {
        QStringList names;
        for (int i = 0; i < rs->FieldCount(); ++i) names << CsvField(Value(rs->FieldName(i)));
        text += names.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    for (; !rs->EOF_(); rs->MoveNext()) {
        QStringList fields;
        for (int i = 0; i < rs->FieldCount(); ++i) fields << CsvField(rs->Field(i));
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    const QString local = plat::ToLocal(csvWinPath);
    if (!QFileInfo(QFileInfo(local).absolutePath()).isDir()) throw MakeError(3044, plat::WinParent(csvWinPath));
    if (!plat::TryWriteWholeFileLocal(local, plat::cp932::Encode(text))) throw MakeError(3051, csvWinPath);
}

void DeleteTable(const QString& dbWinPath, const QString& table, const QString& password) {
    Connection cn;
    cn.OpenPath(dbWinPath, password);
    cn.DropTable(table);
}

void CompactDatabase(const QString& fromWinPath, const QString& toWinPath, const QString& password) {
    const QString to = QFileInfo(plat::ToLocal(toWinPath)).absoluteFilePath();
    if (QFileInfo::exists(to)) throw MakeError(3204);
    if (!QFileInfo(QFileInfo(to).absolutePath()).isDir()) throw MakeError(3044, plat::WinParent(toWinPath));
    Connection cn;
    cn.OpenPath(fromWinPath, password);   // checks the file and its password
    sqlite3_stmt* st = nullptr;
    sqlite3* db = nullptr;
    // A second plain handle does the copy, outside the connection's own schema set-up.
    const QString from = QFileInfo(plat::ToLocal(fromWinPath)).absoluteFilePath();
    int rc = sqlite3_open_v2(from.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 3000);
        RegisterFunctions(db);
        rc = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &st, nullptr);
    }
    if (rc == SQLITE_OK) {
        const QByteArray target = to.toUtf8();
        sqlite3_bind_text(st, 1, target.constData(), static_cast<int>(target.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        const Error e = FromSqlite(db, rc);
        sqlite3_finalize(st);
        sqlite3_close_v2(db);
        QFile::remove(to);
        throw e;
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
}

bool IsInUse(const QString& dbWinPath) {
    const QFileInfo fi(plat::ToLocal(dbWinPath));
    const QString lock = fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".ldb"));
    if (!QFileInfo(lock).isFile()) return false;
    // Entries of processes of this computer that ended without closing do not count.
    QFile f(lock);
    if (!f.open(QIODevice::ReadOnly)) return true;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty()) return true;
    for (const QString& l : lines) {
        const QStringList parts = l.trimmed().split(QLatin1Char('\t'));
        if (parts.size() != 2) return true;
        bool ok = false;
        const qint64 pid = parts[1].toLongLong(&ok);
        if (!ok) return true;
        if (parts[0] != QSysInfo::machineHostName()) return true;
        if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) return true;
    }
    return false;
}

} // namespace plat::jet
