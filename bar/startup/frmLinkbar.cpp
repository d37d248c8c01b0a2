#include "bar/startup/frmLinkbar.h"

#include "bar/bridges/basHanei.h"
#include "bar/settings/frmEnv.h"
#include "bar/startup/basButton.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basMirelle.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basToolKey.h"
#include "common/Globals.h"
#include "common/basApi.h"
#include "common/basCommon.h"
#include "platform/AppExit.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/Fonts.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ScreenEdge.h"
#include "platform/TypedInput.h"
#include "platform/Value.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoopLocker>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <qdrawutil.h>
#include <QStyleOption>
#include <QPointer>
#include <QProxyStyle>
#include <algorithm>
#include <cmath>

namespace {


int Px(int twips) { return plat::TwipsToPixels(twips); }
QRect PxRect(int left, int top, int width, int height) { return {Px(left), Px(top), Px(width), Px(height)}; }
QRect PxRect(const layout::TwipRect& r) { return PxRect(r.left, r.top, r.width, r.height); }

// 0x00BBGGRR, or a system colour (&H80000000 and the colour's index).
QColor VbColour(long c) {
    if (c < 0) {
        const QPalette pal = QApplication::palette();
        switch (c & 0xFF) {
        case 5: return pal.color(QPalette::Base);          // window background
        case 8: return pal.color(QPalette::Text);          // window text
        case 18: return pal.color(QPalette::ButtonText);   // button text
        default: return pal.color(QPalette::Button);       // button face and the rest
        }
    }
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// The bar's fonts: ＭＳ Ｐゴシック where installed, else the desktop's Japanese font. Each size is
// made once: every control of the bar shares it.
const QStringList& BarFontFamilies() {
    static const QStringList wanted = {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("Noto Sans CJK JP"),
                                       QStringLiteral("Noto Sans JP")};
    return wanted;
}

QFont MakeBarFont(double points) {
    // The first of the bar's families that is installed, looked up once.
    static const QString family = plat::FirstInstalledFamily(BarFontFamilies());
    QFont f;
    if (!family.isEmpty()) f.setFamily(family);
    f.setPointSizeF(points);
    return f;
}

// Buttons of graphical style: flat in their back colour (the desktop style's gradient would
// show another colour), with the raised edge of a button and a sunken one while pressed.
class GraphicalButtonStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
        if (pe == PE_PanelButtonCommand) {
            const bool down = opt->state & (State_Sunken | State_On);
            const QBrush face = opt->palette.brush(QPalette::Button);
            qDrawShadePanel(p, opt->rect, opt->palette, down, 2, &face);
            return;
        }
        QProxyStyle::drawPrimitive(pe, opt, p, w);
    }
};

QStyle* ButtonStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new GraphicalButtonStyle;
        style->setParent(qApp);   // ends with the application
    }
    return style;
}

void PaintButton(QPushButton* b, const QColor& c) {
    if (b->style() != ButtonStyle()) b->setStyle(ButtonStyle());
    QPalette p = b->palette();
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Button, c);
    p.setColor(QPalette::ButtonText, Qt::black);
    b->setPalette(p);
}

const QFont& BarFont(double points) {
    static const QFont normal = MakeBarFont(9.75);
    if (points == 9.75) return normal;
    static const QFont barcode = MakeBarFont(14.25);
    return barcode;
}

void SetBack(QWidget* w, long bgr) {
    QPalette p = w->palette();
    const QColor c = VbColour(bgr);
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Button, c);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// A label of the bar's panels: its name, font and place, black text on a transparent ground.
template <typename Label>
Label* PlaceLabel(Label* l, const char* name, int index, int left, int top, int width, Qt::Alignment align, int height) {
    l->setObjectName(QString::fromLatin1(name));
    if (index >= 0) l->setProperty("Index", index);
    l->setFont(BarFont(9.75));
    l->setAlignment(align);
    // A label holds at least one line of its font, centred where the form puts it: the
    // desktop's Japanese font is taller than the one the form was drawn with, and a label cut
    // to the form's height would cut its glyphs.
    QRect r = PxRect(left, top, width, height);
    const int line = QFontMetrics(l->font()).height();
    if (line > r.height()) r.adjust(0, -(line - r.height()) / 2, 0, line - r.height() - (line - r.height()) / 2);
    l->setGeometry(r);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
    l->setAutoFillBackground(false);   // transparent
    return l;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int index, const QString& text, int left, int top, int width,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, int height = 195) {
    return PlaceLabel(new QLabel(text, parent), name, index, left, top, width, align, height);
}

