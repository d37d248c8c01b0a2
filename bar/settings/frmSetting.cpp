/*
 * Edits the bar's button layout in a dialog: a scrolling grid of slot buttons, a reserve area of
 * eight-column buttons, and two panels, each of which sits either on the grid or as a copy in the
 * reserve. Form_Load runs on first show, creates the buttons and loads a setting::EditorLayout;
 * every later view comes from that object through ShowButton and PlacePanels. The event filter
 * turns left presses in mode 0 into drags that FinishDrag hands to the layout. Clicks in the other
 * modes open the name editor or the system settings dialog. mLayout stays null until Form_Load,
 * and the filter ignores mouse events until then.
 */
#include "bar/settings/frmSetting.h"

#include "bar/bridges/frmKarteNoEditor.h"

#include "bar/bridges/basFree.h"
#include "bar/settings/FormKit.h"
#include "bar/settings/frmEnv.h"
#include "bar/settings/frmNameEditor.h"
#include "bar/settings/frmSetSystem.h"
#include "bar/startup/basEnv.h"
#include "bar/startup/basLayout.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "common/basCommon.h"
#include "platform/AppExit.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

using formkit::Indexed;
using setting::DropItem;
using setting::DropResult;

#ifndef LUMORA_BAR_VERSION_MAJOR
// Defaults used when the build defines no version; Form_Load shows them as "Version 1.00", with
// the minor and revision numbers joined.
#define LUMORA_BAR_VERSION_MAJOR 1
#define LUMORA_BAR_VERSION_MINOR 0
#define LUMORA_BAR_VERSION_REVISION 0
#endif

