/*
 * Wraps an Office Open XML spreadsheet package in workbook, worksheet and application objects that
 * read and edit its XML in place. Load finds the workbook part through the package's root
 * relationships, reads private copies of the shared strings and of each cell format's wrap flag,
 * and makes one Worksheet per worksheet relationship. Each Worksheet shares a SheetData that
 * parses its part only on first use (Ensure), indexes its rows and edits the pugixml tree
 * directly. ToBytes writes the active sheet back and drops the calculation chain before saving,
 * and OneSheetBytes and PrintOut build on it. ExcelApplication owns the books and their windows,
 * and removing a book destroys it.
 */
#include "platform/Workbook.h"

#include "platform/Error.h"
#include "platform/FileWriter.h"
#include "platform/OfficePackage.h"
#include "platform/OfficeServer.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <pugixml.hpp>

namespace plat {

namespace {

// The error number RaiseIndex throws when a sheet, book or window index or name matches nothing.
constexpr long kSubscript = 9;
// Namespace bound to the r: prefix on worksheet and drawing roots, so that r:id and r:embed
// attributes resolve.
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Default namespace of a relationships part made afresh by Relationships.
const char* const kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Load counts a sheet only when its relationship has exactly this type; chart sheets and others
// are skipped.
const char* const kSheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char* const kDrawingType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";
const char* const kImageType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
// ToBytes removes the workbook relationship of this type, together with its part.
const char* const kCalcChainType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain";

using office::FromUtf8;
using office::Utf8;

// Marked noreturn so the lookups by name can end after their loop without returning anything.
[[noreturn]] void RaiseIndex() { throw Error(kSubscript, StandardErrorText(kSubscript)); }

// Folder of a part name, with its trailing slash: "xl/workbook.xml" gives "xl/", and a name
// without a slash gives "".
std::string Dir(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Relationships part of a part: "xl/worksheets/sheet1.xml" gives
// "xl/worksheets/_rels/sheet1.xml.rels", and "workbook.xml" gives "_rels/workbook.xml.rels".
std::string RelsOf(const std::string& part) {
    const auto slash = part.rfind('/');
    if (slash == std::string::npos) return "_rels/" + part + ".rels";
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

// A relationship target relative to the part that holds it, as a part name.
std::string Resolve(const std::string& fromPart, const std::string& target) {
    // A leading slash means the target is taken from the package root. Otherwise it is joined to
    // the folder of fromPart, so "worksheets/sheet1.xml" from "xl/workbook.xml" becomes
    // "xl/worksheets/sheet1.xml".
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : Dir(fromPart) + target;
    std::vector<std::string> parts;
    size_t start = 0;
    // Runs up to start == size so the last segment is handled. Empty and "." segments are dropped,
    // which collapses doubled slashes.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string seg = path.substr(start, end - start);
        // ".." removes the previous segment, and at the root it is ignored:
        // "xl/worksheets/../media/image1.png" becomes "xl/media/image1.png".
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    return out;
}

// A relative target from one part to another (both in the package).
std::string Relative(const std::string& fromPart, const std::string& toPart) {
    // Climbs from fromPart's folder until it is a prefix of toPart, adding "../" for each step.
    // From "xl/drawings/drawing1.xml" to "xl/media/image1.png", "xl/drawings/" is not a prefix,
    // "xl/" is, so the result is "../media/image1.png".
    std::string from = Dir(fromPart);
    std::string up;
    while (!from.empty() && toPart.rfind(from, 0) != 0) {
        from.pop_back();
        const auto slash = from.rfind('/');
        from = slash == std::string::npos ? std::string() : from.substr(0, slash + 1);
        up += "../";
    }
    return up + toPart.substr(from.size());
}

// Bijective base 26, 1-based: 1 is "A", 26 is "Z", 27 is "AA". For 28, (27 % 26) = 1 gives "B",
// then col = 1 gives "A", so the result is "AB". Zero or less gives "".
QString ColumnName(int col) {
    QString s;
    while (col > 0) {
        const int r = (col - 1) % 26;
        s.prepend(QChar('A' + r));
        col = (col - 1) / 26;
    }
    return s;
}

// "AB12" → column 28, row 12. False when it is not a cell reference.
bool ParseRef(const char* ref, int* col, int* row) {
    // Letters come first, upper case then lower case, and then digits. A "$", a missing row, row 0
    // or any trailing character makes it fail.
    int c = 0, r = 0;
    const char* p = ref;
    while (*p >= 'A' && *p <= 'Z') c = c * 26 + (*p++ - 'A' + 1);
    while (*p >= 'a' && *p <= 'z') c = c * 26 + (*p++ - 'a' + 1);
    if (c == 0) return false;
    while (*p >= '0' && *p <= '9') r = r * 10 + (*p++ - '0');
    if (*p || r == 0) return false;
    *col = c;
    *row = r;
    return true;
}

// 0 for a cell without a readable reference. Callers ask for columns of 1 or more, so such a cell
// never matches.
int ColumnOfCell(const pugi::xml_node& c) {
    int col = 0, row = 0;
    return ParseRef(c.attribute("r").value(), &col, &row) ? col : 0;
}

// The text of a string item (<si> or <is>): its <t> and the <t> of its runs, phonetic runs left out.
QString ItemText(const pugi::xml_node& item) {
    // Only the first <t> of each run is read. Other children, such as phonetic runs and
    // properties, add nothing.
    QString s;
    for (auto child : item.children()) {
        if (std::strcmp(child.name(), "t") == 0) {
            s += FromUtf8(child.text().get());
        } else if (std::strcmp(child.name(), "r") == 0) {
            s += FromUtf8(child.child("t").text().get());
        }
    }
    return s;
}

// The shortest text that reads back as the same double: 27 gives "27", 12.5 gives "12.5".
QString NumberText(double d) { return QString::number(d, 'g', QLocale::FloatingPointShortest); }

// When the relationships part does not exist yet, an empty one is created, so callers can always
// append to the result.
pugi::xml_node Relationships(OfficePackage& pkg, const std::string& relsPart) {
    pugi::xml_document* doc = pkg.Xml(relsPart);
    if (!doc) {
        doc = pkg.NewXml(relsPart);
        doc->append_child("Relationships").append_attribute("xmlns") = kPkgRelNs;
    }
    return doc->child("Relationships");
}

// Takes the lowest free rIdN, so gaps are reused: with rId1 and rId3 present, the new id is rId2.
// The Target is written relative to fromPart.
std::string AddRelationship(OfficePackage& pkg, const std::string& fromPart, const char* type, const std::string& toPart) {
    pugi::xml_node rels = Relationships(pkg, RelsOf(fromPart));
    int n = 1;
    for (;;) {
        const std::string id = "rId" + std::to_string(n);
        if (!rels.find_child_by_attribute("Relationship", "Id", id.c_str())) break;
        ++n;
    }
    const std::string id = "rId" + std::to_string(n);
    auto r = rels.append_child("Relationship");
    r.append_attribute("Id") = id.c_str();
    r.append_attribute("Type") = type;
    r.append_attribute("Target") = Relative(fromPart, toPart).c_str();
    return id;
}

void AddOverride(OfficePackage& pkg, const std::string& part, const char* contentType) { pkg.AddOverride(part, contentType); }

// Does nothing when the package has no content types part, or when a Default for the extension
// already exists. The extension is compared without regard to case, so "PNG" counts as "png". A
// new Default is put first among the children.
void AddDefault(OfficePackage& pkg, const char* ext, const char* contentType) {
    pugi::xml_document* ct = pkg.Xml("[Content_Types].xml");
    if (!ct) return;
    pugi::xml_node types = ct->child("Types");
    for (auto d : types.children("Default"))
        if (QString::fromUtf8(d.attribute("Extension").value()).compare(QString::fromUtf8(ext), Qt::CaseInsensitive) == 0) return;
    auto d = types.prepend_child("Default");
    d.append_attribute("Extension") = ext;
    d.append_attribute("ContentType") = contentType;
}

// PartName values begin with "/" and package part names do not, hence the prefix. The loop removes
// every duplicate Override.
void RemoveOverride(OfficePackage& pkg, const std::string& part) {
    pugi::xml_document* ct = pkg.Xml("[Content_Types].xml");
    if (!ct) return;
    const std::string name = "/" + part;
    pugi::xml_node types = ct->child("Types");
    while (auto o = types.find_child_by_attribute("Override", "PartName", name.c_str())) types.remove_child(o);
}

// Worksheet children that come after <drawing> in the schema's order.
bool AfterDrawing(const char* name) {
    // InsertPicture places a new <drawing> before the first worksheet child whose name is in this
    // list.
    static const char* const after[] = {"legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "oleObjects",
                                         "controls", "webPublishItems", "tableParts", "extLst"};
    for (const char* a : after)
        if (std::strcmp(name, a) == 0) return true;
    return false;
}

} // namespace

// ---- sheet data -------------------------------------------------------------------------------

struct SheetData {
    // Sheet name as given in the workbook. Sheets(name) and RemoveSheet's defined-name matching
    // use it.
    QString name;
    std::string part;
    // Id of the sheet's relationship in the workbook's relationships. RemoveSheet finds both the
    // <sheet> element and the relationship by it.
    std::string relId;
    // Cleared by RemoveSheet. Worksheet methods then throw through CheckAlive.
    bool alive = true;
    bool loaded = false;
    // Owned by the package: the pointer comes from OfficePackage::Xml and is set in Ensure.
    pugi::xml_document* doc = nullptr;
    pugi::xml_node sheetData;
    // Row number to <row> element, in the same ascending order as the document. MakeRow uses it to
    // find where a new row goes.
    std::map<int, pugi::xml_node> rows;
    // Used when sheetFormatPr gives no defaultRowHeight, and as the height of one line in
    // SetCell's row fitting.
    double defaultHeight = 13.5;

    // Does its work once; every cell and row access calls it first.
    void Ensure(OfficePackage& pkg) {
        if (loaded) return;
        doc = pkg.Xml(part);
        // A missing part, or one without a <worksheet> root, makes every cell access fail with
        // this error.
        if (!doc || !doc->child("worksheet")) throw Error(err::ExcelGeneric, QStringLiteral("シートを読み込めません。"));
        pugi::xml_node ws = doc->child("worksheet");
        sheetData = ws.child("sheetData");
        // A sheet without <sheetData> gets one before the first child that is not one of the five
        // elements that may come before it, or at the end.
        if (!sheetData) {
            // Placed after the elements that precede it in the schema.
            pugi::xml_node before;
            for (auto c : ws.children()) {
                const char* n = c.name();
                if (std::strcmp(n, "sheetPr") && std::strcmp(n, "dimension") && std::strcmp(n, "sheetViews") &&
                    std::strcmp(n, "sheetFormatPr") && std::strcmp(n, "cols")) {
                    before = c;
                    break;
                }
            }
            sheetData = before ? ws.insert_child_before("sheetData", before) : ws.append_child("sheetData");
        }
        if (auto fmt = ws.child("sheetFormatPr"); fmt && fmt.attribute("defaultRowHeight"))
            defaultHeight = fmt.attribute("defaultRowHeight").as_double(13.5);
        int last = 0;
        for (auto row : sheetData.children("row")) {
            int r = row.attribute("r").as_int(0);
            // A row without a number, or numbered no higher than the one before, is keyed one past
            // the previous row. For rows "3", none, "7", the keys are 3, 4 and 7, and the middle
            // row gets r="4" written.
            if (r <= last) r = last + 1;   // rows without (or with out-of-order) numbers follow the one before
            if (!row.attribute("r")) row.append_attribute("r") = r;
            last = r;
            // Keys only ever rise here, so the hint at the end keeps each insertion cheap.
            rows.emplace_hint(rows.end(), r, row);
            int col = 0;
            for (auto c : row.children("c")) {
                int cc = 0, rr = 0;
                if (ParseRef(c.attribute("r").value(), &cc, &rr)) {
                    col = cc;
                } else {
                    // A cell without a readable reference takes the column after the previous cell
                    // and gets its reference written. After "B4" it becomes "C4".
                    ++col;
                    const QString ref = ColumnName(col) + QString::number(r);
                    if (!c.attribute("r")) c.append_attribute("r");
                    c.attribute("r") = Utf8(ref).c_str();
                }
            }
        }
        // Set only after the whole scan, so a failure above leaves the sheet to be scanned again.
        loaded = true;
    }

    // A null node when the row has no element; the row then has only default height and no cells.
    pugi::xml_node Row(int r) const {
        auto it = rows.find(r);
        return it == rows.end() ? pugi::xml_node() : it->second;
    }

    pugi::xml_node MakeRow(int r) {
        // lower_bound gives the first row numbered r or higher. A new row goes before it, or at
        // the end, so with rows 2 and 5, row 3 is placed before 5.
        auto it = rows.lower_bound(r);
        if (it != rows.end() && it->first == r) return it->second;
        pugi::xml_node row = it == rows.end() ? sheetData.append_child("row") : sheetData.insert_child_before("row", it->second);
        row.append_attribute("r") = r;
        rows.emplace_hint(it, r, row);
        return row;
    }

    // Cells are taken to be in rising column order, so the search stops at the first higher
    // column.
    pugi::xml_node CellNode(int r, int c) const {
        pugi::xml_node row = Row(r);
        if (!row) return {};
        for (auto cell : row.children("c")) {
            const int col = ColumnOfCell(cell);
            if (col == c) return cell;
            if (col > c) break;
        }
        return {};
    }

    // The style a new cell takes: the row's when it has one, else its column's.
    const char* DefaultStyle(const pugi::xml_node& row, int c) const {
        // The row's style counts only when customFormat is set. Otherwise the first <col> range
        // covering column c that has a style is used. nullptr leaves the new cell without s, which
        // means format 0.
        if (row.attribute("customFormat").as_bool() && row.attribute("s")) return row.attribute("s").value();
        for (auto col : doc->child("worksheet").child("cols").children("col"))
            if (col.attribute("min").as_int() <= c && c <= col.attribute("max").as_int() && col.attribute("style"))
                return col.attribute("style").value();
        return nullptr;
    }

    // Returns an existing cell unchanged. A new cell goes before the first higher column, which
    // keeps the order CellNode relies on.
    pugi::xml_node MakeCell(int r, int c) {
        pugi::xml_node row = MakeRow(r);
        pugi::xml_node before;
        for (auto cell : row.children("c")) {
            const int col = ColumnOfCell(cell);
            if (col == c) return cell;
            if (col > c) {
                before = cell;
                break;
            }
        }
        pugi::xml_node cell = before ? row.insert_child_before("c", before) : row.append_child("c");
        cell.append_attribute("r") = Utf8(ColumnName(c) + QString::number(r)).c_str();
        if (const char* s = DefaultStyle(row, c)) cell.append_attribute("s") = s;
        // The spans hint would no longer cover the new cell.
        row.remove_attribute("spans");
        return cell;
    }
};

struct Workbook::Book {
    std::string wbPart;
    pugi::xml_document* wb = nullptr;
    // Shared strings by index, read once in Load. Cells written later are inline strings, so this
    // never grows.
    std::vector<QString> sst;
    // Indexed by the cell's s attribute. SetCell reads it to decide whether a multi-line text
    // makes the row taller.
    std::vector<bool> wraps;   // cell format index → wraps its text
    // A deleted sheet's Worksheet lives on here, so references from Sheets() stay valid and their
    // calls throw instead of touching freed memory.
    std::vector<std::unique_ptr<Worksheet>> deleted;   // kept so references stay valid
};

// ---- Worksheet --------------------------------------------------------------------------------

Worksheet::Worksheet(Workbook* book, std::shared_ptr<SheetData> data) : book_(book), data_(std::move(data)) {}
Worksheet::~Worksheet() = default;

// Worksheet methods call this first, so a sheet removed by Delete or RemoveSheet raises an error
// instead of editing a part that is gone.
void Worksheet::CheckAlive() const {
    if (!data_->alive) throw Error(err::ExcelGeneric, QStringLiteral("このシートは削除されています。"));
}

QString Worksheet::Name() const {
    CheckAlive();
    return data_->name;
}

// 1-based position among the workbook's sheets; 0 only for an object no longer listed there.
int Worksheet::Index() const {
    CheckAlive();
    for (size_t i = 0; i < book_->sheets_.size(); ++i)
        if (book_->sheets_[i].get() == this) return static_cast<int>(i) + 1;
    return 0;
}

Value Worksheet::Cell(int row, int column) const {
    CheckAlive();
    // The bounds are the largest row and column numbers a sheet allows; anything outside them, or
    // below 1, raises the generic error.
    if (row < 1 || column < 1 || row > 1048576 || column > 16384) throw Error(err::ExcelGeneric, StandardErrorText(err::ExcelGeneric));
    data_->Ensure(*book_->pkg_);
    pugi::xml_node c = data_->CellNode(row, column);
    // A cell that does not exist reads as Empty, as does one without a <v> below.
    if (!c) return Value();
    const char* t = c.attribute("t").value();
    if (std::strcmp(t, "inlineStr") == 0) return Value(ItemText(c.child("is")));
    pugi::xml_node v = c.child("v");
    if (!v) return Value();
    const char* text = v.text().get();
    if (std::strcmp(t, "s") == 0) {
        const long idx = std::strtol(text, nullptr, 10);
        const auto& sst = book_->book_->sst;
        // A shared-string index outside the table reads as empty text rather than raising an
        // error.
        return idx >= 0 && idx < static_cast<long>(sst.size()) ? Value(sst[static_cast<size_t>(idx)]) : Value(QString());
    }
    // Formula text results and error values, such as "#N/A", read as text.
    if (std::strcmp(t, "str") == 0 || std::strcmp(t, "e") == 0) return Value(FromUtf8(text));
    // Boolean cells are true only for "1".
    if (std::strcmp(t, "b") == 0) return Value(std::strcmp(text, "1") == 0);
    bool ok = false;
    const double d = QString::fromLatin1(text).toDouble(&ok);
    if (!ok) return Value(FromUtf8(text));
    // Whole numbers below 9e15 come back as Int: "42" gives 42, while "1.5" and "1E+16" stay
    // Double. A date stored as a number reads as its serial number.
    if (std::floor(d) == d && std::fabs(d) < 9e15) return Value(static_cast<long long>(d));
    return Value(d);
}

// Clears every child (<v>, <f>, <is>) and the type, so a formula is dropped. The r and s
// attributes stay, and with them the cell's style.
void Worksheet::SetCell(int row, int column, const Value& v) {
    CheckAlive();
    if (row < 1 || column < 1 || row > 1048576 || column > 16384) throw Error(err::ExcelGeneric, StandardErrorText(err::ExcelGeneric));
    data_->Ensure(*book_->pkg_);
    pugi::xml_node c = data_->MakeCell(row, column);
    while (c.first_child()) c.remove_child(c.first_child());
    c.remove_attribute("t");
    switch (v.kind()) {
    case Value::Kind::Empty:
    case Value::Kind::Null:
        break;
    case Value::Kind::Int:
    case Value::Kind::Double:
        c.append_child("v").text() = Utf8(NumberText(v.toDouble())).c_str();
        break;
    case Value::Kind::Bool:
        c.append_attribute("t") = "b";
        c.append_child("v").text() = v.toBool() ? "1" : "0";
        break;
    case Value::Kind::Text:
    // Dates are written as their text, in the form Value::toString gives them. An empty text
    // leaves the cell blank rather than holding an empty string.
    case Value::Kind::Date: {
        const QString s = v.toString();
        if (s.isEmpty()) break;
        c.append_attribute("t") = "inlineStr";
        pugi::xml_node t = c.append_child("is").append_child("t");
        // preserve keeps leading and trailing blanks and line breaks when the text is read back.
        t.append_attribute("xml:space") = "preserve";
        t.text() = Utf8(s).c_str();
        // Lines of a wrapping cell in a row of automatic height: the row grows to show them,
        // as the spreadsheet program fits it when a value is entered (the desktop's program
        // keeps the stored height of a file).
        const int lines = static_cast<int>(s.count(QLatin1Char('\n'))) + 1;
        // The style index comes from s, which is 0 when absent. A wraps table shorter than the
        // index means no fitting.
        const auto xf = static_cast<size_t>(c.attribute("s").as_int(0));
        pugi::xml_node rowNode = c.parent();
        if (lines > 1 && xf < book_->book_->wraps.size() && book_->book_->wraps[xf] && !rowNode.attribute("customHeight").as_bool()) {
            // Three lines at the default 13.5 give 40.5. A row that is lower, or has no ht (read
            // as 0), is raised to 40.5 and never lowered. customHeight stays unset, so the row
            // keeps growing on later writes.
            const double fit = lines * data_->defaultHeight;
            if (rowNode.attribute("ht").as_double(0) < fit) {
                if (!rowNode.attribute("ht")) rowNode.append_attribute("ht");
                rowNode.attribute("ht") = Utf8(NumberText(fit)).c_str();
            }
        }
        break;
    }
    }
    // Marks the workbook as changed, as SetRowsHeight, InsertPicture and RemoveSheet also do.
    book_->MarkChanged();
}

void Worksheet::SetRowsHeight(const QString& range, double points) {
    // "3:5" means rows 3 to 5 and "7" means row 7 alone. Blanks around numbers are allowed, but
    // "A:B" or "1:2:3" raise an error.
    const QStringList parts = range.split(QLatin1Char(':'));
    bool ok1 = false, ok2 = false;
    const int a = parts.value(0).trimmed().toInt(&ok1);
    const int b = parts.size() > 1 ? parts.value(1).trimmed().toInt(&ok2) : a;
    if (parts.size() > 2 || !ok1 || (parts.size() > 1 && !ok2)) throw Error(err::ExcelGeneric, QStringLiteral("行の範囲が正しくありません。"));
    SetRowsHeight(a, b, points);
}

void Worksheet::SetRowsHeight(int first, int last, double points) {
    CheckAlive();
    // Reversed bounds are swapped first, so "5:3" covers rows 3 to 5.
    if (first > last) std::swap(first, last);
    if (first < 1 || last > 1048576) throw Error(err::ExcelGeneric, QStringLiteral("行の範囲が正しくありません。"));
    // Accepts 0 to 409.5 points; NaN is rejected explicitly because it fails both comparisons.
    if (points < 0 || points > 409.5 || std::isnan(points)) throw Error(err::ExcelGeneric, QStringLiteral("行の高さが正しくありません。"));
    data_->Ensure(*book_->pkg_);
    const std::string ht = Utf8(NumberText(points));
    for (int r = first; r <= last; ++r) {
        pugi::xml_node row = data_->MakeRow(r);
        // Zero hides the row and leaves any ht as it was, so showing it again later brings back
        // its old height.
        if (points == 0) {
            // A zero-height row is drawn at normal height by the desktop's program: hide it.
            if (!row.attribute("hidden")) row.append_attribute("hidden");
            row.attribute("hidden") = "1";
        } else {
            row.remove_attribute("hidden");
            // With customHeight set, SetCell no longer grows this row to fit wrapped text.
            if (!row.attribute("ht")) row.append_attribute("ht");
            row.attribute("ht") = ht.c_str();
            if (!row.attribute("customHeight")) row.append_attribute("customHeight");
            row.attribute("customHeight") = "1";
        }
    }
    book_->MarkChanged();
}

double Worksheet::RowHeight(int row) const {
    CheckAlive();
    data_->Ensure(*book_->pkg_);
    pugi::xml_node r = data_->Row(row);
    // Hidden rows report 0, matching SetRowsHeight with 0 points. Otherwise ht counts even without
    // customHeight, such as one set by SetCell's fitting.
    if (r && r.attribute("hidden").as_bool()) return 0;
    if (r && r.attribute("ht")) return r.attribute("ht").as_double();
    return data_->defaultHeight;
}

bool Worksheet::RowHidden(int row) const {
    CheckAlive();
    data_->Ensure(*book_->pkg_);
    pugi::xml_node r = data_->Row(row);
    return r && r.attribute("hidden").as_bool();
}

// Only records the position; ToBytes writes it into the book view and the tab selection.
void Worksheet::Select() {
    CheckAlive();
    book_->active_ = Index();
}

// RemoveSheet refuses to remove a workbook's only sheet.
void Worksheet::Delete() {
    CheckAlive();
    book_->RemoveSheet(data_.get());
}

QString Worksheet::PrintArea() const {
    CheckAlive();
    // Sheet-local defined names use the 0-based sheet position, so the first sheet matches
    // localSheetId 0.
    const int local = Index() - 1;
    for (auto dn : book_->book_->wb->child("workbook").child("definedNames").children("definedName")) {
        if (std::strcmp(dn.attribute("name").value(), "_xlnm.Print_Area") == 0 && dn.attribute("localSheetId").as_int(-1) == local) {
            const QString text = FromUtf8(dn.text().get());
            const int bang = static_cast<int>(text.lastIndexOf(QLatin1Char('!')));
            // Only the part after the last "!" is returned: "'Sheet 1'!$A$1:$F$40" gives
            // "$A$1:$F$40". With no print area the result is empty text.
            return bang < 0 ? text : text.mid(bang + 1);
        }
    }
    return QString();
}

void Worksheet::InsertPicture(const QString& winPath, double top, double left, double height, double width) {
    CheckAlive();
    QFile f(ToLocal(winPath));
    if (!FileExists(winPath) || !f.open(QIODevice::ReadOnly))
        throw Error(err::ExcelGeneric, QStringLiteral("Picture クラスの Insert プロパティを取得できません。"));
    const QByteArray image = f.readAll();
    const char* ext = nullptr;
    const char* mime = nullptr;
    // The file's leading bytes decide the format, not its extension. Anything other than JPEG or
    // PNG is refused with the same error as a missing file.
    if (image.startsWith("\xFF\xD8\xFF")) {
        ext = "jpeg";
        mime = "image/jpeg";
    } else if (image.startsWith("\x89PNG")) {
        ext = "png";
        mime = "image/png";
    } else {
        throw Error(err::ExcelGeneric, QStringLiteral("Picture クラスの Insert プロパティを取得できません。"));
    }
    OfficePackage& pkg = *book_->pkg_;
    data_->Ensure(pkg);
    // First numbered name not yet in the package: "xl/media/image1.png", then image2, and so on.
    auto freeName = [&](const std::string& stem, const std::string& suffix) {
        for (int n = 1;; ++n) {
            const std::string name = stem + std::to_string(n) + suffix;
            if (!pkg.Has(name)) return name;
        }
    };
    const std::string media = freeName("xl/media/image", std::string(".") + ext);
    pkg.Set(media, image);
    AddDefault(pkg, ext, mime);

    // The sheet's drawing, created when it has none.
    pugi::xml_node ws = data_->doc->child("worksheet");
    std::string drawingPart;
    // An existing <drawing> is reused only when its relationship resolves to a part the package
    // holds; otherwise a new drawing is made below.
    if (pugi::xml_node d = ws.child("drawing")) {
        pugi::xml_node rels = Relationships(pkg, RelsOf(data_->part));
        pugi::xml_node rel = rels.find_child_by_attribute("Relationship", "Id", d.attribute("r:id").value());
        if (rel) drawingPart = Resolve(data_->part, rel.attribute("Target").value());
    }
    pugi::xml_document* dd = drawingPart.empty() ? nullptr : pkg.Xml(drawingPart);
    if (!dd) {
        drawingPart = freeName("xl/drawings/drawing", ".xml");
        dd = pkg.NewXml(drawingPart);
        auto root = dd->append_child("xdr:wsDr");
        root.append_attribute("xmlns:xdr") = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
        root.append_attribute("xmlns:a") = "http://schemas.openxmlformats.org/drawingml/2006/main";
        root.append_attribute("xmlns:r") = kRelNs;
        // The new drawing needs its content type, a relationship from the sheet and an r namespace
        // on the worksheet root, or its r:id would not resolve.
        AddOverride(pkg, drawingPart, "application/vnd.openxmlformats-officedocument.drawing+xml");
        const std::string id = AddRelationship(pkg, data_->part, kDrawingType, drawingPart);
        if (!ws.attribute("xmlns:r")) ws.append_attribute("xmlns:r") = kRelNs;
        // Any <drawing> left without a usable part is removed, so the sheet keeps a single one,
        // placed before the first AfterDrawing child.
        ws.remove_child("drawing");
        pugi::xml_node before;
        for (auto c : ws.children())
            if (AfterDrawing(c.name())) {
                before = c;
                break;
            }
        pugi::xml_node d = before ? ws.insert_child_before("drawing", before) : ws.append_child("drawing");
        d.append_attribute("r:id") = id.c_str();
    }
    const std::string imageId = AddRelationship(pkg, drawingPart, kImageType, media);
    // Skips non-element nodes at the top of the drawing document to reach the wsDr root.
    pugi::xml_node root = dd->first_child();
    while (root && root.type() != pugi::node_element) root = root.next_sibling();
    // The shape id is 2 plus the number of anchors already present: a first picture gets id 2 and
    // name "Picture 1", a second gets id 3 and "Picture 2".
    int shapeId = 2;
    for (auto a : root.children()) {
        (void)a;
        ++shapeId;
    }
    // One point is 12700 EMU, so left = 10 gives x = 127000.
    constexpr double kEmuPerPoint = 12700;
    const std::string x = std::to_string(std::llround(left * kEmuPerPoint));
    const std::string y = std::to_string(std::llround(top * kEmuPerPoint));
    const std::string cx = std::to_string(std::llround(width * kEmuPerPoint));
    const std::string cy = std::to_string(std::llround(height * kEmuPerPoint));
    // The position and size stand twice: on the anchor and on the picture's own frame.
    const auto place = [&](pugi::xml_node parent, const char* posName, const char* extName) {
        auto pos = parent.append_child(posName);
        pos.append_attribute("x") = x.c_str();
        pos.append_attribute("y") = y.c_str();
        auto ext = parent.append_child(extName);
        ext.append_attribute("cx") = cx.c_str();
        ext.append_attribute("cy") = cy.c_str();
    };
    // An absolute anchor fixes the picture by position on the sheet, not to cells, so inserting
    // rows does not move it.
    auto anchor = root.append_child("xdr:absoluteAnchor");
    place(anchor, "xdr:pos", "xdr:ext");
    auto pic = anchor.append_child("xdr:pic");
    auto nv = pic.append_child("xdr:nvPicPr");
    auto cnv = nv.append_child("xdr:cNvPr");
    cnv.append_attribute("id") = shapeId;
    cnv.append_attribute("name") = ("Picture " + std::to_string(shapeId - 1)).c_str();
    // noChangeAspect keeps the width to height ratio when the picture is resized by hand.
    nv.append_child("xdr:cNvPicPr").append_child("a:picLocks").append_attribute("noChangeAspect") = "1";
    auto fill = pic.append_child("xdr:blipFill");
    fill.append_child("a:blip").append_attribute("r:embed") = imageId.c_str();
    fill.append_child("a:stretch").append_child("a:fillRect");
    auto sp = pic.append_child("xdr:spPr");
    place(sp.append_child("a:xfrm"), "a:off", "a:ext");
    auto geom = sp.append_child("a:prstGeom");
    geom.append_attribute("prst") = "rect";
    geom.append_child("a:avLst");
    anchor.append_child("xdr:clientData");
    book_->MarkChanged();
}

QString Worksheet::PrintOut(const PrintOptions& options) {
    CheckAlive();
    // Only this sheet is printed: a copy of the workbook holding it alone, made without touching
    // this workbook.
    const QByteArray bytes = book_->OneSheetBytes(Index());
    // The print title falls back from the option, to the workbook's title, to its file name.
    const QString title = !options.title.isEmpty() ? options.title : !book_->Title().isEmpty() ? book_->Title() : book_->Name();
    QString notice;
    RunBesideWindows([&] {
        // The sheet with the patient's data lies in a working folder only while it is printed.
        const QString folder = office::NewWorkingFolder();
        if (folder.isEmpty()) throw Error(err::ExcelGeneric, QStringLiteral("印刷できません。一時フォルダを作成できません。"));
        // The deleter removes the working folder when the lambda leaves, whether it returns or
        // throws.
        const std::unique_ptr<const QString, void (*)(const QString*)> removed(&folder, [](const QString* f) { office::RemoveWorkingFolder(*f); });
        const QString local = ToLocal(folder);
        const QString file = local + QStringLiteral("/print.xlsx");
        try {
            WriteWholeFileLocal(file, bytes);
        } catch (const Error& e) {
            // A failed write is raised again with the print error's text in front of the writer's
            // own.
            throw Error(err::ExcelGeneric, QStringLiteral("印刷できません。") + e.text());
        }
        office::QueueStates queues;   // asked beside the conversion
        const QString pdf = office::ConvertToPdf(file, local);
        notice = office::PrintPdf(pdf, options.copies, options.from, options.to, options.collate, options.printer, title, &queues);
    });
    return notice;
}

// ---- Workbook ---------------------------------------------------------------------------------

Workbook::Workbook(ExcelApplication* app, const QString& winPath, const QByteArray& bytes)
    : app_(app), path_(winPath), pkg_(std::make_unique<OfficePackage>()), book_(std::make_unique<Book>()) {
    // Bytes that OfficePackage cannot load as a package raise the file-format error before
    // anything is parsed.
    if (!pkg_->Load(bytes)) throw Error(err::ExcelGeneric, QStringLiteral("ファイル形式またはファイル拡張子が正しくありません。"));
    Load();
}

// Takes a package already loaded; OneSheetBytes passes a clone here.
Workbook::Workbook(ExcelApplication* app, const QString& winPath, std::unique_ptr<OfficePackage> package)
    : app_(app), path_(winPath), pkg_(std::move(package)), book_(std::make_unique<Book>()) {
    Load();
}

Workbook::~Workbook() = default;

void Workbook::Load() {
    const QString bad = QStringLiteral("ファイル形式またはファイル拡張子が正しくありません。");
    pugi::xml_document* root = pkg_->Xml("_rels/.rels");
    if (!root) throw Error(err::ExcelGeneric, bad);
    // The main part is found by a relationship type ending in "officeDocument", whatever comes
    // before it. The first match is used.
    for (auto r : root->child("Relationships").children("Relationship")) {
        const char* type = r.attribute("Type").value();
        const size_t n = std::strlen(type);
        if (n >= 14 && std::strcmp(type + n - 14, "officeDocument") == 0) {
            book_->wbPart = Resolve("", r.attribute("Target").value());
            break;
        }
    }
    book_->wb = book_->wbPart.empty() ? nullptr : pkg_->Xml(book_->wbPart);
    // Without a workbook part that has a <sheets> element, the bytes are rejected as not being a
    // workbook.
    if (!book_->wb || !book_->wb->child("workbook").child("sheets")) throw Error(err::ExcelGeneric, bad);
    // Creates an empty relationships part if none exists, so the lookups below simply find
    // nothing.
    pugi::xml_node rels = Relationships(*pkg_, RelsOf(book_->wbPart));
    for (auto r : rels.children("Relationship")) {
        if (std::strstr(r.attribute("Type").value(), "/styles")) {
            // Read from a copy: parts that are only read stay byte for byte as they were.
            const QByteArray bytes = pkg_->Get(Resolve(book_->wbPart, r.attribute("Target").value()));
            pugi::xml_document st;
            if (st.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()))) {
                for (auto xf : st.child("styleSheet").child("cellXfs").children("xf"))
                    book_->wraps.push_back(xf.child("alignment").attribute("wrapText").as_bool());
            }
        }
        if (std::strstr(r.attribute("Type").value(), "/sharedStrings")) {
            const QByteArray bytes = pkg_->Get(Resolve(book_->wbPart, r.attribute("Target").value()));
            pugi::xml_document sst;
            // parse_ws_pcdata_single keeps a text node made only of blanks, so a shared string of
            // spaces is not read as empty.
            if (sst.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), pugi::parse_default | pugi::parse_ws_pcdata_single)) {
                for (auto si : sst.child("sst").children("si")) book_->sst.push_back(ItemText(si));
            }
        }
    }
    // sheets_ follows the order of the <sheet> elements, which is the order Sheets(index) and
    // Index() use.
    for (auto s : book_->wb->child("workbook").child("sheets").children("sheet")) {
        auto data = std::make_shared<SheetData>();
        data->name = FromUtf8(s.attribute("name").value());
        data->relId = s.attribute("r:id").value();
        pugi::xml_node rel = rels.find_child_by_attribute("Relationship", "Id", data->relId.c_str());
        if (!rel || std::strcmp(rel.attribute("Type").value(), kSheetType) != 0) continue;   // chart sheets are not worksheets
        data->part = Resolve(book_->wbPart, rel.attribute("Target").value());
        // A worksheet relationship whose target is not in the package makes the whole file
        // unreadable.
        if (!pkg_->Has(data->part)) throw Error(err::ExcelGeneric, bad);
        sheets_.push_back(std::unique_ptr<Worksheet>(new Worksheet(this, data)));
    }
    if (sheets_.empty()) throw Error(err::ExcelGeneric, bad);
    // activeTab is 0-based and active_ is 1-based; clamping keeps a stale tab number within the
    // sheets.
    if (auto view = book_->wb->child("workbook").child("bookViews").child("workbookView"))
        active_ = std::clamp(view.attribute("activeTab").as_int(0) + 1, 1, static_cast<int>(sheets_.size()));
}

