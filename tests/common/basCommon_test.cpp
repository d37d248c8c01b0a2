#include "common/basCommon.h"

#include "common/Globals.h"
#include "common/basApi.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/ScreenEdge.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using common::PlacementTarget;
using common::StoredPlacement;

// Screen 1024 × 768 pixels, window designed 300 × 200 pixels, in twips.
const QSizeF kScreen(15360, 11520);
const QSizeF kDesign(4500, 3000);

PlacementTarget Target(bool centreOnly, long left, long top, long width, long height, short state) {
    PlacementTarget t;
    t.centreOnly = centreOnly;
    t.left = left;
    t.top = top;
    t.width = width;
    t.height = height;
    t.state = state;
    return t;
}

TEST(Placement, TargetFromStoredValues) {
    struct Case {
        const char* what;
        StoredPlacement stored;
        bool restoreSize;
        PlacementTarget target;
    } cases[] = {
        {"no section", {}, true, Target(true, 5430, 4260, 4500, 3000, 0)},
        {"after the reset", {"0", "None", "None", "None", "None"}, true, Target(false, 5430, 4260, 4500, 3000, 0)},
        {"saved maximised", {"2", "1500", "300", "9000", "6000"}, true, Target(false, 1500, 300, 9000, 6000, 2)},
        {"size of a window that keeps its design size", {"0", "1500", "300", "9000", "6000"}, false,
         Target(false, 1500, 300, 4500, 3000, 0)},
        {"left None, top stored", {"0", "None", "615", "", ""}, true, Target(false, 5430, 615, 4500, 3000, 0)},
        {"one size value not a number", {"0", "0", "0", "abc", "6000"}, true, Target(false, 0, 0, 4500, 6000, 0)},
        {"state edited by hand", {"normal", "1500", "300", "9000", "6000"}, true, Target(true, 5430, 4260, 4500, 3000, 0)},
        {"halves to the even number, blanks", {" 1 ", "67.5", "66.5", "-7.5", "1e3"}, true,
         Target(false, 68, 66, -8, 3000, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(common::ComputePlacement(c.stored, c.restoreSize, kScreen, kDesign), c.target);
    }
    // Centring rounds halves to the even number: 15375 / 2 - 4500 / 2 = 5437.5.
    EXPECT_EQ(common::ComputePlacement({}, true, QSizeF(15375, 11520), kDesign).left, 5438);
}

TEST(Placement, ValuesThatDoNotFitAreErrors) {
    struct Case {
        StoredPlacement stored;
        long number;
    } cases[] = {
        {{"0", "3000000000", "0", "", ""}, plat::err::Overflow},
        {{"0", "0", "0", "-3000000000", ""}, plat::err::Overflow},
        {{"70000", "0", "0", "", ""}, plat::err::Overflow},
        {{"5", "0", "0", "", ""}, 380},
    };
    for (const Case& c : cases) {
        try {
            common::ComputePlacement(c.stored, true, kScreen, kDesign);
            ADD_FAILURE() << "no error for " << c.stored.windowState.toStdString();
        } catch (const plat::Error& e) {
            EXPECT_EQ(e.number(), c.number);
        }
    }
}

TEST(Placement, NumberTextIsSinglePrecisionWithoutTrailingZeros) {
    EXPECT_EQ(common::PlacementNumberText(615), "615");
    EXPECT_EQ(common::PlacementNumberText(67.5), "67.5");
    EXPECT_EQ(common::PlacementNumberText(0), "0");
    EXPECT_EQ(common::PlacementNumberText(-150), "-150");
    EXPECT_EQ(common::PlacementNumberText(123456), "123456");
}

// The bar's placement file in its folder c:\vek\Toravel, for computer "PC01".
class PlacementFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        plat::SetRoot(root_.path());
        ASSERT_TRUE(QDir().mkpath(root_.path() + "/c/vek/Toravel"));
        plat::SetAppPath("c:\\vek\\Toravel");
        common::ResetGlobals();
        common::g().gWindowFile = "RVWindow_@.ini";
        common::g().gComputerName = "PC01";
    }
    void TearDown() override {
        common::ResetGlobals();
        plat::SetAppPath(QString());
        plat::SetRoot(QString());
    }
    static QByteArray FileBytes() {
        QFile f(plat::ToLocal(kFile));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static std::unique_ptr<QWidget> Window(const QString& name, int w = 300, int h = 200) {
        auto win = std::make_unique<QWidget>();
        win->setObjectName(name);
        win->resize(w, h);
        return win;
    }
    static QPoint Centred(const QSize& size) {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        return QPoint(screen.width() / 2 - size.width() / 2, screen.height() / 2 - size.height() / 2);
    }
    static inline const QString kFile = QStringLiteral("c:\\vek\\Toravel\\RVWindow_PC01.ini");
    QTemporaryDir root_;
};

TEST_F(PlacementFile, FileNameCarriesTheComputerName) {
    EXPECT_EQ(common::WindowFilePath(), kFile);
    common::g().gComputerName.clear();
    EXPECT_EQ(common::WindowFilePath(), "c:\\vek\\Toravel\\RVWindow_.ini");
}

TEST_F(PlacementFile, WithoutAFileEveryWindowOpensCentred) {
    for (const char* name : {"frmLinkbar", "frmEnv"}) {
        auto w = Window(name);
        Rtn_RestoreWindow(w.get());
        EXPECT_EQ(w->pos(), Centred(QSize(300, 200))) << name;
        EXPECT_EQ(w->size(), QSize(300, 200));
        EXPECT_EQ(w->windowState(), Qt::WindowNoState);
    }
}

TEST_F(PlacementFile, RoundTripNormalMaximisedAndMinimised) {
    auto bar = Window("frmLinkbar");
    Rtn_RestoreWindow(bar.get());
    // The inner area is what is saved and restored (the frame around it is the window manager's).
    bar->setGeometry(100, 50, 400, 300);
    bar->show();
    Rtn_SaveWindow(bar.get());
    EXPECT_EQ(Rtn_GetIni(kFile, "frmLinkbar", "WindowState"), "0");
    EXPECT_EQ(Rtn_GetIni(kFile, "frmLinkbar", "WinLeft"), "1500");
    EXPECT_EQ(Rtn_GetIni(kFile, "frmLinkbar", "WinTop"), "750");
    EXPECT_EQ(Rtn_GetIni(kFile, "frmLinkbar", "WinWidth"), "6000");
    EXPECT_EQ(Rtn_GetIni(kFile, "frmLinkbar", "WinHeight"), "4500");

    auto again = Window("frmLinkbar");
    Rtn_RestoreWindow(again.get());
    EXPECT_EQ(again->geometry().topLeft(), QPoint(100, 50));
    EXPECT_EQ(again->size(), QSize(400, 300));
    EXPECT_EQ(again->windowState(), Qt::WindowNoState);
    // The file finds the section whatever the case, but only "frmLinkbar" exactly gets its size.
    auto upper = Window("FRMLINKBAR");
    Rtn_RestoreWindow(upper.get());
    EXPECT_EQ(upper->geometry().topLeft(), QPoint(100, 50));
    EXPECT_EQ(upper->size(), QSize(300, 200));

    // Maximised: state 2, the place it has then, and the size of the last normal save.
    bar->showMaximized();
    ASSERT_TRUE(bar->isMaximized());
    Rtn_SaveWindow(bar.get());
    EXPECT_EQ(Rtn_GetIni(kFile, "frmLinkbar", "WindowState"), "2");
    EXPECT_EQ(Rtn_GetIni(kFile, "frmLinkbar", "WinWidth"), "6000");
    EXPECT_EQ(Rtn_GetIni(kFile, "frmLinkbar", "WinHeight"), "4500");
    auto maxed = Window("frmLinkbar");
    Rtn_RestoreWindow(maxed.get());
    EXPECT_TRUE(maxed->windowState().testFlag(Qt::WindowMaximized));
    maxed->showNormal();
    EXPECT_EQ(maxed->size(), QSize(400, 300));

    // Minimised: nothing is written.
    const QByteArray before = FileBytes();
    bar->showMinimized();
    ASSERT_TRUE(bar->isMinimized());
    Rtn_SaveWindow(bar.get());
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(PlacementFile, ResetSectionsAndWindowsWithoutStoredSize) {
    for (const char* key : {"WinLeft", "WinTop", "WinWidth", "WinHeight"}) Rtn_WriteIni(kFile, "frmSetting", key, "None");
    Rtn_WriteIni(kFile, "frmSetting", "WindowState", "0");
    Rtn_WriteIni(kFile, "frmEnv", "WindowState", "0");
    Rtn_WriteIni(kFile, "frmEnv", "WinLeft", "1500");
    Rtn_WriteIni(kFile, "frmEnv", "WinTop", "None");
    Rtn_WriteIni(kFile, "frmEnv", "WinWidth", "9000");
    Rtn_WriteIni(kFile, "frmEnv", "WinHeight", "9000");

    auto setting = Window("frmSetting", 600, 400);
    Rtn_RestoreWindow(setting.get());
    EXPECT_EQ(setting->pos(), Centred(QSize(600, 400)));
    EXPECT_EQ(setting->size(), QSize(600, 400));

    auto env = Window("frmEnv");
    Rtn_RestoreWindow(env.get());
    EXPECT_EQ(env->pos(), QPoint(100, Centred(QSize(300, 200)).y()));
    EXPECT_EQ(env->size(), QSize(300, 200));
}

TEST_F(PlacementFile, OwnFileRestoresSizeOnlyForTheNamedWindows) {
    const QString own = QStringLiteral("c:\\vek\\Toravel\\Zudodidaduze.ini");
    auto editor = Window("frmZudodidaduze");
    editor->move(30, 40);
    editor->resize(500, 400);
    Rtn_SaveWindow(editor.get(), own);
    EXPECT_EQ(Rtn_GetIni(own, "frmZudodidaduze", "WinWidth"), "7500");
    EXPECT_EQ(Rtn_GetIni(kFile, "frmZudodidaduze", "WindowState"), "");

    auto next = Window("frmZudodidaduze");
    Rtn_RestoreWindow(next.get(), own, {});
    EXPECT_EQ(next->pos(), QPoint(30, 40));
    EXPECT_EQ(next->size(), QSize(300, 200));

    auto sized = Window("frmZudodidaduze");
    Rtn_RestoreWindow(sized.get(), own, {"frmZudodidaduze"});
    EXPECT_EQ(sized->size(), QSize(500, 400));
}

// A size stored on a larger screen shrinks to the free area, for every window: one that can be
// resized takes at most the area less its frame; a form of a fixed size scrolls inside it.
TEST_F(PlacementFile, AStoredSizeLargerThanTheFreeAreaShrinksToIt) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    Rtn_WriteIni(kFile, "frmSetting", "WindowState", "0");
    Rtn_WriteIni(kFile, "frmSetting", "WinLeft", "1350");
    Rtn_WriteIni(kFile, "frmSetting", "WinTop", "300");
    Rtn_WriteIni(kFile, "frmSetting", "WinWidth", QString::number(area.width() * 2 * 15));
    Rtn_WriteIni(kFile, "frmSetting", "WinHeight", QString::number(area.height() * 2 * 15));
    auto setting = Window("frmSetting", 600, 400);
    Rtn_RestoreWindow(setting.get());
    const QRect framed = setting->geometry().marginsAdded(plat::FrameMargins(setting.get()));
    EXPECT_TRUE(area.contains(framed)) << framed.width() << "x" << framed.height();
    EXPECT_EQ(framed.size(), area.size());
    // A stored size that fits is kept, and so is the design size of a window that fits.
    Rtn_WriteIni(kFile, "frmSetting", "WinWidth", "6000");
    Rtn_WriteIni(kFile, "frmSetting", "WinHeight", "4500");
    auto fits = Window("frmSetting", 600, 400);
    Rtn_RestoreWindow(fits.get());
    EXPECT_EQ(fits->size(), QSize(400, 300));
    // Larger by design, without a stored place: centred within the area at what it holds.
    auto big = Window("frmEnv", area.width() + 300, area.height() + 300);
    Rtn_RestoreWindow(big.get());
    EXPECT_TRUE(area.contains(big->geometry().marginsAdded(plat::FrameMargins(big.get()))));
    // A form of a fixed size keeps its design inside a scrolling area.
    QWidget fixed;
    fixed.setObjectName("frmCROrder");
    fixed.setFixedSize(area.width() + 200, area.height() + 200);
    auto* box = new QLineEdit(&fixed);
    Rtn_RestoreWindow(&fixed);
    EXPECT_TRUE(area.contains(fixed.geometry().marginsAdded(plat::FrameMargins(&fixed))));
    ASSERT_NE(fixed.findChild<QScrollArea*>(), nullptr);
    EXPECT_EQ(box->parentWidget(), fixed.findChild<QScrollArea*>()->widget());
}

TEST(FitToFreeArea, AFormLargerThanTheFreeAreaScrollsWithItsControlsAndTheirOrderKept) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Larger than any screen; its controls in creation order, one near the far corner, one
    // hidden.
    QWidget form;
    form.setFixedSize(area.width() * 3, area.height() * 3);
    QLineEdit* boxes[4];
    for (int i = 0; i < 4; ++i) {
        boxes[i] = new QLineEdit(&form);
        boxes[i]->setGeometry(10 + i * 30, 10 + i * 30, 25, 20);
    }
    boxes[3]->setGeometry(form.width() - 40, form.height() - 30, 25, 20);
    boxes[2]->hide();
    Rtn_FitToFreeArea(&form);

    EXPECT_LE(form.width(), area.width());
    EXPECT_LE(form.height(), area.height());
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    auto* scroll = form.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(scroll->widget(), nullptr);
    EXPECT_EQ(scroll->widget()->size(), QSize(area.width() * 3, area.height() * 3));
    // Each control keeps its place on the page, its visibility and its turn in the focus.
    EXPECT_EQ(boxes[3]->parentWidget(), scroll->widget());
    EXPECT_EQ(boxes[3]->geometry(), QRect(area.width() * 3 - 40, area.height() * 3 - 30, 25, 20));
    EXPECT_TRUE(boxes[2]->isHidden());
    EXPECT_FALSE(boxes[1]->isHidden());
    EXPECT_EQ(boxes[0]->nextInFocusChain(), boxes[1]);
    EXPECT_EQ(boxes[1]->nextInFocusChain(), boxes[2]);
    // The far control can be brought into the window.
    scroll->ensureWidgetVisible(boxes[3]);
    const QRect seen(boxes[3]->mapTo(&form, QPoint(0, 0)), boxes[3]->size());
    EXPECT_TRUE(form.rect().contains(seen)) << seen.x() << "," << seen.y();

    // A second call changes nothing; a form that fits, or that can be resized, is left alone.
    Rtn_FitToFreeArea(&form);
    EXPECT_EQ(form.findChildren<QScrollArea*>().size(), 1);
    QWidget small;
    small.setFixedSize(100, 80);
    auto* child = new QLineEdit(&small);
    Rtn_FitToFreeArea(&small);
    EXPECT_EQ(child->parentWidget(), &small);
    EXPECT_EQ(small.size(), QSize(100, 80));
    QWidget sizable;
    sizable.resize(area.width() * 3, area.height() * 3);
    Rtn_FitToFreeArea(&sizable);
    EXPECT_EQ(sizable.findChild<QScrollArea*>(), nullptr);
}

