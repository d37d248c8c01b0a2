/*
 * Runs the referral-letter editor window. It builds the controls at design positions in twips and
 * loads the clinic, doctor and destination lists from the letter database. It lists the letters of
 * a patient's family in a grid, shows one letter in six text boxes, and saves, copies, deletes,
 * prints or exports it. Fills made by code set mFilling so change handlers do not mark the letter
 * dirty, and set gSuppressRowChange so row moves made by code do not reload a letter. mDirty
 * guards the actions that would lose edits; a 10-second timer follows the bar's patient unless a
 * press or dialog is busy (mBusy through BusyScope).
 */
#include "letters/editor/frmZudodidaduze.h"

#include "common/basApi.h"
#include "common/basCommon.h"
#include "common/basDate.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "letters/editor/basComboSet.h"
#include "letters/editor/basDynaInfo.h"
#include "letters/editor/basDynaPanel.h"
#include "letters/editor/basDynaRead.h"
#include "letters/editor/basLetter.h"
#include "letters/editor/basMain.h"
#include "letters/editor/basRegist.h"
#include "letters/output/basPrint.h"
#include "letters/output/frmDestination.h"
#include "letters/output/frmEnv.h"
#include "letters/output/frmShift.h"
#include "platform/AfterFirstPaint.h"
#include "platform/Dialogs.h"
#include "platform/Grid.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/TypedInput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QSignalBlocker>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace letters {

