// Staff type with the Japanese input method on: every box and reader of the bar that takes a
// number or a date reads full-width digits, slashes, colons, minus forms and blanks as ASCII.
#include "bar/bridges/basFree.h"
#include "bar/bridges/frmCROrder.h"
#include "bar/bridges/frmKarteNoEditor.h"
#include "bar/bridges/frmPDReflect.h"
#include "bar/settings/frmSetSystem.h"
#include "platform/TypedInput.h"
#include "startup_fixture.h"
#include "support/LineBoxes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QScreen>
#include <QLineEdit>
#include <functional>

using startup_test::BarFixture;

namespace {

// What the box holds after the input method committed the text into it.
QString Typed(QLineEdit* box, const QString& text) {
    box->clear();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(box, &commit);
    return box->text();
}

QString DateText(const std::optional<QDate>& d) { return d ? d->toString(QStringLiteral("yyyy/MM/dd")) : QStringLiteral("(no date)"); }

class FullWidthInput : public BarFixture {};

TEST_F(FullWidthInput, EveryNumberAndDateReaderReadsFullWidthAsAscii) {
    frmKarteNoEditor karte({});
    frmPDReflect reflect;
    gBar().gCurrentTool.Key = QStringLiteral("F-1-30");
    frmSetSystem setSystem;
    setSystem.show();
    auto* drugCode = setSystem.findChild<QLineEdit*>(QStringLiteral("txtMCode_0"));
    ASSERT_NE(drugCode, nullptr);

    struct Reader {
        const char* name;
        std::function<QString(const QString&)> read;
        const char* typed;
        const char* expected;
    };
    const std::vector<Reader> readers = {
        // The prescription count's two date boxes.
        {"count start", [](const QString& t) { return DateText(Rtn_ReadTypedDate(t)); }, "２０２４／４／１", "2024/04/01"},
        {"count end, minus forms", [](const QString& t) { return DateText(Rtn_ReadTypedDate(t)); }, "２０２４ー０４ー３０", "2024/04/30"},
        {"count, era", [](const QString& t) { return DateText(Rtn_ReadTypedDate(t)); }, "Ｒ６／４／１", "2024/04/01"},
        {"count, kanji", [](const QString& t) { return DateText(Rtn_ReadTypedDate(t)); }, "２０２４年４月１日", "2024/04/01"},
        {"count, time", [](const QString& t) { return DateText(Rtn_ReadTypedDate(t)); }, "２０２４／４／１　１０：３０", "2024/04/01"},
        {"count, no date", [](const QString& t) { return DateText(Rtn_ReadTypedDate(t)); }, "２０２４／１３／１", "(no date)"},
        // The chart-number change's two boxes.
        {"chart number before", [&](const QString& t) { return Typed(karte.txtKateNo(0), t); }, "１２３４５６７８", "12345678"},
        {"chart number after", [&](const QString& t) { return Typed(karte.txtKateNo(1), t); }, "９８７６５４３２１", "987654321"},
        // Body-data reflection: chart numbers and visit dates.
        {"reflection chart number", [&](const QString& t) { return Typed(reflect.txtKarteNo(0), t); }, "１２３４", "1234"},
        {"reflection date from", [&](const QString& t) { return Typed(reflect.txtDate(0), t); }, "２０２４／４／１", "2024/4/1"},
        {"reflection date to", [&](const QString& t) { return Typed(reflect.txtDate(1), t); }, "２０２４－４－３０", "2024-4-30"},
        // The drug codes of the prescription count: the box and its check.
        {"drug code box", [&](const QString& t) { return Typed(drugCode, t); }, "６２０００８４０１", "620008401"},
        {"drug code check", [](const QString& t) { return QString::number(setsystem::Rtn_IsDrugCode(t)); }, "６２０００８４０１", "1"},
        // The CR order menus' sort numbers.
        {"sort number", [](const QString& t) { return QString::number(CROrderController::ValidSortNo(t)); }, "－１２", "1"},
    };
    for (const Reader& r : readers)
        EXPECT_EQ(r.read(QString::fromUtf8(r.typed)), QString::fromUtf8(r.expected)) << r.name;
}

// Each chart-number box shows the longest number it takes (nine digits) whole, also when the
// window opens at the size it had stored.
TEST_F(FullWidthInput, TheChartNumberBoxesShowTheirLongestNumberWhole) {
    frmKarteNoEditor w({});
    w.resize(120, 80);
    w.show();
    for (int i = 0; i < 2; ++i) {
        QLineEdit* box = w.txtKateNo(i);
        EXPECT_GE(box->width(), plat::DigitBoxWidth(box, 9)) << i;
        for (const char* text : {"12345678", "999999999"}) {
            box->setText(QString::fromUtf8(text));
            EXPECT_TRUE(test_support::ShowsTextWhole(box)) << text;
        }
    }
}

// Pictures under a window manager (LUMORA_SHOTS=<folder>, QT_QPA_PLATFORM=xcb): the chart-number
// change holding 12345678 in both boxes, and the drug codes with a code of fifteen digits.
TEST_F(FullWidthInput, ScreenshotsWhenAsked) {
    const QString dir = qEnvironmentVariable("LUMORA_SHOTS");
    if (dir.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "LUMORA_SHOTS and xcb";
    const auto shoot = [&dir](QWidget& w, const QString& name) {
        w.show();
        w.raise();
        w.activateWindow();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 700) QApplication::processEvents(QEventLoop::AllEvents, 20);
        const QRect frame = w.frameGeometry().adjusted(-4, -4, 4, 4);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        w.hide();
    };
    frmKarteNoEditor karte({});
    for (int i = 0; i < 2; ++i) Typed(karte.txtKateNo(i), QStringLiteral("１２３４５６７８"));
    shoot(karte, QStringLiteral("frmKarteNoEditor"));
    gBar().gCurrentTool = {QStringLiteral("F-1-30"), QStringLiteral("処方せん枚数")};
    gBar().gSetting.DrugCode[1] = QStringLiteral("620008401234567");
    gBar().gSetting.DrugCode[2] = QStringLiteral("620008401");
    frmSetSystem codes;
    shoot(codes, QStringLiteral("frmSetSystem-F-1-30"));
}

} // namespace
