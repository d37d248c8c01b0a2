/*
 * Tests the workbook side of the platform layer on a small zip-packaged workbook. Before each
 * test, the fixture writes the template and the output folder under TestEnv's root. A test opens
 * the workbook through plat::ExcelApplication, changes cells, row heights, sheets or pictures, and
 * saves with SaveAs. It then checks the result in two ways: by reopening the file, often in a
 * fresh application so nothing comes from memory, and by reading the package's XML parts as text
 * through Part. Refused calls throw plat::Error, which ErrorOf reduces to its number so tests can
 * assert 1004 or 9.
 */
#include "fixtures/OfficeFiles.h"
#include "platform/Error.h"
#include "platform/OfficePackage.h"
#include "platform/Paths.h"
#include "platform/Workbook.h"
#include "support/TestEnv.h"

#include <QDir>
#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

// Windows-style paths that TestEnv maps under its root. The "帳票" folder is made in SetUp, and the
// template is written there anew for every test.
const QString kTemplate = QStringLiteral("c:\\clinic\\Template\\small.xls");
const QString kOut = QStringLiteral("c:\\clinic\\帳票\\out.xls");
const QString kOut2 = QStringLiteral("c:\\clinic\\帳票\\out2.xls");

struct OfficeWorkbook : ::testing::Test {
    TestEnv env;
    // One application per test. Some tests create further ones so that a reread can't come from
    // this one's open workbooks.
    std::shared_ptr<plat::ExcelApplication> xl = plat::ExcelApplication::Create();
    void SetUp() override {
        ASSERT_TRUE(env.writeBytes(kTemplate, fixtures::SmallWorkbook()));
        ASSERT_TRUE(plat::CreateFolder(QStringLiteral("c:\\clinic\\帳票")));
    }
    // Opens through the same application, so each call adds to its Workbooks().Count().
    plat::Workbook& Reopen(const QString& path) { return xl->Workbooks().Open(path); }
    // Returns the plat::Error number thrown by f, or 0 when f completes. Any other exception
    // propagates and fails the test.
    long ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const plat::Error& e) {
            return e.number();
        }
        return 0;
    }
};

// The part of a saved file, as text.
std::string Part(const QByteArray& file, const std::string& name) {
    // Returns an empty string when the bytes don't load as a package. The calcChain check relies
    // on a part that isn't present also reading as empty.
    plat::OfficePackage p;
    if (!p.Load(file)) return {};
    return p.Get(name).toStdString();
}

} // namespace

