#pragma once
// The editor on the sample clinic with its Dynamics data panel: rows added to the server
// before the window opens, the panel's connections counted, cells double-clicked as a mouse
// does it.
#include "editor_fixture.h"
#include "fixtures/PanelData.h"
#include "letters/editor/basDynaPanel.h"

#include <QLineEdit>

namespace letters_test {

class PanelFixture : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        letters::SetPanelDbOpener([this](std::unique_ptr<plat::jet::Connection>& cn) {
            ++opens;
            return letters::Rtn_SystemDbOpen(cn);
        });
    }
    void TearDown() override {
        letters::SetPanelDbOpener({});
        EditorFixture::TearDown();
    }

    template <typename F>
    void Server(F&& f) {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, dyna.serverDb);
        f(cn);
        cn.Close();
    }

    letters::DynaPanel* P() { return w->Panel(); }

    void Choose(int category) { P()->optDynaInfo[static_cast<size_t>(category)]->click(); }

    // Column col of every data row.
    QStringList Column(int col) {
        QStringList out;
        for (int r = 1; r < P()->grdList->rows(); ++r) out << P()->grdList->textMatrix(r, col);
        return out;
    }

    bool PanelShown() { return !P()->grdList->isHidden() && !P()->cmdSendAll->isHidden(); }

    // A double-click on the cell, as the mouse gives it.
    void DblClickCell(int row, int col) {
        plat::Grid* g = P()->grdList;
        const QPoint p = g->visualRect(g->model()->index(row - 1, col)).center();
        QWidget* vp = g->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
        QApplication::sendEvent(vp, &release);
        QApplication::sendEvent(vp, &dbl);
    }

    QString Box(int i) { return w->txtIData[static_cast<size_t>(i)]->toPlainText(); }

    int opens = 0;
};

} // namespace letters_test
