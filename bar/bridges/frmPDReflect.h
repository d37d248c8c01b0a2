#pragma once
// The body-data reflection window (caption " 身体データ反映"): body measurements and blood-sugar
// values of Dynamics, for a range of chart numbers and visit dates of one year, copied into the
// yearly measurement table of the examination database, as the mapping master of the options
// database says.
#include <QDialog>
#include <QString>
#include <array>
#include <vector>

namespace plat {
class Value;
}
class QLabel;
class QLineEdit;
class QPushButton;
namespace plat::jet {
class Connection;
}

// One entry of the mapping master.
struct MeasureMapEntry {
    QString TableName, FieldName, MeasureNo, MeasureName, MeasureUnit;
    short DPointNum = 0;
};

// A value as the "0.0" format writes it: one decimal, half away from zero, rounded on the
// fifteen significant digits the value shows (150.35 gives 150.4, -2.25 gives -2.3, 65 gives
// 65.0); a text that does not read as a number is written as it stands.
QString Rtn_FormatOneDecimal(const plat::Value& v);

class frmPDReflect : public QDialog {
public:
    explicit frmPDReflect(QWidget* parent = nullptr);

    void Rtn_ReflectRun();
    bool Rtn_CheckDateRange();
    bool Rtn_CheckKarteNoRange();
    void Rtn_MeasureMapLoad(plat::jet::Connection& db);
    bool Rtn_InspectTableLink(plat::jet::Connection& db, const QString& table);
    long Rtn_NextSeqNo(plat::jet::Connection& db, const QString& table);
    bool Rtn_MeasureReflect(plat::jet::Connection& db, const QString& table);
    void Rtn_KarteNoRangeDefault();
    // The rules of leaving a box.
    void txtDate_LostFocus(int i);
    void txtKarteNo_LostFocus(int i);

    QLineEdit* txtKarteNo(int i) const { return mKarte[static_cast<size_t>(i)]; }
    QLineEdit* txtDate(int i) const { return mDate[static_cast<size_t>(i)]; }
    QLabel* lblData() const { return mData; }
    // Tables 1..T, entries 1..E (index 0 unused in both).
    const std::vector<std::vector<MeasureMapEntry>>& MeasureMap() const { return mMap; }
    long Count() const { return mCount; }
    bool Running() const { return mRunning; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

public:
    void reject() override;

private:
    std::array<QLineEdit*, 2> mKarte{}, mDate{};
    QPushButton* mStart = nullptr;
    QPushButton* mClose = nullptr;
    QLabel* mData = nullptr;
    std::vector<std::vector<MeasureMapEntry>> mMap;
    long mLastSeq = 0;
    long mCount = 0;
    bool mRunning = false;
};

// Shows frmPDReflect modally and returns when it closes.
void ShowPDReflectModal();