TEST_F(OfficeWorkbook, CellsRoundTripAsTextsNumbersAndWithLineFeeds) {
    plat::Workbook& wb = xl->Workbooks().Open(kTemplate);
    plat::Worksheet& ws = wb.Sheets(1);
    // Shared strings (runs joined, phonetic run left out), formula results and inline strings are read.
    EXPECT_EQ(ws.Cell(1, 1).toString(), QStringLiteral("Title"));
    // B2 holds a formula, and its stored result 42 is read.
    EXPECT_EQ(ws.Cell(2, 2).toLongLong(), 42);
    EXPECT_EQ(ws.Cell(3, 3).toString(), QStringLiteral("inline"));
    EXPECT_TRUE(ws.Cell(9, 9).isEmpty());

    struct Case {
        int row, col;
        plat::Value value;
    };
    const std::vector<Case> cases = {
        {1, 1, QStringLiteral("診　療　情　報　提　供　書")},    // over a shared string, style kept
        {2, 2, 1.5},                                             // over a formula
        {5, 3, QStringLiteral("一行目\n二行目\n三行目")},
        {5, 1, QStringLiteral("123-4")},
        {5, 2, QStringLiteral("A & B < C > D \"q\"")},
        {4, 7, 12345},
        {7, 30, QStringLiteral("  前後の空白  ")},
        {5, 4, QStringLiteral("後から左に")},
    };
    for (const auto& c : cases) ws.SetCell(c.row, c.col, c.value);
    // An empty Value clears C3, which the reread later finds empty.
    ws.SetCell(3, 3, plat::Value());   // cleared
    // Any edit marks the workbook unsaved, and SaveAs marks it saved and renames it to the
    // target's file name.
    EXPECT_FALSE(wb.Saved());
    wb.SaveAs(kOut);
    EXPECT_TRUE(wb.Saved());
    EXPECT_EQ(wb.Name(), QStringLiteral("out.xls"));

    // A second application reads the file from disk, not from the first one's memory.
    auto xl2 = plat::ExcelApplication::Create();
    // Sheet names match without regard to case: the template's first sheet is "Letter" (see the
    // workbook.xml check below).
    plat::Worksheet& back = xl2->Workbooks().Open(kOut).Sheets(QStringLiteral("letter"));
    for (const auto& c : cases) {
        const plat::Value v = back.Cell(c.row, c.col);
        // Type is kept both ways: "123-4" stays text, while 12345 and 1.5 stay numbers.
        EXPECT_EQ(v.isText(), c.value.isText()) << c.row << "," << c.col;
        EXPECT_EQ(v.toString(), c.value.toString()) << c.row << "," << c.col;
    }
    EXPECT_TRUE(back.Cell(3, 3).isEmpty());

    const QByteArray file = env.readBytes(kOut);
    const std::string sheet = Part(file, "xl/worksheets/sheet1.xml");
    // Rows and cells in order, styles kept (the cell's own, and the column's for a new one), no formula left.
    EXPECT_NE(sheet.find(R"(<c r="A1" s="1" t="inlineStr">)"), std::string::npos);
    EXPECT_NE(sheet.find(R"(<c r="C5" s="2" t="inlineStr">)"), std::string::npos);
    // D5 was written after A5 to C5 and row 7 after row 5, yet both cells and rows come out sorted
    // by position.
    EXPECT_LT(sheet.find(R"(r="A5")"), sheet.find(R"(r="B5")"));
    EXPECT_LT(sheet.find(R"(r="C5")"), sheet.find(R"(r="D5")"));
    EXPECT_LT(sheet.find(R"(<row r="4")"), sheet.find(R"(<row r="5")"));
    EXPECT_LT(sheet.find(R"(<row r="5")"), sheet.find(R"(<row r="7")"));
    // Writing 1.5 over B2 removed its formula.
    EXPECT_EQ(sheet.find("<f>"), std::string::npos);
    EXPECT_NE(sheet.find(R"(<mergeCell ref="A1:D1"/>)"), std::string::npos);
    EXPECT_NE(sheet.find(R"(<pageSetup paperSize="9")"), std::string::npos);
    // Markup characters are escaped as entities in the inline string.
    EXPECT_NE(sheet.find("A &amp; B &lt; C &gt; D"), std::string::npos);
    // The number stays a number.
    EXPECT_NE(sheet.find(R"(<c r="G4"><v>12345</v></c>)"), std::string::npos);
    // The calculation chain is gone with the formula; styles are untouched.
    EXPECT_TRUE(Part(file, "xl/calcChain.xml").empty());
    // Styles must be byte-identical to the template's, so writing cells adds no styles.
    EXPECT_EQ(Part(file, "xl/styles.xml"), Part(fixtures::SmallWorkbook(), "xl/styles.xml"));
    // The template is never written.
    EXPECT_EQ(env.readBytes(kTemplate), fixtures::SmallWorkbook());
}

// Checks that height 0 hides rows, that any other height shows them again, and how the active
// sheet is saved.
TEST_F(OfficeWorkbook, RowHeightZeroHidesAndAnyOtherShowsAgain) {
    plat::Workbook& wb = xl->Workbooks().Open(kTemplate);
    plat::Worksheet& ws = wb.Sheets(1);
    EXPECT_DOUBLE_EQ(ws.RowHeight(2), 20);
    // Row 50 was never given a height, so it reports the sheet's default.
    EXPECT_DOUBLE_EQ(ws.RowHeight(50), 13.5);   // the sheet's default
    // Rows 2 to 30 are hidden, rows 10 to 12 are shown again at 13.5, and "31" names a single row,
    // given 0.75.
    ws.SetRowsHeight(QStringLiteral("2:30"), 0);
    ws.SetRowsHeight(QStringLiteral("10:12"), 13.5);
    ws.SetRowsHeight(QStringLiteral("31"), 0.75);
    wb.SaveAs(kOut);

    plat::Worksheet& back = Reopen(kOut).Sheets(1);
    EXPECT_TRUE(back.RowHidden(2));
    EXPECT_DOUBLE_EQ(back.RowHeight(2), 0);
    EXPECT_TRUE(back.RowHidden(9));
    EXPECT_FALSE(back.RowHidden(10));
    EXPECT_DOUBLE_EQ(back.RowHeight(11), 13.5);
    EXPECT_TRUE(back.RowHidden(13));
    EXPECT_DOUBLE_EQ(back.RowHeight(31), 0.75);
    EXPECT_FALSE(back.RowHidden(1));
    // Row 2 is hidden, but its cell B2 still reads 42.
    EXPECT_EQ(back.Cell(2, 2).toLongLong(), 42);   // a hidden row keeps its cells
    const std::string sheet = Part(env.readBytes(kOut), "xl/worksheets/sheet1.xml");
    // Created rows are in order among the existing ones.
    EXPECT_LT(sheet.find(R"(<row r="3")"), sheet.find(R"(<row r="4")"));
    EXPECT_LT(sheet.find(R"(<row r="30")"), sheet.find(R"(<row r="31")"));

    // The selected sheet is the active one of the saved file.
    plat::Workbook& selected = Reopen(kOut);
    selected.Sheets(2).Select();
    selected.SaveAs(kOut2);
    // activeTab counts from 0, so sheet 2 is activeTab="1". Only sheet 2 carries tabSelected="1".
    EXPECT_NE(Part(env.readBytes(kOut2), "xl/workbook.xml").find(R"(activeTab="1")"), std::string::npos);
    EXPECT_NE(Part(env.readBytes(kOut2), "xl/worksheets/sheet2.xml").find(R"(tabSelected="1")"), std::string::npos);
    EXPECT_NE(Part(env.readBytes(kOut2), "xl/worksheets/sheet1.xml").find(R"(tabSelected="0")"), std::string::npos);

    // Rejected ranges: non-numeric, three parts, empty, and row 0 (rows start at 1). Each raises
    // 1004, as does the negative height below.
    for (const char* bad : {"a:b", "1:2:3", "", "0:4"})
        EXPECT_EQ(ErrorOf([&] { back.SetRowsHeight(QString::fromLatin1(bad), 10); }), 1004) << bad;
    EXPECT_EQ(ErrorOf([&] { back.SetRowsHeight(1, 1, -1); }), 1004);
}

