// The caret stands still once nobody types, and blinks again at the next key or click.
#include "platform/CaretBlink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleHints>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void Wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(CaretBlink, StopsWhenIdleAndBlinksAgainAtTheNextKey) {
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (flash <= 0) GTEST_SKIP() << "the platform does not blink the caret";
    QWidget window;
    auto* box = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    box->setFocus();
    plat::StopCaretBlinkWhenIdle(qApp, 150);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(box, &press);   // typing: the idle time starts again
    EXPECT_TRUE(plat::CaretBlinking());
    Wait(60);
    EXPECT_TRUE(plat::CaretBlinking());
    Wait(400);
    EXPECT_FALSE(plat::CaretBlinking());
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);

    // A box with the focus in an active window is no longer repainted by its caret.
    if (box->hasFocus()) {
        PaintCounter counter;
        box->installEventFilter(&counter);
        Wait(flash + flash / 2);
        EXPECT_EQ(counter.paints, 0);
        box->removeEventFilter(&counter);
    }

    QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &click);
    EXPECT_TRUE(plat::CaretBlinking());
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), flash);
    plat::StopCaretBlinkWhenIdle(qApp, 24 * 3600 * 1000);   // the other tests type at their pace
}

} // namespace
