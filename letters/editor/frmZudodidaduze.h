#pragma once
// The letter editor window: the chart-number box and the patient shown, the letter list and the
// letter's fields, the six letter texts with their target box and zoom, the button bar, the
// destination combos, the options, and the 10-second follow of the bar's patient.
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace plat {
class Error;
class Grid;
}

namespace letters {

class ClickLabel;
class DynaPanel;

class frmZudodidaduze : public QWidget {
    Q_OBJECT
public:
    explicit frmZudodidaduze(QWidget* parent = nullptr);
    ~frmZudodidaduze() override;

    // Window load (the window is built by the constructor).
    void Form_Load();
    bool loaded() const { return mLoaded; }

    // Public methods of the window.
    void Rtn_DataDispMain();
    void Rtn_ArrangeButton();
    void Rtn_FollowBarPatient();
    // The follow as the timer runs it: never inside a press, a box, a modal window or a tick.
    void timTimer_Timer();

    void Rtn_SetInputMode(bool keyMode, bool noFocus);
    void Rtn_EnableControls(bool flag, const QList<QWidget*>& controls);
    void Rtn_ClearInputs();

    // Text area.
    void Rtn_ZoomText(short box);
    void SelectTargetBox(int box);
    int TargetBox() const;
    bool Zoomed() const;
    void cmdHelp_Click();

    // Letter list and edit cycle.
    void Rtn_InitLetterGrid(bool flag);
    void Rtn_ListLetters(bool autoSelect);
    bool Rtn_SelectLetterRow(bool autoSel);
    void Rtn_ShowLetter();
    void Rtn_GatherLetter();
    bool Rtn_CheckInput();
    void Rtn_SaveMain(bool silent);
    void Rtn_CopyLetter();
    void Rtn_DeleteMain();
    void Rtn_ClearForm(bool confirm);
    void Rtn_PrintMain(const QString& mode);
    // The list's row change as the user makes it.
    void grdMatrixD_RowChange(int row);

    // Destination combos.
    void Rtn_RefillDestCombos(short index);
    void cboIInst_Click(int index, int item);
    int ChosenItem(int index) const { return mChosen[static_cast<size_t>(index)]; }

    // Buttons.
    void cmdSave_Click();
    void cmdPrint_Click();
    void cmdEnvelope_Click();
    void cmdShift_Click();
    void cmdExport_Click();
    void cmdCopy_Click();
    void cmdDelete_Click();
    void cmdClear_Click();
    void cmdEnv_Click();

    // The Dynamics data panel, registering a destination, booking the referral fee.
    DynaPanel* Panel() const { return mPanel; }
    void cmdRegist_Click();
    void cmdCalculation_Click();
    void lstExIInst_DblClick();

    QString Rtn_GetActiveControlName() const;

    bool mDirty = false;
    bool mLoading = false;
    bool mShowingLetter = false;

