/*
 * Narrows full-width input in line boxes, sizes line boxes, and routes every paste into the
 * program's text boxes through one plain-text read. NarrowTyped works through a NarrowingValidator
 * wrapped around a box's earlier validator, so typed and pasted text alike is narrowed before that
 * validator judges it. A single SafePasteFilter, owned by the application and installed on it,
 * catches paste keys, middle-click releases and default context menus aimed at a line box, text
 * box or text box viewport. Each of these ends in PasteInto, which reads the clipboard text once
 * and hands it to InsertAsTyped to filter and insert.
 */
#include "platform/TypedInput.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextEdit>

namespace plat {

// Each character is replaced in place by exactly one other, so the length and any cursor position
// stay the same.
QString NarrowTyped(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // The block is shifted down by 0xFEE0 onto U+0021 to U+007E, for example '１' (U+FF11)
        // becomes '1' (U+0031).
        if (u >= 0xFF01 && u <= 0xFF5E) {
            c = QChar(static_cast<char16_t>(u - 0xFEE0));
        } else if (u == 0x3000) {
            c = QLatin1Char(' ');
        } else if ((u >= 0x2010 && u <= 0x2015) || u == 0x2212 || u == 0x30FC || u == 0xFF70 || u == 0xFE63) {
            c = QLatin1Char('-');
        }
    }
    return out;
}

// inner is only pointed to and never deleted here; it keeps whatever parent it already had.
NarrowingValidator::NarrowingValidator(const QValidator* inner, QObject* parent) : QValidator(parent), inner_(inner) {}

QValidator::State NarrowingValidator::validate(QString& input, int& pos) const {
    // The text is narrowed in place before the inner validator sees it; because the length is
    // unchanged, pos still points to the same place.
    input = NarrowTyped(input);
    return inner_ ? inner_->validate(input, pos) : Acceptable;
}

void NarrowingValidator::fixup(QString& input) const {
    input = NarrowTyped(input);
    if (inner_) inner_->fixup(input);
}

void ReadAsNarrow(QLineEdit* box) {
    // A box that already has a NarrowingValidator is left alone, so a second call does not wrap
    // one narrowing validator in another.
    if (!box || dynamic_cast<const NarrowingValidator*>(box->validator())) return;
    box->setValidator(new NarrowingValidator(box->validator(), box));
}

void ReadAsNarrow(QAbstractSpinBox* box) {
    if (!box) return;
    // A spin box edits through a line box that is its direct child; if none is found, the null
    // pointer makes the call do nothing.
    ReadAsNarrow(box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly));
}

int LineBoxWidthFor(const QLineEdit* box, const QString& sample) {
    const QFontMetrics fm(box->font());
    QStyleOptionFrame opt;
    opt.initFrom(box);
    opt.rect = box->rect();
    opt.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, box) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    opt.features = QStyleOptionFrame::None;
    const QMargins m = box->textMargins();
    // The text, the box's own margin of 2 on each side, the text margins, the cursor and half a
    // digit of air on each side.
    const int w = fm.horizontalAdvance(sample) + 2 * 2 + m.left() + m.right() + 2 + fm.horizontalAdvance(QLatin1Char('0'));
    const int h = fm.height() + 2 + m.top() + m.bottom();
    return box->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(w, h), box).width();
}

int DigitBoxWidth(const QLineEdit* box, int digits) {
    const QFontMetrics fm(box->font());
    QChar widest = QLatin1Char('0');
    // The digit with the largest advance wins and ties keep the earlier one, so for 3 digits with
    // '4' widest the sample is "444".
    for (char c = '1'; c <= '9'; ++c)
        if (fm.horizontalAdvance(QLatin1Char(c)) > fm.horizontalAdvance(widest)) widest = QLatin1Char(c);
    return LineBoxWidthFor(box, QString(digits, widest));
}

namespace {

// The line box or text box that an event for o concerns: the box itself, or the text box whose
// viewport o is (a text box's mouse and menu events arrive at its viewport).
QWidget* TextBoxOf(QObject* o) {
    if (auto* line = qobject_cast<QLineEdit*>(o)) return line;
    if (qobject_cast<QTextEdit*>(o) || qobject_cast<QPlainTextEdit*>(o)) return static_cast<QWidget*>(o);
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || !w->parentWidget()) return nullptr;
    QWidget* p = w->parentWidget();
    if ((qobject_cast<QTextEdit*>(p) || qobject_cast<QPlainTextEdit*>(p)) &&
        static_cast<QAbstractScrollArea*>(p)->viewport() == w)
        return p;
    return nullptr;
}

// Any other widget counts as read-only, so a paste or insertion into it is refused.
bool ReadOnly(const QWidget* box) {
    if (auto* line = qobject_cast<const QLineEdit*>(box)) return line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(box)) return text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(box)) return plain->isReadOnly();
    return true;
}

