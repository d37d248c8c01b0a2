#include "platform/Grid.h"

#include <gtest/gtest.h>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

TEST(GridTest, HeaderRowSizesAlignmentsColoursAndChecks) {
    plat::Grid g;
    g.setCols(4);
    g.setRows(3);
    EXPECT_EQ(g.rows(), 3);
    g.setFormatString(S("|カルテ番号|順番|特定"));
    EXPECT_EQ(g.textMatrix(0, 1), S("カルテ番号"));
    EXPECT_EQ(g.textMatrix(0, 3), S("特定"));
    g.setTextMatrix(1, 1, S("123-4"));
    g.setTextMatrix(2, 1, S("x"));
    EXPECT_EQ(g.textMatrix(1, 1), S("123-4"));
    EXPECT_TRUE(g.textMatrix(2, 2).isEmpty());

    g.setColWidthTwips(0, 0);
    g.setColWidthTwips(1, 1815);
    EXPECT_TRUE(g.colHidden(0));
    EXPECT_EQ(g.colWidthTwips(0), 0);
    EXPECT_EQ(g.colWidthTwips(1), 1815);
    g.setRowHeightTwips(0, 397);
    g.setRowHeightTwips(1, 369);
    EXPECT_EQ(g.rowHeightTwips(1), 375);   // whole pixels: 25 px
    g.setColAlignment(1, plat::Grid::AlignRight);
    EXPECT_EQ(g.cellAlignment(1, 1), plat::Grid::AlignRight);
    g.setCellAlignment(0, 1, plat::Grid::AlignCentre);
    EXPECT_EQ(g.cellAlignment(0, 1), plat::Grid::AlignCentre);

    g.setCellBackColor(1, 1, 0x99FFFF);
    EXPECT_EQ(g.cellBackColor(1, 1), 0x99FFFF);
    EXPECT_EQ(g.cellBackColor(2, 1), -1);
    g.setCellForeColor(2, 1, 0x40C0);
    EXPECT_EQ(g.cellForeColor(2, 1), 0x40C0);

    g.setTextMatrix(1, 3, S("True"));
    g.setTextMatrix(2, 3, S("False"));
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
    g.setRow(2);
    g.setRow(2);
    g.setRow(3);
    EXPECT_EQ(changes, (QList<int>{2, 3}));
    EXPECT_EQ(g.row(), 3);
    g.setRow(0);
    EXPECT_EQ(g.row(), 0);
    g.setRows(1);
    EXPECT_EQ(g.rows(), 1);
    g.clearGrid();
    EXPECT_TRUE(g.textMatrix(0, 1).isEmpty());
}

} // namespace
