#pragma once
// The database engine: Jet/Access databases stood in for by SQLite files that keep their
// names (".mdb"). The classes follow ADO (Connection, Recordset) closely enough that the
// program logic reads like the original; DAO table definitions and the Access automation
// operations the programs use are functions of Connection and of this namespace.
//
// Errors are plat::Error with Jet's numbers (3011 object not found, 3024 file not found,
// 3031 not a valid password …), never raw SQLite errors. A full disk is 3026 (also where it
// shows as a failed write, sync or new journal); a read-only file, disk or folder (no journal
// can be made) 3027; a database another program keeps busy 3260, its text naming that database
// and, where its lock file tells, the computer that holds it. A path too long even for the short
// form the engine opens long paths by is 3044.
//
// Access SQL as Jet reads it: TOP n keeps the rows tied with the n-th (with Order By);
// DISTINCTROW over a join gives each row of the table its fields come from once;
// "Select … Into T From …" makes and fills T; "Delete T.* From T Inner Join U On …" deletes
// rows of T; "PARAMETERS [name] Type;" and "?" take values given as Params; #m/d# is a day of
// this year. Texts compare, sort, group and match (Like) in the Japanese order: without regard
// to case, kana type or width, with voiced marks, kanji in JIS order. A text longer than its
// column raises 3163; dates outside the years 100 to 9999 raise 5.
#include "platform/Value.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace plat::jet {

class Recordset;
struct DbFile;   // an open database file, shared by the connections on it

// Jet column types, as declared and kept per column.
enum class ColType { Text, Memo, Byte, Integer, Long, Single, Double, Currency, DateTime, YesNo, Counter, Binary };

struct ColumnDef {
    QString name;
    ColType type = ColType::Text;
    int size = 255;          // Text only
    bool required = false;
    bool primaryKey = false;
};

struct TableInfo {
    QString name;
    bool isLink = false;     // MSysObjects Type 6
    bool isQuery = false;    // a stored query
    QString connect;         // "MS Access;DATABASE=<path>;" for a link
    QString sourceTable;     // for a link
};

// ADO cursor and lock types (values as ADO numbers them).
enum CursorType : int { adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3 };
enum LockType : int { adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3, adLockBatchOptimistic = 4 };
enum ObjectState : int { adStateClosed = 0, adStateOpen = 1 };
// DAO Database.Execute options (the only one the programs use).
enum ExecuteOption : int { dbFailOnError = 128 };

