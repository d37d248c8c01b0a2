// Connection: opening a database file from the programs' connection strings, statements,
// transactions, table definitions and links; the lock files of open databases.
#include "platform/jet/JetCore.h"
#include "platform/FileWriter.h"
#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QCoreApplication>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <system_error>

namespace plat::jet::detail {

// ---- lock files -------------------------------------------------------------------------
//
// A database that is open has its lock file ("name.ldb") beside it. Each process that has the
// database open holds one slot of it: a byte-range lock on one byte of a range far beyond the
// records (an open-file-description lock, which no other open of the file in this process can
// drop), and in the slot's record its computer and process ("host\tpid", 64 bytes). Whether a
// database is in use is asked of the locks, never of the records alone, so no process can erase
// another's presence by rewriting the file. The last process to leave removes the file while it
// holds the whole range, so the file never vanishes under a slot; a process that finds the
// file it locked gone or replaced opens the new one.

namespace {

constexpr int kSlots = 255;
constexpr qint64 kRecordSize = 64;
constexpr off_t kLockBase = off_t(1) << 30;

struct HeldLock {
    int fd = -1;
    int slot = -1;
    int count = 0;
};

// The process-wide tables of this layer are made once and never destroyed: a connection closed
// while the program ends (one kept in a static) still finds them.
QHash<QString, HeldLock>& Held() {
    static auto& held = *new QHash<QString, HeldLock>;
    return held;
}
QMutex& HeldMutex() {
    static auto& m = *new QMutex;
    return m;
}

QString LockPath(const QString& localPath) {
    const QFileInfo fi(localPath);
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".ldb"));
}

QByteArray OwnRecord() {
    QByteArray r = (QSysInfo::machineHostName() + QLatin1Char('\t') + QString::number(QCoreApplication::applicationPid())).toUtf8();
    r.truncate(kRecordSize - 1);
    r.append('\n');
    r.append(QByteArray(kRecordSize - r.size(), '\0'));
    return r;
}

bool SetRange(int fd, short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool SameFile(int fd, const QByteArray& path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::stat(path.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

namespace {

// Whether a process (of any computer) holds slot s of an open lock file.
bool SlotHeld(int fd, int s) {
    struct flock one {};
    one.l_type = F_WRLCK;
    one.l_whence = SEEK_SET;
    one.l_start = kLockBase + s;
    one.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &one) == 0 && one.l_type != F_UNLCK;
}

// The entry of slot s: its computer and process (as written; empty texts for none).
std::pair<QString, long> EntryAt(int fd, int s) {
    char buf[kRecordSize];
    const ssize_t n = ::pread(fd, buf, sizeof buf, s * kRecordSize);
    QByteArray r(buf, n > 0 ? static_cast<qsizetype>(n) : 0);
    for (const char end : {'\n', '\0'})
        if (const int at = r.indexOf(end); at >= 0) r.truncate(at);
    const QStringList parts = QString::fromUtf8(r).split(QLatin1Char('\t'));
    return {parts.value(0).trimmed(), parts.value(1).toLong()};
}

} // namespace

LockProbe ProbeLock(const QString& localPath, bool wantHosts) {
    // Only the locks count, for this computer's entries and for every other's: an entry whose
    // slot no process holds was left by a program that ended or a computer that went down, and
    // the next process that takes the slot writes over it.
    LockProbe p;
    const QByteArray path = QFile::encodeName(LockPath(localPath));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        p.inUse = errno != ENOENT && errno != ENOTDIR;   // there, but not to be read
        return p;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase;
    fl.l_len = kSlots;
    if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) {
        p.inUse = true;
        for (int s = 0; wantHosts && s < kSlots; ++s) {
            if (!SlotHeld(fd, s)) continue;
            const QString h = EntryAt(fd, s).first;
            if (!h.isEmpty() && !p.hosts.contains(h)) p.hosts << h;
        }
    }
    ::close(fd);
    return p;
}

QString LockHolder(const QString& localPath, long pid) {
    const QByteArray path = QFile::encodeName(LockPath(localPath));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return QString();
    static const QString ownHost = QSysInfo::machineHostName();
    QString other;
    bool ownFound = false;
    for (int s = 0; s < kSlots; ++s) {
        if (!SlotHeld(fd, s)) continue;
        const auto [host, entryPid] = EntryAt(fd, s);
        if (host.isEmpty()) continue;
        if (host == ownHost) {
            if (pid > 0 && entryPid == pid) ownFound = true;
        } else if (other.isEmpty()) {
            other = host;
        }
    }
    ::close(fd);
    // A process of this computer that holds the file: named by its own entry, and also without
    // one (a program that opened the file by other means).
    if (ownFound || (pid > 0 && other.isEmpty())) return ownHost;
    return other;
}

void AcquireFile(const QString& localPath) {
    const QString key = QFileInfo(localPath).absoluteFilePath();
    QMutexLocker guard(&HeldMutex());
    HeldLock& h = Held()[key];
    if (h.count++ > 0) return;
    const QByteArray path = QFile::encodeName(LockPath(key));
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return;   // a folder that cannot take it: the database opens all the same
        int slot = -1;
        for (int s = 0; s < kSlots && slot < 0; ++s)
            if (SetRange(fd, F_WRLCK, kLockBase + s, 1)) slot = s;
        // Every slot taken, or the last one out is removing the file: again in a moment. A file
        // removed or replaced after it was opened is not the lock file any more.
        if (slot < 0 || !SameFile(fd, path)) {
            ::close(fd);
            if (slot < 0) ::usleep(1000);
            continue;
        }
        const QByteArray rec = OwnRecord();
        (void)!::pwrite(fd, rec.constData(), static_cast<size_t>(rec.size()), slot * kRecordSize);
        h.fd = fd;
        h.slot = slot;
        return;
    }
}

void ReleaseFile(const QString& localPath) {
    const QString key = QFileInfo(localPath).absoluteFilePath();
    QMutexLocker guard(&HeldMutex());
    auto it = Held().find(key);
    if (it == Held().end()) return;
    if (--it->count > 0) return;
    const HeldLock h = *it;
    Held().erase(it);
    if (h.fd < 0) return;
    const QByteArray blank(kRecordSize, '\0');
    (void)!::pwrite(h.fd, blank.constData(), static_cast<size_t>(blank.size()), h.slot * kRecordSize);
    // The whole range is ours only when no other process holds a slot: then the file goes, with
    // whatever entries programs that ended without closing left in it.
    const QByteArray path = QFile::encodeName(LockPath(key));
    if (SetRange(h.fd, F_WRLCK, kLockBase, kSlots) && SameFile(h.fd, path)) ::unlink(path.constData());
    ::close(h.fd);
}

void MarkUpToDate(sqlite3* db, const QString& local);

namespace {
QHash<sqlite3*, QString>& HandleNames() {
    static auto& names = *new QHash<sqlite3*, QString>;
    return names;
}
} // namespace

void NameHandle(sqlite3* db, const QString& winPath) {
    QMutexLocker guard(&HeldMutex());
    if (winPath.isEmpty()) HandleNames().remove(db);
    else HandleNames().insert(db, winPath);
}

QString WindowsNameOf(sqlite3* db) {
    if (!db) return QString();
    {
        QMutexLocker guard(&HeldMutex());
        const auto it = HandleNames().constFind(db);
        if (it != HandleNames().constEnd()) return it.value();
    }
    return WindowsNameOfFile(LocalOfSqliteName(QByteArray(sqlite3_db_filename(db, "main"))));
}

QString WindowsNameOfFile(const QString& local) {
    QString win = plat::ToWindows(local);
    if (win.size() > 1 && win[1] == QLatin1Char(':')) win[0] = win[0].toLower();   // "c:\…", as the clinic writes it
    return win.isEmpty() ? local : win;
}

// ---- passwords --------------------------------------------------------------------------

namespace {
QByteArray Digest(const QByteArray& salt, const QString& password) {
    QByteArray h = salt + password.toUtf8();
    for (int i = 0; i < 2000; ++i) h = QCryptographicHash::hash(salt + h, QCryptographicHash::Sha256);
    return h;
}
} // namespace

QString MakePasswordRecord(const QString& password) {
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), 4);
    return QStringLiteral("v1$") + QString::fromLatin1(salt.toHex()) + QLatin1Char('$') +
           QString::fromLatin1(Digest(salt, password).toHex());
}

bool CheckPasswordRecord(const QString& record, const QString& password) {
    const QStringList p = record.split(QLatin1Char('$'));
    if (p.size() != 3 || p[0] != QLatin1String("v1")) return false;
    const QByteArray expect = QByteArray::fromHex(p[2].toLatin1());
    const QByteArray got = Digest(QByteArray::fromHex(p[1].toLatin1()), password);
    if (expect.size() != got.size()) return false;
    unsigned char diff = 0;
    for (int i = 0; i < got.size(); ++i) diff |= static_cast<unsigned char>(expect[i] ^ got[i]);
    return diff == 0;
}

// ---- values -----------------------------------------------------------------------------

static void BindText(sqlite3_stmt* st, int index, const QString& s) {
    sqlite3_bind_text16(st, index, s.utf16(), static_cast<int>(s.size() * 2), SQLITE_TRANSIENT);
}

void BindValue(sqlite3_stmt* st, int index, const Value& v, ColType target) {
    switch (v.kind()) {
    case Value::Kind::Empty:
    case Value::Kind::Null: sqlite3_bind_null(st, index); return;
    case Value::Kind::Bool:
    case Value::Kind::Int:
        if (target == ColType::Text || target == ColType::Memo) return BindText(st, index, v.toString());
        sqlite3_bind_int64(st, index, v.toLongLong());
        return;
    case Value::Kind::Double:
        if (target == ColType::Text || target == ColType::Memo) return BindText(st, index, v.toString());
        sqlite3_bind_double(st, index, v.toDouble());
        return;
    case Value::Kind::Date:
        if (target == ColType::Text || target == ColType::Memo) return BindText(st, index, v.toString());
        return BindText(st, index, DateToCanonical(v.toDateTime()));
    case Value::Kind::Text:
        if (target == ColType::DateTime) {
            QDateTime d;
            const QString s = v.toString();
            if (s.trimmed().isEmpty()) return (void)sqlite3_bind_null(st, index);
            if (ParseJetDate(s, &d)) return BindText(st, index, DateToCanonical(d));
        }
        return BindText(st, index, v.toString());
    }
}

void BindLiteral(sqlite3_stmt* st, int index, const Literal& v) {
    switch (v.kind) {
    case Literal::Kind::Null: sqlite3_bind_null(st, index); return;
    case Literal::Kind::Int: sqlite3_bind_int64(st, index, v.i); return;
    case Literal::Kind::Real: sqlite3_bind_double(st, index, v.d); return;
    case Literal::Kind::Text: {
        // Bound with its terminator where it has no Null inside: SQLite then reads it as a C
        // string without copying it to add one (a column's length check asks for that).
        const char* p = v.utf8.constData();
        const int n = static_cast<int>(v.utf8.size());
        sqlite3_bind_text(st, index, p, std::strlen(p) == static_cast<size_t>(n) ? -1 : n, SQLITE_STATIC);
        return;
    }
    }
}

void BindStored(sqlite3_stmt* st, int index, const Value& v, ColType column) {
    if (column != ColType::DateTime && column != ColType::YesNo) return BindValue(st, index, v, column);
    Literal l;
    switch (v.kind()) {
    case Value::Kind::Empty:
    case Value::Kind::Null: l.kind = Literal::Kind::Null; break;
    case Value::Kind::Bool:
    case Value::Kind::Int: l.kind = Literal::Kind::Int; l.i = v.toLongLong(); break;
    case Value::Kind::Double: l.kind = Literal::Kind::Real; l.d = v.toDouble(); break;
    case Value::Kind::Date: l.utf8 = DateToCanonical(v.toDateTime()).toLatin1(); break;
    case Value::Kind::Text: l.utf8 = v.toString().toUtf8(); break;
    }
    if (!(column == ColType::DateTime ? StoreDate(&l) : StoreBool(&l))) throw MakeError(3421);
    if (l.kind == Literal::Kind::Text)
        return (void)sqlite3_bind_text(st, index, l.utf8.constData(), static_cast<int>(l.utf8.size()), SQLITE_TRANSIENT);
    BindLiteral(st, index, l);
}

Value ReadValue(sqlite3_stmt* st, int col, ColType type, bool typeKnown) {
    // The cell's value read once: the sqlite3_value_* calls skip the per-call checks of the
    // sqlite3_column_* ones (a connection is used by one thread, so an unprotected value is safe).
    sqlite3_value* cell = sqlite3_column_value(st, col);
    const int t = sqlite3_value_type(cell);
    if (t == SQLITE_NULL) return Value::null();
    auto text = [&] {   // SQLite keeps UTF-8: read it as it is, without its UTF-16 copy
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(cell));
        return QString::fromUtf8(p, sqlite3_value_bytes(cell));
    };
    if (!typeKnown) {
        if (t == SQLITE_INTEGER) return Value(static_cast<long long>(sqlite3_value_int64(cell)));
        if (t == SQLITE_FLOAT) return Value(sqlite3_value_double(cell));
        return Value(text());   // a canonical date text becomes a date in DateValue()
    }
    switch (type) {
    case ColType::Text:
    case ColType::Memo: return Value(text());
    case ColType::Byte:
    case ColType::Integer:
    case ColType::Long:
    case ColType::Counter:
        if (t == SQLITE_TEXT) return Value(text());
        return Value(static_cast<long long>(sqlite3_value_int64(cell)));
    case ColType::Single:
    case ColType::Double:
    case ColType::Currency:
        if (t == SQLITE_TEXT) return Value(text());
        return Value(sqlite3_value_double(cell));
    case ColType::YesNo: return Value(sqlite3_value_int64(cell) != 0);
    case ColType::DateTime:
        // Kept as the stored text: DateValue() turns it into a date when the field is read.
        if (t == SQLITE_TEXT) return Value(text());
        if (const QDateTime d = SerialToDate(sqlite3_value_double(cell)); d.isValid()) return Value(d);
        return Value(sqlite3_value_double(cell));
    case ColType::Binary: {
        const auto* p = static_cast<const char*>(sqlite3_value_blob(cell));
        return Value(QString::fromLatin1(p, sqlite3_value_bytes(cell)));
    }
    }
    return Value::null();
}

