#pragma once
// The environment options window (caption " 環境設定"): the Dynamics client database and the
// clinic set-up, the bar-wide options of Lumora.ini, the device options of the extended
// edition, the release notes and the reset of the windows' places.
#include <QDialog>

class QKeyEvent;
#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// Shows frmEnv modally with no owner and returns when the user closes it.
void ShowEnvOptionsModal();
// The release notes as the desktop's viewer reads them right: a UTF-8 copy of the Japanese
// code-page file, or the file itself where no copy can be made.
QString Rtn_ReleaseNotesForViewer(const QString& notes);

// The two steps of 設定: the clinic set-up, then the linkage-folder registration. Tests
// replace them to watch their order; an empty member (or a default value) restores the real
// step.
struct EnvSetupSteps {
    std::function<void(QLineEdit* txtClientDB)> fileSet;
    std::function<void()> linkFolderRegister;
};
void SetEnvSetupSteps(EnvSetupSteps steps);

class frmEnv : public QDialog {
    Q_OBJECT
public:
    explicit frmEnv(QWidget* parent = nullptr);

    // Lets the user choose the client database; a cancelled dialog changes nothing.
    void Rtn_FileReference();
    // The clinic set-up on the path of txtClientDB.
    void Rtn_FileSet();
    // Placement reset of the bar's windows; ends the bar when the user confirms.
    void Rtn_FormInitialize();
    // What a cmdProcess button does: 0 release notes, 1 参照, 2 設定, 3 初期化; others nothing.
    void Rtn_ExecuteEnvCommand(short index);

    // True while the set-up runs (its buttons are disabled and the window cannot close).
    bool setupRunning() const { return mSetupRunning; }

    QLineEdit* txtClientDB = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;
    // Esc closes nothing: the window closes by its button or its close box.
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Form_Load();
    void BuildControls();
    void ConnectHandlers();
    // Writes a check box or option group's value to Lumora.ini and into gSetting.
    void WriteOption(const QString& section, const QString& key, short value, short& field);

    bool mLoading = false;
    bool mLoaded = false;
    bool mSetupRunning = false;
    QFrame* picGroup[3] = {};
    QLabel* lblThing[2] = {};
    QPushButton* cmdProcess[4] = {};
    QCheckBox* chkCSS = nullptr;
    QCheckBox* chkSingleCore = nullptr;
    QCheckBox* chkNotWindowTop = nullptr;
    QFrame* picEnv = nullptr;
    QFrame* linBorder[2] = {};
    QCheckBox* chkDataReflection = nullptr;
    QCheckBox* chkIOS = nullptr;
    QCheckBox* chk206[3] = {};
    QRadioButton* optCheckUp[3] = {};
    QRadioButton* opt216Pattern[3] = {};
    QRadioButton* opt222Pattern[3] = {};
    QRadioButton* opt223File[2] = {};
    QRadioButton* opt223Format[4] = {};
    QPushButton* cmdClose = nullptr;
};
