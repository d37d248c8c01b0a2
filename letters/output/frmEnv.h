#pragma once
// The options window of the letter program: the button bar at the top, the frames of printed
// letters fitted to their text, the patient's honorific "様"; each box acts and is stored at once.
#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QPushButton;

namespace letters {

class frmEnv : public QDialog {
    Q_OBJECT
public:
    explicit frmEnv(QWidget* parent = nullptr);

    std::array<QCheckBox*, 3> chkData{};
    QLabel* lblVersion = nullptr;
    QPushButton* cmdEnd = nullptr;

    void chkData_Click(int index);

protected:
    void done(int r) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool mLoading = false;
};

// The program's version as the window shows it: "Version " major "." minor revision.
QString VersionText();

} // namespace letters