QWidget* MakePicture(QWidget* parent, const char* name, long bgr, int width = layout::kPanelWidth,
                     int height = layout::kPanelHeight) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->resize(Px(width), Px(height));
    SetBack(w, bgr);
    return w;
}

int CheckStateValue(Qt::CheckState s) {
    switch (s) {
    case Qt::Unchecked: return 0;
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    }
    return 0;
}

void SetCheckValue(QCheckBox* box, short value) {
    switch (value) {
    case 0: box->setCheckState(Qt::Unchecked); break;
    case 1: box->setCheckState(Qt::Checked); break;
    case 2: box->setCheckState(Qt::PartiallyChecked); break;
    default: throw plat::Error(380, QStringLiteral("プロパティの値が不正です。"));
    }
}

QString BarIni() { return plat::AppPath() + QStringLiteral("\\Lumora.ini"); }

frmLinkbar* gWindow = nullptr;

} // namespace

// A tick, a press or a modal window of the bar is running.
struct frmLinkbar::BusyScope {
    explicit BusyScope(frmLinkbar* w) : w_(w) { ++w_->mBusy; }
    ~BusyScope() { --w_->mBusy; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    frmLinkbar* w_;
};

frmLinkbar::frmLinkbar(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmLinkbar"));
    // No maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    resize(Px(6465), Px(3945));
    setFont(BarFont(9.75));

    // The design-time button: slot 0 of the grid.
    auto* b0 = new QPushButton(this);
    b0->setObjectName(QStringLiteral("cmdDiscription"));
    b0->setProperty("Index", 0);
    b0->setProperty("Tag", QString());
    b0->setGeometry(PxRect(layout::kButton0));
    b0->setFont(BarFont(9.75));
    b0->hide();
    mButtons.assign(layout::kSlots, nullptr);
    mButtons[0] = b0;
    connect(b0, &QPushButton::clicked, this, [this] { cmdDiscription_Click(0); });

    BuildPanels();

    mTimer.setObjectName(QStringLiteral("timTimer"));
    mTimer2.setObjectName(QStringLiteral("timTimer2"));
    mTimer3.setObjectName(QStringLiteral("timTimer3"));
    connect(&mTimer, &QTimer::timeout, this, &frmLinkbar::timTimer_Timer);
    connect(&mTimer2, &QTimer::timeout, this, &frmLinkbar::timTimer2_Timer);
    connect(&mTimer3, &QTimer::timeout, this, &frmLinkbar::timTimer3_Timer);

    // The window sees every key before its controls (Ctrl+Q in the barcode box too).
    qApp->installEventFilter(this);
    gWindow = this;
    SetBarWindowHooks(this);
}

frmLinkbar::~frmLinkbar() {
    qApp->removeEventFilter(this);
    if (BarHooks() == this) SetBarWindowHooks(nullptr);
    if (gWindow == this) gWindow = nullptr;
}

void frmLinkbar::BuildPanels() {
    // The patient panel.
    mPicInfo = MakePicture(this, "picInfo", 0xC0FFFFL);
    const QString heads[] = {QStringLiteral("カルテ番号"), QStringLiteral("氏名"), QStringLiteral("フリガナ"), QString(),
                             QStringLiteral("年齢"), QStringLiteral("性別")};
    const int headTops[] = {180, 495, 810, 0, 1125, 1440};
    for (int i : {0, 1, 2, 4, 5}) MakeLabel(mPicInfo, "lblInfoH", i, heads[i], 135, headTops[i], 1005);
    const int valueTops[] = {0, 180, 495, 810, 1125, 1440};
    for (int i = 0; i < 6; ++i) {
        // The file's texts are shown as written, never read as markup.
        mLblInfo[static_cast<size_t>(i)] = PlaceLabel(new PatientLabel(mPicInfo), "lblInfo", i, 1260, valueTops[i], 1275,
                                                      Qt::AlignLeft | Qt::AlignVCenter, 195);
    }
    mLblInfo[0]->hide();

    mPicInfoMessage = MakePicture(mPicInfo, "picInfoMessage", 0xC0E0FFL);
    MakeLabel(mPicInfoMessage, "lblInfoMessage", 0, QStringLiteral("診療入力ページが"), 135, 630, 2400, Qt::AlignCenter);
    MakeLabel(mPicInfoMessage, "lblInfoMessage", 1, QStringLiteral("開かれていません"), 135, 990, 2400, Qt::AlignCenter);

    mPicInfoMessage2 = MakePicture(mPicInfo, "picInfoMessage2", 0xC0C0FFL);
    const QString warn[] = {QStringLiteral("ミレルが"), QStringLiteral("立ち上がっていません"), QStringLiteral("ルモラを"),
                            QStringLiteral("立ち上げ直して下さい")};
    const int warnTops[] = {450, 720, 1080, 1350};
    for (int i = 0; i < 4; ++i) MakeLabel(mPicInfoMessage2, "lblInfoMessage2", i, warn[i], 135, warnTops[i], 2400, Qt::AlignCenter);
    mPicInfoMessage2->hide();
    mPicInfo->hide();

    // The barcode panel.
    mPic2_20 = MakePicture(this, "pic2_20", 0xC0FFFFL);
    MakeLabel(mPic2_20, "lbl2_20", 0, QStringLiteral("バーコード受付"), 135, 150, 1500);
    // The three lines of the hint lie below the doctor list, where they have the panel's width.
    MakeLabel(mPic2_20, "lbl2_20", 1, QStringLiteral("↑クリックしてから"), 135, 1185, 2400);
    MakeLabel(mPic2_20, "lbl2_20", 2, QStringLiteral("バーコードを"), 135, 1395, 2400);
    MakeLabel(mPic2_20, "lbl2_20", 3, QStringLiteral("スキャンして下さい。"), 135, 1605, 2400);
    mTxtBarcode = new QLineEdit(mPic2_20);
    mTxtBarcode->setObjectName(QStringLiteral("txt2_20_bpcode"));
    mTxtBarcode->setGeometry(PxRect(135, 450, 1365, 420));
    mTxtBarcode->setAlignment(Qt::AlignCenter);
    mTxtBarcode->setFont(BarFont(14.25));
    // A scanner used with the input method on sends full-width digits.
    plat::ReadAsNarrow(mTxtBarcode);
    const QString checks[] = {QStringLiteral("受診"), QStringLiteral("受付")};
    for (int i = 0; i < 2; ++i) {
        auto* c = new QCheckBox(checks[i], mPic2_20);
        c->setObjectName(QStringLiteral("chk2_20"));
        c->setProperty("Index", i);
        c->setFont(BarFont(9.75));
        c->setGeometry(PxRect(1800, i == 0 ? 180 : 540, 855, 255));
        connect(c, &QCheckBox::clicked, this, [this, c, i] {
            // A stored grey state is only shown: a click ticks or clears, never greys again.
            c->setTristate(false);
            chk2_20_Click(i);
        });
        mChk[static_cast<size_t>(i)] = c;
    }
    mCboDoctor = new QComboBox(mPic2_20);
    mCboDoctor->setObjectName(QStringLiteral("cbo2_20_Doctor"));
    mCboDoctor->setGeometry(PxRect(1800, 855, 735, 315));
    mCboDoctor->setFont(BarFont(9.75));
    mCboDoctor->setAttribute(Qt::WA_InputMethodEnabled, false);
    LayOutHintLines();
    mPic2_20->hide();
}

// The three hint lines share the room between the doctor list and the panel's lower edge
// evenly, measured by the ink of their glyphs in the font in use, so that none is cut.
void frmLinkbar::LayOutHintLines() {
    std::vector<QLabel*> lines;
    for (QLabel* l : mPic2_20->findChildren<QLabel*>(QStringLiteral("lbl2_20"), Qt::FindDirectChildrenOnly))
        if (l->property("Index").toInt() >= 1) lines.push_back(l);
    std::sort(lines.begin(), lines.end(),
              [](QLabel* a, QLabel* b) { return a->property("Index").toInt() < b->property("Index").toInt(); });
    if (lines.empty()) return;
    const QFontMetrics fm(lines.front()->font());
    std::vector<QRect> ink;
    int total = 0;
    for (QLabel* l : lines) {
        ink.push_back(fm.tightBoundingRect(l->text()));
        total += ink.back().height();
    }
    const int top = mCboDoctor->geometry().bottom() + 1;
    const int room = mPic2_20->height() - top;
    const double gap = std::max(0.0, static_cast<double>(room - total) / static_cast<double>(lines.size() + 1));
    double y = top + gap;
    for (size_t i = 0; i < lines.size(); ++i) {
        QLabel* l = lines[i];
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // With the text at the top of the label, its baseline lies at the font's ascent.
        const int labelTop = static_cast<int>(std::lround(y)) - fm.ascent() - ink[i].top();
        l->setGeometry(l->x(), labelTop, l->width(), fm.height());
        y += ink[i].height() + gap;
    }
}

QPushButton* frmLinkbar::cmdDiscription(int index) const {
    if (index < 0 || index >= static_cast<int>(mButtons.size())) return nullptr;
    // A slot the layout leaves empty has its button made when it is first asked for.
    return const_cast<frmLinkbar*>(this)->Button(index);
}

QPushButton* frmLinkbar::Button(int index) {
    QPushButton*& b = mButtons[static_cast<size_t>(index)];
    if (b) return b;
    b = new QPushButton(this);
    b->setObjectName(QStringLiteral("cmdDiscription"));
    b->setProperty("Index", index);
    b->setFont(mButtons[0]->font());
    connect(b, &QPushButton::clicked, this, [this, index] { cmdDiscription_Click(index); });
    ResetButton(b, index);
    // In the grid's order: above the buttons of lower slots, below those of higher slots and
    // below the two panels.
    QWidget* above = mPicInfo;
    for (size_t j = static_cast<size_t>(index) + 1; j < mButtons.size(); ++j) {
        if (mButtons[j]) {
            above = mButtons[j];
            break;
        }
    }
    b->stackUnder(above);
    return b;
}

void frmLinkbar::ResetButton(QPushButton* b, int index) {
    b->hide();
    b->setText(QString());
    PaintButton(b, QApplication::palette().color(QPalette::Button));
    b->setAutoFillBackground(false);
    b->setGeometry(PxRect(layout::SlotRect(index)));
    b->setProperty("Tag", mTags[static_cast<size_t>(index)]);
}

QString frmLinkbar::ButtonKey(int index) const {
    if (index < 0 || index >= static_cast<int>(mTags.size())) return QString();
    return mTags[static_cast<size_t>(index)];
}

bool frmLinkbar::Busy() const {
    return mBusy > 0 || QApplication::activeModalWidget() != nullptr || plat::PersonAsked();
}

// A box or a window that waits for a person holds nothing of the intake's: the intake goes on
// beside it. Not before the start is complete, and not while the environment options or the
// layout editor is open, as those change where the intake writes.
bool frmLinkbar::IntakeGoesOnDuringPress() const {
    if (!StartUpComplete()) return false;
    if (QApplication::activeModalWidget() == nullptr && !plat::PersonAsked()) return false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        const QString name = w->objectName();
        if (name == QLatin1String("frmEnv") || name == QLatin1String("frmSetting")) return false;
    }
    return true;
}

