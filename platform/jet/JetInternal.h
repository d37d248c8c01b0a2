#pragma once
// Pieces of the database engine shared by its source files: the SQL translator's output, the
// date and type helpers, the registration of the Access functions and the error texts.
#include "platform/Error.h"
#include "platform/Jet.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace plat::jet::detail {

// Names of the engine's own tables; they never show in Tables() or MSysObjects.
inline constexpr const char* kMetaTable = "__jet_meta";
inline constexpr const char* kLinkTable = "__jet_links";
inline constexpr const char* kQueryTable = "__jet_queries";
bool IsSystemName(const QString& name);

// ---- Translation ---------------------------------------------------------------------

// Where a table name stands in a statement; a linked table is written differently in each.
enum class RefContext { From, InsertTarget, UpdateTarget, DeleteTarget };
struct TableRef {
    QString name;
    bool hasAlias = false;
    RefContext context = RefContext::From;
};

enum class StatementKind { Select, Insert, Update, Delete, CreateTable, DropTable, AlterTable, CreateIndex, DropIndex, SelectInto };

// A translated statement: SQLite text in which every table reference is a marker
// (U+0001, its index, U+0002), resolved per connection because links differ per database.
struct Translated {
    StatementKind kind = StatementKind::Select;
    QString text;
    std::vector<TableRef> refs;
    QString ddlTable;          // table named by CREATE/DROP/ALTER TABLE and CREATE INDEX
    bool hasRowid = false;     // a "__jet_rowid" column leads the select list
    int baseRef = -1;          // with hasRowid: the reference of the table rows are written to
    // Parameters ?1, ?2 …: the declared name of each ("PARAMETERS"), empty for a "?".
    std::vector<QString> paramNames;
    std::vector<ColType> paramTypes;   // the declared type (Double, a neutral one, for "?")
    QString intoTable;         // SelectInto: the new table; text is the select alone
    bool hasRank = false;      // a "__jet_rank" column ends the select list (TOP n with its ties)
    // Insert and Update: the values written to date/time and yes/no columns are given their
    // stored form by the connection, which knows the columns' types. Each value written stands
    // between marks (kWriteOpen, the index of its column in writeColumns, kWriteMid, the value,
    // kWriteClose); an Insert whose select cannot be marked item by item (a "*", Distinct) marks
    // where its select begins (kSelectAt) and sets writeWhole.
    int writeRef = -1;                 // the reference of the table written
    std::vector<QString> writeColumns; // the columns written, in order; empty: all of the table's
    bool writeWhole = false;
};

// The marks of the values written (never in the text of a literal: QuoteText writes control
// characters through char()).
inline constexpr char16_t kWriteOpen = 0x000E, kWriteMid = 0x000F, kWriteClose = 0x0010, kSelectAt = 0x0011;

// Translates Access SQL; withRowid asks for the rowid of the single table of an updatable
// select (ignored when the select has joins, groups or aggregates). Cached by text.
std::shared_ptr<const Translated> Translate(const QString& accessSql, bool withRowid);

// Statements that differ only in their values share one shape: the literals (texts, numbers,
// #dates#, True/False) lifted out as numbered parameters, so a shape is translated and
// prepared once and the values are bound. Texts and dates are kept as stored (a date in its
// canonical form).
struct Literal {
    enum class Kind { Int, Real, Text, Null } kind = Kind::Text;
    long long i = 0;
    double d = 0;
    QByteArray utf8;
};
// UTF-16 as UTF-8 into *into, in its own storage where that is large enough.
void Utf8Into(const char16_t* p, qsizetype n, QByteArray* into);
// False when the statement keeps all its literals (definitions, nothing to lift, a text the
// translator rejects): it goes by its text.
bool LiftLiterals(const QString& accessSql, QString* shape, std::vector<Literal>* values);
// The translation of a shape, its marks as ?1, ?2 … in the order of the literals.
std::shared_ptr<const Translated> TranslateShape(const QString& shape, bool withRowid);

// ---- Types and dates -------------------------------------------------------------------

// The column declaration SQLite keeps for a Jet column (name not included).
QString DeclaredType(const ColumnDef& c);
// The Jet type of a declared SQLite type; size receives the text size.
ColType TypeFromDeclared(const QString& declared, int* size = nullptr);
// The Jet type of a table's column declared as decl: as TypeFromDeclared, except that a column
// declared exactly INTEGER is a counter only where it is AUTOINCREMENT (else a Long key that is
// the rowid; *rowidKey is set then). schema may be null (any attached database).
ColType ColumnTypeOf(sqlite3* db, const char* schema, const char* table, const char* column, const QString& decl,
                     int* size = nullptr, bool* rowidKey = nullptr);
// The value a refused Null key is written as where its row is passed over (never a Long).
constexpr long long kPassedOverKey = -9223372036854775807LL - 1;
// "CREATE TABLE" text for a definition (counter becomes the rowid key, and so does a key of
// one Long column).
QString CreateTableSql(const QString& qualifiedName, const std::vector<ColumnDef>& cols,
                       const QStringList& primaryKey = {}, const std::vector<QStringList>& uniques = {});
// The triggers of a table: with lengthTriggers those that refuse texts too long (tables made
// before their columns carried that check). Also drops the triggers earlier versions made to
// keep dates and yes/no values in their stored form (the writers convert them now).
QStringList TableTriggerSql(const QString& schema, const QString& table, const std::vector<ColumnDef>& cols,
                            bool lengthTriggers = false);
