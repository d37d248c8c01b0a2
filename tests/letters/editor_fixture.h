/*
 * Gives the editor tests a gtest fixture. SetUp fixes today's date and adds three letter rows.
 * Open puts the start chart number in the global state and runs Form_Load on a new window held in
 * w, and TearDown deletes that window. The helpers read the window's list, children and stored
 * letters, and send mouse events straight to widgets, so no event loop is needed.
 */
#pragma once
// The editor window on the sample clinic: letters of the family 123 (one of today, 2024/06/05,
// one older, one of 123-2), the window loaded offscreen for a start chart number.
#include "letters/editor/frmZudodidaduze.h"
#include "letters_fixture.h"
#include "platform/Grid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace letters_test {

class EditorFixture : public LetterFixture {
protected:
    void SetUp() override {
        LetterFixture::SetUp();
        // Fixed so the first row below counts as today's letter; tests that need no letter of
        // today set a later date before Open.
        common::SetToday(QDate(2024, 6, 5));
        fixtures::LetterRow a = fixtures::MakeLetterRow(S("123-1"), S("2024/06/05 10:30"), S("渋谷中央病院"));
        a.inst2 = S("循環器内科");
        a.data[0] = S("高血圧症");
        // Shows as the second report-title option being checked.
        a.reportTitle = 1;
        fixtures::AddLetter(provision.systemDb, a);
        fixtures::AddLetter(provision.systemDb, fixtures::MakeLetterRow(S("123-1"), S("2024/04/10"), S("新宿総合医療センター")));
        fixtures::LetterRow c = fixtures::MakeLetterRow(S("123-2"), S("2024/05/08"), S("耳鼻科クリニック"));
        c.data[0] = S("アレルギー性鼻炎");
        fixtures::AddLetter(provision.systemDb, c);
    }

    void TearDown() override {
        if (w) {
            // Cleared first so the deletion meets a window without pending edits, whatever the
            // test left behind.
            w->mDirty = false;
            delete w;
        }
        LetterFixture::TearDown();
    }

    letters::frmZudodidaduze* Open(const QString& start) {
        letters::gL().gStartKarteNo = start;
        w = new letters::frmZudodidaduze();
        w->Form_Load();
        return w;
    }

    template <typename T>
    T* Find(const char* name) {
        T* c = w->findChild<T*>(S(name));
        // A child that is not found records a non-fatal failure naming it, and the null pointer is
        // still returned.
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // The list's rows as "col1|col2|col3".
    QStringList ListRows() {
        QStringList out;
        // Row 0 is left out; each later row gives columns 1 to 3, and column 0 is not read.
        for (int r = 1; r < w->grdMatrixD->rows(); ++r)
            out << w->grdMatrixD->textMatrix(r, 1) + S("|") + w->grdMatrixD->textMatrix(r, 2) + S("|") +
                       w->grdMatrixD->textMatrix(r, 3);
        return out;
    }

    // A column of the stored letter of that key ("<none>" without one), and the letters stored.
    QString Stored(const QString& id, const QString& date, const char* column) {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, provision.systemDb);
        auto rs = cn.OpenRecordset(S("Select * From 診療情報提供書データ Where PersonalID = '%1' And IDate = '%2'").arg(id, date));
        // EOF_ right after opening means no row matches the id and date.
        return rs->EOF_() ? S("<none>") : rs->Field(S(column)).toString();
    }
    int LetterCount() {
        plat::jet::Connection cn;
        fixtures::OpenDb(cn, provision.systemDb);
        auto rs = cn.OpenRecordset(S("Select * From 診療情報提供書データ"));
        return static_cast<int>(rs->RecordCount());
    }

    // The user moves the list's selection.
    void UserSelectRow(int row) { w->grdMatrixD->setRow(row); }

    static void Click(QWidget* label) {
        const QPointF p(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, p, label->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // The release reports no buttons held, as after a real release.
        QMouseEvent release(QEvent::MouseButtonRelease, p, label->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(label, &press);
        QApplication::sendEvent(label, &release);
    }
    static void DoubleClick(QWidget* label) {
        Click(label);
        // A full click first, then the double-click event at the same point, with no second
        // release.
        const QPointF p(2, 2);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, p, label->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &dbl);
    }

    // Null until Open; tests that delete it themselves set it back to null so TearDown does not
    // delete it again.
    letters::frmZudodidaduze* w = nullptr;
};

} // namespace letters_test