QString Workbook::Name() const { return WinFileName(path_); }
QString Workbook::Title() const { return pkg_->Title(); }

// Changing the title counts as a change, so Show then shows a working copy rather than the file on
// disk.
void Workbook::SetTitle(const QString& title) {
    pkg_->SetTitle(title);
    MarkChanged();
}
QString Workbook::FullName() const { return path_; }
int Workbook::SheetCount() const { return static_cast<int>(sheets_.size()); }

// Index is 1-based; 0 or past the end raises the index error.
Worksheet& Workbook::Sheets(int index) {
    if (index < 1 || index > SheetCount()) RaiseIndex();
    return *sheets_[static_cast<size_t>(index - 1)];
}

// The first sheet whose name matches without regard to case is returned.
Worksheet& Workbook::Sheets(const QString& name) {
    for (auto& s : sheets_)
        if (s->data_->name.compare(name, Qt::CaseInsensitive) == 0) return *s;
    RaiseIndex();
}

// Clamped again in case active_ has fallen out of range.
Worksheet& Workbook::ActiveSheet() { return Sheets(std::clamp(active_, 1, SheetCount())); }

void Workbook::RemoveSheet(SheetData* sheet) {
    // A workbook must keep at least one sheet, so removing the last one raises an error.
    if (SheetCount() == 1) throw Error(err::ExcelGeneric, QStringLiteral("ブックには少なくとも 1 枚のシートが必要です。"));
    int index = 0;
    for (size_t i = 0; i < sheets_.size(); ++i)
        if (sheets_[i]->data_.get() == sheet) index = static_cast<int>(i);
    pugi::xml_node wb = book_->wb->child("workbook");
    pugi::xml_node sheetsNode = wb.child("sheets");
    if (auto node = sheetsNode.find_child_by_attribute("sheet", "r:id", sheet->relId.c_str())) sheetsNode.remove_child(node);
    // Names of this sheet go; the local names of the sheets after it move down by one.
    if (pugi::xml_node names = wb.child("definedNames")) {
        const std::string quoted = "'" + Utf8(sheet->name) + "'!";
        const std::string plain = Utf8(sheet->name) + "!";
        for (pugi::xml_node dn = names.first_child(); dn;) {
            pugi::xml_node next = dn.next_sibling();
            const int local = dn.attribute("localSheetId").as_int(-1);
            const std::string text = dn.text().get();
            // A global name is removed when it refers to the sheet as 'Name'! anywhere, or starts
            // with Name!. Removing the second sheet (index 1) drops names local to 1 and renumbers
            // local 2 as 1.
            if (local == index || (local < 0 && (text.find(quoted) != std::string::npos || text.rfind(plain, 0) == 0))) {
                names.remove_child(dn);
            } else if (local > index) {
                dn.attribute("localSheetId") = local - 1;
            }
            dn = next;
        }
        // An empty <definedNames> is removed rather than left in the file.
        if (!names.first_child()) wb.remove_child(names);
    }
    pugi::xml_node rels = Relationships(*pkg_, RelsOf(book_->wbPart));
    if (auto rel = rels.find_child_by_attribute("Relationship", "Id", sheet->relId.c_str())) rels.remove_child(rel);
    // The sheet's part, its relationships part and its content type override all go, so nothing in
    // the package still names the sheet.
    pkg_->Remove(sheet->part);
    pkg_->Remove(RelsOf(sheet->part));
    RemoveOverride(*pkg_, sheet->part);
    sheet->alive = false;
    // The Worksheet moves to the deleted list before being erased from sheets_, so references to
    // it stay valid.
    book_->deleted.push_back(std::move(sheets_[static_cast<size_t>(index)]));
    sheets_.erase(sheets_.begin() + index);
    // With 3 sheets and the third active, removing the first moves active_ to 2, so the same sheet
    // stays active. Removing the active sheet itself leaves active_ on the sheet that followed it,
    // or on the new last sheet.
    if (active_ > index + 1 || active_ > SheetCount()) --active_;
    active_ = std::clamp(active_, 1, SheetCount());
    MarkChanged();
}