// The triggers that refuse a Null for a key of a table made before its key columns carried
// that check (3058, or the row passed over where a DAO statement without dbFailOnError runs);
// none for no key columns.
QStringList KeyTriggerSql(const QString& schema, const QString& table, const QStringList& keyColumns);
// Drops those earlier triggers from every table of an attached schema ("main", "jl1" …) that
// still has them, and gives the tables whose keys lack their check the triggers that refuse a
// Null key; a file that cannot be written keeps them as they are (they still work). True when
// nothing is left to do.
bool DropStoredFormTriggers(sqlite3* db, const QString& schema);

// The stored form of a value written into a date/time column (the canonical text, or Null) or
// a yes/no column (-1 or 0), as Jet converts it, in place; false when the value cannot be
// one (3421).
bool StoreDate(Literal* v);
bool StoreBool(Literal* v);

QString Quote(const QString& identifier);   // "name" with inner quotes doubled
QString QuoteText(const QString& text);     // 'text' with inner quotes doubled

// The one stored form of a Jet date: "yyyy-mm-dd hh:nn:ss".
QString DateToCanonical(const QDateTime& d);
bool CanonicalToDate(const QString& s, QDateTime* out);
bool LooksCanonical(const QString& s);
// A date read from a text as Jet converts it: canonical, "yyyy/m/d [h:nn[:ss]]", "yyyy-m-d …",
// "m/d/yyyy" and a time alone (on 1899-12-30).
bool ParseJetDate(const QString& s, QDateTime* out);
// The same without a QDateTime (local-time conversions are slow): the canonical text.
bool ParseJetDateCanonical(const QString& s, QString* canonical);
bool ParseJetDateCanonical(QStringView s, QString* canonical);
// Day count from 1899-12-30 (with the time as fraction) and back.
QDateTime SerialToDate(double serial);
double DateToSerial(const QDateTime& d);

// ---- Functions and collations registered on every SQLite handle ------------------------
void RegisterFunctions(sqlite3* db);
// The one Japanese text order (ICU's Japanese collator without regard to case, kana type or
// width), registered as the collation "JAPANESE" that every text column declares.
inline constexpr const char* kCollation = "JAPANESE";
void RegisterCollation(sqlite3* db);
// Names the collator's rules and version: an index built under another one is rebuilt.
QString CollationVersion();
// Three-way comparison of two texts in that order.
int CompareText(const QString& a, const QString& b);
// A text folded so that texts the collation holds equal fold alike, character by character
// (for Like): case, width and kana type removed, voiced marks kept.
std::u32string FoldText(const QString& s);
// The VB Format of a value (text, number or date) with the formats the programs use.
QString FormatValue(const QVariant& v, bool isDate, const QString& fmt);
// A format that shows a number as a date (a date serial).
bool IsDateFormat(const QString& fmt);

// ---- Errors ----------------------------------------------------------------------------
Error MakeError(long number, const QString& arg = QString(), const QString& arg2 = QString());
// An SQLite failure as a Jet error; sql is the statement for the syntax texts.
Error FromSqlite(sqlite3* db, int rc, const QString& sql = QString());
// The database of a handle as the program named it when it opened it ("c:\\…"); the Windows
// form of its file otherwise ("" for none).
QString WindowsNameOf(sqlite3* db);
void NameHandle(sqlite3* db, const QString& winPath);   // an empty name forgets the handle
QString WindowsNameOfFile(const QString& localPath);
// The file of a handle that another process keeps busy (one it writes, else one it reads; the
// main file when none tells) and that process (0 when not known).
struct BusyFile {
    QString local;
    long pid = 0;
};
BusyFile FindBusy(sqlite3* db);
// The process that keeps one database file busy (writing it, else reading it; pid 0: none found).
BusyFile FindBusyFile(const QString& localPath);
// 3260 for a file another program keeps busy, naming the file and, where its lock file tells,
// the computer that holds it.
Error BusyFileError(const QString& localPath);

// ---- Database files as SQLite opens them -------------------------------------------------
// The engine's file system layer, to open every file with (SQLite's own, which also takes the
// short aliases of long paths as they stand).
const char* VfsName();
// The name SQLite opens a local file by: the path itself, or for a path longer than SQLite
// takes, the file in a short alias of its folder.
QByteArray SqliteName(const QString& localPath);
// The local path of a name SQLite has (sqlite3_db_filename), aliases resolved.
QString LocalOfSqliteName(const QByteArray& name);
// A path that is too long even through an alias.
bool PathTooLong(const QString& localPath);
// Removes the super-journals of a database file (beside it, of commits over several files) that
// no journal names any more and that no commit in progress uses; once per file and process.
void SweepSuperJournals(const QString& localDb);

// ---- Files in use -----------------------------------------------------------------------
// Counts the opens of a database file in this process and keeps its lock file (".ldb").
void AcquireFile(const QString& localPath);
void ReleaseFile(const QString& localPath);
// What the lock file of a database shows: in use (a slot held by a process of any computer),
// and by which computers (the entries of the slots held, when asked).
struct LockProbe {
    bool inUse = false;
    QStringList hosts;
};
LockProbe ProbeLock(const QString& localPath, bool wantHosts);
// The computer that holds a database: the entry of process pid of this computer (0: not
// known), else another computer's entry whose slot is held; empty when none tells.
QString LockHolder(const QString& localPath, long pid);

} // namespace plat::jet::detail
