// The layout file, the tool list and the grid geometry, without a window.
#include "window_fixture.h"

#include "bar/startup/basLayout.h"
#include "platform/Error.h"

#include <QFile>

namespace {

using layout::BarLayout;
using layout::TwipRect;

const QStringList kToolList = {
    QStringLiteral("Set,ルモラ@設定,-2147483633"),
    QStringLiteral("Info,患者情報,"),
    QStringLiteral("S-2-14a,保険証ﾘｰﾀﾞｰ,12648384"),
    QStringLiteral("S-2-14b,サムネイル,12648384"),
    QStringLiteral("/S-0-201,健診管理,"),
    QStringLiteral("/X"),
    QStringLiteral("Dyna,ダイナミクス@起動,-2147483633"),
    QStringLiteral("Dyna-End,ダイナミクス@強制終了,-2147483633"),
    QStringLiteral("F-1-38,ダイナミクス@起動一覧,-2147483633"),
    QStringLiteral("S-0-250,電子カルテ連携,,C000"),
    QStringLiteral("S-2-20,バーコード受付,"),
    QStringLiteral("F-1-36,紹介状,8454143"),
};

// Gives the five lines every layout file starts with: [Info], the company, the system-folder line
// in third place, a blank line and [System]. Load appends its slot lines after them.
QStringList Header(const QString& systemFolderLine = QStringLiteral("SystemFolder=c:\\vek\\")) {
    return {QStringLiteral("[Info]"), QStringLiteral("CompanyID=C001"), systemFolderLine, QString(), QStringLiteral("[System]")};
}

class LayoutTest : public BarFolderTest {
protected:
    // Writes both files afresh on each call, so several Load calls in one test each see only their
    // own slot lines, always against kToolList.
    BarLayout Load(const QStringList& slotLines, const QStringList& header = Header()) {
        WriteBarFile(QStringLiteral("AllSystems.ini"), kToolList);
        WriteBarFile(QStringLiteral("ルモラ.ini"), header + slotLines);
        return layout::ReadBarLayout(layout::ToolListPath(), layout::LayoutFilePath());
    }
    // Entry 0 of the tool list is the empty one, so the search starts at 1. The result -1 means
    // the key is not listed at all, which differs from 0 for a listed tool that no slot line
    // named.
    static int PlacedOf(const BarLayout& l, const QString& key) {
        for (size_t i = 1; i < l.tools.size(); ++i)
            if (l.tools[i].Key == key) return l.tools[i].Placed;
        return -1;
    }
    // Gives the indices of visible buttons in ascending order, so a whole layout's visible set
    // compares as one vector.
    static std::vector<int> Visible(const BarLayout& l) {
        std::vector<int> v;
        for (int i = 0; i < layout::kSlots; ++i)
            if (l.buttons[static_cast<size_t>(i)].visible) v.push_back(i);
        return v;
    }
};

// Slot 18 opens the second row, so a row holds 18 slots. Slot 431 = 23 * 18 + 17 sits in column 17
// of row 23, the last slot of the grid. Each step is 15 twips less than the slot's size (1410 -
// 1395 across, 645 - 630 down), which gives the overlap between neighbours.
TEST(LayoutGeometry, GridStepsOverlapOnePixelAndPanelsSitThreePixelsIn) {
    EXPECT_EQ(layout::SlotRect(0), (TwipRect{45, 45, 1410, 645}));
    EXPECT_EQ(layout::SlotRect(1), (TwipRect{45 + 1395, 45, 1410, 645}));
    EXPECT_EQ(layout::SlotRect(18), (TwipRect{45, 45 + 630, 1410, 645}));
    EXPECT_EQ(layout::SlotRect(431), (TwipRect{45 + 17 * 1395, 45 + 23 * 630, 1410, 645}));
    // A panel leaves three pixels free on every side of its 2 x 3 block.
    const TwipRect p = layout::PanelRect(20);
    // Slot 20's block spans two columns and three rows and ends at slot 57, so the panel's right
    // and bottom edges are measured against slot 57.
    const TwipRect first = layout::SlotRect(20), last = layout::SlotRect(57);
    EXPECT_EQ(p.left - first.left, 45);
    EXPECT_EQ(p.top - first.top, 45);
    EXPECT_EQ(last.left + last.width - (p.left + p.width), 45);
    EXPECT_EQ(last.top + last.height - (p.top + p.height), 45);
}

TEST_F(LayoutTest, MissingLayoutFileIsWrittenWithTheDefaultsAndCompanyC001) {
    // No layout file exists yet, so this call writes the defaults and then reads the company back
    // from what it wrote.
    Rtn_InitLayoutFile();
    EXPECT_EQ(gBar().gCompanyID, QStringLiteral("C001"));
    bool ok = false;
    EXPECT_EQ(plat::ReadTextLines(layout::LayoutFilePath(), &ok), layout::DefaultLayoutLines());
    ASSERT_TRUE(ok);
    QFile raw(plat::ToLocal(layout::LayoutFilePath()));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // The default file uses CRLF line ends and its last slot line ends with the flag 1.
    EXPECT_TRUE(bytes.startsWith("[Info]\r\nCompanyID=C001\r\nSystemFolder=c:\\vek\\\r\n\r\n[System]\r\n38=Set,"));
    EXPECT_TRUE(bytes.endsWith(",1\r\n"));
    // Twelve line ends are the five header lines plus seven slot lines: the info panel and the six
    // buttons checked below.
    EXPECT_EQ(bytes.count("\r\n"), 12);

    // The default layout as the window shows it.
    WriteBarFile(QStringLiteral("AllSystems.ini"), kToolList);
    const BarLayout l = layout::ReadBarLayout(layout::ToolListPath(), layout::LayoutFilePath());
    EXPECT_EQ(l.systemFolder, QStringLiteral("c:\\vek\\"));
    EXPECT_TRUE(l.info.visible);
    EXPECT_EQ(l.info.slot, 0);
    EXPECT_FALSE(l.barcode.visible);
    // The info panel at slot 0 covers slots 0, 1, 18, 19, 36 and 37, so the plain buttons shown to
    // its right start at slot 2.
    EXPECT_EQ(Visible(l), (std::vector<int>{2, 3, 4, 5, 38, 39}));
    EXPECT_EQ(l.buttons[2].tag, QStringLiteral("S-2-14a"));
    EXPECT_TRUE(l.buttons[2].hasColour);
    EXPECT_EQ(l.buttons[2].colour, 12648384L);
    // Only Set, at slot 38, is turned pale blue. Slot 4 keeps kButtonFace.
    EXPECT_EQ(l.buttons[4].colour, layout::kButtonFace);
    EXPECT_EQ(l.buttons[38].tag, QStringLiteral("Set"));
    EXPECT_EQ(l.buttons[38].colour, 0xFFC0C0L);
    EXPECT_EQ(l.buttons[39].caption, QStringLiteral("ダイナミクス\r\n起動一覧"));
    EXPECT_EQ(PlacedOf(l, QStringLiteral("Info")), 1);
    // F-1-36 is in the tool list, but no default line names it.
    EXPECT_EQ(PlacedOf(l, QStringLiteral("F-1-36")), 0);
}

TEST_F(LayoutTest, ExistingLayoutFileGivesItsCompanyIdAndIsLeftAlone) {
    WriteBarFile(QStringLiteral("ルモラ.ini"), {QStringLiteral("[Info]"), QStringLiteral("CompanyID=C000"),
                                               QStringLiteral("SystemFolder=d:\\tools\\"), QString(), QStringLiteral("[System]")});
    // An existing layout file is only read, so the five lines written above stay five.
    Rtn_InitLayoutFile();
    EXPECT_EQ(gBar().gCompanyID, QStringLiteral("C000"));
    EXPECT_EQ(plat::ReadTextLines(layout::LayoutFilePath()).size(), 5);

    // Without a CompanyID key the company becomes empty rather than keeping C000 from the previous
    // call.
    WriteBarFile(QStringLiteral("ルモラ.ini"), {QStringLiteral("[Info]"), QStringLiteral("Other=1"),
                                               QStringLiteral("SystemFolder=d:\\tools\\"), QString(), QStringLiteral("[System]")});
    Rtn_InitLayoutFile();
    EXPECT_EQ(gBar().gCompanyID, QString());
}

TEST_F(LayoutTest, SystemFolderIsTheTextBetweenTheFirstTwoEqualsOfTheThirdLine) {
    // The key of the third line is not checked, so "Root=" serves as well. Anything after a second
    // "=" is dropped.
    EXPECT_EQ(Load({}, Header(QStringLiteral("Root=e:\\clinic\\"))).systemFolder, QStringLiteral("e:\\clinic\\"));
    EXPECT_EQ(Load({}, Header(QStringLiteral("SystemFolder=c:\\x\\=junk"))).systemFolder, QStringLiteral("c:\\x\\"));
}

TEST_F(LayoutTest, PanelsHideTheirBlockAndLaterLinesShowButtonsAgainUnderThem) {
    // Lines apply in file order: a panel hides its whole block when its line is read, and only a
    // later line for a slot in that block shows a button there again.
    const BarLayout l = Load({
        QStringLiteral("0=Info,患者情報,,1"),
        QStringLiteral("1=Dyna,ダイナミクス@起動,-2147483633,1"),   // after the panel: shown again
        QStringLiteral("57=F-1-36,紹介状,,1"),                      // before the barcode panel: hidden by it
        QStringLiteral("20=S-2-20,バーコード受付,,1"),
    });
    ASSERT_TRUE(l.info.visible);
    EXPECT_EQ(l.info.rect, layout::PanelRect(0));
    ASSERT_TRUE(l.barcode.visible);
    EXPECT_EQ(l.barcode.slot, 20);
    // Worked: slot 20 is column 2 of row 1, so the panel starts at 45 + 2 * 1395 + 45 across and
    // 45 + 630 + 45 down. Its width 2715 is the two-slot span 1395 + 1410 less 45 on each side,
    // and its height 1815 is 2 * 630 + 645 less 90.
    EXPECT_EQ(l.barcode.rect, (TwipRect{45 + 2 * 1395 + 45, 45 + 630 + 45, 2715, 1815}));
    EXPECT_EQ(layout::PanelBlock(20), (std::array<int, 6>{20, 21, 38, 39, 56, 57}));
    // Slot 1 lies in the info block but its line comes later, so it shows. Slot 57's line comes
    // before the barcode panel, so it stays hidden.
    EXPECT_EQ(Visible(l), (std::vector<int>{1}));
    EXPECT_EQ(l.buttons[57].tag, QStringLiteral("F-1-36"));   // still tagged, only hidden
    EXPECT_EQ(PlacedOf(l, QStringLiteral("S-2-20")), 1);
}

TEST_F(LayoutTest, EmptyReserveAndOutOfGridSlotLinesAreIgnored) {
    // Slot lines that are emptied, lack a comma, fall outside 0..431 or are not numbers are
    // skipped, as are blank and section lines. Out-of-grid lines still mark their tool as placed,
    // while a later line for an already used slot does not.
    const BarLayout l = Load({
        QStringLiteral("7=,,,"),                           // an emptied slot
        QStringLiteral("8=no comma"),
        QString(),
        QStringLiteral("[Other]"),
        QStringLiteral("431=F-1-36,紹介状,8454143,1"),      // the last slot of the grid
        QStringLiteral("432=Dyna,ダイナミクス,,1"),
        QStringLiteral("-1=Dyna,ダイナミクス,,1"),
        QStringLiteral("abc=Dyna-End,強制終了,,1"),
        QStringLiteral("9=S-2-14b,サムネイル,12648384,0"),  // flag 0: hidden, still placed
        QStringLiteral("10=S-2-14a,保険証,,1"),
        QStringLiteral("10=S-2-14a,保険証2,255,1"),         // a later line for a slot: the first holds
        QStringLiteral("10=Set,設定,255,1"),               // nor does a later line mark its tool
    });
    // Slot 9's flag 0 leaves it hidden and untagged, so only 10 and 431 show.
    EXPECT_EQ(Visible(l), (std::vector<int>{10, 431}));
    EXPECT_EQ(l.buttons[431].colour, 8454143L);
    EXPECT_EQ(l.buttons[10].caption, QStringLiteral("保険証"));
    EXPECT_FALSE(l.buttons[10].hasColour);
    EXPECT_FALSE(l.buttons[9].visible);
    EXPECT_TRUE(l.buttons[9].tag.isEmpty());
    EXPECT_EQ(PlacedOf(l, QStringLiteral("S-2-14b")), 1);
    EXPECT_EQ(PlacedOf(l, QStringLiteral("Dyna")), 1);       // named by a line that is not shown
    EXPECT_EQ(PlacedOf(l, QStringLiteral("Dyna-End")), 1);
    // Set is named only by the third line for slot 10, and the first line for that slot holds.
    EXPECT_EQ(PlacedOf(l, QStringLiteral("Set")), 0);
}

TEST_F(LayoutTest, ToolListKeepsEnabledLinesWithTheirCompany) {
    WriteBarFile(QStringLiteral("AllSystems.ini"), kToolList);
    const auto tools = layout::ReadToolList(layout::ToolListPath());
    ASSERT_EQ(tools.size(), kToolList.size() - 2 + 1);   // two disabled lines, entry 0 empty
    EXPECT_TRUE(tools[0].Key.isEmpty());
    for (const ToolRecord& t : tools) EXPECT_FALSE(t.Key.startsWith(QLatin1Char('/')));
    // Worked: after empty entry 0 come the seven enabled rows before it (the two "/" rows are
    // skipped), so S-0-250 lands at index 8. Its fourth field is the company, and its empty colour
    // stays empty.
    const ToolRecord& epr = tools[8];
    EXPECT_EQ(epr.Key, QStringLiteral("S-0-250"));
    EXPECT_EQ(epr.Company, QStringLiteral("C000"));
    EXPECT_EQ(epr.Col3, QString());
    EXPECT_EQ(tools[1].Caption, QStringLiteral("ルモラ@設定"));   // the list keeps "@"
    // A row without a fourth field has no company.
    EXPECT_EQ(tools[1].Company, QString());
}

TEST_F(LayoutTest, CaptionsWithAtSignsBreakIntoLines) {
    // Each "@" becomes CRLF, so a caption that is only "@" becomes a bare line break.
    const BarLayout l = Load({QStringLiteral("6=F-1-36,紹介状@作成@印刷,,1"), QStringLiteral("7=Dyna,@,,1")});
    EXPECT_EQ(l.buttons[6].caption, QStringLiteral("紹介状\r\n作成\r\n印刷"));
    EXPECT_EQ(l.buttons[7].caption, QStringLiteral("\r\n"));
    EXPECT_FALSE(l.buttons[6].hasColour);   // empty colour keeps the design-time one
}

TEST_F(LayoutTest, SetButtonTakesPaleBlueOnlyForTheButtonFace) {
    // The value -2147483633 is replaced by 0xFFC0C0 only on the Set button. An explicit colour
    // such as 255 is kept there, and any other tool given that value gets kButtonFace.
    EXPECT_EQ(Load({QStringLiteral("0=Set,設定,-2147483633,1")}).buttons[0].colour, 0xFFC0C0L);
    EXPECT_EQ(Load({QStringLiteral("0=Set,設定,255,1")}).buttons[0].colour, 255L);
    EXPECT_EQ(Load({QStringLiteral("0=Dyna,起動,-2147483633,1")}).buttons[0].colour, layout::kButtonFace);
}

// Describes one malformed case: the contents of both files and the error number that reading them
// must throw.
struct BadFile {
    const char* what;
    QStringList toolList;
    QStringList layoutFile;
    long number;
};

TEST_F(LayoutTest, MalformedFilesRaiseTheErrorThatEndsTheBar) {
    const QStringList h = Header();
    // Slot 420 is in the last row (23 * 18 + 6), so a panel block three rows deep would run past
    // the grid. An empty tool-list line is an error here, whereas an empty line in the layout file
    // is skipped.
    const std::vector<BadFile> cases = {
        {"empty tool-list line", {QStringLiteral("Set,設定,"), QString(), QStringLiteral("Dyna,起動,")}, h, 9},
        {"enabled tool line with two fields", {QStringLiteral("Set,設定")}, h, 9},
        {"layout shorter than five lines", kToolList, h.mid(0, 4), 62},
        {"third line without =", kToolList, Header(QStringLiteral("c:\\vek\\")), 9},
        {"comma without =", kToolList, h + QStringList{QStringLiteral("12,Dyna,起動,,1")}, 9},
        {"fewer than four fields", kToolList, h + QStringList{QStringLiteral("12=Dyna,起動,")}, 9},
        {"slot beyond 16 bits", kToolList, h + QStringList{QStringLiteral("40000=Dyna,起動,,1")}, 6},
        {"panel block leaving the grid", kToolList, h + QStringList{QStringLiteral("420=Info,患者情報,,1")}, 9},
        {"colour that is no number", kToolList, h + QStringList{QStringLiteral("3=Dyna,起動,red,1")}, 13},
        {"colour beyond 32 bits", kToolList, h + QStringList{QStringLiteral("3=Dyna,起動,4294967295,1")}, 6},
        {"Set without a colour", kToolList, h + QStringList{QStringLiteral("3=Set,設定,,1")}, 13},
    };
    // Each case rewrites both files. A read that returns normally is reported as a failure, and a
    // thrown plat::Error must carry the case's number.
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBarFile(QStringLiteral("AllSystems.ini"), c.toolList);
        WriteBarFile(QStringLiteral("ルモラ.ini"), c.layoutFile);
        try {
            layout::ReadBarLayout(layout::ToolListPath(), layout::LayoutFilePath());
            ADD_FAILURE() << "no error";
        } catch (const plat::Error& e) {
            EXPECT_EQ(e.number(), c.number);
        }
    }
}

// At first only the layout file is written, so reading the tool list must throw. Then the tool
// list exists and the layout file is deleted, which must give FileNotFound.
TEST_F(LayoutTest, MissingFilesRaiseFileNotFound) {
    WriteBarFile(QStringLiteral("ルモラ.ini"), Header());
    EXPECT_THROW(layout::ReadToolList(layout::ToolListPath()), plat::Error);
    WriteBarFile(QStringLiteral("AllSystems.ini"), kToolList);
    plat::DeleteFile(layout::LayoutFilePath());
    try {
        layout::ReadBarLayout(layout::ToolListPath(), layout::LayoutFilePath());
        ADD_FAILURE() << "no error";
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.number(), plat::err::FileNotFound);
    }
}

} // namespace
