/*
 * Tests the layout editor's model, EditorLayout, through its files: each test writes a tool list
 * and a layout file in cp932, loads them, then checks the buttons, the two panels, the reserve and
 * the bytes written back. Slot numbers run 18 to a row; rows 0 to 7 are full and rows 8 to 23 keep
 * only columns 0 to 5, while the reserve starts at 600 and shows 56 places. Every edit here goes
 * through Rtn_DropItem, which returns a DropResult; in these tests only Moved changes the file,
 * through a writer the test can replace. Scrolling rotates the reserve without writing, and
 * ReserveViewText turns a rotation into the label beside the scroll buttons.
 */
#include "bar/settings/basSettingLayout.h"
#include "startup_fixture.h"

#include <QSet>
#include <functional>

using startup_test::BarFixture;
using setting::DropItem;
using setting::DropResult;
using setting::EditorLayout;

namespace {

// Every layout file starts with this header; the model reads SystemFolder back as systemFolder().
const QString kHeader = QStringLiteral("[Info]\nCompanyID=C001\nSystemFolder=c:\\vek\\\n\n[System]\n");
// Info and S-2-20 become the two panels rather than reserve buttons; only S-2-14a carries its own
// colour.
const QString kTools = QStringLiteral(
    "Set,ルモラ@設定,\n"
    "Info,患者情報,\n"
    "Dyna,ダイナミクス@起動,\n"
    "S-2-20,バーコード受付,\n"
    "F-1-38,ダイナミクス@起動一覧,\n"
    "S-2-14a,保険証ﾘｰﾀﾞｰ,12648384\n");

// Both files live in the fixture's bar folder, so Load, ExpectFile and the tests read and write
// the same two paths.
class LayoutModelTest : public BarFixture {
protected:
    QString ToolList() { return BarPath(QStringLiteral("AllSystems.ini")); }
    QString LayoutFile() { return BarPath(QStringLiteral("ルモラ.ini")); }
    // Loads the editor's model from a tool list and the slot lines under the header.
    std::unique_ptr<EditorLayout> Load(const QString& tools, const QString& slotLines, const QString& company = QStringLiteral("C001"),
                                       const QSet<int>& optionsOn = {}) {
        // EXPECT rather than ASSERT: a failed write is reported, but the load still runs.
        EXPECT_TRUE(env->writeCp932(ToolList(), tools));
        EXPECT_TRUE(env->writeCp932(LayoutFile(), kHeader + slotLines));
        auto m = std::make_unique<EditorLayout>(company);
        // The predicate reports option n as on exactly when n is in optionsOn, which is empty by
        // default.
        m->Load(ToolList(), LayoutFile(), [optionsOn](int n) { return optionsOn.contains(n); });
        return m;
    }
    // The layout file must equal the header and these slot lines, byte for byte in cp932.
    void ExpectFile(const QString& slotLines) {
        // The expected text goes through the same cp932 encoder, so the comparison also covers
        // line order and endings; on a mismatch the actual file is printed decoded.
        const QString expected = QStringLiteral("c:\\expected\\ルモラ.ini");
        ASSERT_TRUE(env->writeCp932(expected, kHeader + slotLines));
        EXPECT_EQ(env->readBytes(LayoutFile()), env->readBytes(expected)) << env->readCp932(LayoutFile()).toStdString();
    }
    static QStringList ReserveKeys(const EditorLayout& m, int count) {
        QStringList keys;
        // Reads the tags of the first count reserve places in slot order; an empty tag is a place
        // with no tool.
        for (int i = 0; i < count; ++i) keys << m.button(setting::kReserveFirst + i).tag;
        return keys;
    }
};

// --- Loading --------------------------------------------------------------------------------

TEST_F(LayoutModelTest, HeaderOnlyFillsTheReserveInListOrder) {
    // With no slot lines every listed tool except the two panel tools lands in the reserve in list
    // order, followed by an empty place.
    auto m = Load(kTools, QString());
    EXPECT_EQ(ReserveKeys(*m, 5), QStringList({"Set", "Dyna", "F-1-38", "S-2-14a", ""}));
    // 601 is the second reserve place; the "@" in the listed caption becomes a line break.
    EXPECT_EQ(m->button(601).caption, QStringLiteral("ダイナミクス\n起動"));
    // A tool with no colour in the list takes kButtonFace, while S-2-14a keeps its listed value.
    EXPECT_EQ(m->button(600).colour, setting::kButtonFace);
    EXPECT_EQ(m->button(603).colour, 12648384);
    // Slot -1 means the panel is not on the grid.
    EXPECT_EQ(m->info().slot, -1);
    EXPECT_EQ(m->barcode().slot, -1);
    EXPECT_EQ(m->systemFolder(), QStringLiteral("c:\\vek\\"));
    EXPECT_EQ(m->button(0).colour, setting::kEmptyColour);
    // The L: rows 0 to 7 in every column, columns 0 to 5 below.
    EXPECT_TRUE(m->button(17).visible);
    // 143 = 7*18 + 17 and 150 = 8*18 + 6, so column 6 of row 8 is already outside the L.
    EXPECT_TRUE(m->button(143).visible);    // row 7, column 17
    EXPECT_FALSE(m->button(150).visible);   // row 8, column 6
    EXPECT_TRUE(m->button(419).visible);    // row 23, column 5
    // 655 is the 56th reserve place counting from 600, the last one shown.
    EXPECT_TRUE(m->button(655).visible);
    EXPECT_FALSE(m->button(656).visible);
}

TEST_F(LayoutModelTest, LoadingCases) {
    struct Case {
        const char* name;
        QString tools;
        QString slotLines;
        const char* company;
        QSet<int> options;
        std::function<void(const EditorLayout&)> check;
    };
    const std::vector<Case> cases = {
        {"reserve line 605", kTools, QStringLiteral("605=Dyna,ダイナ,,1\n"), "C001", {},
         [](const EditorLayout& m) {
             // A reserve line pins its tool to that place; the other tools fill from 600, leaving
             // 603 and 604 empty before Dyna on 605.
             EXPECT_EQ(m.button(605).tag, QStringLiteral("Dyna"));
             EXPECT_EQ(m.button(605).caption, QStringLiteral("ダイナ"));
             EXPECT_EQ(ReserveKeys(m, 7), QStringList({"Set", "F-1-38", "S-2-14a", "", "", "Dyna", ""}));
         }},
        {"flag 0", kTools, QStringLiteral("10=Dyna,ダイナ,,0\n"), "C001", {},
         [](const EditorLayout& m) {
             // A line whose last field is 0 leaves the slot empty, and Dyna is kept out of the
             // reserve as well.
             EXPECT_TRUE(m.button(10).tag.isEmpty());
             EXPECT_EQ(ReserveKeys(m, 4), QStringList({"Set", "F-1-38", "S-2-14a", ""}));
         }},
        {"slot 160 outside the L", kTools, QStringLiteral("160=Dyna,ダイナ,,1\n"), "C001", {},
         [](const EditorLayout& m) {
             // 160 is row 8, column 16, beyond the L: the tool loads there with a hidden button
             // and is still not offered in the reserve.
             EXPECT_EQ(m.button(160).tag, QStringLiteral("Dyna"));
             EXPECT_FALSE(m.button(160).visible);
             EXPECT_FALSE(ReserveKeys(m, 56).contains(QStringLiteral("Dyna")));
         }},
        {"a key twice in the list", kTools + QStringLiteral("Dyna,二つ目,\n"), QStringLiteral("4=Dyna,ダイナ,,1\n"), "C001", {},
         [](const EditorLayout& m) {
             // Dyna on slot 4 removes only the first Dyna line from the reserve; the second line
             // with that key is offered at 603 under its own caption.
             EXPECT_EQ(ReserveKeys(m, 5), QStringList({"Set", "F-1-38", "S-2-14a", "Dyna", ""}));
             EXPECT_EQ(m.button(603).caption, QStringLiteral("二つ目"));
         }},
        {"another company's tool", kTools + QStringLiteral("F-1-7,検査案内,,C000\nF-1-8,指導,,C001\n"),
         QStringLiteral("20=F-1-7,検査案内,,1\n"), "C001", {},
         [](const EditorLayout& m) {
             // A tool listed for C000 still loads from its grid line, while the reserve offers
             // only the C001 addition F-1-8.
             EXPECT_EQ(m.button(20).tag, QStringLiteral("F-1-7"));
             EXPECT_EQ(ReserveKeys(m, 6), QStringList({"Set", "Dyna", "F-1-38", "S-2-14a", "F-1-8", ""}));
         }},
        {"another company's tool not offered", kTools + QStringLiteral("F-1-7,検査案内,,C000\n"), QString(), "C001", {},
         [](const EditorLayout& m) { EXPECT_FALSE(ReserveKeys(m, 56).contains(QStringLiteral("F-1-7"))); }},
        {"option lines", QStringLiteral("/S-0-203b,画像,,C000\n/S-0-250a,反映,,C000\n/S-0-208,出力,,C000\n"), QString(), "C000",
         {203, 250},
         [](const EditorLayout& m) { EXPECT_EQ(ReserveKeys(m, 2), QStringList({"S-0-203b", ""})); }},
        {"Set in the button face", kTools, QStringLiteral("38=Set,ルモラ@設定,-2147483633,1\n39=Dyna,ダイナ,255,1\n"), "C001", {},
         [](const EditorLayout& m) {
             // Set stored with -2147483633 loads as 0xFFC0C0 with its caption split, while Dyna's
             // explicit 255 is kept.
             EXPECT_EQ(m.button(38).colour, 0xFFC0C0L);
             EXPECT_EQ(m.button(38).caption, QStringLiteral("ルモラ\n設定"));
             EXPECT_EQ(m.button(39).colour, 255);
         }},
        {"panels", kTools, QStringLiteral("0=Info,患者情報,,1\n10=S-2-20,バーコード受付,,1\n"), "C001", {},
         [](const EditorLayout& m) {
             EXPECT_EQ(m.info().slot, 0);
             EXPECT_EQ(m.barcode().slot, 10);
             // A panel at slot s hides s, s+1, s+18, s+19, s+36 and s+37, a block two columns wide
             // and three rows high.
             for (int s : {0, 1, 18, 19, 36, 37, 10, 11, 28, 29, 46, 47}) EXPECT_FALSE(m.button(s).visible) << s;
             EXPECT_TRUE(m.button(2).visible);
         }},
        {"686 buttons", kTools, QString(), "C001", {},
         [](const EditorLayout& m) {
             // With company C001 the reserve runs from 600 to 686, so 686 - 600 + 1 = 87 places.
             EXPECT_EQ(m.highest(), 686);
             EXPECT_EQ(m.reserveCount(), 87);
         }},
        {"726 buttons for C000", kTools, QString(), "C000", {},
         [](const EditorLayout& m) {
             // C000 gets 40 more places, up to 726.
             EXPECT_EQ(m.highest(), 726);
             EXPECT_EQ(m.reserveCount(), 127);
         }},
    };
    for (const Case& c : cases) {
        // Each case loads fresh files; the trace names the case in any failure.
        SCOPED_TRACE(c.name);
        auto m = Load(c.tools, c.slotLines, QString::fromUtf8(c.company), c.options);
        c.check(*m);
    }
}

TEST_F(LayoutModelTest, MalformedFilesAreRefused) {
    struct Case { const char* name; QString tools; QString slotLines; };
    // Each makes Load throw plat::Error: 420 is row 23, column 6, outside the L; 500 lies between
    // the grid's last slot 419 and the reserve at 600; a colour must be a number; a tool line with
    // two fields is too short; an option key needs digits.
    const Case cases[] = {
        {"panel beyond the grid", kTools, QStringLiteral("420=Info,患者情報,,1\n")},
        {"slot without a button", kTools, QStringLiteral("500=Dyna,ダイナ,,1\n")},
        {"colour no number", kTools, QStringLiteral("4=Dyna,ダイナ,red,1\n")},
        {"short tool line", QStringLiteral("Dyna,ダイナ\n"), QString()},
        {"option no number", QStringLiteral("/S-0-2x3,x,\n"), QString()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(env->writeCp932(ToolList(), c.tools));
        ASSERT_TRUE(env->writeCp932(LayoutFile(), kHeader + c.slotLines));
        EditorLayout m(QStringLiteral("C001"));
        EXPECT_THROW(m.Load(ToolList(), LayoutFile(), [](int) { return true; }), plat::Error) << c.name;
    }
}

// --- Drops ----------------------------------------------------------------------------------

const QString kSlots = QStringLiteral(
    "38=Set,ルモラ@設定,-2147483633,1\n"
    "0=Info,患者情報,,1\n"
    "4=Dyna,ダイナミクス@起動,-2147483633,1\n"
    "10=S-2-20,バーコード受付,,1\n"
    "8=F-1-38,,,1\n");

TEST_F(LayoutModelTest, PanelFitsOnlyInsideTheL) {
    // PanelFits tests the whole 2 by 3 block: 382 is row 21, column 4, ending at column 5 of row
    // 23; 383 needs column 6, 107 a nineteenth column, 124 reaches row 8 at column 16 and 396
    // reaches row 24.
    for (int s : {382, 106, 5, 0, 100}) EXPECT_TRUE(setting::PanelFits(s)) << s;
    for (int s : {383, 396, 107, 124, 431, -1}) EXPECT_FALSE(setting::PanelFits(s)) << s;
    auto m = Load(kTools, kSlots);
    // A refused drop only beeps; the accepted one empties Info's old line to ",,," and appends the
    // new key.
    EXPECT_EQ(m->Rtn_DropItem({DropItem::Info}, DropItem::ButtonAt(383)), DropResult::Beep);
    EXPECT_EQ(m->Rtn_DropItem({DropItem::Info}, DropItem::ButtonAt(124)), DropResult::Beep);
    EXPECT_EQ(m->Rtn_DropItem({DropItem::Info}, DropItem::ButtonAt(382)), DropResult::Moved);
    ExpectFile(QStringLiteral(
        "38=Set,ルモラ@設定,-2147483633,1\n0=,,,\n4=Dyna,ダイナミクス@起動,-2147483633,1\n10=S-2-20,バーコード受付,,1\n8=F-1-38,,,1\n"
        "382=Info,患者情報,,1\n"));
    // The block at 0 shows again and the six slots of the new block are hidden.
    for (int s : {0, 1, 18, 19, 36, 37}) EXPECT_TRUE(m->button(s).visible) << s;
    for (int s : {382, 383, 400, 401, 418, 419}) EXPECT_FALSE(m->button(s).visible) << s;
}

TEST_F(LayoutModelTest, PanelMovedByOneSlot) {
    auto m = Load(kTools, kSlots);
    EXPECT_EQ(m->Rtn_DropItem({DropItem::Info}, DropItem::ButtonAt(18)), DropResult::Moved);
    EXPECT_EQ(m->info().slot, 18);
    ExpectFile(QStringLiteral(
        "38=Set,ルモラ@設定,-2147483633,1\n0=,,,\n4=Dyna,ダイナミクス@起動,-2147483633,1\n10=S-2-20,バーコード受付,,1\n8=F-1-38,,,1\n"
        "18=Info,患者情報,,1\n"));
    // Exactly the six slots under each panel are hidden.
    const QSet<int> covered{18, 19, 36, 37, 54, 55, 10, 11, 28, 29, 46, 47};
    // Scanning the first four rows proves no other slot is hidden.
    for (int s = 0; s < 72; ++s) EXPECT_EQ(m->button(s).visible, !covered.contains(s)) << s;
    // One slot to the right overlaps "Set" on 38: refused.
    EXPECT_EQ(m->Rtn_DropItem({DropItem::Info}, DropItem::ButtonAt(19)), DropResult::Beep);
}

TEST_F(LayoutModelTest, PanelRefusedOnAPanelAToolOrTheOtherPanel) {
    auto m = Load(kTools, kSlots);
    // Every refused drop below must leave the file byte for byte as loaded.
    const QByteArray before = env->readBytes(LayoutFile());
    struct Case { DropItem source; DropItem target; };
    const Case cases[] = {
        {{DropItem::Info}, {DropItem::Barcode}},
        {{DropItem::Info}, {DropItem::Info}},
        {{DropItem::Info}, DropItem::ButtonAt(9)},     // over the barcode panel's block
        {{DropItem::Info}, DropItem::ButtonAt(3)},     // over Dyna on 4
        {{DropItem::Barcode}, {DropItem::Label}},
        {DropItem::ButtonAt(4), {DropItem::Info}},     // a button on a panel
        {DropItem::ButtonAt(4), {DropItem::ReserveArea}},
    };
    // A panel lands only where its whole block is free, and a grid button beeps on a panel or on
    // the reserve area itself; a reserve place such as 640 takes it, as a later test shows.
    for (const Case& c : cases) EXPECT_EQ(m->Rtn_DropItem(c.source, c.target), DropResult::Beep) << c.source.kind << "/" << c.target.index;
    EXPECT_EQ(env->readBytes(LayoutFile()), before);
    EXPECT_EQ(m->info().slot, 0);
}

TEST_F(LayoutModelTest, ToolOnAnEmptyAndOnAnOccupiedSlot) {
    auto m = Load(kTools, kSlots);
    // A move to an empty slot empties the source: tag cleared and colour set to kEmptyColour.
    EXPECT_EQ(m->Rtn_DropItem(DropItem::ButtonAt(4), DropItem::ButtonAt(6)), DropResult::Moved);
    EXPECT_EQ(m->button(4).colour, setting::kEmptyColour);
    EXPECT_TRUE(m->button(4).tag.isEmpty());
    // A move onto an occupied slot swaps the two tools.
    EXPECT_EQ(m->Rtn_DropItem(DropItem::ButtonAt(6), DropItem::ButtonAt(38)), DropResult::Moved);
    EXPECT_EQ(m->button(6).tag, QStringLiteral("Set"));
    // Existing keys are rewritten where they stand and new keys are appended; 16761024 equals the
    // 0xFFC0C0 Set loaded with.
    ExpectFile(QStringLiteral(
        "38=Dyna,ダイナミクス@起動,-2147483633,1\n0=Info,患者情報,,1\n4=,,,\n10=S-2-20,バーコード受付,,1\n8=F-1-38,,,1\n"
        "6=Set,ルモラ@設定,16761024,1\n"));
}

TEST_F(LayoutModelTest, SetNeverGoesIntoTheReserve) {
    auto m = Load(kTools, kSlots + QStringLiteral("605=F-1-38,一覧,,1\n"));
    const QByteArray before = env->readBytes(LayoutFile());
    // Set is refused in both directions between grid and reserve, with SetRefused rather than
    // Beep, and the file is left untouched.
    EXPECT_EQ(m->Rtn_DropItem(DropItem::ButtonAt(38), DropItem::ButtonAt(600)), DropResult::SetRefused);
    EXPECT_EQ(m->Rtn_DropItem(DropItem::ButtonAt(600), DropItem::ButtonAt(38)), DropResult::SetRefused);
    EXPECT_EQ(m->button(38).tag, QStringLiteral("Set"));
    EXPECT_EQ(env->readBytes(LayoutFile()), before);
    // On the grid it moves freely.
    EXPECT_EQ(m->Rtn_DropItem(DropItem::ButtonAt(38), DropItem::ButtonAt(39)), DropResult::Moved);
}

TEST_F(LayoutModelTest, ButtonsWithoutCaptionsNeverSwap) {
    auto m = Load(kTools, kSlots);
    const QByteArray before = env->readBytes(LayoutFile());
    // Moving an empty slot, a key without a caption, or a button onto itself yields Unchanged and
    // writes nothing.
    EXPECT_EQ(m->Rtn_DropItem(DropItem::ButtonAt(6), DropItem::ButtonAt(7)), DropResult::Unchanged);
    EXPECT_EQ(m->Rtn_DropItem(DropItem::ButtonAt(8), DropItem::ButtonAt(7)), DropResult::Unchanged);   // a key, no caption
    EXPECT_EQ(m->Rtn_DropItem(DropItem::ButtonAt(4), DropItem::ButtonAt(4)), DropResult::Unchanged);
    EXPECT_EQ(env->readBytes(LayoutFile()), before);
}

// Reserve places are not kept in the file: a drop writes grid lines only and clears an old
// reserve line it touches.
TEST_F(LayoutModelTest, ReserveDropsWriteGridLinesOnly) {
    // The old reserve line loads as placed, although Dyna2 is not in the tool list.
    auto m = Load(kTools, kSlots + QStringLiteral("605=Dyna2,古い行,,1\n"));
    EXPECT_EQ(m->button(605).tag, QStringLiteral("Dyna2"));
    // The place is found by key among the 56 shown, then offset by kReserveFirst to a slot number.
    const int s214 = static_cast<int>(ReserveKeys(*m, 56).indexOf(QStringLiteral("S-2-14a"))) + setting::kReserveFirst;
    EXPECT_EQ(m->Rtn_DropItem(DropItem::ButtonAt(s214), DropItem::ButtonAt(7)), DropResult::Moved);
    EXPECT_EQ(m->Rtn_DropItem(DropItem::ButtonAt(605), DropItem::ButtonAt(9)), DropResult::Moved);
    EXPECT_EQ(m->Rtn_DropItem(DropItem::ButtonAt(4), DropItem::ButtonAt(640)), DropResult::Moved);
    ExpectFile(QStringLiteral(
        "38=Set,ルモラ@設定,-2147483633,1\n0=Info,患者情報,,1\n4=,,,\n10=S-2-20,バーコード受付,,1\n8=F-1-38,,,1\n"
        "605=,,,\n7=S-2-14a,保険証ﾘｰﾀﾞｰ,12648384,1\n9=Dyna2,古い行,-2147483633,1\n"));
}

TEST_F(LayoutModelTest, PanelsBackIntoTheReserve) {
    auto m = Load(kTools, kSlots);
    // A panel leaves the grid when dropped on the reserve area or on any reserve place such as
    // 650; its line empties and its six slots show again.
    EXPECT_EQ(m->Rtn_DropItem({DropItem::Info}, {DropItem::ReserveArea}), DropResult::Moved);
    EXPECT_EQ(m->Rtn_DropItem({DropItem::Barcode}, DropItem::ButtonAt(650)), DropResult::Moved);
    EXPECT_EQ(m->info().slot, -1);
    for (int s : {0, 1, 18, 19, 36, 37, 10, 11, 28, 29, 46, 47}) EXPECT_TRUE(m->button(s).visible) << s;
    // A reserve copy dropped inside the reserve stays where it is.
    EXPECT_EQ(m->Rtn_DropItem({DropItem::InfoR}, {DropItem::ReserveArea}), DropResult::Unchanged);
    EXPECT_EQ(m->Rtn_DropItem({DropItem::InfoR}, {DropItem::BarcodeR}), DropResult::Unchanged);
    EXPECT_EQ(m->Rtn_DropItem({DropItem::BarcodeR}, DropItem::ButtonAt(600)), DropResult::Unchanged);
    ExpectFile(QStringLiteral(
        "38=Set,ルモラ@設定,-2147483633,1\n0=,,,\n4=Dyna,ダイナミクス@起動,-2147483633,1\n10=,,,\n8=F-1-38,,,1\n"));
    // And out again from its copy.
    EXPECT_EQ(m->Rtn_DropItem({DropItem::InfoR}, DropItem::ButtonAt(12)), DropResult::Moved);
    EXPECT_EQ(m->info().slot, 12);
}

TEST_F(LayoutModelTest, UnwritableLineUndoesTheMove) {
    auto m = Load(kTools, kSlots);
    const QByteArray before = env->readBytes(LayoutFile());
    int writes = 0;
    m->setWriter([&](const QString& f, const QString& s, const QString& k, const QString& v) {
        // The second write fails without being tried, since && stops before WriteProfileString;
        // the first write must be undone, because the file and both tags match their state before
        // the drop.
        return ++writes != 2 && plat::WriteProfileString(f, s, k, v);
    });
    EXPECT_EQ(m->Rtn_DropItem(DropItem::ButtonAt(4), DropItem::ButtonAt(38)), DropResult::NotSaved);
    EXPECT_EQ(m->button(4).tag, QStringLiteral("Dyna"));
    EXPECT_EQ(m->button(38).tag, QStringLiteral("Set"));
    EXPECT_EQ(env->readBytes(LayoutFile()), before);
}

TEST_F(LayoutModelTest, ScrollingRoundTheReserveReturnsToTheStart) {
    for (const char* company : {"C001", "C000"}) {
        auto m = Load(kTools, QString(), QString::fromUtf8(company));
        const QStringList start = ReserveKeys(*m, m->reserveCount());
        // Direction 1 shifts the view by one: the second entry reaches 600, the first wraps to the
        // last place, highest(), and the first shown becomes 2.
        m->Rtn_ScrollReserve(1);
        EXPECT_EQ(m->button(600).tag, QStringLiteral("Dyna"));
        EXPECT_EQ(m->button(m->highest()).tag, QStringLiteral("Set"));
        EXPECT_EQ(m->reserveFirstShown(), 2);
        // Direction 2 shifts back; from 1 it wraps round to reserveCount.
        m->Rtn_ScrollReserve(2);
        EXPECT_EQ(ReserveKeys(*m, m->reserveCount()), start);
        EXPECT_EQ(m->reserveFirstShown(), 1);
        m->Rtn_ScrollReserve(2);
        EXPECT_EQ(m->reserveFirstShown(), m->reserveCount());
        // One step forward from reserveCount wraps to 1; reserveCount further steps make a full
        // turn back to the starting order.
        m->Rtn_ScrollReserve(1);
        for (int i = 0; i < m->reserveCount(); ++i) m->Rtn_ScrollReserve(1);
        EXPECT_EQ(ReserveKeys(*m, m->reserveCount()), start) << company;
        EXPECT_EQ(m->reserveFirstShown(), 1);
        EXPECT_EQ(m->reserveCount(), QByteArray(company) == "C000" ? 127 : 87);
    }
    // After both loops the file holds only the header.
    ExpectFile(QString());   // scrolling writes nothing
}

// Which entries the reserve's 56 places show, as the editor says beside its scroll buttons.
TEST(ReserveView, EntriesInViewAndWhereTheRotationWrapsRound) {
    // Each case gives the first entry shown, the total and the expected text, with a view 56 wide.
    const struct {
        int first, total;
        const char* text;
    } cases[] = {{1, 87, "1～56／87"},        {32, 87, "32～87／87"},       {33, 87, "33～87・1～1／87"},
                 {87, 87, "87～87・1～55／87"}, {72, 127, "72～127／127"}, {100, 127, "100～127・1～28／127"}};
    // The text spans first to first+55 and splits at the wrap: 33 of 87 reaches 88, so it shows
    // 33～87 then 1～1; 100 of 127 has 28 entries before the wrap and 28 after, giving 1～28.
    for (const auto& c : cases)
        EXPECT_EQ(setting::ReserveViewText(c.first, 56, c.total), QString::fromUtf8(c.text)) << c.first << "/" << c.total;
}

} // namespace
