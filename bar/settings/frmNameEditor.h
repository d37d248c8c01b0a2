#pragma once
// The button name dialog (caption " ボタン名称変更"): a new caption and colour for a placed
// button, handed back through gNameEdit.
#include <QDialog>

class QKeyEvent;

class QFrame;
class QPushButton;
class QTextEdit;

// Shows frmNameEditor modally for gNameEdit.
void ShowNameEditorModal(QWidget* owner = nullptr);

class frmNameEditor : public QDialog {
    Q_OBJECT
public:
    explicit frmNameEditor(QWidget* parent = nullptr);

    // The default colour of a tool key's button (the button face for most keys).
    static long DefaultColour(const QString& key);
    // The characters of a caption that the layout file cannot hold: those outside the
    // Japanese code page, and control characters other than the line break (a Tab).
    static QString UnwritableCharacters(const QString& text);

    long titleColour() const { return mTitleColour; }
    QTextEdit* txtTitle = nullptr;
    QTextEdit* txtBitle = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    // Esc closes nothing: the window closes by its button or its close box.
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Form_Load();
    void SetTitleColour(long c);
    void ColourClick();
    void DefaultClick();
    void UpdateClick();
    void TitleEdited();

    bool mLoaded = false;
    long mTitleColour = 0;
    long mDefaultColour = 0;
    long mDialogColour = 0;   // the colour dialog starts on the button's colour, then where it was left
    bool mRefusing = false;
    QFrame* picTitle = nullptr;
    QFrame* picBitle = nullptr;
};
