// A database under a Windows path of 250 characters (far more bytes than SQLite takes for a
// file name) opens, links, copies, compacts and commits across files like any other, and its
// errors name it by its Windows path; a commit over it and another file that another computer
// left half done is rolled back here.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/ErrorNumber.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace plat::jet;

namespace {

// c:\ and folders of Japanese names down to a path of exactly `length` characters.
QString LongPath(int length, const QString& file) {
    QString path = QStringLiteral("c:");
    const QString part = QStringLiteral("紹介状データベースの保存場所");
    for (int i = 0; path.size() + 1 + part.size() + 1 + file.size() <= length; ++i) path += QLatin1Char('\\') + part + QString::number(i % 10);
    const int pad = length - (path.size() + 1 + file.size()) - 1;
    if (pad > 0) path += QLatin1Char('\\') + QString(pad, QChar(0x6587));
    return path + QLatin1Char('\\') + file;
}

long Count(Connection& cn, const QString& sql) { return static_cast<long>(cn.OpenRecordset(sql)->Field(0).toLongLong()); }

TEST(JetLongPath, ADatabaseUnderA250CharacterPathWorksLikeAnyOther) {
    ScopedRoot root;
    ASSERT_TRUE(root.valid());
    const QString db = LongPath(250, QStringLiteral("Zudodidaduze.mdb"));
    ASSERT_EQ(db.size(), 250);
    ASSERT_GT(plat::ToLocal(db).toUtf8().size(), 600);
    ASSERT_TRUE(plat::CreateFolder(plat::WinParent(db)));
    CreateDatabase(db);
    {
        Connection cn;
        cn.OpenPath(db);
        EXPECT_TRUE(IsInUse(db));
        cn.Execute(QStringLiteral("Create Table 手紙 (ID Long Primary Key, 名 Text(20))"));
        cn.Execute(QStringLiteral("Insert Into 手紙 (ID, 名) Values (1, 'a')"));
    }
    EXPECT_FALSE(IsInUse(db));

    // linked from a database at a short path, and written together with it
    plat::CreateFolder(QStringLiteral("c:\\db"));
    const QString shortDb = QStringLiteral("c:\\db\\tool.mdb");
    CreateDatabase(shortDb);
    Connection tool;
    tool.OpenPath(shortDb);
    tool.Execute(QStringLiteral("Create Table 行 (ID Long Primary Key)"));
    tool.CreateLink(QStringLiteral("手紙"), QStringLiteral("MS Access;DATABASE=") + db + QLatin1Char(';'), QStringLiteral("手紙"));
    tool.BeginTrans();
    tool.Execute(QStringLiteral("Insert Into 手紙 (ID, 名) Values (2, 'b')"));
    tool.Execute(QStringLiteral("Insert Into 行 (ID) Values (2)"));
    tool.CommitTrans();
    tool.BeginTrans();
    tool.Execute(QStringLiteral("Insert Into 手紙 (ID, 名) Values (3, 'c')"));
    tool.Execute(QStringLiteral("Insert Into 行 (ID) Values (3)"));
    tool.RollbackTrans();
    EXPECT_EQ(Count(tool, QStringLiteral("Select Count(*) From 手紙")), 2);
    EXPECT_EQ(Count(tool, QStringLiteral("Select Count(*) From 行")), 1);

    // another writer of the long one meets the transaction and is told which database it is
    tool.BeginTrans();
    tool.Execute(QStringLiteral("Insert Into 手紙 (ID, 名) Values (4, 'd')"));
    {
        Connection other;
        other.OpenPath(db);
        try {
            other.Execute(QStringLiteral("Insert Into 手紙 (ID, 名) Values (5, 'e')"));
            ADD_FAILURE() << "the write went through";
        } catch (const plat::Error& e) {
            EXPECT_EQ(e.number(), 3260);
            EXPECT_TRUE(e.text().contains(db)) << e.text().toStdString();
        }
    }
    tool.RollbackTrans();
    tool.Close();

    // copied and compacted into long paths too
    const QString copy = LongPath(250, QStringLiteral("Zudodidaduz写.mdb"));
    const QString compact = LongPath(250, QStringLiteral("Zudodidaduz縮.mdb"));
    CopyDatabase(db, copy, false);
    CompactDatabase(db, compact);
    for (const QString& p : {copy, compact}) {
        Connection cn;
        cn.OpenPath(p);
        EXPECT_EQ(Count(cn, QStringLiteral("Select Count(*) From 手紙")), 2);
    }
    // a long path that names no file is still "not found"
    Connection none;
    EXPECT_EQ(ErrorNumber([&] { none.OpenPath(LongPath(250, QStringLiteral("Zudodidaduz無.mdb"))); }), 3024);
}

// Another computer (a program with its own private folder of aliases, which this one cannot
// see) commits rows into a letter database under a long path and, through its link, into the
// server database, and dies at the moment the commit would be done. Both journals name the
// super-journal by that computer's alias of the long folder. Whichever database is read first
// here, and whether this process knows the long folder or not, both are rolled back and the
// super-journal goes.
TEST(JetLongPath, ACommitLeftHalfDoneByAnotherComputerUnderALongPathIsRolledBack) {
    const QString worker = QCoreApplication::applicationDirPath() + QStringLiteral("/DbWorker");
    for (const bool serverFirst : {false, true}) {
        SCOPED_TRACE(serverFirst ? "the server database read first, by a program that knows no long folder" : "the letter database read first");
        ScopedRoot root;
        ASSERT_TRUE(root.valid());
        const QString letter = LongPath(250, QStringLiteral("Zudodidaduze.mdb"));
        const QString server = QStringLiteral("c:\\DynaData\\DATA.mdb");
        ASSERT_TRUE(plat::CreateFolder(plat::WinParent(letter)));
        ASSERT_TRUE(plat::CreateFolder(plat::WinParent(server)));
        for (const QString& db : {letter, server}) {
            CreateDatabase(db);
            Connection cn;
            cn.OpenPath(db);
            cn.Execute(QStringLiteral("Create Table 行 (ID Long Primary Key, 名 Text(20))"));
            cn.Execute(QStringLiteral("Insert Into 行 (ID, 名) Values (1, 'kept')"));
        }
        {
            Connection cn;
            cn.OpenPath(letter);
            cn.CreateLink(QStringLiteral("予約"), QStringLiteral("MS Access;DATABASE=") + server + QLatin1Char(';'), QStringLiteral("行"));
        }
        const QString otherAliases = root.path() + QStringLiteral("/pc-a");
        ASSERT_TRUE(QDir().mkpath(otherAliases));
        ::chmod(QFile::encodeName(otherAliases).constData(), 0700);
        auto run = [&](const QStringList& args, const QString& aliases) {
            QProcess p;
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            e.insert(QStringLiteral("LUMORA_ROOT"), root.path());
            e.insert(QStringLiteral("XDG_RUNTIME_DIR"), aliases);
            p.setProcessEnvironment(e);
            p.start(worker, args);
            EXPECT_TRUE(p.waitForFinished(30000));
            return std::make_pair(p.exitStatus(), QString::fromUtf8(p.readAllStandardOutput()).trimmed());
        };
        const auto died = run({QStringLiteral("commitdie"), letter, QStringLiteral("Insert Into 行 (ID, 名) Values (2, 'lost')"),
                               QStringLiteral("Insert Into 予約 (ID, 名) Values (2, 'lost')")},
                              otherAliases);
        ASSERT_EQ(died.first, QProcess::CrashExit) << died.second.toStdString();
        const QString folder = QFileInfo(plat::ToLocal(letter)).absolutePath();
        const QString serverLocal = plat::ToLocal(server);
        ASSERT_EQ(QDir(folder).entryList({QStringLiteral("Zudodidaduze.mdb-mj*")}, QDir::Files).size(), 1);
        QFile journal(serverLocal + QStringLiteral("-journal"));
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
        EXPECT_TRUE(journal.readAll().contains(QFile::encodeName(otherAliases + QStringLiteral("/.lumora-db-"))));
        journal.close();
        // that computer's private folders are not to be seen from here
        ASSERT_TRUE(QDir(otherAliases).removeRecursively());
        const QString ownAliases = root.path() + QStringLiteral("/pc-b");
        ASSERT_TRUE(QDir().mkpath(ownAliases));
        ::chmod(QFile::encodeName(ownAliases).constData(), 0700);
        const QString count = QStringLiteral("Select Count(*) From 行 Where 名 = 'lost'");
        if (serverFirst) {
            EXPECT_EQ(run({QStringLiteral("count"), server, count}, ownAliases).second, QStringLiteral("0"));
            EXPECT_EQ(run({QStringLiteral("count"), letter, count}, ownAliases).second, QStringLiteral("0"));
        } else {
            Connection cn;
            cn.OpenPath(letter);
            EXPECT_EQ(Count(cn, count), 0);
            EXPECT_EQ(Count(cn, QStringLiteral("Select Count(*) From 予約 Where 名 = 'lost'")), 0);
            EXPECT_EQ(Count(cn, QStringLiteral("Select Count(*) From 予約")), 1);
        }
        Connection s;
        s.OpenPath(server);
        EXPECT_EQ(Count(s, QStringLiteral("Select Count(*) From 行")), 1);
        EXPECT_FALSE(QFileInfo::exists(serverLocal + QStringLiteral("-journal")));
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("Zudodidaduze.mdb-mj*")}, QDir::Files).isEmpty());
    }
}

} // namespace
