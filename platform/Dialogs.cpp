#include "platform/Dialogs.h"

#include "platform/Paths.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWindow>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <map>

namespace plat {

namespace {

DialogResponder*& Responder() {
    static DialogResponder* r = nullptr;
    return r;
}

// How many boxes wait for an answer right now (a box may open inside another's wait).
int& AskingDepth() {
    static int depth = 0;
    return depth;
}
struct Asking {
    Asking() { ++AskingDepth(); }
    ~Asking() { --AskingDepth(); }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;
};

QPointer<QWidget>& ParentWidget() {
    static QPointer<QWidget> p;
    return p;
}

bool HaveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

QWidget* DialogParent() {
    if (ParentWidget()) return ParentWidget();
    return QApplication::activeWindow();
}

// Every box stays above every window, the bar's stay-on-top window included: a box that opened
// under the bar would wait for an answer nobody can see (a second start has no bar of its own
// to be the box's parent).
void KeepOnTop(QWidget* dialog) {
    // A title and a close box, as the system's boxes have; no minimise or maximise box.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint);
}

// The program's shown window that stays on top of the others (a box aside), the one with the
// keyboard first; nullptr when there is none.
QWidget* OnTopWindow() {
    const auto onTop = [](QWidget* w) {
        return w && w->isVisible() && w->windowType() == Qt::Window && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    };
    if (QWidget* active = QApplication::activeWindow(); onTop(active)) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (onTop(w)) return w;
    return nullptr;
}

// A notice is closed by its button only: a Return or an Escape (a barcode scanner ends its
// digits with a Return) typed while it happens to have the keyboard was meant for another
// window, and must not end a notice nobody has read.
class NoticeKeys : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return QObject::eventFilter(watched, e);
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return false;
        e->accept();
        return true;
    }
};

QString DefaultCaption(const QString& caption) {
    if (!caption.isEmpty()) return caption;
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? ExeName() : name;
}

// The answers of the buttons of each button set, in their order on the box.
QList<int> ButtonAnswers(int buttons) {
    switch (buttons) {
    case vbOKCancel: return {vbOK, vbCancel};
    case vbAbortRetryIgnore: return {vbAbort, vbRetry, vbIgnore};
    case vbYesNoCancel: return {vbYes, vbNo, vbCancel};
    case vbYesNo: return {vbYes, vbNo};
    case vbRetryCancel: return {vbRetry, vbCancel};
    default: return {vbOK};
    }
}

QString ButtonText(int answer) {
    switch (answer) {
    case vbOK: return QStringLiteral("OK");
    case vbCancel: return QStringLiteral("キャンセル");
    case vbAbort: return QStringLiteral("中止");
    case vbRetry: return QStringLiteral("再試行");
    case vbIgnore: return QStringLiteral("無視");
    case vbYes: return QStringLiteral("はい");
    case vbNo: return QStringLiteral("いいえ");
    }
    return QString();
}

QMessageBox::ButtonRole ButtonRole(int answer) {
    switch (answer) {
    case vbOK:
    case vbYes: return QMessageBox::AcceptRole;
    case vbNo: return QMessageBox::NoRole;
    case vbCancel:
    case vbAbort: return QMessageBox::RejectRole;
    default: return QMessageBox::ActionRole;
    }
}

int DefaultAnswer(int style) {
    const QList<int> answers = ButtonAnswers(style & 7);
    const int index = ((style & 0xF00) >> 8);
    return answers.value(index, answers.first());
}

// "Excel (*.xls)|*.xls|All (*.*)|*.*" to Qt's "Excel (*.xls);;All (*)".
QString QtFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns.replace(QLatin1String("*.*"), QLatin1String("*"));
        QString desc = parts[i];
        const int paren = desc.indexOf(QLatin1Char('('));
        if (paren >= 0) desc = desc.left(paren).trimmed();
        out << desc + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

} // namespace

void SetDialogResponder(DialogResponder* r) {
    Responder() = r;
}

bool PersonAsked() { return AskingDepth() > 0; }

DialogResponder* CurrentDialogResponder() {
    return Responder();
}

