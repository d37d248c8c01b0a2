#pragma once
// For timing a start as a whole process: the program ends as soon as a window has been painted
// for the first time, and prints the moment that paint was handed to the display
// ("shown-at-ns N", wall clock in nanoseconds), so a timing script can tell the start to the shown
// window apart from the program's own end. Header only: the bare window that the start-up is
// measured against uses it without linking anything of ours.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace plat {

class QuitWhenPainted : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            // Queued: it runs once the paint has been handed to the display.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
                    std::printf("shown-at-ns %lld\n", static_cast<long long>(ns));
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

// Ends the program after the first paint of window.
inline void QuitWhenShown(QWidget* window) { window->installEventFilter(new QuitWhenPainted(window)); }

} // namespace plat
