/*
 * Holds the layout editor's model: one EditorButton per slot index (grid 0..431, reserve
 * 600..highest_, the indexes between unused), the two panels that each cover a block of grid
 * slots, and the tool list. Load fills it in three passes: tool list, layout file lines, then the
 * reserve from unplaced tools. A drop goes through Rtn_DropItem to DropPanel or DropButton. These
 * snapshot the State, change buttons and panels, and pass the changed slot lines to Commit. Commit
 * writes them through writer_ and puts the snapshot back on any failure. The default writer writes
 * the profile key, then RemoveStaleSlotLines drops older duplicates of that slot.
 */
#include "bar/settings/basSettingLayout.h"

#include "bar/startup/basLayout.h"
#include "platform/Cp932.h"
#include "platform/Error.h"
#include "platform/Profile.h"

#include <algorithm>
#include <array>

namespace setting {

namespace {

// Raised for a slot line, or a slot of a panel's block, outside exists(); Load turns it into a
// FileFault that carries the line.
constexpr long kNoSuchControl = 340;   // a control array element that does not exist
const QString kSystem = QStringLiteral("System");

[[noreturn]] void Raise(long number) { throw plat::Error(number, plat::StandardErrorText(number)); }

// The grid slots a panel covers when its top-left is at slot, as the bar's own layout computes
// them.
std::array<int, 6> Block(int slot) { return layout::PanelBlock(slot); }

// A panel line has an empty colour field, for example "Info,患者情報,,1".
QString PanelLine(const EditorPanel& p) { return p.key + QLatin1Char(',') + p.caption + QStringLiteral(",,1"); }

} // namespace

// Returns true without touching the file when key is not a number, since no slot line can then
// belong to it; false only when reading or rewriting fails.
bool RemoveStaleSlotLines(const QString& file, const QString& key, const QString& value) {
    bool ok = false;
    const QString text = plat::ReadTextFile(file, &ok);
    if (!ok) return false;
    bool numeric = false;
    const int slot = key.toInt(&numeric);
    if (!numeric) return true;
    // The file's lines with their own line ends.
    QStringList lines;
    // Each piece keeps its own line end: CR LF counts as one two-character end, a lone CR or LF as
    // one, and a last line without an end is kept as it is. Joining the kept pieces therefore
    // reproduces the rest of the file exactly.
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = at;
        while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')) ++end;
        if (end < text.size()) end += (text[end] == QLatin1Char('\r') && end + 1 < text.size() && text[end + 1] == QLatin1Char('\n')) ? 2 : 1;
        lines << text.mid(at, end - at);
        at = end;
    }
    // A slot line is what the readers take for one: from line 6 on, with a "," and a numeric
    // slot text before its first "=". The line just written stays; every other line of that slot
    // goes, and every other line stays as it was.
    QString out;
    bool kept = false, removed = false;
    for (qsizetype li = 0; li < lines.size(); ++li) {
        QString body = lines[li];
        while (body.endsWith(QLatin1Char('\n')) || body.endsWith(QLatin1Char('\r'))) body.chop(1);
        // With no "=" the whole line is taken as the slot text, and mid(eq + 1) with eq of -1 is
        // the whole line again.
        const qsizetype eq = body.indexOf(QLatin1Char('='));
        const QString slotText = eq < 0 ? body : body.left(eq);
        bool same = false;
        // li of 5 is the sixth line. A numeric text that ToInt16 cannot hold throws and is counted
        // as belonging to no slot.
        if (li >= 5 && body.contains(QLatin1Char(',')) && layout::IsNumericText(slotText)) {
            try {
                same = layout::ToInt16(slotText) == slot;
            } catch (const plat::Error&) {
            }
        }
        // Only the first line that matches the key text and the value, both trimmed, survives. For
        // key "12", a line "012=..." is the same slot but never the kept one, so it goes.
        if (same && !kept && slotText.trimmed() == key && body.mid(eq + 1).trimmed() == value.trimmed()) {
            kept = true;
        } else if (same) {
            removed = true;
            continue;
        }
        out += lines[li];
    }
    // The file is rewritten only when the written line was found and some other line of its slot
    // was dropped; otherwise it stays as read and true is returned.
    if (!kept || !removed) return true;
    return plat::WriteTextFile(file, out);
}

// Slots outside the grid are never in the L.
bool InL(int slot) {
    if (slot < 0 || slot >= kGridSlots) return false;
    return slot / layout::kColumns <= 7 || slot % layout::kColumns <= 5;
}

// r is the 1-based row of the top-left slot and c its 0-based column. Top-left slots right of
// column 5 may sit at most in row 6, and those below row 6 at most in column 4. For example, row 8
// with column 5 passes the first test but fails the second.
bool PanelFits(int slot) {
    if (slot < 0 || slot >= kGridSlots) return false;
    const int r = slot / layout::kColumns + 1;
    const int c = slot % layout::kColumns;
    if (c > 5 ? r > 6 : r > 22) return false;
    if (r > 6 ? c > 4 : c > 16) return false;
    return true;
}