namespace {

QMessageBox::Icon BoxIcon(int style) {
    switch (style & 0x70) {
    case vbCritical: return QMessageBox::Critical;
    case vbQuestion: return QMessageBox::Question;
    case vbExclamation: return QMessageBox::Warning;
    case vbInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

MessageRequest Request(const QString& text, int style, const QString& caption) {
    MessageRequest req;
    req.text = text;
    req.style = style;
    req.caption = caption;
    return req;
}

int ShowMessage(const QString& text, int style, const QString& caption, bool untitled) {
    Asking asking;
    if (DialogResponder* r = Responder()) {
        MessageRequest req = Request(text, style, caption);
        req.untitled = untitled;
        return r->message(req);
    }
    if (!HaveWidgets()) return DefaultAnswer(style);

    QMessageBox box(DialogParent());
    KeepOnTop(&box);
    // The windowing layer puts the program's name on a window whose title is empty: a blank
    // keeps the caption empty on screen.
    box.setWindowTitle(untitled ? QStringLiteral(" ") : DefaultCaption(caption));
    box.setText(text);
    box.setIcon(BoxIcon(style));
    const QList<int> answers = ButtonAnswers(style & 7);
    QList<QPushButton*> buttons;
    for (int a : answers) buttons << box.addButton(ButtonText(a), ButtonRole(a));
    const int def = answers.indexOf(DefaultAnswer(style));
    box.setDefaultButton(buttons.value(def, buttons.first()));
    // Escape answers Cancel where there is one; a box with only OK closes with OK.
    const int cancel = answers.indexOf(vbCancel);
    if (cancel >= 0) box.setEscapeButton(buttons[cancel]);
    else if (answers.size() == 1) box.setEscapeButton(buttons.first());
    box.exec();
    const int clicked = buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    if (clicked < 0) return cancel >= 0 ? vbCancel : answers.first();
    return answers[clicked];
}

} // namespace

int MsgBox(const QString& text, int style, const QString& caption) { return ShowMessage(text, style, caption, false); }

void MsgBoxModeless(const QString& key, const QString& text, int style, const QString& caption) {
    if (DialogResponder* r = Responder()) {
        MessageRequest req = Request(text, style, caption);
        req.modeless = true;
        r->message(req);
        return;
    }
    if (!HaveWidgets()) return;
    static std::map<QString, QPointer<QMessageBox>> open;
    QPointer<QMessageBox>& box = open[key];
    if (box && box->isVisible()) {
        box->setText(box->text() + QStringLiteral("\n\n") + text);
        box->adjustSize();
        box->raise();
        return;
    }
    // No parent: a box of a window would hold that window. It opens without taking the
    // keyboard from the window the person works in, and only its button closes it.
    box = new QMessageBox();
    box->setObjectName(QStringLiteral("notice:") + key);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    KeepOnTop(box);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(DefaultCaption(caption));
    box->setText(text);
    box->setIcon(BoxIcon(style));
    QPushButton* ok = box->addButton(ButtonText(vbOK), QMessageBox::AcceptRole);
    ok->setAutoDefault(false);
    box->setEscapeButton(ok);   // its close box
    static NoticeKeys keys;
    box->installEventFilter(&keys);
    ok->installEventFilter(&keys);
    // A window manager puts a window that does not take the keyboard under the one that keeps
    // it, even where both stay on top (the bar is such a window): as a window of the program's
    // window that stays on top, the one with the keyboard first, the notice is stacked above it.
    if (QWidget* onTop = OnTopWindow()) {
        box->winId();
        if (QWindow* own = box->windowHandle(); own && onTop->windowHandle()) own->setTransientParent(onTop->windowHandle());
    }
    box->show();
    box->raise();
}

int MsgBoxUntitled(const QString& text, int style) { return ShowMessage(text, style, QString(), true); }

QString InputBox(const QString& prompt, const QString& caption, const QString& defaultText) {
    return InputBoxAnswer(prompt, caption, defaultText).value_or(QString());
}

std::optional<QString> InputBoxAnswer(const QString& prompt, const QString& caption, const QString& defaultText) {
    Asking asking;
    if (DialogResponder* r = Responder()) {
        InputRequest req{prompt, caption, defaultText};
        return r->input(req);
    }
    if (!HaveWidgets()) return std::nullopt;
    QInputDialog dlg(DialogParent());
    KeepOnTop(&dlg);
    dlg.setWindowTitle(DefaultCaption(caption));
    dlg.setLabelText(prompt);
    dlg.setTextValue(defaultText);
    dlg.setOkButtonText(QStringLiteral("OK"));
    dlg.setCancelButtonText(QStringLiteral("キャンセル"));
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.textValue();
}

DialogStart ResolveDialogStart(const QString& initialDir, const QString& fileName) {
    DialogStart out;
    QString folder = initialDir;
    QString name = fileName;
    // A file name with a folder in it says both.
    if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':'))) {
        folder = name.left(name.lastIndexOf(QLatin1Char('\\')) + 1);
        name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
        if (folder.isEmpty()) {   // "c:file"
            folder = name.left(name.indexOf(QLatin1Char(':')) + 1) + QLatin1Char('\\');
            name = name.mid(name.indexOf(QLatin1Char(':')) + 1);
        }
    } else if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('\\')) && !FolderExists(folder)) {
        // The folder box holds a file's path: its folder, and its name when none is given.
        const QString last = WinFileName(folder);
        folder = folder.left(folder.size() - last.size());
        if (name.isEmpty()) name = last;
    }
    if (name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'))) name.clear();
    out.selectedName = name;
    // The nearest folder that exists.
    QString local;
    while (!folder.isEmpty()) {
        local = ToLocal(folder);
        if (!local.isEmpty() && QFileInfo(local).isDir()) break;
        local.clear();
        QString up = folder;
        while (up.endsWith(QLatin1Char('\\'))) up.chop(1);
        const int cut = static_cast<int>(up.lastIndexOf(QLatin1Char('\\')));
        if (cut < 0) break;
        folder = up.left(cut + 1);
    }
    out.localFolder = local;
    return out;
}