// The form's command row stays outside the scrolling area, whole and in view, at the window's
// edge nearer its design place; the form's other controls scroll. Moved to the other end of
// the design, it goes to the other edge.
TEST(FitToFreeArea, TheCommandRowStaysInViewAtTheEdgeNearerItsPlace) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget form;
    form.setFixedSize(area.width() + 100, area.height() * 2);
    auto* top = new QLineEdit(&form);
    top->setGeometry(10, 10, 100, 20);
    auto* row = new QWidget(&form);
    row->setGeometry(60, form.height() - 40, 400, 34);
    auto* save = new QLineEdit(row);
    save->setGeometry(0, 0, 80, 34);
    Rtn_SetCommandRow(&form, row, form.height() - 40);
    EXPECT_EQ(row->y(), form.height() - 40);   // a form that is not fitted: at its design place
    Rtn_FitToFreeArea(&form);

    auto* scroll = form.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(row->parentWidget(), &form);
    EXPECT_EQ(top->parentWidget(), scroll->widget());
    const QRect seen(row->pos(), row->size());
    EXPECT_TRUE(form.rect().contains(seen)) << seen.y() << " in " << form.height();
    EXPECT_GT(row->y(), form.height() / 2);
    EXPECT_LE(scroll->geometry().bottom(), row->y());
    EXPECT_EQ(row->x(), 60);
    EXPECT_EQ(Rtn_CommandRowDesignTop(row), area.height() * 2 - 40);

    Rtn_SetCommandRow(&form, row, 50);
    EXPECT_EQ(Rtn_CommandRowDesignTop(row), 50);
    EXPECT_LT(row->y(), form.height() / 2);
    EXPECT_GE(scroll->geometry().top(), row->geometry().bottom());
    EXPECT_EQ(scroll->geometry().bottom(), form.height() - 1);
    EXPECT_TRUE(form.rect().contains(row->geometry()));
}

} // namespace