namespace {

// A UTF-8 literal as QString, for the Japanese captions and messages.
QString S(const char* s) { return QString::fromUtf8(s); }

// Colours are long values in BGR order; plat::BgrToRgb converts them before use. kOtherBranch is
// the text colour of list rows that belong to another family member.
constexpr long kWhite = 0xFFFFFF;
constexpr long kGrey = 0xE0E0E0;
constexpr long kOrange = 0x80FF;
constexpr long kLightBlue = 0xFFC0C0;
constexpr long kOtherBranch = 0x40C0;

const QString kLose = S("編集したデータは失われます。よろしいですか。");
const QString kSaveFirst = S("先にデータを保存して下さい。");

// The window EditorWindow returns; the QPointer turns null once the window is deleted, which
// WA_DeleteOnClose does on close.
QPointer<frmZudodidaduze>& Current() {
    static QPointer<frmZudodidaduze> w;
    return w;
}

// Every design number in this file is in twips; this converts one to pixels.
int Px(double twips) { return plat::TwipsToPixels(twips); }

void Place(QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

// A palette set anew makes the style draw the control again into new pixmaps, which it keeps
// under the palette's new key: a background is only set when it changes.
constexpr QPalette::ColorRole kBackRoles[] = {QPalette::Window, QPalette::Base, QPalette::Button};
// The three groups checked by SetBack, so a colour holds whether the window is active, inactive or
// the control is disabled.
constexpr QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

void SetBack(QWidget* w, long bgr) {
    const QColor c = QColor::fromRgb(plat::BgrToRgb(bgr));
    QPalette p = w->palette();
    // A widget without auto-fill never counts as the same, so its first call always sets the
    // palette.
    bool same = w->autoFillBackground();
    for (const QPalette::ColorGroup g : kGroups)
        for (const QPalette::ColorRole r : kBackRoles) same = same && p.color(g, r) == c;
    // All nine group and role pairs already hold the colour: a repeated call with the same colour
    // makes no new palette.
    if (same) return;
    for (const QPalette::ColorRole r : kBackRoles) p.setColor(r, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The background of a control whose colour follows its enabled state: white while enabled,
// grey while disabled. One palette holds both and is set once, so that the state changes of
// every patient shown never make new palettes.
void SetEnabledBack(QWidget* w, long enabledBgr, long disabledBgr) {
    const QColor on = QColor::fromRgb(plat::BgrToRgb(enabledBgr)), off = QColor::fromRgb(plat::BgrToRgb(disabledBgr));
    QPalette p = w->palette();
    // Same only when enabled groups hold the enabled colour and the disabled group holds the
    // disabled one, for all three roles.
    bool same = w->autoFillBackground();
    for (const QPalette::ColorRole r : kBackRoles)
        same = same && p.color(QPalette::Active, r) == on && p.color(QPalette::Inactive, r) == on && p.color(QPalette::Disabled, r) == off;
    if (same) return;
    for (const QPalette::ColorRole r : kBackRoles) {
        p.setColor(QPalette::Active, r, on);
        p.setColor(QPalette::Inactive, r, on);
        p.setColor(QPalette::Disabled, r, off);
    }
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// The reverse of BgrToRgb for the Window colour: red in the low byte, blue in the high one; pure
// red gives 0x0000FF. It gives picExtend the form's own background.
long BackOf(const QWidget* w) {
    const QColor c = w->palette().color(QPalette::Window);
    return static_cast<long>(c.red()) | (static_cast<long>(c.green()) << 8) | (static_cast<long>(c.blue()) << 16);
}

// A boxed coloured frame placed behind an input as its border and backdrop.
QFrame* Shape(QWidget* parent, const QString& name, long bgr) {
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setFrameShape(QFrame::Box);
    f->setLineWidth(1);
    SetBack(f, bgr);
    return f;
}

// Names of array controls as base_index, the form that Rtn_GetActiveControlName strips back to the
// base.
QString N(const char* base, int index) { return S(base) + QLatin1Char('_') + QString::number(index); }

// Design geometry of the six letter boxes: box top/height, frame top/height, side label top/height.
struct BoxGeometry {
    // All values are twips inside picMain; the text box sits inside its frame, and the side label
    // sits over the header column.
    int boxTop, boxHeight, frameTop, frameHeight, sideTop, sideHeight;
};
// Entries follow txtIData 0..5; box 3 is the tall one. Each frame starts 15 twips above the end of
// the one before it (735 then 720), so neighbouring frames share their border line.
constexpr BoxGeometry kBoxes[6] = {{135, 465, 0, 735, 90, 555},      {855, 465, 720, 735, 810, 555},
                                   {1575, 735, 1440, 1005, 1530, 825}, {2565, 3615, 2430, 3885, 2520, 3705},
                                   {6435, 735, 6300, 1005, 6390, 825}, {7425, 1320, 7290, 1590, 7380, 1410}};
// Header caption labels: box of each label.
constexpr int kLabelBox[10] = {0, 1, 2, 2, 2, 3, 3, 3, 4, 5};
// Boxes 2 and 3 carry three caption lines each, the others one, matching kLabelBox.
const char* const kHeaderCaptions[10] = {"傷病名", "紹介目的", "既往歴", "及び", "家族歴", "症状・治療経過", "及び", "検査結果",
                                         "現在の処方", "備考"};

// A caption index outside 0..9 falls back to box 0.
int LabelToBox(int index) { return index >= 0 && index < 10 ? kLabelBox[index] : 0; }

// Date-box text as a letter key: "yyyy/mm/dd", or "yyyy/mm/dd hh:nn" when the time is not 00:00.
QString KeyForm(const QString& text) {
    // A text that is no date is kept as typed, so the later checks see what was typed.
    QDateTime dt;
    if (!common::ParseDate(text, &dt)) return text;
    return common::FormatDateTime(dt, dt.time() == QTime(0, 0) ? S("yyyy/mm/dd") : S("yyyy/mm/dd hh:nn"));
}

// Texts are stored with CR LF line ends; the boxes hold LF.
QString ToBox(QString t) { return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
// The inverse of ToBox: a stored text with only CR LF line ends comes back unchanged after both.
QString FromBox(QString t) { return t.replace(QLatin1Char('\n'), QStringLiteral("\r\n")); }

// The day comes from common::Today and the time from the clock.
QDateTime Now() { return QDateTime(common::Today(), QTime::currentTime()); }

// The chart number of the box, or -1 with the message shown: 1 to 10 ASCII digits, at most 2147483647.
long ChartNumber(const QString& text) {
    QString t = text;
    // Hyphens are dropped first, so a number typed with a hyphen counts as its digits.
    t.remove(QLatin1Char('-'));
    // Up to 10 digits are allowed; any 10-digit number above 2147483647, such as ten nines, still
    // gives -1 below.
    bool ok = !t.isEmpty() && t.size() <= 10;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) ok = false;
    const long long n = ok ? t.toLongLong() : -1;
    if (!ok || n > 2147483647LL) return -1;
    return static_cast<long>(n);
}

} // namespace

// A label with click and double-click; a double-click comes after its first click.
class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Either callback may be empty; an empty one is skipped.
    std::function<void()> onClick, onDblClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Only a release inside the label counts, so pressing and dragging out of it is no click.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick) onClick();
        QLabel::mouseReleaseEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // Qt delivers press, release, double-click and release, so onClick has already run for the
        // first click when onDblClick runs.
        if (e->button() == Qt::LeftButton && onDblClick) onDblClick();
        QLabel::mouseDoubleClickEvent(e);
    }
};

// Marks the window busy (a press, a box) for the follow timer.
class BusyScope {
public:
    // A counter rather than a flag, so nested presses (print calling save) keep the window busy
    // until the outermost one ends.
    explicit BusyScope(frmZudodidaduze* f) : f_(f) { ++f_->mBusy; }
    ~BusyScope() { --f_->mBusy; }

private:
    frmZudodidaduze* f_;
};

// Without a failure pointer a placement error ends the program at once; with one it is stored, and
// LoadDataAfterPaint ends the program with it after the first paint.
void Rtn_RestoreWindowPos(QWidget* w, std::unique_ptr<plat::Error>* failure) {
    try {
        Rtn_RestoreWindow(w, Rtn_LetterSettingsFile(), QStringList());
    } catch (const plat::Error& e) {
        if (!failure) Rtn_ErrorEnd(e);
        *failure = std::make_unique<plat::Error>(e);
    }
}

void Rtn_SaveWindowPos(QWidget* w) { Rtn_SaveWindow(w, Rtn_LetterSettingsFile()); }

// The window has a fixed size of 18450 × 11970 twips; every control is placed absolutely inside
// it.
frmZudodidaduze::frmZudodidaduze(QWidget* parent) : QWidget(parent) {
    setObjectName(S("frmZudodidaduze"));
    setWindowTitle(S("紹介状"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Px(18450), Px(11970));
    Build();
}

frmZudodidaduze::~frmZudodidaduze() = default;

void frmZudodidaduze::Build() {
    auto label = [](QWidget* parent, const QString& name, const QString& text) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(name);
        return l;
    };
    // Patient.
    const char* const heads[6] = {"カルテ番号", "氏名", "フリガナ", "性別", "生年月日", "年齢"};
    const int headX[6] = {135, 1800, 4600, 7400, 8400, 10000};
    const int headW[6] = {1500, 2700, 2700, 900, 1500, 900};
    for (int i = 0; i < 6; ++i) {
        lblInfoH[static_cast<size_t>(i)] = label(this, N("lblInfoH", i), S(heads[i]));
        Place(lblInfoH[static_cast<size_t>(i)], headX[i], 120, headW[i], 270);
        lblInfo[static_cast<size_t>(i)] = label(this, N("lblInfo", i), QString());
        // Tag values beginning with Inp (any case, so InpKey too) mark the controls that
        // Rtn_ClearInputs empties.
        lblInfo[static_cast<size_t>(i)]->setProperty("Tag", S("Inp"));
        // Label 0 holds the family base number and stays hidden; the follow timer compares it with
        // the bar's KarteNo.
        if (i > 0) {
            Place(lblInfo[static_cast<size_t>(i)], headX[i], 420, headW[i], 390);
            lblInfo[static_cast<size_t>(i)]->setFrameShape(QFrame::StyledPanel);
        }
    }
    lblInfo[0]->hide();
    shpPersonalID = Shape(this, S("shpPersonalID"), kWhite);
    Place(shpPersonalID, 120, 405, 1530, 420);
    txtPersonalID = new QLineEdit(this);
    txtPersonalID->setObjectName(S("txtPersonalID"));
    txtPersonalID->setMaxLength(10);
    txtPersonalID->setProperty("Tag", S("InpKey"));
    // The input method is off for the digits of the chart number and, below, of the date.
    txtPersonalID->setAttribute(Qt::WA_InputMethodEnabled, false);
    plat::ReadAsNarrow(txtPersonalID);
    Place(txtPersonalID, 135, 420, 1500, 390);

    // Letter date.
    Place(label(this, S("lblIDateH"), S("日付")), 135, 930, 700, 270);
    // The orange marker that Rtn_ShowLetter shows while the new-letter row is selected.
    shpNewData = Shape(this, S("shpNewData"), kOrange);
    Place(shpNewData, 900, 930, 1500, 270);
    lblNewData = label(this, S("lblNewData"), S("新規データ"));
    lblNewData->setAlignment(Qt::AlignCenter);
    Place(lblNewData, 900, 930, 1500, 270);
    shpNewData->hide();
    lblNewData->hide();
    shpIDate = Shape(this, S("shpIDate"), kWhite);
    Place(shpIDate, 120, 1215, 2130, 420);
    txtIDate = new QLineEdit(this);
    txtIDate->setObjectName(S("txtIDate"));
    txtIDate->setMaxLength(20);
    txtIDate->setProperty("Tag", S("Inp"));
    txtIDate->setAttribute(Qt::WA_InputMethodEnabled, false);
    plat::ReadAsNarrow(txtIDate);
    Place(txtIDate, 135, 1230, 2100, 390);
    // The picker and txtIDate are kept in step by the signal handlers below, with mFilling
    // breaking the loop between them.
    dtpIDate = new QDateEdit(this);
    dtpIDate->setObjectName(S("dtpIDate"));
    dtpIDate->setCalendarPopup(true);
    dtpIDate->setDisplayFormat(S("yyyy/MM/dd"));
    plat::ReadAsNarrow(dtpIDate);
    Place(dtpIDate, 2300, 1230, 1650, 390);

    // Destination.
    lblIInst = label(this, S("lblIInst"), S("紹介先医療機関"));
    Place(lblIInst, 4050, 930, 3000, 270);
    shpIInst = Shape(this, S("shpIInst"), kWhite);
    Place(shpIInst, 4035, 1215, 7580, 420);
    const int comboX[3] = {4050, 7500, 9600};
    const int comboW[3] = {3350, 2000, 2000};
    for (int i = 0; i < 3; ++i) {
        auto* c = new QComboBox(this);
        c->setObjectName(N("cboIInst", i));
        c->setEditable(true);
        // Typed texts are not added as items; adding a destination to the lists is done by
        // cmdRegist.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setProperty("Tag", S("Inp"));
        Place(c, comboX[i], 1230, comboW[i], 390);
        cboIInst[static_cast<size_t>(i)] = c;
    }
    cmdRegist = new QPushButton(S("紹介先登録"), this);
    cmdRegist->setObjectName(S("cmdRegist"));
    Place(cmdRegist, 11700, 780, 1050, 420);
    cmdEnvelope = new QPushButton(S("封筒印刷"), this);
    cmdEnvelope->setObjectName(S("cmdEnvelope"));
    Place(cmdEnvelope, 11700, 1230, 1050, 420);

    // Title and honorific.
    picHeader = new QWidget(this);
    picHeader->setObjectName(S("picHeader"));
    Place(picHeader, 12850, 60, 3800, 1650);
    fraReportTitle = new QGroupBox(S("見出し"), picHeader);
    fraReportTitle->setObjectName(S("fraReportTitle"));
    Place(fraReportTitle, 0, 0, 3800, 780);
    const char* const titles[3] = {"提供書", "報告書", "御返事"};
    for (int i = 0; i < 3; ++i) {
        auto* o = new QRadioButton(S(titles[i]), fraReportTitle);
        o->setObjectName(N("optReportTitle", i));
        o->setProperty("Tag", S("Inp"));
        Place(o, 120 + i * 1200, 330, 1150, 360);
        optReportTitle[static_cast<size_t>(i)] = o;
    }
    fraSuffix = new QGroupBox(S("敬称"), picHeader);
    fraSuffix->setObjectName(S("fraSuffix"));
    Place(fraSuffix, 0, 840, 3800, 780);
    const char* const suffixes[4] = {"御侍史", "侍史", "先生", "様"};
    // Each option as wide as its label, the four spread with even gaps over the frame.
    const int suffixLeft[4] = {120, 1260, 2205, 3150}, suffixWidth[4] = {1000, 800, 800, 600};
    for (int i = 0; i < 4; ++i) {
        auto* o = new QRadioButton(S(suffixes[i]), fraSuffix);
        o->setObjectName(N("optSuffix", i));
        Place(o, suffixLeft[i], 330, suffixWidth[i], 360);
        optSuffix[static_cast<size_t>(i)] = o;
    }

    // Doctor, options and migration.
    lblDoctor = label(this, S("lblDoctor"), S("医師"));
    Place(lblDoctor, 16750, 120, 1600, 270);
    shpDoctor = Shape(this, S("shpDoctor"), kWhite);
    Place(shpDoctor, 16735, 405, 1630, 420);
    cboDoctor = new QComboBox(this);
    cboDoctor->setObjectName(S("cboDoctor"));
    Place(cboDoctor, 16750, 420, 1600, 390);
    cmdEnv = new QPushButton(S("環境設定"), this);
    cmdEnv->setObjectName(S("cmdEnv"));
    Place(cmdEnv, 16750, 870, 1600, 390);
    cmdShift = new QPushButton(S("データ移行"), this);
    cmdShift->setObjectName(S("cmdShift"));
    Place(cmdShift, 16750, 1290, 1600, 390);

    // Letter list.
    grdMatrixD = new plat::Grid(this);
    grdMatrixD->setObjectName(S("grdMatrixD"));
    Place(grdMatrixD, 135, 1755, 2310, 9420);
    QFont small = grdMatrixD->font();
    small.setPixelSize(10);
    grdMatrixD->setFont(small);
    // A hidden box holding the last row shown, used to put the selection back when the person
    // declines to lose edits.
    txtCurrentRow = new QLineEdit(this);
    txtCurrentRow->setObjectName(S("txtCurrentRow"));
    txtCurrentRow->hide();

    BuildTextArea();

    // Side panel (the Dynamics data of the family).
    picDynaInfo = new QFrame(this);
    picDynaInfo->setObjectName(S("picDynaInfo"));
    static_cast<QFrame*>(picDynaInfo)->setFrameShape(QFrame::StyledPanel);
    Place(picDynaInfo, 12600, 1755, 5775, 8745);
    // The panel gets the target text box (the number clamped to 0..5, so any text in txtHeaderM2
    // still gives a box) and whether the form is loading.
    mPanel = new DynaPanel(
        picDynaInfo, [this]() { return txtIData[static_cast<size_t>(std::clamp(TargetBox(), 0, 5))]; },
        [this]() { return mLoading; });

    // Extra doctor panel of the second layout.
    picExtend = new QWidget(this);
    picExtend->setObjectName(S("picExtend"));
    Place(picExtend, 11745, 855, 5000, 870);
    txtExIInst = new QPlainTextEdit(picExtend);
    txtExIInst->setObjectName(S("txtExIInst"));
    txtExIInst->setProperty("Tag", S("Inp"));
    Place(txtExIInst, 0, 0, 2450, 870);
    lstExIInst = new QListWidget(picExtend);
    lstExIInst->setObjectName(S("lstExIInst"));
    Place(lstExIInst, 2550, 0, 2450, 870);
    picExtend->hide();

    // Button bar.
    picButton = new QWidget(this);
    picButton->setObjectName(S("picButton"));
    Place(picButton, 945, 11340, 11625, 510);
    // The row of commands stays in view when the window is smaller than its design and scrolls.
    Rtn_SetCommandRow(this, picButton, Px(11340));
    const char* const bar[8][2] = {{"cmdCalculation", "提供料算定"}, {"cmdSave", "保存"},   {"cmdCopy", "コピー"},
                                   {"cmdDelete", "削除"},           {"cmdPrint", "印刷"},  {"cmdExport", "Excel出力"},
                                   {"cmdClear", "クリア"},          {"cmdClose", "閉じる"}};
    QPushButton** targets[8] = {&cmdCalculation, &cmdSave, &cmdCopy, &cmdDelete, &cmdPrint, &cmdExport, &cmdClear, &cmdClose};
    for (int i = 0; i < 8; ++i) {
        auto* b = new QPushButton(S(bar[i][1]), picButton);
        b->setObjectName(S(bar[i][0]));
        // Buttons are 1395 twips wide at a pitch of 1455, leaving 60-twip gaps.
        Place(b, i * 1455, 0, 1395, 510);
        *targets[i] = b;
    }
    chkOption = new QCheckBox(S("帳票の枠線を自動的に伸縮させる"), this);
    chkOption->setObjectName(S("chkOption_0"));
    Place(chkOption, 6840, 10800, 4500, 300);
    // The check box lies over the picMain area and is raised to stay visible above it.
    chkOption->raise();

    timTimer = new QTimer(this);
    timTimer->setObjectName(S("timTimer"));
    // The follow check runs every 10 seconds once the load has finished.
    timTimer->setInterval(10000);

    // Events.
    connect(txtIDate, &QLineEdit::textChanged, this, [this](const QString& t) {
        // Fills made by code do not count as edits and do not move the picker.
        if (mFilling) return;
        SetDirty();
        QDateTime dt;
        if (common::ParseDate(t, &dt)) {
            // Setting the picker with mFilling on keeps its dateChanged handler from writing the
            // date back over the typed text and its time.
            const bool was = mFilling;
            mFilling = true;
            dtpIDate->setDate(dt.date());
            mFilling = was;
        }
    });
    connect(txtIDate, &QLineEdit::editingFinished, this, [this]() {
        QDateTime dt;
        if (!common::ParseDate(txtIDate->text(), &dt)) return;
        // Once the typed text parses it is rewritten in key form; the setText counts as an edit
        // through textChanged. Text that does not parse stays as typed.
        const QString f = KeyForm(txtIDate->text());
        if (f != txtIDate->text()) txtIDate->setText(f);
    });
    connect(dtpIDate, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (mFilling) return;
        // A date chosen in the picker replaces the text with yyyy/mm/dd, dropping any time.
        txtIDate->setText(common::FormatDateTime(QDateTime(d, QTime(0, 0)), S("yyyy/mm/dd")));
    });
    for (int i = 0; i < 6; ++i) {
        connect(txtIData[static_cast<size_t>(i)], &QPlainTextEdit::textChanged, this, [this]() {
            if (!mFilling) SetDirty();
        });
    }
    connect(txtExIInst, &QPlainTextEdit::textChanged, this, [this]() {
        if (!mFilling) SetDirty();
    });
    for (int i = 0; i < 3; ++i) {
        QComboBox* c = cboIInst[static_cast<size_t>(i)];
        connect(c, &QComboBox::activated, this, [this, i, c](int item) {
            // A typed text that matches an item is taken up as the box loses the focus: that is
            // no choice from the list, and no edit.
            if (!c->hasFocus() && !(c->view() && c->view()->isVisible())) return;
            cboIInst_Click(i, item);
        });
        // A remembered list choice is dropped as soon as the text no longer equals that item.
        // Emptying the institution or department also refills the lists below it without that
        // filter.
        connect(c, &QComboBox::editTextChanged, this, [this, i, c](const QString& t) {
            if (mFilling) return;
            const int chosen = mChosen[static_cast<size_t>(i)];
            if (chosen >= 0 && (chosen >= c->count() || c->itemText(chosen) != t)) mChosen[static_cast<size_t>(i)] = -1;
            SetDirty();
            if (t.isEmpty()) Rtn_RefillDestCombos(static_cast<short>(i));
        });
    }
    for (int i = 0; i < 3; ++i) {
        connect(optReportTitle[static_cast<size_t>(i)], &QRadioButton::clicked, this, [this, i]() {
            // Only a person's click counts; choosing 御返事 (index 2) may put in the reply text.
            if (mShowingLetter || mFilling) return;
            SetDirty();
            if (i == 2) ReplyTemplate();
        });
    }
    for (int i = 0; i < 4; ++i) {
        // The honorific is no part of the letter: it is written to the settings file and the
        // options at once, except while loading or filling.
        connect(optSuffix[static_cast<size_t>(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            if (!on || mLoading || mFilling) return;
            Rtn_WriteIni(Rtn_LetterSettingsFile(), S("Option"), S("Suffix"), QString::number(i));
            gL().gLetterOptions.Suffix = static_cast<short>(i);
        });
    }
    // Like the honorific, the option is written to the settings file at once and ignored while
    // loading.
    connect(chkOption, &QCheckBox::toggled, this, [this](bool on) {
        if (mLoading) return;
        Rtn_WriteIni(Rtn_LetterSettingsFile(), S("Option"), S("Elasticity"), on ? S("1") : S("0"));
        gL().gLetterOptions.Elasticity = on ? 1 : 0;
    });
    connect(grdMatrixD, &plat::Grid::rowChanged, this, [this](int row) { grdMatrixD_RowChange(row); });
    connect(cmdSave, &QPushButton::clicked, this, [this]() { cmdSave_Click(); });
    connect(cmdPrint, &QPushButton::clicked, this, [this]() { cmdPrint_Click(); });
    connect(cmdExport, &QPushButton::clicked, this, [this]() { cmdExport_Click(); });
    connect(cmdCopy, &QPushButton::clicked, this, [this]() { cmdCopy_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this]() { cmdDelete_Click(); });
    connect(cmdClear, &QPushButton::clicked, this, [this]() { cmdClear_Click(); });
    connect(cmdClose, &QPushButton::clicked, this, [this]() { close(); });
    connect(cmdEnv, &QPushButton::clicked, this, [this]() { cmdEnv_Click(); });
    connect(cmdRegist, &QPushButton::clicked, this, [this]() { cmdRegist_Click(); });
    connect(cmdCalculation, &QPushButton::clicked, this, [this]() { cmdCalculation_Click(); });
    connect(cmdEnvelope, &QPushButton::clicked, this, [this]() { cmdEnvelope_Click(); });
    connect(cmdShift, &QPushButton::clicked, this, [this]() { cmdShift_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this]() { cmdHelp_Click(); });
    connect(timTimer, &QTimer::timeout, this, [this]() { timTimer_Timer(); });
    connect(lstExIInst, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { lstExIInst_DblClick(); });

    // The window sees the keys before its controls.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

// Builds the six letter boxes with their headers and captions, the zoom panel and the full-view
// strip inside picMain.
void frmZudodidaduze::BuildTextArea() {
    picMain = new QWidget(this);
    picMain->setObjectName(S("picMain"));
    Place(picMain, 2610, 1755, 9915, 9420);
    for (int i = 0; i < 6; ++i) {
        const BoxGeometry& g = kBoxes[i];
        // Box 3's header starts orange because txtHeaderM2 starts at 3, making it the first target
        // box.
        QFrame* header = Shape(picMain, N("shpHeaderM", i), i == 3 ? kOrange : kLightBlue);
        Place(header, 0, g.frameTop, 1635, g.frameHeight);
        shpHeaderM[static_cast<size_t>(i)] = header;
        QFrame* frame = Shape(picMain, N("shpIData", i), kWhite);
        Place(frame, 1620, g.frameTop, 8295, g.frameHeight);
        shpIData[static_cast<size_t>(i)] = frame;
        auto* box = new QPlainTextEdit(picMain);
        box->setObjectName(N("txtIData", i));
        box->setFrameShape(QFrame::NoFrame);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        box->setTabChangesFocus(true);
        box->setProperty("Tag", S("Inp"));
        Place(box, 1710, g.boxTop, 8115, g.boxHeight);
        txtIData[static_cast<size_t>(i)] = box;
        // The side label covers the header column and lets the frame's colour show; a click makes
        // its box the target, and a double-click zooms it.
        auto* side = new ClickLabel(picMain);
        side->setObjectName(N("lblHeaderM2", i));
        side->setAttribute(Qt::WA_TranslucentBackground);
        Place(side, 90, g.sideTop, 1455, g.sideHeight);
        side->onClick = [this, i]() { SelectTargetBox(i); };
        side->onDblClick = [this, i]() { Rtn_ZoomText(static_cast<short>(i)); };
        lblHeaderM2[static_cast<size_t>(i)] = side;
    }
    // Stacks the caption lines of one box 270 twips apart; for box 2 the three lines start at
    // 1575, 1845 and 2115.
    int nth[6] = {0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 10; ++k) {
        const int box = kLabelBox[k];
        auto* l = new ClickLabel(S(kHeaderCaptions[k]), picMain);
        l->setObjectName(N("lblHeaderM", k));
        l->setAlignment(Qt::AlignCenter);
        Place(l, 0, kBoxes[box].boxTop + 270 * nth[box]++, 1635, 195);
        l->onClick = [this, k]() { SelectTargetBox(LabelToBox(k)); };
        l->onDblClick = [this, k]() { Rtn_ZoomText(static_cast<short>(LabelToBox(k))); };
        lblHeaderM[static_cast<size_t>(k)] = l;
    }
    // A hidden box whose text is the target box number, read by TargetBox.
    txtHeaderM2 = new QLineEdit(S("3"), picMain);
    txtHeaderM2->setObjectName(S("txtHeaderM2"));
    txtHeaderM2->hide();

    // Zoom caption panel and the "全体表示" strip.
    picHeaderZ = new QWidget(picMain);
    picHeaderZ->setObjectName(S("picHeaderZ"));
    Place(picHeaderZ, 15, 15, 1635, 8880);
    shpHeaderZ[1] = Shape(picHeaderZ, S("shpHeaderZ_1"), kOrange);
    Place(shpHeaderZ[1], 0, 0, 1635, 8880);
    lblHeaderZ2[1] = new ClickLabel(picHeaderZ);
    lblHeaderZ2[1]->setObjectName(S("lblHeaderZ2_1"));
    Place(lblHeaderZ2[1], 90, 90, 1455, 8700);
    // The three caption lines of the zoomed box, filled by Rtn_ZoomText.
    for (int k = 1; k <= 3; ++k) {
        auto* l = new ClickLabel(picHeaderZ);
        l->setObjectName(N("lblHeaderZ", k));
        l->setAlignment(Qt::AlignCenter);
        Place(l, 0, 135 + 270 * (k - 1), 1635, 195);
        lblHeaderZ[static_cast<size_t>(k)] = l;
    }
    picHeaderZ->hide();
    shpHeaderZ[0] = Shape(picMain, S("shpHeaderZ_0"), kLightBlue);
    Place(shpHeaderZ[0], 0, 8955, 1635, 465);
    lblHeaderZ2[0] = new ClickLabel(picMain);
    lblHeaderZ2[0]->setObjectName(S("lblHeaderZ2_0"));
    Place(lblHeaderZ2[0], 45, 9000, 1545, 375);
    lblHeaderZ[0] = new ClickLabel(S("全体表示"), picMain);
    lblHeaderZ[0]->setObjectName(S("lblHeaderZ_0"));
    lblHeaderZ[0]->setAlignment(Qt::AlignCenter);
    Place(lblHeaderZ[0], 0, 9090, 1635, 195);
    // A double-click on any zoom caption or on the full-view strip returns to the view of all six
    // boxes.
    for (ClickLabel* l : lblHeaderZ) l->onDblClick = [this]() { Rtn_ZoomText(-1); };
    for (ClickLabel* l : lblHeaderZ2) l->onDblClick = [this]() { Rtn_ZoomText(-1); };
    cmdHelp = new QPushButton(S("?"), picMain);
    cmdHelp->setObjectName(S("cmdHelp_0"));
    Place(cmdHelp, 1665, 9090, 330, 330);
    picHeaderZ->raise();
}

// True when the installation's second-layout code matches this clinic.
bool frmZudodidaduze::SecondLayout() const { return ClinicCodeMatches(gL().gInstall.SecondLayoutCode); }

void frmZudodidaduze::SetDirty() { mDirty = true; }

// ---- Load and close ------------------------------------------------------------------

void frmZudodidaduze::Form_Load() {
    // Runs once, from the first show or from ShowEditorWindow; mLoaded keeps showEvent from
    // running it again.
    LetterState& s = gL();
    Current() = this;
    // The load is split only when ShowEditorWindow gave a step to run before the data.
    const bool dataLater = static_cast<bool>(mBeforeData);
    // 1. Placement, inputs, the zoom panel.
    Rtn_RestoreWindowPos(this, dataLater ? &mPlacementError : nullptr);
    Rtn_ClearInputs();
    // The zoom panel goes back to its design place before anything is shown.
    Place(picHeaderZ, 15, 15, 1635, 8880);
    if (dataLater) {
        // 3. Entry mode; 2. and 4. follow the first paint. Nothing of 5. to 9. depends on
        // them while no second layout can apply.
        Rtn_SetInputMode(true, true);
    } else if (ReadStartData()) {
        // 3.-4. Entry mode; the destination lists unfiltered. At the program's start they are
        // filled right after the first paint, unless a patient is shown at once.
        Rtn_SetInputMode(true, true);
        // The lists wait for the first paint only when ShowEditorWindow opened the window and no
        // start chart number is to be shown.
        if (mDestListsLater && s.gStartKarteNo.isEmpty())
            FillDestListsAfterPaint();
        else
            FillDestLists();
    } else {
        // The letter database could not be opened: entry mode only, with empty lists and no doctor
        // list.
        Rtn_SetInputMode(true, true);
    }
    // 5.-6.
    Rtn_InitLetterGrid(true);
    mDirty = false;
    // While mLoading is set, the option and honorific handlers do not write the settings file for
    // the values set below.
    mLoading = true;
    // 7. Options.
    dtpIDate->blockSignals(true);
    dtpIDate->setDate(common::Today());
    dtpIDate->blockSignals(false);
    chkOption->setChecked(s.gLetterOptions.Elasticity == 1);
    const short suffix = s.gLetterOptions.Suffix;
    // A stored honorific outside 0..3 falls back to 御侍史.
    optSuffix[static_cast<size_t>(suffix >= 0 && suffix <= 3 ? suffix : 0)]->setChecked(true);
    mPanel->chkNameOnly->setChecked(s.gLetterOptions.NameOnly == 1);
    // 8. Migration button and the second layout.
    cmdShift->setVisible(s.gLetterOptions.DataShift == 0);
    if (SecondLayout()) {
        // Second layout: the institution combo takes the department's width. The doctor combo,
        // registration, envelope, header and option are hidden, and the extra doctor panel takes
        // their place.
        cboIInst[0]->setGeometry(cboIInst[0]->x(), cboIInst[0]->y(), cboIInst[1]->width(), cboIInst[0]->height());
        for (QWidget* w : {static_cast<QWidget*>(cboIInst[2]), static_cast<QWidget*>(cmdRegist),
                           static_cast<QWidget*>(cmdEnvelope), picHeader, static_cast<QWidget*>(chkOption)})
            w->hide();
        shpIInst->resize(shpIInst->width() + Px(1110), shpIInst->height());
        SetBack(picExtend, BackOf(this));
        Place(picExtend, 11745, 855, 5000, 870);
        picExtend->show();
        lstExIInst->clear();
        QStringList doctors;
        // The doctor list is copied from the doctor combo's items as they are at this point.
        for (int i = 0; i < cboIInst[2]->count(); ++i) doctors << cboIInst[2]->itemText(i);
        lstExIInst->addItems(doctors);
        cmdEnv->setGeometry(cmdEnv->x() + Px(480), cmdEnv->y(), cmdEnv->width() - Px(480), cmdEnv->height());
    }
    // 9.-11.
    Rtn_ArrangeButton();
    if (dataLater) {
        // The start's chart number stands in its box from the first paint.
        mFilling = true;
        txtPersonalID->setText(s.gStartKarteNo);
        mFilling = false;
        mLoaded = true;
        plat::AfterFirstPaint(this, [w = QPointer<frmZudodidaduze>(this)] {
            if (w) w->LoadDataAfterPaint();
        });
        return;
    }
    // A start chart number shows its patient now, with mFilling on so setting the text is no edit.
    if (!s.gStartKarteNo.isEmpty()) {
        mFilling = true;
        txtPersonalID->setText(s.gStartKarteNo);
        mFilling = false;
        Rtn_DataDispMain();
    }
    mLoading = false;
    mDirty = false;
    mLoaded = true;
    timTimer->start();
}

// 2. What the letter database gives at start; false when it cannot be opened.
bool frmZudodidaduze::ReadStartData() {
    LetterState& s = gL();
    std::unique_ptr<plat::jet::Connection> cn;
    // False without a message; Form_Load then stays in entry mode with nothing filled.
    if (!Rtn_SystemDbOpen(cn)) return false;
    try {
        Rtn_ReadClinicInfo(cn.get());
        Rtn_ReadReferralFee(cn.get());
        Rtn_ReadCommentKinds(cn.get());
        // Adapts the doctor combo to the ListTarget that Rtn_FillDoctorList fills.
        struct ComboList : ListTarget {
            QComboBox* c;
            void clear() override { c->clear(); }
            void addItem(const QString& t) override { c->addItem(t); }
        } list;
        list.c = cboDoctor;
        Rtn_FillDoctorList(cn.get(), list);
        const short idx = s.gLetterOptions.DoctorIndex;
        // A saved doctor index beyond the list leaves no doctor selected.
        cboDoctor->setCurrentIndex(idx >= 0 && idx < cboDoctor->count() ? idx : -1);
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
    return true;
}

// The rest of the start's load, once the window has been painted: what was to run before it,
// then the letter database, the destination lists and the start patient, in the load's order.
void frmZudodidaduze::LoadDataAfterPaint() {
    LetterState& s = gL();
    // The step is moved out and cleared before it runs, so a second call cannot run it again.
    const std::function<void()> before = std::move(mBeforeData);
    mBeforeData = nullptr;
    before();
    // A placement error stored during the load ends the program only now, after the window has
    // been painted.
    if (mPlacementError) Rtn_ErrorEnd(*mPlacementError);
    if (ReadStartData()) FillDestLists();
    if (!s.gStartKarteNo.isEmpty()) Rtn_DataDispMain();
    mLoading = false;
    mDirty = false;
    timTimer->start();
}

void frmZudodidaduze::FillDestLists() {
    Rtn_FillDestCombo(cboIInst[0], 1, QString(), QString());
    Rtn_FillDestCombo(cboIInst[1], 2, QString(), QString());
    Rtn_FillDestCombo(cboIInst[2], 3, QString(), QString());
}

void frmZudodidaduze::FillDestListsAfterPaint() {
    plat::AfterFirstPaint(this, [w = QPointer<frmZudodidaduze>(this)] {
        if (!w) return;
        // Text typed into a list before it was filled stays.
        std::array<QString, 3> typed;
        // Text typed into a combo before its list was filled is saved and set back after the fill.
        for (size_t i = 0; i < typed.size(); ++i) typed[i] = w->cboIInst[i]->currentText();
        w->FillDestLists();
        for (size_t i = 0; i < typed.size(); ++i) {
            if (typed[i].isEmpty()) continue;
            // Signals are blocked so that setting the text back is no edit and does not refill the
            // lower lists.
            const QSignalBlocker block(w->cboIInst[i]);
            w->cboIInst[i]->setEditText(typed[i]);
        }
        // In the second layout the extra doctor list follows the newly filled doctor combo.
        if (w->SecondLayout()) {
            QStringList doctors;
            for (int i = 0; i < w->cboIInst[2]->count(); ++i) doctors << w->cboIInst[2]->itemText(i);
            w->lstExIInst->clear();
            w->lstExIInst->addItems(doctors);
        }
    });
}

void frmZudodidaduze::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!mLoaded) Form_Load();
}

void frmZudodidaduze::closeEvent(QCloseEvent* e) {
    // Busy, so the timer does not switch patients while the question is open.
    BusyScope busy(this);
    if (mDirty) {
        // No is the default button; No keeps the window open with its edits.
        if (plat::MsgBox(kLose, plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, gL().gMsgTitle) == plat::vbNo) {
            e->ignore();
            return;
        }
    }
    const int idx = cboDoctor->currentIndex();
    // The doctor index is saved on every close, -1 when none is selected.
    Rtn_WriteIni(Rtn_LetterSettingsFile(), S("Option"), S("DoctorIndex"), QString::number(idx));
    gL().gLetterOptions.DoctorIndex = static_cast<short>(idx);
    Rtn_SaveWindowPos(this);
    timTimer->stop();
    mDirty = false;
    e->accept();
}

// ---- Modes ---------------------------------------------------------------------------

void frmZudodidaduze::Rtn_EnableControls(bool flag, const QList<QWidget*>& controls) {
    // Null entries are skipped.
    for (QWidget* w : controls) {
        if (!w) continue;
        if (w == txtPersonalID) {
            // The chart number box becomes read-only rather than disabled; a white or grey
            // background shows the state.
            txtPersonalID->setReadOnly(!flag);
            SetBack(txtPersonalID, flag ? kWhite : kGrey);
            continue;
        }
        // The grid and the date picker are never switched here; Rtn_SetInputMode handles the
        // picker.
        if (qobject_cast<plat::Grid*>(w) || qobject_cast<QDateEdit*>(w)) continue;
        w->setEnabled(flag);
        // White when enabled, grey when not: the colour follows the state just set.
        if (qobject_cast<QLabel*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QListWidget*>(w) ||
            qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QGroupBox*>(w) ||
            qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) ||
            (qobject_cast<QFrame*>(w) && !qobject_cast<QLabel*>(w)))
            SetEnabledBack(w, kWhite, kGrey);
        // Radio buttons take the focus only by mouse, so Tab and the arrow keys pass over them.
        if (auto* o = qobject_cast<QRadioButton*>(w)) o->setFocusPolicy(Qt::ClickFocus);
    }
}

