/*
 * Builds the options window: three check boxes, a version label and a close button, placed in
 * twips through Place. The constructor restores the window position and ticks each box from
 * gL().gLetterOptions under mLoading, so that chkData_Click, which is wired to each box's clicked
 * signal, ignores that load. A click stores its one option at once in the letter settings file and
 * in gLetterOptions, and for the button bar or the elasticity box passes it on to an open editor.
 * done saves the position for the next Rtn_RestoreWindowPos.
 */
#include "letters/output/frmEnv.h"

#include "common/basApi.h"
#include "letters/editor/basDynaRead.h"
#include "letters/editor/basMain.h"
#include "letters/editor/frmZudodidaduze.h"
#include "platform/Dialogs.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace letters {

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// The program's version.
constexpr int kMajor = 1, kMinor = 0, kRevision = 0;

void Place(QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(plat::TwipsToPixels(left), plat::TwipsToPixels(top), plat::TwipsToPixels(width), plat::TwipsToPixels(height));
}

} // namespace

// Minor and revision are joined without a dot: with 1, 0, 0 the text is "Version 1.00".
QString VersionText() {
    return S("Version ") + QString::number(kMajor) + S(".") + QString::number(kMinor) + QString::number(kRevision);
}

frmEnv::frmEnv(QWidget* parent) : QDialog(parent) {
    setObjectName(S("frmEnv"));
    setWindowTitle(S(" 環境設定"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(plat::TwipsToPixels(4800), plat::TwipsToPixels(2700));
    const char* const captions[3] = {"ボタンを上部に表示する", "帳票の枠線を自動的に伸縮させる", "患者の敬称を「様」に変更"};
    for (int i = 0; i < 3; ++i) {
        auto* c = new QCheckBox(S(captions[i]), this);
        c->setObjectName(S("chkData_") + QString::number(i));
        // Rows step 420 twips down from 240, so the boxes sit at 240, 660 and 1080.
        Place(c, 240, 240 + i * 420, 4300, 330);
        // Each box passes its own index, which chkData_Click switches on.
        connect(c, &QCheckBox::clicked, this, [this, i]() { chkData_Click(i); });
        chkData[static_cast<size_t>(i)] = c;
    }
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(S("lblVersion"));
    Place(lblVersion, 240, 1800, 2400, 330);
    cmdEnd = new QPushButton(S("閉じる"), this);
    cmdEnd->setObjectName(S("cmdEnd"));
    Place(cmdEnd, 3120, 1740, 1440, 450);
    connect(cmdEnd, &QPushButton::clicked, this, [this]() { accept(); });

    // Load.
    Rtn_RestoreWindowPos(this);
    lblVersion->setText(VersionText());
    const LetterOptions& o = gL().gLetterOptions;
    mLoading = true;
    chkData[0]->setChecked(o.ButtonTop == 1);
    chkData[1]->setChecked(o.Elasticity == 1);
    chkData[2]->setChecked(o.Honorific == 1);
    mLoading = false;
    // When the installed SecondLayoutCode matches the clinic code, the elasticity box is hidden,
    // though it is still loaded above.
    if (ClinicCodeMatches(gL().gInstall.SecondLayoutCode)) chkData[1]->hide();
}

void frmEnv::chkData_Click(int index) {
    if (mLoading) return;
    // Options are stored as 1 or 0, matching the == 1 tests of the load.
    const short v = chkData[static_cast<size_t>(index)]->isChecked() ? 1 : 0;
    LetterOptions& o = gL().gLetterOptions;
    frmZudodidaduze* editor = EditorWindow();
    switch (index) {
    case 0:
        Rtn_WriteIni(Rtn_LetterSettingsFile(), S("Option"), S("ButtonTop"), QString::number(v));
        o.ButtonTop = v;
        if (editor) editor->Rtn_ArrangeButton();
        break;
    case 1:
        // The editor's own box stores and applies it.
        if (editor) editor->chkOption->setChecked(v == 1);
        else {
            Rtn_WriteIni(Rtn_LetterSettingsFile(), S("Option"), S("Elasticity"), QString::number(v));
            o.Elasticity = v;
        }
        break;
    case 2:
        Rtn_WriteIni(Rtn_LetterSettingsFile(), S("Option"), S("Honorific"), QString::number(v));
        o.Honorific = v;
        break;
    default:
        break;
    }
}

void frmEnv::done(int r) {
    Rtn_SaveWindowPos(this);
    QDialog::done(r);
}

void frmEnv::keyPressEvent(QKeyEvent* e) {
    // Return and Enter move the focus to the next control instead of reaching QDialog, which would
    // press the default button and close the window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace letters