// --- Life cycle ---------------------------------------------------------------------------------

void frmLinkbar::Form_Load() {
    BarState& b = gBar();
    // The timers start early in the load, which lets window events run while it builds the
    // grid: no tick runs before the load is complete.
    BusyScope loading(this);
    mLoaded = true;
    ResetControls();
    if (b.gSetting.NotWindowTop == 0) {
        Rtn_SetTopMost(this);
        // No window opens beneath the bar: its edge leaves the screen's free area.
        plat::DeclareScreenEdge(this);
    }
    Rtn_RestoreWindow(this);
    // A placement stored maximised (by an earlier version) comes back in its normal size.
    RefuseMaximised();
    mNormalGeometry = geometry();
    setWindowTitle(common::g().gAppTitle);
    mLoading = true;
    mPicInfoMessage->move(Px(-15), Px(-15));
    mPicInfoMessage2->move(Px(-15), Px(-15));
    // Moved up and left by a pixel, they are a pixel larger, so that they cover the patient
    // panel to its right and bottom edge too.
    for (QWidget* m : {mPicInfoMessage, mPicInfoMessage2}) m->resize(mPicInfo->size() + QSize(1, 1));
    mPanel = patient::PatientPanel{};
    b.gPatient.clear();
    mPatientReader = patient::PatientFileReader(patient::PatientFilePath());
    mSettled = false;
    ShowPatientPanel();
    mCboDoctor->view()->setMinimumWidth(150);

    mTimer.stop();
    mTimer2.stop();
    mTimer3.stop();
    if (!b.gSetting.ClientDB.isEmpty()) mTimer.start(1000);
    if (b.gSetting.DataReflection == 1) mTimer2.start(5000);
    if (b.gNoticeBarActive) mTimer3.start(3000);
    mFocusTicks = 0;

    Rtn_CreateBarButtons();
    Rtn_LoadBarLayout();

    const auto noClientDb = [&b] { return b.gSetting.ClientDB.isEmpty() || !plat::FileExists(b.gSetting.ClientDB); };
    if (!Rtn_GetToolFolder(QStringLiteral("S-3-9a"), false) && noClientDb()) {
        {
            BusyScope busy(this);
            // The start's own steps come first, as they do before a bar that needs no set-up.
            Rtn_FinishStartUp();
            ShowEnvOptionsModal();
        }
        if (noClientDb()) plat::EndProgram(0);
        mTimer.start(1000);
        if (b.gSetting.DataReflection == 1) mTimer2.start(5000);
    }
}