// A value given to a parameter of a statement, so that a value never becomes part of the SQL
// text. A parameter is either a "?" in the statement (the unnamed ones take the unnamed
// values in order) or a name declared in a "PARAMETERS [name] Type, …;" clause (bound by
// that name, without regard to case). A parameter left without a value raises 3061.
struct Param {
    QString name;              // empty: the next "?"
    Value value;
};
using Params = std::vector<Param>;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // ADO: ConnectionString property, then Open. The string is the one the programs build:
    // "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<Windows path>;[Jet OLEDB:Database Password=<pw>;]".
    // Throws plat::Error: unknown provider or no data source, missing file (3024), wrong or
    // missing password (3031), a file that is not a database. Never creates a file.
    void Open(const QString& connectionString);
    // Opens by path directly; password may be empty.
    void OpenPath(const QString& winPath, const QString& password = QString());
    // DAO DBEngine.OpenDatabase(path, False, False, connect): connect is "" or ";PWD=<password>;"
    // (keys without regard to case; other keys are ignored). Errors as OpenPath.
    void OpenDatabase(const QString& winPath, const QString& connect = QString());
    void Close();                         // harmless when closed
    int State() const;                    // adStateClosed / adStateOpen
    QString Path() const;                 // Windows path of the open database

    // ADO Connection.Execute: runs a statement that returns no rows (Access SQL) as a whole or
    // not at all; returns the rows affected.
    long Execute(const QString& sql);
    long Execute(const QString& sql, const Params& params);
    // DAO Database.Execute. Without dbFailOnError an Insert or Update writes the rows it can
    // and passes over the rows the table refuses (a duplicate key, a missing required value, a
    // text longer than its column) without an error, as DAO does; with dbFailOnError it is all
    // or nothing, like Execute. A statement that cannot run at all (a missing table or column,
    // a syntax error) raises its error either way. Returns the rows written (RecordsAffected).
    long DaoExecute(const QString& sql, int options = 0, const Params& params = {});
    // Whether a select yields at least one row: its prepared statement stepped once and reset
    // at once, without a recordset (nothing is read beyond the first row, no read lock is kept).
    // Errors as OpenRecordset's; a statement that is not a select raises 3129.
    bool HasRow(const QString& select, const Params& params = {});
    // Opens a recordset on a statement, a table name or a stored query's name (a stored query
    // with parameters takes their values from params).
    std::unique_ptr<Recordset> OpenRecordset(const QString& sqlOrTable, int cursor = adOpenForwardOnly,
                                             int lock = adLockReadOnly);
    std::unique_ptr<Recordset> OpenRecordset(const QString& sqlOrTable, int cursor, int lock, const Params& params);

    // A transaction locks only the files it uses: this database from its first statement on one
    // of its own tables, a linked database from its first write there (a writer of a database
    // it only links to never waits for it). What it writes in several files commits together
    // or not at all.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();                 // harmless without a transaction
    bool InTransaction() const;
    // Runs job on another thread and returns at once: opening a database, writing its rows and
    // committing them wait for the disk, which on a share can take seconds. Jobs run one after
    // another in the order they were handed; a job after one that failed does not run. Until
    // they are all over the connection is theirs: every other use of it (a statement, a
    // recordset, a transaction, InTransaction, Close, the destructor, AnyTransactionOpen's look
    // at it) waits for them first, and the first use that can raise raises the first failure
    // (a rollback and a close take back what it left instead). Inside a job the connection is
    // used as on any thread. Raises at once a failure of earlier jobs not raised yet.
    void RunOffThread(std::function<void(Connection&)> job);
    // Commits the transaction in progress, every level of it, as a job of RunOffThread.
    void CommitTransOffThread();
    // Waits at most waitMs (negative: as long as it takes) for the jobs of RunOffThread; false
    // while one is still under way, true once they are over (the first failure raised here).
    bool AwaitOffThread(int waitMs = -1);
    // The jobs handed and not over yet.
    int JobsOffThread() const;

    // DAO table definitions.
    std::vector<TableInfo> Tables() const;               // local tables, links and queries, not system ones
    bool TableExists(const QString& name) const;          // case-insensitive, as Jet
    std::vector<ColumnDef> Columns(const QString& table) const;  // in table order (through links too)
    void CreateTable(const QString& name, const std::vector<ColumnDef>& cols);
    void DropTable(const QString& name);                  // table, link or query; 3011 when missing
    // CreateTableDef + Connect + SourceTableName + TableDefs.Append.
    void CreateLink(const QString& name, const QString& connect, const QString& sourceTable);
    void RefreshLink(const QString& name);                // 3024/3011 when the source is gone
    // A stored query (QueryDef); it may declare parameters ("PARAMETERS …;").
    void CreateQuery(const QString& name, const QString& accessSql);

private:
    friend class Recordset;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A forward-only read-only recordset reads its rows as they are asked for; it lets SQLite's read
// lock go as soon as anything else of the engine runs on its thread, the program returns to its
// event loop or a few milliseconds have passed (its remaining rows then read into memory), so
// no writer waits on one left half read. Its rows are those of the moment it opened; a move
// back or a search reads the rows passed again: under the same lock while it still holds it,
// else (after its last row, or once let go by the clock or the event loop) by running the
// statement again. The other kinds read every row when they open.
class Recordset {
public:
    ~Recordset();
    bool EOF_() const;
    bool BOF_() const;
    // Every recordset is client-side (the programs' connections set cursor location 3), so the
    // count is known from the start, forward-only ones included (one that reads its rows as they
    // are asked for reads the rest to count them); deleted rows do not count.
    long RecordCount() const;
    void MoveNext();
    void MovePrevious();
    void MoveFirst();
    void MoveLast();
    int FieldCount() const;
    QString FieldName(int index) const;
    ColType FieldType(int index) const;
    int FieldIndex(const QString& name) const;      // -1 when no such field (case-insensitive)
    Value Field(const QString& name) const;         // 3265 when no such field
    Value Field(int index) const;
    void SetField(const QString& name, const Value& v);
    void SetField(int index, const Value& v);
    void AddNew();
    void Edit();                          // DAO; ADO edits in place without it
    void Update();
    void CancelUpdate();
    void Delete();
    void Requery();
    void Close();
    int State() const;

