#include "platform/CaretBlink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>
#include <QTimer>

namespace plat {

namespace {

// Watches the application's input: a line box's caret follows the flash time of the style hints
// (a flash time of 0 shows it steadily), so the blinking is stopped and resumed there.
class CaretBlinkLimit : public QObject {
public:
    CaretBlinkLimit(QCoreApplication* app, int idleMs) : QObject(app), idleMs_(idleMs) {
        flashMs_ = QGuiApplication::styleHints()->cursorFlashTime();
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
        since_.start();
        timer_.start(idleMs_);
        app->installEventFilter(this);
    }
    ~CaretBlinkLimit() override {
        if (stopped_) QGuiApplication::styleHints()->setCursorFlashTime(flashMs_);
    }
    void SetIdle(int idleMs) {
        idleMs_ = idleMs;
        if (!stopped_) timer_.start(idleMs_);
    }
    bool Stopped() const { return stopped_; }

    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::FocusIn:
            Touched();
            break;
        default:
            break;
        }
        return QObject::eventFilter(o, e);
    }

private:
    void Touched() {
        since_.restart();
        if (!stopped_) return;   // the running timer looks at the time when it fires
        stopped_ = false;
        QGuiApplication::styleHints()->setCursorFlashTime(flashMs_);
        timer_.start(idleMs_);
    }
    void Check() {
        const qint64 left = idleMs_ - since_.elapsed();
        if (left > 0) {
            timer_.start(static_cast<int>(left));
            return;
        }
        if (flashMs_ <= 0) return;   // the platform does not blink the caret at all
        stopped_ = true;
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }

    int idleMs_;
    int flashMs_ = 0;
    bool stopped_ = false;
    QElapsedTimer since_;
    QTimer timer_;
};

QPointer<CaretBlinkLimit>& Installed() {
    static QPointer<CaretBlinkLimit> p;
    return p;
}

} // namespace

void StopCaretBlinkWhenIdle(QCoreApplication* app, int idleMs) {
    if (!app || !qobject_cast<QGuiApplication*>(app)) return;
    if (Installed()) {
        Installed()->SetIdle(idleMs);
        return;
    }
    Installed() = new CaretBlinkLimit(app, idleMs);
}

bool CaretBlinking() { return !Installed() || !Installed()->Stopped(); }

} // namespace plat
