// The bar closed while the intake commits its rows off the window's thread: the commit of the
// tool databases while the patients are written, the commit of the history while the pass
// delivers. Each commit is slowed so that the close falls inside it. The close waits for the
// commit on the connection before it uses that connection again, and the pass ends (or, before
// its delivery, is taken again at the next start) with every patient exactly once in every
// target and in the history.
#include "bridges_fixture.h"
#include "platform/Cp932.h"
#include "platform/Error.h"
#include "platform/Jet.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

using namespace bridges_test;

namespace {

class CloseDuringCommit : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        bridges::SetClock({});
        AllTargets();
        Switch("pAppNewCR2", false);   // one kanjya.txt at a time: the pass would wait for the console
        plat::CreateFolder(bridges::kLinkFolder);
    }
    void TearDown() override {
        plat::jet::SetOffThreadCommitHook({});
        OutputFixture::TearDown();
    }

    QList<int> Drop(int files, int perFile) {
        QList<int> charts;
        for (int f = 0; f < files; ++f) {
            QString text;
            for (int l = 0; l < perFile; ++l) {
                const int chart = (f + 1) * 1000 + l + 1;
                text += QStringLiteral("%1,名%1,ﾒｲ,%2,1950/01/02,150-0001,A,B,03-1111-2222\r\n").arg(chart * 10 + 1).arg(1 + l % 2);
                charts << chart;
            }
            const QString path = bridges::kLinkFolder + QStringLiteral("f%1.csv").arg(f);
            env->writeBytes(path, plat::cp932::Encode(text));
            QFile file(plat::ToLocal(path));
            file.open(QIODevice::ReadWrite);
            file.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
        }
        return charts;
    }

    long Rows(const char* db, const char* table, const char* password) {
        plat::jet::Connection cn;
        cn.OpenPath(Dev(db), QString::fromLatin1(password));
        auto rs = cn.OpenRecordset(QStringLiteral("Select * From ") + QString::fromLatin1(table));
        return rs->RecordCount();
    }

    // Charts found other than once in each target (by target), and in the history.
    std::map<QString, int> NotOnce(const QList<int>& charts) {
        std::map<QString, QByteArray> bytes;
        for (const char* f : {"j1", "ecg", "ecg3", "cr", "pacs", "fcrg", "fcr2", "fcr3", "newcr1", "soft1"}) {
            const QString target = QString::fromUtf8(f);
            for (const QString& n : Files(f)) {
                if (n == QLatin1String("ECG.CSV")) continue;
                bytes[target] += '\n' + env->readBytes(Dev(f) + QLatin1Char('\\') + n);
            }
        }
        bytes[QStringLiteral("ecg1")] = '\n' + env->readBytes(Dev("ecg\\ECG.CSV"));
        const auto& needles = PatientNeedles();
        std::map<QString, int> wrong;
        for (const auto& [target, needle] : needles)
            for (int c : charts)
                if (bytes[target].count(needle(c)) != 1) ++wrong[target];
        plat::jet::Connection cn;
        cn.OpenPath(Dev("hist\\DynL0010.mdb"), QString::fromLatin1(kPassword));
        for (int c : charts) {
            auto rs = cn.OpenRecordset(QStringLiteral("Select * From tblMasFinPatient Where KarteNo = %1").arg(c));
            if (rs->RecordCount() != 1) ++wrong[QStringLiteral("history")];
        }
        return wrong;
    }

    QStringList Left() const { return plat::ListDir(bridges::kLinkFolder + QStringLiteral("*")); }

    // The intake's commits slowed; the bar closes while a commit of the database named (by its
    // file name) is under way. A pass closed before its delivery leaves its files for the next
    // start, which takes them.
    void CloseDuringACommitOf(const char* db, bool delivering) {
        std::mutex m;
        QStringList committing;      // the databases whose slowed commits are under way
        std::atomic<int> commits{0};
        plat::jet::SetOffThreadCommitHook([&](const QString& winPath) {
            {
                std::lock_guard<std::mutex> lock(m);
                committing << winPath;
            }
            ++commits;
            QThread::msleep(300);
            std::lock_guard<std::mutex> lock(m);
            committing.removeOne(winPath);
        });
        const auto inCommit = [&] {
            std::lock_guard<std::mutex> lock(m);
            for (const QString& c : committing)
                if (c.endsWith(QString::fromUtf8(db))) return true;
            return false;
        };
        const QList<int> charts = Drop(4, 300);
        // Steps as the bar's timer drives them, the window's events between them, until the
        // close falls into the commit looked for.
        // Once the pass delivers (its record is on the disk) and ECG 1 has its lines (their
        // stage gone), it writes the history: the window's events then take longer, so that
        // the history's transaction grows old enough to be committed between two steps.
        const QDir hist(plat::ToLocal(Dev("hist"))), ecg(plat::ToLocal(Dev("ecg")));
        const auto writingHistory = [&] {
            return !hist.entryList({QStringLiteral("*.jnl")}, QDir::Files).isEmpty() &&
                   ecg.entryList({QStringLiteral(".*~add*")}, QDir::Files | QDir::Hidden).isEmpty();
        };
        bool closed = false;
        for (int step = 0; step < 5000 && !closed; ++step) {
            const bool more = Rtn_LinkFolderIntakeStep(1);
            if (!more && Left().isEmpty()) break;   // the pass ended without the commit looked for
            // (The patients' files are written off the window's thread: a step of 1 ms writes
            // many patients, and the events between steps take long enough for the rows'
            // transaction to be committed between them.)
            QThread::msleep(!more ? 20 : writingHistory() ? 100 : 15);
            if (inCommit()) {
                Rtn_LinkFolderIntakeStop();
                closed = true;
            }
        }
        ASSERT_TRUE(closed) << "no commit of " << db << " seen (" << commits.load() << " commits)";
        plat::jet::SetOffThreadCommitHook({});
        EXPECT_FALSE(plat::jet::AnyTransactionOpen());
        if (delivering) {
            EXPECT_TRUE(Left().isEmpty());
        } else {
            EXPECT_EQ(Left().size(), 4);   // put back for the next start
            // The next start takes them.
            bridges::ResetIntake();
            for (int step = 0; step < 4000; ++step) {
                if (Rtn_LinkFolderIntakeStep(40)) continue;
                if (Left().isEmpty()) break;
                QThread::msleep(5);
            }
            EXPECT_TRUE(Left().isEmpty());
        }
        EXPECT_EQ(NotOnce(charts), (std::map<QString, int>{}));
        EXPECT_EQ(HistoryRows(), charts.size());
        EXPECT_EQ(Rows("inspect\\Inspect.mdb", "tblMasPersonal", kPassword), charts.size());
        EXPECT_EQ(Rows("yoyaku\\Yoyaku.mdb", "tblMasPatient", ""), charts.size());
        EXPECT_EQ(Rows("fit\\Fit.mdb", "PER", kPassword), charts.size());
        EXPECT_EQ(dialogs->count(), 0);
    }
};

