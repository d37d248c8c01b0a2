#pragma once
// What the layout editor holds while it is open, without a window: the grid of 432 slots (the
// L-shaped part visible), the reserve buttons from 600, the two panels, the tool list, the
// drops and the scrolling of the reserve, and the slot lines that a drop writes into the layout
// file.
#include "bar/startup/basType.h"

#include <QString>
#include <functional>
#include <vector>

namespace setting {

constexpr int kGridSlots = 432;
constexpr int kReserveFirst = 600;
constexpr int kReserveVisibleLast = 655;
constexpr long kEmptyColour = 0xC0C0C0L;
constexpr long kButtonFace = -2147483633L;   // &H8000000F
constexpr long kPanelColourArrange = 0xC0E0FFL;
constexpr long kPanelColourOther = 0xC0FFFFL;

struct EditorButton {
    QString tag;          // tool key; "" for an empty slot
    QString caption;      // line breaks as "\n"
    long colour = kEmptyColour;
    bool visible = false;
};

struct EditorPanel {
    QString key;          // "Info" or "S-2-20"
    QString caption;
    int slot = -1;        // top-left slot on the grid; -1 while in the reserve (its copy shown)
};

// A control taking part in a drop.
struct DropItem {
    enum Kind { Button, Info, InfoR, Barcode, BarcodeR, ReserveArea, Label, Other } kind = Other;
    int index = -1;       // the button's index
    static DropItem ButtonAt(int i) { return {Button, i}; }
};

enum class DropResult {
    Moved,        // accepted and written
    Unchanged,    // nothing to do
    Beep,         // refused with a beep
    SetRefused,   // "Set" to or from the reserve: the message
    NotSaved      // a slot line could not be written: undone, the message
};

// Whether a panel's 2 x 3 block at this top-left slot lies wholly inside the L.
bool PanelFits(int slot);
// Whether slot n of the grid is in the visible L (rows 0 to 7, or columns 0 to 5).
bool InL(int slot);
// Which entries of the reserve its visible places show, numbered 1 to total in the order of the
// opening, when the first place shows entry first: "1～56／87", or, where the rotation wraps
// round, "80～87・1～48／87".
QString ReserveViewText(int first, int shown, int total);
// The slot line value of a button: key, caption with "@" for line breaks, colour, "1"; ",,," without a key.
QString SlotLineValue(const QString& tag, const QString& caption, long colour);
// After the slot line key=value has been written into the layout file: removes every other line
// of that slot (a stale duplicate that the readers would take before it or a later write would
// leave), keeping every other line of the file as it was. False when the file cannot be read or
// written again.
bool RemoveStaleSlotLines(const QString& file, const QString& key, const QString& value);

class EditorLayout {
public:
    // The buttons 0..431 and 600..686 (..726 for company "C000").
    explicit EditorLayout(const QString& companyId);

    int highest() const { return highest_; }
    bool exists(int index) const { return (index >= 0 && index < kGridSlots) || (index >= kReserveFirst && index <= highest_); }
    EditorButton& button(int index) { return buttons_[static_cast<size_t>(index)]; }
    const EditorButton& button(int index) const { return buttons_[static_cast<size_t>(index)]; }
    EditorPanel& info() { return info_; }
    EditorPanel& barcode() { return barcode_; }
    const EditorPanel& info() const { return info_; }
    const EditorPanel& barcode() const { return barcode_; }
    const std::vector<ToolRecord>& tools() const { return tools_; }
    const QString& systemFolder() const { return systemFolder_; }
    int reserveCount() const { return highest_ - kReserveFirst + 1; }

    // The three passes of the opening: the tool list (disabled "/S-0-" lines offered while
    // optionOn says their option is switched on), the layout file, the reserve. Throws
    // plat::Error for the files the bar cannot read either.
    void Load(const QString& toolListPath, const QString& layoutPath, const std::function<bool(int)>& optionOn);

    // Drops source on target and writes the slot lines it changes. Nothing changes unless the
    // result is Moved.
    DropResult Rtn_DropItem(const DropItem& source, const DropItem& target);
    // Rotates the reserve: 1 towards 600 (the first entry to the end), anything else the other way.
    void Rtn_ScrollReserve(int direction);
    // The entry of the opening (1 to reserveCount()) that button 600 shows after the rotations.
    int reserveFirstShown() const { return reserveShift_ + 1; }
    // Writes a placed button's slot line after a rename (false when it could not be written).
    bool WriteSlot(int index);

    // The file the slot lines go to, and the writer (tests replace it to see a failure).
    void setLayoutPath(const QString& path) { layoutPath_ = path; }
    using Writer = std::function<bool(const QString& file, const QString& section, const QString& key, const QString& value)>;
    void setWriter(Writer w) { writer_ = std::move(w); }

    // The first tool of the list with this key (nullptr when none).
    const ToolRecord* FindTool(const QString& key) const;

private:
    int reserveShift_ = 0;
    struct State {
        std::vector<EditorButton> buttons;
        EditorPanel info, barcode;
    };
    DropResult DropPanel(EditorPanel& panel, const DropItem& target);
    DropResult DropButton(int source, const DropItem& target);
    bool SlotFree(int slot, const EditorPanel& other) const;
    void PlacePanel(EditorPanel& panel, int slot);
    void LiftPanel(EditorPanel& panel);
    // Writes the lines in order; on a failure puts the state back and reports it.
    DropResult Commit(const State& before, const std::vector<std::pair<int, QString>>& lines);
    bool HasReserveLine(int index) const;

    int highest_;
    std::vector<EditorButton> buttons_;
    EditorPanel info_{QStringLiteral("Info"), QStringLiteral("患者情報"), -1};
    EditorPanel barcode_{QStringLiteral("S-2-20"), QStringLiteral("バーコード受付"), -1};
    std::vector<ToolRecord> tools_{ToolRecord{}};
    QString systemFolder_;
    QString companyId_;
    QString layoutPath_;
    Writer writer_;
};

} // namespace setting
