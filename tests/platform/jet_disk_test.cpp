// A database on a disk that is full, or that cannot be written: Jet's own numbers (3026 disk
// full, 3027 read-only), nothing half written, and the database as it was. The disk is a small
// tmpfs where this user may mount one; the tests skip themselves where no mount can be made.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace plat::jet;

namespace {

class JetDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.valid());
        drive_ = root_.path() + QStringLiteral("/e");
        QDir().mkpath(drive_);
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                         QStringLiteral("size=256k"), QStringLiteral("tmpfs"), drive_}) != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here";
        mounted_ = true;
        CreateDatabase(db_);
        Connection cn;
        cn.OpenPath(db_);
        cn.Execute(QStringLiteral("Create Table 手紙 (ID Long Primary Key, 本文 Memo)"));
        cn.Execute(QStringLiteral("Insert Into 手紙 (ID, 本文) Values (1, 'stored')"));
    }
    void TearDown() override {
        if (mounted_) QProcess::execute(QStringLiteral("umount"), {drive_});
    }
    // Fills the drive up to `leave` bytes.
    void Fill(qint64 leave) {
        QFile f(drive_ + QStringLiteral("/filler"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        const QByteArray block(4096, 'f');
        while (f.write(block) == block.size() && f.flush()) {
        }
        f.close();
        ASSERT_TRUE(f.resize(std::max<qint64>(0, (f.size() / 4096) * 4096 - leave)));
    }
    long Rows() {
        Connection cn;
        cn.OpenPath(db_);
        return static_cast<long>(cn.OpenRecordset(QStringLiteral("Select Count(*) From 手紙"))->Field(0).toLongLong());
    }

    ScopedRoot root_;
    QString drive_;
    bool mounted_ = false;
    const QString db_ = QStringLiteral("e:\\Zudodidaduze.mdb");
};

TEST_F(JetDiskTest, AFullDiskIsJetsDiskFullError) {
    // No room left, a page left (the journal fits, the pages do not), a few pages left.
    for (qint64 leave : {qint64(0), qint64(4096), qint64(16384)}) {
        SCOPED_TRACE(leave);
        Fill(leave);
        Connection cn;
        cn.OpenPath(db_);
        try {
            cn.BeginTrans();
            cn.Execute(QStringLiteral("Insert Into 手紙 (ID, 本文) Values (2, '") + QString(60000, QLatin1Char('x')) + QStringLiteral("')"));
            cn.CommitTrans();
            ADD_FAILURE() << "the write went through";
        } catch (const plat::Error& e) {
            EXPECT_EQ(e.number(), 3026) << e.text().toStdString();
            EXPECT_EQ(e.text(), QStringLiteral("ディスクの空き容量が不足しています。"));
            cn.RollbackTrans();
        }
        cn.Close();
        QFile::remove(drive_ + QStringLiteral("/filler"));
        EXPECT_EQ(Rows(), 1);
    }
}

TEST_F(JetDiskTest, AReadOnlyDiskIsJetsReadOnlyError) {
    ASSERT_EQ(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), drive_}), 0);
    Connection cn;
    cn.OpenPath(db_);
    EXPECT_EQ(cn.OpenRecordset(QStringLiteral("Select 本文 From 手紙"))->Field(0).toString(), QStringLiteral("stored"));
    try {
        cn.Execute(QStringLiteral("Insert Into 手紙 (ID, 本文) Values (2, 'new')"));
        ADD_FAILURE() << "the write went through";
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.number(), 3027) << e.text().toStdString();
    }
    cn.Close();
    EXPECT_EQ(Rows(), 1);
}

// A folder where the journal cannot be made (the file itself may be written): read-only too.
// Only where permissions hold for this user (not for the superuser).
TEST(JetReadOnlyFolder, AFolderWhereNoJournalCanBeMadeIsJetsReadOnlyError) {
    ScopedRoot root;
    ASSERT_TRUE(root.valid());
    plat::CreateFolder(QStringLiteral("c:\\ro"));
    const QString db = QStringLiteral("c:\\ro\\a.mdb");
    CreateDatabase(db);
    {
        Connection cn;
        cn.OpenPath(db);
        cn.Execute(QStringLiteral("Create Table 手紙 (ID Long Primary Key)"));
    }
    const QByteArray folder = QFile::encodeName(plat::ToLocal(QStringLiteral("c:\\ro")));
    ::chmod(folder.constData(), 0555);
    const bool enforced = ::access(folder.constData(), W_OK) != 0;
    if (enforced) {
        Connection cn;
        cn.OpenPath(db);
        try {
            cn.Execute(QStringLiteral("Insert Into 手紙 (ID) Values (1)"));
            ADD_FAILURE() << "the write went through";
        } catch (const plat::Error& e) {
            EXPECT_EQ(e.number(), 3027) << e.text().toStdString();
        }
    }
    ::chmod(folder.constData(), 0755);
    if (!enforced) GTEST_SKIP() << "this user may write into any folder";
}

} // namespace
