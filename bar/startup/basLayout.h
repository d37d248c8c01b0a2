#pragma once
// The layout file ルモラ.ini and the tool list AllSystems.ini, and the geometry of the bar's
// grid of 432 button slots with its two panels. Everything here is in twips and independent of
// the widgets: the bar window applies a BarLayout to its buttons and picture boxes.
#include "bar/startup/basType.h"
#include "platform/Error.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

// Makes sure the layout file exists (writing the default one when missing) and reads gCompanyID.
void Rtn_InitLayoutFile();

namespace layout {

constexpr int kSlots = 432;
constexpr int kColumns = 18;
constexpr int kRows = kSlots / kColumns;
constexpr int kTwipsPerPixel = 15;

// Keys of the two panels of the layout file.
inline const QString kInfoKey = QStringLiteral("Info");
inline const QString kBarcodeKey = QStringLiteral("S-2-20");

struct TwipRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const TwipRect&) const = default;
};

// The design-time button cmdDiscription(0).
constexpr TwipRect kButton0{45, 45, 1410, 645};
// The patient panel and the barcode panel.
constexpr int kPanelWidth = 2715;
constexpr int kPanelHeight = 1815;
// The system colour of the button face (&H8000000F), the "Set" button's default.
constexpr long kButtonFace = -2147483633L;
// Pale blue (&HFFC0C0) that the "Set" button shows in place of the button face.
constexpr long kSetButtonColour = 0xFFC0C0L;

// Place of button i: neighbours overlap by one pixel, so the grid steps 1395 twips across and
// 630 down.
TwipRect SlotRect(int index);
// Place of a panel whose block of 2 x 3 slots starts at slot N: three pixels inside that slot.
TwipRect PanelRect(int slot);
// The six slots a panel at slot N covers, in the order they are hidden.
std::array<int, 6> PanelBlock(int slot);

struct SlotView {
    bool visible = false;
    QString tag;          // the tool key; "" for an empty slot
    QString caption;      // "@" already turned into CR LF
    bool hasColour = false;
    long colour = 0;      // 0x00BBGGRR, or a system colour (negative)
};

struct PanelView {
    bool visible = false;
    int slot = -1;        // top-left slot of its block
    TwipRect rect;
};

// What one load of the bar window shows.
struct BarLayout {
    std::vector<ToolRecord> tools{ToolRecord{}};   // entry 0 stays empty
    QString systemFolder;
    std::array<SlotView, kSlots> buttons;
    PanelView info;      // picInfo
    PanelView barcode;   // pic2_20
};

// Paths in the bar's folder.
QString LayoutFilePath();
QString ToolListPath();

// The twelve lines of the layout file written when it is missing.
QStringList DefaultLayoutLines();

// A line of the layout file or the tool list that is not as the formats say, or a file that is
// not in the Japanese code page: the file, the line (from 1; 0 for the file as a whole), the
// line as read and why. The number stays the run-time error that the line raised.
class FileFault : public plat::Error {
public:
    FileFault(long number, QString file, int line, QString lineText, QString reason);
    const QString& file() const { return file_; }
    int line() const { return line_; }
    const QString& lineText() const { return lineText_; }
    const QString& reason() const { return reason_; }

private:
    QString file_;
    int line_;
    QString lineText_;
    QString reason_;
};
// The message that names the file and the line.
QString FileFaultMessage(const FileFault& f);
// Shows it (exclamation icon, caption gAppTitle) and ends the program: neither the bar nor the
// editor shows or writes back a file it could not read as written.
[[noreturn]] void Rtn_FileFaultEnd(const FileFault& f);
// Throws FileFault when the file's bytes are not Japanese code-page text: a file saved as
// UTF-8, or bytes that the code page cannot read. lines: the file as read.
void CheckJapaneseText(const QString& winPath, const QStringList& lines);

// Reads the tool list (enabled lines only, from entry 1). Throws plat::Error: 53 for a missing
// file, 9 for an empty line or an enabled line with fewer than three fields.
// optionOn, when given (the layout editor), offers a disabled "/S-0-nnn…" line while option nnn
// is switched on ("/S-0-250a" and "/S-0-250b" excepted); a line whose three characters after
// "/S-0-" are no number throws 13.
std::vector<ToolRecord> ReadToolList(const QString& winPath, const std::function<bool(int option)>& optionOn = {});

// One slot line that places something: a numeric slot from 0 to the highest button, a key, flag "1".
struct SlotLine {
    int lineNo = 0;    // its line in the file, from 1
    QString text;      // the line as read
    int slot = 0;
    QString key;
    QString caption;   // "@" kept
    QString colour;    // as written; "" for the button face
};
struct LayoutFile {
    QString systemFolder;
    std::vector<SlotLine> lines;
};
// The layout file as both windows read it: line 3's folder and the slot lines that place a tool
// (slot numbers up to highest). Every key named on a slot line marks its first tool as placed.
// A slot named on more than one line is read from its first line only, as the settings-file
// access reads and replaces it; the later lines neither place nor mark their tools, which the
// reserve then offers instead of losing them.
// Throws plat::Error as ReadBarLayout does.
LayoutFile ReadLayoutFile(const QString& layoutPath, int highest, std::vector<ToolRecord>& tools);
// The colour a slot line gives its button: the button face for an empty field, the pale blue of
// "Set" for its button face; throws 13 for a colour that is no number. given: whether the field
// was filled.
long SlotColour(const QString& key, const QString& colour, bool* given = nullptr);

// Reads the tool list and the layout file into what the window shows. Throws plat::Error for
// the malformed files the bar cannot show (missing files, a layout file shorter than five lines,
// a third line without "=", a slot line with a "," but no "=" or with fewer than four fields,
// a slot number beyond 16 bits, a panel block that leaves the grid, a colour that is no
// number).
BarLayout ReadBarLayout(const QString& toolListPath, const QString& layoutPath);

// A text read as the original's CLng / CInt would: a number rounded half to even; throws 13 for
// a text that is no number and 6 when it does not fit.
long ToLong32(const QString& text);
short ToInt16(const QString& text);
bool IsNumericText(const QString& text);

} // namespace layout
