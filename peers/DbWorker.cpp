// A second program on the same databases, for the tests that need two processes: it opens and
// closes a database in a loop, writes rows in a loop, or dies in the middle of a transaction.
// The drive root comes from LUMORA_ROOT; paths are Windows paths.
//
//   DbWorker cycle <db> <n>          opens and closes the database n times; after each close it
//                                    asks whether the database is in use; prints the times it
//                                    was not ("free <count>")
//   DbWorker write <db> <table> <n>  inserts rows (ID from n upward, each in a transaction of its
//                                    own, a busy database tried again) and prints each ID once
//                                    it is committed, a few milliseconds apart, until it is ended
//   DbWorker crash <db> <table> [<computer>]
//                                    inserts many rows in one transaction that spills into the
//                                    file (so the file is locked for readers too), prints "ready"
//                                    and waits to be killed; with a computer, its entry in the
//                                    lock file names that computer
//   DbWorker hold <db> <computer> [<statement>]
//                                    opens the database as a program of that computer (its
//                                    entry in the lock file names it; "-" keeps this one's),
//                                    with the statement given begins a transaction and runs it,
//                                    prints "ready" and waits to be killed
//   DbWorker commitdie <db> <statement>…
//                                    runs the statements in one transaction (over several
//                                    files), prints "ready" and commits, dying at the moment the
//                                    commit would be done: every file written, every journal
//                                    naming the super-journal, which is still there
//   DbWorker count <db> <select>     prints the first field of the select's first row
//   DbWorker leave <db> <statement>  runs the statement on a connection kept to the program's
//                                    end, which closes it as it goes (after the main thread's
//                                    own objects are gone)
//   DbWorker trial <db> <worker> <computer>
//                                    a workstation on a database that links 行 and 記録 of a
//                                    shared database and has a table 控 of its own: over one
//                                    connection, transaction after transaction reads both links,
//                                    lets a moment pass and writes a row into each of the three
//                                    tables (行 and 控 keyed <worker> * 1000000 + <n>); prints "ok <n>" or "fail <error> <n> [<text>]" per
//                                    transaction. On the line "quiet" from its input it stops and
//                                    prints "stopped"; on "check" it runs six more and ends.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QSysInfo>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

int Cycle(const QString& db, int n) {
    int free = 0;
    for (int i = 0; i < n; ++i) {
        {
            plat::jet::Connection cn;
            cn.OpenPath(db);
        }
        if (!plat::jet::IsInUse(db)) ++free;
    }
    std::printf("free %d\n", free);
    return 0;
}

int Write(const QString& db, const QString& table, long long from) {
    plat::jet::Connection cn;
    cn.OpenPath(db);
    for (long long id = from;;) {
        try {
            cn.BeginTrans();
            cn.Execute(QStringLiteral("Insert Into [%1] (ID, 名) Values (%2, 'w')").arg(table).arg(id));
            cn.CommitTrans();
            std::printf("%lld\n", id);
            std::fflush(stdout);
            ++id;
            ::usleep(3000);   // a program saving one thing after another, not a bulk load
        } catch (const plat::Error&) {
            cn.RollbackTrans();
            ::usleep(2000);
        }
    }
}

bool NameEntries(const QString& db, const QString& computer);

int Crash(const QString& db, const QString& table, const QString& computer) {
    // The lock file entry of a program of that computer (the raw handle below writes none).
    plat::jet::Connection named;
    if (!computer.isEmpty()) {
        named.OpenPath(db);
        if (!NameEntries(db, computer)) return 5;
    }
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(plat::ToLocal(db).toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 2;
    sqlite3_busy_timeout(h, 3000);
    // A small cache: the transaction's pages go into the file before it commits.
    sqlite3_exec(h, "PRAGMA cache_size = 2; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    const QByteArray sql = QStringLiteral("INSERT INTO \"%1\" (ID, \"名\") VALUES (?1, 'rolled back')").arg(table).toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.constData(), -1, &st, nullptr) != SQLITE_OK) return 3;
    for (int i = 0; i < 3000; ++i) {
        sqlite3_bind_int(st, 1, 1000000 + i);
        if (sqlite3_step(st) != SQLITE_DONE) return 4;
        sqlite3_reset(st);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
}

// Names this process's entries in the lock files of a folder (the database's own and those of
// the databases it links to) after another computer; false when its own has none.
bool NameEntries(const QString& db, const QString& computer) {
    const QFileInfo fi(plat::ToLocal(db));
    const QByteArray own = (QSysInfo::machineHostName() + QLatin1Char('\t') + QString::number(QCoreApplication::applicationPid())).toUtf8() + '\n';
    const QByteArray entry = (computer + QLatin1Char('\t') + QString::number(QCoreApplication::applicationPid())).toUtf8() + '\n';
    bool named = false;
    for (const QFileInfo& f : fi.dir().entryInfoList({QStringLiteral("*.ldb")}, QDir::Files)) {
        QFile ldb(f.filePath());
        if (!ldb.open(QIODevice::ReadWrite)) continue;
        const QByteArray data = ldb.readAll();
        for (qint64 at = 0; at + 64 <= data.size(); at += 64) {
            if (!data.mid(at, 64).startsWith(own)) continue;
            ldb.seek(at);
            const bool done = ldb.write(entry.leftJustified(64, '\0', true)) == 64 && ldb.flush();
            if (f.completeBaseName() == fi.completeBaseName()) named = done;
        }
    }
    return named;
}