QByteArray Workbook::ToBytes(bool compressed) {
    pugi::xml_node wb = book_->wb->child("workbook");
    // The active sheet, and no calculation chain (the program rebuilds it; cells it named may be gone).
    if (auto view = wb.child("bookViews").child("workbookView")) {
        if (!view.attribute("activeTab")) view.append_attribute("activeTab");
        // activeTab is written 0-based, and firstSheet is dropped when it points past the last
        // sheet.
        view.attribute("activeTab") = active_ - 1;
        if (view.attribute("firstSheet").as_int(0) >= SheetCount()) view.remove_attribute("firstSheet");
    }
    // Only the active sheet's view is marked tabSelected; sheets without a sheetView are left as
    // they are.
    for (int i = 1; i <= SheetCount(); ++i) {
        SheetData& d = *sheets_[static_cast<size_t>(i - 1)]->data_;
        pugi::xml_document* doc = pkg_->Xml(d.part);
        if (!doc) continue;
        if (auto sv = doc->child("worksheet").child("sheetViews").child("sheetView")) {
            if (!sv.attribute("tabSelected")) sv.append_attribute("tabSelected");
            sv.attribute("tabSelected") = i == active_ ? "1" : "0";
        }
    }
    pugi::xml_node rels = Relationships(*pkg_, RelsOf(book_->wbPart));
    // The calculation chain is dropped with its relationship and override, since cells it lists
    // may have been cleared or their sheet removed.
    if (auto rel = rels.find_child_by_attribute("Relationship", "Type", kCalcChainType)) {
        const std::string part = Resolve(book_->wbPart, rel.attribute("Target").value());
        rels.remove_child(rel);
        pkg_->Remove(part);
        RemoveOverride(*pkg_, part);
    }
    return pkg_->Save(compressed);
}