// A line break cannot stand in a profile value, so it becomes "@", which Load turns back. For
// example key "K", caption "A\nB" and colour 255 give "K,A@B,255,1".
QString SlotLineValue(const QString& tag, const QString& caption, long colour) {
    if (tag.isEmpty()) return QStringLiteral(",,,");
    QString c = caption;
    c.replace(QLatin1Char('\n'), QLatin1Char('@'));
    return tag + QLatin1Char(',') + c + QLatin1Char(',') + QString::number(colour) + QStringLiteral(",1");
}

// highest_ is 655 + 71 = 726 for company "C000" and 655 + 31 = 686 otherwise. buttons_ gets
// highest_ + 1 entries so that a button's index is its slot. Reserve buttons above 655 keep
// visible false.
EditorLayout::EditorLayout(const QString& companyId)
    : highest_(kReserveVisibleLast + (companyId == QLatin1String("C000") ? 71 : 31)), companyId_(companyId) {
    buttons_.resize(static_cast<size_t>(highest_ + 1));
    for (int n = 0; n < kGridSlots; ++n) button(n).visible = InL(n);
    for (int n = kReserveFirst; n <= kReserveVisibleLast; ++n) button(n).visible = true;
    // The stale-line pass runs only after the profile write succeeded, and either failing makes
    // the write count as failed for Commit.
    writer_ = [](const QString& file, const QString& section, const QString& key, const QString& value) {
        return plat::WriteProfileString(file, section, key, value) && RemoveStaleSlotLines(file, key, value);
    };
}

// Index 0 of tools_ is skipped; the list starts at 1.
const ToolRecord* EditorLayout::FindTool(const QString& key) const {
    for (size_t i = 1; i < tools_.size(); ++i)
        if (tools_[i].Key == key) return &tools_[i];
    return nullptr;
}

// Load must run before any drop, because layoutPath_ set here is where Commit writes.
void EditorLayout::Load(const QString& toolListPath, const QString& layoutPath, const std::function<bool(int)>& optionOn) {
    layoutPath_ = layoutPath;
    // A. The tool list.
    tools_ = layout::ReadToolList(toolListPath, optionOn);
    // B. The layout file.
    const layout::LayoutFile file = layout::ReadLayoutFile(layoutPath, highest_, tools_);
    systemFolder_ = file.systemFolder;
    // Any plat::Error of one line becomes a FileFault naming the file, line number and text. A
    // FileFault from inside passes through unchanged.
    for (const layout::SlotLine& line : file.lines) try {
        if (!exists(line.slot)) Raise(kNoSuchControl);
        // A panel line stores nothing on the buttons: every slot of its block must exist, the
        // panel takes the slot, and the buttons under the block are hidden.
        if (line.key == info_.key || line.key == barcode_.key) {
            EditorPanel& panel = line.key == info_.key ? info_ : barcode_;
            for (int s : Block(line.slot))
                if (!exists(s)) Raise(kNoSuchControl);
            panel.slot = line.slot;
            for (int s : Block(line.slot)) button(s).visible = false;
            continue;
        }
        EditorButton& b = button(line.slot);
        b.tag = line.key;
        b.caption = line.caption;
        b.caption.replace(QLatin1Char('@'), QLatin1Char('\n'));
        b.colour = layout::SlotColour(line.key, line.colour);
    } catch (const layout::FileFault&) {
        throw;
    } catch (const plat::Error& e) {
        throw layout::FileFault(e.number(), layoutPath, line.lineNo, line.text,
                                QStringLiteral("行の形式が正しくありません。（") + e.text() + QStringLiteral("）"));
    }
    // C. The reserve.
    int next = kReserveFirst - 1;
    for (size_t i = 1; i < tools_.size(); ++i) {
        const ToolRecord& t = tools_[i];
        if (t.Placed == 1 || (!t.Company.isEmpty() && t.Company != companyId_) || t.Key == info_.key || t.Key == barcode_.key)
            continue;
        if (++next > highest_) return;
        while (!button(next).tag.isEmpty())
            if (++next > highest_) return;
        EditorButton& b = button(next);
        b.tag = t.Key;
        b.caption = t.Caption;
        b.caption.replace(QLatin1Char('@'), QLatin1Char('\n'));
        // A tool without a Col3 colour gets the system button face.
        b.colour = t.Col3.isEmpty() ? kButtonFace : layout::ToLong32(t.Col3);
    }
}

