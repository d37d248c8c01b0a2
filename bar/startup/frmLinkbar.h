#pragma once
// The bar window: the grid of tool buttons with the patient panel and the barcode panel, kept
// on top of other windows, and its three timers.
#include "bar/startup/BarWindowHooks.h"
#include "bar/startup/PatientLabel.h"
#include "bar/startup/basLayout.h"
#include "bar/startup/basPatient.h"

#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QEventLoopLocker;
class QLabel;
class QLineEdit;
class QPushButton;

// Starts looking up the bar's font on a helper thread, so that the window finds it ready after the
// start-up steps. Called once when the program starts.
void PrepareBarFonts();

// Creates the bar window (once) and shows it without waiting; the event loop keeps it alive.
void ShowBarWindow();

// Stores the patient's old chart number as KarteViewerNo in the patient file, for key "F-1-97"
// only; writes nothing when no patient is open or the file is missing.
void Rtn_WriteKarteViewerNo(const QString& key);

class frmLinkbar : public QWidget, public BarWindowHooks {
    Q_OBJECT
public:
    explicit frmLinkbar(QWidget* parent = nullptr);
    ~frmLinkbar() override;

    // Event handlers. Form_Load runs at every show after an unload; Form_Unload at every unload.
    void Form_Load();
    void Form_Unload();
    void Form_Resize();
    // The key code and the shift state of the original (1 Shift, 2 Ctrl, 4 Alt).
    void Form_KeyDown(int keyCode, int shift);
    void cmdDiscription_Click(int index);
    void chk2_20_Click(int index);
    // Returns the character code to let through (0 swallows it).
    int txt2_20_bpcode_KeyPress(int keyAscii);
    void timTimer_Timer();
    void timTimer2_Timer();
    void timTimer3_Timer();

    // The grid and its layout.
    void Rtn_CreateBarButtons();
    void Rtn_LoadBarLayout();
    // Re-reads the patient file into the patient panel and gPatient.
    void Rtn_RefreshPatientInfo();

    // BarWindowHooks.
    void RefreshPatient() override { Rtn_RefreshPatientInfo(); }
    QString ButtonKey(int index) const override;
    bool NoPatient() const override { return mPanel.noPatient; }
    void UnloadBar() override;
    void ShowBar() override;

    // What the window shows, for its callers and tests.
    const patient::PatientPanel& PanelState() const { return mPanel; }
    const std::vector<ToolRecord>& Tools() const { return mTools; }
    bool Loading() const { return mLoading; }
    bool Loaded() const { return mLoaded; }
    QPushButton* cmdDiscription(int index) const;
    QWidget* picInfo() const { return mPicInfo; }
    QWidget* picInfoMessage() const { return mPicInfoMessage; }
    QWidget* picInfoMessage2() const { return mPicInfoMessage2; }
    QWidget* pic2_20() const { return mPic2_20; }
    PatientLabel* lblInfo(int index) const { return mLblInfo[static_cast<size_t>(index)]; }
    QLineEdit* txt2_20_bpcode() const { return mTxtBarcode; }
    QCheckBox* chk2_20(int index) const { return mChk[static_cast<size_t>(index)]; }
    QComboBox* cbo2_20_Doctor() const { return mCboDoctor; }
    QTimer& timTimer() { return mTimer; }
    QTimer& timTimer2() { return mTimer2; }
    QTimer& timTimer3() { return mTimer3; }
    // True while a tick, a button press, a modal window or a box of the bar runs: a tick then
    // waits for its next turn (the intake's goes on beside a box or window that waits for a person).
    bool Busy() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    struct BusyScope;
    void BuildPanels();
    void ResetControls();
    void ShowPatientPanel();
    void FillBarcodePanel(const patient::PatientFile& file);
    QPushButton* Button(int index);   // made when first needed
    void ResetButton(QPushButton* b, int index);
    bool Tick();
    bool IntakeGoesOnDuringPress() const;
    void RefuseMaximised();
    void LayOutHintLines();
    void NoteNormalGeometry();
    void SaveBarWindow();

    std::vector<QPushButton*> mButtons;             // one per slot; null until placed or asked for
    std::array<QString, layout::kSlots> mTags;      // the tool key of each slot
    QWidget* mPicInfo = nullptr;
    QWidget* mPicInfoMessage = nullptr;
    QWidget* mPicInfoMessage2 = nullptr;
    QWidget* mPic2_20 = nullptr;
    std::array<PatientLabel*, 6> mLblInfo{};
    QLineEdit* mTxtBarcode = nullptr;
    std::array<QCheckBox*, 2> mChk{};
    QComboBox* mCboDoctor = nullptr;
    QTimer mTimer, mTimer2, mTimer3;

    patient::PatientPanel mPanel;
    // The patient file as the timer reads it, and what the last refresh left: a tick that finds
    // the same bytes over the same panel and record has nothing to do.
    patient::PatientFileReader mPatientReader;
    bool mSettled = false;
    patient::PatientPanel mSettledPanel;
    PatientRecord mSettledRecord;
    std::vector<ToolRecord> mTools{ToolRecord{}};
    bool mLoading = false;
    short mFocusTicks = 0;
    bool mLoaded = false;
    int mBusy = 0;
    std::unique_ptr<QEventLoopLocker> mHold;
    QRect mNormalGeometry;   // the last place and size of the bar in its normal state
};
