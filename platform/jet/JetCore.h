#pragma once
// The state behind a Connection: the SQLite handle, the links resolved at open, the prepared
// statements by statement shape (or text). Recordsets keep a weak reference, so a recordset outlives its
// connection as a disconnected one (its rows stay readable, writes fail).
#include "platform/jet/JetInternal.h"

#include <sqlite3.h>

#include <QHash>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <list>
#include <memory>
#include <utility>
#include <vector>

namespace plat::jet::detail {

// What a prepared select yields per column, computed once per statement.
struct ColumnsInfo {
    std::vector<QString> names;       // field names (table-qualified where two are equal)
    std::vector<ColType> types;
    std::vector<bool> typeKnown;      // false for expression columns (type from the value)
    std::vector<QString> origins;     // the table column behind a field ("" for expressions)
    int first = 0;                    // 1 when column 0 is the rowid
    // The first letter of each name, case-folded (0: none to tell by), so that a search by name
    // passes over the other fields without comparing them whole.
    std::vector<char32_t> initials;
    // The Long key that is the rowid of the table an updatable select writes to (empty: none).
    QString rowidKey;
    bool rowidKeyRequired = false;
};
// The first letter of a name as a search by name without regard to case compares it (0 when it
// cannot tell: an empty name, a surrogate).
inline char32_t FoldedInitial(const QString& name) {
    if (name.isEmpty() || name.front().isSurrogate()) return 0;
    return QChar::toCaseFolded(static_cast<char32_t>(name.front().unicode()));
}

// In the types of the columns written (WriteTypes): a Long key that is the table's rowid.
// SQLite gives such a key a new rowid for a Null, so the writers refuse it first (3058).
constexpr ColType kRowidKeyWrite = static_cast<ColType>(100);
// That key of the table a statement writes to.
struct KeyWrite {
    QString name;              // empty: the table has none
    bool required = false;     // a Null for it is refused as a missing required value (3314)
    bool missing = false;      // an Insert that leaves it out
    // Asked for by a statement that passes over the rows the table refuses (DAO without
    // dbFailOnError); set where the table's key check lets a Null key's row be passed over: a
    // Null is then written as kPassedOverKey, which that check refuses.
    bool passOver = false;
    // The error a Null for it raises (0: the row is passed over).
    long Error() const { return passOver ? 0 : required ? 3314 : 3058; }
};

struct CachedStmt {
    sqlite3_stmt* stmt = nullptr;
    std::shared_ptr<const Translated> tr;
    std::shared_ptr<const ColumnsInfo> cols;
    QString writeTarget;              // qualified table rows are written to (updatable selects)
    size_t lastRows = 0;              // rows of the last run, to size the next one's storage
    size_t lastBytes = 0;             // and the bytes of its texts
    std::vector<Literal> values;      // the literals bound last (texts are bound in place)
    QString boundText;                // the statement text they came from
    bool byText = false;              // a shape the translator rejects: its statements go by text
    bool clean = false;               // reset after its last run, not stepped since (Run sets it)
    // Per parameter (?1, ?2 …): the type of the date/time or yes/no column its value is written
    // to, converted to the stored form when bound, or kRowidKeyWrite (a Null refused when bound);
    // Text for the others.
    std::vector<ColType> writes;
    KeyWrite key;                     // the rowid key of the table written (those parameters: kRowidKeyWrite)
    bool touchesMain = true;          // it reads or writes a table of the database itself (not only links)
    // A select over links alone: the attached files it reads ("jl1" …), so that inside a
    // transaction it may be read apart (Core::ReadsApart).
    std::vector<QByteArray> linkSchemas;
    bool fromShape = false;           // its values are bound from `values`, not from the caller's parameters
    std::vector<QByteArray> boundTexts;   // per parameter: the UTF-8 of a text value bound in place
};

// Prepared statements by key; beyond the limit the least recently used one is finalized, so a
// program that builds ever new statements keeps a bounded set.
class StmtCache {
public:
    static constexpr int kLimit = 256;
    StmtCache() = default;
    StmtCache(const StmtCache&) = delete;
    StmtCache& operator=(const StmtCache&) = delete;
    ~StmtCache() { Clear(); }