// Every load starts from the window as designed: panels hidden, boxes empty.
void frmLinkbar::ResetControls() {
    mPicInfo->hide();
    mPicInfoMessage2->hide();
    mPic2_20->hide();
    mTxtBarcode->clear();
    mCboDoctor->clear();
    for (QCheckBox* c : mChk) {
        c->setTristate(false);
        c->setCheckState(Qt::Unchecked);
    }
}

void frmLinkbar::Form_Unload() {
    Rtn_LinkFolderIntakeStop();
    SaveBarWindow();
    mTimer.stop();
    mTimer2.stop();
    mTimer3.stop();
    mLoaded = false;
}

void frmLinkbar::UnloadBar() {
    if (!mLoaded) return;
    // The bar comes back when the window that follows closes: until then that window's closing
    // must not end the program, as closing the last window would.
    if (!mHold) mHold = std::make_unique<QEventLoopLocker>();
    Form_Unload();
    hide();
}

void frmLinkbar::ShowBar() {
    if (!mLoaded) Form_Load();
    show();
    mHold.reset();
}

void frmLinkbar::closeEvent(QCloseEvent* event) {
    if (mLoaded) Form_Unload();
    event->accept();
}

void frmLinkbar::Form_Resize() {
    if (isMinimized()) return;
    if (gBar().gSetting.NotWindowTop == 0) Rtn_SetTopMost(this);
}

void frmLinkbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    NoteNormalGeometry();
    if (isVisible()) Form_Resize();
}

void frmLinkbar::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    NoteNormalGeometry();
}

void frmLinkbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // The bar has no maximise box; a window manager that maximises it anyway (a double click on
    // the title) would let it cover the clinic system while it stays on top: it goes back to its
    // normal place and size at once.
    RefuseMaximised();
    // Restoring from the task bar puts the bar on top again.
    if (isVisible()) Form_Resize();
}

void frmLinkbar::NoteNormalGeometry() {
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
    mNormalGeometry = geometry();
}

void frmLinkbar::RefuseMaximised() {
    const Qt::WindowStates state = windowState();
    if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
    setWindowState(state & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    if (mNormalGeometry.isValid()) setGeometry(mNormalGeometry);
}

// The placement is saved in the normal state only, so that the bar never starts maximised.
void frmLinkbar::SaveBarWindow() {
    RefuseMaximised();
    Rtn_SaveWindow(this);
}

void frmLinkbar::Form_KeyDown(int keyCode, int shift) {
    if (keyCode == 81 && shift == 2) {
        SaveBarWindow();
        plat::EndProgram(0);
    }
}

bool frmLinkbar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() != this) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A key event travels from the focus widget up to the window: look at it at its first stop.
    QWidget* first = focusWidget() ? focusWidget() : this;
    if (w != first) return false;
    const Qt::KeyboardModifiers m = key->modifiers();
    const int shift = (m.testFlag(Qt::ShiftModifier) ? 1 : 0) | (m.testFlag(Qt::ControlModifier) ? 2 : 0) |
                      (m.testFlag(Qt::AltModifier) ? 4 : 0);
    Form_KeyDown(key->key(), shift);
    // Enter, with or without Shift, is the character 13 for the barcode box.
    if (w == mTxtBarcode && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (shift & ~1) == 0) {
        txt2_20_bpcode_KeyPress(13);
        return true;   // swallowed
    }
    return false;
}

// --- The grid -----------------------------------------------------------------------------------