namespace {

int Px(double twips) { return plat::TwipsToPixels(twips); }
// Converts each of the four twip fields on its own.
QRect PxRect(const layout::TwipRect& r) { return {Px(r.left), Px(r.top), Px(r.width), Px(r.height)}; }

// 0x00BBGGRR, or a system colour (&H800000nn) taken from the palette.
QColor ToQColor(long c) {
    // A negative value has its top bit set and is taken as a system colour: a low byte of 0x0F
    // gives the palette's button colour, and any other low byte gives the window colour.
    if (c < 0) {
        const QPalette p = QApplication::palette();
        return (c & 0xFF) == 0x0F ? p.color(QPalette::Button) : p.color(QPalette::Window);
    }
    // The low byte is red, the next is green and the third is blue: 0x00804020 gives red 0x20,
    // green 0x40 and blue 0x80.
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// A flat style in the given colour, with a thicker dark border while the button has focus, so the
// focused slot stays visible over any colour.
QString ButtonStyle(long colour) {
    return QStringLiteral("QPushButton{background-color:%1;border:1px solid #7a7a7a;padding:0px;}"
                          "QPushButton:focus{border:2px solid #202020;}")
        .arg(ToQColor(colour).name());
}

constexpr int kHandle = 36;   // the 540-twip corner of a panel that starts its drag

} // namespace

void ShowLayoutEditorModal() {
    frmSetting w;
    w.exec();
}

// Builds the widgets only; nothing is read from files here, so until Form_Load has run mLayout is
// null and no slot buttons exist.
frmSetting::frmSetting(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSetting"));
    setWindowTitle(QStringLiteral("ルモラ設定"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The design size for now; it is replaced by the larger computed size at the end of the
    // constructor.
    resize(Px(18690), Px(12090));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    menu = new QMenuBar(this);
    QMenu* m = menu->addMenu(QStringLiteral("メニュー"));
    m->setObjectName(QStringLiteral("mnuMenuP"));
    QAction* env = m->addAction(QStringLiteral("環境設定"));
    env->setObjectName(QStringLiteral("mnuMenu_0"));
    m->addSeparator()->setObjectName(QStringLiteral("mnuMenu_1"));
    QAction* karte = m->addAction(QStringLiteral("カルテ番号変更"));
    karte->setObjectName(QStringLiteral("mnuMenu_2"));
    connect(env, &QAction::triggered, this, [this] { Rtn_ExecuteCommand(0); });
    // The menu's カルテ番号変更 runs the chart-number change, as its button does.
    connect(karte, &QAction::triggered, this, [this] { Rtn_ExecuteCommand(3); });
    lay->setMenuBar(menu);

    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrGrid"));
    canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("canvas"));
    // The canvas reaches the far edges of the last slot's rectangle plus a 45-twip margin, which
    // is how the grid's extent is taken here.
    const layout::TwipRect last = layout::SlotRect(setting::kGridSlots - 1);
    canvas->setFixedSize(Px(last.left + last.width + 45), Px(last.top + last.height + 45));
    scroll->setWidget(canvas);
    lay->addWidget(scroll);

    // The control area and the reserve.
    picReserveW = formkit::Panel(canvas, QStringLiteral("picReserveW"), Px(8685), Px(5355), Px(12210), Px(8790));
    picReserveW->installEventFilter(this);
    auto* fraOption = new QFrame(picReserveW);
    fraOption->setObjectName(QStringLiteral("fraOption"));
    fraOption->setFrameShape(QFrame::StyledPanel);
    fraOption->setGeometry(33, 10, 330, 46);
    const QString modes[3] = {QStringLiteral("配置変更"), QStringLiteral("名称変更"), QStringLiteral("システム設定")};
    for (int i = 0; i < 3; ++i) {
        optOption[i] = formkit::Make<QPushButton>(fraOption, Indexed("optOption", i), modes[i]);
        optOption[i]->setCheckable(true);
        // Auto-exclusive checkable buttons act as one option group; the clicked index becomes
        // mMode (0 arrange, 1 rename, 2 system settings).
        optOption[i]->setAutoExclusive(true);
        optOption[i]->setGeometry(6 + 106 * i, 7, 102, 32);
        connect(optOption[i], &QPushButton::clicked, this, [this, i] { Rtn_SetEditMode(i); });
    }
    optOption[0]->setChecked(true);
    cmdProcess[0] = formkit::Make<QPushButton>(picReserveW, Indexed("cmdProcess", 0), QStringLiteral("環境設定"));
    cmdProcess[0]->setGeometry(380, 16, 110, 34);
    cmdProcess[3] = formkit::Make<QPushButton>(picReserveW, Indexed("cmdProcess", 3), QStringLiteral("カルテ番号変更"));
    cmdProcess[3]->setGeometry(500, 16, 140, 34);
    // The version under カルテ番号変更, and the reserve's scroll buttons with the entries in view
    // beside its heading: in the area's left part, which a window at the width of a small screen
    // still shows.
    lblVersion = formkit::Make<QLabel>(picReserveW, QStringLiteral("lblVersion"));
    lblVersion->setGeometry(500, 82, 140, 20);
    auto* heading = formkit::Make<QLabel>(picReserveW, Indexed("lblThing2", 0), QStringLiteral(" 予備 "));
    QFont hf = heading->font();
    hf.setPointSizeF(15.75);
    hf.setBold(true);
    heading->setFont(hf);
    QPalette darkRed = heading->palette();
    darkRed.setColor(QPalette::WindowText, QColor(128, 0, 0));
    heading->setPalette(darkRed);
    heading->setGeometry(33, 74, 120, 34);
    auto* shpReserve = formkit::Make<QFrame>(picReserveW, QStringLiteral("shpReserve"));
    shpReserve->setStyleSheet(QStringLiteral("QFrame#shpReserve{border:3px solid #800000;background:transparent;}"));
    // The frame spans 8 columns of 1395 twips by 7 rows of 630 twips, the same pitch at which
    // Rtn_CreateEditorButtons places the reserve buttons.
    shpReserve->setGeometry(27, 114, Px(1395 * 8) + 12, Px(630 * 7) + 12);
    // The frame is raised over the reserve copies, so it must let presses pass to the buttons and
    // panels beneath it.
    shpReserve->setAttribute(Qt::WA_TransparentForMouseEvents);
    cmdProcess[1] = formkit::Make<QPushButton>(picReserveW, Indexed("cmdProcess", 1), QStringLiteral("◀"));
    cmdProcess[1]->setGeometry(160, 76, 40, 30);
    lblReserveView = formkit::Make<QLabel>(picReserveW, QStringLiteral("lblReserveView"));
    lblReserveView->setAlignment(Qt::AlignCenter);
    lblReserveView->setToolTip(QStringLiteral("予備のうち表示している番号／予備の数"));
    lblReserveView->setGeometry(204, 76, 200, 30);
    cmdProcess[2] = formkit::Make<QPushButton>(picReserveW, Indexed("cmdProcess", 2), QStringLiteral("▶"));
    cmdProcess[2]->setGeometry(408, 76, 40, 30);
    // Buttons 0 to 3 send their own index to Rtn_ExecuteCommand; with auto-default off, Enter in
    // the dialog does not press them.
    for (short i = 0; i < 4; ++i) {
        cmdProcess[i]->setAutoDefault(false);
        connect(cmdProcess[i], &QPushButton::clicked, this, [this, i] { Rtn_ExecuteCommand(i); });
    }

    // Each panel takes four lblThing entries from its base, so the bases 0, 4, 8 and 12 keep the
    // entries apart; base+2 is the drag hint that Rtn_SetEditMode toggles.
    BuildPanel(canvas, picInfo, QStringLiteral("picInfo"), QStringLiteral("患者情報"), 0);
    BuildPanel(canvas, pic2_20, QStringLiteral("pic2_20"), QStringLiteral("バーコード受付"), 4);
    BuildPanel(picReserveW, picInfoR, QStringLiteral("picInfoR"), QStringLiteral("患者情報"), 8);
    BuildPanel(picReserveW, pic2_20R, QStringLiteral("pic2_20R"), QStringLiteral("バーコード受付"), 12);
    // The reserve copies sit at fixed places in the control area; PlacePanels only shows or hides
    // them.
    picInfoR->move(Px(495), Px(6435));
    pic2_20R->move(Px(3330), Px(6435));
    shpReserve->raise();
    // The outline of the dragged control; the mouse passes through it.
    mOutline = formkit::Make<QFrame>(canvas, QStringLiteral("shpDrag"));
    mOutline->setStyleSheet(QStringLiteral("QFrame#shpDrag{border:2px dashed #000000;background:transparent;}"));
    mOutline->setAttribute(Qt::WA_TransparentForMouseEvents);
    mOutline->hide();
    installEventFilter(this);

    // While a drag is held near an edge of the grid's view (or beyond it) the view scrolls, so
    // a slot out of view can be reached at any window size.
    mAutoScroll = new QTimer(this);
    // Each 40 ms tick repeats the last drag position, so the view keeps scrolling while the mouse
    // rests near an edge.
    mAutoScroll->setInterval(40);
    connect(mAutoScroll, &QTimer::timeout, this, [this] { AutoScrollStep(mDragPos); });

    // The window opens at a size that shows its controls and as much of the grid as the screen
    // takes (never smaller than its designed size where the screen has room); the rest of the
    // grid scrolls. A size the user gave it is restored over this, within the screen too.
    const QRect controls = picReserveW->geometry();
    // The extra room covers the scroll area's frame on both sides, one scroll bar and 4 more
    // pixels.
    const int frameExtra = scroll->frameWidth() * 2 + scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    // Whichever is larger: the design width, or the width that shows the whole control area plus
    // that extra room.
    const int wantWidth = std::max(Px(18690), controls.right() + 1 + frameExtra);
    const int wantHeight = std::max(Px(12090), menu->sizeHint().height() + controls.bottom() + 1 + frameExtra);
    // The window placement keeps it within the screen's free area.
    resize(wantWidth, wantHeight);
}

// Runs on every mouse move and timer tick during a drag, and does nothing once the drag has ended.
void frmSetting::AutoScrollStep(const QPoint& globalPos) {
    if (!mDragging) return;
    QWidget* view = scroll->viewport();
    const QPoint p = view->mapFromGlobal(globalPos);
    constexpr int kMargin = 32;
    // Speed grows with the distance past the inner 32-pixel margin: 10 px inside the left edge
    // gives 4+22/2 = 15 px a step, and 200 px beyond the right edge gives 4+232/2 = 120, held at
    // 60.
    auto speed = [](int outside) { return std::clamp(4 + outside / 2, 4, 60); };
    int dx = 0, dy = 0;
    if (p.x() < kMargin) dx = -speed(kMargin - p.x());
    else if (p.x() >= view->width() - kMargin) dx = speed(p.x() - (view->width() - kMargin));
    if (p.y() < kMargin) dy = -speed(kMargin - p.y());
    else if (p.y() >= view->height() - kMargin) dy = speed(p.y() - (view->height() - kMargin));
    if (dx != 0) scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->value() + dx);
    if (dy != 0) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + dy);
    // Scrolling moves the canvas under a cursor that has not moved, so the outline is placed again
    // from the same screen point.
    mOutline->move(canvas->mapFromGlobal(globalPos) - mGrabOffset);
}