Value DateValue(const Value& stored) {
    if (!stored.isText()) return stored;
    const QString s = stored.toString();
    if (LooksCanonical(s)) return Value::fromStoredDate(s);   // made a QDateTime only when read as one
    QDateTime d;
    if (ParseJetDate(s, &d)) return Value(d);
    return stored;
}

void BindParams(sqlite3_stmt* st, const Translated& t, const Params* params, const std::vector<ColType>* writes, const KeyWrite* key,
                std::vector<QByteArray>* texts) {
    size_t nextUnnamed = 0;
    int missing = 0;
    auto bare = [](QString n) {
        n = n.trimmed();
        if (n.startsWith(QLatin1Char('[')) && n.endsWith(QLatin1Char(']'))) n = n.mid(1, n.size() - 2);
        return n;
    };
    for (size_t k = 0; k < t.paramNames.size(); ++k) {
        const QString& name = t.paramNames[k];
        const Value* v = nullptr;
        if (params) {
            if (name.isEmpty()) {
                while (nextUnnamed < params->size() && !(*params)[nextUnnamed].name.isEmpty()) ++nextUnnamed;
                if (nextUnnamed < params->size()) v = &(*params)[nextUnnamed++].value;
            } else {
                for (const Param& p : *params)
                    if (!p.name.isEmpty() && bare(p.name).compare(name, Qt::CaseInsensitive) == 0) { v = &p.value; break; }
            }
        }
        if (!v) { ++missing; continue; }
        if (writes && k < writes->size() && (*writes)[k] == kRowidKeyWrite) {
            if (v->isNull() || v->isEmpty()) {
                const long error = key ? key->Error() : 3058;
                if (error) throw MakeError(error, key ? key->name : QString());
                sqlite3_bind_int64(st, static_cast<int>(k) + 1, kPassedOverKey);
                continue;
            }
            BindValue(st, static_cast<int>(k) + 1, *v, ColType::Long);
            continue;
        }
        if (writes && k < writes->size() && (*writes)[k] != ColType::Text) {
            BindStored(st, static_cast<int>(k) + 1, *v, (*writes)[k]);
        } else if (const ColType target = k < t.paramTypes.size() ? t.paramTypes[k] : ColType::Double;
                   texts && v->isText() && target != ColType::DateTime) {
            // As BindValue binds a text, from the statement's own copy of its bytes (kept until
            // the parameter is bound again), with its terminator where it has no Null inside.
            if (texts->size() < t.paramNames.size()) texts->resize(t.paramNames.size());
            QByteArray& bytes = (*texts)[k];
            const QString s = v->toString();
            Utf8Into(reinterpret_cast<const char16_t*>(s.utf16()), s.size(), &bytes);
            const char* p = bytes.constData();
            const int n = static_cast<int>(bytes.size());
            sqlite3_bind_text(st, static_cast<int>(k) + 1, p, std::strlen(p) == static_cast<size_t>(n) ? -1 : n, SQLITE_STATIC);
        } else {
            BindValue(st, static_cast<int>(k) + 1, *v, target);
        }
    }
    if (missing) throw MakeError(3061, QString::number(missing));
}

std::shared_ptr<const ColumnsInfo> DescribeColumns(sqlite3_stmt* st, bool hasRowid, bool hasRank) {
    auto info = std::make_shared<ColumnsInfo>();
    const int n = sqlite3_column_count(st) - (hasRank ? 1 : 0);
    info->first = hasRowid ? 1 : 0;
    for (int i = info->first; i < n; ++i) {
        const char* name = sqlite3_column_name(st, i);
        const char* decl = sqlite3_column_decltype(st, i);
        const char* origin = sqlite3_column_origin_name(st, i);
        info->names.push_back(QString::fromUtf8(name ? name : ""));
        info->typeKnown.push_back(decl != nullptr);
        info->types.push_back(decl ? ColumnTypeOf(sqlite3_db_handle(st), sqlite3_column_database_name(st, i),
                                                  sqlite3_column_table_name(st, i), origin, QString::fromUtf8(decl))
                                   : ColType::Text);
        info->origins.push_back(QString::fromUtf8(origin ? origin : ""));
    }
    // Two fields of one name (Select A.*, B.* …) are told apart by their tables, as Jet does.
    std::vector<char> dup(info->names.size(), 0);
    for (const QString& n : info->names) info->initials.push_back(FoldedInitial(n));
    for (size_t i = 0; i < info->names.size(); ++i)
        for (size_t j = i + 1; j < info->names.size(); ++j)
            if ((!info->initials[i] || !info->initials[j] || info->initials[i] == info->initials[j]) &&
                info->names[i].compare(info->names[j], Qt::CaseInsensitive) == 0)
                dup[i] = dup[j] = 1;
    for (size_t i = 0; i < info->names.size(); ++i) {
        if (!dup[i]) continue;
        const char* table = sqlite3_column_table_name(st, static_cast<int>(i) + info->first);
        if (table) {
            info->names[i] = QString::fromUtf8(table) + QLatin1Char('.') + info->names[i];
            info->initials[i] = FoldedInitial(info->names[i]);
        }
    }
    return info;
}

// ---- the core ---------------------------------------------------------------------------

void Core::ClearStatements() {
    SettleReads();
    textFields.clear();
    readerStmts.Clear();
    for (int w = 0; w < 2; ++w) {
        shapes[w].Clear();
        texts[w].Clear();
    }
    for (auto& r : recentTexts) r = RecentText();
    for (auto& l : lastShapes) l = LastShape();
}

void Core::ResetStatements() {
    SettleReads();
    readerStmts.ResetAll();
    for (int w = 0; w < 2; ++w) {
        shapes[w].ResetAll();
        texts[w].ResetAll();
    }
}

// Every open database of the program, so that a part of it can ask whether anything holds a
// transaction (each is used on one thread, the list is kept under a lock).
namespace {
QMutex& CoresLock() {
    static auto& m = *new QMutex;
    return m;
}
QSet<const Core*>& Cores() {
    static auto& s = *new QSet<const Core*>;
    return s;
}
} // namespace

Core::Core() {
    QMutexLocker lock(&CoresLock());
    Cores().insert(this);
}

Core::~Core() {
    Close();
    {
        std::lock_guard<std::mutex> lock(offThread.m);
        offThread.ending = true;
    }
    offThread.cv.notify_all();
    if (offThread.worker.joinable()) offThread.worker.join();
    QMutexLocker lock(&CoresLock());
    Cores().remove(this);
}

bool AnyCoreInTransaction() {
    QMutexLocker lock(&CoresLock());
    for (const Core* c : Cores()) {
        // A connection whose jobs are under way on another thread is looked at once they are over.
        for (int n; (n = c->jobs.load(std::memory_order_acquire)) != 0;) c->jobs.wait(n, std::memory_order_acquire);
        if (c->db && c->txDepth > 0 && !sqlite3_get_autocommit(c->db)) return true;
    }
    return false;
}

namespace {
// The connection whose job this thread runs.
thread_local const Core* tServing = nullptr;
} // namespace

bool Core::Serving() const { return tServing == this; }

void Core::DropOffThread() {
    if (Serving()) return;
    AwaitOffThread(false);
    offThreadError = nullptr;
}

bool Core::Hand(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(offThread.m);
    if (!offThread.worker.joinable()) {
        try {
            offThread.worker = std::thread([this] {
                std::unique_lock<std::mutex> l(offThread.m);
                for (;;) {
                    offThread.cv.wait(l, [this] { return offThread.ending || !offThread.queue.empty(); });
                    if (offThread.queue.empty()) return;
                    std::function<void()> next = std::move(offThread.queue.front());
                    offThread.queue.pop_front();
                    // After a failure the jobs are passed over until it is taken.
                    if (!offThread.failed) {
                        l.unlock();
                        tServing = this;
                        std::exception_ptr failure;
                        try {
                            next();
                        } catch (...) {
                            failure = std::current_exception();
                        }
                        SettleReads();
                        tServing = nullptr;
                        next = nullptr;
                        l.lock();
                        if (failure && !offThread.failed) offThread.failed = failure;
                    }
                    jobs.fetch_sub(1, std::memory_order_release);
                    jobs.notify_all();
                    offThread.cv.notify_all();
                }
            });
        } catch (const std::system_error&) {
            return false;
        }
    }
    jobs.fetch_add(1);
    offThread.queue.push_back(std::move(job));
    lock.unlock();
    offThread.cv.notify_all();
    return true;
}

bool Core::JobsOver(int waitMs) {
    std::unique_lock<std::mutex> lock(offThread.m);
    const auto over = [this] { return jobs.load(std::memory_order_acquire) == 0; };
    if (waitMs < 0)
        offThread.cv.wait(lock, over);
    else if (!offThread.cv.wait_for(lock, std::chrono::milliseconds(waitMs), over))
        return false;
    if (offThread.failed && !offThreadError) offThreadError = offThread.failed;
    offThread.failed = nullptr;
    return true;
}

void Core::AwaitOffThread(bool raise) {
    if (Serving()) return;
    JobsOver(-1);
    if (raise && offThreadError) std::rethrow_exception(std::exchange(offThreadError, nullptr));
}

void Core::CommitLevel() {
    if (!db) throw MakeError(3704);
    if (txDepth > 0 && sqlite3_get_autocommit(db)) {
        txDepth = 0;
        TransactionEnded();
    }
    if (txDepth == 0) throw MakeError(3034);
    if (txDepth == 1) Exec(QStringLiteral("COMMIT"));
    else Exec(QStringLiteral("RELEASE jet_tx%1").arg(txDepth - 1));
    if (--txDepth == 0) TransactionEnded();
}

void Core::Close() {
    SettleReads();
    // Jobs still under way on another thread end first; a close raises nothing (what a failed
    // commit left is rolled back with the close).
    DropOffThread();
    if (!db) return;
    ClearStatements();
    CloseReader();
    // A connection that wrote to its file leaves the file's header marked up to date.
    if (markAtClose && sqlite3_total_changes(db) > 0) MarkUpToDate(db, localPath);
    NameHandle(db, QString());
    sqlite3_close_v2(db);
    db = nullptr;
    txDepth = 0;
    for (const QString& f : attachedFiles) ReleaseFile(f);
    attachedFiles.clear();
    links.clear();
    schemaOfFile.clear();
    passwordOfFile.clear();
    nextSchema = 1;
    systemViews = false;
    pendingQueries.clear();
    queriesRead = false;
    ReleaseFile(localPath);
}

const Link* Core::FindLink(const QString& name) const {
    for (const auto& l : links)
        if (l.name.compare(name, Qt::CaseInsensitive) == 0) return &l;
    return nullptr;
}

bool Core::SortsAsText(const QString& field, const Translated& t) const {
    for (const TableRef& r : t.refs) {
        QString schema = QStringLiteral("main"), table = r.name;
        if (const Link* l = UseLink(r.name)) {
            if (l->error || l->schema.isEmpty()) continue;
            schema = l->schema;
            table = l->source;
        } else if (!LocalTableExists(r.name)) {
            schema = QStringLiteral("temp");   // a stored query
            if (!pendingQueries.isEmpty()) MakeQueryView(r.name);
        }
        const QString key = schema + QLatin1Char('.') + table.toLower();
        auto it = textFields.find(key);
        if (it == textFields.end()) {
            QStringList texts;
            for (const ColumnDef& c : ColumnsOf(schema, table))
                if (c.type == ColType::Text || c.type == ColType::Memo) texts << c.name;
            it = textFields.insert(key, texts);
        }
        if (it->contains(field, Qt::CaseInsensitive)) return true;
    }
    return false;
}

