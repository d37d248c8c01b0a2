/*
 * Changes a patient's chart number in the image-filing databases. The user types the old and the
 * new number, and each box shows the matching patient's name from the Dynamics server database
 * when it loses focus. 変更 checks both numbers and asks once, then moves the image cards in the
 * database of each tool keyed S-2-14a whose folder, settings and database are found. ChangeImages
 * handles one database in two passes: it first works out and checks every new ImageID and file
 * name, then renames files and updates rows inside a transaction. If a step fails, Renames moves
 * the files back and the transaction is rolled back. The window's place is restored on
 * construction and saved on close.
 */
#include "bar/bridges/frmKarteNoEditor.h"

#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basRenkei.h"
#include "bar/startup/basToolKey.h"
#include "bar/settings/frmEnv.h"
#include "common/Globals.h"
#include "common/basApi.h"
#include "common/basCommon.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TypedInput.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

const QString kNotInDynamics = QStringLiteral("（ダイナミクスに登録されていません）");

// A chart number without its branch digit as the boxes take it: 1 to 9 digits, so that the
// number followed by 9 still fits the chart-number column; full-width digits count as digits.
constexpr int kChartDigits = 9;
// The text is narrowed before the digit test, so full-width digits pass; the length test runs on
// the text as typed, and the narrowed text keeps that length.
bool IsChartText(const QString& t) {
    if (t.isEmpty() || t.size() > kChartDigits) return false;
    for (QChar c : plat::NarrowTyped(t))
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

void Warn(const QString& text) { plat::MsgBox(text, plat::vbExclamation, common::g().gAppTitle); }

// One image to move: its row, the names before and after, and its DICOM twin.
struct Move {
    // Kept only for reference; the update pass finds each row by walking the recordset in the same
    // order as this list.
    long imageId = 0;      // the row's ImageID before the change
    // A short, because the new ImageID is stored as an int from a 16-bit value; ChangeImages stops
    // with Overflow before any value above 32767 is reached.
    short newId = 0;
    QString fileName;      // the row's FileName
    QString folder;        // FileName without name
    QString name, newName; // empty name: the image file is missing
    bool twin = false;
    // Set only when the row's DicomFlg is 1; derived from name and newName by DicomName.
    QString twinName, twinNewName;
};

// name with every ".jpg" (any letter case) as ".dcm".
QString DicomName(const QString& name) {
    QString out = name;
    // For example, "123_0001.JPG" becomes "123_0001.dcm"; a name without ".jpg" comes back
    // unchanged.
    out.replace(QStringLiteral(".jpg"), QStringLiteral(".dcm"), Qt::CaseInsensitive);
    return out;
}

// The renames done so far, undone in reverse order when the change cannot be completed.
struct Renames {
    std::vector<std::pair<QString, QString>> done;
    // A move is recorded only after it succeeds, so Undo reverses only the moves that really
    // happened.
    void Do(const QString& from, const QString& to) {
        // A failed move is reported as FileExists when the target is already there, otherwise as
        // PermissionDenied, with the target path appended.
        if (!plat::MoveFile(from, to))
            throw plat::Error(plat::FileExists(to) ? plat::err::FileExists : plat::err::PermissionDenied,
                              plat::StandardErrorText(plat::FileExists(to) ? plat::err::FileExists : plat::err::PermissionDenied) +
                                  QStringLiteral(" (") + to + QLatin1Char(')'));
        done.emplace_back(from, to);
    }
    void Undo() noexcept {
        // Moves run newest first, so chained renames unwind correctly; results are not checked,
        // since this runs while another error is already being handled.
        for (auto it = done.rbegin(); it != done.rend(); ++it) plat::MoveFile(it->second, it->first);
        done.clear();
    }
};

// Moves the cards of one image database; raises plat::Error with every file and row as before.
void ChangeImages(plat::jet::Connection& cn, const QString& oldNo, const QString& newNo) {
    // Only cards of group 1 and category 1 are moved; other images of the patient keep their
    // number.
    const QString cards = S(" And GroupID = 1 And CategoryID = 1");
    long last = 0;
    {
        auto rs = cn.OpenRecordset(S("Select ImageID From tblDataImage Where PersonalID = ") + Rtn_SqlText(plat::Value(newNo)) +
                                   cards + S(" Order By ImageID Desc"));
        // last is the highest ImageID the new number already has, or 0 when it has none. For
        // example, with existing IDs up to 5, three moved cards become 6, 7 and 8.
        if (!rs->EOF_()) last = static_cast<long>(Rtn_NullToZero(rs->Field(0)).toLongLong());
    }
    // A keyset, optimistic-lock recordset, so the same rows can be edited in the second pass.
    auto rs = cn.OpenRecordset(S("Select * From tblDataImage Where PersonalID = ") + Rtn_SqlText(plat::Value(oldNo)) + cards +
                                   S(" Order By ImageID"),
                               plat::jet::adOpenKeyset, plat::jet::adLockOptimistic);

    // Every new name and number is checked before anything is touched.
    std::vector<Move> moves;
    for (; !rs->EOF_(); rs->MoveNext()) {
        Move m;
        m.imageId = static_cast<long>(Rtn_NullToZero(rs->Field(S("ImageID"))).toLongLong());
        ++last;
        if (last > 32767) throw plat::Error(plat::err::Overflow, plat::StandardErrorText(plat::err::Overflow));
        m.newId = static_cast<short>(last);
        m.fileName = Rtn_NullToStr(rs->Field(S("FileName")));
        // name stays empty when the file is missing; the row is still moved, but its file is not
        // renamed and its FileName is kept.
        if (!m.fileName.isEmpty() && plat::FileExists(m.fileName)) m.name = plat::WinFileName(m.fileName);
        // When name is empty, folder is the whole FileName.
        m.folder = m.fileName.left(m.fileName.size() - m.name.size());
        const qsizetype p = m.name.indexOf(QLatin1Char('_'));
        // The part before the first underscore is replaced; for example, with newNo 456,
        // "123_0001.jpg" becomes "456_0001.jpg". A name without an underscore gets newNo and an
        // underscore in front of it whole.
        m.newName = newNo + QLatin1Char('_') + m.name.mid(p + 1);
        // A clash with an existing file stops the whole change here, before any file or row is
        // touched.
        if (!m.name.isEmpty() && plat::PathExists(m.folder + m.newName))
            throw plat::Error(plat::err::FileExists, plat::StandardErrorText(plat::err::FileExists) + QStringLiteral(" (") +
                                                         m.folder + m.newName + QLatin1Char(')'));
        m.twin = Rtn_NullToZero(rs->Field(S("DicomFlg"))).toLongLong() == 1;
        if (m.twin) {
            m.twinName = DicomName(m.name);
            m.twinNewName = DicomName(m.newName);
            // The DICOM twin is checked only when it exists; a missing twin is simply not renamed
            // later.
            if (!m.name.isEmpty() && plat::FileExists(m.folder + m.twinName) && plat::PathExists(m.folder + m.twinNewName))
                throw plat::Error(plat::err::FileExists, plat::StandardErrorText(plat::err::FileExists) + QStringLiteral(" (") +
                                                             m.folder + m.twinNewName + QLatin1Char(')'));
        }
        moves.push_back(m);
    }
    // Nothing to move means no transaction is opened and no file is touched.
    if (moves.empty()) return;

    Renames renames;
    cn.BeginTrans();
    try {
        // The recordset is rewound because the first pass left it at EOF; each Move pairs with the
        // row at the same position.
        rs->MoveFirst();
        for (const Move& m : moves) {
            // The renames come before the row edit, so a failed rename leaves this row unedited;
            // the catch below also undoes earlier renames and rolls back the rows.
            if (!m.name.isEmpty() && plat::FileExists(m.folder + m.name)) renames.Do(m.folder + m.name, m.folder + m.newName);
            if (m.twin && !m.name.isEmpty() && plat::FileExists(m.folder + m.twinName))
                renames.Do(m.folder + m.twinName, m.folder + m.twinNewName);
            rs->Edit();
            rs->SetField(S("PersonalID"), plat::Value(newNo));
            rs->SetField(S("ImageID"), plat::Value(static_cast<int>(m.newId)));
            // Only the file-name part takes the new name.
            rs->SetField(S("FileName"), plat::Value(m.name.isEmpty() ? m.fileName : m.folder + m.newName));
            rs->SetField(S("RenewDate"), plat::Value(QDateTime::currentDateTime()));
            rs->Update();
            rs->MoveNext();
        }
        cn.CommitTrans();
    } catch (const plat::Error&) {
        renames.Undo();
        cn.RollbackTrans();
        throw;
    }
}

} // namespace