frmSetting::~frmSetting() = default;

// The panel starts hidden, and PlacePanels decides later where it shows; the filter on it is what
// lets a press on its corner start a drag.
void frmSetting::BuildPanel(QWidget* parent, QFrame*& frame, const QString& name, const QString& caption, int labelBase) {
    frame = formkit::Panel(parent, name, 0, 0, Px(layout::kPanelWidth), Px(layout::kPanelHeight));
    frame->setFrameShape(QFrame::Box);
    frame->installEventFilter(this);
    const int w = frame->width(), h = frame->height();
    // Two large labels cover the panel except its top-left corner, the handle.
    lblThing[labelBase] = formkit::Make<QLabel>(frame, Indexed("lblThing", labelBase));
    lblThing[labelBase]->setGeometry(kHandle, 0, w - kHandle, h);
    lblThing[labelBase + 1] = formkit::Make<QLabel>(frame, Indexed("lblThing", labelBase + 1));
    lblThing[labelBase + 1]->setGeometry(0, kHandle, kHandle, h - kHandle);
    for (int i : {labelBase, labelBase + 1}) {
        lblThing[i]->setAutoFillBackground(true);
        QPalette p = lblThing[i]->palette();
        // The labels keep the non-arrange colour, so only the uncovered corner shows the frame's
        // own colour; in mode 0 that corner stands out as the handle, and in other modes it blends
        // in.
        p.setColor(QPalette::Window, ToQColor(setting::kPanelColourOther));
        lblThing[i]->setPalette(p);
    }
    lblThing[labelBase + 3] = formkit::Make<QLabel>(frame, Indexed("lblThing", labelBase + 3), caption);
    lblThing[labelBase + 3]->setAlignment(Qt::AlignCenter);
    lblThing[labelBase + 3]->setGeometry(0, h / 2 - 22, w, 22);
    lblThing[labelBase + 2] = formkit::Make<QLabel>(frame, Indexed("lblThing", labelBase + 2), QStringLiteral("（左上をドラッグして下さい）"));
    lblThing[labelBase + 2]->setAlignment(Qt::AlignCenter);
    lblThing[labelBase + 2]->setGeometry(0, h / 2 + 4, w, 20);
    frame->setAutoFillBackground(true);
    QPalette p = frame->palette();
    p.setColor(QPalette::Window, ToQColor(setting::kPanelColourArrange));
    frame->setPalette(p);
    frame->setVisible(false);
}