std::vector<ColType> Core::WriteTypes(const Translated& t, KeyWrite* keyOut) const {
    KeyWrite unused;
    KeyWrite& kw = keyOut ? *keyOut : unused;
    const bool passOverWanted = kw.passOver;
    kw = KeyWrite();
    if (t.writeRef < 0) return {};
    const TableRef& r = t.refs[static_cast<size_t>(t.writeRef)];
    std::vector<ColumnDef> cols;
    QString key, schema = QStringLiteral("main"), table = r.name;
    if (const Link* l = UseLink(r.name)) {
        schema = l->schema;
        table = l->source;
        if (!l->error && !l->schema.isEmpty()) cols = ColumnsOf(l->schema, l->source, &key);
    } else {
        cols = ColumnsOf(QStringLiteral("main"), r.name, &key);
    }
    kw.name = key;
    if (passOverWanted && !key.isEmpty()) {   // only where the table has the check that refuses it
        sqlite3_stmt* st = nullptr;
        const QByteArray q = ("SELECT instr(sql, '\"__jet_key\" CHECK') > 0 FROM " + Quote(schema) +
                              ".sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE").toUtf8();
        const QByteArray t8 = table.toUtf8();
        if (sqlite3_prepare_v2(db, q.constData(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, t8.constData(), static_cast<int>(t8.size()), SQLITE_TRANSIENT);
            kw.passOver = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) != 0;
        }
        sqlite3_finalize(st);
    }
    auto typeOf = [&](const ColumnDef& c) {
        if (key.isEmpty() || c.name.compare(key, Qt::CaseInsensitive) != 0) return c.type;
        kw.required = c.required;
        return kRowidKeyWrite;
    };
    std::vector<ColType> types;
    if (t.writeColumns.empty()) {
        for (const ColumnDef& c : cols) types.push_back(typeOf(c));
        return types;
    }
    bool keyWritten = false;
    for (const QString& name : t.writeColumns) {
        ColType type = ColType::Text;   // a column the table lacks: SQLite reports it
        for (const ColumnDef& c : cols)
            if (c.name.compare(name, Qt::CaseInsensitive) == 0) { type = typeOf(c); break; }
        keyWritten = keyWritten || type == kRowidKeyWrite;
        types.push_back(type);
    }
    kw.missing = !key.isEmpty() && !keyWritten && t.kind == StatementKind::Insert;
    if (kw.missing)
        for (const ColumnDef& c : cols)
            if (c.name.compare(key, Qt::CaseInsensitive) == 0) kw.required = c.required;
    return types;
}

QString Core::RowidKeyOf(const QString& name, bool* required) const {
    QString key;
    std::vector<ColumnDef> cols;
    if (const Link* l = UseLink(name)) {
        if (!l->error && !l->schema.isEmpty()) cols = ColumnsOf(l->schema, l->source, &key);
    } else {
        cols = ColumnsOf(QStringLiteral("main"), name, &key);
    }
    if (required) {
        *required = false;
        for (const ColumnDef& c : cols)
            if (c.name.compare(key, Qt::CaseInsensitive) == 0) *required = c.required;
    }
    return key;
}

namespace {

// "?n" alone: the number of the parameter, else 0.
int LoneParameter(QStringView v) {
    if (v.size() < 2 || v[0] != QLatin1Char('?')) return 0;
    int n = 0;
    for (qsizetype i = 1; i < v.size(); ++i) {
        const char16_t u = v[i].unicode();
        if (u < '0' || u > '9' || n > 100000) return 0;
        n = n * 10 + (u - '0');
    }
    return n;
}

// What follows the value in jet_key(value, …): the error a Null raises, and its field.
QString KeyArguments(const KeyWrite& key) {
    return QStringLiteral(", %1, %2)").arg(key.Error()).arg(QuoteText(key.name));
}

const char* StoredFormFunction(ColType type) {
    if (type == kRowidKeyWrite) return "jet_key(";
    return type == ColType::DateTime ? "jet_normdate(" : type == ColType::YesNo ? "jet_normbool(" : nullptr;
}

} // namespace

QString Core::Resolve(const Translated& t, std::vector<ColType>* writes, int* selectAt, KeyWrite* keyOut) const {
    const QString& s = t.text;
    KeyWrite kw;
    kw.passOver = keyOut && keyOut->passOver;   // asked for (see KeyWrite)
    if (keyOut) *keyOut = KeyWrite();
    if (!s.contains(QChar(1)) && !s.contains(QChar(5))) return s;
    QString out;
    out.reserve(s.size() + 32);
    std::vector<ColType> types;
    bool typesKnown = false;
    QString closeWith;   // what ends the value written that is open
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QChar(kWriteOpen)) {
            const int mid = s.indexOf(QChar(kWriteMid), i);
            const int end = s.indexOf(QChar(kWriteClose), mid);   // values written are never nested
            const size_t k = static_cast<size_t>(QStringView(s).mid(i + 1, mid - i - 1).toInt());
            if (!typesKnown) {
                types = WriteTypes(t, &kw);
                if (keyOut) *keyOut = kw;
                typesKnown = true;
            }
            const ColType type = k < types.size() ? types[k] : ColType::Text;
            const char* fn = StoredFormFunction(type);
            closeWith.clear();
            // A lone value the caller binds (a lifted literal, an unnamed "?"): converted when bound.
            if (const int n = LoneParameter(QStringView(s).mid(mid + 1, end - mid - 1));
                fn && writes && n > 0 &&
                (static_cast<size_t>(n) > t.paramNames.size() || t.paramNames[static_cast<size_t>(n) - 1].isEmpty())) {
                if (writes->size() < static_cast<size_t>(n)) writes->resize(static_cast<size_t>(n), ColType::Text);
                (*writes)[static_cast<size_t>(n) - 1] = type;
                fn = nullptr;
            }
            if (fn) {
                out += QLatin1String(fn);
                closeWith = type == kRowidKeyWrite ? KeyArguments(kw) : QStringLiteral(")");
            }
            i = mid;
            continue;
        }
        if (s[i] == QChar(kWriteClose)) {
            out += closeWith;
            closeWith.clear();
            continue;
        }
        if (s[i] == QChar(kSelectAt)) {
            if (selectAt) *selectAt = static_cast<int>(out.size());
            continue;
        }
        if (s[i] == QChar(5)) {   // an ordering field: on its sort key when it is a text
            const int a = s.indexOf(QChar(6), i), b = s.indexOf(QChar(7), a);
            const QString field = s.mid(a + 1, b - a - 1);
            out += SortsAsText(s.mid(i + 1, a - i - 1), t) ? QStringLiteral("jet_sortkey(") + field + QLatin1Char(')') : field;
            i = b;
            continue;
        }
        if (s[i] != QChar(1)) { out += s[i]; continue; }
        const int e = s.indexOf(QChar(2), i);
        const QString idx = s.mid(i + 1, e - i - 1);
        i = e;
        if (idx == QLatin1String("T")) { out += Quote(t.ddlTable); continue; }
        const TableRef& r = t.refs[static_cast<size_t>(idx.toInt())];
        const Link* l = UseLink(r.name);
        if (!l) {
            if (!pendingQueries.isEmpty()) MakeQueryView(r.name);
            if (!systemViews && r.name.compare(QLatin1String("MSysObjects"), Qt::CaseInsensitive) == 0) CreateSystemViews();
            out += Quote(r.name);
            continue;
        }
        if (l->error) throw MakeError(l->error, l->errorArg);
        const QString q = Quote(l->schema) + QLatin1Char('.') + Quote(l->source);
        if (r.context == RefContext::InsertTarget || r.hasAlias) out += q;
        else out += q + QStringLiteral(" AS ") + Quote(r.name);
    }
    return out;
}

void Core::EnterMain() {
    if (txDepth == 0 || mainReserved || sqlite3_get_autocommit(db)) return;
    // A write that changes nothing: the lock of the database itself, and of no other file.
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "DELETE FROM main.__jet_meta WHERE 0", -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = StepWrite(st);
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
        const Error e = FromSqlite(db, sqlite3_reset(st));
        sqlite3_finalize(st);
        throw e;
    }
    sqlite3_finalize(st);
    mainReserved = true;
}

namespace {
long long CoarseMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
// How long a statement waits for a file another program keeps busy (SQLite's busy wait).
constexpr int kBusyMs = 3000;
} // namespace

int Core::StepWrite(sqlite3_stmt* st) {
    if (txDepth == 0) return sqlite3_step(st);
    const long long start = CoarseMs();
    int rc = sqlite3_step(st);
    // A busy answer given without SQLite's own wait: the lock asked for is that of a file the
    // transaction has read. Tried again (nothing of the statement was done) until a write would
    // have given up. Another program's transaction that waits for this one's read lock to go
    // meanwhile gives up by its own wait, or gets it when this one ends.
    if (rc != SQLITE_BUSY || sqlite3_get_autocommit(db) || CoarseMs() - start > kBusyMs / 2) return rc;
    for (int pause = 1; rc == SQLITE_BUSY && CoarseMs() - start < kBusyMs; pause = std::min(pause * 2, 50)) {
        sqlite3_reset(st);
        ::usleep(static_cast<useconds_t>(pause) * 1000);
        rc = sqlite3_step(st);
        if (sqlite3_get_autocommit(db)) break;   // the transaction was lost: no retry
    }
    return rc;
}

bool Core::ReadsApart(const CachedStmt& cs) const {
    if (cs.linkSchemas.empty() || sqlite3_get_autocommit(db)) return false;
    for (const QByteArray& schema : cs.linkSchemas)
        if (sqlite3_txn_state(db, schema.constData()) == SQLITE_TXN_WRITE) return false;
    return true;
}

void Core::OpenReader(const std::vector<QByteArray>& schemas) {
    if (!reader) {
        sqlite3* r = nullptr;
        if (sqlite3_open_v2(":memory:", &r, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, VfsName()) != SQLITE_OK) {
            sqlite3_close_v2(r);
            throw MakeError(err::JetGeneric, QStringLiteral("reader"));
        }
        sqlite3_busy_timeout(r, kBusyMs);
        sqlite3_extended_result_codes(r, 0);
        RegisterFunctions(r);
        reader = r;
    }
    for (const QByteArray& schema : schemas) {
        if (readerSchemas.contains(schema)) continue;
        const QString local = schemaOfFile.key(QString::fromUtf8(schema));
        if (local.isEmpty()) throw MakeError(err::JetGeneric, QString::fromUtf8(schema));
        sqlite3_stmt* at = nullptr;
        const QByteArray sql = "ATTACH DATABASE ?1 AS \"" + schema + '"';
        const QByteArray path = SqliteName(local);
        sqlite3_prepare_v2(reader, sql.constData(), -1, &at, nullptr);
        sqlite3_bind_text(at, 1, path.constData(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(at);
        sqlite3_finalize(at);
        if (rc != SQLITE_DONE) {
            if (sqlite3_errcode(reader) == SQLITE_BUSY || QByteArray(sqlite3_errmsg(reader)).contains("locked"))
                throw BusyFileError(local);
            throw FromSqlite(reader, rc);
        }
        readerSchemas.insert(schema);
    }
}

void Core::CloseReader() {
    readerStmts.Clear();
    if (reader) sqlite3_close_v2(reader);
    reader = nullptr;
    readerSchemas.clear();
}

CachedStmt& Core::ReadApart(CachedStmt& cs, const Params* params) {
    OpenReader(cs.linkSchemas);
    const char* text = sqlite3_sql(cs.stmt);
    const QString key = QString::fromUtf8(text);
    CachedStmt* r = readerStmts.Find(key);
    if (!r) {
        CachedStmt c;
        c.tr = cs.tr;
        c.cols = cs.cols;
        c.writeTarget = cs.writeTarget;   // the same names of the files: written through this connection's own handle
        c.writes = cs.writes;
        c.key = cs.key;
        c.touchesMain = false;
        c.linkSchemas = cs.linkSchemas;
        c.fromShape = cs.fromShape;
        const int rc = sqlite3_prepare_v3(reader, text, -1, SQLITE_PREPARE_PERSISTENT, &c.stmt, nullptr);
        if (rc != SQLITE_OK) {
            const Error e = FromSqlite(reader, rc, key);
            sqlite3_finalize(c.stmt);
            throw e;
        }
        r = &readerStmts.Insert(key, std::move(c));
    } else {
        sqlite3_reset(r->stmt);
    }
    // The values the statement has on this connection's own handle.
    if (cs.fromShape) {
        for (size_t k = 0; k < cs.values.size(); ++k) BindLiteral(r->stmt, static_cast<int>(k) + 1, cs.values[k]);
    } else if (!cs.tr->paramNames.empty()) {
        BindParams(r->stmt, *cs.tr, params, &cs.writes, &cs.key, &r->boundTexts);
    }
    return *r;
}

void Core::Exec(const QString& sql) {
    SettleReads();
    if (!db) throw MakeError(3704);
    char* msg = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &msg);
    sqlite3_free(msg);
    if (rc != SQLITE_OK) throw FromSqlite(db, rc, sql);
}

namespace {

// "INSERT INTO t (…) SELECT a, b, …" with no FROM or other clause is one row of values. Written
// as "VALUES (a, b, …)" SQLite inserts it straight away: as a select it goes through a
// temporary table where the table has triggers. Empty when the text is not of that form.
QString InsertSelectAsValues(const QString& sql) {
    static const char* const kClauseWords[] = {"FROM", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "UNION", "EXCEPT",
                                               "INTERSECT", "WINDOW", "DISTINCT", "ALL", "AS", "VALUES", "SELECT"};
    const int n = static_cast<int>(sql.size());
    int depth = 0, selectAt = -1, listFrom = -1;
    for (int i = 0; i < n;) {
        const QChar c = sql[i];
        const char16_t u = c.unicode();
        if (u == '\'' || u == '"' || u == '[' || u == '`') {   // a text or a quoted name, skipped whole
            const char16_t close = u == '[' ? ']' : u;
            ++i;
            while (i < n) {
                if (sql[i].unicode() == close) {
                    if (close != ']' && i + 1 < n && sql[i + 1].unicode() == close) { i += 2; continue; }
                    break;
                }
                ++i;
            }
            if (i >= n) return QString();
            ++i;
            continue;
        }
        if (u == '(') { ++depth; ++i; continue; }
        if (u == ')') { --depth; ++i; continue; }
        if (u == ';' && depth == 0) return QString();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_') {
            int e = i;
            while (e < n && ((sql[e].unicode() >= 'A' && sql[e].unicode() <= 'Z') || (sql[e].unicode() >= 'a' && sql[e].unicode() <= 'z') ||
                             (sql[e].unicode() >= '0' && sql[e].unicode() <= '9') || sql[e].unicode() == '_'))
                ++e;
            const QStringView word = QStringView(sql).mid(i, e - i);
            if (depth == 0) {
                if (selectAt < 0) {
                    if (word.compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0) {
                        selectAt = i;
                        listFrom = e;
                    }
                } else {
                    for (const char* w : kClauseWords)
                        if (word.compare(QLatin1String(w), Qt::CaseInsensitive) == 0) return QString();
                }
            }
            i = e;
            continue;
        }
        ++i;
    }
    if (selectAt < 0 || depth != 0) return QString();
    const QStringView list = QStringView(sql).mid(listFrom).trimmed();
    if (list.isEmpty()) return QString();
    return sql.left(selectAt) + QStringLiteral("VALUES (") + list.toString() + QLatin1Char(')');
}

// "INSERT INTO t (…) SELECT …" whose select cannot be converted item by item (a "*",
// Distinct): its rows are converted as a whole, the select given the names of a common table.
// Unchanged where no column written is a date/time or yes/no column.
QString WrittenAsAWhole(const QString& sql, int selectAt, const std::vector<ColType>& types, const KeyWrite& key) {
    if (std::none_of(types.begin(), types.end(), [](ColType c) { return StoredFormFunction(c) != nullptr; })) return sql;
    QString names, list;
    for (size_t k = 0; k < types.size(); ++k) {
        const QString name = QStringLiteral("\"__jet_c%1\"").arg(k);
        if (k) {
            names += QStringLiteral(", ");
            list += QStringLiteral(", ");
        }
        names += name;
        const char* fn = StoredFormFunction(types[k]);
        list += fn ? QLatin1String(fn) + name + (types[k] == kRowidKeyWrite ? KeyArguments(key) : QStringLiteral(")")) : name;
    }
    return QStringLiteral("WITH \"__jet_w\" (") + names + QStringLiteral(") AS (") + sql.mid(selectAt) + QStringLiteral(") ") +
           sql.left(selectAt) + QStringLiteral("SELECT ") + list + QStringLiteral(" FROM \"__jet_w\"");
}

} // namespace

