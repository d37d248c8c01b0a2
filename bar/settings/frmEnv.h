#pragma once
// The environment options window (caption " 環境設定").
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// Shows frmEnv modally with no owner and returns when the user closes it.
void ShowEnvOptionsModal();

class frmEnv : public QDialog {
    Q_OBJECT
public:
    explicit frmEnv(QWidget* parent = nullptr);

    // Placement reset of the bar's windows; ends the bar when the user confirms.
    void Rtn_FormInitialize();

    QLineEdit* txtClientDB = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void Form_Load();
    // Writes a check box or option group's value to Lumora.ini and into gSetting.
    void WriteOption(const QString& section, const QString& key, short value, short* field);

    bool mLoading = false;
    bool mLoaded = false;
    QCheckBox* chkCSS = nullptr;
    QCheckBox* chkSingleCore = nullptr;
    QCheckBox* chkNotWindowTop = nullptr;
    QWidget* picEnv = nullptr;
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
