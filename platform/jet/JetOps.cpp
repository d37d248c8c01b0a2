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

// Refuses a file that already exists (3204) and a missing folder (3044, naming the Windows
// parent), so creation never overwrites anything or makes folders. A failed open or set-up removes
// the file, so only a fully set-up database stays behind.
void CreateDatabase(const QString& winPath, const QString& password) {
    SettleReads();
    const QString local = QFileInfo(plat::ToLocal(winPath)).absoluteFilePath();
    if (QFileInfo::exists(local)) throw MakeError(3204);
    if (!QFileInfo(QFileInfo(local).absolutePath()).isDir()) throw MakeError(3044, plat::WinParent(winPath));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(SqliteName(local).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, VfsName());
    if (rc != SQLITE_OK) {
        // SQLite can hand back a handle even when the open fails, and it must still be closed; any
        // file the attempt made is then removed.
        sqlite3_close_v2(db);
        QFile::remove(local);
        throw MakeError(3044, winPath);
    }
    try {
        // The set-up runs inside one transaction, so the new file holds either the complete
        // initial schema or nothing that was committed.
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

// Copies a table's definition and then its rows into another database. The source table must exist
// (3011) and the target name must be free (3010); both are checked before anything is written.
void TransferTable(const QString& fromDbWinPath, const QString& fromTable, const QString& toDbWinPath,
                   const QString& toTable, const QString& fromPassword, const QString& toPassword) {
    Connection from, to;
    from.OpenPath(fromDbWinPath, fromPassword);
    if (!from.TableExists(fromTable)) throw MakeError(3011, fromTable);
    std::vector<ColumnDef> cols = from.Columns(fromTable);
    to.OpenPath(toDbWinPath, toPassword);
    if (to.TableExists(toTable)) throw MakeError(3010, toTable);
    auto rs = from.OpenRecordset(QStringLiteral("SELECT * FROM [") + fromTable + QLatin1Char(']'));
    // The new table and all its rows are written under one transaction of the target, so any
    // failure rolls back the partial copy as a whole.
    to.BeginTrans();
    try {
        to.CreateTable(toTable, cols);
        auto out = to.OpenRecordset(QStringLiteral("SELECT * FROM [") + toTable + QLatin1Char(']'), adOpenKeyset,
                                    adLockOptimistic);
        for (; !rs->EOF_(); rs->MoveNext()) {
            out->AddNew();
            for (int i = 0; i < rs->FieldCount(); ++i) {
                const Value v = rs->Field(i);
                // Null fields are left unset rather than written, and each value is set by its
                // field name, not its position.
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

// Empty and Null become an empty field. Texts are quoted with inner quotes doubled, so a"b becomes
// "a""b". Dates use yyyy/MM/dd and an hour without a leading zero, e.g. 9:05:00. Every other kind
// is written by toString and left unquoted.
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

// Builds the whole text in memory, with CRLF after each line and commas between fields, then
// encodes it as CP932 and writes it in one call. A failed write is 3051.
void ExportDelimited(const QString& dbWinPath, const QString& tableOrQuery, const QString& csvWinPath, bool header,
                     const QString& password) {
    Connection cn;
    cn.OpenPath(dbWinPath, password);
    if (!cn.TableExists(tableOrQuery)) throw MakeError(3011, tableOrQuery);
    auto rs = cn.OpenRecordset(QStringLiteral("SELECT * FROM [") + tableOrQuery + QLatin1Char(']'));
    QString text;
    if (header) {
        QStringList names;
        // Header names go through CsvField as texts, so they are quoted just like text values.
        for (int i = 0; i < rs->FieldCount(); ++i) names << CsvField(Value(rs->FieldName(i)));
        text += names.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    for (; !rs->EOF_(); rs->MoveNext()) {
        QStringList fields;
        for (int i = 0; i < rs->FieldCount(); ++i) fields << CsvField(rs->Field(i));
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    const QString local = plat::ToLocal(csvWinPath);
    // The target folder is checked only after every row has been read. A missing folder is 3044
    // and names the Windows parent.
    if (!QFileInfo(QFileInfo(local).absolutePath()).isDir()) throw MakeError(3044, plat::WinParent(csvWinPath));
    if (!plat::TryWriteWholeFileLocal(local, plat::cp932::Encode(text))) throw MakeError(3051, csvWinPath);
}

void DeleteTable(const QString& dbWinPath, const QString& table, const QString& password) {
    Connection cn;
    cn.OpenPath(dbWinPath, password);
    cn.DropTable(table);
}

// Writes a compacted copy with VACUUM INTO. The target must not exist yet and its folder must
// exist.
void CompactDatabase(const QString& fromWinPath, const QString& toWinPath, const QString& password) {
    const QString to = QFileInfo(plat::ToLocal(toWinPath)).absoluteFilePath();
    if (QFileInfo::exists(to)) throw MakeError(3204);
    if (!QFileInfo(QFileInfo(to).absolutePath()).isDir()) throw MakeError(3044, plat::WinParent(toWinPath));
    Connection cn;
    // The connection stays open for the whole copy.
    cn.OpenPath(fromWinPath, password);   // checks the file and its password
    sqlite3_stmt* st = nullptr;
    sqlite3* db = nullptr;
    // A second plain handle does the copy, outside the connection's own schema set-up.
    const QString from = QFileInfo(plat::ToLocal(fromWinPath)).absoluteFilePath();
    int rc = sqlite3_open_v2(SqliteName(from).constData(), &db, SQLITE_OPEN_READONLY, VfsName());
    if (rc == SQLITE_OK) {
        // Waits up to 3000 ms for locks held by other handles before the statement fails.
        sqlite3_busy_timeout(db, 3000);
        RegisterFunctions(db);
        rc = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &st, nullptr);
    }
    if (rc == SQLITE_OK) {
        const QByteArray target = SqliteName(to);
        sqlite3_bind_text(st, 1, target.constData(), static_cast<int>(target.size()), SQLITE_TRANSIENT);
        // VACUUM INTO finishes with SQLITE_DONE, which counts as success here.
        rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) {
        // The error is built before the handle is closed because FromSqlite reads it from the
        // handle. A partly written target is then removed.
        const Error e = FromSqlite(db, rc);
        sqlite3_finalize(st);
        sqlite3_close_v2(db);
        QFile::remove(to);
        throw e;
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
}

namespace {

// Copies a file that is no database byte for byte through the one writer.
void CopyRaw(const QString& from, plat::WholeFileWriter& out) {
    // Copying stops when read returns 0 or less.
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) throw Error(err::PermissionDenied, StandardErrorText(err::PermissionDenied) + QStringLiteral(" (") + from + QLatin1Char(')'));
    // A 1 MiB buffer is reused for every chunk.
    QByteArray buf(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = in.read(buf.data(), buf.size())) > 0;) out.Write(buf.constData(), n);
}

} // namespace

void CopyDatabase(const QString& fromWinPath, const QString& toWinPath, bool overwrite) {
    SettleReads();
    const QString from = QFileInfo(plat::ToLocal(fromWinPath)).absoluteFilePath();
    const QString to = QFileInfo(plat::ToLocal(toWinPath)).absoluteFilePath();
    if (!QFileInfo(from).isFile()) throw MakeError(3024, fromWinPath);
    if (!overwrite && QFileInfo::exists(to)) throw Error(err::FileExists, StandardErrorText(err::FileExists) + QStringLiteral(" (") + toWinPath + QLatin1Char(')'));
    if (from == to) throw Error(err::FileExists, StandardErrorText(err::FileExists) + QStringLiteral(" (") + toWinPath + QLatin1Char(')'));
    plat::WholeFileWriter out(to);
    if (!from.endsWith(QStringLiteral(".mdb"), Qt::CaseInsensitive)) {
        CopyRaw(from, out);
        out.Commit(!overwrite);
        return;
    }
    // Read under a shared lock of the engine: a transaction that a writer left in the journal
    // when it ended is rolled back first, and no commit lands while the bytes are read. The
    // bytes are read through the engine's own handle of the file (a second handle of this
    // process, once closed, would drop the engine's locks on it).
    sqlite3* db = nullptr;
    // Read-write comes first so that a transaction left in the journal can be rolled back; if that
    // open fails, read-only is tried instead.
    int rc = sqlite3_open_v2(SqliteName(from).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, VfsName());
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        db = nullptr;
        rc = sqlite3_open_v2(SqliteName(from).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, VfsName());
    }
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 3000);
        // BEGIN followed by a read takes the shared lock that is held for the whole copy.
        rc = sqlite3_exec(db, "BEGIN; SELECT count(*) FROM main.sqlite_master;", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_NOTADB) {   // not one of the engine's files: its bytes as they are
        sqlite3_close_v2(db);
        CopyRaw(from, out);
        out.Commit(!overwrite);
        return;
    }
    if (rc != SQLITE_OK) {
        // A file that stays busy or locked past the timeout becomes 3260; any other failure is
        // translated from SQLite's code.
        Error e = rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? MakeError(3260, fromWinPath) : FromSqlite(db, rc);
        sqlite3_close_v2(db);
        throw e;
    }
    try {
        sqlite3_file* f = nullptr;
        // The bytes are read through this handle's own file object rather than a new QFile.
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f || !f->pMethods)
            throw MakeError(3024, fromWinPath);
        sqlite3_int64 size = 0;
        if (f->pMethods->xFileSize(f, &size) != SQLITE_OK) throw Error(57, StandardErrorText(57) + QStringLiteral(" (") + fromWinPath + QLatin1Char(')'));
        QByteArray buf(1 << 20, Qt::Uninitialized);
        for (sqlite3_int64 at = 0; at < size;) {
            // Each read is the smaller of 1 MiB and what remains. A 2.5 MiB file is read as 1 MiB,
            // then 1 MiB, then 0.5 MiB.
            const int n = static_cast<int>(std::min<sqlite3_int64>(buf.size(), size - at));
            if (f->pMethods->xRead(f, buf.data(), n, at) != SQLITE_OK)
                throw Error(57, StandardErrorText(57) + QStringLiteral(" (") + fromWinPath + QLatin1Char(')'));
            out.Write(buf.constData(), n);
            at += n;
        }
        out.Commit(!overwrite);
    } catch (...) {
        // Nothing was written, so ROLLBACK only releases the shared lock before the handle is
        // closed.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
}

// Asks the lock file only whether a slot is held and skips collecting host names.
bool IsInUse(const QString& dbWinPath) { return ProbeLock(QFileInfo(plat::ToLocal(dbWinPath)).absoluteFilePath(), false).inUse; }

// The computers whose slots in the lock file are held; the list is empty when none are.
QStringList InUseBy(const QString& dbWinPath) { return ProbeLock(QFileInfo(plat::ToLocal(dbWinPath)).absoluteFilePath(), true).hosts; }

} // namespace plat::jet
