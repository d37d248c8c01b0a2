/*
 * Wraps a table widget so that the forms' row numbers address it: row 0 is the horizontal header
 * and data row r is table row r-1, while column indices are the same. Items are created lazily by
 * cell(), and per-column vectors hold alignment, Boolean typing and length limits. Boolean cells
 * keep their raw text under Qt::UserRole and show only a check state, which the delegate centres
 * and a click handler toggles. Edits pass through the edit override, which sets inEdit_ so that
 * only the itemChanged that ends a user edit is validated and reported.
 */
#include "platform/Grid.h"

#include "platform/Dialogs.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace plat {

namespace {

Qt::Alignment ToQt(Grid::Align a) {
    switch (a) {
    case Grid::AlignCentre: return Qt::AlignHCenter | Qt::AlignVCenter;
    case Grid::AlignRight: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Centre is tested before right, so a value holding both flags reads as AlignCentre.
Grid::Align FromQt(int a) {
    if (a & Qt::AlignHCenter) return Grid::AlignCentre;
    if (a & Qt::AlignRight) return Grid::AlignRight;
    return Grid::AlignLeft;
}

QColor FromBgr(long bgr) { return QColor::fromRgb(plat::BgrToRgb(bgr)); }

// Packs red into the low byte and blue into the high byte: red 0x12, green 0x34, blue 0x56 give
// 0x563412.
long ToBgr(const QColor& c) { return static_cast<long>(c.red()) | (static_cast<long>(c.green()) << 8) | (static_cast<long>(c.blue()) << 16); }

bool Ticked(const QString& t) {
    // "true" in any case, "-1" and "1" count as ticked; any other text, including empty, counts as
    // unticked.
    return t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t == QLatin1String("-1") || t == QLatin1String("1");
}

// Cells of a Boolean column draw their check box in the middle of the cell.
class CheckCentreDelegate : public QStyledItemDelegate {
public:
    explicit CheckCentreDelegate(Grid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Cells outside Boolean columns, or with no check state set, are drawn as usual.
        if (!grid_->booleanColumn(index.column()) || !index.data(Qt::CheckStateRole).isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem cellOpt = option;
        initStyleOption(&cellOpt, index);
        const Qt::CheckState state = cellOpt.checkState;
        // The cell background and selection are drawn first without the indicator or text, so only
        // the centred box below shows the value.
        cellOpt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        cellOpt.text.clear();
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cellOpt, painter, option.widget);
        QStyleOptionViewItem box = cellOpt;
        const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
        const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &option, option.widget);
        // Centres the indicator in the cell: a 100x20 cell with a 13x13 indicator puts the box at
        // x+43, y+3.
        box.rect = QRect(option.rect.x() + (option.rect.width() - w) / 2, option.rect.y() + (option.rect.height() - h) / 2, w, h);
        // Focus is removed from the box, and On or Off is set from the item's check state alone.
        box.state = (box.state & ~(QStyle::State_HasFocus | QStyle::State_On | QStyle::State_Off)) |
                    (state == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, option.widget);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(w)) {
            // A limit of 0 or less leaves the editor's length unlimited.
            const int n = grid_->colMaxLength(index.column());
            if (n > 0) {
                line->setMaxLength(n);
                // The length limit counts UTF-16 units: a pasted or typed text cut at the limit
                // can end in half of a character outside the basic plane. That half is dropped.
                QObject::connect(line, &QLineEdit::textEdited, line, [line](const QString& t) {
                    QString whole;
                    whole.reserve(t.size());
                    for (qsizetype i = 0; i < t.size(); ++i) {
                        // Keeps a high surrogate only when a low one follows, and copies both as a
                        // pair; lone surrogates of either kind are skipped.
                        if (t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate()) {
                            whole += t[i];
                            whole += t[++i];
                        } else if (!t[i].isSurrogate()) {
                            whole += t[i];
                        }
                    }
                    // Nothing dropped means the text stays as typed, and the cursor is not moved.
                    if (whole.size() == t.size()) return;
                    const int pos = line->cursorPosition();
                    line->setText(whole);
                    // Keeps the cursor where it was unless the shortened text now ends before it.
                    line->setCursorPosition(std::min(pos, static_cast<int>(whole.size())));
                });
            }
        }
        return w;
    }

private:
    Grid* grid_;
};

// The header row: a run of equal neighbouring captions is drawn as one cell when merging is on.
class MergeHeader : public QHeaderView {
public:
    explicit MergeHeader(Grid* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid) {}
    bool merge = false;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logical) const override {
        if (!merge) {
            QHeaderView::paintSection(painter, rect, logical);
            return;
        }
        // The caption is read through textMatrix, so the stored header text is compared, not any
        // text drawn.
        const QString caption = grid_->textMatrix(0, logical);
        int first = logical, last = logical;
        // An empty caption never matches, so empty header cells are never merged.
        auto same = [&](int c) { return !caption.isEmpty() && grid_->textMatrix(0, c) == caption; };
        // Hidden sections neither break a run nor become its ends; the walk stops at the first
        // visible section with a different caption.
        for (int c = logical - 1; c >= 0 && (isSectionHidden(c) || same(c)); --c)
            if (!isSectionHidden(c)) first = c;
        for (int c = logical + 1; c < count() && (isSectionHidden(c) || same(c)); ++c)
            if (!isSectionHidden(c)) last = c;
        if (first == last) {
            QHeaderView::paintSection(painter, rect, logical);
            return;
        }
        // With captions A, A, B, painting section 1 finds first 0 and last 1, so the span runs
        // from the left edge of section 0 to the right edge of section 1.
        const int x0 = sectionViewportPosition(first);
        const int x1 = sectionViewportPosition(last) + sectionSize(last);
        const QRect span(x0, rect.y(), x1 - x0, rect.height());
        painter->save();
        painter->setClipRect(rect);
        // Section first is painted over the whole span but clipped to this section's rect, so each
        // section of the run draws its own slice of one shared cell.
        QHeaderView::paintSection(painter, span, first);
        painter->restore();
    }

private:
    Grid* grid_;
};

} // namespace

