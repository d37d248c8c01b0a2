#pragma once
// Window placement: each window keeps its state, place and (for some windows) size in a
// section named after it (objectName) of a settings file, in twips. The place and size are
// those of the window's inner (client) area, saved and restored alike, so that a window that
// the window manager frames stands where it stood however often it is closed and opened again.
// A restore keeps the window within the screen's free area: a place stored under the bar or off
// the screen is moved into view (the title bar first when the window is larger than the area).
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// The bar's placement file: the program's folder, "\" and gWindowFile with "@" replaced by
// gComputerName. Only "frmLinkbar" and "frmSetting" get their stored size back.
void Rtn_RestoreWindow(QWidget* w);
void Rtn_SaveWindow(QWidget* w);

// The same on another settings file (the letter program keeps its windows in its own file);
// sizeWindows names the windows whose stored size is restored (case-sensitive).
void Rtn_RestoreWindow(QWidget* w, const QString& file, const QStringList& sizeWindows);
void Rtn_SaveWindow(QWidget* w, const QString& file);
// A restore also fits the window to the screen's free area: a window that can be resized
// takes at most what the free area holds (a size stored on a larger screen shrinks to it), and
// a form of a fixed design size goes through Rtn_FitToFreeArea.

// A form of a fixed design size that does not fit the screen's free area (a small screen, or
// the bar's strip taking part of it): the window takes what the free area holds, and its
// contents scroll inside it, so that every control can still be reached. The form's command
// row (Rtn_SetCommandRow) stays outside the scrolling area, in a strip at the window's bottom
// or top, so its commands are always in view. A form that fits is left as it is. Call it before
// the form is placed; a restore calls it.
void Rtn_FitToFreeArea(QWidget* form);

// Names row, a direct child of form, as the form's command row, and puts it at its design top
// (pixels in the form's design): when the form scrolls (Rtn_FitToFreeArea) the row keeps to the
// window's edge nearer that place, otherwise it stands there.
void Rtn_SetCommandRow(QWidget* form, QWidget* row, int designTop);
// The design top last given for a command row (its own top when none was given).
int Rtn_CommandRowDesignTop(const QWidget* row);

namespace common {

// The full path of the bar's placement file.
QString WindowFilePath();

// The texts of one window's section as read.
struct StoredPlacement {
    QString windowState, winLeft, winTop, winWidth, winHeight;
};

// What a restore does, in twips.
struct PlacementTarget {
    bool centreOnly = false;   // no stored state: centre, keeping size and state
    long left = 0, top = 0, width = 0, height = 0;
    short state = 0;           // 0 normal, 1 minimised, 2 maximised
    bool operator==(const PlacementTarget&) const = default;
};

// The target of a restore from the stored texts, the screen size and the window's current
// (design) size, all in twips. A "WindowState" that is empty or no number counts as absent;
// other values that are no number mean centred or the current size. Throws plat::Error 6 for a
// number that does not fit (32 bits for place and size, 16 for the state) and 380 for a state
// other than 0, 1 and 2.
PlacementTarget ComputePlacement(const StoredPlacement& stored, bool restoreSize, QSizeF screenTwips, QSizeF windowTwips);
// The same with the screen's free area (the screen without the strip of the bar that stays on top
// of it and any panel) in twips: a window without a stored place is centred in that area.
PlacementTarget ComputePlacement(const StoredPlacement& stored, bool restoreSize, QRectF areaTwips, QSizeF windowTwips);

// A twips value as a save writes it: single precision, no trailing zeros ("615", "67.5").
QString PlacementNumberText(double twips);

} // namespace common
