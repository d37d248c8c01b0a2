/*
 * Wraps platform calls for settings files, the computer name, special folders, starting files, the
 * folder picker and the file test; most of them catch any exception and give back "" or 0 instead.
 * A WaitCursor keeps the hourglass up for the length of a start, and Rtn_SetTopMost sets the
 * on-top flag without losing the window's place, size, state or visibility.
 */
#include "common/basApi.h"

#include "common/Globals.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Profile.h"

#include <QGuiApplication>
#include <QWidget>

namespace {

// The hourglass for as long as it lives.
class WaitCursor {
public:
    // Only a GUI application has an override cursor; on_ records whether one was set, so the
    // destructor restores only what this object pushed.
    WaitCursor() : on_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (on_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (on_) QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool on_;
};

} // namespace

QString Rtn_GetIni(const QString& file, const QString& section, const QString& key) {
    try {
        return plat::GetProfileString(file, section, key, QString(), 255);
    } catch (...) {
        return QString();
    }
}

void Rtn_WriteIni(const QString& file, const QString& section, const QString& key, const QString& value) {
    try {
        plat::WriteProfileString(file, section, key, value);
    } catch (...) {
    }
}

QString Rtn_GetComputerName() {
    QString name;
    try {
        name = plat::ComputerName();
    } catch (...) {
        // A thrown error gives "" without a message; the message appears only when the call
        // succeeds but returns an empty name.
        return QString();
    }
    if (name.isEmpty()) {
        plat::MsgBox(QStringLiteral("予想外の不具合が発生しました。製作会社に連絡して下さい。") + QLatin1Char('\n') +
                         QStringLiteral("コンピュータ名を取得出来ませんでした。"),
                     plat::vbExclamation, common::g().gAppTitle);
    }
    return name;
}

QString Rtn_GetSpecialFolder(short kind) {
    try {
        return kind == 1 ? plat::DocumentsFolder() : plat::DesktopFolder();
    } catch (...) {
        return QString();
    }
}

long Rtn_ShellExecute(const QString& file, const plat::Value& params) {
    WaitCursor hourglass;
    try {
        return plat::ShellExecute(file, params.toString(), plat::SW_SHOWNORMAL);
    } catch (...) {
        return 0;
    }
}

QString Rtn_BrowseFolder(long /*owner*/, const QString& title, const QString& initialFolder) {
    return plat::BrowseForFolder(title, initialFolder);
}

void Rtn_SetTopMost(QWidget* w) {
    if (!w) return;
    if (!w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        // Changing the flags hides the window and may forget its place: put both back.
        const bool visible = w->isVisible();
        const QPoint pos = w->pos();
        const QSize size = w->size();
        const Qt::WindowStates state = w->windowState();
        w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // A maximised, minimised or full-screen window is not moved or resized by hand;
        // setWindowState below brings its state back.
        if (!(state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
            w->move(pos);
            w->resize(size);
        }
        w->setWindowState(state);
        // Changing the flags hides a shown window, so it is shown again only if it was visible
        // before.
        if (visible) w->show();
    }
    w->raise();
    w->activateWindow();
}

QString Rtn_Dir(const QString& path) {
    try {
        return plat::Dir(path);
    } catch (...) {
        return QString();
    }
}
