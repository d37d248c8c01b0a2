#include "editor_fixture.h"

#include <QElapsedTimer>
#include <QTimer>

#include "letters/editor/basMain.h"

using namespace letters_test;
using letters::gL;

namespace {

// The start shows the window first: the links and the letter database follow its first paint,
// in the load's order.
class EditorStartTest : public EditorFixture {
protected:
    struct AtHook {
        bool ran = false;
        bool visible = false;
        int doctors = -1;
        int destinations = -1;
        QString chartBox;
        QString name;
    };

    // Shows the window as the program's start does, with a hook that notes what the window held
    // when it ran and then makes the links; waits until the load has finished.
    AtHook Start(const QString& chart) {
        gL().gStartKarteNo = chart;
        AtHook at;
        w = letters::ShowEditorWindow([this, &at] {
            at.ran = true;
            at.visible = w->isVisible();
            at.doctors = w->cboDoctor->count();
            at.destinations = w->cboIInst[0]->count();
            at.chartBox = w->txtPersonalID->text();
            at.name = Find<QLabel>("lblInfo_1")->text();
            letters::Rtn_LinkDynamicsTables();
        });
        EXPECT_FALSE(at.ran);   // nothing of it before the window is painted
        QElapsedTimer t;
        t.start();
        while ((!at.ran || w->timTimer->isActive() == false) && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(at.ran);
        return at;
    }

    void DropDoctorLink() {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, provision.systemDb);
        cn.DropTable(S("医師リスト"));
    }
};

TEST_F(EditorStartTest, WithoutAChartNumberTheListsFollowThePaint) {
    gL().gLetterOptions.DoctorIndex = 2;
    DropDoctorLink();   // made by the hook: the doctors are read after it
    const AtHook at = Start(QString());
    EXPECT_TRUE(at.visible);
    EXPECT_EQ(at.doctors, 0);
    EXPECT_EQ(at.destinations, 0);
    EXPECT_GT(w->cboDoctor->count(), 2);
    EXPECT_EQ(w->cboDoctor->currentIndex(), 2);
    EXPECT_GT(w->cboIInst[0]->count(), 0);
    EXPECT_GT(w->cboIInst[2]->count(), 0);
    EXPECT_FALSE(w->txtPersonalID->isReadOnly());   // entry mode
    EXPECT_TRUE(w->txtPersonalID->text().isEmpty());
    EXPECT_FALSE(w->mDirty);
    EXPECT_EQ(dialogs->count(), 0);
}

TEST_F(EditorStartTest, TheStartPatientFollowsThePaint) {
    const AtHook at = Start(S("1231"));
    EXPECT_TRUE(at.visible);
    EXPECT_EQ(at.chartBox, S("1231"));   // the number given stands in its box from the first paint
    EXPECT_TRUE(at.name.isEmpty());
    EXPECT_EQ(at.doctors, 0);
    EXPECT_EQ(w->txtPersonalID->text(), S("123-1"));
    EXPECT_EQ(Find<QLabel>("lblInfo_1")->text(), S("山田 太郎"));
    EXPECT_EQ(w->grdMatrixD->row(), 2);   // today's letter, its destination from the filled list
    EXPECT_EQ(w->cboIInst[0]->currentText(), S("渋谷中央病院"));
    EXPECT_GT(w->cboIInst[0]->count(), 0);
    EXPECT_TRUE(w->txtPersonalID->isReadOnly());
    EXPECT_FALSE(w->mDirty);
    EXPECT_EQ(dialogs->count(), 0);
}

} // namespace