// A slot is free only when no button there has a tag and it is not under the other panel.
bool EditorLayout::SlotFree(int slot, const EditorPanel& other) const {
    if (!button(slot).tag.isEmpty()) return false;
    // The slots under the other panel count as taken.
    if (other.slot >= 0) {
        const auto b = Block(other.slot);
        if (std::find(b.begin(), b.end(), slot) != b.end()) return false;
    }
    return true;
}

// A panel in the reserve (slot -1) has nothing to lift. Block slots that do not exist are skipped.
void EditorLayout::LiftPanel(EditorPanel& panel) {
    if (panel.slot < 0) return;
    // Only the buttons of the L come back; the others stay hidden as they always are.
    for (int s : Block(panel.slot))
        if (exists(s)) button(s).visible = InL(s) || (s >= kReserveFirst && s <= kReserveVisibleLast);
    panel.slot = -1;
}

// Lifting first shows the old block again before the new block is hidden, so slots shared by both
// blocks end hidden.
void EditorLayout::PlacePanel(EditorPanel& panel, int slot) {
    LiftPanel(panel);
    for (int s : Block(slot)) button(s).visible = false;
    panel.slot = slot;
}

// A reserve slot has a line when its key in the System section has a non-empty value.
bool EditorLayout::HasReserveLine(int index) const {
    return !plat::GetProfileString(layoutPath_, kSystem, QString::number(index)).isEmpty();
}

// The cp932 round trip is checked for every value before any write, so an unencodable caption
// leaves the file untouched. Writes then go in order, each recording the value it replaced. On a
// failure the recorded values are written back newest first, their own results ignored.
DropResult EditorLayout::Commit(const State& before, const std::vector<std::pair<int, QString>>& lines) {
    std::vector<std::pair<QString, QString>> written;   // key, value before
    // A caption the file cannot hold as it stands is never written (it would come back as "?").
    for (const auto& [slot, value] : lines) {
        if (plat::cp932::Decode(plat::cp932::Encode(value)) != value) {
            buttons_ = before.buttons;
            info_ = before.info;
            barcode_ = before.barcode;
            return DropResult::NotSaved;
        }
    }
    for (const auto& [slot, value] : lines) {
        const QString key = QString::number(slot);
        QString old = plat::GetProfileString(layoutPath_, kSystem, key);
        // A slot without a line is recorded as ",,,", so an undo empties it rather than leaving
        // the new line.
        if (old.isEmpty()) old = QStringLiteral(",,,");
        if (!writer_(layoutPath_, kSystem, key, value)) {
            // Put back what was written of this move, then the move itself.
            for (auto it = written.rbegin(); it != written.rend(); ++it) writer_(layoutPath_, kSystem, it->first, it->second);
            buttons_ = before.buttons;
            info_ = before.info;
            barcode_ = before.barcode;
            return DropResult::NotSaved;
        }
        written.emplace_back(key, old);
    }
    return DropResult::Moved;
}

// A panel's copy in the reserve (InfoR, BarcodeR) drags the panel itself. A button source that
// does not exist changes nothing.
DropResult EditorLayout::Rtn_DropItem(const DropItem& source, const DropItem& target) {
    switch (source.kind) {
    case DropItem::Info:
    case DropItem::InfoR:
    case DropItem::Barcode:
    case DropItem::BarcodeR: {
        const bool isInfo = source.kind == DropItem::Info || source.kind == DropItem::InfoR;
        EditorPanel& panel = isInfo ? info_ : barcode_;
        const bool copy = source.kind == DropItem::InfoR || source.kind == DropItem::BarcodeR;
        // The copy stands in the reserve only while its panel is off the grid.
        if (copy && panel.slot >= 0) return DropResult::Unchanged;
        return DropPanel(panel, target);
    }
    case DropItem::Button:
        if (!exists(source.index)) return DropResult::Unchanged;
        return DropButton(source.index, target);
    default:
        return DropResult::Unchanged;
    }
}

// other is the panel that is not being moved; its block counts as taken for this one.
DropResult EditorLayout::DropPanel(EditorPanel& panel, const DropItem& target) {
    const EditorPanel& other = &panel == &info_ ? barcode_ : info_;
    // A reserve button (index 600 or more), either panel's copy, or the reserve area sends the
    // panel to the reserve; grid targets are handled first below.
    const bool toReserve = (target.kind == DropItem::Button && target.index >= kReserveFirst) || target.kind == DropItem::InfoR ||
                           target.kind == DropItem::BarcodeR || target.kind == DropItem::ReserveArea;
    if (target.kind == DropItem::Button && target.index >= 0 && target.index < kGridSlots) {
        const int index = target.index;
        const int old = panel.slot;
        if (old == index) return DropResult::Unchanged;
        if (!PanelFits(index)) return DropResult::Beep;
        for (int s : Block(index))
            if (!SlotFree(s, other)) return DropResult::Beep;
        // The snapshot is taken before PlacePanel so that Commit can restore both the buttons'
        // visibility and the panel slot.
        const State before{buttons_, info_, barcode_};
        PlacePanel(panel, index);
        std::vector<std::pair<int, QString>> lines{{index, PanelLine(panel)}};
        // The old top-left line is emptied, so the file keeps one line for the panel.
        if (old >= 0) lines.emplace_back(old, QStringLiteral(",,,"));
        return Commit(before, lines);
    }
    if (toReserve) {
        if (panel.slot < 0) return DropResult::Unchanged;   // already in the reserve
        const State before{buttons_, info_, barcode_};
        const int old = panel.slot;
        LiftPanel(panel);
        return Commit(before, {{old, QStringLiteral(",,,")}});
    }
    // A panel dropped on a panel or a label beeps; any other target is ignored.
    if (target.kind == DropItem::Info || target.kind == DropItem::Barcode || target.kind == DropItem::Label) return DropResult::Beep;
    return DropResult::Unchanged;
}