// nullptr for any index that has no button, such as one beyond the reserve's visible range.
QPushButton* frmSetting::cmdDiscription(int index) const {
    const auto it = mButtons.find(index);
    return it == mButtons.end() ? nullptr : it->second;
}

// Button, Label and empty items have no panel and give nullptr.
QWidget* frmSetting::panel(DropItem::Kind kind) const {
    switch (kind) {
    case DropItem::Info: return picInfo;
    case DropItem::InfoR: return picInfoR;
    case DropItem::Barcode: return pic2_20;
    case DropItem::BarcodeR: return pic2_20R;
    case DropItem::ReserveArea: return picReserveW;
    default: return nullptr;
    }
}

// The load runs on the first show only, so a later show does not create the buttons a second time.
void frmSetting::showEvent(QShowEvent* e) {
    if (!mLoaded) {
        mLoaded = true;
        Form_Load();
    }
    QDialog::showEvent(e);
}

// A file fault and a platform error each go to their own ending routine; whatever ran before the
// failure stays as it is.
void frmSetting::Form_Load() {
    Rtn_RestoreWindow(this);
    lblVersion->setText(QStringLiteral("Version %1.%2%3")
                            .arg(LUMORA_BAR_VERSION_MAJOR)
                            .arg(LUMORA_BAR_VERSION_MINOR)
                            .arg(LUMORA_BAR_VERSION_REVISION));
    // The area goes back to its designed place on every load.
    picReserveW->move(Px(8685), Px(5355));
    try {
        Rtn_CreateEditorButtons();
        Rtn_LoadEditorLayout();
    } catch (const layout::FileFault& f) {
        layout::Rtn_FileFaultEnd(f);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
}

// One button per grid slot on the canvas, shown only where InL allows, and one per visible reserve
// index in the control area; every one is filtered so it can be dragged.
void frmSetting::Rtn_CreateEditorButtons() {
    mLayout = std::make_unique<setting::EditorLayout>(gBar().gCompanyID);
    auto make = [this](QWidget* parent, int n, const QRect& r) {
        auto* b = formkit::Make<QPushButton>(parent, Indexed("cmdDiscription", n));
        b->setGeometry(r);
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::StrongFocus);
        b->installEventFilter(this);
        connect(b, &QPushButton::clicked, this, [this, n] {
            // In mode 0 the filter consumes presses for dragging, and this check also keeps any
            // click in that mode from acting.
            if (mMode != 0) ButtonClick(n);
        });
        mButtons[n] = b;
        return b;
    };
    for (int n = 0; n < setting::kGridSlots; ++n) make(canvas, n, PxRect(layout::SlotRect(n)))->setVisible(setting::InL(n));
    for (int n = setting::kReserveFirst; n <= setting::kReserveVisibleLast; ++n) {
        // Reserve index n is placed at column (n-first)%8 and row (n-first)/8: the tenth after the
        // first lands at column 2, row 1, that is 495+2790 = 3285 and 1800+630 = 2430 twips.
        const int k = (n - setting::kReserveFirst) % 8, r = (n - setting::kReserveFirst) / 8;
        make(picReserveW, n, QRect(Px(495 + 1395 * k), Px(1800 + 630 * r), Px(layout::kButton0.width), Px(layout::kButton0.height)));
    }
    // Buttons made after the panels would cover them, so the panels are brought back above.
    picInfo->raise();
    pic2_20->raise();
    plat::DoEvents();
}