void frmZudodidaduze::Rtn_SetInputMode(bool keyMode, bool noFocus) {
    // Entry mode enables the chart number box and disables every letter control and command;
    // letter mode does the reverse.
    Rtn_EnableControls(keyMode, {txtPersonalID, shpPersonalID});
    QList<QWidget*> letter{txtIDate, shpIDate, dtpIDate, cboIInst[0], cboIInst[1], cboIInst[2], shpIInst, cmdRegist,
                           cmdEnvelope, txtExIInst, lstExIInst, cboDoctor, shpDoctor, grdMatrixD, fraReportTitle,
                           fraSuffix, cmdHelp};
    for (int i = 0; i < 6; ++i) letter << txtIData[static_cast<size_t>(i)] << shpIData[static_cast<size_t>(i)];
    for (QRadioButton* o : optReportTitle) letter << o;
    for (QRadioButton* o : optSuffix) letter << o;
    letter << mPanel->fraDynaInfo;
    for (QPushButton* o : mPanel->optDynaInfo) letter << o;
    Rtn_EnableControls(!keyMode, letter);
    Rtn_EnableControls(!keyMode, {cmdCalculation, cmdSave, cmdCopy, cmdDelete, cmdPrint, cmdExport, cmdClear});
    // With noFocus only the enabling is done: labels, the picker, the option and the focus stay as
    // they are.
    if (noFocus) return;
    SetEnabledBack(fraSuffix, kWhite, kGrey);   // grey in entry mode, where it is disabled
    dtpIDate->setEnabled(!keyMode);
    // The focus is not moved while the form is loading.
    if (!mLoading) {
        if (keyMode) txtPersonalID->setFocus();
        else grdMatrixD->setFocus();
    }
    chkOption->setEnabled(!keyMode);
    for (QLabel* l : lblInfoH) l->setEnabled(!keyMode);
    lblIInst->setEnabled(!keyMode);
    lblDoctor->setEnabled(!keyMode);
    for (ClickLabel* l : lblHeaderM) l->setEnabled(!keyMode);
    for (ClickLabel* l : lblHeaderM2) l->setEnabled(!keyMode);
    for (ClickLabel* l : lblHeaderZ) l->setEnabled(!keyMode);
    for (ClickLabel* l : lblHeaderZ2) l->setEnabled(!keyMode);
}

