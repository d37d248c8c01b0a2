#pragma once
// What a person types or pastes into the programs' text boxes.
//
// Narrowing: with the Japanese input method on, digits, slashes, colons and minus signs come
// as their full-width forms (２０２４／４／１). Every box and reader that takes a number or a
// date from a person reads them through NarrowTyped, so they count as the ASCII characters.
//
// Pasting: the X11 clipboard of a foreign owner is read with a request per format; a paste that
// keeps the clipboard's data object and asks it several questions (which formats, rich text,
// HTML, plain text) can be answered by a slow owner out of order, or by the next owner between
// two questions. The guard installed by InstallSafePaste makes every paste into a line box or a
// text box of the program read the plain text once (QClipboard::text) and insert that as if it
// had been typed: the box's length limit and validator apply, a one-line box takes no line
// break, control characters and bidirectional overrides are left out, and a box that refuses
// the text keeps what it held.
#include <QClipboard>
#include <QString>
#include <QValidator>

class QAbstractSpinBox;
class QCoreApplication;
class QLineEdit;
class QWidget;

namespace plat {

// Full-width ASCII forms (U+FF01 to U+FF5E: digits, "／", "：", "－", "．", letters …) as their
// ASCII characters, the ideographic space as a blank, and the dashes and long vowel marks that an
// input method gives for a minus (ー ｰ ‐ ‑ ‒ – — ― − ﹣) as "-". Every other character stays;
// the text keeps its length, so a cursor position in it stays valid.
QString NarrowTyped(const QString& text);

// A validator that narrows the text of its box (NarrowTyped) and then, when it has one, lets the
// box's earlier validator judge the narrowed text. Without one, every text is acceptable.
class NarrowingValidator : public QValidator {
public:
    explicit NarrowingValidator(const QValidator* inner, QObject* parent);
    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

private:
    const QValidator* inner_;
};

// Makes a box that takes a number or a date narrow what is typed or pasted into it: the box's
// validator (if any) is kept inside a NarrowingValidator. Calling it twice changes nothing more.
void ReadAsNarrow(QLineEdit* box);
// The same for a spin box or a date box (QDateEdit): the line box inside it narrows, and the
// box's own check judges the narrowed text.
void ReadAsNarrow(QAbstractSpinBox* box);

// The smallest width (pixels) at which the line box shows sample whole in its own font, frame
// and margins included.
int LineBoxWidthFor(const QLineEdit* box, const QString& sample);
// The width at which the box shows a number of that many digits whole, whichever digits they are.
int DigitBoxWidth(const QLineEdit* box, int digits);

// Installs the paste guard on the application (once; later calls do nothing). Both programs
// install it at start.
void InstallSafePaste(QCoreApplication* app);
bool SafePasteInstalled();

// Inserts text into the box (a QLineEdit, QTextEdit or QPlainTextEdit, or a text box's viewport)
// at its cursor as typing would: nothing happens in a read-only box; a line box takes the text
// without line breaks, through its length limit and validator (a text its validator refuses
// leaves the box as it was). What no key types is left out (IsUntypable): a line break stays
// only in a text box, which takes Enter as one, and a tab only in a text box whose Tab key types
// it. True when the box changed.
bool InsertAsTyped(QWidget* box, const QString& text);

// The characters that typing cannot enter and a paste therefore leaves out: the control
// characters (U+0000 to U+001F, DEL, U+0080 to U+009F; a line break and a tab are typed where a
// box takes them as text) and the bidirectional embeddings, overrides and isolates (U+202A to
// U+202E, U+2066 to U+2069), which would turn the text round where it is shown.
bool IsUntypable(char32_t c);
// A paste into the box from the clipboard of the given mode: the clipboard's plain text, read
// once, through InsertAsTyped. A read-only box reads nothing.
bool PasteInto(QWidget* box, QClipboard::Mode mode = QClipboard::Clipboard);

} // namespace plat