// The sheet alone as a workbook to print: a copy of the parts (not a file written and read again),
// stored without compression, as the office program reads it once right away.
QByteArray Workbook::OneSheetBytes(int index) {
    // The clone has no application, so it is never listed among the open books and is destroyed on
    // return, leaving this workbook untouched.
    Workbook copy(nullptr, path_, pkg_->Clone());
    // Removing from the last sheet down keeps the positions of the sheets still to be visited.
    for (int i = copy.SheetCount(); i >= 1; --i)
        if (i != index) copy.RemoveSheet(copy.sheets_[static_cast<size_t>(i - 1)]->data_.get());
    copy.active_ = 1;
    return copy.ToBytes(false);
}

void Workbook::SaveAs(const QString& winPath) {
    // The path is normalised first, so the check against open books and the stored path use the
    // same form.
    const QString target = WinNormalize(winPath);
    if (app_) {
        // Saving over a path that another open book holds, compared without regard to case, raises
        // an error before anything is written.
        for (auto& other : app_->books_)
            if (other.get() != this && other->path_.compare(target, Qt::CaseInsensitive) == 0)
                throw Error(err::ExcelGeneric, QStringLiteral("'") + WinFileName(target) +
                                                   QStringLiteral("' と同じ名前のブックが既に開かれています。"));
    }
    office::SaveFile(target, ToBytes());
    path_ = target;
    fromTemplate_ = false;
    saved_ = true;
    changed_ = false;
    // Clearing shown_ makes the next Show open the saved file again.
    shown_ = false;
}

