#pragma once
// Lets the event loop run for a while: a window manager, an X server or another program answers
// in its own time.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

namespace test_support {

inline void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
}

} // namespace test_support
