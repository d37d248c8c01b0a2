/*
 * Moves the referral letters of the linked tables 紹介状 and 紹介状追加 into kLetterTable, once.
 * Rtn_ShiftMain checks the DataShift flag of the server option file, asks for confirmation, links
 * both tables of the ServerDB into the system database through LinkSourceTables, and calls
 * Rtn_ShiftLetters. Only a copy that reached its commit sets the flag and hides the editor's shift
 * button. Rtn_ShiftLetters reads every row in one transaction, giving each a key from
 * ShiftNumbering, and while it runs mCopying makes done, closeEvent and keyPressEvent refuse to
 * close the window or take keys.
 */
#include "letters/output/frmShift.h"

#include "common/basApi.h"
#include "common/basDate.h"
#include "common/basFunction.h"
#include "letters/editor/basDynaRead.h"
#include "letters/editor/basLetter.h"
#include "letters/editor/basMain.h"
#include "letters/editor/frmZudodidaduze.h"
#include "platform/Dialogs.h"
#include "platform/Jet.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace letters {

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

void Place(QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(plat::TwipsToPixels(left), plat::TwipsToPixels(top), plat::TwipsToPixels(width), plat::TwipsToPixels(height));
}

const QString kCrLf = QStringLiteral("\r\n");
const QString kSpace = QStringLiteral("　");
// 23 * 60 + 59 = 1439, the minute of 23:59, past which ShiftNumbering has no key left.
constexpr int kLastMinute = 23 * 60 + 59;

// A field's text by name; a column the row lacks reads as empty.
QString Field(const plat::jet::Recordset& rs, const QString& name) {
    try {
        return Rtn_NullToStr(rs.Field(name));
    } catch (const plat::Error&) {
        return QString();
    }
}

// A day count from 1899-12-30 as an era date; any other text as it stands.
QString DiagnosisDate(const QString& itm) {
    bool ok = false;
    const double n = itm.trimmed().toDouble(&ok);
    if (!ok || itm.trimmed().isEmpty()) return itm;
    // The cast drops any fraction, so a day count with a time part gives only the day.
    const QDate d = QDate(1899, 12, 30).addDays(static_cast<qint64>(n));
    if (!d.isValid()) return itm;
    return Rtn_FormatWareki(d.toString(S("yyyy/MM/dd")), S("ge/m/d"));
}

QString JoinWith(const QString& a, const QString& sep, const QString& b) {
    return !a.isEmpty() && !b.isEmpty() ? a + sep + b : a + b;
}

} // namespace

QString ShiftNumbering::Next(const QString& chart, const QString& date) {
    // A new chart restarts the count and forgets the date, so its first letter gets the bare date
    // even on the same day the previous chart ended with.
    if (chart != prevChart_) {
        prevChart_ = chart;
        minutes_ = 0;
        prevDate_.clear();
    }
    if (date != prevDate_) {
        prevDate_ = date;
        minutes_ = 0;
        return date;
    }
    // Trace for one chart and day D: the calls give D, then D 01:00 … D 23:00 in hour steps, then
    // D 23:01 … D 23:59 a minute at a time, 83 keys; the 84th call reaches 1440 and returns empty,
    // as every later call on that day does.
    if (minutes_ < 23 * 60) minutes_ += 60;
    else minutes_ += 1;
    if (minutes_ > kLastMinute) return QString();
    // Hours and minutes are padded to two digits: 60 minutes gives "01:00".
    return date + S(" ") + QStringLiteral("%1:%2").arg(minutes_ / 60, 2, 10, QLatin1Char('0')).arg(minutes_ % 60, 2, 10, QLatin1Char('0'));
}

