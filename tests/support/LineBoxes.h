#pragma once
// Whether a line box shows the whole of its text: with the cursor at the end (where typing
// leaves it) nothing of the beginning is scrolled out of view.
#include <QLineEdit>

namespace test_support {

inline bool ShowsTextWhole(QLineEdit* box) {
    box->setCursorPosition(static_cast<int>(box->text().size()));
    box->grab();   // the box scrolls its text when it paints
    return box->cursorPositionAt(QPoint(box->contentsRect().left() + 4, box->height() / 2)) == 0;
}

} // namespace test_support