CachedStmt Core::Compile(const QString& text, bool withRowid, bool shape, bool skipRefused) {
    SettleReads();
    auto translate = [&](bool rowid) { return shape ? TranslateShape(text, rowid) : Translate(text, rowid); };
    CachedStmt c;
    c.tr = translate(withRowid);
    // Rows of a stored query are not written back (views have no rowid of their own).
    if (c.tr->hasRowid && QueryExists(c.tr->refs[static_cast<size_t>(c.tr->baseRef)].name)) c.tr = translate(false);
    int selectAt = -1;
    KeyWrite& key = c.key;
    key.passOver = skipRefused;
    QString sql = Resolve(*c.tr, &c.writes, &selectAt, &key);
    c.touchesMain = c.tr->refs.empty() || std::any_of(c.tr->refs.begin(), c.tr->refs.end(),
                                                      [this](const TableRef& r) { return !FindLink(r.name); });
    c.fromShape = shape;
    if (!c.touchesMain && c.tr->kind == StatementKind::Select)
        for (const TableRef& r : c.tr->refs)
            if (const Link* l = FindLink(r.name); l && !l->schema.isEmpty()) {
                const QByteArray schema = l->schema.toUtf8();
                if (std::find(c.linkSchemas.begin(), c.linkSchemas.end(), schema) == c.linkSchemas.end()) c.linkSchemas.push_back(schema);
            }
    // An Insert that leaves out a Long key that is the rowid would have a new key made up for
    // each row: refused as Jet refuses a Null key.
    if (key.missing && !skipRefused) throw MakeError(key.Error(), key.name);   // passed over: Run writes nothing
    if (skipRefused) {   // rows the table refuses are passed over
        if (c.tr->kind == StatementKind::Insert && sql.startsWith(QLatin1String("INSERT INTO "))) {
            sql = QStringLiteral("INSERT OR IGNORE INTO ") + sql.mid(12);
            if (selectAt >= 0) selectAt += 10;
        } else if (c.tr->kind == StatementKind::Update && sql.startsWith(QLatin1String("UPDATE "))) {
            sql = QStringLiteral("UPDATE OR IGNORE ") + sql.mid(7);
        }
    }
    if (c.tr->writeWhole && selectAt >= 0) {
        key.passOver = skipRefused;
        const std::vector<ColType> types = WriteTypes(*c.tr, &key);
        if (key.missing && !skipRefused) throw MakeError(key.Error(), key.name);
        sql = WrittenAsAWhole(sql, selectAt, types, key);
    }
    if (c.tr->kind == StatementKind::Insert) {
        // One row given as a select: inserted as values where SQLite takes it so.
        const QString values = InsertSelectAsValues(sql);
        if (!values.isEmpty()) {
            const QByteArray v8 = values.toUtf8();
            if (sqlite3_prepare_v3(db, v8.constData(), static_cast<int>(v8.size()), SQLITE_PREPARE_PERSISTENT, &c.stmt, nullptr) ==
                    SQLITE_OK && c.stmt)
                return c;
            sqlite3_finalize(c.stmt);
            c.stmt = nullptr;
        }
    }
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(db, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                      &c.stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(c.stmt);
        throw FromSqlite(db, rc, text);
    }
    if (!c.stmt) throw MakeError(3129);
    if (c.tr->kind == StatementKind::Select) {
        auto cols = DescribeColumns(c.stmt, c.tr->hasRowid, c.tr->hasRank);
        if (c.tr->hasRowid) {
            TableRef r = c.tr->refs[static_cast<size_t>(c.tr->baseRef)];
            bool required = false;
            if (QString rowidKey = RowidKeyOf(r.name, &required); !rowidKey.isEmpty()) {
                auto withKey = std::make_shared<ColumnsInfo>(*cols);
                withKey->rowidKey = std::move(rowidKey);
                withKey->rowidKeyRequired = required;
                cols = std::move(withKey);
            }
            r.context = RefContext::InsertTarget;
            Translated one;
            one.text = QString(QChar(1)) + QLatin1Char('0') + QChar(2);
            one.refs.push_back(r);
            c.writeTarget = Resolve(one);
        }
        c.cols = std::move(cols);
    }
    return c;
}

// The slot of a text among those run lately: a hash of its characters four at a time.
static quint64 TextSlot(const QString& text) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype n = text.size();
    quint64 h = static_cast<quint64>(n), g = 0x6A09E667F3BCC909ull;
    for (; n >= 8; p += 8, n -= 8) {   // two lanes of four
        quint64 a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 4, 8);
        h = (h ^ a) * 0x9E3779B97F4A7C15ull;
        g = (g ^ b) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
        g ^= g >> 31;
    }
    h ^= g;
    for (; n >= 4; p += 4, n -= 4) {
        quint64 w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; n > 0; ++p, --n) h = (h ^ *p) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

CachedStmt& Core::Prepare(const QString& accessSql, bool withRowid, const Params* params, bool skipRefused) {
    CachedStmt& cs = PrepareOnMain(accessSql, withRowid, params, skipRefused);
    if (txDepth == 0 || cs.linkSchemas.empty() || !ReadsApart(cs)) return cs;
    return ReadApart(cs, params);
}

CachedStmt& Core::PrepareOnMain(const QString& accessSql, bool withRowid, const Params* params, bool skipRefused) {
    SettleReads();
    if (!db) throw MakeError(3704);
    const int w = withRowid ? 1 : 0;
    if (skipRefused) {   // rare: by text, under a key of its own
        const QString key = QChar(4) + accessSql;
        CachedStmt* cs = texts[w].Find(key);
        if (cs) sqlite3_reset(cs->stmt);
        else cs = &texts[w].Insert(key, Compile(accessSql, withRowid, false, true));
        if (!cs->tr->paramNames.empty()) BindParams(cs->stmt, *cs->tr, params, &cs->writes, &cs->key, &cs->boundTexts);
        return *cs;
    }
    // A text of "?" parameters prepared before (a statement run in a loop with the caller's
    // values): its own statement, the values bound anew, without reading the text for literals.
    if (accessSql.contains(QLatin1Char('?'))) {
        if (CachedStmt* cs = texts[w].Find(accessSql)) {
            sqlite3_reset(cs->stmt);
            if (!cs->tr->paramNames.empty()) BindParams(cs->stmt, *cs->tr, params, &cs->writes, &cs->key, &cs->boundTexts);
            return *cs;
        }
    }
    // The same text again (a statement run in a loop): its shape, statement and values are
    // known, and its values are still bound when no other text of its shape ran in between.
    RecentText& recent = recentTexts[TextSlot(accessSql) % std::size(recentTexts)];
    QString shape;
    std::vector<Literal> values;
    values.swap(liftedStorage);
    // The values' storage, texts' included, is kept for the next text however this ends (the
    // values of a statement are bound in place until the next text of its shape binds its own,
    // and only those unbound then come back here).
    struct KeepStorage {
        std::vector<Literal>& values;
        std::vector<Literal>& storage;
        ~KeepStorage() { storage.swap(values); }
    } keep{values, liftedStorage};
    bool lifted = false;
    CachedStmt* known = nullptr;
    if (recent.text == accessSql) {
        known = recent.hasStmt[w] && recent.generation[w] == shapes[w].Generation() ? &shapes[w].Touch(recent.stmt[w])
                                                                                     : shapes[w].Find(recent.shape);
        if (known && !known->byText && known->boundText == accessSql) {
            if (sqlite3_stmt_busy(known->stmt)) sqlite3_reset(known->stmt);   // a finished one starts over by itself
            known->clean = false;
            return *known;
        }
    }
    // (a text run again after another of its shape: its values lifted anew)
    lifted = LiftLiterals(accessSql, &shape, &values);
    bool shapeFailed = false;
    if (lifted) {
        LastShape& last = lastShapes[w];
        CachedStmt* cs = known;
        // (a shape found by the scan shares its storage with the one before of its skeleton)
        const bool sameShape = last.has && ((last.shape.constData() == shape.constData() && last.shape.size() == shape.size()) || last.shape == shape);
        if (!cs && sameShape && last.generation == shapes[w].Generation()) cs = &shapes[w].Touch(last.stmt);
        if (!cs) cs = shapes[w].Find(shape);
        if (!cs) {
            bool translates = true;
            try {
                TranslateShape(shape, withRowid);
            } catch (const Error&) {
                translates = false;
            }
            if (!translates) {
                CachedStmt rejected;
                rejected.byText = true;
                cs = &shapes[w].Insert(shape, std::move(rejected));
            } else {
                try {
                    cs = &shapes[w].Insert(shape, Compile(shape, withRowid, true));
                } catch (const Error& e) {
                    if (e.number() == 3260) throw;   // a linked file busy: not the shape's fault
                    cs = nullptr;   // the text reports it (a missing table may appear later)
                    shapeFailed = true;
                }
            }
        }
        if (cs && !cs->byText) {
            if (!cs->clean || sqlite3_stmt_busy(cs->stmt)) sqlite3_reset(cs->stmt);
            cs->clean = false;   // the caller steps it
            if (recent.text != accessSql) {
                recent.text = accessSql;
                if (recent.shape.constData() != shape.constData() || recent.shape.size() != shape.size()) recent.shape = shape;
                recent.hasStmt[1 - w] = false;
            }
            // cs was found or inserted last: it leads its cache
            recent.stmt[w] = shapes[w].Front();
            recent.hasStmt[w] = true;
            recent.generation[w] = shapes[w].Generation();
            if (!sameShape) last.shape = shape;
            last.stmt = recent.stmt[w];
            last.has = true;
            last.generation = recent.generation[w];
            cs->boundText.clear();
            cs->values.swap(values);
            const size_t written = cs->writes.size();
            for (size_t k = 0; k < cs->values.size(); ++k) {
                Literal& v = cs->values[k];
                // a value written to a date/time or yes/no column: its stored form; a Null
                // for a key that is the rowid: refused
                if (k < written && cs->writes[k] != ColType::Text) {
                    if (cs->writes[k] == kRowidKeyWrite) {
                        if (v.kind == Literal::Kind::Null) {
                            if (cs->key.Error()) throw MakeError(cs->key.Error(), cs->key.name);
                            v.kind = Literal::Kind::Int;
                            v.i = kPassedOverKey;
                        }
                    } else if (!(cs->writes[k] == ColType::DateTime ? StoreDate(&v) : StoreBool(&v))) {
                        throw MakeError(3421);
                    }
                }
                BindLiteral(cs->stmt, static_cast<int>(k) + 1, v);
            }
            cs->boundText = accessSql;
            return *cs;
        }
    }
    if (CachedStmt* cs = texts[w].Find(accessSql)) {
        sqlite3_reset(cs->stmt);
        if (!cs->tr->paramNames.empty()) BindParams(cs->stmt, *cs->tr, params, &cs->writes, &cs->key, &cs->boundTexts);
        return *cs;
    }
    CachedStmt& cs = texts[w].Insert(accessSql, Compile(accessSql, withRowid, false));
    if (shapeFailed) {   // the text prepares where its shape does not: the shape goes by text
        CachedStmt rejected;
        rejected.byText = true;
        shapes[w].Insert(shape, std::move(rejected));
    }
    if (!cs.tr->paramNames.empty()) BindParams(cs.stmt, *cs.tr, params, &cs.writes, &cs.key, &cs.boundTexts);
    return cs;
}

