#pragma once
// The side panel of the editor with the Dynamics data of the patient's family: eight category
// buttons, the detail strip with the entry's date and chart number and the step buttons, the
// grid of the entry's rows, "名称のみ" and "全て送る". Rows go into the editor's target box as
// text formatted by category. The panel reads only; each stepping run opens one connection to
// the letter database and closes it when the run ends.
#include "platform/Jet.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace plat {
class Grid;
}

namespace letters {

// Opens the panel's connection; Rtn_SystemDbOpen unless a test put its own in place.
using PanelDbOpener = std::function<bool(std::unique_ptr<plat::jet::Connection>&)>;
void SetPanelDbOpener(PanelDbOpener opener);   // an empty function restores Rtn_SystemDbOpen

// The text of a data row as it is sent, and the separator between rows, by category.
QString Rtn_DynaRowText(short category, bool nameOnly, const QString& c4, const QString& c5, const QString& c6,
                        const QString& c7);
QString Rtn_DynaSeparator(short category, bool nameOnly);

class DynaPanel : public QObject {
    Q_OBJECT
public:
    // Builds the controls inside the panel picture. targetBox gives the letter box that rows
    // go into; loading tells whether the editor is loading (no settings are written then).
    DynaPanel(QWidget* picDynaInfo, std::function<QPlainTextEdit*()> targetBox, std::function<bool()> loading);
    ~DynaPanel() override;

    // Event handlers.
    void optDynaInfo_Click(int index);
    void cmdDChange_Click(int index);
    void grdList_DblClick();
    void cmdSendAll_Click();
    void chkNameOnly_Click();

    // Shows the current entry of the category's list; open -1 opens mDynaCnn first.
    void Rtn_ShowDynaInfo(short category, short open);

    // The panel as a patient is shown or the editor cleared: the detail strip, "名称のみ",
    // "全て送る" and the grid hidden, the strip's boxes emptied, no category selected.
    void Rtn_HidePanel(bool clearBoxes);
    // The lowest selected category, -1 when none.
    int SelectedCategory() const;

    // Controls (object names as in the layout; arrays as name_index).
    QGroupBox* fraDynaInfo = nullptr;
    std::array<QPushButton*, 8> optDynaInfo{};
    QWidget* picDynaInfoD = nullptr;
    std::array<QLabel*, 5> lblHeader{};      // 3 and 4: the strip's captions
    QLineEdit* txtJDate = nullptr;
    QLineEdit* txtJKarteNo = nullptr;
    std::array<QPushButton*, 2> cmdDChange{};
    QCheckBox* chkNameOnly = nullptr;
    QPushButton* cmdSendAll = nullptr;
    plat::Grid* grdList = nullptr;

    std::unique_ptr<plat::jet::Connection> mDynaCnn;
    bool mNoDynaData = false;
    short mSavedDynaIndex = 1;

private:
    short& IndexOf(int category);
    void ShowNameOnlyFor(int category);
    void FillDetailStrip(int category);
    void AppendToTarget(const QString& text, bool separatorFirst, const QString& separator);
    QString RowText(short category, int row) const;

    std::function<QPlainTextEdit*()> targetBox_;
    std::function<bool()> loading_;
};

} // namespace letters