// Only a button target can take a button. Other is ignored, and any other kind beeps.
DropResult EditorLayout::DropButton(int source, const DropItem& target) {
    if (target.kind == DropItem::Other) return DropResult::Unchanged;
    if (target.kind != DropItem::Button) return DropResult::Beep;
    const int t = target.index;
    if (!exists(t) || t == source) return DropResult::Unchanged;
    EditorButton& a = button(source);
    EditorButton& b = button(t);
    // Two empty captions make a swap that would change nothing.
    if (a.caption.isEmpty() && b.caption.isEmpty()) return DropResult::Unchanged;
    const QString set = QStringLiteral("Set");
    // A "Set" tag may not enter or leave the reserve.
    if ((a.tag == set && t >= kReserveFirst) || (b.tag == set && source >= kReserveFirst)) return DropResult::SetRefused;
    const State before{buttons_, info_, barcode_};
    // Only key, caption and colour move; each slot keeps its own visibility.
    std::swap(a.tag, b.tag);
    std::swap(a.caption, b.caption);
    std::swap(a.colour, b.colour);
    // Grid slots are written; a reserve slot keeps no line (an old one is cleared), so the
    // next opening fills the reserve from the tool list alone.
    std::vector<std::pair<int, QString>> lines;
    for (int index : {t, source}) {
        const EditorButton& x = button(index);
        if (index < kGridSlots)
            lines.emplace_back(index, SlotLineValue(x.tag, x.caption, x.colour));
        else if (HasReserveLine(index))
            lines.emplace_back(index, QStringLiteral(",,,"));
    }
    return Commit(before, lines);
}

// For example first 40, shown 56 and total 87 give last 95, past 87, so "40～87・1～8／87".
QString ReserveViewText(int first, int shown, int total) {
    const QString of = QStringLiteral("／") + QString::number(total);
    const int last = first + shown - 1;
    if (last <= total) return QStringLiteral("%1～%2").arg(first).arg(last) + of;
    return QStringLiteral("%1～%2・1～%3").arg(first).arg(total).arg(last - total) + of;
}

// Every button from 600 to highest_ rotates, including those above 655 that are hidden; visibility
// stays with the slot. reserveShift_ moves by 1 or by count - 1 modulo count, that is back by one
// without going negative: with 87 entries a shift of 0 scrolled back becomes 86, so
// reserveFirstShown gives 87.
void EditorLayout::Rtn_ScrollReserve(int direction) {
    auto take = [this](int to, int from) {
        button(to).tag = button(from).tag;
        button(to).caption = button(from).caption;
        button(to).colour = button(from).colour;
    };
    const int count = reserveCount();
    reserveShift_ = (reserveShift_ + (direction == 1 ? 1 : count - 1)) % count;
    if (direction == 1) {
        // The first entry is copied before the loop overwrites it, then goes to the end; the else
        // branch does the same with the last entry.
        const EditorButton first = button(kReserveFirst);
        for (int n = kReserveFirst; n < highest_; ++n) take(n, n + 1);
        button(highest_).tag = first.tag;
        button(highest_).caption = first.caption;
        button(highest_).colour = first.colour;
    } else {
        const EditorButton last = button(highest_);
        for (int n = highest_; n > kReserveFirst; --n) take(n, n - 1);
        button(kReserveFirst).tag = last.tag;
        button(kReserveFirst).caption = last.caption;
        button(kReserveFirst).colour = last.colour;
    }
}

// Uses the same cp932 round-trip rule as Commit, but nothing is put back here when the write
// fails.
bool EditorLayout::WriteSlot(int index) {
    const EditorButton& b = button(index);
    const QString value = SlotLineValue(b.tag, b.caption, b.colour);
    if (plat::cp932::Decode(plat::cp932::Encode(value)) != value) return false;
    return writer_(layoutPath_, kSystem, QString::number(index), SlotLineValue(b.tag, b.caption, b.colour));
}

} // namespace setting