    // DAO Find methods on a dynaset: criteria is an Access expression over the recordset's
    // fields ("[氏名] = ? And 受診日 >= ?"); its values are best given as params. FindFirst and
    // FindLast search from an end, FindNext and FindPrevious from the current row. Found: that
    // row becomes current and NoMatch() is false. Not found: NoMatch() is true and the current
    // row stays where it was. Returns !NoMatch(). A criteria that cannot be read raises 3075
    // (3070 for a name that is no field).
    bool FindFirst(const QString& criteria, const Params& params = {});
    bool FindLast(const QString& criteria, const Params& params = {});
    bool FindNext(const QString& criteria, const Params& params = {});
    bool FindPrevious(const QString& criteria, const Params& params = {});
    bool NoMatch() const;

private:
    friend class Connection;
    Recordset();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// DAO OpenDatabase(path, False, False, connect): the connect string's ";PWD=<password>;" part
// (if any) is the database password; the other parts are ignored.
void OpenDao(Connection& cn, const QString& winPath, const QString& connect);
// Creates a new, empty database file (DAO CreateDatabase); fails when the file exists.
void CreateDatabase(const QString& winPath, const QString& password = QString());
// Access automation operations.
// DoCmd.TransferDatabase acImport/acExport: copies a table (definition and rows; a link is
// copied as its data) from one database into another under a new name.
void TransferTable(const QString& fromDbWinPath, const QString& fromTable, const QString& toDbWinPath,
                   const QString& toTable, const QString& fromPassword = QString(), const QString& toPassword = QString());
// DoCmd.TransferText acExportDelim: a table or stored query as comma-separated cp932 text
// with a header line, texts in double quotes.
void ExportDelimited(const QString& dbWinPath, const QString& tableOrQuery, const QString& csvWinPath,
                     bool header = true, const QString& password = QString());
// DoCmd.DeleteObject acTable.
void DeleteTable(const QString& dbWinPath, const QString& table, const QString& password = QString());
// DBEngine.CompactDatabase: from one file into a new one.
void CompactDatabase(const QString& fromWinPath, const QString& toWinPath, const QString& password = QString());
// Copies a database file (File.Copy of Jet's tools) with only what is committed in it: a
// transaction that a writer left unfinished when it ended is rolled back first, and no commit
// lands while the file is read. The target takes its new content whole or not at all (without
// overwrite it must not exist: 58). A file that is no database ("*.mdb" of another program, or
// any other name) is copied byte for byte. Throws plat::Error with the cause: 3024 no source,
// 61 disk full, 70 cannot be written, 76 no folder, 3260 locked.
void CopyDatabase(const QString& fromWinPath, const QString& toWinPath, bool overwrite);
// True while a program has the database open: its lock file (".ldb") beside it has a slot held
// by a live process, of this computer or another (an entry left by a program that ended or a
// computer that went down does not count).
bool IsInUse(const QString& dbWinPath);
// The computers that have it open: the entries of the slots held (empty when none is named).
QStringList InUseBy(const QString& dbWinPath);

// True while any connection of this program holds a transaction (begun and not yet ended). It
// looks at every connection, each once its jobs under way on another thread are over.
bool AnyTransactionOpen();
// Tests: runs on the committing thread before each commit of CommitTransOffThread, with the
// database's Windows path (to slow it).
void SetOffThreadCommitHook(std::function<void(const QString& winPath)> hook);

// The translation of Access SQL to SQLite, exposed for tests: throws plat::Error 3075 (or
// another Jet syntax number) for a statement it cannot read; never crashes or hangs.
QString TranslateSql(const QString& accessSql);

} // namespace plat::jet