void frmSetting::Rtn_LoadEditorLayout() {
    mLayout->Load(layout::ToolListPath(), layout::LayoutFilePath(),
                  [](int n) { return Rtn_GetEnv(QString(), n) == QLatin1String("-1"); });
    // The loaded system folder is copied into the shared state before the first redraw.
    gBar().gSystemFolder = mLayout->systemFolder();
    Refresh();
    ShowReserveView();
}

// Each property is written only when it differs, so a Refresh over every button restyles only what
// changed.
void frmSetting::ShowButton(int index) {
    QPushButton* b = cmdDiscription(index);
    if (!b) return;
    const setting::EditorButton& m = mLayout->button(index);
    if (b->text() != m.caption) b->setText(m.caption);
    const QString style = ButtonStyle(m.colour);
    if (b->styleSheet() != style) b->setStyleSheet(style);
    b->setProperty("tag", m.tag);
    // Visibility is compared relative to the parent, because the button's own visibility also
    // depends on whether the dialog is showing.
    if (b->isVisibleTo(b->parentWidget()) != m.visible) b->setVisible(m.visible);
}

// A panel with a slot of 0 or more sits on the grid 3 px inside that slot, with the slot number as
// its tag; a negative slot hides it and shows its copy in the reserve instead.
void frmSetting::PlacePanels() {
    const std::pair<QFrame*, QFrame*> panels[] = {{picInfo, picInfoR}, {pic2_20, pic2_20R}};
    for (const auto& [onGrid, copy] : panels) {
        const setting::EditorPanel& p = onGrid == picInfo ? mLayout->info() : mLayout->barcode();
        if (p.slot >= 0) {
            // A slot past the grid is drawn at slot 0's place, although its tag still records the
            // real number.
            const QRect r = PxRect(layout::SlotRect(p.slot >= setting::kGridSlots ? 0 : p.slot));
            onGrid->move(r.left() + 3, r.top() + 3);
            onGrid->setProperty("tag", QString::number(p.slot));
        } else {
            onGrid->setProperty("tag", QString());
        }
        onGrid->setVisible(p.slot >= 0);
        copy->setVisible(p.slot < 0);
    }
}