// The grid's buttons as designed: every slot empty and hidden at its place. Only the buttons
// that a layout has placed exist; the others are made when first needed.
void frmLinkbar::Rtn_CreateBarButtons() {
    for (int i = 0; i < layout::kSlots; ++i) {
        mTags[static_cast<size_t>(i)].clear();
        if (QPushButton* b = mButtons[static_cast<size_t>(i)]) {
            ResetButton(b, i);
            b->raise();
        }
    }
    mPicInfo->raise();
    mPic2_20->raise();
    plat::DoEvents();
}

void frmLinkbar::Rtn_LoadBarLayout() {
    layout::BarLayout l;
    try {
        l = layout::ReadBarLayout(layout::ToolListPath(), layout::LayoutFilePath());
    } catch (const layout::FileFault& f) {
        layout::Rtn_FileFaultEnd(f);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
    mTools = l.tools;
    gBar().gSystemFolder = l.systemFolder;
    for (int i = 0; i < layout::kSlots; ++i) {
        const layout::SlotView& s = l.buttons[static_cast<size_t>(i)];
        mTags[static_cast<size_t>(i)] = s.tag;
        const bool placed = s.visible || !s.tag.isEmpty() || !s.caption.isEmpty() || s.hasColour;
        QPushButton* b = mButtons[static_cast<size_t>(i)];
        if (!b && !placed) continue;   // stays as designed
        if (!b) b = Button(i);
        b->setProperty("Tag", s.tag);
        QString caption = s.caption;
        b->setText(caption.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        if (s.hasColour) PaintButton(b, VbColour(s.colour));
        b->setVisible(s.visible);
    }
    const std::pair<const layout::PanelView*, QWidget*> panels[] = {{&l.info, mPicInfo}, {&l.barcode, mPic2_20}};
    for (const auto& [view, widget] : panels) {
        if (!view->visible) continue;
        widget->move(Px(view->rect.left), Px(view->rect.top));
        widget->show();
    }
}

// --- The patient panel --------------------------------------------------------------------------

void frmLinkbar::ShowPatientPanel() {
    if (mPicInfoMessage->isHidden() == mPanel.noPatient) mPicInfoMessage->setVisible(mPanel.noPatient);
    // Only a label whose text changed is set, and the panel repaints those labels in one go: the
    // panel is opaque and lies above the grid, so the repaint stays within it and never walks
    // the window's buttons.
    QRect changed;
    const bool accessible = QAccessible::isActive();
    for (size_t i = 0; i < mLblInfo.size(); ++i) {
        PatientLabel* l = mLblInfo[i];
        if (l->replaceText(mPanel.info[i], accessible) && !l->isHidden()) changed |= l->geometry();
    }
    if (!changed.isNull()) mPicInfo->update(changed);
}

void frmLinkbar::FillBarcodePanel(const patient::PatientFile& file) {
    mCboDoctor->clear();
    for (const patient::DoctorEntry& d : patient::DoctorEntries(file)) mCboDoctor->addItem(d.text, d.itemData);
    mCboDoctor->setCurrentIndex(-1);
    const BarSettings& s = gBar().gSetting;
    try {
        SetCheckValue(mChk[0], s.BarcodeVisit);
        SetCheckValue(mChk[1], s.BarcodeCheckIn);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
    mLoading = false;
}

void frmLinkbar::Rtn_RefreshPatientInfo() {
    // The focus comes back to the barcode box every eleventh refresh while its panel shows.
    if (!mPic2_20->isHidden()) {
        ++mFocusTicks;
        if (mFocusTicks > 10) {
            const QWidget* focus = QApplication::focusWidget();
            if (!focus || focus->objectName() != QLatin1String("txt2_20_bpcode")) mTxtBarcode->setFocus();
            mFocusTicks = 0;
        }
    }

    if (mPatientReader.path().isEmpty()) mPatientReader = patient::PatientFileReader(patient::PatientFilePath());
    bool same = false;
    const patient::PatientFile& file = mPatientReader.Read(&same);
    BarState& b = gBar();
    if (same && mSettled && !mLoading && mPanel == mSettledPanel && b.gPatient == mSettledRecord) return;
    const patient::Refresh r = patient::ApplyPatientFile(file, mPanel, b.gPatient);
    mSettled = false;
    if (r == patient::Refresh::Retry) return;   // caught mid-rewrite: next tick
    // (sets only the labels whose text changed, and nothing when none did)
    ShowPatientPanel();
    if (mLoading) FillBarcodePanel(file);
    mSettled = true;
    // What was shown, kept to tell an unchanged file from a panel changed meanwhile; a text kept
    // already (most of them, from tick to tick) is not copied again.
    const auto keep = [](QString& to, const QString& from) {
        if (!to.isSharedWith(from)) to = from;
    };
    mSettledPanel.noPatient = mPanel.noPatient;
    for (size_t i = 0; i < mPanel.info.size(); ++i) keep(mSettledPanel.info[i], mPanel.info[i]);
    for (size_t i = 0; i < b.gPatient.f.size(); ++i) keep(mSettledRecord.f[i], b.gPatient.f[i]);
}

// --- Controls -----------------------------------------------------------------------------------

void frmLinkbar::cmdDiscription_Click(int index) {
    BusyScope busy(this);
    Rtn_FinishStartUp();
    // An intake pass in progress lets go of its databases: the press runs at once.
    Rtn_LinkFolderIntakeCommitHeld();
    Rtn_ExecuteButton(index);
}

void frmLinkbar::chk2_20_Click(int index) {
    if (mLoading) return;
    if (index != 0 && index != 1) return;
    const int value = CheckStateValue(mChk[static_cast<size_t>(index)]->checkState());
    Rtn_WriteIni(BarIni(), QStringLiteral("S-2-20"), index == 0 ? QStringLiteral("Check1") : QStringLiteral("Check2"),
                 QString::number(value));
    if (index == 0)
        gBar().gSetting.BarcodeVisit = static_cast<short>(value);
    else
        gBar().gSetting.BarcodeCheckIn = static_cast<short>(value);
}

int frmLinkbar::txt2_20_bpcode_KeyPress(int keyAscii) {
    if (keyAscii != 13) return keyAscii;
    if (!layout::IsNumericText(mTxtBarcode->text())) {
        plat::Beep();
        mTxtBarcode->setFocus();
        return 0;
    }
    BusyScope busy(this);
    Rtn_FinishStartUp();
    Rtn_LinkFolderIntakeCommitHeld();
    Rtn_ExecuteButton(-20);
    return 0;
}

// --- Timers -------------------------------------------------------------------------------------

// A tick runs only on its own: never inside another tick, a press or a modal window; and never
// before the start is complete.
bool frmLinkbar::Tick() {
    if (Busy()) return false;
    BusyScope busy(this);
    Rtn_FinishStartUp();
    return true;
}

void frmLinkbar::timTimer_Timer() {
    if (!Tick()) return;
    BusyScope busy(this);
    Rtn_RefreshPatientInfo();
}

void frmLinkbar::timTimer2_Timer() {
    // The intake works in short steps, the window's events in between. While a box or a window
    // of a press waits for its answer, the steps go on beside it, each keeping nothing of the
    // press's; a step that falls due while the bar is busy otherwise waits for the next tick.
    bool more = false;
    if (Tick()) {
        BusyScope busy(this);
        more = Rtn_LinkFolderIntakeStep(40);
    } else if (IntakeGoesOnDuringPress()) {
        BusyScope busy(this);
        more = Rtn_LinkFolderIntakeStepDuringPress(40);
    }
    if (more) QTimer::singleShot(0, this, &frmLinkbar::timTimer2_Timer);
}

void frmLinkbar::timTimer3_Timer() {
    if (!Tick()) return;
    BusyScope busy(this);
    mPicInfoMessage2->setVisible(!Rtn_NoticeBarRunning());
}

// --- Free functions -----------------------------------------------------------------------------

void PrepareBarFonts() { plat::PrepareFontFamilies(BarFontFamilies()); }

void ShowBarWindow() {
    if (!gWindow) {
        auto* w = new frmLinkbar;
        w->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    gWindow->ShowBar();
}

void Rtn_WriteKarteViewerNo(const QString& key) {
    const QString path = patient::PatientFilePath();
    if (!plat::FileExists(path) || key != QLatin1String("F-1-97")) return;
    const QString chart = gBar().gPatient[PatientRecord::KarteNoBranch];
    if (!patient::IsChartNumber(chart)) return;
    const long old = Rtn_ReadOldKarteNo(chart.toLong());
    Rtn_WriteIni(path, QStringLiteral("Patient.Info"), QStringLiteral("KarteViewerNo"), patient::KarteViewerNoText(old));
}
