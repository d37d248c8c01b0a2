// Recordset: client-side, as every connection of the programs sets cursor location 3. The
// rows are read into memory when it opens, each cell as SQLite gives it (a number, or the bytes
// of a text): a cell becomes a program value only when its field is read. An updatable
// recordset on one table writes every AddNew/Edit/Delete straight back to that table by rowid
// and then rereads the row.
//
// A forward-only read-only recordset reads its rows as they are asked for instead, its fields
// straight from SQLite's current row, for as long as it holds SQLite's read lock harmlessly:
// whatever else of the engine runs first on this thread, a return to the event loop, or a few
// milliseconds of holding make it take its remaining rows into memory (SettleReads) and let the
// lock go, so that no writer (this program's other connections, other programs and
// workstations) waits on a recordset left half read. Its rows stay those of the moment it
// opened: rows already passed are read again under the same lock when they are needed (a
// count, a move back, a search). After its last row it holds no rows; a move back then reads
// the statement again.
#include "platform/jet/JetCore.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <time.h>

namespace plat::jet {

using namespace detail;

namespace {

// A cell as read from SQLite, made a Value when its field is read.
struct Cell {
    enum Kind : int { Null, Int, Real, Bool, Utf8, Latin1, Serial, Made };
    struct Text {
        quint32 at, length;   // in the recordset's text bytes; Made: at is the index of the value
    };
    Kind kind = Null;
    union {
        sqlite3_int64 i;
        double d;
        Text t;
    };
    Cell() : i(0) {}
};

// The digits of 19 bytes in the stored form of a date as one number (yyyymmddhhnnss, plus one);
// 0 when they are not that form.
quint64 StoredDateKey(const char* p) {
    if (p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':') return 0;
    quint64 key = 0;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        const unsigned d = static_cast<unsigned>(p[i] - '0');
        if (d > 9u) return 0;
        key = key * 10 + d;
    }
    return key + 1;
}

// The value of a date in its stored form. The rows of a statement share few distinct dates
// (the visits of a day, often one after another): the last ones made are kept by their digits
// and copied, their text shared, instead of made again.
struct StoredDates {
    struct Slot {
        quint64 key = 0;
        Value value;
    };
    Slot recent[64];
    char lastBytes[19] = {};
    const Slot* last = nullptr;
};
thread_local StoredDates storedDates;
// p: 19 bytes; null when they are not a date in the stored form.
const Value* StoredDateValue(const char* p) {
    StoredDates& dates = storedDates;
    if (dates.last && std::memcmp(dates.lastBytes, p, 19) == 0) return &dates.last->value;
    const quint64 key = StoredDateKey(p);
    if (!key) return nullptr;
    StoredDates::Slot& slot = dates.recent[(key ^ (key >> 7) ^ (key >> 19)) & 63];
    if (slot.key != key) {
        slot.value = Value::fromStoredDate(QString::fromLatin1(p, 19));
        slot.key = key;
    }
    std::memcpy(dates.lastBytes, p, 19);
    dates.last = &slot;
    return &slot.value;
}

// A recordset is made and dropped with nearly every statement: the memory of the last ones (the
// object and its row storage) is kept, per thread, for the next.
struct Spares {
    std::vector<void*> blocks;
    std::vector<Cell> cells;
    std::string bytes;
    ~Spares();
};
thread_local bool sparesGone = false;   // a recordset outliving its thread's spares (a static one)
Spares::~Spares() {
    sparesGone = true;
    for (void* p : blocks) ::operator delete(p);
}
Spares* ThreadSpares() {
    if (sparesGone) return nullptr;
    thread_local Spares spares;
    return &spares;
}

// The recordsets of this thread reading as asked for, each with what settles it.
struct OpenRead {
    void* recordset;
    void (*settle)(void*, bool);
};
thread_local std::vector<OpenRead> openReads;
thread_local bool settlePosted = false;   // a settling waits in the event loop

// How long a recordset may hold the read lock while it is read (a coarse clock: a few ms).
constexpr long long kHoldMs = 5;
long long CoarseMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void AddOpenRead(void* recordset, void (*settle)(void*, bool)) {
    openReads.push_back({recordset, settle});
    // Back in the event loop, nothing of it is held any longer (only on the thread of the
    // program's event loop; others settle by the engine's next call or the clock).
    if (settlePosted) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    settlePosted = true;
    QMetaObject::invokeMethod(
        app,
        [] {
            settlePosted = false;
            SettleReads(false);
        },
        Qt::QueuedConnection);
}
void RemoveOpenRead(void* recordset) {
    for (size_t i = 0; i < openReads.size(); ++i)
        if (openReads[i].recordset == recordset) {
            openReads.erase(openReads.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}
} // namespace

void detail::SettleReads(bool rowsPassed) {
    while (!openReads.empty()) {
        const OpenRead r = openReads.back();   // settling takes it off the list
        r.settle(r.recordset, rowsPassed);
        RemoveOpenRead(r.recordset);
    }
}

struct Recordset::Impl {
    static void* operator new(std::size_t size) {
        Spares* spares = ThreadSpares();
        if (!spares || spares->blocks.empty()) return ::operator new(size);
        void* p = spares->blocks.back();
        spares->blocks.pop_back();
        return p;
    }
    static void operator delete(void* p) noexcept {
        Spares* spares = ThreadSpares();
        if (!spares || spares->blocks.size() >= 8) return ::operator delete(p);
        try {
            spares->blocks.push_back(p);
        } catch (...) {
            ::operator delete(p);
        }
    }

    std::weak_ptr<Core> core;
    QString sql;
    Params params;
    int cursor = adOpenForwardOnly;
    int lock = adLockReadOnly;
    bool open = false;

    std::shared_ptr<const ColumnsInfo> cols;
    QString writeTarget;                      // empty: not updatable
    bool targetIsMain = true;                 // the table written is one of the database itself
    std::vector<Cell> cells;                  // row-major, FieldCount() per row
    std::string bytes;                        // the texts of the cells
    std::vector<Value> made;                  // values written into cells (Made)
    size_t width = 0;
    size_t count = 0;                         // rows, deleted ones included
    std::vector<sqlite3_int64> rowids;
    std::vector<char> deleted;                // rows beyond its end are not deleted
    long pos = 0;                             // -1 BOF, rows.size() EOF
    long live = 0;                            // rows not deleted

    enum class Mode { None, Edit, Add } mode = Mode::None;
    std::vector<Value> buffer;
    std::vector<char> dirty;

    // Reading as asked for (forward-only, read-only): the statement on the current row (pos),
    // count then being pos + 1. Rows before base are not kept (cells begin at row base);
    // ended: the statement ran out after rows it did not keep.
    size_t base = 0;
    sqlite3_stmt* stream = nullptr;
    std::vector<unsigned char> reads;
    // The cached statement read (valid while it streams: the cache changes only after every
    // stream is settled), whose last sizes size the rest.
    CachedStmt* streamOf = nullptr;         // per field: 0 a type from the value, else 1 + its ColType
    sqlite3* streamDb = nullptr;
    long long streamSince = 0;                // when it began holding the lock (ms, coarse clock)
    int streamFirst = 0;                      // the statement's column of field 0 (cols->first)
    bool ended = false;
    std::optional<Error> failure;             // the rest could not be read (thrown on the next use)
    bool Streaming() const { return stream != nullptr; }
    void StopStream();
    // The rest of the rows into memory, the current one staying current (all: the rows passed
    // too, read again under the same lock); the lock is let go.
    void Settle(bool all = false);
    // The rows in memory: from the current one on, or all of them for a move back or a search
    // (read again when they were let go).
    void NeedRows(bool all);
    void StreamNext();
    // (written into each of its callers: it is nearly all a streamed read does per field)
    [[gnu::always_inline]] inline Value StreamField(size_t i) const;
    static void BeginStream(Impl* r);
    void ThrowFailure() const { if (failure) throw *failure; }

    // Statements of the writes, kept while the recordset lives (a loop of AddNew/Update
    // prepares its insert once).
    struct Write {
        std::vector<char> columns;
        sqlite3_stmt* stmt = nullptr;
    };
    Write insert, update;
    sqlite3_stmt* reread = nullptr;

    // The Find methods: the criteria last searched for, evaluated on one row at a time.
    QString findCriteria;
    std::shared_ptr<const Translated> findTr;
    sqlite3_stmt* find = nullptr;
    std::vector<int> findSlots;               // parameter of each field
    bool noMatch = false;

    ~Impl() {
        StopStream();
        FinalizeWrites();
        cells.clear();
        bytes.clear();
        Spares* spares = ThreadSpares();
        if (spares && cells.capacity() > spares->cells.capacity() && cells.capacity() <= 4096) spares->cells.swap(cells);
        if (spares && bytes.capacity() > spares->bytes.capacity() && bytes.capacity() <= 65536) spares->bytes.swap(bytes);
    }
    void FinalizeWrites() {
        if (!insert.stmt && !update.stmt && !reread && !find && findCriteria.isEmpty()) return;
        if (auto c = core.lock()) c->AwaitOffThread(false);
        sqlite3_finalize(insert.stmt);
        sqlite3_finalize(update.stmt);
        sqlite3_finalize(reread);
        sqlite3_finalize(find);
        insert = Write();
        update = Write();
        reread = nullptr;
        find = nullptr;
        findCriteria.clear();
    }
    bool Find(const QString& criteria, const Params& ps, long start, int dir);
    Cell* Row(size_t r) { return cells.data() + (r - base) * width; }
    const Cell* Row(size_t r) const { return cells.data() + (r - base) * width; }
    // A cell as the value read from SQLite: for a column of a known type as that type reads
    // (a text where SQLite holds one), else as its storage gives it.
    void Take(Cell& c, sqlite3_stmt* st, int col, ColType type, bool typeKnown);
    Value ValueOf(const Cell& c) const;
    Value CellValue(size_t r, size_t col) const { return ValueOf(Row(r)[col]); }
    void SetCell(size_t r, size_t col, const Value& v) {
        Cell& c = Row(r)[col];
        c.kind = Cell::Made;
        c.t.at = static_cast<quint32>(made.size());
        made.push_back(v);
    }

    Core& LiveCore() const {
        auto c = core.lock();
        if (!c || !c->db) throw MakeError(3704);
        c->AwaitOffThread();
        return *c;
    }
    void CheckOpen() const {
        if (!open) throw MakeError(3704);
        ThrowFailure();
    }
    bool AtRow() const { return pos >= 0 && pos < static_cast<long>(count); }
    int Index(const QString& name) const {
        const char32_t initial = cols->initials.size() == cols->names.size() ? FoldedInitial(name) : 0;
        for (size_t i = 0; i < cols->names.size(); ++i) {
            if (initial && cols->initials[i] && cols->initials[i] != initial) continue;   // another first letter
            if (cols->names[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
        }
        // "Table.Field" also answers to the plain field name, and the reverse
        for (size_t i = 0; i < cols->names.size(); ++i) {
            const QString& n = cols->names[i];
            const int dot = n.lastIndexOf(QLatin1Char('.'));
            if (dot > 0 && n.mid(dot + 1).compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
        }
        return -1;
    }
    void Load() { Load(LiveCore()); }
    void Load(Core& c, bool buffered = false);
    void SkipDeleted(int dir) {
        while (AtRow() && IsDeleted(pos)) pos += dir;
    }
    bool IsDeleted(long row) const { return static_cast<size_t>(row) < deleted.size() && deleted[static_cast<size_t>(row)]; }
    void Reread(Core& c, size_t row);
};

void Recordset::Impl::Load(Core& c, bool buffered) {
    StopStream();
    ended = false;
    failure.reset();
    base = 0;
    const bool wantWrite = lock != adLockReadOnly;
    CachedStmt* prepared = nullptr;
    if (wantWrite) {
        // A stored query or a view-like source has no rowid: it opens read-only, as Jet
        // opens a non-updatable query.
        try {
            prepared = &c.Prepare(sql, true, &params);
        } catch (const Error& e) {
            if (e.number() == 3260) throw;   // a linked file busy: waited for once
            prepared = nullptr;
        }
    }
    CachedStmt& cs = prepared ? *prepared : c.Prepare(sql, false, &params);
    if (cs.tr->kind != StatementKind::Select) throw MakeError(3129);
    FinalizeWrites();
    cols = cs.cols;
    writeTarget = cs.tr->hasRowid ? cs.writeTarget : QString();
    targetIsMain = cs.touchesMain;
    if (c.txDepth > 0 && cs.touchesMain && !c.mainReserved) c.EnterMain();
    cells.clear();
    bytes.clear();
    made.clear();
    rowids.clear();
    width = cols->names.size();
    count = 0;
    const int n = static_cast<int>(width);
    const int first = cols->first;
    const ColType* types = cols->types.data();
    const std::vector<bool>& known = cols->typeKnown;
    if (Spares* spares = ThreadSpares()) {
        if (cells.capacity() == 0) cells.swap(spares->cells);
        if (bytes.capacity() < spares->bytes.capacity()) bytes.swap(spares->bytes);
    }
    const bool asAsked = !buffered && cursor == adOpenForwardOnly && !wantWrite;
    if (!asAsked) {   // (a recordset read as asked for sizes its storage when it needs one)
        cells.reserve(cs.lastRows * width);
        bytes.reserve(cs.lastBytes);
        if (first) rowids.reserve(cs.lastRows);
    }
    int rc;
    if (asAsked) {
        // Only the first row now; the others as they are asked for.
        rc = sqlite3_step(cs.stmt);
        if (rc == SQLITE_ROW) {
            deleted.clear();
            pos = 0;
            count = 1;
            live = 1;
            mode = Mode::None;
            stream = cs.stmt;
            streamDb = sqlite3_db_handle(cs.stmt);
            streamOf = &cs;
            streamFirst = first;
            reads.resize(width);
            for (size_t i = 0; i < width; ++i) reads[i] = known[i] ? static_cast<unsigned char>(1 + static_cast<int>(types[i])) : 0;
            BeginStream(this);
            return;
        }
        cells.reserve(cs.lastRows * width);
        bytes.reserve(cs.lastBytes);
    } else {
        rc = sqlite3_step(cs.stmt);
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(cs.stmt)) {
        const size_t at = cells.size();
        cells.resize(at + width);
        Cell* row = cells.data() + at;
        for (int i = 0; i < n; ++i) Take(row[i], cs.stmt, i + first, types[i], known[static_cast<size_t>(i)]);
        if (first) rowids.push_back(sqlite3_column_int64(cs.stmt, 0));
        ++count;
    }
    if (rc != SQLITE_DONE) {
        const Error e = FromSqlite(sqlite3_db_handle(cs.stmt), sqlite3_reset(cs.stmt), sql);
        throw e;
    }
    sqlite3_reset(cs.stmt);
    cs.lastRows = count;
    cs.lastBytes = bytes.size();
    deleted.clear();
    live = static_cast<long>(count);
    pos = 0;
    mode = Mode::None;
}

void Recordset::Impl::BeginStream(Impl* r) {
    r->streamSince = CoarseMs();
    AddOpenRead(r, [](void* p, bool all) { static_cast<Impl*>(p)->Settle(all); });
}

void Recordset::Impl::StopStream() {
    if (!stream) return;
    sqlite3_reset(stream);
    streamOf = nullptr;
    stream = nullptr;
    streamDb = nullptr;
    RemoveOpenRead(this);
}

void Recordset::Impl::Settle(bool all) {
    if (!stream) return;
    sqlite3_stmt* st = stream;
    sqlite3* db = streamDb;
    const long at = pos;
    stream = nullptr;
    streamDb = nullptr;
    RemoveOpenRead(this);
    cells.clear();
    bytes.clear();
    made.clear();
    rowids.clear();
    deleted.clear();
    base = all ? 0 : static_cast<size_t>(at);
    count = base;
    CachedStmt* of = streamOf;
    streamOf = nullptr;
    if (of && of->lastRows > base) cells.reserve((of->lastRows - base) * width);
    if (of) bytes.reserve(of->lastBytes);
    const int n = static_cast<int>(width);
    const int first = cols->first;
    const ColType* types = cols->types.data();
    const std::vector<bool>& known = cols->typeKnown;
    auto take = [&] {
        const size_t row = cells.size();
        cells.resize(row + width);
        for (int i = 0; i < n; ++i) Take(cells[row + static_cast<size_t>(i)], st, i + first, types[i], known[static_cast<size_t>(i)]);
        ++count;
    };
    bool began = false;
    int rc = SQLITE_ROW;
    if (all && at > 0) {
        // The rows passed are read again under the lock held since the open: a transaction
        // keeps it while the statement starts over.
        if (sqlite3_get_autocommit(db) && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) began = true;
        sqlite3_reset(st);
        rc = sqlite3_step(st);
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) take();
    if (rc != SQLITE_DONE) failure = FromSqlite(db, sqlite3_reset(st), sql);
    sqlite3_reset(st);
    if (began) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (of && !failure) {
        of->lastRows = count;
        of->lastBytes = bytes.size();
    }
    live = static_cast<long>(count);
    pos = std::min(at, static_cast<long>(count));
}

void Recordset::Impl::NeedRows(bool all) {
    if (stream) Settle(all);
    ThrowFailure();
    if (!ended && !(all && base > 0)) return;
    const long at = pos;
    Load(LiveCore(), true);
    pos = std::min(at, static_cast<long>(count));
}

void Recordset::Impl::StreamNext() {
    if (CoarseMs() - streamSince > kHoldMs) {   // held long enough: the rest into memory
        Settle();
        ThrowFailure();
        ++pos;
        return;
    }
    const int rc = sqlite3_step(stream);
    ++pos;
    if (rc == SQLITE_ROW) {
        count = static_cast<size_t>(pos) + 1;
        live = static_cast<long>(count);
        return;
    }
    count = static_cast<size_t>(pos);
    live = static_cast<long>(count);
    if (rc == SQLITE_DONE) {
        ended = pos > 0;
        StopStream();
        return;
    }
    const Error e = FromSqlite(streamDb, sqlite3_reset(stream), sql);
    StopStream();
    throw e;
}

// What Field() gives for a cell read into memory (Take, then ValueOf and the date rules of
// Field), read from the statement's current row. Written out here rather than through
// ReadValue and DateValue: it reads nearly every cell of a streamed recordset, and the extra
// call costs a date-heavy read several per cent.
inline Value Recordset::Impl::StreamField(size_t i) const {
    sqlite3_value* v = sqlite3_column_value(stream, static_cast<int>(i) + streamFirst);
    const int t = sqlite3_value_type(v);
    if (t == SQLITE_NULL) return Value::null();
    auto utf8 = [&] {
        const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return QString::fromUtf8(p ? p : "", sqlite3_value_bytes(v));
    };
    const unsigned char read = reads[i];
    if (!read) {
        if (t == SQLITE_INTEGER) return Value(static_cast<long long>(sqlite3_value_int64(v)));
        if (t == SQLITE_FLOAT) return Value(sqlite3_value_double(v));
        Value text(utf8());
        if (LooksCanonical(text.toString())) return DateValue(text);
        return text;
    }
    switch (static_cast<ColType>(read - 1)) {
    case ColType::Text:
    case ColType::Memo: return Value(utf8());
    case ColType::Byte:
    case ColType::Integer:
    case ColType::Long:
    case ColType::Counter:
        if (t == SQLITE_TEXT) return Value(utf8());
        return Value(static_cast<long long>(sqlite3_value_int64(v)));
    case ColType::Single:
    case ColType::Double:
    case ColType::Currency:
        if (t == SQLITE_TEXT) return Value(utf8());
        return Value(sqlite3_value_double(v));
    case ColType::YesNo: return Value(sqlite3_value_int64(v) != 0);
    case ColType::DateTime:
        if (t == SQLITE_TEXT) {
            const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
            const int length = sqlite3_value_bytes(v);
            if (p && length == 19)
                if (const Value* stored = StoredDateValue(p)) return *stored;
            return DateValue(Value(QString::fromUtf8(p ? p : "", length)));
        } else {
            const double serial = sqlite3_value_double(v);
            if (const QDateTime d = SerialToDate(serial); d.isValid()) return Value(d);
            return Value(serial);
        }
    case ColType::Binary: {
        const char* p = static_cast<const char*>(sqlite3_value_blob(v));
        return Value(QString::fromLatin1(p ? p : "", sqlite3_value_bytes(v)));
    }
    }
    return Value::null();
}

void Recordset::Impl::Take(Cell& c, sqlite3_stmt* st, int col, ColType type, bool typeKnown) {
    // The sqlite3_value_* calls skip the per-call checks of the sqlite3_column_* ones (a
    // connection is used by one thread, so an unprotected value is safe).
    sqlite3_value* v = sqlite3_column_value(st, col);
    const int t = sqlite3_value_type(v);
    if (t == SQLITE_NULL) {
        c.kind = Cell::Null;
        return;
    }
    auto text = [&](Cell::Kind kind) {   // SQLite's own UTF-8 (a number made text where it is one)
        const char* p = kind == Cell::Latin1 ? static_cast<const char*>(sqlite3_value_blob(v))
                                             : reinterpret_cast<const char*>(sqlite3_value_text(v));
        const int length = sqlite3_value_bytes(v);
        c.kind = kind;
        c.t.at = static_cast<quint32>(bytes.size());
        c.t.length = static_cast<quint32>(length);
        if (length > 0) bytes.append(p, length);
    };
    auto whole = [&] {
        c.kind = Cell::Int;
        c.i = sqlite3_value_int64(v);
    };
    auto real = [&] {
        c.kind = Cell::Real;
        c.d = sqlite3_value_double(v);
    };
    if (!typeKnown) {
        if (t == SQLITE_INTEGER) whole();
        else if (t == SQLITE_FLOAT) real();
        else text(Cell::Utf8);   // a canonical date text becomes a date when read
        return;
    }
    switch (type) {
    case ColType::Text:
    case ColType::Memo: text(Cell::Utf8); return;
    case ColType::Byte:
    case ColType::Integer:
    case ColType::Long:
    case ColType::Counter:
        if (t == SQLITE_TEXT) text(Cell::Utf8);
        else whole();
        return;
    case ColType::Single:
    case ColType::Double:
    case ColType::Currency:
        if (t == SQLITE_TEXT) text(Cell::Utf8);
        else real();
        return;
    case ColType::YesNo:
        c.kind = Cell::Bool;
        c.i = sqlite3_value_int64(v) != 0;
        return;
    case ColType::DateTime:
        // Kept as the stored text: a date when the field is read.
        if (t == SQLITE_TEXT) text(Cell::Utf8);
        else {
            c.kind = Cell::Serial;
            c.d = sqlite3_value_double(v);
        }
        return;
    case ColType::Binary: text(Cell::Latin1); return;
    }
    c.kind = Cell::Null;
}

Value Recordset::Impl::ValueOf(const Cell& c) const {
    switch (c.kind) {
    case Cell::Null: return Value::null();
    case Cell::Int: return Value(static_cast<long long>(c.i));
    case Cell::Real: return Value(c.d);
    case Cell::Bool: return Value(c.i != 0);
    case Cell::Utf8: return Value(QString::fromUtf8(bytes.data() + c.t.at, static_cast<qsizetype>(c.t.length)));
    case Cell::Latin1: return Value(QString::fromLatin1(bytes.data() + c.t.at, static_cast<qsizetype>(c.t.length)));
    case Cell::Serial:
        if (const QDateTime d = SerialToDate(c.d); d.isValid()) return Value(d);
        return Value(c.d);
    case Cell::Made: return made[c.t.at];
    }
    return Value::null();
}

void Recordset::Impl::Reread(Core& c, size_t row) {
    if (!reread) {
        QStringList select;
        for (size_t i = 0; i < width; ++i)
            select << (cols->origins[i].isEmpty() ? QStringLiteral("NULL") : Quote(cols->origins[i]));
        const QByteArray q = (QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                              writeTarget + QStringLiteral(" WHERE rowid = ?1")).toUtf8();
        const int rc = sqlite3_prepare_v3(c.db, q.constData(), -1, SQLITE_PREPARE_PERSISTENT, &reread, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(reread);
            reread = nullptr;
            throw FromSqlite(c.db, rc);
        }
    }
    sqlite3_reset(reread);
    sqlite3_bind_int64(reread, 1, rowids[row]);
    if (sqlite3_step(reread) == SQLITE_ROW) {
        for (size_t i = 0; i < width; ++i)
            if (!cols->origins[i].isEmpty()) Take(Row(row)[i], reread, static_cast<int>(i), cols->types[i], cols->typeKnown[i]);
    }
    sqlite3_reset(reread);
}

Recordset::Recordset() : d(std::make_unique<Impl>()) {}
Recordset::~Recordset() = default;

bool Recordset::Impl::Find(const QString& criteria, const Params& ps, long start, int dir) {
    Core& c = LiveCore();
    if (!find || findCriteria != criteria) {
        sqlite3_finalize(find);
        find = nullptr;
        findCriteria.clear();
        // The criteria over a row of the recordset's fields given as parameters; texts compare
        // in the Japanese order, as in the tables.
        const auto t = Translate(QStringLiteral("SELECT (") + criteria + QStringLiteral(") FROM [__jet_findrow]"), false);
        if (t->kind != StatementKind::Select || t->refs.size() != 1) throw MakeError(err::JetSyntax, criteria);
        QStringList fields;
        for (size_t i = 0; i < width; ++i)
            fields << QStringLiteral(":f%1 COLLATE JAPANESE AS ").arg(i) + Quote(cols->names[i]);
        QString text = c.Resolve(*t);
        text.replace(QStringLiteral("FROM \"__jet_findrow\""),
                     QStringLiteral("FROM (SELECT ") + (fields.isEmpty() ? QStringLiteral("1") : fields.join(QStringLiteral(", "))) +
                         QStringLiteral(") AS \"__jet_findrow\""));
        const QByteArray q = text.toUtf8();
        const int rc = sqlite3_prepare_v3(c.db, q.constData(), static_cast<int>(q.size()), SQLITE_PREPARE_PERSISTENT, &find, nullptr);
        if (rc != SQLITE_OK) {
            Error e = FromSqlite(c.db, rc, criteria);
            sqlite3_finalize(find);
            find = nullptr;
            if (e.number() == 3061) e = MakeError(3070, criteria);
            throw e;
        }
        findSlots.clear();
        for (size_t i = 0; i < width; ++i)
            findSlots.push_back(sqlite3_bind_parameter_index(find, QStringLiteral(":f%1").arg(i).toUtf8().constData()));
        findTr = t;
        findCriteria = criteria;
    }
    sqlite3_reset(find);
    sqlite3_clear_bindings(find);
    BindParams(find, *findTr, &ps);
    noMatch = true;
    for (long r = start; r >= 0 && r < static_cast<long>(count); r += dir) {
        if (IsDeleted(r)) continue;
        for (size_t i = 0; i < width; ++i) {
            const ColType ty = cols->typeKnown[i] ? cols->types[i] : ColType::Double;
            const bool text = ty == ColType::Text || ty == ColType::Memo;
            BindValue(find, findSlots[i], CellValue(static_cast<size_t>(r), i), text ? ColType::Text : ColType::Double);
        }
        const int rc = sqlite3_step(find);
        if (rc != SQLITE_ROW) {
            const Error e = FromSqlite(c.db, sqlite3_reset(find), criteria);
            throw e;
        }
        const bool hit = sqlite3_column_type(find, 0) != SQLITE_NULL && sqlite3_column_double(find, 0) != 0;
        sqlite3_reset(find);
        if (hit) {
            pos = r;
            noMatch = false;
            return true;
        }
    }
    return false;
}

bool Recordset::FindFirst(const QString& criteria, const Params& params) {
    d->CheckOpen();
    if (d->mode != Impl::Mode::None) Update();
    d->NeedRows(true);
    return d->Find(criteria, params, 0, 1);
}
bool Recordset::FindLast(const QString& criteria, const Params& params) {
    d->CheckOpen();
    if (d->mode != Impl::Mode::None) Update();
    d->NeedRows(true);
    return d->Find(criteria, params, static_cast<long>(d->count) - 1, -1);
}
bool Recordset::FindNext(const QString& criteria, const Params& params) {
    d->CheckOpen();
    if (d->mode != Impl::Mode::None) Update();
    d->NeedRows(true);
    return d->Find(criteria, params, d->pos < 0 ? 0 : d->pos + 1, 1);
}
bool Recordset::FindPrevious(const QString& criteria, const Params& params) {
    d->CheckOpen();
    if (d->mode != Impl::Mode::None) Update();
    d->NeedRows(true);
    const long from = d->pos >= static_cast<long>(d->count) ? static_cast<long>(d->count) - 1 : d->pos - 1;
    return d->Find(criteria, params, from, -1);
}
bool Recordset::NoMatch() const {
    d->CheckOpen();
    return d->noMatch;
}

namespace {
// Whether a text begins with a word (ASCII, lower case given), without regard to case.
bool StartsWithWord(QStringView text, const char* word) {
    qsizetype i = 0;
    for (; word[i]; ++i) {
        if (i >= text.size()) return false;
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (c != static_cast<char16_t>(word[i])) return false;
    }
    return true;
}
} // namespace

std::unique_ptr<Recordset> Connection::OpenRecordset(const QString& sqlOrTable, int cursor, int lock) {
    return OpenRecordset(sqlOrTable, cursor, lock, Params());
}

std::unique_ptr<Recordset> Connection::OpenRecordset(const QString& sqlOrTable, int cursor, int lock, const Params& params) {
    d->core->AwaitOffThread();
    if (!d->core->db) throw MakeError(3704);
    std::unique_ptr<Recordset> rs(new Recordset());
    auto& r = *rs->d;
    r.core = d->core;
    r.cursor = cursor;
    r.lock = lock;
    r.params = params;
    int lead = 0;
    while (lead < sqlOrTable.size() && sqlOrTable[lead].isSpace()) ++lead;
    const QStringView t0 = QStringView(sqlOrTable).mid(lead);
    const bool statement = StartsWithWord(t0, "select") || t0.startsWith(QLatin1Char('(')) || StartsWithWord(t0, "parameters");
    const QString t = statement ? QString() : sqlOrTable.trimmed();
    r.sql = statement ? sqlOrTable : QStringLiteral("SELECT * FROM [") + t + QLatin1Char(']');
    if (!statement && (t.contains(QLatin1Char('[')) || t.contains(QLatin1Char(']')) || !TableExists(t)))
        throw MakeError(3078, t);
    if (!statement && d->core->QueryExists(t)) {   // a query with parameters runs from its text
        const QString text = d->core->QueryText(t);
        if (!Translate(text, false)->paramNames.empty()) r.sql = text;
    }
    r.Load(*d->core);
    r.open = true;
    return rs;
}

bool Recordset::EOF_() const {
    if (d->stream) return false;   // read as asked for: open, on its current row, nothing pending
    d->CheckOpen();
    return d->pos >= static_cast<long>(d->count);
}
bool Recordset::BOF_() const { d->CheckOpen(); return d->pos < 0 || d->live == 0; }
long Recordset::RecordCount() const {
    d->CheckOpen();
    if (d->Streaming()) {   // counted by reading the rest
        d->Settle();
        d->ThrowFailure();
    }
    return d->live;
}

void Recordset::MoveNext() {
    if (d->stream) return d->StreamNext();   // (open, nothing pending)
    d->CheckOpen();
    if (d->mode != Impl::Mode::None) Update();
    if (EOF_()) throw MakeError(3021);
    ++d->pos;
    d->SkipDeleted(1);
}

void Recordset::MovePrevious() {
    d->CheckOpen();
    if (d->mode != Impl::Mode::None) Update();
    if (d->pos < 0) throw MakeError(3021);
    d->NeedRows(true);
    --d->pos;
    d->SkipDeleted(-1);
}

void Recordset::MoveFirst() {
    d->CheckOpen();
    if (d->Streaming() && d->pos == 0) return;   // on the first row already
    if (d->mode != Impl::Mode::None) Update();
    d->NeedRows(true);
    d->pos = 0;
    d->SkipDeleted(1);
}

void Recordset::MoveLast() {
    d->CheckOpen();
    if (d->mode != Impl::Mode::None) Update();
    d->NeedRows(false);
    d->pos = static_cast<long>(d->count) - 1;
    d->SkipDeleted(-1);
    if (d->pos < 0) d->pos = static_cast<long>(d->count);
}

int Recordset::FieldCount() const { d->CheckOpen(); return static_cast<int>(d->cols->names.size()); }

QString Recordset::FieldName(int index) const {
    d->CheckOpen();
    if (index < 0 || index >= FieldCount()) throw MakeError(3265);
    return d->cols->names[static_cast<size_t>(index)];
}

ColType Recordset::FieldType(int index) const {
    d->CheckOpen();
    if (index < 0 || index >= FieldCount()) throw MakeError(3265);
    const size_t i = static_cast<size_t>(index);
    if (d->cols->typeKnown[i]) return d->cols->types[i];
    d->NeedRows(true);
    for (size_t r = 0; r < d->count; ++r) {
        const Value cell = d->CellValue(r, i);
        switch (cell.kind()) {
        case Value::Kind::Int: return ColType::Long;
        case Value::Kind::Double: return ColType::Double;
        case Value::Kind::Date: return ColType::DateTime;
        case Value::Kind::Bool: return ColType::YesNo;
        case Value::Kind::Text: return LooksCanonical(cell.toString()) ? ColType::DateTime : ColType::Text;
        default: break;
        }
    }
    return ColType::Text;
}

int Recordset::FieldIndex(const QString& name) const { d->CheckOpen(); return d->Index(name); }

Value Recordset::Field(const QString& name) const {
    d->CheckOpen();
    const int i = d->Index(name);
    if (i < 0) throw MakeError(3265);
    return Field(i);
}

Value Recordset::Field(int index) const {
    // Read as asked for: open, on a row, nothing pending
    if (d->stream && static_cast<unsigned>(index) < d->width) return d->StreamField(static_cast<size_t>(index));
    d->CheckOpen();
    const ColumnsInfo& cols = *d->cols;
    if (index < 0 || static_cast<size_t>(index) >= cols.names.size()) throw MakeError(3265);
    const size_t i = static_cast<size_t>(index);
    if (d->mode == Impl::Mode::Add || (d->mode == Impl::Mode::Edit && d->dirty[i])) return d->buffer[i];
    if (!d->AtRow()) throw MakeError(3021);
    if (d->Streaming()) return d->StreamField(i);
    if (d->IsDeleted(d->pos)) throw MakeError(3167);
    const Cell& c = d->Row(static_cast<size_t>(d->pos))[i];
    if (c.kind == Cell::Utf8 && c.t.length == 19 && cols.typeKnown[i] && cols.types[i] == ColType::DateTime)
        if (const Value* stored = StoredDateValue(d->bytes.data() + c.t.at))   // the stored form, as nearly every date is
            return *stored;
    if (c.kind == Cell::Utf8 && (cols.typeKnown[i] ? cols.types[i] == ColType::DateTime : true)) {
        Value v = d->ValueOf(c);
        if (cols.typeKnown[i] || LooksCanonical(v.toString())) return DateValue(v);
        return v;
    }
    return d->ValueOf(c);
}

void Recordset::SetField(const QString& name, const Value& v) {
    d->CheckOpen();
    const int i = d->Index(name);
    if (i < 0) throw MakeError(3265);
    SetField(i, v);
}

void Recordset::SetField(int index, const Value& v) {
    d->CheckOpen();
    if (index < 0 || index >= FieldCount()) throw MakeError(3265);
    if (d->writeTarget.isEmpty()) throw MakeError(3251);
    const size_t i = static_cast<size_t>(index);
    if (d->cols->origins[i].isEmpty()) throw MakeError(3251);
    if (d->mode == Impl::Mode::None) Edit();   // ADO edits in place
    d->buffer[i] = v;
    d->dirty[i] = 1;
}

void Recordset::AddNew() {
    d->CheckOpen();
    if (d->writeTarget.isEmpty()) throw MakeError(3251);
    if (d->mode != Impl::Mode::None) Update();
    d->mode = Impl::Mode::Add;
    d->buffer.assign(d->cols->names.size(), Value::null());
    d->dirty.assign(d->cols->names.size(), 0);
}

void Recordset::Edit() {
    d->CheckOpen();
    if (d->writeTarget.isEmpty()) throw MakeError(3251);
    if (d->mode != Impl::Mode::None) return;
    if (!d->AtRow()) throw MakeError(3021);
    if (d->IsDeleted(d->pos)) throw MakeError(3167);
    d->mode = Impl::Mode::Edit;
    d->buffer.clear();
    for (size_t i = 0; i < d->width; ++i) d->buffer.push_back(d->CellValue(static_cast<size_t>(d->pos), i));
    d->dirty.assign(d->cols->names.size(), 0);
}

void Recordset::Update() {
    d->CheckOpen();
    SettleReads();
    if (d->mode == Impl::Mode::None) throw MakeError(3020);
    Core& c = d->LiveCore();
    const auto& cols = *d->cols;
    const bool adding = d->mode == Impl::Mode::Add;
    if (!adding && std::find(d->dirty.begin(), d->dirty.end(), 1) == d->dirty.end()) {
        d->mode = Impl::Mode::None;
        return;
    }
    // A Long key that is the table's rowid: SQLite would make up a key for a Null (3058 instead).
    const bool rowidKey = !cols.rowidKey.isEmpty();
    if (rowidKey) {
        bool given = false;
        for (size_t i = 0; i < cols.names.size(); ++i) {
            if (cols.origins[i].compare(cols.rowidKey, Qt::CaseInsensitive) != 0) continue;
            if (d->dirty[i] && d->buffer[i].isNull())   // the edit stays pending
                throw MakeError(cols.rowidKeyRequired ? 3314 : 3058, cols.rowidKey);
            given = given || (d->dirty[i] && !d->buffer[i].isEmpty());
        }
        if (adding && !given) throw MakeError(cols.rowidKeyRequired ? 3314 : 3058, cols.rowidKey);
    }
    // One statement per set of columns written, prepared once.
    Impl::Write& w = adding ? d->insert : d->update;
    if (!w.stmt || w.columns != d->dirty) {
        sqlite3_finalize(w.stmt);
        w.stmt = nullptr;
        QStringList names, marks, sets;
        int k = 0;
        for (size_t i = 0; i < cols.names.size(); ++i) {
            if (!d->dirty[i]) continue;
            ++k;
            names << Quote(cols.origins[i]);
            marks << QStringLiteral("?%1").arg(k);
            sets << Quote(cols.origins[i]) + QStringLiteral(" = ?%1").arg(k);
        }
        QString sql;
        if (adding && names.isEmpty()) sql = QStringLiteral("INSERT INTO ") + d->writeTarget + QStringLiteral(" DEFAULT VALUES");
        else if (adding)
            sql = QStringLiteral("INSERT INTO ") + d->writeTarget + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                  QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
        else
            sql = QStringLiteral("UPDATE ") + d->writeTarget + QStringLiteral(" SET ") + sets.join(QStringLiteral(", ")) +
                  QStringLiteral(" WHERE rowid = ?%1").arg(k + 1) + (rowidKey ? QStringLiteral(" RETURNING rowid") : QString());
        const QByteArray q = sql.toUtf8();
        const int rc = sqlite3_prepare_v3(c.db, q.constData(), -1, SQLITE_PREPARE_PERSISTENT, &w.stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(w.stmt);
            w.stmt = nullptr;
            throw FromSqlite(c.db, rc);
        }
        w.columns = d->dirty;
    }
    if (c.txDepth > 0 && d->targetIsMain) c.EnterMain();
    sqlite3_stmt* st = w.stmt;
    sqlite3_reset(st);
    int k = 0;
    for (size_t i = 0; i < cols.names.size(); ++i)
        if (d->dirty[i]) BindStored(st, ++k, d->buffer[i], cols.typeKnown[i] ? cols.types[i] : ColType::Text);
    if (!adding) sqlite3_bind_int64(st, k + 1, d->rowids[static_cast<size_t>(d->pos)]);
    int rc = c.StepWrite(st);
    sqlite3_int64 movedTo = 0;
    bool moved = false;
    if (rc == SQLITE_ROW) {   // the rowid of the row edited: it follows a key that changed
        movedTo = sqlite3_column_int64(st, 0);
        moved = true;
        rc = sqlite3_step(st);
    }
    if (rc != SQLITE_DONE) {
        const Error e = FromSqlite(c.db, sqlite3_reset(st));
        throw e;   // the edit stays pending, as in ADO: fix the value or CancelUpdate
    }
    if (moved) d->rowids[static_cast<size_t>(d->pos)] = movedTo;
    sqlite3_reset(st);
    if (adding) {
        d->cells.resize(d->cells.size() + d->width);
        for (size_t i = 0; i < d->width; ++i) d->SetCell(d->count, i, d->buffer[i]);
        d->rowids.push_back(sqlite3_last_insert_rowid(c.db));
        d->deleted.push_back(0);
        ++d->count;
        ++d->live;
        d->pos = static_cast<long>(d->count) - 1;   // the new row is the current one
    } else {
        for (size_t i = 0; i < d->width; ++i) d->SetCell(static_cast<size_t>(d->pos), i, d->buffer[i]);
    }
    d->mode = Impl::Mode::None;
    d->Reread(c, static_cast<size_t>(d->pos));
}

void Recordset::CancelUpdate() {
    d->CheckOpen();
    d->mode = Impl::Mode::None;
}

void Recordset::Delete() {
    d->CheckOpen();
    SettleReads();
    if (d->writeTarget.isEmpty()) throw MakeError(3251);
    if (d->mode == Impl::Mode::Add) { d->mode = Impl::Mode::None; return; }
    d->mode = Impl::Mode::None;
    if (!d->AtRow() || d->IsDeleted(d->pos)) throw MakeError(3021);
    Core& c = d->LiveCore();
    if (c.txDepth > 0 && d->targetIsMain) c.EnterMain();
    sqlite3_stmt* st = nullptr;
    const QByteArray q = (QStringLiteral("DELETE FROM ") + d->writeTarget + QStringLiteral(" WHERE rowid = ?1")).toUtf8();
    int rc = sqlite3_prepare_v2(c.db, q.constData(), -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, d->rowids[static_cast<size_t>(d->pos)]);
        rc = c.StepWrite(st);
    }
    if (rc != SQLITE_DONE) {
        const Error e = FromSqlite(c.db, rc);
        sqlite3_finalize(st);
        throw e;
    }
    sqlite3_finalize(st);
    // The deleted row stays current until the next move, as in ADO.
    if (d->deleted.size() < d->count) d->deleted.resize(d->count, 0);
    d->deleted[static_cast<size_t>(d->pos)] = 1;
    --d->live;
}

void Recordset::Requery() {
    if (!d->open) throw MakeError(3704);
    d->Load();
}

void Recordset::Close() {
    d->StopStream();
    d->ended = false;
    d->base = 0;
    d->failure.reset();
    d->open = false;
    d->FinalizeWrites();
    d->cells.clear();
    d->bytes.clear();
    d->made.clear();
    d->count = 0;
    d->rowids.clear();
    d->deleted.clear();
    d->mode = Impl::Mode::None;
}

int Recordset::State() const { return d->open ? adStateOpen : adStateClosed; }

} // namespace plat::jet