frmKarteNoEditor::frmKarteNoEditor(std::vector<ToolRecord> tools, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      mTools(std::move(tools)) {
    setObjectName(QStringLiteral("frmKarteNoEditor"));
    setWindowTitle(QStringLiteral(" カルテ番号変更"));
    setModal(true);
    auto* grid = new QGridLayout(this);
    const char* const captions[] = {"変更前のカルテ番号", "変更後のカルテ番号"};
    for (int i = 0; i < 2; ++i) {
        auto* label = new QLabel(S(captions[i]), this);
        label->setObjectName(QStringLiteral("lblThing_%1").arg(i));
        // setMaxLength matches IsChartText's limit, so the box cannot take more than a valid
        // number.
        mTxt[static_cast<size_t>(i)] = new QLineEdit(this);
        mTxt[static_cast<size_t>(i)]->setObjectName(QStringLiteral("txtKateNo_%1").arg(i));
        mTxt[static_cast<size_t>(i)]->setMaxLength(kChartDigits);
        // The filter gives each box its focus-out name lookup and its Enter-to-next-field
        // behaviour.
        mTxt[static_cast<size_t>(i)]->installEventFilter(this);
        // Wide enough for the longest number, so a person sees whose cards are about to move.
        mTxt[static_cast<size_t>(i)]->setMinimumWidth(plat::DigitBoxWidth(mTxt[static_cast<size_t>(i)], kChartDigits));
        plat::ReadAsNarrow(mTxt[static_cast<size_t>(i)]);
        mName[static_cast<size_t>(i)] = new QLabel(this);
        mName[static_cast<size_t>(i)]->setObjectName(QStringLiteral("lblName_%1").arg(i));
        mName[static_cast<size_t>(i)]->setMinimumWidth(220);
        grid->addWidget(label, i * 2, 0);
        grid->addWidget(mTxt[static_cast<size_t>(i)], i * 2, 1);
        grid->addWidget(mName[static_cast<size_t>(i)], i * 2, 2);
    }
    auto* arrow = new QLabel(QStringLiteral("↓"), this);
    arrow->setObjectName(QStringLiteral("imgArrow"));
    arrow->setAlignment(Qt::AlignCenter);
    grid->addWidget(arrow, 1, 1);
    auto* hint = new QLabel(QStringLiteral("（枝番は入力しないで下さい）"), this);
    hint->setObjectName(QStringLiteral("lblThing_2"));
    hint->setStyleSheet(QStringLiteral("color: #800000;"));
    grid->addWidget(hint, 4, 0, 1, 3);
    mUpdate = new QPushButton(QStringLiteral("変更"), this);
    mUpdate->setObjectName(QStringLiteral("cmdUpdate"));
    // Buttons are not auto-default, so Enter in the dialog never presses 変更 by itself.
    mUpdate->setAutoDefault(false);
    mClose = new QPushButton(QStringLiteral("閉じる"), this);
    mClose->setObjectName(QStringLiteral("cmdClose"));
    mClose->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mUpdate);
    buttons->addWidget(mClose);
    grid->addLayout(buttons, 5, 0, 1, 3);
    connect(mUpdate, &QPushButton::clicked, this, [this] { Rtn_KarteNoChange(); });
    connect(mClose, &QPushButton::clicked, this, [this] { close(); });

    // The saved place is restored first; the name labels then start empty until a lookup fills
    // them.
    Rtn_RestoreWindow(this);
    for (QLabel* l : mName) l->clear();
}

