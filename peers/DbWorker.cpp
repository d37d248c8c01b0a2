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
//   DbWorker crash <db> <table>      inserts many rows in one transaction that spills into the
//                                    file, prints "ready" and waits to be killed
//   DbWorker hold <db> <computer> [<statement>]
//                                    opens the database as a program of that computer (its
//                                    entry in the lock file names it; "-" keeps this one's),
//                                    with the statement given begins a transaction and runs it,
//                                    prints "ready" and waits to be killed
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

#include <cstdio>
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

int Crash(const QString& db, const QString& table) {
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = QCoreApplication::arguments();
    try {
        if (a.size() == 4 && a[1] == QLatin1String("cycle")) return Cycle(a[2], a[3].toInt());
        if (a.size() == 5 && a[1] == QLatin1String("write")) return Write(a[2], a[3], a[4].toLongLong());
        if (a.size() == 4 && a[1] == QLatin1String("crash")) return Crash(a[2], a[3]);
        if ((a.size() == 4 || a.size() == 5) && a[1] == QLatin1String("hold")) return Hold(a[2], a[3], a.value(4));
    } catch (const plat::Error& e) {
        std::fprintf(stderr, "%s\n", e.text().toUtf8().constData());
        return 1;
    }
    std::fprintf(stderr, "usage: DbWorker cycle <db> <n> | write <db> <table> <from> | crash <db> <table> | "
                         "hold <db> <computer> [<statement>]\n");
    return 2;
}