Grid::Grid(QWidget* parent) : QTableWidget(parent) {
    setHorizontalHeader(new MergeHeader(this));
    setItemDelegate(new CheckCentreDelegate(this));
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    connect(this, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) {
        // Table rows are one below the forms' rows; no current row (-1) becomes row 0.
        const int row = r + 1;
        // rowChanged fires only when the data row differs from the last reported one, so moving
        // between cells of one row emits nothing.
        if (row >= 1 && row != lastRow_) {
            lastRow_ = row;
            emit rowChanged(row);
        } else if (row < 1) {
            // Forgetting the last row means selecting the same row again later is reported again.
            lastRow_ = 0;
        }
    });
    connect(this, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) { emit cellDoubleClick(r + 1, c); });
    connect(this, &QTableWidget::cellClicked, this, [this](int r, int c) {
        // A click on an editable Boolean cell flips its stored text between "True" and "False";
        // afterEdit is emitted before cellClick.
        if (editable_ && booleanColumn(c) && cellEditable(r + 1, c)) {
            const QString now = Ticked(textMatrix(r + 1, c)) ? QStringLiteral("False") : QStringLiteral("True");
            setTextMatrix(r + 1, c, now);
            emit afterEdit(r + 1, c);
        }
        emit cellClick(r + 1, c);
    });
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        // itemChanged also fires for changes made in code, such as setTextMatrix; inEdit_ is set
        // only when a user editor opened, so only those are handled here.
        if (!inEdit_ || booleanColumn(it->column())) return;
        inEdit_ = false;
        const int row = it->row() + 1, col = it->column();
        // With no validateEdit set, every edit is accepted.
        if (validateEdit && !validateEdit(row, col, it->text())) {
            Beep();
            // The editor is reopened on the next event-loop pass, after the current commit has
            // returned; QTableWidget::edit goes through the edit override below, so the editable
            // checks apply again.
            QTimer::singleShot(0, this, [this, it] {
                inEdit_ = true;
                QTableWidget::edit(indexFromItem(it));
            });
            return;
        }
        emit afterEdit(row, col);
    });
}

void Grid::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Delete) {
        // Sends row 0 when no row is current and column -1 when no column is.
        emit deleteKey(row(), currentColumn());
        e->accept();
        return;
    }
    QTableWidget::keyPressEvent(e);
}

