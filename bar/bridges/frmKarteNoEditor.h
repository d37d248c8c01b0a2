#pragma once
// The chart-number change of scanned insurance cards: the insurance-card images that the card
// reader filed for one chart number move to another (files renamed, rows of its image database
// rewritten). Opened modally by the layout editor with its tool list.
#include "bar/startup/basType.h"

#include <QDialog>
#include <array>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

class frmKarteNoEditor : public QDialog {
public:
    // tools: the layout editor's tool list (only each entry's key is read).
    explicit frmKarteNoEditor(std::vector<ToolRecord> tools, QWidget* parent = nullptr);

    // Shows the Dynamics name of the number typed in box i (0 old, 1 new).
    void Rtn_PatientNameLookup(int i);
    // Checks, asks and changes.
    void Rtn_KarteNoChange();

    QLineEdit* txtKateNo(int i) const { return mTxt[static_cast<size_t>(i)]; }
    QLabel* lblName(int i) const { return mName[static_cast<size_t>(i)]; }
    QPushButton* cmdUpdate() const { return mUpdate; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::vector<ToolRecord> mTools;
    std::array<QLineEdit*, 2> mTxt{};
    std::array<QLabel*, 2> mName{};
    QPushButton* mUpdate = nullptr;
    QPushButton* mClose = nullptr;
};

// Opens the window modally over the active window.
void ShowKarteNoEditorModal(const std::vector<ToolRecord>& tools);
