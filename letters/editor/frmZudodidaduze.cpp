#include "letters/editor/frmZudodidaduze.h"

#include "platform/Dialogs.h"

namespace letters {

frmZudodidaduze::frmZudodidaduze(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmZudodidaduze"));
    setWindowTitle(QStringLiteral("紹介状"));
    resize(plat::TwipsToPixels(18450), plat::TwipsToPixels(11970));
}

frmZudodidaduze* ShowEditorWindow() {
    auto* w = new frmZudodidaduze();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}

} // namespace letters