// Typing never puts a line break into a one-line box; in a text box a line break is "\n".
QString OneLine(const QString& text) {
    QString out = text;
    out.remove(QLatin1Char('\r'));
    out.remove(QLatin1Char('\n'));
    return out;
}

QString Paragraphs(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

// A tab goes into a text box whose Tab key types it; a line box's Tab moves on.
bool TakesTab(const QWidget* box) {
    if (auto* text = qobject_cast<const QTextEdit*>(box)) return !text->tabChangesFocus();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(box)) return !plain->tabChangesFocus();
    return false;
}

// Puts the cursor of the box where a middle click landed (pos in the coordinates of `at`, the box
// or its viewport).
void PlaceCursorAt(QWidget* box, QWidget* at, const QPoint& pos) {
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
        line->deselect();
        line->setCursorPosition(line->cursorPositionAt(at->mapTo(line, pos)));
    } else if (auto* text = qobject_cast<QTextEdit*>(box)) {
        text->setTextCursor(text->cursorForPosition(at->mapTo(text->viewport(), pos)));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
        plain->setTextCursor(plain->cursorForPosition(at->mapTo(plain->viewport(), pos)));
    }
}

// mode is set on every path, so the caller can use it whenever this returns true.
bool IsPasteKey(const QKeyEvent* k, QClipboard::Mode* mode) {
    // Ctrl+Shift+Insert pastes the selection where the system has one, as the boxes do.
    if (k->key() == Qt::Key_Insert && k->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        *mode = QGuiApplication::clipboard()->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard;
        return true;
    }
    *mode = QClipboard::Clipboard;
    return k->matches(QKeySequence::Paste);
}

// The QLineEdit translation context lets the labels use the translations the toolkit already
// ships; the text after the tab is the native shortcut shown in the menu.
QString MenuText(const char* source, QKeySequence::StandardKey key) {
    QString t = QCoreApplication::translate("QLineEdit", source);
    const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
    if (!shortcut.isEmpty()) t += QLatin1Char('\t') + shortcut;
    return t;
}

// The boxes' own menu, built without asking the clipboard anything: 貼り付け is offered in every
// editable box and reads the clipboard only when chosen.
void ShowMenu(QWidget* box, const QPoint& globalPos) {
    auto* line = qobject_cast<QLineEdit*>(box);
    auto* text = qobject_cast<QTextEdit*>(box);
    auto* plain = qobject_cast<QPlainTextEdit*>(box);
    const bool editable = !ReadOnly(box);
    bool selected = false, undo = false, redo = false, any = false;
    if (line) {
        selected = line->hasSelectedText();
        undo = line->isUndoAvailable();
        redo = line->isRedoAvailable();
        any = !line->text().isEmpty();
    } else if (text) {
        selected = text->textCursor().hasSelection();
        undo = text->document()->isUndoAvailable();
        redo = text->document()->isRedoAvailable();
        any = !text->document()->isEmpty();
    } else if (plain) {
        selected = plain->textCursor().hasSelection();
        undo = plain->document()->isUndoAvailable();
        redo = plain->document()->isRedoAvailable();
        any = !plain->document()->isEmpty();
    }
    // A box that hides its text (password echo modes) offers no cut or copy.
    const bool shown = !line || line->echoMode() == QLineEdit::Normal;
    // menu.exec runs a nested event loop during which the box may be deleted, so every action
    // checks guard before it touches the box.
    QPointer<QWidget> guard(box);
    QMenu menu(box);
    auto add = [&](const char* source, QKeySequence::StandardKey key, bool enabled, auto&& run) {
        QAction* a = menu.addAction(MenuText(source, key));
        a->setEnabled(enabled);
        QObject::connect(a, &QAction::triggered, box, [guard, run] {
            if (guard) run();
        });
    };
    if (editable) {
        add("&Undo", QKeySequence::Undo, undo, [=] {
            if (line) line->undo();
            else if (text) text->undo();
            else plain->undo();
        });
        add("&Redo", QKeySequence::Redo, redo, [=] {
            if (line) line->redo();
            else if (text) text->redo();
            else plain->redo();
        });
        menu.addSeparator();
        add("Cu&t", QKeySequence::Cut, selected && shown, [=] {
            if (line) line->cut();
            else if (text) text->cut();
            else plain->cut();
        });
    }
    add("&Copy", QKeySequence::Copy, selected && shown, [=] {
        if (line) line->copy();
        else if (text) text->copy();
        else plain->copy();
    });
    if (editable) {
        // Paste stays enabled because asking the clipboard whether it holds text is exactly the
        // query this menu avoids.
        add("&Paste", QKeySequence::Paste, true, [box] { PasteInto(box); });
        add("Delete", QKeySequence::Delete, selected, [=] {
            if (line) line->del();
            else if (text) text->textCursor().removeSelectedText();
            else plain->textCursor().removeSelectedText();
        });
    }
    menu.addSeparator();
    add("Select All", QKeySequence::SelectAll, any, [=] {
        if (line) line->selectAll();
        else if (text) text->selectAll();
        else plain->selectAll();
    });
    menu.exec(globalPos);
}

class SafePasteFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // The filter sits on the application, so it sees events for every object; only these three
    // event types are looked at.
    bool eventFilter(QObject* o, QEvent* e) override {
        const QEvent::Type type = e->type();
        if (type != QEvent::KeyPress && type != QEvent::MouseButtonRelease && type != QEvent::ContextMenu)
            return false;
        QWidget* box = TextBoxOf(o);
        if (!box) return false;
        if (type == QEvent::KeyPress) {
            QClipboard::Mode mode;
            if (!IsPasteKey(static_cast<QKeyEvent*>(e), &mode)) return false;
            PasteInto(box, mode);
            // The key is consumed even when PasteInto inserts nothing, so the box's own paste
            // never runs a second time.
            return true;
        }
        if (type == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(e);
            // Where there is no selection clipboard, a middle click passes on unchanged.
            if (m->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection()) return false;
            if (!ReadOnly(box)) {
                PlaceCursorAt(box, static_cast<QWidget*>(o), m->position().toPoint());
                PasteInto(box, QClipboard::Selection);
            }
            // The release is consumed for a read-only box too, so the box cannot paste the
            // selection in its own way.
            return true;
        }
        // A box with a custom menu policy handles its menu itself.
        if (box->contextMenuPolicy() != Qt::DefaultContextMenu) return false;
        ShowMenu(box, static_cast<QContextMenuEvent*>(e)->globalPos());
        return true;
    }
};

// The QPointer becomes null once the filter is destroyed together with its application, which lets
// a later application install a new filter.
QPointer<SafePasteFilter>& Installed() {
    static QPointer<SafePasteFilter> f;
    return f;
}

} // namespace

void InstallSafePaste(QCoreApplication* app) {
    if (!app || Installed()) return;
    Installed() = new SafePasteFilter(app);
    app->installEventFilter(Installed());
}

bool SafePasteInstalled() { return !Installed().isNull(); }

// Line break and tab fall below 0x20 and so count as untypable here; callers keep them through
// WithoutUntypable's flags.
bool IsUntypable(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

namespace {

// The text as typing gives it: what no key types left out, a line break and a tab kept where
// the box takes them.
QString WithoutUntypable(const QString& text, bool keepLineBreaks, bool keepTabs) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Characters are checked as UTF-16 units; surrogate halves are in none of the untypable
        // ranges, so characters outside the BMP survive whole.
        if ((u == u'\n' && keepLineBreaks) || (u == u'\t' && keepTabs) || !IsUntypable(u)) out += c;
    }
    return out;
}

} // namespace

bool InsertAsTyped(QWidget* target, const QString& text) {
    QWidget* box = TextBoxOf(target);
    if (!box || ReadOnly(box) || text.isEmpty()) return false;
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
        // Line breaks are removed rather than replaced, so "ab\ncd" becomes "abcd".
        const QString typed = WithoutUntypable(OneLine(text), false, false);
        if (typed.isEmpty()) return false;
        const QString before = line->text();
        // insert applies the box's length limit and validator; when they refuse the text the box
        // keeps its old text, and the comparison reports false.
        line->insert(typed);
        return line->text() != before;
    }
    // A text box takes Enter as a line break.
    const QString typed = WithoutUntypable(Paragraphs(text), true, TakesTab(box));
    if (typed.isEmpty()) return false;
    if (auto* edit = qobject_cast<QTextEdit*>(box)) {
        // A text box reports a change whenever the filtered text is non-empty; nothing is
        // compared.
        edit->insertPlainText(typed);
        edit->ensureCursorVisible();
        return true;
    }
    // TextBoxOf returns only a QLineEdit, QTextEdit or QPlainTextEdit, so the remaining case is a
    // QPlainTextEdit.
    auto* plain = static_cast<QPlainTextEdit*>(box);
    plain->insertPlainText(typed);
    plain->ensureCursorVisible();
    return true;
}

bool PasteInto(QWidget* target, QClipboard::Mode mode) {
    QWidget* box = TextBoxOf(target);
    if (!box || ReadOnly(box)) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A selection paste where the system has no selection returns without reading anything.
    if (!clipboard || (mode == QClipboard::Selection && !clipboard->supportsSelection())) return false;
    // The one read: the plain text as a value, no data object kept.
    const QString text = clipboard->text(mode);
    return InsertAsTyped(box, text);
}

} // namespace plat