    CachedStmt* Find(const QString& key) {
        auto it = index_.constFind(key);
        if (it == index_.constEnd()) return nullptr;
        if (it.value() != order_.begin()) order_.splice(order_.begin(), order_, it.value());
        return &order_.front().second;
    }
    CachedStmt& Insert(const QString& key, CachedStmt c) {
        while (index_.size() >= kLimit) {
            ++generation_;
            sqlite3_finalize(order_.back().second.stmt);
            index_.remove(order_.back().first);
            order_.pop_back();
        }
        order_.emplace_front(key, std::move(c));
        index_.insert(key, order_.begin());
        return order_.front().second;
    }
    void Clear() {
        ++generation_;
        for (auto& e : order_) sqlite3_finalize(e.second.stmt);
        order_.clear();
        index_.clear();
    }
    void ResetAll() {
        for (auto& e : order_) sqlite3_reset(e.second.stmt);
    }
    int size() const { return static_cast<int>(index_.size()); }
    // Changes whenever a statement is finalized: a place taken at one generation stays valid
    // while the generation is the same.
    quint64 Generation() const { return generation_; }
    // The place of the statement found or inserted last, to come back to it without its key.
    using Ref = std::list<std::pair<QString, CachedStmt>>::iterator;
    Ref Front() { return order_.begin(); }
    CachedStmt& Touch(Ref r) {
        if (r != order_.begin()) order_.splice(order_.begin(), order_, r);
        return r->second;
    }

private:
    using Entry = std::pair<QString, CachedStmt>;
    std::list<Entry> order_;          // most recently used first
    QHash<QString, std::list<Entry>::iterator> index_;
    quint64 generation_ = 0;
};

struct Link {
    QString name, connect, source, database, verifier;
    QString schema;                   // attached schema ("jl1" …) when resolved
    long error = 0;                   // why it is not usable (3024, 3031, 3011 …)
    QString errorArg;
    QString local;                    // the local path of its database
    // Its database is attached and checked when a statement first uses it (a file read only
    // for its own tables never reads the schema of the files it links to).
    bool resolved = false;
};

// True while a database of the program holds a transaction.
bool AnyCoreInTransaction();

struct Core {
    sqlite3* db = nullptr;
    QString winPath, localPath;
    int txDepth = 0;
    // Jobs under way on another thread (Connection::RunOffThread, a commit among them) own the
    // connection until they are over: every use of it begins with AwaitOffThread. They run one
    // after another on the connection's worker, made at the first job and ended with the
    // connection. jobs counts those handed and not over (AnyCoreInTransaction looks at the
    // connection once they are over); failed is the first failure of a job, after which the
    // worker passes over the jobs until the thread that hands them takes it (into
    // offThreadError, which only that thread touches).
    struct Jobs {
        std::mutex m;
        std::condition_variable cv;
        std::deque<std::function<void()>> queue;
        std::exception_ptr failed;
        bool ending = false;
        std::thread worker;
    } offThread;
    std::exception_ptr offThreadError;    // the first failure, not raised yet
    mutable std::atomic<int> jobs{0};
    // Hands a job to the worker (made at the first); false when no thread could be made.
    bool Hand(std::function<void()> job);
    // Waits at most waitMs (negative: as long as it takes) for the jobs; true once they are over
    // (their failure moved into offThreadError).
    bool JobsOver(int waitMs);
    // Waits for those jobs; raise: their failure is raised here (else kept for the next use).
    // Inside a job of this connection it waits for nothing.
    void AwaitOffThread(bool raise = true);
    // True on the thread of a job of this connection, while it runs.
    bool Serving() const;
    // Waits for the jobs and drops their failure (a rollback or a close takes back what a failed
    // one left); inside a job, nothing.
    void DropOffThread();
    void CommitLevel();               // CommitTrans: one level of the transaction in progress
    // The transaction in progress holds the write lock of the database itself: taken before its
    // first statement on a table of it, so that a writer there holds it up only as long as it
    // waits for the lock (a file a transaction has read cannot wait for it any more).
    bool mainReserved = false;
    void EnterMain();
    // A step of a statement that may write inside a transaction. SQLite gives up at once (without
    // its busy wait) where a transaction that has read a file asks for the file's write lock while
    // another program holds it; such a write waits here as long as any write waits.
    int StepWrite(sqlite3_stmt* st);
    // Reads apart. Inside a transaction, SQLite keeps the read lock of every file a statement
    // read until the transaction ends, so one read of a linked file would keep every other
    // workstation from committing there. A select that reads only linked files the transaction
    // has not written runs instead on a second handle of this connection (the files attached
    // there under the same names, never in a transaction), so its read lock ends with the
    // statement (a recordset still reading as asked for lets it go before anything else of the
    // engine runs). The transaction holds a linked file from its first write there on, and from
    // then on reads it on its own handle, where its uncommitted rows are.
    sqlite3* reader = nullptr;
    QSet<QByteArray> readerSchemas;       // attached on it
    StmtCache readerStmts;                // by SQLite text
    bool ReadsApart(const CachedStmt& cs) const;
    CachedStmt& ReadApart(CachedStmt& cs, const Params* params);
    void OpenReader(const std::vector<QByteArray>& schemas);
    void CloseReader();
    bool refusing = false;            // a DAO statement without dbFailOnError is running
    mutable std::vector<Link> links;
    QStringList attachedFiles;        // local paths held for the links
    mutable QHash<QString, QString> schemaOfFile;   // local file -> attached schema
    mutable QHash<QString, QString> passwordOfFile; // local file -> its password record
    mutable int nextSchema = 1;
    // [0] plain, [1] with rowid: statements by shape, and by text those that keep their literals.
    StmtCache shapes[2], texts[2];
    // Texts run lately with their shapes, one per slot by the text's hash: a text run again
    // finds its statement without being read again while its values are still bound (no other
    // text of its shape ran in between).
    struct RecentText {
        QString text, shape;
        // The shape's statement ([0] plain, [1] with rowid) as of a generation of its cache.
        StmtCache::Ref stmt[2] = {};
        bool hasStmt[2] = {false, false};
        quint64 generation[2] = {0, 0};
    };
    RecentText recentTexts[256];
    // The shape prepared last ([0] plain, [1] with rowid): the next text of the same shape finds
    // its statement without a lookup.
    struct LastShape {
        QString shape;
        StmtCache::Ref stmt = {};
        bool has = false;
        quint64 generation = 0;
    };
    LastShape lastShapes[2];
    std::vector<Literal> liftedStorage;   // the storage of values no longer bound, for the next text
    // Text fields by table (schema.table, lower case), for the sorts; cleared with the statements.
    mutable QHash<QString, QStringList> textFields;
    bool SortsAsText(const QString& field, const Translated& t) const;

