#pragma once
// The letter editor window.
#include <QWidget>

namespace letters {

class frmZudodidaduze : public QWidget {
    Q_OBJECT
public:
    explicit frmZudodidaduze(QWidget* parent = nullptr);
};

// Creates the editor window and shows it, not modal; it deletes itself when closed.
frmZudodidaduze* ShowEditorWindow();

} // namespace letters