bool LoadJapaneseTranslations() {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    // "qt" gathers the modules' catalogues (qtbase holds the standard dialogs' texts); where it
    // is missing, qtbase alone.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    for (const char* catalogue : {"qt", "qtbase"}) {
        auto* t = new QTranslator(app);
        if (t->load(japanese, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(t);
            return true;
        }
        delete t;
    }
    return false;
}

QString BrowseForFolder(const QString& title, const QString& initialFolder) {
    Asking asking;
    if (DialogResponder* r = Responder()) return r->folder(title);
    if (!HaveWidgets()) return QString();
    QString start = ResolveDialogStart(initialFolder.isEmpty() || initialFolder.endsWith(QLatin1Char('\\'))
                                           ? initialFolder
                                           : initialFolder + QLatin1Char('\\'))
                        .localFolder;
    if (start.isEmpty()) start = ToLocal(QStringLiteral("C:\\"));
    QFileDialog dlg(DialogParent(), title, start);
    KeepOnTop(&dlg);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    const QString local = dlg.selectedFiles().first();
    if (local.isEmpty()) return QString();
    return ToWindows(local);   // a folder outside the mapped drives has no Windows path
}

QString FileDialog(const FileRequest& r) {
    Asking asking;
    if (DialogResponder* resp = Responder()) return resp->file(r);
    if (!HaveWidgets()) return QString();
    const DialogStart start = ResolveDialogStart(r.initialDir, r.fileName);
    QFileDialog dlg(DialogParent(), r.title, start.localFolder, QtFilter(r.filter));
    KeepOnTop(&dlg);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    if (r.save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
    } else {
        dlg.setFileMode(QFileDialog::ExistingFile);
    }
    // The file name alone in the name box, never a Windows path that the dialog cannot open.
    if (!start.selectedName.isEmpty()) dlg.selectFile(start.selectedName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    const QString local = dlg.selectedFiles().first();
    if (local.isEmpty()) return QString();
    return ToWindows(local);
}

std::optional<long> ChooseColour(long initial) {
    Asking asking;
    if (DialogResponder* r = Responder()) return r->colour(initial);
    if (!HaveWidgets()) return std::nullopt;
    QColorDialog dlg(QColor(static_cast<QRgb>(BgrToRgb(initial))), DialogParent());
    KeepOnTop(&dlg);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    const QColor c = dlg.selectedColor();
    if (!c.isValid()) return std::nullopt;
    return static_cast<long>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

void Beep() {
    if (HaveWidgets()) QApplication::beep();
}

void SetDialogParent(QWidget* w) {
    ParentWidget() = w;
}

unsigned int BgrToRgb(long bgr) {
    const unsigned v = static_cast<unsigned>(bgr) & 0xFFFFFFu;
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

} // namespace plat
