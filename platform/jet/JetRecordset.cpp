// Recordset: client-side, as every connection of the programs sets cursor location 3. The
// rows are read into memory when it opens; an updatable recordset on one table writes every
// AddNew/Edit/Delete straight back to that table by rowid and then rereads the row.
#include "platform/jet/JetCore.h"

namespace plat::jet {

using namespace detail;

struct Recordset::Impl {
    std::weak_ptr<Core> core;
    QString sql;
    int cursor = adOpenForwardOnly;
    int lock = adLockReadOnly;
    bool open = false;

    std::shared_ptr<const ColumnsInfo> cols;
    QString writeTarget;                      // empty: not updatable
    std::vector<std::vector<Value>> rows;
    std::vector<sqlite3_int64> rowids;
    std::vector<char> deleted;
    long pos = 0;                             // -1 BOF, rows.size() EOF
    long live = 0;                            // rows not deleted

    enum class Mode { None, Edit, Add } mode = Mode::None;
    std::vector<Value> buffer;
    std::vector<char> dirty;

    Core& LiveCore() const {
        auto c = core.lock();
        if (!c || !c->db) throw MakeError(3704);
        return *c;
    }
    void CheckOpen() const { if (!open) throw MakeError(3704); }
    bool AtRow() const { return pos >= 0 && pos < static_cast<long>(rows.size()); }
    int Index(const QString& name) const {
        for (size_t i = 0; i < cols->names.size(); ++i)
            if (cols->names[i].compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
        // "Table.Field" also answers to the plain field name, and the reverse
        for (size_t i = 0; i < cols->names.size(); ++i) {
            const QString& n = cols->names[i];
            const int dot = n.lastIndexOf(QLatin1Char('.'));
            if (dot > 0 && n.mid(dot + 1).compare(name, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
        }
        return -1;
    }
    void Load();
    void SkipDeleted(int dir) {
        while (AtRow() && deleted[static_cast<size_t>(pos)]) pos += dir;
    }
    void Reread(Core& c, size_t row);
};

void Recordset::Impl::Load() {
    Core& c = LiveCore();
    const bool wantWrite = lock != adLockReadOnly;
    CachedStmt& cs = c.Prepare(sql, wantWrite);
    if (cs.tr->kind != StatementKind::Select) throw MakeError(3129);
    cols = cs.cols;
    writeTarget = cs.tr->hasRowid ? cs.writeTarget : QString();
    rows.clear();
    rowids.clear();
    const int n = static_cast<int>(cols->names.size());
    const int first = cols->first;
    int rc;
    while ((rc = sqlite3_step(cs.stmt)) == SQLITE_ROW) {
        std::vector<Value> r;
        r.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            r.push_back(ReadValue(cs.stmt, i + first, cols->types[static_cast<size_t>(i)], cols->typeKnown[static_cast<size_t>(i)]));
        rows.push_back(std::move(r));
        if (first) rowids.push_back(sqlite3_column_int64(cs.stmt, 0));
    }
    if (rc != SQLITE_DONE) {
        const Error e = FromSqlite(c.db, sqlite3_reset(cs.stmt), sql);
        throw e;
    }
    sqlite3_reset(cs.stmt);
    deleted.assign(rows.size(), 0);
    live = static_cast<long>(rows.size());
    pos = 0;
    mode = Mode::None;
}

void Recordset::Impl::Reread(Core& c, size_t row) {
    QStringList select;
    for (size_t i = 0; i < cols->names.size(); ++i)
        select << (cols->origins[i].isEmpty() ? QStringLiteral("NULL") : Quote(cols->origins[i]));
    const QByteArray q = (QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                          writeTarget + QStringLiteral(" WHERE rowid = ?1")).toUtf8();
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c.db, q.constData(), -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        throw FromSqlite(c.db, rc);
    }
    sqlite3_bind_int64(st, 1, rowids[row]);
    if (sqlite3_step(st) == SQLITE_ROW) {
        for (size_t i = 0; i < cols->names.size(); ++i)
            if (!cols->origins[i].isEmpty())
                rows[row][i] = ReadValue(st, static_cast<int>(i), cols->types[i], cols->typeKnown[i]);
    }
    sqlite3_finalize(st);
}

Recordset::Recordset() : d(std::make_unique<Impl>()) {}
Recordset::~Recordset() = default;

std::unique_ptr<Recordset> Connection::OpenRecordset(const QString& sqlOrTable, int cursor, int lock) {
    if (!d->core->db) throw MakeError(3704);
    std::unique_ptr<Recordset> rs(new Recordset());
    auto& r = *rs->d;
    r.core = d->core;
    r.cursor = cursor;
    r.lock = lock;
    const QString t = sqlOrTable.trimmed();
    const bool statement = t.startsWith(QLatin1String("select"), Qt::CaseInsensitive) || t.startsWith(QLatin1Char('('));
    r.sql = statement ? sqlOrTable : QStringLiteral("SELECT * FROM [") + t + QLatin1Char(']');
    if (!statement && (t.contains(QLatin1Char('[')) || t.contains(QLatin1Char(']')) || !TableExists(t)))
        throw MakeError(3078, t);
    r.Load();
    r.open = true;
    return rs;
}

bool Recordset::EOF_() const { d->CheckOpen(); return d->pos >= static_cast<long>(d->rows.size()); }
bool Recordset::BOF_() const { d->CheckOpen(); return d->pos < 0 || d->live == 0; }
long Recordset::RecordCount() const { d->CheckOpen(); return d->live; }

void Recordset::MoveNext() {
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
    --d->pos;
    d->SkipDeleted(-1);
}

void Recordset::MoveFirst() {
    d->CheckOpen();
    if (d->mode != Impl::Mode::None) Update();
    d->pos = 0;
    d->SkipDeleted(1);
}

void Recordset::MoveLast() {
    d->CheckOpen();
    if (d->mode != Impl::Mode::None) Update();
    d->pos = static_cast<long>(d->rows.size()) - 1;
    d->SkipDeleted(-1);
    if (d->pos < 0) d->pos = static_cast<long>(d->rows.size());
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
    for (const auto& row : d->rows) {
        switch (row[i].kind()) {
        case Value::Kind::Int: return ColType::Long;
        case Value::Kind::Double: return ColType::Double;
        case Value::Kind::Date: return ColType::DateTime;
        case Value::Kind::Bool: return ColType::YesNo;
        case Value::Kind::Text: return LooksCanonical(row[i].toString()) ? ColType::DateTime : ColType::Text;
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
    d->CheckOpen();
    if (index < 0 || index >= FieldCount()) throw MakeError(3265);
    const size_t i = static_cast<size_t>(index);
    if (d->mode == Impl::Mode::Add || (d->mode == Impl::Mode::Edit && d->dirty[i])) return d->buffer[i];
    if (!d->AtRow()) throw MakeError(3021);
    if (d->deleted[static_cast<size_t>(d->pos)]) throw MakeError(3167);
    const Value& v = d->rows[static_cast<size_t>(d->pos)][i];
    if (v.isText() && (!d->cols->typeKnown[i] ? LooksCanonical(v.toString()) : d->cols->types[i] == ColType::DateTime))
        return DateValue(v);
    return v;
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
    if (d->deleted[static_cast<size_t>(d->pos)]) throw MakeError(3167);
    d->mode = Impl::Mode::Edit;
    d->buffer = d->rows[static_cast<size_t>(d->pos)];
    d->dirty.assign(d->cols->names.size(), 0);
}

void Recordset::Update() {
    d->CheckOpen();
    if (d->mode == Impl::Mode::None) throw MakeError(3020);
    Core& c = d->LiveCore();
    const auto& cols = *d->cols;
    QStringList names;
    std::vector<size_t> which;
    for (size_t i = 0; i < cols.names.size(); ++i)
        if (d->dirty[i]) { names << Quote(cols.origins[i]); which.push_back(i); }
    QString sql;
    if (d->mode == Impl::Mode::Add) {
        if (names.isEmpty()) sql = QStringLiteral("INSERT INTO ") + d->writeTarget + QStringLiteral(" DEFAULT VALUES");
        else {
            QStringList marks;
            for (size_t k = 0; k < which.size(); ++k) marks << QStringLiteral("?%1").arg(k + 1);
            sql = QStringLiteral("INSERT INTO ") + d->writeTarget + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                  QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
        }
    } else {
        if (names.isEmpty()) { d->mode = Impl::Mode::None; return; }
        QStringList sets;
        for (int k = 0; k < names.size(); ++k) sets << names[k] + QStringLiteral(" = ?%1").arg(k + 1);
        sql = QStringLiteral("UPDATE ") + d->writeTarget + QStringLiteral(" SET ") + sets.join(QStringLiteral(", ")) +
              QStringLiteral(" WHERE rowid = ?%1").arg(which.size() + 1);
    }
    sqlite3_stmt* st = nullptr;
    const QByteArray q = sql.toUtf8();
    int rc = sqlite3_prepare_v2(c.db, q.constData(), -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        throw FromSqlite(c.db, rc);
    }
    for (size_t k = 0; k < which.size(); ++k)
        BindValue(st, static_cast<int>(k + 1), d->buffer[which[k]], cols.typeKnown[which[k]] ? cols.types[which[k]] : ColType::Text);
    if (d->mode == Impl::Mode::Edit) sqlite3_bind_int64(st, static_cast<int>(which.size() + 1), d->rowids[static_cast<size_t>(d->pos)]);
    rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        const Error e = FromSqlite(c.db, sqlite3_reset(st));
        sqlite3_finalize(st);
        throw e;   // the edit stays pending, as in ADO: fix the value or CancelUpdate
    }
    sqlite3_finalize(st);
    if (d->mode == Impl::Mode::Add) {
        d->rows.push_back(d->buffer);
        d->rowids.push_back(sqlite3_last_insert_rowid(c.db));
        d->deleted.push_back(0);
        ++d->live;
        d->pos = static_cast<long>(d->rows.size()) - 1;   // the new row is the current one
    } else {
        d->rows[static_cast<size_t>(d->pos)] = d->buffer;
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
    if (d->writeTarget.isEmpty()) throw MakeError(3251);
    if (d->mode == Impl::Mode::Add) { d->mode = Impl::Mode::None; return; }
    d->mode = Impl::Mode::None;
    if (!d->AtRow() || d->deleted[static_cast<size_t>(d->pos)]) throw MakeError(3021);
    Core& c = d->LiveCore();
    sqlite3_stmt* st = nullptr;
    const QByteArray q = (QStringLiteral("DELETE FROM ") + d->writeTarget + QStringLiteral(" WHERE rowid = ?1")).toUtf8();
    int rc = sqlite3_prepare_v2(c.db, q.constData(), -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, d->rowids[static_cast<size_t>(d->pos)]);
        rc = sqlite3_step(st);
    }
    if (rc != SQLITE_DONE) {
        const Error e = FromSqlite(c.db, rc);
        sqlite3_finalize(st);
        throw e;
    }
    sqlite3_finalize(st);
    // The deleted row stays current until the next move, as in ADO.
    d->deleted[static_cast<size_t>(d->pos)] = 1;
    --d->live;
}

void Recordset::Requery() {
    d->CheckOpen();
    d->Load();
}

void Recordset::Close() {
    d->open = false;
    d->rows.clear();
    d->rowids.clear();
    d->deleted.clear();
    d->mode = Impl::Mode::None;
}

int Recordset::State() const { return d->open ? adStateOpen : adStateClosed; }

} // namespace plat::jet
