#pragma once
// The grid control of the forms: a table whose row 0 is the fixed header row (drawn as the
// table's header), with rows and columns addressed as the forms address them (TextMatrix(row,
// col), the current Row, TopRow), sizes in twips, hidden columns, alignments per column and per
// cell, cell colours (0x00BBGGRR) and columns typed Boolean, whose cells draw a check box.
// Selection is by whole rows; rowChanged reports a change of the current data row.
#include <QTableWidget>
#include <functional>
#include <vector>

namespace plat {

class Grid : public QTableWidget {
    Q_OBJECT
public:
    enum Align { AlignLeft, AlignCentre, AlignRight };

    explicit Grid(QWidget* parent = nullptr);

    // Rows including the header row (at least 1); columns.
    int rows() const { return rowCount() + 1; }
    void setRows(int n);
    int cols() const { return columnCount(); }
    void setCols(int n);
    // Removes every data row and empties the header texts.
    void clearGrid();

    QString textMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString& text);
    // The header texts from "a|b|c" (the first part for column 0).
    void setFormatString(const QString& format);

    // Width in twips; 0 hides the column.
    void setColWidthTwips(int col, double twips);
    double colWidthTwips(int col) const;
    bool colHidden(int col) const { return isColumnHidden(col); }
    void setRowHeightTwips(int row, double twips);   // row 0: the header
    double rowHeightTwips(int row) const;

    void setColAlignment(int col, Align a);          // data cells of the column
    void setCellAlignment(int row, int col, Align a);
    Align cellAlignment(int row, int col) const;

    void setCellBackColor(int row, int col, long bgr);   // -1: the default
    long cellBackColor(int row, int col) const;          // -1 when not set
    void setCellForeColor(int row, int col, long bgr);
    long cellForeColor(int row, int col) const;

    // A column typed Boolean draws its cells as check boxes ("True", "-1" or "1": ticked).
    void setBooleanColumn(int col, bool on);
    bool booleanColumn(int col) const;

    // The current row (0 when none is selected) and its selection; setRow(0) clears it.
    int row() const;
    void setRow(int row);
    int col() const { return currentColumn(); }
    int topRow() const;
    void setTopRow(int row);

    // Drawing suspended while filling.
    void setRedraw(bool on) { setUpdatesEnabled(on); }

    // Equal neighbouring header captions shown as one (the repeats drawn empty; textMatrix
    // keeps every caption).
    void setMergeHeader(bool on);
    // Rows selected one by one like a multi-selection list: the selection is set per row.
    void setRowSelected(int row, bool on);
    bool rowSelected(int row) const;
    // Cells edited by keyboard and mouse (only where a cell is editable; all are by default once
    // on). A Boolean cell of an editable grid toggles on a click.
    void setEditable(bool on);
    bool editable() const { return editable_; }
    void setCellEditable(int row, int col, bool on);
    bool cellEditable(int row, int col) const;
    // The longest text typed into a cell of the column (0: no limit).
    void setColMaxLength(int col, int n);
    int colMaxLength(int col) const;
    // Asked when an edit ends with the new text; false keeps the edit open (after a beep).
    std::function<bool(int row, int col, const QString& text)> validateEdit;
    // Called when an edit begins.
    std::function<void(int row, int col)> editBegin;

signals:
    // The current row changed to a data row (1 and on), by the user or by setRow.
    void rowChanged(int row);
    // A double-click on a data cell.
    void cellDoubleClick(int row, int col);
    // A mouse click on a data cell (the row already current).
    void cellClick(int row, int col);
    // An edit ended with a changed text (a check box toggled).
    void afterEdit(int row, int col);
    // The Delete key, always consumed.
    void deleteKey(int row, int col);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    QTableWidgetItem* cell(int row, int col);
    const QTableWidgetItem* cellIfAny(int row, int col) const;
    void applyBoolean(int row, int col);
    std::vector<Align> colAlign_;
    std::vector<bool> boolCols_;
    int lastRow_ = 0;
    bool mergeHeader_ = false;
    bool editable_ = false;
    bool inEdit_ = false;
    std::vector<int> maxLen_;
    void applyMerge();
};

} // namespace plat