void frmZudodidaduze::Rtn_ClearInputs() {
    const bool was = mFilling;
    mFilling = true;
    for (QWidget* w : findChildren<QWidget*>()) {
        // Tag values beginning with INP in any case, so both Inp and InpKey controls are emptied.
        if (!w->property("Tag").toString().startsWith(S("INP"), Qt::CaseInsensitive)) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) l->clear();
        else if (auto* t = qobject_cast<QLineEdit*>(w)) t->clear();
        else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->clear();
        else if (auto* o = qobject_cast<QRadioButton*>(w)) {
            // Auto-exclusive is switched off for a moment, since an exclusive group never lets its
            // last checked button be unchecked.
            o->setAutoExclusive(false);
            o->setChecked(false);
            o->setAutoExclusive(true);
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) c->setChecked(false);
        else if (auto* cb = qobject_cast<QComboBox*>(w)) {
            if (cb->isEditable()) cb->setEditText(QString());
            else cb->setCurrentIndex(-1);
        } else if (auto* lb = qobject_cast<QListWidget*>(w)) lb->setCurrentRow(-1);
    }
    // No list item counts as chosen after a clear, so the lower lists are no longer filtered.
    mChosen = {{-1, -1, -1}};
    mFilling = was;
}

QString frmZudodidaduze::Rtn_GetActiveControlName() const {
    QWidget* f = QApplication::focusWidget();
    // Nothing is returned when the focus is outside this window or on the window itself.
    if (!f || f == this || !isAncestorOf(f)) return QString();
    QString name = f->objectName();
    const int us = static_cast<int>(name.lastIndexOf(QLatin1Char('_')));
    // A numeric suffix after the last underscore is dropped, so cboIInst_2 gives cboIInst. Names
    // with no underscore, or a suffix that is no number, stay whole.
    if (us > 0) {
        bool num = false;
        name.mid(us + 1).toInt(&num);
        if (num) name = name.left(us);
    }
    return name;
}