TEST_F(CloseDuringCommit, OfTheToolDatabasesWhileThePatientsAreWritten) { CloseDuringACommitOf("Inspect.mdb", false); }

TEST_F(CloseDuringCommit, OfTheHistoryWhileThePassDelivers) { CloseDuringACommitOf("DynL0010.mdb", true); }

// The rule itself, on one connection: while its commit runs off the thread, a statement, a
// transaction, a recordset and the question of open transactions each wait for it; a commit
// that failed raises its error at the next use.
TEST_F(CloseDuringCommit, EveryUseOfAConnectionWaitsForItsCommit) {
    std::atomic<bool> inCommit{false};
    plat::jet::SetOffThreadCommitHook([&](const QString&) {
        inCommit = true;
        QThread::msleep(150);
        inCommit = false;
    });
    const QString db = Dev("hist\\DynL0010.mdb");
    const QString row = QStringLiteral("Insert Into tblMasFinPatient (KarteNo, Name) Values (%1, 'x')");
    const std::vector<std::pair<const char*, std::function<void(plat::jet::Connection&)>>> uses = {
        {"statement", [&](plat::jet::Connection& cn) { cn.Execute(row.arg(900)); }},
        {"transaction", [](plat::jet::Connection& cn) { cn.BeginTrans(); cn.RollbackTrans(); }},
        {"recordset", [](plat::jet::Connection& cn) { cn.OpenRecordset(QStringLiteral("tblMasFinPatient"))->RecordCount(); }},
        {"open transactions", [](plat::jet::Connection&) { EXPECT_FALSE(plat::jet::AnyTransactionOpen()); }},
        {"in transaction", [](plat::jet::Connection& cn) { EXPECT_FALSE(cn.InTransaction()); }},
        {"close", [](plat::jet::Connection& cn) { cn.Close(); }},
    };
    int chart = 1;
    for (const auto& [what, use] : uses) {
        SCOPED_TRACE(what);
        plat::jet::Connection cn;
        cn.OpenPath(db, QString::fromLatin1(kPassword));
        cn.BeginTrans();
        cn.Execute(row.arg(chart++));
        cn.CommitTransOffThread();
        QThread::msleep(20);
        ASSERT_TRUE(inCommit.load());
        use(cn);
        EXPECT_FALSE(inCommit.load());
    }
    EXPECT_EQ(HistoryRows(), static_cast<long>(uses.size()) + 1);

    // A commit that fails is raised at the next use that can raise, once; a rollback then takes
    // back what it left.
    plat::jet::SetOffThreadCommitHook([](const QString&) { throw plat::Error(3026, QStringLiteral("disk full")); });
    plat::jet::Connection cn;
    cn.OpenPath(db, QString::fromLatin1(kPassword));
    cn.BeginTrans();
    cn.Execute(row.arg(800));
    cn.CommitTransOffThread();
    EXPECT_TRUE(cn.InTransaction());   // asks, raises nothing
    try {
        cn.Execute(row.arg(801));
        ADD_FAILURE() << "the failed commit was not raised";
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.number(), 3026);
    }
    cn.RollbackTrans();
    EXPECT_FALSE(cn.InTransaction());
    EXPECT_FALSE(plat::jet::AnyTransactionOpen());
    EXPECT_EQ(HistoryRows(), static_cast<long>(uses.size()) + 1);
}

} // namespace
