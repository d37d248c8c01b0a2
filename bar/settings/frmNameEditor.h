#pragma once
// The button name dialog (caption " ボタン名称変更"): a new caption and colour for a placed
// button, handed back through gNameEdit.
#include <QDialog>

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

    long titleColour() const { return mTitleColour; }
    QTextEdit* txtTitle = nullptr;
    QTextEdit* txtBitle = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void Form_Load();
    void SetTitleColour(long c);
    void ColourClick();
    void DefaultClick();
    void UpdateClick();

    bool mLoaded = false;
    long mTitleColour = 0;
    long mDefaultColour = 0;
    long mDialogColour = 0;   // the colour dialog starts where it was left (black at first)
    QFrame* picTitle = nullptr;
    QFrame* picBitle = nullptr;
};