    bool markAtClose = false;         // the file was found up to date at open (its header may be marked)
    Core();
    ~Core();
    void Close();
    void ClearStatements();
    void ResetStatements();           // none left mid-way (before a rollback)
    const Link* FindLink(const QString& name) const;
    // The link of that name with its database attached and checked (nullptr: no such link).
    const Link* UseLink(const QString& name) const;
    // A link's file attached and checked. A file that another program keeps locked past the
    // busy wait raises 3260 naming it and its holder, and is tried again at the next use; a
    // file that is missing, not a database or lacks the table is recorded in the link.
    void AttachLink(Link& l) const;
    // Before a transaction, in which no file can be attached: one busy wait per file at most,
    // and a file still busy stays detached (inside the transaction its links raise 3260).
    void AttachAllLinks() const;
    // The SQLite text of a translation on this database (links resolved). The values an Insert
    // or Update writes to date/time and yes/no columns take their stored form: an expression
    // through jet_normdate/jet_normbool, a lone parameter when bound where writes is given
    // (its column type set there). selectAt: where the select of a writeWhole Insert begins.
    QString Resolve(const Translated& t, std::vector<ColType>* writes = nullptr, int* selectAt = nullptr,
                    KeyWrite* key = nullptr) const;
    // The types of the columns a translation writes, in the order of its writeColumns (all of
    // the table's when it names none); empty when the table is not known.
    // The Long key that is the table's rowid appears there as kRowidKeyWrite (key: that key).
    std::vector<ColType> WriteTypes(const Translated& t, KeyWrite* key = nullptr) const;
    // The prepared statement of a statement text (cached by shape, its literals bound), reset
    // and ready to step. params: the values of its parameters (3061 when one has none).
    // skipRefused: an Insert or Update passes over the rows the table refuses (DAO without
    // dbFailOnError).
    CachedStmt& Prepare(const QString& accessSql, bool withRowid, const Params* params = nullptr, bool skipRefused = false);
    CachedStmt& PrepareOnMain(const QString& accessSql, bool withRowid, const Params* params, bool skipRefused);
    // Translates (a shape or a text) and prepares; throws the translator's or SQLite's error.
    CachedStmt Compile(const QString& text, bool withRowid, bool shape, bool skipRefused = false);
    // Runs a statement that returns no rows; the rows written.
    long Run(const QString& accessSql, const Params* params, bool skipRefused);
    // Select … Into: the new table made from the select's fields, then filled.
    long SelectInto(const Translated& t, const QString& accessSql, const Params* params);
    // The stored text of a query (empty when there is no such query).
    QString QueryText(const QString& name) const;
    void Exec(const QString& sqliteSql);   // direct SQLite text, errors as Jet errors
    void ResolveLinks();
    // A link was added (added) or dropped (dropped): read again at once, or when the transaction
    // in progress ends (no file can be attached inside one).
    void LinksChanged(const Link* added, const QString& dropped);
    void TransactionEnded();
    bool linksStale = false;
    // Stored queries whose views are not made yet (by name in lower case: name and text): a
    // query's view is made when a statement first names it.
    mutable QHash<QString, std::pair<QString, QString>> pendingQueries;   // lower name -> name, text
    bool queriesRead = false;         // the stored queries were read (their views may exist)
    void MakeQueryView(const QString& name) const;
    // The view MSysObjects, made when a statement first names it.
    void CreateSystemViews() const;
    mutable bool systemViews = false;
    bool LocalTableExists(const QString& name) const;
    bool QueryExists(const QString& name) const;
    std::vector<ColumnDef> ColumnsOf(const QString& schema, const QString& table, QString* rowidKey = nullptr) const;
    // The Long key that is the rowid of a table (local or linked) by its Jet name; empty: none.
    QString RowidKeyOf(const QString& name, bool* required = nullptr) const;
    void EnsureTableTriggers(const QString& table);
    void DropAny(const QString& name, long missingError);
};

// Forward-only read-only recordsets read their rows as they are asked for, holding SQLite's
// read lock meanwhile. Before anything else of the engine runs on this thread (a statement, a
// definition, another database opened or copied), each such recordset still partly read takes
// its rows into memory and lets the lock go (rowsPassed: the rows it passed too, so that what
// the program writes next never shows in them); so does one the program keeps past a return to
// the event loop (its remaining rows) or past a few milliseconds.
void SettleReads(bool rowsPassed = true);

// rowidKey: the name of the Long key that is the table's rowid (empty when it has none).
std::vector<ColumnDef> ColumnsOfDb(sqlite3* db, const QString& schema, const QString& table, QString* rowidKey = nullptr);

// Values between the engine and SQLite.
void BindValue(sqlite3_stmt* st, int index, const Value& v, ColType target);
// A value written into a column of that type: dates and yes/no values in their stored form
// (3421 when the value cannot be one), the others as BindValue binds them.
void BindStored(sqlite3_stmt* st, int index, const Value& v, ColType column);
// A literal, bound in place (texts are not copied).
void BindLiteral(sqlite3_stmt* st, int index, const Literal& v);
// Binds the values of a statement's parameters; 3061 when one has none. writes: per
// parameter, the type of the column it is written to (CachedStmt::writes). texts: where the
// statement keeps its texts' bytes while they are bound (CachedStmt::boundTexts), so a text is
// bound in place rather than copied; without it texts are copied.
void BindParams(sqlite3_stmt* st, const Translated& t, const Params* params, const std::vector<ColType>* writes = nullptr,
                const KeyWrite* key = nullptr, std::vector<QByteArray>* texts = nullptr);
// Date/time cells are read as their stored text (converting to a local QDateTime is slow);
// DateValue() gives the date when a field is read.
Value ReadValue(sqlite3_stmt* st, int col, ColType type, bool typeKnown);
Value DateValue(const Value& stored);
std::shared_ptr<const ColumnsInfo> DescribeColumns(sqlite3_stmt* st, bool hasRowid, bool hasRank = false);

// Password records ("v1$salt$hash") kept in the metadata table.
QString MakePasswordRecord(const QString& password);
bool CheckPasswordRecord(const QString& record, const QString& password);

} // namespace plat::jet::detail

namespace plat::jet {
struct Connection::Impl {
    std::shared_ptr<detail::Core> core = std::make_shared<detail::Core>();
    // Every use of the connection begins here: what this thread still reads is settled, and a
    // commit under way on another thread is waited for (its failure raised).
    detail::Core& Enter() {
        detail::SettleReads();
        core->AwaitOffThread();
        return *core;
    }
};
} // namespace plat::jet