frmShift::frmShift(QWidget* parent) : QDialog(parent) {
    setObjectName(S("frmShift"));
    setWindowTitle(S("データ移行"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(plat::TwipsToPixels(6600), plat::TwipsToPixels(3000));
    const char* things[2] = {"ダイナミクスの紹介状からデータを移行します", "データが重複するためこの作業は一度しか行えません。"};
    for (int i = 0; i < 2; ++i) {
        auto* l = new QLabel(S(things[i]), this);
        l->setObjectName(S("lblThing_") + QString::number(i));
        Place(l, 300, 240 + i * 420, 6000, 360);
        lblThing[static_cast<size_t>(i)] = l;
    }
    lblThing[1]->setStyleSheet(S("color: #c00000;"));
    lblMeter = new QLabel(this);
    lblMeter->setObjectName(S("lblMeter"));
    Place(lblMeter, 300, 1200, 6000, 330);
    prgMeter = new QProgressBar(this);
    prgMeter->setObjectName(S("prgMeter"));
    Place(prgMeter, 300, 1560, 6000, 300);
    prgMeter->setTextVisible(false);
    prgMeter->hide();
    cmdProcess[0] = new QPushButton(S("データ移行"), this);
    cmdProcess[0]->setObjectName(S("cmdProcess_0"));
    Place(cmdProcess[0], 2760, 2220, 1680, 480);
    cmdClose = new QPushButton(S("閉じる"), this);
    cmdClose->setObjectName(S("cmdClose"));
    Place(cmdClose, 4620, 2220, 1680, 480);
    connect(cmdProcess[0], &QPushButton::clicked, this, [this]() { Rtn_ShiftMain(); });
    connect(cmdClose, &QPushButton::clicked, this, [this]() { accept(); });

    // Pairs with Rtn_SaveWindowPos in done.
    Rtn_RestoreWindowPos(this);
    lblMeter->clear();
}

void frmShift::LinkSourceTables(const QString& serverDb) {
    plat::jet::Connection cn;
    try {
        cn.OpenPath(gL().gSystemDB);
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
    const QStringList tables{S("紹介状"), S("紹介状追加")};
    for (const QString& t : tables) {
        try {
            cn.DropTable(t);
        } catch (const plat::Error&) {
            // There may be none.
        }
    }
    QString connect = S("MS Access;") + S("DATABASE=(@Name);");
    connect.replace(S("(@Name)"), serverDb);
    for (const QString& t : tables) {
        try {
            cn.CreateLink(t, connect, t);
        } catch (const plat::Error& e) {
            // A failed link is reported and the other table is still tried.
            plat::MsgBox(e.text(), plat::vbExclamation, gL().gMsgTitle);
        }
    }
    cn.Close();
}

void frmShift::Rtn_ShiftMain() {
    LetterState& s = gL();
    const QString flagFile = Rtn_ServerOptionFile();
    // Another workstation may have migrated since this one started.
    if (Rtn_GetIni(flagFile, S("Option"), S("DataShift")).trimmed() == S("1")) {
        // In that case only the flag in memory and the editor's button are brought in line, as
        // after a finished copy, and nothing is copied.
        s.gLetterOptions.DataShift = 1;
        if (frmZudodidaduze* editor = EditorWindow()) editor->cmdShift->hide();
        plat::MsgBox(S("データ移行は既に完了しています。"), plat::vbInformation, s.gMsgTitle);
        accept();
        return;
    }
    // The default button is the second one, No, so Enter alone does not start the copy.
    if (plat::MsgBox(S("ダイナミクスの紹介状からデータを移行します。よろしいですか。") + S("\n") +
                         S("（データが重複するためこの作業は一度しか行えません。）"),
                     plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, s.gMsgTitle) == plat::vbNo)
        return;
    const QString serverDb = Rtn_GetIni(Rtn_BarSettingsFile(), S("System"), S("ServerDB"));
    // The links are renewed before each copy, so they follow the ServerDB entry of the bar
    // settings file as it is now.
    LinkSourceTables(serverDb);
    const ShiftResult r = Rtn_ShiftLetters();
    // opened is false when the database, the query or the transaction failed; the flag then stays
    // unset, so the copy can be tried again.
    if (!r.opened) {
        plat::MsgBox(S("データ移行に失敗しました。") + S("\n") + r.error, plat::vbExclamation, s.gMsgTitle);
        return;
    }
    // The flag is set even when some rows failed; those are only counted in the message, and the
    // flag check above refuses a second copy.
    Rtn_WriteIni(flagFile, S("Option"), S("DataShift"), S("1"));
    s.gLetterOptions.DataShift = 1;
    if (frmZudodidaduze* editor = EditorWindow()) editor->cmdShift->hide();
    QString done = S("データ移行が完了しました。");
    if (r.failed > 0) done += S("\n") + S("移行できなかった紹介状：") + QString::number(r.failed) + S("件");
    plat::MsgBox(done, plat::vbInformation, s.gMsgTitle);
    accept();
}

ShiftResult frmShift::Rtn_ShiftLetters() {
    LetterState& s = gL();
    ShiftResult r;
    plat::jet::Connection db;
    try {
        db.OpenPath(s.gSystemDB);
    } catch (const plat::Error& e) {
        r.error = e.text();
        return r;
    }
    std::unique_ptr<plat::jet::Recordset> src;
    std::unique_ptr<plat::jet::Recordset> dst;
    try {
        // Left Join keeps letters without a 紹介状追加 row, whose added columns come back null.
        // Ordering by chart, date and letter number brings each patient's letters of one day
        // together, which ShiftNumbering needs to count them.
        src = db.OpenRecordset(S("Select 紹介状.*, 紹介状追加.*") + S(" From 紹介状 Left Join 紹介状追加") +
                                   S(" On 紹介状.紹介番号 = 紹介状追加.紹介番号") + S(" Order By 紹介状.カルテ番号, 日付, 紹介状.紹介番号"),
                               plat::jet::adOpenStatic, plat::jet::adLockReadOnly);
        r.rows = src->RecordCount();
        if (r.rows > 0) {
            src->MoveLast();
            src->MoveFirst();
        }
        dst = db.OpenRecordset(kLetterTable, plat::jet::adOpenKeyset, plat::jet::adLockOptimistic);
    } catch (const plat::Error& e) {
        r.error = e.text();
        return r;
    }

    // The window takes no input while it copies (its buttons are off and it cannot be closed);
    // its labels and the bar stay drawn as they are.
    cmdProcess[0]->setEnabled(false);
    cmdClose->setEnabled(false);
    mCopying = true;
    lblMeter->setText(S("紹介状データ移行中・・・"));
    // At least 1: a QProgressBar with range 0..0 shows a busy indicator instead of an empty bar.
    prgMeter->setMaximum(std::max(r.rows, 1));
    prgMeter->setValue(0);
    prgMeter->show();
    QApplication::processEvents();

    const int karteIndex = src->FieldIndex(S("カルテ番号"));
    ShiftNumbering numbering;
    // Taken once, so every migrated letter gets the same RenewDate.
    const QDateTime now = QDateTime(common::Today(), QTime::currentTime());
    int done = 0;
    try {
        // One transaction for the whole copy: a failure outside a row's own try rolls back every
        // row already added.
        db.BeginTrans();
        for (; !src->EOF_(); src->MoveNext()) {
            try {
                const plat::Value karte = src->Field(karteIndex);
                const QString chart = Rtn_FormatKarteNo(karte);
                const plat::Value day = src->Field(S("日付"));
                QDateTime dt;
                QString date;
                // A date value is formatted directly and text is parsed by common::ParseDate;
                // anything else, empty or unparsable, becomes today's date.
                if (day.isDate()) date = day.toDateTime().toString(S("yyyy/MM/dd"));
                else if (common::ParseDate(Rtn_NullToStr(day), &dt)) date = dt.toString(S("yyyy/MM/dd"));
                if (date.isEmpty()) date = common::Today().toString(S("yyyy/MM/dd"));
                const QString key = numbering.Next(chart, date);
                // Thrown inside the row's try, so a chart-day past its 83rd letter counts as one
                // failed row, not a failed copy.
                if (key.isEmpty()) throw plat::Error(plat::err::Overflow, plat::StandardErrorText(plat::err::Overflow));

                QStringList diag;
                // Fifteen pairs ill0/itm0 … ill14/itm14 become the lines of IData3; a pair with
                // neither part adds no line.
                for (int k = 0; k <= 14; ++k) {
                    const QString ill = Field(*src, S("ill") + QString::number(k));
                    const QString itm = DiagnosisDate(Field(*src, S("itm") + QString::number(k)));
                    const QString line = JoinWith(ill, kSpace, itm);
                    if (!line.isEmpty()) diag << line;
                }
                QStringList lines;
                for (int k = 1; k <= 10; ++k) {
                    const QString n = QString::number(k);
                    // Each of dr1 … dr10 is joined with its ds and dt run together, one line each
                    // for IData5.
                    const QString line = JoinWith(Field(*src, S("dr") + n), kSpace, Field(*src, S("ds") + n) + Field(*src, S("dt") + n));
                    if (!line.isEmpty()) lines << line;
                }

                dst->AddNew();
                dst->SetField(S("PersonalID"), chart);
                dst->SetField(S("IDate"), key);
                dst->SetField(S("ReportTitle"), 0);
                dst->SetField(S("IInst1"), Field(*src, S("紹介先1")));
                dst->SetField(S("IInst2"), Field(*src, S("紹介先2")));
                dst->SetField(S("IInst3"), Field(*src, S("紹介先先生")));
                dst->SetField(S("IData1"), Field(*src, S("傷病名")));
                dst->SetField(S("IData2"), Field(*src, S("紹介目的")));
                dst->SetField(S("IData3"), diag.join(kCrLf));
                dst->SetField(S("IData4"), JoinWith(Field(*src, S("治療")), kCrLf, Field(*src, S("検査"))));
                dst->SetField(S("IData5"), lines.join(kCrLf));
                dst->SetField(S("IData6"), Field(*src, S("備考")));
                dst->SetField(S("IData7"), QString());
                dst->SetField(S("RenewUser"), 0);
                dst->SetField(S("RenewDate"), now);
                dst->Update();
                ++r.copied;
            } catch (const plat::Error&) {
                // Guarded, since the failure may come before AddNew, with no new row pending.
                try {
                    dst->CancelUpdate();
                } catch (const plat::Error&) {
                }
                ++r.failed;
            }
            ++done;
            prgMeter->setValue(done);
            // onRow sees the count after each row, copied or failed, while the window still shows
            // the copy.
            if (onRow) onRow(done, r.rows);
            QApplication::processEvents();
        }
        db.CommitTrans();
        r.opened = true;
    } catch (const plat::Error& e) {
        // copied is reset because the rollback removes every row already stored; failed keeps its
        // count.
        db.RollbackTrans();
        r.error = e.text();
        r.copied = 0;
    }
    // These steps run on both paths, so the window is usable again and mCopying is cleared before
    // the result goes back.
    src->Close();
    dst->Close();
    db.Close();
    lblMeter->clear();
    prgMeter->hide();
    mCopying = false;
    cmdProcess[0]->setEnabled(true);
    cmdClose->setEnabled(true);
    return r;
}

void frmShift::done(int r) {
    // During the copy, accept and reject from any source are ignored, so the window stays open and
    // its position is not saved.
    if (mCopying) return;
    Rtn_SaveWindowPos(this);
    QDialog::done(r);
}

void frmShift::closeEvent(QCloseEvent* e) {
    if (mCopying) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void frmShift::keyPressEvent(QKeyEvent* e) {
    // Keys are dropped during the copy, Escape included, which QDialog would turn into reject.
    if (mCopying) return;
    QDialog::keyPressEvent(e);
}

} // namespace letters
