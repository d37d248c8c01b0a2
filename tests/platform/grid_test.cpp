/*
 * These tests drive plat::Grid as a table whose text is read and written by row and column, with
 * header captions taken from a format string, sizes in twips, per-cell alignment and colours,
 * Boolean check columns, a current-row signal, row selection, editability, a per-column length
 * limit and Delete-key handling. Each test sets columns before rows, changes one property and
 * reads it back. The row passed to item(), setCurrentCell, cellClicked and the model is one less
 * than the textMatrix row, because textMatrix row 0 is the header.
 */
#include "platform/Grid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <gtest/gtest.h>

namespace {

// Literals go through UTF-8 so non-ASCII captions compare equal as QString.
QString S(const char* s) { return QString::fromUtf8(s); }

TEST(GridTest, HeaderRowSizesAlignmentsColoursAndChecks) {
    plat::Grid g;
    g.setCols(4);
    g.setRows(3);
    EXPECT_EQ(g.rows(), 3);
    // A leading bar leaves column 0's caption empty; the captions land in textMatrix row 0.
    g.setFormatString(S("|カルテ番号|順番|特定"));
    EXPECT_EQ(g.textMatrix(0, 1), S("カルテ番号"));
    EXPECT_EQ(g.textMatrix(0, 3), S("特定"));
    g.setTextMatrix(1, 1, S("123-4"));
    g.setTextMatrix(2, 1, S("x"));
    EXPECT_EQ(g.textMatrix(1, 1), S("123-4"));
    EXPECT_TRUE(g.textMatrix(2, 2).isEmpty());

    // A width of 0 hides the column, and the width still reads back as 0.
    g.setColWidthTwips(0, 0);
    g.setColWidthTwips(1, 1815);
    EXPECT_TRUE(g.colHidden(0));
    EXPECT_EQ(g.colWidthTwips(0), 0);
    EXPECT_EQ(g.colWidthTwips(1), 1815);
    g.setRowHeightTwips(0, 397);
    g.setRowHeightTwips(1, 369);
    // Heights snap to whole pixels: 369 twips becomes 25 px, read back as 25 × 15 = 375 twips.
    EXPECT_EQ(g.rowHeightTwips(1), 375);   // whole pixels: 25 px
    g.setColAlignment(1, plat::Grid::AlignRight);
    EXPECT_EQ(g.cellAlignment(1, 1), plat::Grid::AlignRight);
    g.setCellAlignment(0, 1, plat::Grid::AlignCentre);
    EXPECT_EQ(g.cellAlignment(0, 1), plat::Grid::AlignCentre);

    g.setCellBackColor(1, 1, 0x99FFFF);
    EXPECT_EQ(g.cellBackColor(1, 1), 0x99FFFF);
    // -1 is the answer for a cell with no colour of its own.
    EXPECT_EQ(g.cellBackColor(2, 1), -1);
    g.setCellForeColor(2, 1, 0x40C0);
    EXPECT_EQ(g.cellForeColor(2, 1), 0x40C0);

    g.setTextMatrix(1, 3, S("True"));
    g.setTextMatrix(2, 3, S("False"));
    // Check states follow the "True"/"False" text, while textMatrix keeps returning the text;
    // item(0, 3) is textMatrix row 1.
    g.setBooleanColumn(3, true);
    EXPECT_TRUE(g.booleanColumn(3));
    EXPECT_EQ(g.item(0, 3)->checkState(), Qt::Checked);
    EXPECT_EQ(g.item(1, 3)->checkState(), Qt::Unchecked);
    EXPECT_EQ(g.textMatrix(1, 3), S("True"));
    g.setBooleanColumn(3, false);
    EXPECT_EQ(g.item(0, 3)->text(), S("True"));
}

TEST(GridTest, RowChangesAreReportedOnce) {
    plat::Grid g;
    g.setCols(2);
    g.setRows(4);
    QList<int> changes;
    QObject::connect(&g, &plat::Grid::rowChanged, [&](int r) { changes << r; });
    // Setting the row it already has emits nothing, so the list holds 2 and 3 only.
    g.setRow(2);
    g.setRow(2);
    g.setRow(3);
    EXPECT_EQ(changes, (QList<int>{2, 3}));
    EXPECT_EQ(g.row(), 3);
    g.setRow(0);
    EXPECT_EQ(g.row(), 0);
    g.setRows(1);
    EXPECT_EQ(g.rows(), 1);
    // Clearing empties the header captions too.
    g.clearGrid();
    EXPECT_TRUE(g.textMatrix(0, 1).isEmpty());
}

TEST(GridTest, ListSelectionEditableCellsValidationAndDeleteKey) {
    plat::Grid g;
    g.setCols(3);
    g.setRows(4);
    g.setFormatString(S("A|A|B"));
    g.setMergeHeader(true);
    // Merging only changes how the header is drawn.
    EXPECT_EQ(g.textMatrix(0, 1), S("A"));   // merged on screen, every caption kept

    g.setRowSelected(1, true);
    g.setRowSelected(3, true);
    g.setRowSelected(1, false);
    EXPECT_FALSE(g.rowSelected(1));
    EXPECT_TRUE(g.rowSelected(3));

    g.setEditable(true);
    g.setCellEditable(2, 0, false);
    EXPECT_FALSE(g.cellEditable(2, 0));
    EXPECT_TRUE(g.cellEditable(2, 1));
    g.setColMaxLength(1, 4);
    EXPECT_EQ(g.colMaxLength(1), 4);
    // 0 means the column has no limit.
    EXPECT_EQ(g.colMaxLength(2), 0);

    // The Delete key is reported with the current cell and consumed.
    int row = -1, col = -1;
    QObject::connect(&g, &plat::Grid::deleteKey, [&](int r, int c) {
        row = r;
        col = c;
    });
    g.setCurrentCell(1, 2);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(&g, &del);
    // Current cell (1, 2) is reported as row 2, the textMatrix row.
    EXPECT_EQ(row, 2);
    EXPECT_EQ(col, 2);
    EXPECT_TRUE(del.isAccepted());

    // A Boolean cell of an editable grid toggles on a click and reports the edit.
    g.setBooleanColumn(2, true);
    g.setTextMatrix(3, 2, S("False"));
    int edited = 0;
    QObject::connect(&g, &plat::Grid::afterEdit, [&](int r, int) { edited = r; });
    // A click at item row 2 toggles textMatrix row 3 and reports that row through afterEdit.
    emit g.cellClicked(2, 2);
    EXPECT_EQ(g.textMatrix(3, 2), S("True"));
    EXPECT_EQ(edited, 3);
}

} // namespace

