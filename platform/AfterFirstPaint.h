#pragma once
// Runs work that a person does not see yet once a window has been painted for the first time, so
// that a start shows its window before it reads or starts what the window does not show.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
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
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self] { if (self) self->Run(); }, Qt::QueuedConnection);
        }
        return false;
    }

    // Runs the work now, once.
    void Run() {
        if (done_) return;
        done_ = true;
        parent()->removeEventFilter(this);
        const std::function<void()> work = std::move(work_);
        deleteLater();
        work();
    }

private:
    std::function<void()> work_;
    bool done_ = false;
};

// Runs work once, from the event loop, right after the first paint of window (a top-level window
// about to be shown). Nothing runs when the window is gone before it was painted. With latestMs
// given, the work runs after that many milliseconds at the latest, painted or not (a window that
// the desktop never exposes).
inline void AfterFirstPaint(QWidget* window, std::function<void()> work, int latestMs = -1) {
    auto* filter = new AfterFirstPaintFilter(window, std::move(work));
    window->installEventFilter(filter);
    if (latestMs >= 0) QTimer::singleShot(latestMs, filter, [filter] { filter->Run(); });
}

} // namespace plat
