#pragma once
// Small helpers of the settings windows, which place their controls where the form designer
// put them (pixels inside the parent) and name them as the forms do ("cmdProcess_2" for
// cmdProcess(2)).
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QWidget>
#include <type_traits>

namespace formkit {

inline QString Indexed(const char* name, int index) { return QString::fromUtf8(name) + QLatin1Char('_') + QString::number(index); }

// Places w at (x, y); a width or height below 0 takes the control's own size hint.
inline void Place(QWidget* w, int x, int y, int width = -1, int height = -1) {
    const QSize hint = w->sizeHint();
    w->setGeometry(x, y, width < 0 ? hint.width() : width, height < 0 ? hint.height() : height);
}

template <class W>
W* Make(QWidget* parent, const QString& name, const QString& text = QString()) {
    W* w = new W(parent);
    w->setObjectName(name);
    if constexpr (!std::is_same_v<W, QFrame> && !std::is_same_v<W, QWidget>) {
        if (!text.isEmpty()) w->setText(text);
    }
    return w;
}

inline QFrame* Panel(QWidget* parent, const QString& name, int x, int y, int width, int height) {
    auto* f = Make<QFrame>(parent, name);
    f->setFrameShape(QFrame::NoFrame);
    f->setGeometry(x, y, width, height);
    return f;
}

// A box without the input method (IMEMode off): codes, paths and numbers are typed in
// half-width characters.
inline QLineEdit* PlainBox(QWidget* parent, const QString& name) {
    auto* t = Make<QLineEdit>(parent, name);
    t->setAttribute(Qt::WA_InputMethodEnabled, false);
    t->setInputMethodHints(Qt::ImhPreferLatin | Qt::ImhNoPredictiveText);
    return t;
}

// Enter or Return, the key that the settings windows turn into a move to the next control.
inline bool IsEnter(const QEvent* e) {
    if (e->type() != QEvent::KeyPress) return false;
    const int k = static_cast<const QKeyEvent*>(e)->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter;
}

} // namespace formkit
