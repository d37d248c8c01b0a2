#include "common/basCommon.h"

#include "common/Globals.h"
#include "common/basApi.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/ScreenEdge.h"
#include "platform/Value.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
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

// The screen's free area in pixels: without the strips that the bar and panels declare.
QRect FreeArea(const QWidget* w) {
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return QRect();
    return screen->availableGeometry();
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
    const QString section = w->objectName();
    common::StoredPlacement stored;
    stored.windowState = Rtn_GetIni(file, section, kState);
    if (!stored.windowState.isEmpty()) {
        stored.winLeft = Rtn_GetIni(file, section, kLeft);
        stored.winTop = Rtn_GetIni(file, section, kTop);
        stored.winWidth = Rtn_GetIni(file, section, kWidth);
        stored.winHeight = Rtn_GetIni(file, section, kHeight);
    }
    const QSizeF design(plat::PixelsToTwips(w->width()), plat::PixelsToTwips(w->height()));
    const QRect area = FreeArea(w);
    const common::PlacementTarget t =
        common::ComputePlacement(stored, sizeWindows.contains(section, Qt::CaseSensitive), ToTwips(area), design);

    // The inner area, as the save took it (a move of the frame before the window manager has
    // framed the window would land its inner area there, one title bar lower each time).
    const QSize size = t.centreOnly ? w->size() : QSize(plat::TwipsToPixels(t.width), plat::TwipsToPixels(t.height));
    const QRect client(QPoint(plat::TwipsToPixels(t.left), plat::TwipsToPixels(t.top)), size);
    w->setGeometry(QRect(plat::KeepInArea(client, plat::FrameMargins(w), area), size));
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

void Rtn_RestoreWindow(QWidget* w) {
    static const QStringList sizeWindows{QStringLiteral("frmLinkbar"), QStringLiteral("frmSetting")};
    Rtn_RestoreWindow(w, common::WindowFilePath(), sizeWindows);
}

void Rtn_SaveWindow(QWidget* w) { Rtn_SaveWindow(w, common::WindowFilePath()); }