long Core::Run(const QString& sql, const Params* params, bool skipRefused) {
    SettleReads();
    if (!db) throw MakeError(3704);
    int lead = 0;
    while (lead < sql.size() && sql[lead].isSpace()) ++lead;
    const QStringView head = QStringView(sql).mid(lead);
    const char16_t first = head.isEmpty() ? 0 : (head[0].unicode() | 0x20);   // a letter in lower case
    if ((first == 's' && head.startsWith(QLatin1String("select"), Qt::CaseInsensitive)) ||
        (first == 'p' && head.startsWith(QLatin1String("parameters"), Qt::CaseInsensitive))) {
        const auto t = Translate(sql, false);
        if (t->kind == StatementKind::SelectInto) return SelectInto(*t, sql, params);
    }
    CachedStmt& cs = Prepare(sql, false, params, skipRefused);
    if (skipRefused && cs.key.missing) return 0;   // every row would lack its key: all passed over
    if (txDepth > 0 && cs.touchesMain && !mainReserved) EnterMain();
    refusing = skipRefused;
    int rc = StepWrite(cs.stmt);
    while (rc == SQLITE_ROW) rc = sqlite3_step(cs.stmt);
    refusing = false;
    if (rc != SQLITE_DONE) {
        const Error e = FromSqlite(sqlite3_db_handle(cs.stmt), sqlite3_reset(cs.stmt), sql);
        throw e;
    }
    const long changed = cs.tr->kind == StatementKind::Select ? 0 : static_cast<long>(sqlite3_changes64(db));
    sqlite3_reset(cs.stmt);
    cs.clean = true;
    return changed;
}

long Core::SelectInto(const Translated& t, const QString& accessSql, const Params* params) {
    EnterMain();
    const QString& name = t.intoTable;
    if (name.trimmed().isEmpty() || IsSystemName(name)) throw MakeError(5);
    if (FindLink(name) || QueryExists(name) || LocalTableExists(name)) throw MakeError(3010, name);
    const QString select = Resolve(t);
    sqlite3_stmt* st = nullptr;
    const QByteArray q = select.toUtf8();
    int rc = sqlite3_prepare_v2(db, q.constData(), static_cast<int>(q.size()), &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        throw FromSqlite(db, rc, accessSql);
    }
    const int n = sqlite3_column_count(st) - (t.hasRank ? 1 : 0);
    // The new table's fields: the declared type of a field taken from a table, else the kind
    // of the values the expression gives.
    std::vector<ColumnDef> cols;
    std::vector<bool> open;
    for (int i = 0; i < n; ++i) {
        ColumnDef c;
        c.name = QString::fromUtf8(sqlite3_column_name(st, i));
        const char* decl = sqlite3_column_decltype(st, i);
        open.push_back(decl == nullptr);
        if (decl) {
            int size = 0;
            c.type = TypeFromDeclared(QString::fromUtf8(decl), &size);
            if (c.type == ColType::Counter) c.type = ColType::Long;
            c.size = c.type == ColType::Text ? size : 0;
        } else {
            c.type = ColType::Text;   // a field that is Null throughout
        }
        cols.push_back(c);
    }
    try {
        if (std::find(open.begin(), open.end(), true) != open.end()) {
            BindParams(st, t, params);
            std::vector<int> longest(static_cast<size_t>(n), 0);
            std::vector<int> kind(static_cast<size_t>(n), SQLITE_NULL);
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                for (int i = 0; i < n; ++i) {
                    const size_t k = static_cast<size_t>(i);
                    if (!open[k]) continue;
                    const int ty = sqlite3_column_type(st, i);
                    if (ty == SQLITE_NULL) continue;
                    if (ty == SQLITE_TEXT) {
                        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                        const QString v = QString::fromUtf8(p, sqlite3_column_bytes(st, i));
                        longest[k] = std::max(longest[k], static_cast<int>(v.size()));
                        if (kind[k] == SQLITE_NULL) kind[k] = LooksCanonical(v) ? -1 : SQLITE_TEXT;
                        else if (kind[k] == -1 && !LooksCanonical(v)) kind[k] = SQLITE_TEXT;
                        else if (kind[k] != -1) kind[k] = SQLITE_TEXT;
                    } else if (ty == SQLITE_FLOAT) {
                        if (kind[k] == SQLITE_NULL || kind[k] == SQLITE_INTEGER) kind[k] = SQLITE_FLOAT;
                    } else if (ty == SQLITE_INTEGER) {
                        if (kind[k] == SQLITE_NULL) kind[k] = SQLITE_INTEGER;
                    } else {
                        kind[k] = SQLITE_BLOB;
                    }
                }
            }
            if (rc != SQLITE_DONE) throw FromSqlite(db, rc, accessSql);
            for (int i = 0; i < n; ++i) {
                const size_t k = static_cast<size_t>(i);
                if (!open[k]) continue;
                ColumnDef& c = cols[k];
                switch (kind[k]) {
                case SQLITE_INTEGER: c.type = ColType::Long; break;
                case SQLITE_FLOAT: c.type = ColType::Double; break;
                case SQLITE_BLOB: c.type = ColType::Binary; break;
                case -1: c.type = ColType::DateTime; break;
                default:
                    c.type = longest[k] > 255 ? ColType::Memo : ColType::Text;
                    c.size = 255;
                    break;
                }
            }
        }
    } catch (...) {
        sqlite3_finalize(st);
        throw;
    }
    sqlite3_finalize(st);
    QStringList names, values;
    for (const auto& c : cols) {
        names << Quote(c.name);
        const char* fn = StoredFormFunction(c.type);   // dates and yes/no values in their stored form
        values << (fn ? QLatin1String(fn) + Quote(c.name) + QLatin1Char(')') : Quote(c.name));
    }
    const bool ownTx = sqlite3_get_autocommit(db) != 0;
    Exec(QStringLiteral("SAVEPOINT jet_into"));
    long rows = 0;
    try {
        Exec(CreateTableSql(QStringLiteral("main.") + Quote(name), cols));
        const QByteArray ins = (QStringLiteral("INSERT INTO main.") + Quote(name) + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                                QStringLiteral(") SELECT ") + values.join(QStringLiteral(", ")) + QStringLiteral(" FROM (") + select +
                                QStringLiteral(")")).toUtf8();
        rc = sqlite3_prepare_v2(db, ins.constData(), static_cast<int>(ins.size()), &st, nullptr);
        if (rc == SQLITE_OK) {
            BindParams(st, t, params);
            rc = sqlite3_step(st);
        }
        if (rc != SQLITE_DONE) {
            const Error e = FromSqlite(db, rc, accessSql);
            sqlite3_finalize(st);
            throw e;
        }
        sqlite3_finalize(st);
        rows = static_cast<long>(sqlite3_changes64(db));
        Exec(QStringLiteral("RELEASE jet_into"));
    } catch (...) {
        sqlite3_finalize(st);
        sqlite3_exec(db, "ROLLBACK TO jet_into; RELEASE jet_into", nullptr, nullptr, nullptr);
        (void)ownTx;
        throw;
    }
    return rows;
}

QString Core::QueryText(const QString& name) const {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM main.__jet_queries WHERE name = ?1 COLLATE NOCASE", -1, &st, nullptr);
    sqlite3_bind_text16(st, 1, name.utf16(), static_cast<int>(name.size() * 2), SQLITE_TRANSIENT);
    QString text;
    if (sqlite3_step(st) == SQLITE_ROW) text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return text;
}

bool Core::LocalTableExists(const QString& name) const {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", -1, &st, nullptr);
    const QString n = name;
    sqlite3_bind_text16(st, 1, n.utf16(), static_cast<int>(n.size() * 2), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW && !IsSystemName(name);
    sqlite3_finalize(st);
    return found;
}

bool Core::QueryExists(const QString& name) const {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM main.__jet_queries WHERE name = ?1 COLLATE NOCASE", -1, &st, nullptr);
    sqlite3_bind_text16(st, 1, name.utf16(), static_cast<int>(name.size() * 2), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

std::vector<ColumnDef> Core::ColumnsOf(const QString& schema, const QString& table, QString* rowidKey) const {
    return ColumnsOfDb(db, schema, table, rowidKey);
}

std::vector<ColumnDef> ColumnsOfDb(sqlite3* db, const QString& schema, const QString& table, QString* rowidKey) {
    std::vector<ColumnDef> cols;
    if (rowidKey) rowidKey->clear();
    // Read from the definitions SQLite holds in memory (a statement prepared, never run), so
    // that a transaction that asks for a table's columns takes no lock of the table's file.
    const QByteArray schema8 = schema.toUtf8(), table8 = table.toUtf8();
    const char* schemaName = schema.isEmpty() ? nullptr : schema8.constData();
    const QByteArray q = ("SELECT * FROM " + (schema.isEmpty() ? QString() : Quote(schema) + QLatin1Char('.')) + Quote(table)).toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, q.constData(), static_cast<int>(q.size()), &st, nullptr) != SQLITE_OK || !st) {
        sqlite3_finalize(st);
        return cols;
    }
    const int n = sqlite3_column_count(st);
    // A view (a stored query) has its fields' types from the tables behind them.
    const bool view = n > 0 && sqlite3_table_column_metadata(db, schemaName, table8.constData(), sqlite3_column_name(st, 0), nullptr,
                                                             nullptr, nullptr, nullptr, nullptr) != SQLITE_OK;
    const std::shared_ptr<const ColumnsInfo> viewed = view ? DescribeColumns(st, false) : nullptr;
    for (int i = 0; i < n; ++i) {
        ColumnDef c;
        const char* name = sqlite3_column_name(st, i);
        c.name = QString::fromUtf8(name);
        const char* declared = sqlite3_column_decltype(st, i);
        const QString decl = declared ? QString::fromUtf8(declared) : QString();
        int notNull = 0, primary = 0;
        if (!view)
            sqlite3_table_column_metadata(db, schemaName, table8.constData(), name, nullptr, nullptr, &notNull, &primary, nullptr);
        int size = 0;
        bool isRowidKey = false;
        c.type = ColumnTypeOf(db, schemaName, view ? nullptr : table8.constData(), name, decl, &size, &isRowidKey);
        if (viewed && cols.size() < viewed->types.size() && viewed->typeKnown[cols.size()]) c.type = viewed->types[cols.size()];
        if (isRowidKey && rowidKey) *rowidKey = c.name;
        c.size = c.type == ColType::Text ? size : 0;
        c.required = notNull != 0;
        c.primaryKey = primary != 0;
        cols.push_back(c);
    }
    sqlite3_finalize(st);
    return cols;
}

void Core::EnsureTableTriggers(const QString& table) {
    // A table made before its text columns carried their length check keeps it as triggers.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?1", -1, &st, nullptr);
    sqlite3_bind_text16(st, 1, table.utf16(), static_cast<int>(table.size() * 2), SQLITE_TRANSIENT);
    const bool checked = sqlite3_step(st) == SQLITE_ROW &&
                         QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).contains(QLatin1String("__jet_len"));
    sqlite3_finalize(st);
    const bool madeBefore = !checked;
    for (const QString& s : TableTriggerSql(QStringLiteral("main"), table, ColumnsOf(QStringLiteral("main"), table), madeBefore))
        Exec(s);
}

