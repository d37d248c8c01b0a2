#pragma once
// The bar stays on top of every other window, so no window may open beneath it. The bar tells
// the window manager which edge of the screen it occupies, as a desktop panel does
// (_NET_WM_STRUT_PARTIAL): the screen's free area (QScreen::availableGeometry, in this program and
// in every other one) then leaves that strip out, new windows are placed there and maximised
// windows stop at the bar. The edge is the one whose strip takes the least of the screen, and it
// follows the bar when it is moved or resized; a hidden bar declares nothing. Without an X server
// (offscreen, Wayland) nothing is declared.
#include <QMargins>
#include <QRect>

#include <optional>

class QWidget;

namespace plat {

void DeclareScreenEdge(QWidget* bar);

// The strip that a window of the frame rectangle declares on a screen of that size: left,
// right, top and bottom widths (at most one of them nonzero); all zero when the window lies
// outside the screen.
QMargins ScreenEdgeStrip(const QRect& frame, const QSize& screen);

// Where a window whose inner (client) rectangle is client and whose frame adds margins goes so
// that its frame lies within the free area: moved the least; when it is larger than the area,
// its title and left edge stay in view. Returns the new top-left of the client rectangle.
QPoint KeepInArea(const QRect& client, const QMargins& frame, const QRect& area);

// The frame that the window manager puts around a window: the window's own once it is shown,
// else the last one seen on any window of this program, else a usual title bar and border.
QMargins FrameMargins(const QWidget* w);

// The frame that the window manager has declared for a shown window (_NET_FRAME_EXTENTS), in
// the window's logical pixels; nothing before it has framed the window, or without an X server.
std::optional<QMargins> WindowManagerFrame(const QWidget* w);

// A window is placed before it is shown, with the frame that FrameMargins guesses; the window
// manager's own can be other (a resizable window carries a grip at its foot). Once the window
// manager has framed the window at its first showing, a frame that then reaches out of the free
// area is put back: a resizable window takes at most what the area holds, and the window moves
// the least (KeepInArea). A window that the window manager mapped elsewhere than where the
// program placed it goes back to that place first. A maximised or minimised window and the bar
// that declares its edge are left as they stand. Does nothing without an X server.
void KeepInAreaOnceFramed(QWidget* w);

// The screen's free area for a window of this program: the screen's own (QScreen::availableGeometry)
// without the strip of this program's bar, also before the window manager has taken it in. While
// the bar is hidden for a while (its layout editor is open, the bar comes back when it closes)
// its strip is free: a window opened meanwhile may use it, also while the window manager's free
// area still leaves it out (WithHiddenBarStrip).
QRect FreeArea(const QWidget* w);

// The free area as the window manager reports it (area), with the strip that a bar has just
// withdrawn given back: an edge of the area that still lies at the strip's inner edge goes back
// to the edge of others (the free area that other programs' panels leave, as it was before the
// bar declared its strip), or where that is not known (an invalid rectangle) to where the bar's
// frame began; never beyond the screen. Rectangles and the strip are in the desktop's logical
// pixels.
QRect WithHiddenBarStrip(const QRect& area, const QMargins& strip, const QRect& barFrame, const QRect& others, const QRect& desktop,
                         const QRect& screen);

} // namespace plat