// Deletes a sheet and checks that the remaining sheet keeps its own print area.
TEST_F(OfficeWorkbook, DeletingASheetKeepsTheOthersPrintArea) {
    {
        plat::Workbook& wb = xl->Workbooks().Open(kTemplate);
        plat::Worksheet& letter = wb.Sheets(1);
        EXPECT_EQ(wb.Sheets(2).PrintArea(), QStringLiteral("$A$1:$C$10"));
        // The reference to the deleted sheet stays in scope, but any use of it raises 1004.
        letter.Delete();
        EXPECT_EQ(ErrorOf([&] { letter.Cell(1, 1); }), 1004);   // the deleted sheet is gone
        ASSERT_EQ(wb.SheetCount(), 1);
        EXPECT_EQ(wb.Sheets(1).Name(), QStringLiteral("Reply"));
        // A workbook must keep at least one sheet.
        EXPECT_EQ(ErrorOf([&] { wb.Sheets(1).Delete(); }), 1004);   // the last sheet stays
        wb.SaveAs(kOut);
        wb.Close(false);
    }
    plat::Workbook& back = Reopen(kOut);
    ASSERT_EQ(back.SheetCount(), 1);
    EXPECT_EQ(back.Sheets(1).Cell(1, 1).toString(), QStringLiteral("Reply"));
    EXPECT_EQ(back.Sheets(1).PrintArea(), QStringLiteral("$A$1:$C$10"));
    const std::string wbXml = Part(env.readBytes(kOut), "xl/workbook.xml");
    EXPECT_EQ(wbXml.find("Letter"), std::string::npos);
    // The remaining sheet is now index 0, so its print area's localSheetId was renumbered with it.
    EXPECT_NE(wbXml.find(R"(localSheetId="0">Reply!$A$1:$C$10)"), std::string::npos);
    const std::string types = Part(env.readBytes(kOut), "[Content_Types].xml");
    // The deleted sheet's part is gone from the content types.
    EXPECT_EQ(types.find("sheet1.xml"), std::string::npos);

    // Deleting the second instead keeps the first's.
    plat::Workbook& again = xl->Workbooks().Open(kTemplate);
    // "REPLY" finds "Reply" without regard to case, and deleting it leaves sheet 1's own print
    // area.
    again.Sheets(QStringLiteral("REPLY")).Delete();
    EXPECT_EQ(again.Sheets(1).PrintArea(), QStringLiteral("$A$1:$D$40"));
}

