#pragma once
// Waiting for the window system to answer what a test asked of a window. Under X a window's size
// is asked of the window manager, which answers later: until then the window shows the size asked
// at once, and an answer to an earlier request that comes in between gives it that size again
// for a while. The answers are the window's resize events from the window system.
#include "platform/ScreenEdge.h"
#include "support/Settle.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QResizeEvent>
#include <QSize>
#include <QWidget>
#include <QWindow>

namespace test_support {

// Follows the sizes that the window system reports for a top-level window; made at once after
// the window is shown, when the window system knows it at the size it was shown at (it reports a
// size only when it differs from the one it reported before).
class ReportedSize : public QObject {
public:
    explicit ReportedSize(QWidget* w) : mWidget(w), mLast(w->size()) {
        w->winId();
        w->windowHandle()->installEventFilter(this);
    }
    ~ReportedSize() override {
        if (mWidget && mWidget->windowHandle()) mWidget->windowHandle()->removeEventFilter(this);
    }
    QSize last() const { return mLast; }

    // Waits until the window system has reported the size asked (the answers to every earlier
    // request have come then), and under X until the window manager has framed the window and the
    // window has fitted its frame into the free area. False when that does not come within the
    // limit.
    bool WaitFor(const QSize& asked, int limitMs = 10000) {
        if (!OnX()) return Settled();
        QElapsedTimer t;
        t.start();
        while (!(mWidget && mLast == asked && mWidget->size() == asked && Framed())) {
            if (t.elapsed() > limitMs) return false;
            Settle(10);
        }
        return true;
    }

    // The same for a window whose size the program chose (it keeps the window within the screen):
    // the window system has reported the size the window has.
    bool WaitForItsOwnSize(int limitMs = 10000) {
        if (!OnX()) return Settled();
        QElapsedTimer t;
        t.start();
        while (!(mWidget && mLast == mWidget->size() && Framed())) {
            if (t.elapsed() > limitMs) return false;
            Settle(10);
        }
        return true;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Resize && e->spontaneous()) mLast = static_cast<QResizeEvent*>(e)->size();
        return QObject::eventFilter(o, e);
    }

private:
    // Without an X server (offscreen) a window takes the size asked at once.
    static bool OnX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }
    static bool Settled() {
        QCoreApplication::processEvents();
        return true;
    }
    bool Framed() const {
        return plat::WindowManagerFrame(mWidget).has_value() &&
               !mWidget->findChild<QObject*>(QStringLiteral("lumoraFrameFitter"), Qt::FindDirectChildrenOnly);
    }

    QPointer<QWidget> mWidget;   // a test may delete the window first
    QSize mLast;
};

} // namespace test_support