    // Controls (object names as in the layout; arrays as name_index).
    QLineEdit* txtPersonalID = nullptr;
    QFrame* shpPersonalID = nullptr;
    std::array<QLabel*, 6> lblInfo{};
    std::array<QLabel*, 6> lblInfoH{};
    QLineEdit* txtIDate = nullptr;
    QFrame* shpIDate = nullptr;
    QDateEdit* dtpIDate = nullptr;
    QLabel* lblNewData = nullptr;
    QFrame* shpNewData = nullptr;
    std::array<QComboBox*, 3> cboIInst{};
    QFrame* shpIInst = nullptr;
    QLabel* lblIInst = nullptr;
    QWidget* picHeader = nullptr;
    QGroupBox* fraReportTitle = nullptr;
    std::array<QRadioButton*, 3> optReportTitle{};
    QGroupBox* fraSuffix = nullptr;
    std::array<QRadioButton*, 4> optSuffix{};
    QComboBox* cboDoctor = nullptr;
    QFrame* shpDoctor = nullptr;
    QLabel* lblDoctor = nullptr;
    plat::Grid* grdMatrixD = nullptr;
    QWidget* picMain = nullptr;
    std::array<QPlainTextEdit*, 6> txtIData{};
    std::array<QFrame*, 6> shpIData{};
    std::array<QFrame*, 6> shpHeaderM{};
    std::array<ClickLabel*, 10> lblHeaderM{};
    std::array<ClickLabel*, 6> lblHeaderM2{};
    QLineEdit* txtHeaderM2 = nullptr;
    QWidget* picHeaderZ = nullptr;
    std::array<ClickLabel*, 4> lblHeaderZ{};
    std::array<ClickLabel*, 2> lblHeaderZ2{};
    std::array<QFrame*, 2> shpHeaderZ{};
    QPushButton* cmdHelp = nullptr;
    QWidget* picButton = nullptr;
    QPushButton *cmdCalculation = nullptr, *cmdSave = nullptr, *cmdCopy = nullptr, *cmdDelete = nullptr,
                *cmdPrint = nullptr, *cmdExport = nullptr, *cmdClear = nullptr, *cmdClose = nullptr;
    QPushButton *cmdRegist = nullptr, *cmdEnvelope = nullptr, *cmdEnv = nullptr, *cmdShift = nullptr;
    QCheckBox* chkOption = nullptr;
    QTimer* timTimer = nullptr;
    QLineEdit* txtCurrentRow = nullptr;
    QWidget* picDynaInfo = nullptr;
    QWidget* picExtend = nullptr;
    QPlainTextEdit* txtExIInst = nullptr;
    QListWidget* lstExIInst = nullptr;
    DynaPanel* mPanel = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Build();
    void BuildTextArea();
    bool SecondLayout() const;
    void SetDirty();
    int SelectedRow() const;
    void SelectRowQuietly(int row);
    QString DateBoxKey() const;   // the date box as the letter's IDate
    void ReplyTemplate();
    void FollowTick();

    bool mLoaded = false;
    // Set by the start before the load: the destination lists are filled once the window has
    // been painted (FillDestListsAfterPaint), not by the load itself.
    bool mDestListsLater = false;
    void FillDestLists();
    void FillDestListsAfterPaint();
    // Set by the start before the load: the load lays the window out and puts it in entry mode;
    // once it has been painted, mBeforeData runs, then the load reads the letter database, fills
    // the lists and shows the start patient (LoadDataAfterPaint). A placement that cannot be
    // restored ends the program only then, in the order of the load's steps.
    std::function<void()> mBeforeData;
    std::unique_ptr<plat::Error> mPlacementError;
    void LoadDataAfterPaint();
    bool ReadStartData();
    bool mFilling = false;        // the program fills controls: no edit events
    int mBusy = 0;                // inside a press or a box
    bool mInTick = false;
    bool mCloseAsked = false;
    std::array<int, 3> mChosen{{-1, -1, -1}};
    QString mFollowSkip;          // a bar patient the follow could not show or save for
    bool mFollowUnshown = false;  // ... because it could not be shown

    friend class BusyScope;
    friend frmZudodidaduze* ShowEditorWindow(std::function<void()> beforeData);
};

// Creates the editor window, loads it and shows it, not modal; it deletes itself when closed.
// With beforeData, the window is painted before it reads the letter database: beforeData runs
// after the first paint, then the rest of the load.
frmZudodidaduze* ShowEditorWindow(std::function<void()> beforeData = {});
// The editor window shown, or nullptr.
frmZudodidaduze* EditorWindow();

// Window placement of the letter program's windows, in Zudodidaduze.ini; a restore never
// applies a size. A placement that cannot be restored ends the program, or, given failure,
// is left there for the caller to end it later.
void Rtn_RestoreWindowPos(QWidget* w, std::unique_ptr<plat::Error>* failure = nullptr);
void Rtn_SaveWindowPos(QWidget* w);

} // namespace letters