// ---- Patient -------------------------------------------------------------------------

void frmZudodidaduze::Rtn_DataDispMain() {
    // Busy for the timer; mFilling keeps the text changes below from marking the letter dirty.
    BusyScope busy(this);
    LetterState& s = gL();
    const bool was = mFilling;
    mFilling = true;
    try {
        QString text = txtPersonalID->text();
        text.remove(QLatin1Char('-'));
        // The box shows the number without hyphens before it is checked.
        txtPersonalID->setText(text);
        const long n = ChartNumber(text);
        if (n < 0) {
            plat::MsgBox(S("カルテ番号が不正です。"), plat::vbExclamation, s.gMsgTitle);
            txtPersonalID->setFocus();
        } else {
            Rtn_ReadPatient(n);
            // Rtn_ReadPatient leaves KarteNo at -1 for a chart number it does not find.
            if (s.gDynaPatient.KarteNo == -1) {
                for (QLabel* l : lblInfo) l->clear();
                plat::MsgBox(S("カルテ番号") + txtPersonalID->text() + S("は登録されていません。"), plat::vbExclamation,
                             s.gMsgTitle);
                txtPersonalID->setFocus();
            } else {
                const DynaPatient& p = s.gDynaPatient;
                // The box then shows the number as Rtn_FormatKarteNo formats it.
                txtPersonalID->setText(Rtn_FormatKarteNo(plat::Value(p.KarteNo)));
                lblInfo[0]->setText(QString::number(p.BaseNo));
                lblInfo[1]->setText(p.Name);
                lblInfo[2]->setText(p.Kana);
                lblInfo[3]->setText(p.SexText);
                QDateTime birth;
                // A birth date that is empty or unreadable leaves both birth date and age empty.
                if (!p.BirthText.isEmpty() && common::ParseDate(p.BirthText, &birth)) {
                    lblInfo[4]->setText(common::FormatDateTime(birth, S("yyyy/m/d")));
                    lblInfo[5]->setText(Rtn_CalcAge(p.BirthText) + S("歳"));
                } else {
                    lblInfo[4]->clear();
                    lblInfo[5]->clear();
                }
                // The letter list is filled with automatic selection, which shows a letter and
                // switches to letter mode.
                Rtn_ListLetters(true);
            }
        }
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
    mPanel->Rtn_HidePanel(true);
    mFilling = was;
}

// ---- Text area -----------------------------------------------------------------------

void frmZudodidaduze::SelectTargetBox(int box) {
    // The target box's header turns orange and all others light blue; a number outside 0..5 makes
    // every header light blue.
    for (int i = 0; i < 6; ++i) SetBack(shpHeaderM[static_cast<size_t>(i)], i == box ? kOrange : kLightBlue);
    txtHeaderM2->setText(QString::number(box));
}

// A text that is no number gives box 0.
int frmZudodidaduze::TargetBox() const { return txtHeaderM2->text().toInt(); }

bool frmZudodidaduze::Zoomed() const { return !picHeaderZ->isHidden(); }

void frmZudodidaduze::Rtn_ZoomText(short box) {
    static const char* const caps[6][3] = {{"傷病名", "", ""},     {"紹介目的", "", ""},        {"既往歴", "及び", "家族歴"},
                                           {"症状・治療経過", "及び", "検査結果"}, {"現在の処方", "", ""}, {"備考", "", ""}};
    // A box number 0..5 zooms: its caption lines fill the zoom panel, the box and its frame take
    // picMain's full height, and the five others are hidden.
    if (box >= 0 && box <= 5) {
        for (int k = 0; k < 3; ++k) lblHeaderZ[static_cast<size_t>(k + 1)]->setText(S(caps[box][k]));
        picHeaderZ->show();
        picHeaderZ->raise();
        for (int i = 0; i < 6; ++i) {
            QWidget* t = txtIData[static_cast<size_t>(i)];
            QWidget* f = shpIData[static_cast<size_t>(i)];
            if (i == box) {
                Place(t, 1710, 135, 8115, 8610);
                Place(f, 1620, 0, 8295, 8880);
                t->show();
                f->show();
            } else {
                t->hide();
                f->hide();
            }
        }
        return;
    }
    // Only -1 undoes a zoom, and only while zoomed; any other number does nothing.
    if (box != -1 || !Zoomed()) return;
    for (int k = 1; k <= 3; ++k) lblHeaderZ[static_cast<size_t>(k)]->clear();
    picHeaderZ->hide();
    // Only the target box is put back in place. A zoom by a caption double-click follows that
    // caption's click, which made the zoomed box the target.
    const int k = TargetBox();
    if (k >= 0 && k <= 5) {
        Place(txtIData[static_cast<size_t>(k)], 1710, kBoxes[k].boxTop, 8115, kBoxes[k].boxHeight);
        Place(shpIData[static_cast<size_t>(k)], 1620, kBoxes[k].frameTop, 8295, kBoxes[k].frameHeight);
    }
    for (int i = 0; i < 6; ++i) {
        shpIData[static_cast<size_t>(i)]->show();
        txtIData[static_cast<size_t>(i)]->show();
    }
}

void frmZudodidaduze::Rtn_ArrangeButton() {
    // ButtonTop 1 puts the command row at the top (1755) and moves the list and the text area down
    // to 2430. The option box is hidden there, having no room.
    if (gL().gLetterOptions.ButtonTop == 1) {
        grdMatrixD->move(grdMatrixD->x(), Px(2430));
        picMain->move(picMain->x(), Px(2430));
        Rtn_SetCommandRow(this, picButton, Px(1755));
        chkOption->hide();
    } else {
        grdMatrixD->move(grdMatrixD->x(), Px(1755));
        picMain->move(picMain->x(), Px(1755));
        Rtn_SetCommandRow(this, picButton, Px(11340));
        // In the second layout the option box stays hidden.
        if (!SecondLayout()) chkOption->show();
    }
}

void frmZudodidaduze::cmdHelp_Click() {
    BusyScope busy(this);
    plat::MsgBox(S("各見出しをダブルクリックすると拡大表示されます。") + S("\n") + S("元に戻す場合にはもう一度ダブルクリックするか、") +
                     S("\n") + S("【全体表示】をダブルクリックして下さい。"),
                 plat::vbInformation, gL().gMsgTitle);
}

// ---- Letter list ---------------------------------------------------------------------

void frmZudodidaduze::Rtn_InitLetterGrid(bool flag) {
    // False does nothing.
    if (!flag) return;
    const bool was = gL().gSuppressRowChange;
    gL().gSuppressRowChange = true;
    grdMatrixD->clearGrid();
    grdMatrixD->setCols(4);
    grdMatrixD->setRows(1);
    grdMatrixD->setRowHeightTwips(0, 567);
    // Four columns, of which only column 1 (the shown date) has width; column 2 holds the stored
    // date and column 3 the PersonalID that later steps read back.
    grdMatrixD->setFormatString(S("|日付||"));
    for (int c : {0, 2, 3}) grdMatrixD->setColWidthTwips(c, 0);
    grdMatrixD->setColWidthTwips(1, 2025);
    for (int c = 0; c < 4; ++c) grdMatrixD->setColAlignment(c, plat::Grid::AlignCentre);
    grdMatrixD->setColAlignment(1, plat::Grid::AlignLeft);
    for (int c = 0; c < 4; ++c) grdMatrixD->setCellAlignment(0, c, plat::Grid::AlignCentre);
    gL().gSuppressRowChange = was;
}

namespace {

QString ListDate(const QString& stored) {
    QDateTime dt;
    // The leading space indents the date in the list; a stored text that is no date is shown as it
    // stands.
    if (!common::ParseDate(stored, &dt)) return QLatin1Char(' ') + stored;
    return common::FormatDateTime(dt, dt.time() == QTime(0, 0) ? S(" yyyy/mm/dd （aaa）") : S(" yyyy/mm/dd h:nn （aaa）"));
}

} // namespace

void frmZudodidaduze::Rtn_ListLetters(bool autoSelect) {
    std::unique_ptr<plat::jet::Connection> cn;
    // A letter database that cannot be opened ends the program.
    if (!Rtn_SystemDbOpen(cn)) Rtn_ErrorEnd(plat::Error(plat::err::JetFileNotFound, plat::StandardErrorText(plat::err::JetFileNotFound)));
    try {
        const QString shown = txtPersonalID->text();
        auto rs = cn->OpenRecordset(Rtn_FamilyQuerySql(shown), plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        // More than 32765 letters would need more than 32767 rows (32765 plus header and
        // new-letter row); that is refused as an overflow.
        if (rs->RecordCount() > 32765) throw plat::Error(plat::err::Overflow, plat::StandardErrorText(plat::err::Overflow));
        const bool was = gL().gSuppressRowChange;
        gL().gSuppressRowChange = true;
        grdMatrixD->setRedraw(false);
        // Cutting to the header row first drops the rows of the patient shown before.
        grdMatrixD->setRows(1);
        grdMatrixD->setRows(2 + static_cast<int>(rs->RecordCount()));
        // Row 1 is the new-letter row; its PersonalID is the chart number shown, so a new letter
        // is saved under it.
        grdMatrixD->setTextMatrix(1, 1, S("　　　　　 （新規）"));
        grdMatrixD->setTextMatrix(1, 2, QString());
        grdMatrixD->setTextMatrix(1, 3, shown);
        grdMatrixD->setRowHeightTwips(1, 454);
        int r = 2;
        for (; !rs->EOF_(); rs->MoveNext(), ++r) {
            const QString id = Rtn_NullToStr(rs->Field(S("PersonalID")));
            const QString date = Rtn_NullToStr(rs->Field(S("IDate")));
            grdMatrixD->setTextMatrix(r, 1, ListDate(date));
            grdMatrixD->setTextMatrix(r, 2, date);
            grdMatrixD->setTextMatrix(r, 3, id);
            grdMatrixD->setRowHeightTwips(r, 454);
            // Letters of another family member are marked by their colour.
            if (id != shown) grdMatrixD->setCellForeColor(r, 1, kOtherBranch);
        }
        grdMatrixD->setRedraw(true);
        gL().gSuppressRowChange = was;
        // Called after the suppress flag is put back; the automatic selection moves the row
        // quietly by itself.
        if (autoSelect) Rtn_SelectLetterRow(true);
        rs->Close();
        Rtn_DbClose(cn);
        // The letter now shown is as read, so it counts as unedited.
        mDirty = false;
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

int frmZudodidaduze::SelectedRow() const { return grdMatrixD->row(); }

void frmZudodidaduze::SelectRowQuietly(int row) {
    const bool was = gL().gSuppressRowChange;
    gL().gSuppressRowChange = true;
    // setRow fires rowChanged, which grdMatrixD_RowChange ignores while the flag is set.
    grdMatrixD->setRow(row);
    gL().gSuppressRowChange = was;
}

bool frmZudodidaduze::Rtn_SelectLetterRow(bool autoSel) {
    // Takes today's letter, else the new-letter row. The scan stops at the first row older than
    // today, which takes the list as newest first.
    if (autoSel) {
        const QString today = common::FormatDateTime(QDateTime(common::Today(), QTime(0, 0)), S("yyyy/mm/dd"));
        int take = 1;
        for (int r = 2; r < grdMatrixD->rows(); ++r) {
            QDateTime dt;
            const QString stored = grdMatrixD->textMatrix(r, 2);
            const QString d = common::ParseDate(stored, &dt) ? common::FormatDateTime(dt, S("yyyy/mm/dd")) : stored;
            if (d == today) {
                take = r;
                break;
            }
            if (d < today) break;
        }
        SelectRowQuietly(take);
    } else if (mDirty) {
        BusyScope busy(this);
        if (plat::MsgBox(kLose, plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, gL().gMsgTitle) == plat::vbNo) {
            SelectRowQuietly(txtCurrentRow->text().toInt());
            return false;
        }
    }
    Rtn_ShowLetter();
    const int row = SelectedRow();
    // Copy and delete need a stored letter, so they are off on the new-letter row.
    cmdCopy->setEnabled(row != 1);
    cmdDelete->setEnabled(row != 1);
    // A row more than 12 rows below the top of the view is scrolled to the top.
    if (row - grdMatrixD->topRow() > 12) grdMatrixD->setTopRow(row);
    txtCurrentRow->setText(QString::number(row));
    if (cboIInst[0]->isEnabled() && !mLoading) cboIInst[0]->setFocus();
    return true;
}

void frmZudodidaduze::grdMatrixD_RowChange(int row) {
    // The header row and moves made by code are ignored.
    if (gL().gSuppressRowChange || row < 1) return;
    if (Rtn_SelectLetterRow(false)) mDirty = false;
}

void frmZudodidaduze::Rtn_ShowLetter() {
    LetterState& s = gL();
    // mShowingLetter and mFilling keep the title and text handlers from treating these fills as
    // edits.
    mShowingLetter = true;
    const bool was = mFilling;
    mFilling = true;
    try {
        const int row = SelectedRow();
        // The new-letter row shows the current date and time and the first title, with every box
        // empty. In the second layout box 4 is prefilled, the text also going to gLetter.IData[5],
        // since IData counts from 1.
        if (row <= 1) {
            shpNewData->show();
            lblNewData->show();
            txtIDate->setText(common::FormatDateTime(Now(), S("yyyy/mm/dd hh:nn")));
            optReportTitle[0]->setChecked(true);
            for (QComboBox* c : cboIInst) c->setEditText(QString());
            for (QPlainTextEdit* t : txtIData) t->clear();
            txtExIInst->clear();
            if (SecondLayout()) {
                s.gLetter.IData[5] = S("当院処方は別紙の通りです。");
                txtIData[4]->setPlainText(s.gLetter.IData[5]);
            }
        } else {
            shpNewData->hide();
            lblNewData->hide();
            const QString stored = grdMatrixD->textMatrix(row, 2);
            txtIDate->setText(KeyForm(stored));
            s.gLetter.PersonalID = grdMatrixD->textMatrix(row, 3);
            s.gLetter.IDate = stored;
            Rtn_ReadLetter();
            // PrevIDate starts as the date the letter was read with.
            s.gLetter.PrevIDate = s.gLetter.IDate;
            const short t = s.gLetter.ReportTitle;
            if (t >= 0 && t <= 2) optReportTitle[static_cast<size_t>(t)]->setChecked(true);
            // IInst 1..3 fill the three combos; IInst[3] is also shown in the extra doctor box.
            for (int i = 0; i < 3; ++i) cboIInst[static_cast<size_t>(i)]->setEditText(s.gLetter.IInst[static_cast<size_t>(i + 1)]);
            for (int i = 0; i < 6; ++i) txtIData[static_cast<size_t>(i)]->setPlainText(ToBox(s.gLetter.IData[static_cast<size_t>(i + 1)]));
            txtExIInst->setPlainText(ToBox(s.gLetter.IInst[3]));
        }
        QDateTime dt;
        if (common::ParseDate(txtIDate->text(), &dt)) dtpIDate->setDate(dt.date());
        mChosen = {{-1, -1, -1}};
        // Letter mode with the focus set; the combos and boxes become usable.
        Rtn_SetInputMode(false, false);
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
    mFilling = was;
    mShowingLetter = false;
}

QString frmZudodidaduze::DateBoxKey() const { return KeyForm(txtIDate->text()); }

void frmZudodidaduze::Rtn_GatherLetter() {
    LetterRecord& l = gL().gLetter;
    const int row = SelectedRow();
    // The selected row's PersonalID; for the new-letter row that is the chart number shown.
    l.PersonalID = grdMatrixD->textMatrix(row, 3);
    // The date the letter had before this save is kept next to the new one.
    l.PrevIDate = l.IDate;
    l.IDate = DateBoxKey();
    for (int i = 0; i < 3; ++i)
        if (optReportTitle[static_cast<size_t>(i)]->isChecked()) l.ReportTitle = static_cast<short>(i);
    for (int i = 0; i < 3; ++i) l.IInst[static_cast<size_t>(i + 1)] = cboIInst[static_cast<size_t>(i)]->currentText();
    for (int i = 0; i < 6; ++i) l.IData[static_cast<size_t>(i + 1)] = FromBox(txtIData[static_cast<size_t>(i)]->toPlainText());
    l.RenewUser = 0;
    l.RenewDate = Now();
    // In the second layout the extra doctor box replaces the doctor combo's text in IInst[3].
    if (SecondLayout()) l.IInst[3] = FromBox(txtExIInst->toPlainText());
}

namespace {

template <typename W>
struct ControlOf : TextControl {
    // Gives the Rtn_Check routines each control's text and focus.
    W* w;
    explicit ControlOf(W* x) : w(x) {}
    QString text() const override;
    void setFocus() override { w->setFocus(); }
};
template <>
QString ControlOf<QLineEdit>::text() const { return w->text(); }
template <>
QString ControlOf<QComboBox>::text() const { return w->currentText(); }
template <>
QString ControlOf<QPlainTextEdit>::text() const { return w->toPlainText(); }

} // namespace

bool frmZudodidaduze::Rtn_CheckInput() {
    BusyScope busy(this);
    ControlOf<QLineEdit> id(txtPersonalID), date(txtIDate);
    // Checks in order: PersonalID present, date present, date valid; the first failure stops with
    // its message.
    if (!Rtn_CheckRequired(id, S("個人ID")) || !Rtn_CheckRequired(date, S("日付")) || !Rtn_CheckDateInput(date, S("日付")))
        return false;
    const char* const instNames[3] = {"紹介先医療機関（機関名）", "紹介先医療機関（診療科名）", "紹介先医療機関（医師名）"};
    for (int i = 0; i < 3; ++i) {
        ControlOf<QComboBox> c(cboIInst[static_cast<size_t>(i)]);
        // Each destination text is limited to 30 characters.
        if (!Rtn_CheckMaxLength(c, S(instNames[i]), 30)) return false;
    }
    // Apostrophes are text like any other ("Crohn's病" comes so from Dynamics): every statement
    // takes the texts as literals, so no field is refused for holding one.
    if (SecondLayout()) {
        ControlOf<QPlainTextEdit> ex(txtExIInst);
        if (!Rtn_CheckMaxLength(ex, S(instNames[2]), 30)) return false;
    }
    // The letter is saved under the selected row's PersonalID.
    const QString d = DateBoxKey();
    const int row = SelectedRow();
    bool unreadable = false;
    // A duplicate is looked for only when the date differs from the row's stored date or from the
    // letter read; saving unchanged under the same date is no duplicate.
    if ((d != grdMatrixD->textMatrix(row, 2) || d != gL().gLetter.IDate) &&
        Rtn_LetterExists(grdMatrixD->textMatrix(row, 3), d, &unreadable)) {
        plat::MsgBox(S("日付 ") + txtIDate->text() + S(" の情報は既に登録済みです。"), plat::vbExclamation, gL().gMsgTitle);
        txtIDate->setFocus();
        return false;
    }
    // If the duplicate check could not read, the save stops without this message.
    return !unreadable;
}

void frmZudodidaduze::Rtn_SaveMain(bool silent) {
    BusyScope busy(this);
    // The zoom is undone first, so the boxes are in place when the list is refreshed.
    Rtn_ZoomText(-1);
    // Nothing to save: a silent call returns quietly, and callers that test mDirty go on.
    if (!mDirty) {
        if (!silent) plat::MsgBox(S("データは変更されていません。"), plat::vbInformation, gL().gMsgTitle);
        return;
    }
    if (!Rtn_CheckInput()) return;
    if (!silent && plat::MsgBox(S("データを保存します。よろしいですか。"), plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2,
                                gL().gMsgTitle) == plat::vbNo)
        return;
    const bool isNew = SelectedRow() == 1;
    // Kept, so a failed write leaves gLetter as it was read while the screen keeps the edits.
    const LetterRecord before = gL().gLetter;
    Rtn_GatherLetter();
    if (!Rtn_WriteLetter(isNew)) {
        // Not stored: the edits stay on screen and the letter as it was read.
        gL().gLetter = before;
        return;
    }
    mDirty = false;
    const QString saved = gL().gLetter.IDate;
    // The list is reloaded, then the row with the saved key is selected through a normal row
    // change; mDirty is already false, so no question appears.
    Rtn_DataDispMain();
    grdMatrixD->setFocus();
    for (int r = 1; r < grdMatrixD->rows(); ++r) {
        if (grdMatrixD->textMatrix(r, 2) == saved) {
            if (r != SelectedRow()) grdMatrixD->setRow(r);
            break;
        }
    }
}

void frmZudodidaduze::Rtn_CopyLetter() {
    BusyScope busy(this);
    const QString& title = gL().gMsgTitle;
    // A copy would replace the boxes, so edits must be saved first.
    if (mDirty) {
        plat::MsgBox(kSaveFirst, plat::vbInformation, title);
        return;
    }
    if (plat::MsgBox(S("データをコピーします。よろしいですか。"), plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, title) ==
        plat::vbNo)
        return;
    // Moving to row 1 shows the new-letter form through the row change. The boxes are then filled
    // from gLetter with the current date and time.
    grdMatrixD->setRow(1);
    const LetterRecord& l = gL().gLetter;
    txtIDate->setText(common::FormatDateTime(Now(), S("yyyy/mm/dd hh:nn")));
    if (l.ReportTitle >= 0 && l.ReportTitle <= 2) optReportTitle[static_cast<size_t>(l.ReportTitle)]->setChecked(true);
    for (int i = 0; i < 3; ++i) cboIInst[static_cast<size_t>(i)]->setEditText(l.IInst[static_cast<size_t>(i + 1)]);
    for (int i = 0; i < 6; ++i) txtIData[static_cast<size_t>(i)]->setPlainText(ToBox(l.IData[static_cast<size_t>(i + 1)]));
    txtExIInst->setPlainText(ToBox(l.IInst[3]));
    // These fills run with mFilling off and the copy is marked dirty, so closing or moving asks
    // before it is lost.
    mDirty = true;
}

void frmZudodidaduze::Rtn_DeleteMain() {
    BusyScope busy(this);
    const QString& title = gL().gMsgTitle;
    const int r = SelectedRow();
    const int style = plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2;
    // Two confirmations, both defaulting to No.
    if (plat::MsgBox(grdMatrixD->textMatrix(r, 2) + S(" のデータを削除します。") + S("\n") + S("実行すると元に戻せませんがよろしいですか。"),
                     style, title) == plat::vbNo)
        return;
    if (plat::MsgBox(S("本当によろしいですか。"), style, title) == plat::vbNo) return;
    // The letter is deleted by the selected row's PersonalID and stored date.
    gL().gLetter.PersonalID = grdMatrixD->textMatrix(r, 3);
    gL().gLetter.IDate = grdMatrixD->textMatrix(r, 2);
    // A failed delete leaves the screen unchanged.
    if (!Rtn_DeleteLetter()) return;
    mDirty = false;
    // Showing the patient again rebuilds the list without the deleted letter.
    Rtn_DataDispMain();
}

void frmZudodidaduze::Rtn_ClearForm(bool confirm) {
    BusyScope busy(this);
    if (confirm && mDirty &&
        plat::MsgBox(kLose, plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, gL().gMsgTitle) == plat::vbNo)
        return;
    // The chart number and the date survive the clear.
    const QString id = txtPersonalID->text(), date = txtIDate->text();
    Rtn_ClearInputs();
    const bool was = mFilling;
    mFilling = true;
    txtPersonalID->setText(id);
    txtIDate->setText(date);
    mFilling = was;
    shpNewData->hide();
    lblNewData->hide();
    const bool sup = gL().gSuppressRowChange;
    gL().gSuppressRowChange = true;
    // The list shrinks to its header quietly, leaving no selected letter.
    grdMatrixD->setRows(1);
    gL().gSuppressRowChange = sup;
    txtCurrentRow->clear();
    mDirty = false;
    mPanel->Rtn_HidePanel(false);
    // Box 3 becomes the target again, as at the start.
    SelectTargetBox(3);
    // Entry mode with the focus on the chart number box.
    Rtn_SetInputMode(true, false);
}

void frmZudodidaduze::Rtn_PrintMain(const QString& mode) {
    BusyScope busy(this);
    const QString& title = gL().gMsgTitle;
    // The untouched new-letter row has no letter to put out.
    if (mDirty || SelectedRow() <= 1) {
        plat::MsgBox(kSaveFirst, plat::vbInformation, title);
        return;
    }
    const QString q = mode == S("Print") ? S("診療情報提供書を印刷します。よろしいですか。") : S("診療情報提供書をExcelに出力します。よろしいですか。");
    if (plat::MsgBox(q, plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, title) == plat::vbNo) return;
    const int doctor = cboDoctor->currentIndex();
    // Doctor index 0 and no selection both leave the signature empty.
    gL().gLetter.SignDoctor = doctor > 0 ? cboDoctor->currentText() : QString();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The second layout has its own letter form.
    if (ClinicCodeMatches(gL().gInstall.SecondLayoutCode)) Rtn_PrintLetter2(mode);
    else Rtn_PrintLetter1(mode);
    QApplication::restoreOverrideCursor();
}

void frmZudodidaduze::cmdEnvelope_Click() {
    BusyScope busy(this);
    QString honorific;
    // The checked honorific's caption goes on the envelope; with none checked it is empty.
    for (QRadioButton* o : optSuffix) {
        if (o->isChecked()) {
            honorific = o->text();
            break;
        }
    }
    Rtn_EnvelopeMain(cboIInst[0]->currentText(), cboIInst[1]->currentText(), cboIInst[2]->currentText(), honorific, this);
}

void frmZudodidaduze::cmdShift_Click() {
    BusyScope busy(this);
    frmShift f(this);
    f.exec();
}

void frmZudodidaduze::ReplyTemplate() {
    LetterState& s = gL();
    // Only installations with the reply template get this text.
    if (!s.gReplyTemplate) return;
    bool any = false;
    // Text in any box is discarded only after the person agrees.
    for (QPlainTextEdit* t : txtIData) any = any || !t->toPlainText().isEmpty();
    if (any) {
        BusyScope busy(this);
        if (plat::MsgBox(S("御返事用の文面を自動で設定します。") + S("\n") + S("現在入力してある内容は破棄されますがよろしいですか。"),
                         plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, s.gMsgTitle) == plat::vbNo)
            return;
        for (QPlainTextEdit* t : txtIData) t->clear();
    }
    const QString crlf = S("\r\n");
    QString text = S("この度は @氏名@ 様の診療情報提供書を頂き誠にありがとうございます。 ") + crlf + crlf + S("@初診日@にご来院され、") +
                   crlf + crlf + S("今後当院外来にてご指示の様にフォローさせていただきます。") + crlf + crlf +
                   S("ご丁寧な紹介状を頂き誠にありがとうございました。") + crlf + crlf +
                   S("今後とも何卒宜しく、御指導御教示の程、お願い申し上げます。 ");
    // Twelve more line ends after the last sentence.
    for (int i = 0; i < 12; ++i) text += crlf;
    text.replace(S("@氏名@"), lblInfo[1]->text());
    // The patient's own first visit date is given in the Japanese era form.
    text.replace(S("@初診日@"), Rtn_FormatWareki(s.gPatientFirstVisitDate, S("ggge年m月d日")));
    // The text goes into box 3 (症状・治療経過) with LF line ends.
    txtIData[3]->setPlainText(ToBox(text));
}

// ---- Buttons ---------------------------------------------------------------------------

void frmZudodidaduze::cmdSave_Click() { Rtn_SaveMain(false); }

void frmZudodidaduze::cmdPrint_Click() {
    BusyScope busy(this);
    // The save is silent, but its checks still show their messages; printing follows only when
    // nothing is left unsaved.
    Rtn_SaveMain(true);
    if (!mDirty) Rtn_PrintMain(S("Print"));
}

void frmZudodidaduze::cmdExport_Click() {
    BusyScope busy(this);
    // The same for the Excel output.
    Rtn_SaveMain(true);
    if (!mDirty) Rtn_PrintMain(S("Export"));
}

void frmZudodidaduze::cmdCopy_Click() {
    Rtn_ZoomText(-1);
    Rtn_CopyLetter();
}

void frmZudodidaduze::cmdDelete_Click() {
    Rtn_ZoomText(-1);
    Rtn_DeleteMain();
}

void frmZudodidaduze::cmdClear_Click() {
    Rtn_ZoomText(-1);
    Rtn_ClearForm(true);
}

void frmZudodidaduze::cmdEnv_Click() {
    BusyScope busy(this);
    frmEnv env(this);
    env.exec();
}

// ---- Destination combos --------------------------------------------------------------

void frmZudodidaduze::cboIInst_Click(int index, int item) {
    // Only the three destination combos; the chosen item filters the lists below.
    if (index < 0 || index > 2) return;
    mChosen[static_cast<size_t>(index)] = item;
    SetDirty();
    Rtn_RefillDestCombos(static_cast<short>(index));
}

void frmZudodidaduze::Rtn_RefillDestCombos(short index) {
    // Only the institution (0) and department (1) filter lists below them; a doctor choice refills
    // nothing.
    if (index != 0 && index != 1) return;
    // Only a choice from the list filters; a typed text gives an empty filter. With a chosen
    // institution and a typed department, the doctor list is filtered by the institution alone.
    auto chosenText = [this](int i) {
        const int item = mChosen[static_cast<size_t>(i)];
        QComboBox* c = cboIInst[static_cast<size_t>(i)];
        return item >= 0 && item < c->count() ? c->itemText(item) : QString();
    };
    const QString inst = chosenText(0), dept = chosenText(1);
    const bool was = mFilling;
    mFilling = true;
    // A new institution also refills the departments; both lower choices are dropped.
    if (index == 0) {
        Rtn_FillDestCombo(cboIInst[1], 2, inst, dept);
        mChosen[1] = -1;
    }
    Rtn_FillDestCombo(cboIInst[2], 3, inst, dept);
    mChosen[2] = -1;
    mFilling = was;
    // The refilled lists are drawn at once. Running the pending events here instead would run
    // input events inside the event that caused the refill (a click that moves the focus out
    // of a combo would see its own release before its press, and be lost).
    cboIInst[1]->repaint();
    cboIInst[2]->repaint();
}

// ---- Registration, fee, extra doctors ------------------------------------------------

void frmZudodidaduze::cmdRegist_Click() {
    BusyScope busy(this);
    // The texts before the press, to tell which of them the refill changed.
    QStringList before;
    for (QComboBox* c : cboIInst) before << c->currentText();
    const bool was = mFilling;
    // mFilling keeps the refill from counting as an edit.
    mFilling = true;
    const bool refilled = Rtn_RegistDestination(cboIInst);
    mFilling = was;
    if (!refilled) return;
    // Refilled lists: no item is chosen any more; a text that changed is an edit.
    mChosen = {{-1, -1, -1}};
    // Only a changed text marks the letter dirty.
    for (int i = 0; i < 3; ++i)
        if (cboIInst[static_cast<size_t>(i)]->currentText() != before[i]) SetDirty();
}

void frmZudodidaduze::cmdCalculation_Click() {
    BusyScope busy(this);
    // The fee is booked for the letter as stored: edits on screen are saved first, with the
    // question of 保存; when they stay unsaved nothing is booked.
    if (mDirty && gL().gReferralFee.Code != 0) {
        Rtn_SaveMain(false);
        if (mDirty) return;
    }
    const int row = SelectedRow();
    // A stored row passes its stored date and the chart number of its PersonalID. The new-letter
    // row passes the typed date and -1, which Rtn_CalcFee refuses with its save-first message.
    Rtn_CalcFee(row > 1 ? grdMatrixD->textMatrix(row, 2) : txtIDate->text(), row <= 1,
                row > 1 ? ChartNumber(grdMatrixD->textMatrix(row, 3)) : -1);
}

void frmZudodidaduze::lstExIInst_DblClick() {
    QListWidgetItem* it = lstExIInst->currentItem();
    if (!it) return;
    QString t = txtExIInst->toPlainText();
    // Doctors are added to the extra box separated by 、.
    if (!t.isEmpty()) t += S("、");
    txtExIInst->setPlainText(t + it->text());
}

// ---- Follow --------------------------------------------------------------------------

void frmZudodidaduze::timTimer_Timer() {
    // The check is skipped while a check is already running, while a press or box is busy, and
    // while a modal dialog or popup (such as an open combo list) is up.
    if (mInTick || mBusy > 0 || QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
    mInTick = true;
    Rtn_FollowBarPatient();
    mInTick = false;
}

void frmZudodidaduze::Rtn_FollowBarPatient() {
    BusyScope busy(this);
    try {
        // The bar's chart-number file in the Toravel folder beside the program's folder; its
        // absence means no patient to follow.
        const QString file = plat::WinNormalize(plat::AppPath() + S("\\..\\Toravel\\") + S("カルテ番号.ini"));
        if (!plat::FileExists(file)) return;
        // Only Status 1 counts.
        if (plat::GetProfileString(file, S("Patient.Info"), S("Status")) != S("1")) return;
        const QString branch = plat::GetProfileString(file, S("Patient.Info"), S("KarteNoBranch"));
        const QString family = plat::GetProfileString(file, S("Patient.Info"), S("KarteNo"));
        // The family already shown (its base number in the hidden label) is not shown again.
        if (family == lblInfo[0]->text()) return;
        // A bar patient this window could not show or save for waits until the bar changes,
        // or until the letter has no unsaved edits.
        if (!mFollowSkip.isEmpty() && mFollowSkip == branch && (mDirty || mFollowUnshown)) return;
        mFollowSkip.clear();
        mFollowUnshown = false;
        // Edits are saved without asking; if they stay unsaved, this branch number waits.
        Rtn_SaveMain(true);
        if (mDirty) {
            mFollowSkip = branch;
            return;
        }
        // The form is cleared without a question, since the edits were just saved.
        Rtn_ClearForm(false);
        gL().gStartKarteNo = branch;
        const bool was = mFilling;
        mFilling = true;
        txtPersonalID->setText(branch);
        mFilling = was;
        Rtn_DataDispMain();
        // A branch not found, or shown under another family, is remembered so the same bar patient
        // is not tried on every tick.
        if (gL().gDynaPatient.KarteNo == -1 || lblInfo[0]->text() != family) {
            mFollowSkip = branch;
            mFollowUnshown = true;
        }
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

// ---- Keys ----------------------------------------------------------------------------

bool frmZudodidaduze::eventFilter(QObject* watched, QEvent* e) {
    // Focus entering a letter box makes it the target box.
    if (e->type() == QEvent::FocusIn) {
        for (int i = 0; i < 6; ++i)
            if (watched == txtIData[static_cast<size_t>(i)]) SelectTargetBox(i);
        return QWidget::eventFilter(watched, e);
    }
    if (e->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, e);
    auto* k = static_cast<QKeyEvent*>(e);
    if (watched == txtPersonalID) {
        // Enter in the chart number box shows the patient only while the box is editable; any
        // other key goes on to the box.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !txtPersonalID->isReadOnly()) {
            Rtn_DataDispMain();
            return true;
        }
        return false;
    }
    // Unmodified Up and Down move the focus between the window's controls, instead of the caret or
    // the combo item.
    if ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && k->modifiers() == Qt::NoModifier) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && isAncestorOf(w)) {
            focusNextPrevChild(k->key() == Qt::Key_Down);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

frmZudodidaduze* ShowEditorWindow(std::function<void()> beforeData) {
    // The window deletes itself on close. Its destination lists wait for the first paint, and
    // Form_Load runs before show, so showEvent does not run it again.
    auto* w = new frmZudodidaduze();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->mDestListsLater = true;
    w->mBeforeData = std::move(beforeData);
    w->Form_Load();
    w->show();
    return w;
}

// Null when no editor window exists.
frmZudodidaduze* EditorWindow() { return Current().data(); }

} // namespace letters