void Workbook::Save() {
    office::SaveFile(path_, ToBytes());
    fromTemplate_ = false;
    saved_ = true;
    changed_ = false;
    shown_ = false;
}

void Workbook::Close(bool saveChanges) {
    // Saves only when the book has not been saved, so a book already saved is not written again.
    if (saveChanges && !saved_) Save();
    // Nothing may touch this object after this call: removal from the application destroys the
    // workbook.
    if (app_) app_->Remove(this);   // destroys this
}

void Workbook::Show() {
    if (shown_) return;
    // An unchanged, saved file that exists is shown straight from disk; anything else is shown as
    // a working copy of ToBytes.
    const bool fromDisk = !fromTemplate_ && !changed_ && FileExists(path_);
    QString shownAs = path_;
    if (!fromDisk) {
        // A working copy opens at the top of every sheet, and is named by the workbook's title
        // where it has one: the office program names a print from its window by the file's name.
        for (auto& sheet : sheets_) {
            // These view changes stay in the package, so a later save or ToBytes also opens each
            // sheet at A1.
            pugi::xml_document* doc = pkg_->Xml(sheet->data_->part);
            pugi::xml_node view = doc ? doc->child("worksheet").child("sheetViews").child("sheetView") : pugi::xml_node();
            if (!view) continue;
            if (!view.attribute("topLeftCell")) view.append_attribute("topLeftCell");
            view.attribute("topLeftCell") = "A1";
            while (view.child("selection")) view.remove_child("selection");
            pugi::xml_node sel = view.append_child("selection");
            const pugi::xml_node pane = view.child("pane");
            // The selection belongs to the pane that is active when the view has one, so frozen
            // panes keep working.
            if (pane && pane.attribute("activePane")) sel.append_attribute("pane") = pane.attribute("activePane").value();
            sel.append_attribute("activeCell") = "A1";
            sel.append_attribute("sqref") = "A1";
        }
        QString title = Title();
        // Characters that Windows forbids in file names become "_": a title "a/b" is shown as
        // "a_b.xls" in the workbook's folder.
        title.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("_"));
        if (!title.trimmed().isEmpty()) shownAs = WinJoin(WinParent(path_), title.trimmed() + QStringLiteral(".xls"));
    }
    const long handle = office::ShowFile(shownAs, fromDisk ? QByteArray() : ToBytes(), fromDisk,
                                         app_ && app_->windowState_ == xlMaximized, &shownAt_);
    // A handle of 0 means nothing was shown, so the next Show tries again.
    shown_ = handle != 0;
}