TEST_F(OfficeWorkbook, PictureIsInsertedAtItsPlaceInPoints) {
    ASSERT_TRUE(env.writeBytes(QStringLiteral("c:\\clinic\\logo.png"), fixtures::TinyPng()));
    plat::Workbook& wb = xl->Workbooks().Open(kTemplate);
    // Points become drawing units at 12700 per point. Left 70 gives x=889000, top 200 gives
    // y=2540000, width 245.25 gives cx=3114675 and height 28.5 gives cy=361950.
    wb.Sheets(1).InsertPicture(QStringLiteral("c:\\clinic\\logo.png"), 200, 70, 28.5, 245.25);
    wb.SaveAs(kOut);
    const QByteArray file = env.readBytes(kOut);
    // The picture's bytes are stored unchanged as the package's first media part.
    EXPECT_EQ(Part(file, "xl/media/image1.png"), fixtures::TinyPng().toStdString());
    const std::string drawing = Part(file, "xl/drawings/drawing1.xml");
    EXPECT_NE(drawing.find(R"(<xdr:pos x="889000" y="2540000"/>)"), std::string::npos);
    EXPECT_NE(drawing.find(R"(<xdr:ext cx="3114675" cy="361950"/>)"), std::string::npos);
    EXPECT_NE(Part(file, "xl/worksheets/sheet1.xml").find("<drawing r:id="), std::string::npos);
    EXPECT_NE(Part(file, "xl/worksheets/_rels/sheet1.xml.rels").find("../drawings/drawing1.xml"), std::string::npos);
    EXPECT_NE(Part(file, "[Content_Types].xml").find(R"(Extension="png")"), std::string::npos);
    // Not a picture, or no file: 1004.
    ASSERT_TRUE(env.writeBytes(QStringLiteral("c:\\clinic\\logo.jpg"), "not a picture"));
    // Content that isn't a picture and a file that doesn't exist both raise 1004.
    EXPECT_EQ(ErrorOf([&] { wb.Sheets(1).InsertPicture(QStringLiteral("c:\\clinic\\logo.jpg"), 0, 0, 1, 1); }), 1004);
    EXPECT_EQ(ErrorOf([&] { wb.Sheets(1).InsertPicture(QStringLiteral("c:\\clinic\\none.jpg"), 0, 0, 1, 1); }), 1004);
}

// Checks that SaveAs replaces an existing file, but refuses a target with a lock file beside it or
// a folder that doesn't exist.
TEST_F(OfficeWorkbook, SaveAsReplacesButNotALockedFileOrIntoAMissingFolder) {
    ASSERT_TRUE(env.writeBytes(kOut, "earlier"));
    plat::Workbook& wb = xl->Workbooks().Open(kTemplate);
    wb.Sheets(1).SetCell(1, 1, QStringLiteral("new"));
    wb.SaveAs(kOut);   // replaced without a question
    EXPECT_EQ(Reopen(kOut).Sheets(1).Cell(1, 1).toString(), QStringLiteral("new"));

    // A file an office program holds open.
    ASSERT_TRUE(env.writeBytes(QStringLiteral("c:\\clinic\\帳票\\.~lock.out.xls#"), "lock"));
    const QByteArray before = env.readBytes(kOut);
    wb.Sheets(1).SetCell(1, 1, QStringLiteral("newer"));
    EXPECT_EQ(ErrorOf([&] { wb.SaveAs(kOut); }), 1004);
    EXPECT_EQ(env.readBytes(kOut), before);
    // A refused save writes nothing and leaves the workbook unsaved.
    EXPECT_FALSE(wb.Saved());
    EXPECT_EQ(ErrorOf([&] { wb.SaveAs(QStringLiteral("c:\\clinic\\無い\\out.xls")); }), 1004);
    EXPECT_FALSE(plat::FolderExists(QStringLiteral("c:\\clinic\\無い")));
    // No temporary files are left beside the target.
    EXPECT_EQ(QDir(env.local(QStringLiteral("c:\\clinic\\帳票"))).entryList(QDir::Files | QDir::Hidden).size(), 2);   // the file and the lock
    EXPECT_EQ(env.readBytes(kTemplate), fixtures::SmallWorkbook());
}

