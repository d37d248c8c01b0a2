#pragma once
// The one-time migration of the referral letters that Dynamics kept itself (紹介状 and
// 紹介状追加 of its server database) into the letter table, with its progress bar.
#include <QDialog>
#include <QString>

#include <array>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace letters {

// What a copy achieved.
struct ShiftResult {
    bool opened = false;   // the source was read to its end
    QString error;         // why it could not be read
    int rows = 0;          // source rows
    int copied = 0;
    int failed = 0;        // rows that could not be stored
};

// The numbering of migrated letters: the first letter of a patient on a day keeps the date
// alone, the next ones the date with 01:00, 02:00 … 23:00, then 23:01 … 23:59. Returns the
// key, or "" when the day has no time left.
class ShiftNumbering {
public:
    QString Next(const QString& chart, const QString& date);

private:
    QString prevChart_;
    QString prevDate_;
    int minutes_ = 0;
};

class frmShift : public QDialog {
    Q_OBJECT
public:
    explicit frmShift(QWidget* parent = nullptr);

    std::array<QLabel*, 2> lblThing{};
    std::array<QPushButton*, 1> cmdProcess{};
    QPushButton* cmdClose = nullptr;
    QLabel* lblMeter = nullptr;
    QProgressBar* prgMeter = nullptr;

    void Rtn_ShiftMain();
    ShiftResult Rtn_ShiftLetters();

    // Called after each row is stored (tests and screenshots look at the window then).
    std::function<void(int done, int rows)> onRow;

protected:
    void done(int r) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void LinkSourceTables(const QString& serverDb);
    bool mCopying = false;
};

} // namespace letters