int (*deleteFile)(sqlite3_vfs*, const char*, int) = nullptr;

int CommitDie(const QString& db, const QStringList& statements) {
    plat::jet::Connection cn;
    cn.OpenPath(db);
    cn.BeginTrans();
    for (const QString& s : statements) cn.Execute(s);
    // The engine's file system layer: its removal of the super-journal is the commit's last step.
    sqlite3_vfs* vfs = sqlite3_vfs_find("lumora");
    if (!vfs) return 4;
    deleteFile = vfs->xDelete;
    vfs->xDelete = [](sqlite3_vfs* v, const char* name, int syncDir) {
        if (std::strstr(name, "-mj")) ::raise(SIGKILL);
        return deleteFile(v, name, syncDir);
    };
    std::printf("ready\n");
    std::fflush(stdout);
    cn.CommitTrans();
    return 5;   // a commit over one file only
}

int Count(const QString& db, const QString& select) {
    plat::jet::Connection cn;
    cn.OpenPath(db);
    std::printf("%s\n", cn.OpenRecordset(select)->Field(0).toString().toUtf8().constData());
    return 0;
}

// The next line of this program's input when one is waiting (empty when none).
QByteArray InputLine(int waitMs) {
    static QByteArray pending;
    for (;;) {
        const int nl = pending.indexOf('\n');
        if (nl >= 0) {
            const QByteArray line = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            return line;
        }
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return QByteArray();
        char buf[256];
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) return QByteArray("quit");
        pending.append(buf, static_cast<qsizetype>(n));
    }
}

int Trial(const QString& db, int worker, const QString& computer) {
    plat::jet::Connection cn;
    cn.OpenPath(db);
    if (!NameEntries(db, computer)) return 3;
    auto once = [&](long n) {
        try {
            cn.BeginTrans();
            const long long rows = cn.OpenRecordset(QStringLiteral("Select Count(*) From 行"))->Field(0).toLongLong();
            auto mine = cn.OpenRecordset(QStringLiteral("Select Max(N) From 記録 Where W = %1").arg(worker));
            (void)rows;
            (void)mine->Field(0);
            ::usleep(static_cast<useconds_t>(1000 + (n % 8) * 1000));   // the window's events run meanwhile
            cn.Execute(QStringLiteral("Insert Into 行 (ID, 名) Values (%1, 'w%2')").arg(worker * 1000000L + n).arg(worker));
            cn.Execute(QStringLiteral("Insert Into 記録 (W, N) Values (%1, %2)").arg(worker).arg(n));
            cn.Execute(QStringLiteral("Insert Into 控 (N) Values (%1)").arg(worker * 1000000L + n));
            cn.CommitTrans();
            std::printf("ok %ld\n", n);
        } catch (const plat::Error& e) {
            try {
                cn.RollbackTrans();
            } catch (const plat::Error&) {
            }
            std::printf("fail %ld %ld %s\n", e.number(), n, e.number() == 3260 ? "" : e.text().toUtf8().constData());
        }
        std::fflush(stdout);
    };
    long n = 1;
    for (;; ++n) {
        const QByteArray line = InputLine(0);
        if (line == "quiet" || line == "quit") break;
        once(n);
    }
    std::printf("stopped\n");
    std::fflush(stdout);
    for (;;) {
        const QByteArray line = InputLine(1000);
        if (line == "quit") return 0;
        if (line != "check") continue;
        for (int i = 0; i < 6; ++i) once(++n);
        std::printf("checked\n");
        std::fflush(stdout);
        return 0;
    }
}

int Hold(const QString& db, const QString& computer, const QString& statement) {
    plat::jet::Connection cn;
    cn.OpenPath(db);
    if (computer != QLatin1String("-") && !NameEntries(db, computer)) return 3;
    if (!statement.isEmpty()) {
        cn.BeginTrans();
        cn.Execute(statement);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
}

int Leave(const QString& db, const QString& statement) {
    static plat::jet::Connection kept;
    kept.OpenPath(db);
    kept.Execute(statement);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = QCoreApplication::arguments();
    try {
        if (a.size() == 4 && a[1] == QLatin1String("cycle")) return Cycle(a[2], a[3].toInt());
        if (a.size() == 5 && a[1] == QLatin1String("write")) return Write(a[2], a[3], a[4].toLongLong());
        if ((a.size() == 4 || a.size() == 5) && a[1] == QLatin1String("crash")) return Crash(a[2], a[3], a.value(4));
        if (a.size() >= 4 && a[1] == QLatin1String("commitdie")) return CommitDie(a[2], a.mid(3));
        if (a.size() == 4 && a[1] == QLatin1String("count")) return Count(a[2], a[3]);
        if (a.size() == 4 && a[1] == QLatin1String("leave")) return Leave(a[2], a[3]);
        if (a.size() == 5 && a[1] == QLatin1String("trial")) return Trial(a[2], a[3].toInt(), a[4]);
        if ((a.size() == 4 || a.size() == 5) && a[1] == QLatin1String("hold")) return Hold(a[2], a[3], a.value(4));
    } catch (const plat::Error& e) {
        std::fprintf(stderr, "%s\n", e.text().toUtf8().constData());
        return 1;
    }
    std::fprintf(stderr, "usage: DbWorker cycle <db> <n> | write <db> <table> <from> | crash <db> <table> [<computer>] | "
                         "commitdie <db> <statement>… | count <db> <select> | leave <db> <statement> | trial <db> <worker> <computer> | hold <db> <computer> [<statement>]\n");
    return 2;
}
