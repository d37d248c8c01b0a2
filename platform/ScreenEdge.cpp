#include "platform/ScreenEdge.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <dlfcn.h>

namespace plat {

namespace {

// The few calls of the X protocol library that the declaration needs, taken from the library the
// X platform plugin has already loaded (no link to it, and nothing at all on other platforms).
struct InternCookie {
    unsigned int sequence;
};
struct InternReply {
    std::uint8_t responseType, pad0;
    std::uint16_t sequence;
    std::uint32_t length;
    std::uint32_t atom;
};
struct VoidCookie {
    unsigned int sequence;
};
struct PropertyCookie {
    unsigned int sequence;
};
struct PropertyReply {
    std::uint8_t responseType, format;
    std::uint16_t sequence;
    std::uint32_t length, type, bytesAfter, valueLength;
    std::uint8_t pad0[12];
};
struct GeometryCookie {
    unsigned int sequence;
};
struct GeometryReply {
    std::uint8_t responseType, depth;
    std::uint16_t sequence;
    std::uint32_t length, root;
    std::int16_t x, y;
    std::uint16_t width, height, borderWidth;
    std::uint8_t pad0[2];
};
struct TranslateCookie {
    unsigned int sequence;
};
struct TranslateReply {
    std::uint8_t responseType, sameScreen;
    std::uint16_t sequence;
    std::uint32_t length, child;
    std::int16_t x, y;
};

struct Xcb {
    InternCookie (*internAtom)(xcb_connection_t*, std::uint8_t, std::uint16_t, const char*) = nullptr;
    InternReply* (*internAtomReply)(xcb_connection_t*, InternCookie, void**) = nullptr;
    VoidCookie (*changeProperty)(xcb_connection_t*, std::uint8_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t, std::uint32_t,
                                 const void*) = nullptr;
    VoidCookie (*deleteProperty)(xcb_connection_t*, std::uint32_t, std::uint32_t) = nullptr;
    int (*flush)(xcb_connection_t*) = nullptr;
    PropertyCookie (*getProperty)(xcb_connection_t*, std::uint8_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t) = nullptr;
    PropertyReply* (*getPropertyReply)(xcb_connection_t*, PropertyCookie, void**) = nullptr;
    void* (*propertyValue)(const PropertyReply*) = nullptr;
    GeometryCookie (*getGeometry)(xcb_connection_t*, std::uint32_t) = nullptr;
    GeometryReply* (*getGeometryReply)(xcb_connection_t*, GeometryCookie, void**) = nullptr;
    TranslateCookie (*translate)(xcb_connection_t*, std::uint32_t, std::uint32_t, std::int16_t, std::int16_t) = nullptr;
    TranslateReply* (*translateReply)(xcb_connection_t*, TranslateCookie, void**) = nullptr;
    bool ok = false;
    bool canRead = false;
    bool canPlace = false;
};

const Xcb& Library() {
    static const Xcb x = [] {
        Xcb l;
        void* h = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
        if (!h) return l;
        l.internAtom = reinterpret_cast<decltype(l.internAtom)>(::dlsym(h, "xcb_intern_atom"));
        l.internAtomReply = reinterpret_cast<decltype(l.internAtomReply)>(::dlsym(h, "xcb_intern_atom_reply"));
        l.changeProperty = reinterpret_cast<decltype(l.changeProperty)>(::dlsym(h, "xcb_change_property"));
        l.deleteProperty = reinterpret_cast<decltype(l.deleteProperty)>(::dlsym(h, "xcb_delete_property"));
        l.flush = reinterpret_cast<decltype(l.flush)>(::dlsym(h, "xcb_flush"));
        l.getProperty = reinterpret_cast<decltype(l.getProperty)>(::dlsym(h, "xcb_get_property"));
        l.getPropertyReply = reinterpret_cast<decltype(l.getPropertyReply)>(::dlsym(h, "xcb_get_property_reply"));
        l.propertyValue = reinterpret_cast<decltype(l.propertyValue)>(::dlsym(h, "xcb_get_property_value"));
        l.getGeometry = reinterpret_cast<decltype(l.getGeometry)>(::dlsym(h, "xcb_get_geometry"));
        l.getGeometryReply = reinterpret_cast<decltype(l.getGeometryReply)>(::dlsym(h, "xcb_get_geometry_reply"));
        l.translate = reinterpret_cast<decltype(l.translate)>(::dlsym(h, "xcb_translate_coordinates"));
        l.translateReply = reinterpret_cast<decltype(l.translateReply)>(::dlsym(h, "xcb_translate_coordinates_reply"));
        l.canPlace = l.getGeometry && l.getGeometryReply && l.translate && l.translateReply;
        l.ok = l.internAtom && l.internAtomReply && l.changeProperty && l.deleteProperty && l.flush;
        l.canRead = l.internAtom && l.internAtomReply && l.getProperty && l.getPropertyReply && l.propertyValue;
        return l;
    }();
    return x;
}

xcb_connection_t* Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// An atom by its name, asked of the X server once (the program has the one connection, and its
// window's thread is the only one that asks).
std::uint32_t Atom(xcb_connection_t* c, const char* name) {
    static std::map<std::string, std::uint32_t> known;
    if (const auto it = known.find(name); it != known.end()) return it->second;
    const Xcb& x = Library();
    const InternCookie cookie = x.internAtom(c, 0, static_cast<std::uint16_t>(std::char_traits<char>::length(name)), name);
    InternReply* reply = x.internAtomReply(c, cookie, nullptr);
    if (!reply) return 0;
    const std::uint32_t atom = reply->atom;
    std::free(reply);
    known.emplace(name, atom);
    return atom;
}

// Where the X server has the window's inner area, on the desktop (logical pixels): what the
// window manager made of the place asked, whether or not the program has heard of it yet.
std::optional<QPoint> PlaceOnServer(const QWidget* w) {
    xcb_connection_t* c = Connection();
    const Xcb& x = Library();
    if (!c || !x.canPlace || !w->testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    const auto window = static_cast<std::uint32_t>(w->winId());
    GeometryReply* g = x.getGeometryReply(c, x.getGeometry(c, window), nullptr);
    if (!g) return std::nullopt;
    const std::uint32_t root = g->root;
    std::free(g);
    TranslateReply* t = x.translateReply(c, x.translate(c, window, root, 0, 0), nullptr);
    if (!t) return std::nullopt;
    const qreal ratio = w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1.0;
    const QPoint at(static_cast<int>(std::lround(t->x / ratio)), static_cast<int>(std::lround(t->y / ratio)));
    std::free(t);
    return at;
}

QMargins& LastFrame() {
    static QMargins m;
    return m;
}

// The strip that the bar declared last (logical pixels from the edges of the whole desktop),
// kept while the bar is hidden, the bar's frame then (logical pixels), the bar itself, and the
// screen's free area as it was before the bar first declared its strip (what other programs'
// panels leave free).
struct HeldStrip {
    QPointer<QWidget> bar;
    QMargins strip;
    QRect frame;
    QRect others;
};

HeldStrip& Held() {
    static HeldStrip h;
    return h;
}

// Keeps the bar's declaration up to date.
class EdgeKeeper : public QObject {
public:
    explicit EdgeKeeper(QWidget* bar) : QObject(bar), mBar(bar) { setObjectName(Name()); }
    ~EdgeKeeper() override {
        if (Held().bar == mBar) Held() = HeldStrip{};
    }
    static QString Name() { return QStringLiteral("lumoraScreenEdge"); }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == mBar) {
            switch (e->type()) {
            case QEvent::Show:
                // Once more when the window manager has framed the window.
                QTimer::singleShot(1000, this, [this] { Declare(); });
                Declare();
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
                Declare();
                break;
            case QEvent::Hide:
                Withdraw();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(o, e);
    }

    void Declare() {
        xcb_connection_t* c = Connection();
        if (!c || !Library().ok || !mBar->isVisible() || !mBar->testAttribute(Qt::WA_WState_Created)) return;
        const QScreen* screen = mBar->screen() ? mBar->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        const qreal ratio = mBar->devicePixelRatioF();
        // The frame as the window manager draws it; until it has told its size, as it usually is.
        const QRect frame = mBar->isMinimized() ? QRect() : mBar->geometry().marginsAdded(FrameMargins(mBar));
        const QRect root = screen->virtualGeometry();
        const QRect onRoot(QPoint(static_cast<int>((frame.x() - root.x()) * ratio), static_cast<int>((frame.y() - root.y()) * ratio)),
                           QSize(static_cast<int>(frame.width() * ratio), static_cast<int>(frame.height() * ratio)));
        const QMargins strip = ScreenEdgeStrip(onRoot, QSize(static_cast<int>(root.width() * ratio), static_cast<int>(root.height() * ratio)));
        const auto logical = [ratio](int v) { return static_cast<int>(std::ceil(v / ratio)); };
        // Before the bar's first declaration the window manager's free area holds no strip of it.
        const QRect others = Held().bar == mBar && Held().others.isValid() ? Held().others : screen->availableGeometry();
        Held() = HeldStrip{mBar, QMargins(logical(strip.left()), logical(strip.top()), logical(strip.right()), logical(strip.bottom())),
                           frame, others};
        std::uint32_t v[12] = {};
        v[0] = static_cast<std::uint32_t>(strip.left());
        v[1] = static_cast<std::uint32_t>(strip.right());
        v[2] = static_cast<std::uint32_t>(strip.top());
        v[3] = static_cast<std::uint32_t>(strip.bottom());
        const auto span = [](int from, int length) { return std::pair<std::uint32_t, std::uint32_t>(std::max(0, from), std::max(0, from + length - 1)); };
        std::tie(v[4], v[5]) = strip.left() ? span(onRoot.y(), onRoot.height()) : std::pair<std::uint32_t, std::uint32_t>(0, 0);
        std::tie(v[6], v[7]) = strip.right() ? span(onRoot.y(), onRoot.height()) : std::pair<std::uint32_t, std::uint32_t>(0, 0);
        std::tie(v[8], v[9]) = strip.top() ? span(onRoot.x(), onRoot.width()) : std::pair<std::uint32_t, std::uint32_t>(0, 0);
        std::tie(v[10], v[11]) = strip.bottom() ? span(onRoot.x(), onRoot.width()) : std::pair<std::uint32_t, std::uint32_t>(0, 0);
        const auto window = static_cast<std::uint32_t>(mBar->winId());
        if (mHasDeclared && window == mWindow && std::equal(std::begin(v), std::end(v), std::begin(mDeclared))) return;
        const Xcb& x = Library();
        const std::uint32_t cardinal = 6;   // XA_CARDINAL
        x.changeProperty(c, 0 /* replace */, window, Atom(c, "_NET_WM_STRUT_PARTIAL"), cardinal, 32, 12, v);
        x.changeProperty(c, 0, window, Atom(c, "_NET_WM_STRUT"), cardinal, 32, 4, v);
        x.flush(c);
        std::copy(std::begin(v), std::end(v), std::begin(mDeclared));
        mWindow = window;
        mHasDeclared = true;
    }

    void Withdraw() {
        xcb_connection_t* c = Connection();
        if (!c || !Library().ok || !mHasDeclared || !mBar->testAttribute(Qt::WA_WState_Created)) return;
        const Xcb& x = Library();
        const auto window = static_cast<std::uint32_t>(mBar->winId());
        x.deleteProperty(c, window, Atom(c, "_NET_WM_STRUT_PARTIAL"));
        x.deleteProperty(c, window, Atom(c, "_NET_WM_STRUT"));
        x.flush(c);
        mHasDeclared = false;
    }

private:
    QWidget* mBar;
    std::uint32_t mDeclared[12] = {};
    std::uint32_t mWindow = 0;
    bool mHasDeclared = false;
};

// Puts a window back into the free area once the window manager has framed it (at most a few
// seconds after it is shown; a window that is never framed is left as it stands). A window
// manager may also map a window elsewhere than where the program placed it before showing it (at
// times the place reaches it only after the map): the window then goes back to that place.
class FrameFitter : public QObject {
public:
    explicit FrameFitter(QWidget* w) : QObject(w), mWindow(w), mAsked(w->geometry().topLeft()) {
        setObjectName(Name());
        mPoll.setInterval(20);
        connect(&mPoll, &QTimer::timeout, this, [this] { Poll(); });
        w->installEventFilter(this);
        if (w->isVisible()) Start();
    }
    static QString Name() { return QStringLiteral("lumoraFrameFitter"); }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == mWindow) {
            if (e->type() == QEvent::Show && !mPoll.isActive()) Start();
            // The program's own moves say where the window is to stand; the window manager's
            // (from the window system) do not.
            if (e->type() == QEvent::Move && !e->spontaneous()) mAsked = mWindow->geometry().topLeft();
        }
        return QObject::eventFilter(o, e);
    }

private:
    void Start() {
        mTries = 0;
        mPoll.start();
    }