bool frmKarteNoEditor::eventFilter(QObject* o, QEvent* e) {
    // Leaving a box looks up the name for that box only.
    if (e->type() == QEvent::FocusOut) {
        for (int i = 0; i < 2; ++i)
            if (o == mTxt[static_cast<size_t>(i)]) Rtn_PatientNameLookup(i);
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (o == mTxt[0]) mTxt[1]->setFocus();
            if (o == mTxt[1]) mUpdate->setFocus();
            // Enter is consumed, so it moves focus from the old box to the new box and then to 変更,
            // but never runs the change.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// Enter never closes the window or presses a button; Esc does not close it either (閉じる and
// the close box do, and they save its place).
void frmKarteNoEditor::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}

void frmKarteNoEditor::closeEvent(QCloseEvent* e) {
    // Saves the place that the constructor restores with Rtn_RestoreWindow.
    Rtn_SaveWindow(this);
    QDialog::closeEvent(e);
}

void frmKarteNoEditor::Rtn_PatientNameLookup(int i) {
    QLabel* label = mName[static_cast<size_t>(i)];
    // Cleared first, so a missing server or an invalid number leaves the label blank rather than
    // showing an older name.
    label->clear();
    const QString& server = gBar().gSetting.ServerDB;
    if (server.isEmpty() || !plat::FileExists(server)) return;
    const QString t = plat::NarrowTyped(mTxt[static_cast<size_t>(i)]->text());
    if (!IsChartText(t)) return;
    std::unique_ptr<plat::jet::Connection> cn;
    try {
        if (!Rtn_DbOpenByKind(cn, S("Dynamics"), server, QString())) return;
        // The database holds chart numbers with a branch digit, so typed 123 searches 1230 to 1239
        // and finds every branch of that patient.
        const QString from = QString::number(t.toLongLong() * 10), to = QString::number(t.toLongLong() * 10 + 9);
        auto rs = cn->OpenRecordset(
            S("Select 患者マスター.*, 患者保険マスター.主保険 From 患者マスター Inner Join 患者保険マスター") +
            S(" On 患者マスター.カルテ番号 = 患者保険マスター.カルテ番号") + S(" Where 患者マスター.カルテ番号 Between ") + from +
            S(" And ") + to + S(" Order By 患者保険マスター.主保険, 患者マスター.カルテ番号 Desc"));
        // The name comes from the first row of that ordering; when there is no row, the
        // not-registered text is shown instead.
        label->setText(rs->EOF_() ? kNotInDynamics : Rtn_NullToStr(rs->Field(S("氏名"))));
        rs->Close();
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e, &cn);
    }
}