bool Grid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Boolean cells never open an editor; they change only through the click handler.
    if (!editable_ || !index.isValid() || booleanColumn(index.column()) || !cellEditable(index.row() + 1, index.column()))
        return false;
    const bool opened = QTableWidget::edit(index, trigger, event);
    if (opened) {
        inEdit_ = true;
        if (editBegin) editBegin(index.row() + 1, index.column());
    }
    return opened;
}

void Grid::setMergeHeader(bool on) {
    mergeHeader_ = on;
    // The header installed by the constructor is always a MergeHeader, which makes this cast hold.
    static_cast<MergeHeader*>(horizontalHeader())->merge = on;
    applyMerge();
}

void Grid::applyMerge() {
    for (int c = 0; c < columnCount(); ++c) {
        QTableWidgetItem* h = horizontalHeaderItem(c);
        if (!h) continue;
        // Clearing UserRole makes textMatrix read the header item's own text again.
        h->setData(Qt::UserRole, QVariant());
    }
    horizontalHeader()->viewport()->update();
}

void Grid::setRowSelected(int row, bool on) {
    // Only data rows 1 to rows()-1 can be selected; row 0 and rows past the end are ignored.
    if (row < 1 || row >= rows()) return;
    // Covers every column of the row, so the whole row is selected or cleared.
    const QItemSelection sel(model()->index(row - 1, 0), model()->index(row - 1, columnCount() - 1));
    selectionModel()->select(sel, on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

bool Grid::rowSelected(int row) const {
    if (row < 1 || row >= rows()) return false;
    // A row counts as selected when any one of its cells is.
    for (int c = 0; c < columnCount(); ++c)
        if (selectionModel()->isSelected(model()->index(row - 1, c))) return true;
    return false;
}

void Grid::setEditable(bool on) {
    editable_ = on;
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed |
                             QAbstractItemView::SelectedClicked
                       : QAbstractItemView::NoEditTriggers);
}

void Grid::setCellEditable(int row, int col, bool on) {
    // The header row has no editable flag; rows below 1 are ignored.
    if (row < 1) return;
    QTableWidgetItem* it = cell(row, col);
    // An invalid UserRole+1 means editable and false means not, so clearing the flag needs no
    // extra value.
    it->setData(Qt::UserRole + 1, on ? QVariant() : QVariant(false));
}

bool Grid::cellEditable(int row, int col) const {
    const QTableWidgetItem* it = cellIfAny(row, col);
    // A cell with no item yet counts as editable.
    return !it || !it->data(Qt::UserRole + 1).isValid();
}

void Grid::setColMaxLength(int col, int n) {
    if (col < 0) return;
    // Grows the vector with zeros, so columns never set keep no limit.
    if (col >= static_cast<int>(maxLen_.size())) maxLen_.resize(static_cast<size_t>(col) + 1, 0);
    maxLen_[static_cast<size_t>(col)] = n;
}

int Grid::colMaxLength(int col) const {
    return col >= 0 && col < static_cast<int>(maxLen_.size()) ? maxLen_[static_cast<size_t>(col)] : 0;
}

void Grid::setRows(int n) {
    // n counts the header row, so 1 or less leaves no data rows.
    if (n < 1) n = 1;
    const int old = rowCount();
    setRowCount(n - 1);
    const int def = verticalHeader()->defaultSectionSize();
    // Only rows added by this call get the default height and the Boolean treatment.
    for (int r = old; r < n - 1; ++r) {
        setRowHeight(r, def);
        for (int c = 0; c < columnCount(); ++c) applyBoolean(r + 1, c);
    }
    // A remembered row that no longer exists is forgotten, so a later setRow to that number emits
    // rowChanged again.
    if (lastRow_ > n - 1) lastRow_ = 0;
}

void Grid::setCols(int n) {
    setColumnCount(n);
    // New columns start left-aligned and not Boolean; shrinking drops the entries of removed
    // columns.
    colAlign_.resize(static_cast<size_t>(n), AlignLeft);
    boolCols_.resize(static_cast<size_t>(n), false);
    // Gives each column a header item, so header texts and merging have an item to work on.
    for (int c = 0; c < n; ++c)
        if (!horizontalHeaderItem(c)) setHorizontalHeaderItem(c, new QTableWidgetItem());
}

void Grid::clearGrid() {
    setRowCount(0);
    lastRow_ = 0;
    for (int c = 0; c < columnCount(); ++c)
        if (QTableWidgetItem* h = horizontalHeaderItem(c)) h->setText(QString());
}

QTableWidgetItem* Grid::cell(int row, int col) {
    // Row 0 reaches the header item, created on first use.
    if (row == 0) {
        QTableWidgetItem* h = horizontalHeaderItem(col);
        if (!h) {
            h = new QTableWidgetItem();
            setHorizontalHeaderItem(col, h);
        }
        return h;
    }
    QTableWidgetItem* it = item(row - 1, col);
    if (!it) {
        it = new QTableWidgetItem();
        // A new data item takes its column's alignment, so setColAlignment also covers cells
        // created later.
        it->setTextAlignment(ToQt(col < static_cast<int>(colAlign_.size()) ? colAlign_[static_cast<size_t>(col)] : AlignLeft));
        setItem(row - 1, col, it);
    }
    return it;
}

const QTableWidgetItem* Grid::cellIfAny(int row, int col) const {
    // Unlike cell(), this never creates an item; it returns null when the cell was never written.
    return row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
}

QString Grid::textMatrix(int row, int col) const {
    const QTableWidgetItem* it = cellIfAny(row, col);
    if (!it) return QString();
    // Boolean cells and merged captions keep their text under UserRole, and that value wins over
    // the shown text.
    return it->data(Qt::UserRole).isValid() ? it->data(Qt::UserRole).toString() : it->text();
}

void Grid::setTextMatrix(int row, int col, const QString& text) {
    QTableWidgetItem* it = cell(row, col);
    // Boolean cells keep the text exactly as given, so "-1" reads back as "-1" while the box shows
    // ticked.
    if (row > 0 && booleanColumn(col)) {
        it->setData(Qt::UserRole, text);
        it->setText(QString());
        it->setCheckState(Ticked(text) ? Qt::Checked : Qt::Unchecked);
        // Without the user-checkable flag the view does not toggle the box by itself; toggling
        // goes through the click handler.
        it->setFlags(it->flags() & ~Qt::ItemIsUserCheckable);   // shows the value, never edits it
    } else {
        it->setText(text);
        if (row == 0) {
            it->setData(Qt::UserRole, QVariant());
            if (mergeHeader_) applyMerge();
        }
    }
}

void Grid::setFormatString(const QString& format) {
    const QStringList parts = format.split(QLatin1Char('|'));
    // "A|B" on three columns sets "A", "B" and an empty caption; parts beyond the column count are
    // ignored.
    for (int c = 0; c < columnCount(); ++c) setTextMatrix(0, c, c < parts.size() ? parts[c] : QString());
}

void Grid::setColWidthTwips(int col, double twips) {
    // Zero or a negative width hides the column, and colWidthTwips then reads 0.
    if (twips <= 0) {
        setColumnHidden(col, true);
        return;
    }
    setColumnHidden(col, false);
    setColumnWidth(col, TwipsToPixels(twips));
}

double Grid::colWidthTwips(int col) const { return isColumnHidden(col) ? 0 : PixelsToTwips(columnWidth(col)); }

void Grid::setRowHeightTwips(int row, double twips) {
    // Row 0 sets the header's fixed height; other rows map to table row row-1.
    if (row == 0) horizontalHeader()->setFixedHeight(TwipsToPixels(twips));
    else setRowHeight(row - 1, TwipsToPixels(twips));
}

double Grid::rowHeightTwips(int row) const {
    return PixelsToTwips(row == 0 ? horizontalHeader()->height() : rowHeight(row - 1));
}

void Grid::setColAlignment(int col, Align a) {
    // Columns past the last one set by setCols are ignored.
    if (col >= static_cast<int>(colAlign_.size())) return;
    colAlign_[static_cast<size_t>(col)] = a;
    // Only existing items are realigned here; cell() gives items created later the new alignment.
    for (int r = 0; r < rowCount(); ++r)
        if (QTableWidgetItem* it = item(r, col)) it->setTextAlignment(ToQt(a));
}

void Grid::setCellAlignment(int row, int col, Align a) { cell(row, col)->setTextAlignment(ToQt(a)); }

Grid::Align Grid::cellAlignment(int row, int col) const {
    const QTableWidgetItem* it = cellIfAny(row, col);
    // A cell with no item reports its column's alignment, or left for a column past the vector.
    if (!it) return col < static_cast<int>(colAlign_.size()) ? colAlign_[static_cast<size_t>(col)] : AlignLeft;
    return FromQt(it->textAlignment());
}

void Grid::setCellBackColor(int row, int col, long bgr) {
    // A negative value clears the brush, which cellBackColor then reports as -1.
    cell(row, col)->setBackground(bgr < 0 ? QBrush() : QBrush(FromBgr(bgr)));
}

long Grid::cellBackColor(int row, int col) const {
    const QTableWidgetItem* it = cellIfAny(row, col);
    // No item, or a brush never set, reads as -1 rather than a colour.
    if (!it || it->background().style() == Qt::NoBrush) return -1;
    return ToBgr(it->background().color());
}

void Grid::setCellForeColor(int row, int col, long bgr) {
    // A negative value clears the brush, which cellForeColor then reports as -1.
    cell(row, col)->setForeground(bgr < 0 ? QBrush() : QBrush(FromBgr(bgr)));
}

long Grid::cellForeColor(int row, int col) const {
    const QTableWidgetItem* it = cellIfAny(row, col);
    if (!it || it->foreground().style() == Qt::NoBrush) return -1;
    return ToBgr(it->foreground().color());
}

void Grid::setBooleanColumn(int col, bool on) {
    if (col >= static_cast<int>(boolCols_.size())) return;
    boolCols_[static_cast<size_t>(col)] = on;
    // Reapplies the type to every existing data row, so switching a column converts its current
    // cells.
    for (int r = 1; r < rows(); ++r) applyBoolean(r, col);
}

bool Grid::booleanColumn(int col) const {
    return col >= 0 && col < static_cast<int>(boolCols_.size()) && boolCols_[static_cast<size_t>(col)];
}

void Grid::applyBoolean(int row, int col) {
    // Cells that have no item yet are skipped.
    QTableWidgetItem* it = item(row - 1, col);
    if (!it) return;
    if (booleanColumn(col)) {
        // The raw text moves into UserRole and the shown text is cleared; because textMatrix
        // prefers UserRole, applying this twice keeps the value.
        const QString t = textMatrix(row, col);
        it->setData(Qt::UserRole, t);
        it->setText(QString());
        it->setCheckState(Ticked(t) ? Qt::Checked : Qt::Unchecked);
        it->setFlags(it->flags() & ~Qt::ItemIsUserCheckable);
    } else if (it->data(Qt::UserRole).isValid()) {
        const QString t = it->data(Qt::UserRole).toString();
        it->setData(Qt::UserRole, QVariant());
        it->setData(Qt::CheckStateRole, QVariant());
        it->setText(t);
    }
}

// currentRow is -1 when nothing is current, which becomes row 0.
int Grid::row() const { return currentRow() < 0 ? 0 : currentRow() + 1; }

void Grid::setRow(int row) {
    // Row 0 or a row past the end clears the selection and the current cell.
    if (row <= 0 || row >= rows()) {
        clearSelection();
        setCurrentCell(-1, -1);
        return;
    }
    int col = currentColumn();
    // Keeps the current column when it is visible, otherwise takes the first visible column, or
    // the last column when all are hidden.
    if (col < 0 || isColumnHidden(col)) {
        col = 0;
        while (col < columnCount() - 1 && isColumnHidden(col)) ++col;
    }
    // Selects the whole row, and the current-cell change emits rowChanged when the row differs.
    setCurrentCell(row - 1, col, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int Grid::topRow() const {
    // rowAt(0) is the row at the top of the viewport; -1, as with no rows, becomes 1.
    const int r = rowAt(0);
    return r < 0 ? 1 : r + 1;
}

void Grid::setTopRow(int row) {
    if (row < 1 || row >= rows()) return;
    // Sets the vertical scroll value to row-1, which is the top row's index when the view scrolls
    // by whole items.
    verticalScrollBar()->setValue(row - 1);
}

} // namespace plat