namespace {

// A text cut at a column's length limit keeps whole characters: half of a character outside the
// basic plane is never left in the cell.
TEST(GridTest, TheLengthLimitNeverCutsACharacterInHalf) {
    plat::Grid g;
    g.setCols(3);
    g.setRows(2);
    g.setColMaxLength(1, 3);
    g.setTextMatrix(1, 1, S("x"));
    // The model's last row is textMatrix row 1 when the grid has two rows.
    const QModelIndex cell = g.model()->index(g.model()->rowCount() - 1, 1);
    ASSERT_TRUE(cell.isValid());
    QWidget* w = g.itemDelegate()->createEditor(g.viewport(), QStyleOptionViewItem(), cell);
    auto* line = qobject_cast<QLineEdit*>(w);
    ASSERT_NE(line, nullptr);
    // With a limit of 3, a letter pair followed by a supplementary character needs four UTF-16
    // units, so the whole character is dropped; one letter plus that character needs exactly three
    // and is kept.
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"ab\xF0\xA0\xAE\xB7", "ab"},                   // ab + 𠮷: the limit falls inside 𠮷
        {"a\xF0\xA0\xAE\xB7", "a\xF0\xA0\xAE\xB7"},     // a + 𠮷 fits whole
        {"abcd", "abc"},                                 // plain text is cut at the limit
        {"\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD\xE5\xBA\x9C", "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD"},
    };
    for (const auto& c : cases) {
        line->clear();
        line->insert(S(c.typed));
        EXPECT_EQ(line->text(), S(c.kept)) << c.typed;
    }
    delete w;
}

} // namespace