bool DropStoredFormTriggers(sqlite3* db, const QString& schema) {
    const QByteArray s8 = schema.toUtf8();
    if (sqlite3_db_readonly(db, s8.constData()) != 0) return false;
    sqlite3_stmt* st = nullptr;
    const QByteArray find = ("SELECT type, name, sql FROM " + Quote(schema) +
                             ".sqlite_master WHERE (type = 'trigger' AND substr(name, 1, 9) IN ('__jet_ni_', '__jet_nu_', '__jet_ki_')) "
                             "OR type = 'table'")
                                .toUtf8();
    QStringList names, tables;
    QSet<QString> keyChecked;
    if (sqlite3_prepare_v2(db, find.constData(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            if (qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "table") == 0) {
                // A table made before its keys carried their check (a key of the rowid has its own).
                const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
                if (!IsSystemName(name) && sql.contains(QLatin1String("PRIMARY KEY"), Qt::CaseInsensitive) &&
                    !sql.contains(QLatin1String(" IS NOT NULL)")))
                    tables << name;
            } else if (name.startsWith(QLatin1String("__jet_ki_"))) {
                keyChecked.insert(name.mid(9));
            } else {
                names << name;
            }
        }
    sqlite3_finalize(st);
    QString work;
    for (const QString& n : names) work += QStringLiteral(" DROP TRIGGER IF EXISTS ") + Quote(schema) + QLatin1Char('.') + Quote(n) + QLatin1Char(';');
    for (const QString& t : std::as_const(tables)) {
        if (keyChecked.contains(t)) continue;
        QString rowidKey;
        QStringList keys;
        for (const ColumnDef& c : ColumnsOfDb(db, schema, t, &rowidKey))
            if (c.primaryKey && c.type != ColType::Counter && c.name != rowidKey) keys << c.name;
        for (const QString& sql : KeyTriggerSql(schema, t, keys)) work += QLatin1Char(' ') + sql + QLatin1Char(';');
    }
    if (work.isEmpty()) return true;
    const QString all = QStringLiteral("SAVEPOINT jet_triggers;") + work + QStringLiteral(" RELEASE jet_triggers;");
    // Only when the file is free at once: an open never waits for another writer for this.
    sqlite3_busy_timeout(db, 0);
    const bool done = sqlite3_exec(db, all.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!done) sqlite3_exec(db, "ROLLBACK TO jet_triggers; RELEASE jet_triggers;", nullptr, nullptr, nullptr);   // busy: kept for now
    sqlite3_busy_timeout(db, 3000);
    return done;
}

namespace {

// A file found up to date (no triggers of earlier versions, the text order of today's
// collator) is known so by its schema cookie (bytes 40-43 of an SQLite file) as it was then:
// in this process, and in the file's own header (its user version holds that cookie, its
// application id the collator's tag), so that a link's file needs no look before a statement
// uses it. A change of the file's tables changes the cookie.
QHash<QString, quint32>& UpToDateFiles() {
    static auto& files = *new QHash<QString, quint32>;
    return files;
}

quint32 CollationTag() {
    static const quint32 tag = [] {
        quint32 h = 2166136261u;   // FNV-1a of the collator's name and version
        // The form of the tables too: a file marked before its keys' checks is looked at again.
        for (const char c : CollationVersion().toUtf8() + QByteArrayLiteral("/keys")) {
            h ^= static_cast<unsigned char>(c);
            h *= 16777619u;
        }
        return h ? h : 1u;
    }();
    return tag;
}

struct FileHeader {
    quint32 cookie = 0, userVersion = 0, applicationId = 0;
};

bool ReadHeader(const QString& local, FileHeader* out) {
    QFile f(local);
    if (!f.open(QIODevice::ReadOnly)) return false;
    unsigned char h[72];
    if (f.read(reinterpret_cast<char*>(h), sizeof h) != static_cast<qint64>(sizeof h)) return false;
    auto at = [&h](int i) { return (quint32(h[i]) << 24) | (quint32(h[i + 1]) << 16) | (quint32(h[i + 2]) << 8) | quint32(h[i + 3]); };
    out->cookie = at(40);
    out->userVersion = at(60);
    out->applicationId = at(68);
    return true;
}

// mark: write the mark into the file's header as well. Only a connection that has written to
// the file marks it (at its close): an open that only reads writes nothing.
void RecordUpToDate(sqlite3* db, const QString& schema, const QString& local, bool mark = false) {
    FileHeader h;
    if (!ReadHeader(local, &h)) {
        UpToDateFiles().remove(local);
        return;
    }
    UpToDateFiles().insert(local, h.cookie);
    if (!mark || (h.userVersion == h.cookie && h.applicationId == CollationTag()) || !sqlite3_get_autocommit(db)) return;
    const QByteArray s8 = schema.toUtf8();
    if (sqlite3_db_readonly(db, s8.constData()) != 0) return;
    const QByteArray q = Quote(schema).toUtf8();
    const QByteArray sql = "SAVEPOINT jet_mark; PRAGMA " + q + ".user_version = " + QByteArray::number(h.cookie) + "; PRAGMA " + q +
                           ".application_id = " + QByteArray::number(static_cast<qint32>(CollationTag())) + "; RELEASE jet_mark;";
    // Only when the file is free at once: a file another writer holds is marked another time.
    sqlite3_busy_timeout(db, 0);
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK TO jet_mark; RELEASE jet_mark;", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 3000);
}

} // namespace

void MarkUpToDate(sqlite3* db, const QString& local) { RecordUpToDate(db, QStringLiteral("main"), local, true); }

namespace {

bool KnownUpToDate(const QString& local) {
    FileHeader h;
    if (!ReadHeader(local, &h)) return false;
    const auto it = UpToDateFiles().constFind(local);
    if (it != UpToDateFiles().constEnd() && it.value() == h.cookie) return true;
    return h.userVersion == h.cookie && h.applicationId == CollationTag();
}

} // namespace

void Core::CreateSystemViews() const {
    const int rc = sqlite3_exec(db,
        "CREATE TEMP VIEW IF NOT EXISTS \"MSysObjects\" AS "
        "SELECT name COLLATE NOCASE AS \"Name\", 1 AS \"Type\", NULL AS \"Connect\", NULL AS \"Database\", "
        "NULL AS \"ForeignName\", 0 AS \"Flags\" "
        "FROM main.sqlite_master WHERE type = 'table' AND substr(name, 1, 6) <> '__jet_' AND substr(name, 1, 7) <> 'sqlite_' "
        "UNION ALL SELECT name COLLATE NOCASE, 6, connect, database, source COLLATE NOCASE, 0 FROM main.__jet_links "
        "UNION ALL SELECT name COLLATE NOCASE, 5, NULL, NULL, NULL, 0 FROM main.__jet_queries",
        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw FromSqlite(db, rc);
    systemViews = true;
}

namespace {

struct ConnectParts {
    QString database, password;
};

// "MS Access;DATABASE=<path>;[PWD=<password>;]" – the connect text of a linked table.
ConnectParts ParseConnect(const QString& connect) {
    const QStringList parts = connect.split(QLatin1Char(';'));
    if (parts.isEmpty() || (parts[0].trimmed().compare(QLatin1String("MS Access"), Qt::CaseInsensitive) != 0 &&
                            !parts[0].trimmed().isEmpty()))
        throw MakeError(3170);
    ConnectParts c;
    for (int i = 1; i < parts.size(); ++i) {
        const int eq = parts[i].indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = parts[i].left(eq).trimmed();
        const QString value = parts[i].mid(eq + 1);
        if (key.compare(QLatin1String("DATABASE"), Qt::CaseInsensitive) == 0) c.database = value.trimmed();
        else if (key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0) c.password = value;
    }
    if (c.database.isEmpty()) throw MakeError(3044, QString());
    return c;
}

// The connect text without its password, as the engine keeps it.
QString ConnectWithoutPassword(const QString& connect) {
    QStringList keep;
    for (const QString& p : connect.split(QLatin1Char(';')))
        if (!p.trimmed().startsWith(QLatin1String("PWD="), Qt::CaseInsensitive)) keep << p;
    return keep.join(QLatin1Char(';'));
}

QString MetaValue(sqlite3* db, const char* schema, const char* key, bool* isDb) {
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QByteArray("SELECT value FROM \"") + schema + "\".__jet_meta WHERE key = ?1";
    const int rc = sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        *isDb = false;
        return QString();
    }
    sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
    QString v;
    const int s = sqlite3_step(st);
    if (s == SQLITE_ROW) v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    *isDb = s == SQLITE_ROW || s == SQLITE_DONE;
    sqlite3_finalize(st);
    return v;
}

// A database made before the Japanese text order declared its text columns NOCASE: they take
// the collation, and every index is rebuilt, so an index is never read in another order than
// the one it was built in (after an update of the collator, the rebuild alone). True when the
// tables were made before (their checks are written again).
bool UpgradeTextOrder(sqlite3*& db, const QString& local, const QString* recorded = nullptr) {
    bool isDb = false;
    const QString have = recorded ? *recorded : MetaValue(db, "main", "collation", &isDb);
    const QString want = CollationVersion();
    if (have == want || sqlite3_db_readonly(db, "main") == 1) return false;
    auto exec = [&](const QString& sql) {
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throw FromSqlite(db, rc);
    };
    auto undo = [&] { sqlite3_exec(db, "ROLLBACK; PRAGMA writable_schema = OFF", nullptr, nullptr, nullptr); };
    if (have.isEmpty()) {
        exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &st, nullptr);
            const int version = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
            sqlite3_finalize(st);
            exec(QStringLiteral("PRAGMA writable_schema = ON"));
            exec(QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, ' COLLATE NOCASE', ' COLLATE %1') WHERE type = 'table' "
                                "AND substr(name, 1, 6) <> '__jet_' AND substr(name, 1, 7) <> 'sqlite_'")
                     .arg(QLatin1String(kCollation)));
            exec(QStringLiteral("PRAGMA schema_version = %1").arg(version + 1));
            exec(QStringLiteral("PRAGMA writable_schema = OFF"));
            exec(QStringLiteral("COMMIT"));
        } catch (...) {
            undo();
            throw;
        }
        // A fresh handle reads the new declarations.
        sqlite3_close_v2(db);
        db = nullptr;
        const int rc = sqlite3_open_v2(SqliteName(local).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, VfsName());
        if (rc != SQLITE_OK) throw MakeError(3343, local);
        sqlite3_busy_timeout(db, 3000);
        sqlite3_extended_result_codes(db, 0);
        RegisterFunctions(db);
    }
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        exec(QStringLiteral("REINDEX"));
        if (have.isEmpty()) {   // tables made before get the checks of today's tables
            QStringList tables;
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT name FROM main.sqlite_master WHERE type = 'table'", -1, &st, nullptr);
            while (sqlite3_step(st) == SQLITE_ROW) {
                const QString t = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                if (!IsSystemName(t)) tables << t;
            }
            sqlite3_finalize(st);
            for (const QString& t : tables)
                for (const QString& sql : TableTriggerSql(QStringLiteral("main"), t, ColumnsOfDb(db, QStringLiteral("main"), t), true))
                    exec(sql);
        }
        exec(QStringLiteral("INSERT OR REPLACE INTO __jet_meta (key, value) VALUES ('collation', ") + QuoteText(want) +
             QLatin1Char(')'));
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        undo();
        throw;   // two keys that are one in the Japanese order: 3022
    }
    return have.isEmpty();
}

// The same for a file opened only to be attached (a link's database).
void UpgradeTextOrderOf(const QString& local) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(SqliteName(local).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, VfsName()) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 3000);
        sqlite3_extended_result_codes(db, 0);
        RegisterFunctions(db);
        try {
            UpgradeTextOrder(db, local);
        } catch (const Error&) {
            // the link reads it as it is; opening it on its own reports the error
        }
    }
    sqlite3_close_v2(db);
}

void RegisterRefusing(sqlite3* db, Core* core) {
    sqlite3_create_function_v2(
        db, "jet_refusing", 0, SQLITE_UTF8 | SQLITE_INNOCUOUS, core,
        [](sqlite3_context* ctx, int, sqlite3_value**) {
            sqlite3_result_int(ctx, static_cast<Core*>(sqlite3_user_data(ctx))->refusing ? 1 : 0);
        },
        nullptr, nullptr, nullptr);
}

} // namespace

void Core::ResolveLinks() {
    SettleReads();
    CloseReader();
    for (const QString& schema : std::as_const(schemaOfFile))
        sqlite3_exec(db, ("DETACH DATABASE " + Quote(schema)).toUtf8().constData(), nullptr, nullptr, nullptr);
    schemaOfFile.clear();
    passwordOfFile.clear();
    nextSchema = 1;
    for (const QString& f : attachedFiles) ReleaseFile(f);
    attachedFiles.clear();
    links.clear();
    ClearStatements();

    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, connect, source, database, verifier FROM main.__jet_links ORDER BY name", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        Link l;
        auto col = [&](int i) { return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); };
        l.name = col(0);
        l.connect = col(1);
        l.source = col(2);
        l.database = col(3);
        l.verifier = col(4);
        links.push_back(l);
    }
    sqlite3_finalize(st);

    // The files the links read are held (their lock files written) from the open on; each is
    // attached when a statement first uses one of its links.
    QHash<QString, std::pair<QString, bool>> files;   // database text -> local path, is a file
    for (auto& l : links) {
        auto f = files.find(l.database);
        if (f == files.end()) {
            const QString local = QFileInfo(plat::ToLocal(l.database)).absoluteFilePath();
            f = files.insert(l.database, {local, QFileInfo(local).isFile()});
        }
        l.local = f->first;
        if (!f->second) {
            l.error = 3024;
            l.errorArg = l.database;
            l.resolved = true;
            continue;
        }
        if (!attachedFiles.contains(l.local)) {
            attachedFiles << l.local;
            AcquireFile(l.local);
            // A file not known up to date is attached now, so that it is brought up to date
            // when the database linking it is opened (a busy one at its first use).
            if (!KnownUpToDate(l.local)) {
                try {
                    AttachLink(l);
                } catch (const Error& e) {
                    if (e.number() != 3260) throw;
                }
            }
        }
    }
    // Stored queries are views of this connection, so they may read through links; each is
    // made when a statement first names it.
    pendingQueries.clear();
    sqlite3_prepare_v2(db, "SELECT name, sql FROM main.__jet_queries", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (queriesRead) sqlite3_exec(db, ("DROP VIEW IF EXISTS temp." + Quote(name)).toUtf8().constData(), nullptr, nullptr, nullptr);
        pendingQueries.insert(name.toLower(), {name, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)))});
    }
    sqlite3_finalize(st);
    queriesRead = true;
}