// Checks that unreadable files and out-of-range indexes or names raise numbered errors.
TEST_F(OfficeWorkbook, BadInputRaisesNumberedErrors) {
    ASSERT_TRUE(env.writeBytes(QStringLiteral("c:\\clinic\\Template\\text.xls"), "just text"));
    EXPECT_EQ(ErrorOf([&] { xl->Workbooks().Open(QStringLiteral("c:\\clinic\\Template\\text.xls")); }), 1004);
    EXPECT_EQ(ErrorOf([&] { xl->Workbooks().Open(QStringLiteral("c:\\clinic\\Template\\none.xls")); }), 1004);
    // A document is a zip but not a workbook.
    ASSERT_TRUE(env.writeBytes(QStringLiteral("c:\\clinic\\Template\\doc.xls"), fixtures::SmallDocument()));
    EXPECT_EQ(ErrorOf([&] { xl->Workbooks().Open(QStringLiteral("c:\\clinic\\Template\\doc.xls")); }), 1004);
    // Failed opens add no workbook.
    EXPECT_EQ(xl->Workbooks().Count(), 0);
    // Indexes out of range raise 9, whether in an empty collection, past the two sheets, or at 0
    // (indexes start at 1).
    EXPECT_EQ(ErrorOf([&] { xl->Workbooks().Item(1); }), 9);
    plat::Workbook& wb = xl->Workbooks().Open(kTemplate);
    EXPECT_EQ(ErrorOf([&] { wb.Sheets(3); }), 9);
    EXPECT_EQ(ErrorOf([&] { wb.Sheets(0); }), 9);
    EXPECT_EQ(ErrorOf([&] { wb.Sheets(QStringLiteral("無い")); }), 9);
    EXPECT_EQ(ErrorOf([&] { xl->Windows(QStringLiteral("other.xls")); }), 9);
    // A row of 0 is refused with 1004, unlike the 9 raised for missing sheets.
    EXPECT_EQ(ErrorOf([&] { wb.Sheets(1).Cell(0, 1); }), 1004);
    // Window names match the workbook's file name without regard to case.
    EXPECT_NO_THROW(xl->Windows(QStringLiteral("SMALL.XLS")).Activate());
}

// Checks which file SetVisible(true) hands to the test opener: a copy of the current contents, or
// the file last saved under a name.
TEST_F(OfficeWorkbook, ShowingHandsTheSavedFileOrATemporaryCopyToTheOpener) {
    env.opener().setResult(4242);
    plat::Workbook& wb = xl->Workbooks().Open(kTemplate);
    xl->SetVisible(false);
    wb.Sheets(1).SetCell(1, 1, QStringLiteral("unsaved"));
    // Marks the workbook as saved without writing it, so the edit exists only in memory.
    wb.SetSaved(true);
    xl->SetVisible(true);
    ASSERT_EQ(env.opened().size(), 1);
    const QString shown = env.opened()[0].target;
    EXPECT_NE(shown, env.local(kTemplate));   // never the template itself
    // A copy named after the template but elsewhere, written with the unsaved edit, as the reread
    // in a fresh application shows.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/small.xls")));
    auto xl2 = plat::ExcelApplication::Create();
    const QString shownWin = plat::ToWindows(shown);
    EXPECT_EQ(xl2->Workbooks().Open(shownWin).Sheets(1).Cell(1, 1).toString(), QStringLiteral("unsaved"));
    xl->SetVisible(true);   // shown once
    EXPECT_EQ(env.opened().size(), 1);

    // Saved under a name: that file is shown.
    auto xl3 = plat::ExcelApplication::Create();
    plat::Workbook& wb3 = xl3->Workbooks().Open(kTemplate);
    wb3.SaveAs(kOut);
    xl3->SetVisible(true);
    ASSERT_EQ(env.opened().size(), 2);
    // After SaveAs, the opener receives that file's real path.
    EXPECT_EQ(env.opened()[1].target, env.local(kOut));

    // An opener that starts nothing: the workbook just stays saved, nothing raised.
    env.opener().setResult(0);
    auto xl4 = plat::ExcelApplication::Create();
    plat::Workbook& wb4 = xl4->Workbooks().Open(kTemplate);
    wb4.SaveAs(kOut);
    EXPECT_NO_THROW(xl4->SetVisible(true));
    // With the opener result 0, SetVisible raises nothing and the saved state stays as it was.
    EXPECT_TRUE(wb4.Saved());
}

TEST_F(OfficeWorkbook, QuitAndCloseForgetTheWorkbooks) {
    xl->Workbooks().Open(kTemplate);
    // The same template opened twice gives two workbooks, and the second is renamed by its SaveAs.
    xl->Workbooks().Open(kTemplate).SaveAs(kOut);
    EXPECT_EQ(xl->Workbooks().Count(), 2);
    EXPECT_EQ(xl->Workbooks().Item(2).Name(), QStringLiteral("out.xls"));
    // Another open workbook holds that name: Excel refuses to save over it.
    EXPECT_EQ(ErrorOf([&] { xl->Workbooks().Item(1).SaveAs(kOut); }), 1004);
    // Once the other holder of out.xls is closed, saving to it succeeds.
    xl->Workbooks().Item(2).Close(false);
    EXPECT_EQ(xl->Workbooks().Count(), 1);
    xl->Workbooks().Item(1).SaveAs(kOut);
    // Quit empties the collection and records that the application has quit.
    xl->Quit();
    EXPECT_EQ(xl->Workbooks().Count(), 0);
    EXPECT_TRUE(xl->HasQuit());
}