    void Poll() {
        const bool more = ++mTries < 150 && mWindow->isVisible();
        const std::optional<QMargins> frame = WindowManagerFrame(mWindow);
        if (!frame) {
            if (!more) Finish();
            return;
        }
        LastFrame() = *frame;
        const Qt::WindowStates state = mWindow->windowState();
        const bool edgeBar = mWindow->findChild<QObject*>(EdgeKeeper::Name(), Qt::FindDirectChildrenOnly) != nullptr;
        if (!edgeBar && !(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
            const std::optional<QPoint> onServer = PlaceOnServer(mWindow);
            // Until the program has heard where the window manager put the window, a move would
            // be taken for no move at all.
            if (onServer && *onServer != mWindow->geometry().topLeft() && more) return;
            if (onServer && *onServer != mAsked) mWindow->setGeometry(QRect(mAsked, mWindow->size()));
            Fit(*frame);
        }
        Finish();
    }

    void Fit(const QMargins& frame) {
        const QRect area = FreeArea(mWindow);
        if (!area.isValid()) return;
        const QRect client = mWindow->geometry();
        if (area.contains(client.marginsAdded(frame))) return;
        QSize size = client.size();
        if (mWindow->minimumSize() != mWindow->maximumSize()) {
            const QSize room(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
            size = size.boundedTo(room).expandedTo(mWindow->minimumSize());
        }
        const QPoint at = KeepInArea(QRect(client.topLeft(), size), frame, area);
        if (at != client.topLeft() || size != client.size()) mWindow->setGeometry(QRect(at, size));
    }

    void Finish() {
        mPoll.stop();
        mWindow->removeEventFilter(this);
        deleteLater();
    }

    QWidget* mWindow;
    QPoint mAsked;   // where the program placed the window
    QTimer mPoll;
    int mTries = 0;
};

} // namespace

QMargins ScreenEdgeStrip(const QRect& frame, const QSize& screen) {
    const QRect s(QPoint(0, 0), screen);
    if (!frame.isValid() || !s.intersects(frame)) return QMargins();
    const QRect f = frame.intersected(s);
    const long long w = screen.width(), h = screen.height();
    const int left = f.right() + 1, right = s.width() - f.left(), top = f.bottom() + 1, bottom = s.height() - f.top();
    // The strip that takes the least of the screen; on a tie the left, then the top.
    const long long areas[4] = {left * h, right * h, top * w, bottom * w};
    const int best = static_cast<int>(std::min_element(std::begin(areas), std::end(areas)) - std::begin(areas));
    switch (best) {
    case 0:
        return QMargins(left, 0, 0, 0);
    case 1:
        return QMargins(0, 0, right, 0);
    case 2:
        return QMargins(0, top, 0, 0);
    default:
        return QMargins(0, 0, 0, bottom);
    }
}

QPoint KeepInArea(const QRect& client, const QMargins& frame, const QRect& area) {
    if (!area.isValid()) return client.topLeft();
    const QRect f = client.marginsAdded(frame);
    int x = f.x(), y = f.y();
    if (f.width() >= area.width()) x = area.left();
    else x = std::clamp(x, area.left(), area.right() + 1 - f.width());
    if (f.height() >= area.height()) y = area.top();
    else y = std::clamp(y, area.top(), area.bottom() + 1 - f.height());
    return QPoint(x + frame.left(), y + frame.top());
}

std::optional<QMargins> WindowManagerFrame(const QWidget* w) {
    xcb_connection_t* c = Connection();
    if (!c || !w || !Library().canRead || !w->isVisible() || !w->testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    const Xcb& x = Library();
    const std::uint32_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    if (!extents) return std::nullopt;
    const std::uint32_t cardinal = 6;   // XA_CARDINAL
    PropertyReply* reply = x.getPropertyReply(c, x.getProperty(c, 0, static_cast<std::uint32_t>(w->winId()), extents, cardinal, 0, 4), nullptr);
    if (!reply) return std::nullopt;
    std::optional<QMargins> m;
    if (reply->format == 32 && reply->valueLength == 4) {
        // Left, right, top, bottom, in the screen's pixels.
        const auto* v = static_cast<const std::uint32_t*>(x.propertyValue(reply));
        const qreal ratio = w->devicePixelRatioF() > 0 ? w->devicePixelRatioF() : 1.0;
        const auto logical = [ratio](std::uint32_t px) { return static_cast<int>(std::ceil(px / ratio)); };
        m = QMargins(logical(v[0]), logical(v[2]), logical(v[1]), logical(v[3]));
    }
    std::free(reply);
    return m;
}

void KeepInAreaOnceFramed(QWidget* w) {
    if (!w || !Connection() || !Library().canRead || (w->windowFlags() & Qt::FramelessWindowHint)) return;
    if (w->findChild<QObject*>(FrameFitter::Name(), Qt::FindDirectChildrenOnly)) return;
    new FrameFitter(w);
}

QMargins FrameMargins(const QWidget* w) {
    if (const std::optional<QMargins> declared = WindowManagerFrame(w); declared && declared->top() > 0) {
        LastFrame() = *declared;
        return *declared;
    }
    if (w && w->isVisible()) {
        const QRect f = w->frameGeometry(), g = w->geometry();
        const QMargins m(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
        if (m.top() > 0) {
            LastFrame() = m;
            return m;
        }
    }
    if (!LastFrame().isNull()) return LastFrame();
    if (w && (w->windowFlags() & Qt::FramelessWindowHint)) return QMargins();
    return QMargins(1, 24, 1, 1);
}

QRect FreeArea(const QWidget* w) {
    const QScreen* screen = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return QRect();
    const QRect area = screen->availableGeometry();
    const HeldStrip& held = Held();
    // The bar itself goes back to its own place.
    if (held.strip.isNull() || !held.bar || held.bar == w) return area;
    const QRect desktop = screen->virtualGeometry();
    if (held.bar->isVisible()) {
        // The window manager may not have taken in the bar's strip yet.
        const QRect beside = area.intersected(desktop.marginsRemoved(held.strip));
        return beside.isValid() ? beside : area;
    }
    return WithHiddenBarStrip(area, held.strip, held.frame, held.others, desktop, screen->geometry());
}

QRect WithHiddenBarStrip(const QRect& area, const QMargins& strip, const QRect& barFrame, const QRect& others, const QRect& desktop,
                         const QRect& screen) {
    // For a while after the bar has withdrawn its strip the window manager's free area still
    // leaves it out: an edge of the area at the strip's inner edge goes back to the edge that
    // other programs' panels leave free, or where that is not known to where the bar's frame
    // began (a panel may stand between the screen's edge and the bar). An edge that the window
    // manager has moved already, or that another program's strip holds further in, stays.
    QRect r = area;
    const bool known = others.isValid();
    if (strip.left() > 0) {
        const int inner = desktop.left() + strip.left();
        const int to = std::max(screen.left(), known ? others.left() : barFrame.left());
        if (r.left() > to && r.left() <= inner) r.setLeft(to);
    } else if (strip.right() > 0) {
        const int inner = desktop.right() + 1 - strip.right();
        const int to = std::min(screen.right(), known ? others.right() : barFrame.right());
        if (r.right() < to && r.right() + 1 >= inner) r.setRight(to);
    } else if (strip.top() > 0) {
        const int inner = desktop.top() + strip.top();
        const int to = std::max(screen.top(), known ? others.top() : barFrame.top());
        if (r.top() > to && r.top() <= inner) r.setTop(to);
    } else if (strip.bottom() > 0) {
        const int inner = desktop.bottom() + 1 - strip.bottom();
        const int to = std::min(screen.bottom(), known ? others.bottom() : barFrame.bottom());
        if (r.bottom() < to && r.bottom() + 1 >= inner) r.setBottom(to);
    }
    return r;
}

void DeclareScreenEdge(QWidget* bar) {
    if (!bar || bar->findChild<QObject*>(EdgeKeeper::Name(), Qt::FindDirectChildrenOnly)) return;
    auto* keeper = new EdgeKeeper(bar);
    bar->installEventFilter(keeper);
    keeper->Declare();
}

} // namespace plat
