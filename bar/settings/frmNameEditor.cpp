/*
 * Edits the caption and colour of one placed button, working on gBar().gNameEdit. On first show,
 * Form_Load copies the caption, the default caption and the colour into the two boxes. ColourClick
 * and DefaultClick change only the dialog's own copy. UpdateClick checks the caption and writes
 * caption and colour back, setting Changed only when either differs. TitleEdited strips characters
 * the layout file cannot hold as they are typed, and mRefusing stops its own rewrite from
 * re-entering it; the window's place is restored on first show and saved in done.
 */
#include "bar/settings/frmNameEditor.h"

#include "bar/settings/FormKit.h"
#include "bar/settings/basSettingLayout.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "common/basCommon.h"
#include "platform/Cp932.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <algorithm>

using formkit::Make;

namespace {

// Turns a stored colour into a QColor. A negative value is a system colour: low byte 0x0F gives
// the palette's button colour, and any other low byte gives the window colour. Otherwise the bytes
// are read from low to high as red, green and blue, so 0x0000FF is pure red.
QColor ToQColor(long c) {
    if (c < 0) {
        const QPalette p = QApplication::palette();
        return (c & 0xFF) == 0x0F ? p.color(QPalette::Button) : p.color(QPalette::Window);
    }
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// Gives the frame and its text box the same background. The frame's rule is scoped to its object
// name, so the text box, itself a QFrame, does not take the border.
void Paint(QFrame* box, QTextEdit* text, long colour) {
    const QString bg = ToQColor(colour).name();
    box->setStyleSheet(QStringLiteral("QFrame#%1{background-color:%2;border:1px solid #7a7a7a;}").arg(box->objectName(), bg));
    text->setStyleSheet(QStringLiteral("QTextEdit{background-color:%1;border:none;}").arg(bg));
}

// The alignment is merged into every block after the text is set, so each line of a multi-line
// caption is centred.
void SetCentred(QTextEdit* t, const QString& text) {
    t->setPlainText(text);
    QTextCursor c(t->document());
    c.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setAlignment(Qt::AlignHCenter);
    c.mergeBlockFormat(f);
}

// Builds a 1500×825-twip frame holding a borderless text box with no scroll bars, inset 2 pixels
// on each side; the text box comes back through the reference so the caller can keep it as a
// member.
QFrame* ColourBox(QWidget* parent, const QString& boxName, QTextEdit*& text, const QString& textName, int x, int y) {
    auto* box = formkit::Panel(parent, boxName, x, y, plat::TwipsToPixels(1500), plat::TwipsToPixels(825));
    text = Make<QTextEdit>(box, textName);
    text->setFrameShape(QFrame::NoFrame);
    text->setAcceptRichText(false);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setGeometry(2, 2, box->width() - 4, box->height() - 4);
    return box;
}

} // namespace

void ShowNameEditorModal(QWidget* owner) {
    frmNameEditor w(owner);
    w.exec();
}

// Each table row lists blank-separated keys that share one colour, and the first row naming the
// key wins. A key missing from the table but starting with "S-0-" gets the same value as Dyna-e21;
// every other key gets the button face.
long frmNameEditor::DefaultColour(const QString& key) {
    struct Entry { const char* keys; long colour; };
    static const Entry table[] = {
        {"Set", 0xFFC0C0L},         {"Dyna-e21", 0xE6D8ADL},   {"S-2-14a S-2-14b", 0xC0FFC0L}, {"S-2-3a", 0xC0C0FFL},
        {"S-2-3b S-2-18b", 0xC0E0FFL}, {"S-2-7 S-2-8", 0xFFFFC0L}, {"S-2-12", 0x87B8DEL},         {"S-2-18a", 0xFFC0FFL},
    };
    for (const Entry& e : table)
        if (QString::fromUtf8(e.keys).split(QLatin1Char(' ')).contains(key)) return e.colour;
    if (key.startsWith(QLatin1String("S-0-"))) return 0xE6D8ADL;
    return setting::kButtonFace;
}

frmNameEditor::frmNameEditor(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmNameEditor"));
    setWindowTitle(QStringLiteral(" ボタン名称変更"));
    setWindowFlags(Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(plat::TwipsToPixels(4365), plat::TwipsToPixels(3450));
    // Which box is which: the new name above, the tool's default below.
    auto* lblTitle = Make<QLabel>(this, QStringLiteral("lblTitle"), QStringLiteral("新しい名称と色"));
    lblTitle->setGeometry(16, 2, 110, 16);
    auto* lblBitle = Make<QLabel>(this, QStringLiteral("lblBitle"), QStringLiteral("既定の名称と色"));
    lblBitle->setGeometry(16, 86, 110, 16);
    picTitle = ColourBox(this, QStringLiteral("picTitle"), txtTitle, QStringLiteral("txtTitle"), 16, 19);
    picBitle = ColourBox(this, QStringLiteral("picBitle"), txtBitle, QStringLiteral("txtBitle"), 16, 103);
    // Tab moves to the next control; it never goes into the caption.
    txtTitle->setTabChangesFocus(true);
    // Every change runs TitleEdited, including the ones SetCentred makes from code.
    connect(txtTitle, &QTextEdit::textChanged, this, [this] { TitleEdited(); });
    txtBitle->setReadOnly(true);
    txtBitle->setFocusPolicy(Qt::NoFocus);
    // None of the buttons is auto-default, so Enter does not press one by default.
    auto button = [this](const char* name, const QString& caption, int x, int y, int w) {
        auto* b = Make<QPushButton>(this, QString::fromUtf8(name), caption);
        b->setGeometry(x, y, w, 30);
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* cmdColor = button("cmdColor", QStringLiteral("ボタンの色"), 132, 19, 144);
    QPushButton* cmdDefault = button("cmdDefault", QStringLiteral("既定値に戻す"), 132, 103, 144);
    QPushButton* cmdUpdate = button("cmdUpdate", QStringLiteral("更新"), 16, 186, 120);
    QPushButton* cmdClose = button("cmdClose", QStringLiteral("閉じる"), 156, 186, 120);
    connect(cmdColor, &QPushButton::clicked, this, [this] { ColourClick(); });
    connect(cmdDefault, &QPushButton::clicked, this, [this] { DefaultClick(); });
    connect(cmdUpdate, &QPushButton::clicked, this, [this] { UpdateClick(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { close(); });
}

void frmNameEditor::showEvent(QShowEvent* e) {
    // Form_Load runs on the first show only, so a later show keeps what the user has edited.
    if (!mLoaded) {
        mLoaded = true;
        Form_Load();
    }
    QDialog::showEvent(e);
}

void frmNameEditor::Form_Load() {
    Rtn_RestoreWindow(this);
    BarState::NameEdit& n = gBar().gNameEdit;
    SetCentred(txtTitle, n.Caption);
    SetCentred(txtBitle, n.DefaultCaption);
    SetTitleColour(n.Color);
    // The colour dialog starts on the colour the button has (a system colour as it shows).
    const QColor shown = ToQColor(n.Color);
    // Packs the shown colour back as red | green<<8 | blue<<16, the layout ToQColor reads, so a
    // negative system colour becomes its plain RGB value for the colour dialog.
    mDialogColour = static_cast<long>(shown.red() | (shown.green() << 8) | (shown.blue() << 16));
    // Cleared on each load, so Changed is true after the dialog only if UpdateClick found a
    // difference.
    n.Changed = false;
    mDefaultColour = DefaultColour(n.Key);
    Paint(picBitle, txtBitle, mDefaultColour);
}

void frmNameEditor::SetTitleColour(long c) {
    mTitleColour = c;
    Paint(picTitle, txtTitle, c);
}

void frmNameEditor::ColourClick() {
    // A cancelled dialog returns nothing and leaves everything as it was.
    const std::optional<long> chosen = plat::ChooseColour(mDialogColour);
    if (!chosen) return;
    // The start colour follows every choice, even one equal to the current title colour; that case
    // needs no repaint.
    mDialogColour = *chosen;
    if (*chosen != mTitleColour) SetTitleColour(*chosen);
}

// Collects each unwritable character once, in order of first appearance, and skips line breaks. A
// high surrogate followed by its partner is taken as one two-unit character, and every such pair
// is unwritable. Codes below 0x20, 0x7F, and characters CharCode rejects are unwritable too, so
// "A\tB\t" returns a single Tab.
QString frmNameEditor::UnwritableCharacters(const QString& text) {
    QString bad;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n')) continue;
        QString one(c);
        if (c.isHighSurrogate() && i + 1 < text.size()) one += text[++i];
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7F;
        if ((control || one.size() > 1 || plat::cp932::CharCode(c) < 0) && !bad.contains(one)) bad += one;
    }
    return bad;
}

void frmNameEditor::TitleEdited() {
    // SetCentred below changes the text again and fires textChanged; this flag makes that nested
    // call return at once.
    if (mRefusing) return;
    const QString text = txtTitle->toPlainText();
    const QString bad = UnwritableCharacters(text);
    if (bad.isEmpty()) return;
    // A character the layout file cannot hold is refused as it is typed: taken out again, the
    // cursor left where it was, and named.
    mRefusing = true;
    QTextCursor cursor = txtTitle->textCursor();
    int position = cursor.position();
    QString kept;
    // Rebuilds the text without the bad characters, moving the cursor back by each removed unit
    // that lay before it: "aXb" with the cursor at 2 and X bad gives "ab" with the cursor at 1.
    for (int i = 0; i < text.size(); ++i) {
        QString one(text[i]);
        if (text[i].isHighSurrogate() && i + 1 < text.size()) one += text[i + 1];
        if (bad.contains(one)) {
            if (i < cursor.position()) position -= static_cast<int>(one.size());
            i += static_cast<int>(one.size()) - 1;
            continue;
        }
        kept += text[i];
    }
    SetCentred(txtTitle, kept);
    cursor = txtTitle->textCursor();
    // Clamped so the cursor stays inside the shortened text.
    cursor.setPosition(std::clamp(position, 0, static_cast<int>(kept.size())));
    txtTitle->setTextCursor(cursor);
    mRefusing = false;
    QString shown = bad;
    // A Tab would not show in the message, so it is named in words.
    shown.replace(QLatin1Char('\t'), QStringLiteral("タブ"));
    plat::MsgBox(QStringLiteral("ボタン名に使用できない文字です。（") + shown + QStringLiteral("）"), plat::vbExclamation,
                 common::g().gAppTitle);
}

void frmNameEditor::DefaultClick() {
    // Puts the default caption and colour into the dialog only; nothing goes back to gNameEdit
    // until 更新.
    SetCentred(txtTitle, txtBitle->toPlainText());
    SetTitleColour(mDefaultColour);
}

void frmNameEditor::UpdateClick() {
    const QString title = common::g().gAppTitle;
    const QString text = txtTitle->toPlainText();
    // Each refusal shows its message, returns focus to the caption and leaves gNameEdit untouched.
    auto refuse = [&](const QString& message) {
        plat::MsgBox(message, plat::vbExclamation, title);
        txtTitle->setFocus();
    };
    if (text.isEmpty()) return refuse(QStringLiteral("ボタン名を入力して下さい。"));
    QString flat = text;
    // Line breaks do not count toward the 30-character limit: a caption of 16 and 14 characters on
    // two lines passes.
    flat.remove(QLatin1Char('\n'));
    if (flat.size() > 30) return refuse(QStringLiteral("30文字以内で入力して下さい。"));
    // These break the layout file's slot line.
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('=')) || text.contains(QLatin1Char('@')))
        return refuse(QStringLiteral("ボタン名に「,」「=」「@」は使用できません。"));
    if (const QString bad = UnwritableCharacters(text); !bad.isEmpty())
        return refuse(QStringLiteral("ボタン名に使用できない文字です。（") + bad + QStringLiteral("）"));
    BarState::NameEdit& n = gBar().gNameEdit;
    // An unchanged caption and colour leave Changed false, so callers can tell a real edit from a
    // plain 更新.
    if (text != n.Caption || mTitleColour != n.Color) {
        n.Changed = true;
        n.Caption = text;
        n.Color = mTitleColour;
    }
    close();
}

void frmNameEditor::done(int r) {
    // Every way of closing ends here, whether 更新, 閉じる or the close box, so the window's place is
    // saved each time.
    Rtn_SaveWindow(this);
    QDialog::done(r);
}

void frmNameEditor::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}