// Redraws every created button first, then the panels above them.
void frmSetting::Refresh() {
    for (const auto& entry : mButtons) ShowButton(entry.first);
    PlacePanels();
}

// Also called with mode numbers outside 0 to 2; those numbers check no option button but still
// recolour the panels and hide the hints.
void frmSetting::Rtn_SetEditMode(int mode) {
    mMode = mode;
    if (mode >= 0 && mode < 3) optOption[mode]->setChecked(true);
    const QColor c = ToQColor(mode == 0 ? setting::kPanelColourArrange : setting::kPanelColourOther);
    for (QFrame* f : {picInfo, pic2_20, picInfoR, pic2_20R}) {
        QPalette p = f->palette();
        p.setColor(QPalette::Window, c);
        f->setPalette(p);
    }
    // The entries at base+2 are the four panels' drag hints, shown only while dragging is
    // possible.
    for (int i : {2, 6, 10, 14}) lblThing[i]->setVisible(mode == 0);
}

// direction is the command index, 1 for ◀ and 2 for ▶; after an error the reserve buttons and
// their count are still redrawn.
void frmSetting::Rtn_ScrollReserve(int direction) {
    try {
        mLayout->Rtn_ScrollReserve(direction);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
    for (int n = setting::kReserveFirst; n <= setting::kReserveVisibleLast; ++n) ShowButton(n);
    ShowReserveView();
}

// The visible count is kReserveVisibleLast - kReserveFirst + 1, shown with the first index in view
// and the reserve's total.
void frmSetting::ShowReserveView() {
    lblReserveView->setText(setting::ReserveViewText(mLayout->reserveFirstShown(),
                                                     setting::kReserveVisibleLast - setting::kReserveFirst + 1,
                                                     mLayout->reserveCount()));
}

// Indexes 0 to 3 match both the buttons and the menu entries; any other index does nothing.
void frmSetting::Rtn_ExecuteCommand(short index) {
    switch (index) {
    case 0:
        ShowEnvOptionsModal();
        break;
    case 1:
    case 2:
        Rtn_ScrollReserve(index);
        break;
    case 3:
        ChartNumberChange();
        break;
    default:
        break;
    }
}

// Needs ServerDB to name an existing file; otherwise the message is shown and environment settings
// open in place of the editor.
void frmSetting::ChartNumberChange() {
    const QString& server = gBar().gSetting.ServerDB;
    if (server.isEmpty() || !plat::FileExists(server)) {
        plat::MsgBox(QStringLiteral("ダイナミクスのサーバーファイルが見つかりません。\n先にダイナミクスの設定を行ってください。"),
                     plat::vbExclamation, common::g().gAppTitle);
        ShowEnvOptionsModal();
        return;
    }
    // The editor is given the layout's current tool list through the shared table.
    gBar().gToolTable = mLayout->tools();
    ShowKarteNoEditorModal(gBar().gToolTable);
}

// Reached only in modes 1 and 2; a slot whose tag is empty holds no tool and does nothing.
void frmSetting::ButtonClick(int index) {
    const setting::EditorButton& b = mLayout->button(index);
    if (b.tag.isEmpty()) return;
    // Mode 1 renames buttons on the grid only; reserve indexes are refused with a message.
    if (mMode == 1) {
        if (index >= setting::kReserveFirst) {
            plat::MsgBox(QStringLiteral("予備では名称の変更が出来ません。"), plat::vbExclamation, common::g().gAppTitle);
            return;
        }
        BarState::NameEdit& n = gBar().gNameEdit;
        n.Key = b.tag;
        n.Caption = b.caption;
        n.Color = b.colour;
        const ToolRecord* t = mLayout->FindTool(b.tag);
        n.DefaultCaption = t ? t->Caption : QString();
        // '@' in a tool's caption becomes a line break, so "A@B" shows as two lines in the name
        // editor.
        n.DefaultCaption.replace(QLatin1Char('@'), QLatin1Char('\n'));
        ShowNameEditorModal(this);
        if (!n.Changed) return;
        setting::EditorButton& target = mLayout->button(index);
        const setting::EditorButton before = target;
        target.caption = n.Caption;
        target.colour = n.Color;
        // If WriteSlot fails, the earlier caption and colour are put back, so the view never shows
        // an unsaved name.
        if (!mLayout->WriteSlot(index)) {
            target = before;
            plat::MsgBox(QStringLiteral("ボタンの配置を保存できませんでした。"), plat::vbExclamation, common::g().gAppTitle);
        }
        ShowButton(index);
        return;
    }
    // In mode 2, '@' is removed instead: "A@B" becomes "AB" in gCurrentTool, which the system
    // settings dialog reads.
    const ToolRecord* t = mLayout->FindTool(b.tag);
    QString caption = t ? t->Caption : QString();
    caption.remove(QLatin1Char('@'));
    gBar().gCurrentTool = {b.tag, caption};
    ShowSetSystemModal(this);
}

// Labels are tested first, so a press or drop on a panel's label is a Label and not its panel; a
// widget not known here gives an empty item.
DropItem frmSetting::ItemOf(QWidget* w) const {
    if (!w) return {};
    if (qobject_cast<QLabel*>(w) && w->objectName().startsWith(QLatin1String("lblThing_"))) return {DropItem::Label};
    if (w == picInfo) return {DropItem::Info};
    if (w == picInfoR) return {DropItem::InfoR};
    if (w == pic2_20) return {DropItem::Barcode};
    if (w == pic2_20R) return {DropItem::BarcodeR};
    if (w == picReserveW) return {DropItem::ReserveArea};
    for (const auto& [n, b] : mButtons)
        if (b == w) return DropItem::ButtonAt(n);
    return {};
}

DropItem frmSetting::DropTargetAt(const QPoint& globalPos) const {
    // The dragged widget is made mouse-transparent for a moment so childAt finds what lies under
    // it, then its earlier setting is put back.
    const bool wasTransparent = mDragSource->testAttribute(Qt::WA_TransparentForMouseEvents);
    mDragSource->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    const QPoint at = canvas->mapFromGlobal(globalPos);
    // Only what can be seen is a target: a release beyond the view drops on nothing.
    const bool inView = scroll->viewport()->rect().contains(scroll->viewport()->mapFromGlobal(globalPos));
    const bool onCanvas = inView && canvas->rect().contains(at);
    QWidget* w = onCanvas ? canvas->childAt(at) : nullptr;
    mDragSource->setAttribute(Qt::WA_TransparentForMouseEvents, wasTransparent);
    if (w && w != canvas) return ItemOf(w);
    // Under the dragged panel itself lie its own hidden slots: a move by a slot or two.
    const DropItem source = ItemOf(mDragSource);
    const setting::EditorPanel* p = source.kind == DropItem::Info ? &mLayout->info()
                                    : source.kind == DropItem::Barcode ? &mLayout->barcode() : nullptr;
    if (onCanvas && !w && p && p->slot >= 0) {
        // The point, turned into twips, is measured from the first slot's corner in steps of the
        // slot size less 15 twips: a point one step right of kButton0.left gives column 1.
        const int col = (static_cast<int>(at.x() * plat::TwipsPerPixel) - layout::kButton0.left) / (layout::kButton0.width - 15);
        const int row = (static_cast<int>(at.y() * plat::TwipsPerPixel) - layout::kButton0.top) / (layout::kButton0.height - 15);
        if (col >= 0 && col < layout::kColumns && row >= 0 && row < layout::kRows) {
            const int slot = row * layout::kColumns + col;
            const auto block = layout::PanelBlock(p->slot);
            // Only slots inside the panel's own block count, so a panel can move by a slot or two
            // onto the slots it covers.
            if (std::find(block.begin(), block.end(), slot) != block.end()) return DropItem::ButtonAt(slot);
        }
    }
    return {};
}

// The layout decides the result; after an error the result stays Unchanged, so no message or
// redraw follows.
void frmSetting::FinishDrag(const QPoint& globalPos) {
    const DropItem source = ItemOf(mDragSource);
    const DropItem target = DropTargetAt(globalPos);
    DropResult r = DropResult::Unchanged;
    try {
        r = mLayout->Rtn_DropItem(source, target);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
    switch (r) {
    case DropResult::Beep:
        plat::Beep();
        break;
    case DropResult::SetRefused:
        plat::MsgBox(QStringLiteral("【ルモラ設定】ボタンを予備に移動する事は出来ません。"), plat::vbExclamation, common::g().gAppTitle);
        break;
    case DropResult::NotSaved:
        // The layout is drawn again before the message, so the view matches what the layout now
        // holds.
        Refresh();
        plat::MsgBox(QStringLiteral("ボタンの配置を保存できませんでした。"), plat::vbExclamation, common::g().gAppTitle);
        break;
    case DropResult::Moved:
        Refresh();
        // After a move from one button to another, focus follows to the target slot.
        if (source.kind == DropItem::Button && target.kind == DropItem::Button)
            if (QPushButton* b = cmdDiscription(target.index)) b->setFocus();
        break;
    case DropResult::Unchanged:
        break;
    }
}

// Installed on the dialog, the panels, the reserve area and every slot button, so both the key
// check and the drag work from any of them.
bool frmSetting::eventFilter(QObject* watched, QEvent* e) {
    // Ctrl+Q, with no other shift key: the place is saved and the program ends at once.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // KeypadModifier is masked off, so Ctrl+Q counts when typed with the keypad too;
        // Ctrl+Shift+Q does not.
        if (k->key() == Qt::Key_Q && (k->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            Rtn_SaveWindow(this);
            plat::EndProgram(0);
            return true;
        }
        return QDialog::eventFilter(watched, e);
    }
    auto* w = qobject_cast<QWidget*>(watched);
    // Objects that are not widgets, and every event before the layout exists, go to the normal
    // handling.
    if (!w || !mLayout) return QDialog::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        // Only the left button in arrange mode starts anything; in other modes the press goes
        // through, so the button's click can fire.
        if (m->button() != Qt::LeftButton || mMode != 0) break;
        const DropItem item = ItemOf(w);
        // The position is relative to the watched widget, so a panel is dragged only from its
        // top-left kHandle square.
        const bool handle = m->position().x() < kHandle && m->position().y() < kHandle;
        if (item.kind == DropItem::Button || ((item.kind == DropItem::Info || item.kind == DropItem::InfoR ||
                                               item.kind == DropItem::Barcode || item.kind == DropItem::BarcodeR) && handle)) {
            mDragSource = w;
            mPressPos = m->globalPosition().toPoint();
            mGrabOffset = m->position().toPoint();
            mDragging = false;
            // The press is consumed, so in arrange mode a slot button never looks pressed and
            // never emits a click.
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        // The pressed control holds the mouse until the release, wherever it goes.
        if (mDragSource) {
            auto* m = static_cast<QMouseEvent*>(e);
            // The drag starts only once the mouse has moved the platform's drag distance, so a
            // small tremor while pressing is not a move.
            if (!mDragging && (m->globalPosition().toPoint() - mPressPos).manhattanLength() >= QApplication::startDragDistance()) {
                mDragging = true;
                QApplication::setOverrideCursor(Qt::DragMoveCursor);
                mOutline->resize(mDragSource->size());
                mOutline->show();
                mOutline->raise();
                mAutoScroll->start();
            }
            if (mDragging) {
                mDragPos = m->globalPosition().toPoint();
                mOutline->move(canvas->mapFromGlobal(mDragPos) - mGrabOffset);
                AutoScrollStep(mDragPos);
            }
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (mDragSource) {
            auto* m = static_cast<QMouseEvent*>(e);
            // A release far enough from the press counts as a drag even when no move event started
            // one.
            const bool dragged = mDragging || (m->globalPosition().toPoint() - mPressPos).manhattanLength() >= QApplication::startDragDistance();
            // The cursor is restored only when the drag set it, which keeps the override calls
            // balanced.
            if (mDragging) QApplication::restoreOverrideCursor();
            mAutoScroll->stop();
            mDragging = false;
            mOutline->hide();
            // A press and release without movement drops nothing; the source is cleared in every
            // case.
            if (dragged) FinishDrag(m->globalPosition().toPoint());
            mDragSource = nullptr;
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, e);
}

// Every way of closing (accept, reject, the close box) passes here, so the window's place is
// always saved.
void frmSetting::done(int r) {
    Rtn_SaveWindow(this);
    QDialog::done(r);
}

// Esc would reject the dialog by default; it is swallowed, and every other key goes on to the
// dialog.
void frmSetting::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}