void Core::MakeQueryView(const QString& name) const {
    const auto it = pendingQueries.constFind(name.toLower());
    if (it == pendingQueries.constEnd()) return;
    const QString stored = it.value().first, text = it.value().second;
    const QString lower = it.key();
    pendingQueries.erase(it);
    try {
        const auto t = Translate(text, false);
        if (!t->paramNames.empty()) return;   // a parameter query runs from its text
        sqlite3_exec(db, ("CREATE TEMP VIEW " + Quote(stored) + " AS " + Resolve(*t)).toUtf8().constData(), nullptr, nullptr, nullptr);
    } catch (const Error& e) {
        // a query over a link that cannot be resolved fails when it is used; one over a file
        // that was busy is made at its next use
        if (e.number() == 3260) {
            pendingQueries.insert(lower, {stored, text});
            throw;
        }
    }
}

namespace {

// A file's password record and the collator its indexes were built by, in one read; false when
// the file is not one of ours (no record table).
bool ReadMetaRecords(sqlite3* db, const QString& schema, QString* pw, QString* collation, bool* busy = nullptr) {
    sqlite3_stmt* st = nullptr;
    const QByteArray meta = ("SELECT key, value FROM " + Quote(schema) + ".__jet_meta WHERE key IN ('password', 'collation')").toUtf8();
    bool isDb = sqlite3_prepare_v2(db, meta.constData(), -1, &st, nullptr) == SQLITE_OK;
    int s = SQLITE_DONE;
    while (isDb && (s = sqlite3_step(st)) == SQLITE_ROW) {
        const QString v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        if (qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "password") == 0) *pw = v;
        else *collation = v;
    }
    isDb = isDb && s == SQLITE_DONE;
    if (busy) *busy = s == SQLITE_BUSY || sqlite3_errcode(db) == SQLITE_BUSY;
    sqlite3_finalize(st);
    return isDb;
}

} // namespace

const Link* Core::UseLink(const QString& name) const {
    for (auto& l : links)
        if (l.name.compare(name, Qt::CaseInsensitive) == 0) {
            if (!l.resolved) AttachLink(l);
            return &l;
        }
    return nullptr;
}

void Core::AttachAllLinks() const {
    QSet<QString> busy;
    for (auto& l : links) {
        if (l.resolved || busy.contains(l.local)) continue;
        try {
            AttachLink(l);
        } catch (const Error& e) {
            if (e.number() != 3260) throw;
            busy.insert(l.local);   // its other links do not wait again
        }
    }
}

void Core::AttachLink(Link& l) const {
    SettleReads();
    auto busy = [&] { return BusyFileError(l.local); };
    QString schema = schemaOfFile.value(l.local);
    if (schema.isEmpty()) {
        // No file can be attached inside a transaction: one that was busy when it began is
        // reached when it has ended.
        if (!sqlite3_get_autocommit(db)) throw BusyFileError(l.local);
        schema = QStringLiteral("jl%1").arg(nextSchema++);
        auto detach = [&] { sqlite3_exec(db, ("DETACH DATABASE " + Quote(schema)).toUtf8().constData(), nullptr, nullptr, nullptr); };
        auto attachedBusy = [&] { return sqlite3_errcode(db) == SQLITE_BUSY || QByteArray(sqlite3_errmsg(db)).contains("database is locked"); };
        sqlite3_stmt* at = nullptr;
        const QByteArray sql = ("ATTACH DATABASE ?1 AS " + Quote(schema)).toUtf8();
        const QByteArray path = SqliteName(l.local);
        sqlite3_prepare_v2(db, sql.constData(), -1, &at, nullptr);
        sqlite3_bind_text(at, 1, path.constData(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(at);
        sqlite3_finalize(at);
        if (rc != SQLITE_DONE) {
            if (attachedBusy()) throw busy();
            l.resolved = true;
            l.error = 3000;
            l.errorArg = QString::fromUtf8(sqlite3_errmsg(db));
            return;
        }
        // Its password record and the collator its indexes were built by, in one read.
        QString pw, collation;
        bool metaBusy = false;
        if (!ReadMetaRecords(db, schema, &pw, &collation, &metaBusy)) {
            detach();
            if (metaBusy) throw busy();
            l.resolved = true;
            l.error = 3343;
            l.errorArg = l.database;
            return;
        }
        // A database made before the Japanese order is brought up to date first.
        if (collation != CollationVersion()) {
            detach();
            UpgradeTextOrderOf(l.local);
            sqlite3_prepare_v2(db, sql.constData(), -1, &at, nullptr);
            sqlite3_bind_text(at, 1, path.constData(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
            const int again = sqlite3_step(at);
            sqlite3_finalize(at);
            if (again != SQLITE_DONE) {
                if (attachedBusy()) throw busy();
                l.resolved = true;
                l.error = 3000;
                l.errorArg = QString::fromUtf8(sqlite3_errmsg(db));
                return;
            }
            DropStoredFormTriggers(db, schema);
        } else if (!KnownUpToDate(l.local) && DropStoredFormTriggers(db, schema)) {
            RecordUpToDate(db, schema, l.local);
        }
        schemaOfFile.insert(l.local, schema);
        passwordOfFile.insert(l.local, pw);
    }
    const QString pw = passwordOfFile.value(l.local);
    if (!pw.isEmpty() && pw != l.verifier) {
        l.resolved = true;
        l.error = 3031;
        return;
    }
    sqlite3_stmt* chk = nullptr;
    const QByteArray sql = ("SELECT 1 FROM " + Quote(schema) + ".sqlite_master WHERE type = 'table' AND name = ?1").toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), -1, &chk, nullptr);
    sqlite3_bind_text16(chk, 1, l.source.utf16(), static_cast<int>(l.source.size() * 2), SQLITE_TRANSIENT);
    const int found = sqlite3_step(chk);
    sqlite3_finalize(chk);
    if (found == SQLITE_BUSY) throw busy();   // attached; the table is looked for at the next use
    l.resolved = true;
    if (found != SQLITE_ROW) {
        l.error = 3011;
        l.errorArg = l.source;
        return;
    }
    l.schema = schema;
}

void Core::LinksChanged(const Link* added, const QString& dropped) {
    if (txDepth == 0 || sqlite3_get_autocommit(db)) {
        ResolveLinks();
        return;
    }
    // No file can be attached or detached inside a transaction: the links are read again when
    // it ends. Meanwhile a new link reads its file where that is attached already.
    ClearStatements();
    linksStale = true;
    if (added) {
        links.push_back(*added);
    } else {
        links.erase(std::remove_if(links.begin(), links.end(),
                                   [&](const Link& l) { return l.name.compare(dropped, Qt::CaseInsensitive) == 0; }),
                    links.end());
    }
}

void Core::TransactionEnded() {
    if (!linksStale) return;
    linksStale = false;
    ResolveLinks();
}

void Core::DropAny(const QString& name, long missingError) {
    SettleReads();
    if (!db) throw MakeError(3704);
    EnterMain();
    if (FindLink(name)) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "DELETE FROM main.__jet_links WHERE name = ?1 COLLATE NOCASE", -1, &st, nullptr);
        sqlite3_bind_text16(st, 1, name.utf16(), static_cast<int>(name.size() * 2), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) throw FromSqlite(db, rc);
        LinksChanged(nullptr, name);
        return;
    }
    if (QueryExists(name)) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "DELETE FROM main.__jet_queries WHERE name = ?1 COLLATE NOCASE", -1, &st, nullptr);
        sqlite3_bind_text16(st, 1, name.utf16(), static_cast<int>(name.size() * 2), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) throw FromSqlite(db, rc);
        pendingQueries.remove(name.toLower());
        Exec(QStringLiteral("DROP VIEW IF EXISTS temp.") + Quote(name));
        ClearStatements();
        return;
    }
    if (!LocalTableExists(name)) throw MakeError(missingError, name);
    ClearStatements();
    Exec(QStringLiteral("DROP TABLE main.") + Quote(name));
}

// ---- the metadata of a new database --------------------------------------------------------

void InitializeDatabase(sqlite3* db, const QString& password) {
    auto exec = [&](const QString& sql) {
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throw FromSqlite(db, rc);
    };
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS __jet_meta (key TEXT PRIMARY KEY, value TEXT)"));
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS __jet_links (name TEXT PRIMARY KEY COLLATE NOCASE, connect TEXT, "
                        "source TEXT, database TEXT, verifier TEXT)"));
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS __jet_queries (name TEXT PRIMARY KEY COLLATE NOCASE, sql TEXT)"));
    exec(QStringLiteral("INSERT OR REPLACE INTO __jet_meta (key, value) VALUES ('format', 'jet4')"));
    exec(QStringLiteral("INSERT OR REPLACE INTO __jet_meta (key, value) VALUES ('collation', ") + QuoteText(CollationVersion()) +
         QLatin1Char(')'));
    if (!password.isEmpty())
        exec(QStringLiteral("INSERT OR REPLACE INTO __jet_meta (key, value) VALUES ('password', ") +
             QuoteText(MakePasswordRecord(password)) + QLatin1Char(')'));
}

} // namespace plat::jet::detail

namespace plat::jet {

using namespace detail;

Connection::Connection() : d(std::make_unique<Impl>()) {}
Connection::~Connection() { Close(); }

namespace {

// CREATE, DROP and ALTER statements: carried out by Connection::Execute itself.
bool IsDefinition(const QString& sql) {
    int i = 0;
    while (i < sql.size() && (sql[i].isSpace() || sql[i].unicode() == 0x3000)) ++i;
    if (i >= sql.size()) return false;
    const char16_t first = sql[i].unicode() | 0x20;   // a letter in lower case
    if (first != 'c' && first != 'd' && first != 'a') return false;
    const QStringView rest = QStringView(sql).mid(i);
    for (const char* word : {"CREATE", "DROP", "ALTER"})
        if (rest.startsWith(QLatin1String(word), Qt::CaseInsensitive)) return true;
    return false;
}

// "Provider=…;Data Source=…;Jet OLEDB:Database Password=…;" – keys without regard to case,
// values as they stand (a value may be quoted to hold a ";").
void ParseConnectionString(const QString& s, QString* provider, QString* source, QString* password, bool* hasSource) {
    int i = 0;
    const int n = s.size();
    *hasSource = false;
    while (i < n) {
        const int eq = s.indexOf(QLatin1Char('='), i);
        if (eq < 0) break;
        const QString key = s.mid(i, eq - i).trimmed();
        int j = eq + 1;
        QString value;
        while (j < n && s[j] == QLatin1Char(' ')) ++j;
        if (j < n && (s[j] == QLatin1Char('"') || s[j] == QLatin1Char('\''))) {
            const QChar q = s[j];
            const int e = s.indexOf(q, j + 1);
            value = s.mid(j + 1, (e < 0 ? n : e) - j - 1);
            j = e < 0 ? n : e + 1;
            while (j < n && s[j] != QLatin1Char(';')) ++j;
        } else {
            const int e = s.indexOf(QLatin1Char(';'), j);
            value = s.mid(j, (e < 0 ? n : e) - j);
            j = e < 0 ? n : e;
        }
        i = j + 1;
        if (key.compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0) *provider = value.trimmed();
        else if (key.compare(QLatin1String("Data Source"), Qt::CaseInsensitive) == 0) { *source = value.trimmed(); *hasSource = true; }
        else if (key.compare(QLatin1String("Jet OLEDB:Database Password"), Qt::CaseInsensitive) == 0) *password = value;
    }
}

} // namespace

void Connection::Open(const QString& connectionString) {
    QString provider, source, password;
    bool hasSource = false;
    ParseConnectionString(connectionString, &provider, &source, &password, &hasSource);
    if (provider.compare(QLatin1String("Microsoft.Jet.OLEDB.4.0"), Qt::CaseInsensitive) != 0) throw MakeError(3706);
    if (!hasSource || source.isEmpty()) throw MakeError(3044, source);
    OpenPath(source, password);
}

void Connection::OpenPath(const QString& winPath, const QString& password) {
    d->Enter();
    if (d->core->db) throw MakeError(3705);
    // Closed by a job of its own (which kept it): a fresh one, as a close gives.
    if (!d->core->localPath.isEmpty() && !d->core->Serving()) d->core = std::make_shared<Core>();
    if (winPath.trimmed().isEmpty()) throw MakeError(3044, winPath);
    const QString local = QFileInfo(plat::ToLocal(winPath)).absoluteFilePath();
    if (!QFileInfo(local).isFile()) throw MakeError(3024, winPath);
    if (PathTooLong(local)) throw Error(3044, QStringLiteral("パス '%1' が長すぎるため、データベースを開けません。").arg(winPath));
    sqlite3* db = nullptr;
    // One connection is used by one thread: no locking inside SQLite.
    const int rc = sqlite3_open_v2(SqliteName(local).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, VfsName());
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        throw MakeError(rc == SQLITE_CANTOPEN ? 3024 : 3343, winPath);
    }
    sqlite3_busy_timeout(db, 3000);
    sqlite3_extended_result_codes(db, 0);
    // The password record and the collator the indexes were built by, in one read.
    QString pw, collation;
    bool busy = false;
    if (!ReadMetaRecords(db, QStringLiteral("main"), &pw, &collation, &busy)) {
        sqlite3_close_v2(db);
        if (busy) throw BusyFileError(local);
        throw MakeError(3343, winPath);
    }
    if (!pw.isEmpty() && !CheckPasswordRecord(pw, password)) {
        sqlite3_close_v2(db);
        throw MakeError(3031);
    }
    RegisterFunctions(db);
    try {
        UpgradeTextOrder(db, local, &collation);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    // Super-journals left beside it by programs that died in a commit over several files (a
    // journal left with them has been rolled back by the read above).
    SweepSuperJournals(local);
    // The triggers of earlier versions are looked for when the file's tables changed since it
    // was last found without them.
    bool clean = KnownUpToDate(local);
    if (!clean && DropStoredFormTriggers(db, QStringLiteral("main"))) {
        RecordUpToDate(db, QStringLiteral("main"), local);
        clean = true;
    }
    // Room for sorts of a few hundred thousand rows in memory (the default spills at 2 MB).
    sqlite3_exec(db, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
    auto& c = *d->core;
    RegisterRefusing(db, &c);
    c.db = db;
    c.winPath = winPath;
    c.localPath = local;
    c.markAtClose = clean;
    NameHandle(db, winPath);
    AcquireFile(local);
    try {
        c.ResolveLinks();
    } catch (...) {
        c.Close();
        throw;
    }
}

void Connection::OpenDatabase(const QString& winPath, const QString& connect) {
    QString password;
    for (const QString& part : connect.split(QLatin1Char(';'))) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq > 0 && part.left(eq).trimmed().compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0) password = part.mid(eq + 1);
    }
    OpenPath(winPath, password);
}