void frmKarteNoEditor::Rtn_KarteNoChange() {
    const QString& server = gBar().gSetting.ServerDB;
    // Without a server file nothing can be changed; the window closes before the settings dialog
    // opens.
    if (server.isEmpty() || !plat::FileExists(server)) {
        Warn(S("ダイナミクスのサーバーファイルが見つかりません。\n先にダイナミクスの設定を行ってください。"));
        close();
        ShowEnvOptionsModal();
        return;
    }
    const QString oldNo = plat::NarrowTyped(mTxt[0]->text()), newNo = plat::NarrowTyped(mTxt[1]->text());
    struct Check {
        bool failed;
        const char* message;
        int focus;
    };
    // The checks run in this order and only the first failure is reported, with focus on its box.
    // For example, equal valid numbers pass the first four checks and fail the fifth, with focus
    // on the old number.
    const Check checks[] = {
        {oldNo.isEmpty(), "変更前のカルテ番号を入力して下さい。", 0},
        {!IsChartText(oldNo), "変更前のカルテ番号が不正です。", 0},
        {newNo.isEmpty(), "変更後のカルテ番号を入力して下さい。", 1},
        {!IsChartText(newNo), "変更後のカルテ番号が不正です。", 1},
        {oldNo == newNo, "同じカルテ番号を指定しています。", 0},
    };
    for (const Check& c : checks) {
        if (!c.failed) continue;
        Warn(S(c.message));
        mTxt[static_cast<size_t>(c.focus)]->setFocus();
        return;
    }
    // Default button 2 makes No the answer to a stray Enter, since the change cannot be undone.
    if (plat::MsgBox(S("カルテ番号を一括で変更します。\n一度実行すると元には戻せません。よろしいですか。"),
                     plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, S("Lumora")) != plat::vbYes)
        return;
    // Lets pending events run, so the confirmation box is gone from the screen before the
    // databases are worked on.
    plat::DoEvents();

    for (const ToolRecord& tool : mTools) {
        if (tool.Key != QLatin1String("S-2-14a")) continue;
        QString folder;
        // A tool whose folder cannot be found, whose database file is missing or whose connection
        // fails is skipped.
        if (!Rtn_GetToolFolder(tool.Key, false, &folder)) continue;
        const QString ini = folder + QLatin1Char('\\') + Rtn_ImageFilingToolIni();
        // The database path is the ini's DBPath and DBName joined as they are, with no separator
        // added.
        const QString db = Rtn_GetIni(ini, S("Connection"), S("DBPath")) + Rtn_GetIni(ini, S("Connection"), S("DBName"));
        if (!plat::FileExists(db)) continue;
        std::unique_ptr<plat::jet::Connection> cn;
        if (!Rtn_DbOpenByKind(cn, S("S-2-14a"), db, Rtn_GetIni(ini, S("Connection"), S("PassWord")))) continue;
        try {
            // The cards are moved only when Rtn_GetToolFolder finds no folder for S-0-203.
            if (!Rtn_GetToolFolder(S("S-0-203"), false)) ChangeImages(*cn, oldNo, newNo);
            Rtn_DbClose(cn);
        } catch (const plat::Error& e) {
            Rtn_ErrorRollbackEnd(e, &cn);
        }
    }
    plat::MsgBox(S("カルテ番号の変更が完了しました。"), plat::vbInformation, common::g().gAppTitle);
}

void ShowKarteNoEditorModal(const std::vector<ToolRecord>& tools) {
    // Parented to the active window and run by exec, so the call returns only after the dialog is
    // closed.
    frmKarteNoEditor w(tools, QApplication::activeWindow());
    w.exec();
}
