#pragma once
// Runs work that a person does not see yet once a window has been painted for the first time, so
// that a start shows its window before it reads or starts what the window does not show.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>

namespace plat {

class AfterFirstPaintFilter : public QObject {
public:
    AfterFirstPaintFilter(QWidget* window, std::function<void()> work) : QObject(window), work_(std::move(work)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == parent()) {
            watched->removeEventFilter(this);
            // Queued: it runs once the paint has been handed to the display.
            QPointer<AfterFirstPaintFilter> self(this);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self] {
                    if (!self) return;
                    const std::function<void()> work = std::move(self->work_);
                    self->deleteLater();
                    work();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> work_;
};

// Runs work once, from the event loop, right after the first paint of window (a top-level window
// about to be shown). Nothing runs when the window is gone before it was painted.
inline void AfterFirstPaint(QWidget* window, std::function<void()> work) {
    window->installEventFilter(new AfterFirstPaintFilter(window, std::move(work)));
}

} // namespace plat