// ---- application ------------------------------------------------------------------------------

std::shared_ptr<ExcelApplication> ExcelApplication::Create() { return std::shared_ptr<ExcelApplication>(new ExcelApplication()); }
ExcelApplication::ExcelApplication() = default;
ExcelApplication::~ExcelApplication() = default;

// Reads the whole file once; the Workbook works only on those bytes, and the file is written again
// only by Save or SaveAs.
Workbook& ExcelWorkbooks::Open(const QString& winPath) {
    const QString path = WinNormalize(winPath);
    QFile f(ToLocal(path));
    if (!FileExists(path) || !f.open(QIODevice::ReadOnly))
        throw Error(err::ExcelGeneric, QStringLiteral("'") + WinFileName(path) + QStringLiteral("' が見つかりません。"));
    auto wb = std::unique_ptr<Workbook>(new Workbook(app_, path, f.readAll()));
    // Each opened book gets a window bound to it, which Windows(name) and SetVisible look through.
    auto window = std::make_unique<ExcelWindow>();
    window->workbook = wb.get();
    app_->windows_.push_back(std::move(window));
    app_->books_.push_back(std::move(wb));
    // Opening a book clears the quit flag that Quit sets.
    app_->quit_ = false;
    // Shown straight away only when the application is visible; otherwise SetVisible(true) shows
    // it later.
    if (app_->visible_) app_->books_.back()->Show();
    return *app_->books_.back();
}

