#pragma once
// The envelope destination book: the entries of 宛先データ, the seven address lines of the
// envelope, adding, updating and deleting entries, and the envelope in either orientation.
#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace letters {

class frmDestination : public QDialog {
    Q_OBJECT
public:
    // Loads at once: the placement, the list and, on the new-destination item, the proposal.
    explicit frmDestination(QWidget* parent = nullptr);

    QListWidget* lstDest = nullptr;
    std::array<QLineEdit*, 7> txtDDate{};
    std::array<QLabel*, 7> lblDDate{};
    QLineEdit* txtSortNo = nullptr;
    QCheckBox* chkNonUse = nullptr;
    QCheckBox* chkNonUseDisp = nullptr;
    QPushButton* cmdInsert = nullptr;
    QPushButton* cmdUpdate = nullptr;
    QPushButton* cmdDelete = nullptr;
    std::array<QPushButton*, 2> cmdEnvelope{};
    QPushButton* cmdClose = nullptr;

    void Rtn_DestListLoad();
    void Rtn_DestShow();
    void Rtn_DestInsert();
    void Rtn_DestUpdate();
    void Rtn_DestDelete();
    void Rtn_DestEnvelope(int kind);
    // The list's click step: the buttons by the selection, then the entry shown.
    void lstDest_Click();
    // The fields proposed from gEnvelope.
    void Rtn_Propose();

    int LastSortNo() const { return mLastSortNo; }
    // The envelope file the last envelope wrote ("" when none).
    QString LastEnvelope() const { return mLastEnvelope; }

protected:
    void done(int r) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool Checks();
    int SelectedDestNo() const;
    void SelectItem(int row);
    int mLastSortNo = 0;
    QString mLastEnvelope;
};

// The envelope button of the editor: gEnvelope from the destination typed in the editor (the
// postal code and address from 紹介先1リスト) and the honorific chosen there, the book table
// made when missing. False when the book cannot be made (after the message).
bool Rtn_EnvelopePrepare(const QString& inst, const QString& dept, const QString& doctor, const QString& honorific);
// Rtn_EnvelopePrepare, then the book shown modally.
void Rtn_EnvelopeMain(const QString& inst, const QString& dept, const QString& doctor, const QString& honorific,
                      QWidget* parent = nullptr);

} // namespace letters