void Connection::Close() {
    SettleReads();
    d->core->DropOffThread();
    if (!d->core->db) return;
    d->core->Close();
    // Recordsets still holding the old core see it closed; the next open gets a fresh one. A
    // job closing its connection leaves that to the thread that handed it (the job runs in
    // the core).
    if (!d->core->Serving()) d->core = std::make_shared<Core>();
}

int Connection::State() const {
    d->core->AwaitOffThread(false);
    return d->core->db ? adStateOpen : adStateClosed;
}
QString Connection::Path() const {
    d->core->AwaitOffThread(false);
    return d->core->winPath;
}

long Connection::Execute(const QString& sql) {
    Core& c = d->Enter();
    if (!c.db) throw MakeError(3704);
    // Definitions are carried out here; the other statements go to their prepared statement,
    // which a new text of a known shape finds without a translation.
    if (IsDefinition(sql)) {
        c.EnterMain();
        const auto t = Translate(sql, false);
        switch (t->kind) {
        case StatementKind::DropTable:
            c.DropAny(t->ddlTable, 3376);
            return 0;
        case StatementKind::CreateTable:
            if (c.FindLink(t->ddlTable) || c.QueryExists(t->ddlTable) || c.LocalTableExists(t->ddlTable))
                throw MakeError(3010, t->ddlTable);
            c.Exec(c.Resolve(*t));
            c.EnsureTableTriggers(t->ddlTable);
            return 0;
        case StatementKind::AlterTable:
            if (!c.LocalTableExists(t->ddlTable)) throw MakeError(3376, t->ddlTable);
            c.ClearStatements();
            c.Exec(c.Resolve(*t));
            c.EnsureTableTriggers(t->ddlTable);
            return 0;
        case StatementKind::CreateIndex:
        case StatementKind::DropIndex:
            c.ClearStatements();
            c.Exec(c.Resolve(*t));
            return 0;
        default: break;
        }
    }
    return c.Run(sql, nullptr, false);
}

long Connection::Execute(const QString& sql, const Params& params) { return d->Enter().Run(sql, &params, false); }

long Connection::DaoExecute(const QString& sql, int options, const Params& params) {
    Core& c = d->Enter();
    if (IsDefinition(sql)) return Execute(sql);
    return c.Run(sql, &params, (options & dbFailOnError) == 0);
}

bool Connection::HasRow(const QString& select, const Params& params) {
    Core& c = d->Enter();
    if (!c.db) throw MakeError(3704);
    CachedStmt& cs = c.Prepare(select, false, &params);
    if (cs.tr->kind != StatementKind::Select) throw MakeError(3129);
    // Inside a transaction the database itself is locked as a recordset's read would lock it.
    if (c.txDepth > 0 && cs.touchesMain && !c.mainReserved) c.EnterMain();
    const int rc = sqlite3_step(cs.stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const Error e = FromSqlite(sqlite3_db_handle(cs.stmt), sqlite3_reset(cs.stmt), select);
        throw e;
    }
    sqlite3_reset(cs.stmt);
    cs.clean = true;
    return rc == SQLITE_ROW;
}

void Connection::BeginTrans() {
    Core& c = d->Enter();
    if (!c.db) throw MakeError(3704);
    if (c.txDepth > 0 && sqlite3_get_autocommit(c.db)) {   // lost to an error
        c.txDepth = 0;
        c.TransactionEnded();
    }
    if (c.txDepth == 0) {
        // A transaction locks only the files it uses: the database itself from its first
        // statement on one of its tables (EnterMain), a linked database when it first writes
        // there. It never holds up the writers of a file it only links to, and its writes to
        // several files still commit together or not at all. The links are attached first, as
        // no file can be attached inside a transaction.
        c.AttachAllLinks();
        c.Exec(QStringLiteral("BEGIN"));
        c.mainReserved = false;
    }
    else c.Exec(QStringLiteral("SAVEPOINT jet_tx%1").arg(c.txDepth));
    ++c.txDepth;
}

void Connection::CommitTrans() { d->Enter().CommitLevel(); }

namespace {
std::function<void(const QString&)>& OffThreadCommitHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}
} // namespace

void SetOffThreadCommitHook(std::function<void(const QString&)> hook) { OffThreadCommitHook() = std::move(hook); }

void Connection::RunOffThread(std::function<void(Connection&)> job) {
    SettleReads();
    Core& c = *d->core;
    if (c.Serving()) {
        job(*this);
        return;
    }
    // A failure of the jobs before, when they are over, is raised here; while they go on, the
    // new job comes after them (and does not run after a failure).
    c.JobsOver(0);
    if (c.offThreadError) std::rethrow_exception(std::exchange(c.offThreadError, nullptr));
    if (c.Hand([cn = this, job = std::move(job)] { job(*cn); })) return;
    // No thread to be had: the job runs here, once those before it are over.
    c.AwaitOffThread();
    tServing = &c;
    struct Over {
        ~Over() { tServing = nullptr; }
    } over;
    job(*this);
}

void Connection::CommitTransOffThread() {
    const bool queued = d->core->jobs.load() != 0;
    if (!queued) {
        Core& c = d->Enter();
        if (!c.db) throw MakeError(3704);
        if (c.txDepth == 0 || sqlite3_get_autocommit(c.db)) {
            c.CommitLevel();   // raises what a commit without a transaction raises
            return;
        }
    }
    RunOffThread([](Connection& cn) {
        Core& core = *cn.d->core;
        if (const auto& hook = OffThreadCommitHook()) hook(core.winPath);
        do core.CommitLevel();
        while (core.txDepth > 0);
    });
}

bool Connection::AwaitOffThread(int waitMs) {
    Core& c = *d->core;
    if (waitMs >= 0 && !c.Serving() && !c.JobsOver(waitMs)) return false;
    c.AwaitOffThread();
    return true;
}

int Connection::JobsOffThread() const { return d->core->jobs.load(); }

void Connection::RollbackTrans() {
    SettleReads();
    Core& c = *d->core;
    // Jobs under way end first; what a failed one left is what the rollback takes back.
    c.DropOffThread();
    if (!c.db || c.txDepth == 0) return;
    if (sqlite3_get_autocommit(c.db)) {
        c.txDepth = 0;
        c.TransactionEnded();
        return;
    }
    // Reset statements first: a statement left mid-way would keep the rollback from running.
    c.ResetStatements();
    if (c.txDepth > 1) c.Exec(QStringLiteral("ROLLBACK TO jet_tx%1; RELEASE jet_tx%1").arg(c.txDepth - 1));
    else c.Exec(QStringLiteral("ROLLBACK"));
    if (--c.txDepth == 0) c.TransactionEnded();
}

bool Connection::InTransaction() const {
    d->core->AwaitOffThread(false);
    return d->core->db && d->core->txDepth > 0;
}

bool AnyTransactionOpen() { return detail::AnyCoreInTransaction(); }

std::vector<TableInfo> Connection::Tables() const {
    Core& c = d->Enter();
    if (!c.db) throw MakeError(3704);
    std::vector<TableInfo> out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c.db, "SELECT name FROM main.sqlite_master WHERE type = 'table'", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        TableInfo t;
        t.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        if (!IsSystemName(t.name)) out.push_back(t);
    }
    sqlite3_finalize(st);
    for (const auto& l : c.links) {
        TableInfo t;
        t.name = l.name;
        t.isLink = true;
        t.connect = l.connect;
        t.sourceTable = l.source;
        out.push_back(t);
    }
    sqlite3_prepare_v2(c.db, "SELECT name FROM main.__jet_queries", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        TableInfo t;
        t.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        t.isQuery = true;
        out.push_back(t);
    }
    sqlite3_finalize(st);
    std::sort(out.begin(), out.end(), [](const TableInfo& a, const TableInfo& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

bool Connection::TableExists(const QString& name) const {
    Core& c = d->Enter();
    if (!c.db) throw MakeError(3704);
    return c.FindLink(name) || c.LocalTableExists(name) || c.QueryExists(name);
}

std::vector<ColumnDef> Connection::Columns(const QString& table) const {
    Core& c = d->Enter();
    if (!c.db) throw MakeError(3704);
    if (const Link* l = c.UseLink(table)) {
        if (l->error) throw MakeError(l->error, l->errorArg);
        return c.ColumnsOf(l->schema, l->source);
    }
    if (c.LocalTableExists(table)) return c.ColumnsOf(QStringLiteral("main"), table);
    if (c.QueryExists(table)) {
        c.MakeQueryView(table);
        return c.ColumnsOf(QStringLiteral("temp"), table);
    }
    throw MakeError(3011, table);
}

void Connection::CreateTable(const QString& name, const std::vector<ColumnDef>& cols) {
    Core& c = d->Enter();
    if (!c.db) throw MakeError(3704);
    c.EnterMain();
    if (name.trimmed().isEmpty() || IsSystemName(name) || cols.empty()) throw MakeError(5);
    if (TableExists(name)) throw MakeError(3010, name);
    c.Exec(CreateTableSql(QStringLiteral("main.") + Quote(name), cols));
    c.EnsureTableTriggers(name);
}

void Connection::DropTable(const QString& name) { d->Enter().DropAny(name, 3011); }

void Connection::CreateLink(const QString& name, const QString& connect, const QString& sourceTable) {
    Core& c = d->Enter();
    if (!c.db) throw MakeError(3704);
    c.EnterMain();
    if (name.trimmed().isEmpty() || IsSystemName(name)) throw MakeError(5);
    const ConnectParts parts = ParseConnect(connect);
    if (TableExists(name)) throw MakeError(3012, name);
    // The source is checked the way Access checks it on TableDefs.Append: the file, its
    // password and the table. Only the source's own password record is kept (to know the
    // link still fits), never the password.
    QString verifier;
    {
        Connection src;
        src.OpenPath(parts.database, parts.password);
        if (!src.d->core->LocalTableExists(sourceTable)) throw MakeError(3011, sourceTable);
        bool isDb = false;
        verifier = MetaValue(src.d->core->db, "main", "password", &isDb);
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c.db, "INSERT INTO main.__jet_links (name, connect, source, database, verifier) VALUES (?1, ?2, ?3, ?4, ?5)",
                       -1, &st, nullptr);
    const QString values[] = {name, ConnectWithoutPassword(connect), sourceTable, parts.database, verifier};
    for (int i = 0; i < 5; ++i)
        sqlite3_bind_text16(st, i + 1, values[i].utf16(), static_cast<int>(values[i].size() * 2), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw FromSqlite(c.db, rc);
    Link added;
    added.name = name;
    added.connect = values[1];
    added.source = sourceTable;
    added.database = parts.database;
    added.verifier = verifier;
    added.local = QFileInfo(plat::ToLocal(parts.database)).absoluteFilePath();
    c.LinksChanged(&added, QString());
}

void Connection::RefreshLink(const QString& name) {
    Core& c = d->Enter();
    if (!c.db) throw MakeError(3704);
    if (!c.FindLink(name)) throw MakeError(3011, name);
    c.ResolveLinks();
    const Link* l = c.UseLink(name);
    if (l && l->error) throw MakeError(l->error, l->errorArg);
}

void Connection::CreateQuery(const QString& name, const QString& accessSql) {
    Core& c = d->Enter();
    if (!c.db) throw MakeError(3704);
    c.EnterMain();
    if (name.trimmed().isEmpty() || IsSystemName(name)) throw MakeError(5);
    const auto t = Translate(accessSql, false);
    if (t->kind != StatementKind::Select) throw MakeError(3129);
    if (TableExists(name)) throw MakeError(3012, name);
    const QString view = Quote(name);
    // A query with parameters is no view: it runs from its text with the values given.
    if (t->paramNames.empty()) c.Exec(QStringLiteral("CREATE TEMP VIEW ") + view + QStringLiteral(" AS ") + c.Resolve(*t));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c.db, "INSERT INTO main.__jet_queries (name, sql) VALUES (?1, ?2)", -1, &st, nullptr);
    sqlite3_bind_text16(st, 1, name.utf16(), static_cast<int>(name.size() * 2), SQLITE_TRANSIENT);
    sqlite3_bind_text16(st, 2, accessSql.utf16(), static_cast<int>(accessSql.size() * 2), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        c.Exec(QStringLiteral("DROP VIEW IF EXISTS temp.") + view);
        throw FromSqlite(c.db, rc);
    }
}

} // namespace plat::jet