int ExcelWorkbooks::Count() const { return static_cast<int>(app_->books_.size()); }

// 1-based, in the order books were opened.
Workbook& ExcelWorkbooks::Item(int index) {
    if (index < 1 || index > Count()) RaiseIndex();
    return *app_->books_[static_cast<size_t>(index - 1)];
}

// The first book whose file name matches without regard to case is returned.
Workbook& ExcelWorkbooks::Item(const QString& name) {
    for (auto& b : app_->books_)
        if (b->Name().compare(name, Qt::CaseInsensitive) == 0) return *b;
    RaiseIndex();
}

// Windows are found by their book's file name, compared without regard to case.
ExcelWindow& ExcelApplication::Windows(const QString& name) {
    for (auto& w : windows_)
        if (w->workbook && w->workbook->Name().compare(name, Qt::CaseInsensitive) == 0) return *w;
    RaiseIndex();
}

// Turning visibility off hides nothing already shown; turning it on shows each book whose window
// is visible.
void ExcelApplication::SetVisible(bool on) {
    visible_ = on;
    if (!on) return;
    for (auto& w : windows_)
        if (w->workbook && w->Visible()) w->workbook->Show();
}

void ExcelApplication::SetWindowState(int state) {
    // Only a change to maximised acts on windows already shown. Any other state is just recorded,
    // for Show to use.
    const bool maximise = state == xlMaximized && windowState_ != xlMaximized;
    windowState_ = state;
    // The windows already shown follow, as the application's own window does.
    if (!maximise || !visible_) return;
    for (auto& b : books_)
        if (b->shown_ && !b->shownAt_.isEmpty()) office::MaximizeShown(b->shownAt_);
}

// Destroys every book and window, so any reference obtained before no longer refers to a live
// object.
void ExcelApplication::Quit() {
    windows_.clear();
    books_.clear();
    visible_ = false;
    quit_ = true;
}

void ExcelApplication::Remove(Workbook* wb) {
    // Windows go first; they hold plain pointers to their books.
    std::erase_if(windows_, [wb](const std::unique_ptr<ExcelWindow>& w) { return w->workbook == wb; });
    std::erase_if(books_, [wb](const std::unique_ptr<Workbook>& b) { return b.get() == wb; });
}

} // namespace plat
