#include "common/basCommon.h"

#include "common/Globals.h"
#include "common/basApi.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/ScreenEdge.h"
#include "platform/Value.h"

#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kState = QStringLiteral("WindowState");
const QString kLeft = QStringLiteral("WinLeft");
const QString kTop = QStringLiteral("WinTop");
const QString kWidth = QStringLiteral("WinWidth");
const QString kHeight = QStringLiteral("WinHeight");

// Whole number, halves to the even number; Overflow outside [lo, hi].
long long ToWhole(double v, long long lo, long long hi) {
    const double r = std::nearbyint(v);
    if (!std::isfinite(r) || r < static_cast<double>(lo) || r > static_cast<double>(hi))
        throw plat::Error(plat::err::Overflow, plat::StandardErrorText(plat::err::Overflow));
    return static_cast<long long>(r);
}

long ToLong(double v) {
    return static_cast<long>(ToWhole(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

bool ReadNumber(const QString& text, double* out) { return plat::ParseNumberText(text, out); }

// The room inside the free area for a window's inner area: the free area less the frame.
QSize Room(const QWidget* w, const QRect& area) {
    const QMargins frame = plat::FrameMargins(w);
    return QSize(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
}

// A size for a window that can be resized: at most the room (never below its minimum). A form of
// a fixed size keeps it (Rtn_FitToFreeArea has fitted it).
QSize WithinRoom(const QWidget* w, const QSize& size, const QSize& room) {
    if (w->minimumSize() == w->maximumSize() || room.width() <= 0 || room.height() <= 0) return size;
    return size.boundedTo(room).expandedTo(w->minimumSize());
}

// The command row of a form, its design place, and the margin around it in its strip.
const char* const kCommandRow = "lumoraCommandRow";
const char* const kRowTop = "lumoraCommandRowTop";
const char* const kRowLeft = "lumoraCommandRowLeft";
constexpr int kRowMargin = 4;
const QString kFitScroll = QStringLiteral("scrFitToFreeArea");

// The direct child of the form that Rtn_SetCommandRow named.
QWidget* CommandRowOf(const QWidget* form) {
    for (QWidget* c : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (c->property(kCommandRow).toBool()) return c;
    return nullptr;
}

QScrollArea* FitScroll(const QWidget* form) { return form->findChild<QScrollArea*>(kFitScroll, Qt::FindDirectChildrenOnly); }

int RowStrip(const QWidget* row) { return row ? row->height() + 2 * kRowMargin : 0; }

// A fitted form: the scrolling area over the window, less the command row's strip at the edge
// nearer the row's design place.
void LayOutFitted(QWidget* form, QScrollArea* scroll) {
    const QSize shown = form->size();
    QWidget* row = CommandRowOf(form);
    if (!row) {
        scroll->setGeometry(0, 0, shown.width(), shown.height());
        return;
    }
    const int strip = RowStrip(row);
    const int designHeight = scroll->widget() ? scroll->widget()->height() : shown.height();
    const bool atBottom = Rtn_CommandRowDesignTop(row) + row->height() / 2 > designHeight / 2;
    const int left = std::max(0, std::min(row->property(kRowLeft).toInt(), shown.width() - row->width()));
    row->move(left, atBottom ? shown.height() - strip + kRowMargin : kRowMargin);
    scroll->setGeometry(0, atBottom ? 0 : strip, shown.width(), shown.height() - strip);
    row->raise();
}

QRectF ToTwips(const QRect& r) {
    return QRectF(plat::PixelsToTwips(r.x()), plat::PixelsToTwips(r.y()), plat::PixelsToTwips(r.width()), plat::PixelsToTwips(r.height()));
}

} // namespace

namespace common {

QString WindowFilePath() {
    QString name = g().gWindowFile;
    name.replace(QLatin1Char('@'), g().gComputerName);
    return plat::WinJoin(plat::AppPath(), name);
}

PlacementTarget ComputePlacement(const StoredPlacement& stored, bool restoreSize, QSizeF screenTwips, QSizeF windowTwips) {
    return ComputePlacement(stored, restoreSize, QRectF(QPointF(0, 0), screenTwips), windowTwips);
}

PlacementTarget ComputePlacement(const StoredPlacement& stored, bool restoreSize, QRectF areaTwips, QSizeF windowTwips) {
    PlacementTarget t;
    const double centredLeft = areaTwips.x() + areaTwips.width() / 2 - windowTwips.width() / 2;
    const double centredTop = areaTwips.y() + areaTwips.height() / 2 - windowTwips.height() / 2;
    t.width = ToLong(windowTwips.width());
    t.height = ToLong(windowTwips.height());

    double state = 0;
    if (!ReadNumber(stored.windowState, &state)) {
        // Absent, empty, or edited by hand into something else: the window opens centred.
        t.centreOnly = true;
        t.left = ToLong(centredLeft);
        t.top = ToLong(centredTop);
        return t;
    }
    double v = 0;
    t.left = ToLong(ReadNumber(stored.winLeft, &v) ? v : centredLeft);
    t.top = ToLong(ReadNumber(stored.winTop, &v) ? v : centredTop);
    if (restoreSize) {
        if (ReadNumber(stored.winWidth, &v)) t.width = ToLong(v);
        if (ReadNumber(stored.winHeight, &v)) t.height = ToLong(v);
    }
    t.state = static_cast<short>(ToWhole(state, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
    if (t.state < 0 || t.state > 2) throw plat::Error(380, QStringLiteral("プロパティの値が不正です。"));
    return t;
}

QString PlacementNumberText(double twips) { return QString::number(static_cast<double>(static_cast<float>(twips)), 'g', 7); }

} // namespace common

void Rtn_RestoreWindow(QWidget* w, const QString& file, const QStringList& sizeWindows) {
    Rtn_FitToFreeArea(w);
    const QString section = w->objectName();
    common::StoredPlacement stored;
    stored.windowState = Rtn_GetIni(file, section, kState);
    if (!stored.windowState.isEmpty()) {
        stored.winLeft = Rtn_GetIni(file, section, kLeft);
        stored.winTop = Rtn_GetIni(file, section, kTop);
        stored.winWidth = Rtn_GetIni(file, section, kWidth);
        stored.winHeight = Rtn_GetIni(file, section, kHeight);
    }
    const QRect area = plat::FreeArea(w);
    const QSize room = Room(w, area);
    // A window larger than the free area (its design size, or a size stored on a larger
    // screen) takes what the area holds.
    const QSize current = WithinRoom(w, w->size(), room);
    const QSizeF design(plat::PixelsToTwips(current.width()), plat::PixelsToTwips(current.height()));
    const common::PlacementTarget t =
        common::ComputePlacement(stored, sizeWindows.contains(section, Qt::CaseSensitive), ToTwips(area), design);

    // The inner area, as the save took it (a move of the frame before the window manager has
    // framed the window would land its inner area there, one title bar lower each time).
    const QSize size = t.centreOnly ? current : WithinRoom(w, QSize(plat::TwipsToPixels(t.width), plat::TwipsToPixels(t.height)), room);
    const QRect client(QPoint(plat::TwipsToPixels(t.left), plat::TwipsToPixels(t.top)), size);
    w->setGeometry(QRect(plat::KeepInArea(client, plat::FrameMargins(w), area), size));
    // The frame was guessed: the window manager's own may reach out of the area.
    plat::KeepInAreaOnceFramed(w);
    if (t.centreOnly) return;
    Qt::WindowStates states = w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (t.state == 1) states |= Qt::WindowMinimized;
    if (t.state == 2) states |= Qt::WindowMaximized;
    w->setWindowState(states);
}

void Rtn_SaveWindow(QWidget* w, const QString& file) {
    if (w->isMinimized()) return;
    const QString section = w->objectName();
    const bool maximised = w->isMaximized();
    Rtn_WriteIni(file, section, kState, maximised ? QStringLiteral("2") : QStringLiteral("0"));
    const QRect client = w->geometry();
    Rtn_WriteIni(file, section, kLeft, common::PlacementNumberText(plat::PixelsToTwips(client.x())));
    Rtn_WriteIni(file, section, kTop, common::PlacementNumberText(plat::PixelsToTwips(client.y())));
    if (maximised) return;
    Rtn_WriteIni(file, section, kWidth, common::PlacementNumberText(plat::PixelsToTwips(w->width())));
    Rtn_WriteIni(file, section, kHeight, common::PlacementNumberText(plat::PixelsToTwips(w->height())));
}

void Rtn_FitToFreeArea(QWidget* form) {
    if (form->minimumSize() != form->maximumSize()) return;   // a form that can be resized
    if (FitScroll(form)) return;
    const QSize design = form->size();
    const QRect area = plat::FreeArea(form);
    const QSize room = Room(form, area);
    if (room.width() <= 0 || room.height() <= 0) return;
    if (design.width() <= room.width() && design.height() <= room.height()) return;

    // The command row's strip takes height from the view; the bars take room of their own: a
    // vertical bar can make a horizontal one needed.
    QWidget* row = CommandRowOf(form);
    const int strip = RowStrip(row);
    const int viewHeight = room.height() - strip;
    const int bar = form->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, form);
    bool needV = design.height() > viewHeight;
    const bool needH = design.width() + (needV ? bar : 0) > room.width();
    needV = needV || design.height() + (needH ? bar : 0) > viewHeight;
    const QSize shown(std::min(design.width() + (needV ? bar : 0), room.width()),
                      std::min(design.height() + (needH ? bar : 0), viewHeight) + strip);

    // The form's controls but the command row move, as they are and in their order (which is
    // also the order of the focus), onto a page of the design size inside the scrolling area.
    auto* scroll = new QScrollArea(form);
    scroll->setObjectName(kFitScroll);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("picFitToFreeAreaPage"));
    page->resize(design);
    const QObjectList children = form->children();
    for (QObject* o : children) {
        auto* c = qobject_cast<QWidget*>(o);
        if (!c || c == scroll || c == row || c->isWindow()) continue;
        const bool shownBefore = !c->isHidden();
        const QRect at = c->geometry();
        c->setParent(page);
        c->setGeometry(at);
        if (shownBefore) c->show();
    }
    scroll->setWidget(page);
    if (row) {
        row->setProperty(kRowLeft, row->x());
        if (!row->property(kRowTop).isValid()) row->setProperty(kRowTop, row->y());
    }
    form->setFixedSize(shown);
    LayOutFitted(form, scroll);
    scroll->show();
}

void Rtn_SetCommandRow(QWidget* form, QWidget* row, int designTop) {
    if (QWidget* before = CommandRowOf(form); before && before != row) before->setProperty(kCommandRow, QVariant());
    row->setProperty(kCommandRow, true);
    row->setProperty(kRowTop, designTop);
    QScrollArea* scroll = FitScroll(form);
    if (scroll && CommandRowOf(form) == row)
        LayOutFitted(form, scroll);
    else
        row->move(row->x(), designTop);
}

int Rtn_CommandRowDesignTop(const QWidget* row) {
    const QVariant top = row->property(kRowTop);
    return top.isValid() ? top.toInt() : row->y();
}

void Rtn_RestoreWindow(QWidget* w) {
    static const QStringList sizeWindows{QStringLiteral("frmLinkbar"), QStringLiteral("frmSetting")};
    Rtn_RestoreWindow(w, common::WindowFilePath(), sizeWindows);
}

void Rtn_SaveWindow(QWidget* w) { Rtn_SaveWindow(w, common::WindowFilePath()); }
