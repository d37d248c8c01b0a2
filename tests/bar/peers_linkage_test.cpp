// The line that the Dynamics stand-in writes into the linkage folder for a patient, read from
// a Dynamics database as the stand-in reads it.
#include "fixtures/DynamicsDb.h"
#include "fixtures/LinkageLine.h"
#include "fixtures/PatientFile.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

TEST(DynamicsStandIn, LinkageLineCarriesTheSexCode) {
    struct Case {
        int code;          // 性別コード in 患者マスター
        const char* sex;   // in the line
    };
    const Case cases[] = {{1, "1"}, {2, "2"}, {0, ""}};
    TestEnv env;
    const QString db = QStringLiteral("c:\\DynaData\\DATA.mdb");
    fixtures::CreateDynamicsServerDb(db);
    plat::jet::Connection cn;
    fixtures::OpenDb(cn, db);
    for (const Case& c : cases) {
        fixtures::DynaPatient p;
        p.karteNo = 120 + c.code;
        p.name = QStringLiteral("山田 太郎");
        p.kana = QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ");
        p.sex = c.code;
        p.birth = QDate(1989, 1, 8);
        fixtures::AddPatient(cn, p);
    }
    for (const Case& c : cases) {
        bool found = false;
        const fixtures::PatientFileData p = fixtures::PatientFromDynamics(cn, 120 + c.code, QDate(2026, 12, 14), &found);
        ASSERT_TRUE(found);
        const QStringList fields = fixtures::LinkageLine(p).split(QLatin1Char(','));
        ASSERT_EQ(fields.size(), 9);
        EXPECT_EQ(fields[3], QString::fromUtf8(c.sex)) << c.code;
        EXPECT_EQ(fields[4], QStringLiteral("1989/01/08"));
    }
    cn.Close();
}

} // namespace
