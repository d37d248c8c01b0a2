#pragma once
// The layout editor window (caption "ルモラ設定"): the bar's grid of buttons in its L shape, the
// reserve, the two panels, the edit modes, and the commands that open the other settings windows.
#include "bar/settings/basSettingLayout.h"

#include <QDialog>

class QKeyEvent;
#include <QFrame>
#include <QPoint>
#include <map>
#include <memory>

class QLabel;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QTimer;

// Shows frmSetting modally and returns when it closes.
void ShowLayoutEditorModal();

class frmSetting : public QDialog {
    Q_OBJECT
public:
    explicit frmSetting(QWidget* parent = nullptr);
    ~frmSetting() override;

    // The model behind the window (tests read it).
    setting::EditorLayout& model() { return *mLayout; }
    // The shown button of a slot (nullptr for the hidden reserve entries).
    QPushButton* cmdDiscription(int index) const;
    QWidget* panel(setting::DropItem::Kind kind) const;
    QWidget* reserveArea() const { return picReserveW; }
    int mode() const { return mMode; }

    void Rtn_SetEditMode(int mode);
    void Rtn_ScrollReserve(int direction);
    // The cmdProcess buttons and menu items: 0 環境設定, 1 and 2 scrolling, 3 カルテ番号変更.
    void Rtn_ExecuteCommand(short index);
    // A click on a button in the modes 名称変更 and システム設定.
    void ButtonClick(int index);

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    // Esc closes nothing: the window closes by its button or its close box.
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Form_Load();
    void Rtn_CreateEditorButtons();
    void Rtn_LoadEditorLayout();
    void BuildPanel(QWidget* parent, QFrame*& frame, const QString& name, const QString& caption, int labelBase);
    void Refresh();
    void ShowButton(int index);
    void PlacePanels();
    setting::DropItem ItemOf(QWidget* w) const;
    setting::DropItem DropTargetAt(const QPoint& globalPos) const;
    void FinishDrag(const QPoint& globalPos);
    // One step of the scrolling while a drag is held near or beyond an edge of the view.
    void AutoScrollStep(const QPoint& globalPos);
    void ChartNumberChange();
    // The entries of the reserve in view, beside its scroll buttons.
    void ShowReserveView();

    std::unique_ptr<setting::EditorLayout> mLayout;
    bool mLoaded = false;
    int mMode = 0;
    QScrollArea* scroll = nullptr;
    QWidget* canvas = nullptr;
    QMenuBar* menu = nullptr;
    std::map<int, QPushButton*> mButtons;
    QFrame* picInfo = nullptr;
    QFrame* pic2_20 = nullptr;
    QFrame* picInfoR = nullptr;
    QFrame* pic2_20R = nullptr;
    QFrame* picReserveW = nullptr;
    QLabel* lblThing[16] = {};
    QPushButton* optOption[3] = {};
    QPushButton* cmdProcess[4] = {};
    QLabel* lblVersion = nullptr;
    QLabel* lblReserveView = nullptr;
    // The drag in progress.
    QWidget* mDragSource = nullptr;
    QPoint mPressPos;
    QPoint mGrabOffset;              // where in the source the press was
    QFrame* mOutline = nullptr;      // the outline that follows the mouse while dragging
    bool mDragging = false;
    QTimer* mAutoScroll = nullptr;
    QPoint mDragPos;                 // the pointer's last place in a drag (screen coordinates)
};
