/*
 * Implements Word-style documents on an OOXML package. The constructor loads the package, finds
 * the main part through the root relationships and counts the shapes once. Body and shape
 * paragraphs are found afresh in the XML on each call by CollectParagraphs and CollectShapes.
 * Replacing joins a paragraph's w:t runs into one string, matches the pairs in priority order and
 * writes back only the runs it touched. changed_ marks unsaved edits and shown_ marks an opened
 * window, while WordApplication owns every Document in docs_ and treats the last one as active.
 */
#include "platform/Document.h"

#include "platform/Error.h"
#include "platform/OfficePackage.h"
#include "platform/Paths.h"

#include <QFile>
#include <cstring>
#include <pugixml.hpp>

namespace plat {

namespace {

using office::FromUtf8;
using office::Utf8;

// Every failure raised in this file carries Word's command-failed number 4198 with the given text.
[[noreturn]] void Fail(const QString& text) { throw Error(kWordCommandFailed, text); }

bool Is(const pugi::xml_node& n, const char* name) { return std::strcmp(n.name(), name) == 0; }

// The text runs of one paragraph: its w:t, without those of text boxes anchored in it.
void CollectTexts(const pugi::xml_node& node, std::vector<pugi::xml_node>& out) {
    // Text boxes, drawings, fallbacks and nested paragraphs are not entered, so the text of a
    // shape anchored in this paragraph never joins it; ShapeParagraphs reaches that text on its
    // own.
    for (auto c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        if (Is(c, "w:t")) {
            out.push_back(c);
        } else if (!Is(c, "w:txbxContent") && !Is(c, "w:drawing") && !Is(c, "w:pict") && !Is(c, "mc:AlternateContent") &&
                   !Is(c, "w:p")) {
            CollectTexts(c, out);
        }
    }
}

// Paragraphs below node; inside=false leaves text boxes out, inside=true takes only theirs.
void CollectParagraphs(const pugi::xml_node& node, bool inBox, bool wantBox, std::vector<pugi::xml_node>& out) {
    for (auto c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        // Once inside a w:txbxContent, every descendant counts as boxed. Recursion also continues
        // below matching paragraphs, so boxes anchored in a body paragraph are reached, and with
        // wantBox=false their paragraphs are dropped.
        const bool box = inBox || Is(c, "w:txbxContent");
        if (Is(c, "w:p") && box == wantBox) out.push_back(c);
        CollectParagraphs(c, box, wantBox, out);
    }
}

struct Match {
    int start;
    int length;
    QString value;
};

// Builds a character-to-run map. For example, runs "@宛" and "名@" give all="@宛名@", owner [0,0,1,1]
// and offset [0,1,0,1]. A match at 0 with length 4 then spans run 0 from offset 0 to run 1 up to
// offset 2: run 0 becomes the value and run 1 becomes "".
int ReplaceInParagraph(const pugi::xml_node& p, const Replacements& pairs) {
    std::vector<pugi::xml_node> runs;
    CollectTexts(p, runs);
    if (runs.empty()) return 0;
    std::vector<QString> texts;
    std::vector<int> owner;    // character → run
    std::vector<int> offset;   // character → offset in its run
    QString all;
    for (size_t i = 0; i < runs.size(); ++i) {
        texts.push_back(FromUtf8(runs[i].text().get()));
        for (int k = 0; k < texts.back().size(); ++k) {
            owner.push_back(static_cast<int>(i));
            offset.push_back(k);
        }
        all += texts.back();
    }
    std::vector<Match> matches;
    // At each position the first pair in list order that matches wins, and scanning resumes after
    // it. Matches therefore never overlap and inserted values are never searched. An empty find is
    // skipped because it would match everywhere without advancing.
    for (int i = 0; i < all.size();) {
        bool found = false;
        for (const auto& [find, value] : pairs) {
            if (!find.isEmpty() && QStringView(all).mid(i).startsWith(find)) {
                matches.push_back({i, static_cast<int>(find.size()), value});
                i += static_cast<int>(find.size());
                found = true;
                break;
            }
        }
        if (!found) ++i;
    }
    if (matches.empty()) return 0;
    std::vector<bool> touched(runs.size(), false);
    // Matches are applied from the last to the first, so the offsets recorded for earlier matches
    // still point at unchanged text.
    for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        const int firstRun = owner[static_cast<size_t>(m->start)];
        const int firstOff = offset[static_cast<size_t>(m->start)];
        const int endChar = m->start + m->length - 1;
        const int lastRun = owner[static_cast<size_t>(endChar)];
        const int lastOff = offset[static_cast<size_t>(endChar)] + 1;
        if (firstRun == lastRun) {
            texts[static_cast<size_t>(firstRun)].replace(firstOff, m->length, m->value);
        } else {
            QString& first = texts[static_cast<size_t>(firstRun)];
            first = first.left(firstOff) + m->value;
            for (int r = firstRun + 1; r < lastRun; ++r) texts[static_cast<size_t>(r)].clear();
            QString& last = texts[static_cast<size_t>(lastRun)];
            last = last.mid(lastOff);
        }
        for (int r = firstRun; r <= lastRun; ++r) touched[static_cast<size_t>(r)] = true;
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        if (!touched[i]) continue;
        // Only touched runs are rewritten. xml:space="preserve" keeps leading or trailing spaces
        // of the new text from being dropped.
        runs[i].text() = Utf8(texts[i]).c_str();
        if (!runs[i].attribute("xml:space")) runs[i].append_attribute("xml:space") = "preserve";
    }
    return static_cast<int>(matches.size());
}

QString ParagraphText(const pugi::xml_node& p) {
    std::vector<pugi::xml_node> runs;
    CollectTexts(p, runs);
    QString s;
    for (auto& r : runs) s += FromUtf8(r.text().get());
    return s;
}

// Shapes: a DrawingML shape with its VML fallback (one mc:AlternateContent), or a lone
// w:drawing or w:pict, in document order.
void CollectShapes(const pugi::xml_node& node, std::vector<pugi::xml_node>& out) {
    for (auto c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        // A container counts as one shape only if it holds a shape or picture; it is not entered
        // further, so the DrawingML choice and its VML fallback form a single entry. Containers
        // without one are skipped entirely.
        if (Is(c, "mc:AlternateContent") || Is(c, "w:drawing") || Is(c, "w:pict")) {
            if (c.find_node([](const pugi::xml_node& n) { return Is(n, "wps:wsp") || Is(n, "v:shape") || Is(n, "v:rect") || Is(n, "v:roundrect") ||
                                                                  Is(n, "pic:pic"); }))
                out.push_back(c);
            continue;
        }
        CollectShapes(c, out);
    }
}

void HideLine(pugi::xml_node spPr) {
    while (auto ln = spPr.child("a:ln")) spPr.remove_child(ln);
    // a:ln goes after the last geometry or fill child, keeping the element order that spPr
    // requires; with none of them present it is prepended.
    static const char* const before[] = {"a:xfrm", "a:custGeom", "a:prstGeom", "a:noFill", "a:solidFill",
                                         "a:gradFill", "a:blipFill", "a:pattFill", "a:grpFill"};
    pugi::xml_node after;
    for (auto c : spPr.children())
        for (const char* b : before)
            if (Is(c, b)) after = c;
    pugi::xml_node ln = after ? spPr.insert_child_after("a:ln", after) : spPr.prepend_child("a:ln");
    ln.append_child("a:noFill");
}

} // namespace

// ---- shapes -----------------------------------------------------------------------------------

int DocumentShape::Replace(const Replacements& pairs) {
    int n = 0;
    for (auto& p : doc_->ShapeParagraphs(index_, false)) n += ReplaceInParagraph(p, pairs);
    if (n) doc_->changed_ = true;
    return n;
}

void DocumentShape::HideOutline() {
    // index_ is 1-based. The shape list is rebuilt from the XML on each call.
    pugi::xml_node shape = doc_->ShapeNodes()[static_cast<size_t>(index_ - 1)];
    for (auto x : shape.select_nodes(".//wps:spPr")) HideLine(x.node());
    for (auto x : shape.select_nodes(".//pic:spPr")) HideLine(x.node());
    for (auto n : shape.select_nodes(".//v:shape | .//v:rect | .//v:roundrect")) {
        pugi::xml_node v = n.node();
        // VML hides the outline with stroked="f", and any v:stroke child is removed as well.
        if (!v.attribute("stroked")) v.append_attribute("stroked");
        v.attribute("stroked") = "f";
        while (auto s = v.child("v:stroke")) v.remove_child(s);
    }
    doc_->changed_ = true;
}

bool DocumentShape::HasOutline() const {
    pugi::xml_node shape = doc_->ShapeNodes()[static_cast<size_t>(index_ - 1)];
    // A DrawingML shape counts as outlined unless its a:ln holds a:noFill, so a missing a:ln
    // counts as outlined.
    for (auto x : shape.select_nodes(".//wps:spPr"))
        if (!x.node().child("a:ln").child("a:noFill")) return true;
    for (auto n : shape.select_nodes(".//v:shape | .//v:rect | .//v:roundrect")) {
        const char* s = n.node().attribute("stroked").value();
        // A missing stroked attribute reads as "", which counts as outlined.
        if (!(std::strcmp(s, "f") == 0 || std::strcmp(s, "false") == 0)) return true;
    }
    return false;
}

QString DocumentShape::Text() const {
    QStringList lines;
    // With firstFormOnly only the first w:txbxContent is read, so text present in both the
    // DrawingML and VML forms appears once. Replace passes false so that both forms change.
    for (auto& p : doc_->ShapeParagraphs(index_, true)) lines << ParagraphText(p);
    return lines.join(QLatin1Char('\n'));
}

// ---- documents --------------------------------------------------------------------------------

Document::Document(WordApplication* app, const QString& winPath, const QByteArray& bytes)
    : app_(app), path_(winPath), pkg_(std::make_unique<OfficePackage>()) {
    const QString bad = QStringLiteral("文書を開けません。ファイル形式が正しくありません。");
    // Bytes that are not a readable package fail here with the same message as a missing body.
    if (!pkg_->Load(bytes)) Fail(bad);
    pugi::xml_document* rels = pkg_->Xml("_rels/.rels");
    if (rels) {
        for (auto r : rels->child("Relationships").children("Relationship")) {
            const std::string type = r.attribute("Type").value();
            // The relationship whose Type ends in "officeDocument" names the main part; the last
            // such one wins. A leading "/" is stripped because package part names are looked up
            // without it.
            if (type.size() >= 14 && type.compare(type.size() - 14, 14, "officeDocument") == 0) {
                std::string target = r.attribute("Target").value();
                if (!target.empty() && target[0] == '/') target.erase(0, 1);
                mainPart_ = target;
            }
        }
    }
    pugi::xml_document* main = mainPart_.empty() ? nullptr : pkg_->Xml(mainPart_);
    // This guarantees the main part and its body exist, which BodyParagraphs and ShapeNodes
    // dereference without checks.
    if (!main || !main->child("w:document").child("w:body")) Fail(bad);
    const int n = static_cast<int>(ShapeNodes().size());
    // The shape objects are made once, so ShapeCount reflects the shapes found at open.
    for (int i = 1; i <= n; ++i) shapes_.push_back(std::unique_ptr<DocumentShape>(new DocumentShape(this, i)));
}

Document::~Document() = default;

QString Document::Name() const { return WinFileName(path_); }
QString Document::FullName() const { return path_; }

std::vector<pugi::xml_node> Document::BodyParagraphs() const {
    std::vector<pugi::xml_node> out;
    CollectParagraphs(pkg_->Xml(mainPart_)->child("w:document").child("w:body"), false, false, out);
    return out;
}

std::vector<pugi::xml_node> Document::ShapeNodes() const {
    std::vector<pugi::xml_node> out;
    CollectShapes(pkg_->Xml(mainPart_)->child("w:document").child("w:body"), out);
    return out;
}

std::vector<pugi::xml_node> Document::ShapeParagraphs(int index, bool firstFormOnly) const {
    const auto shapes = ShapeNodes();
    // Error 9 is the subscript-out-of-range error for an index outside 1..count.
    if (index < 1 || index > static_cast<int>(shapes.size())) throw Error(9, StandardErrorText(9));
    pugi::xml_node shape = shapes[static_cast<size_t>(index - 1)];
    std::vector<pugi::xml_node> out;
    for (auto x : shape.select_nodes(".//w:txbxContent")) {
        CollectParagraphs(x.node(), true, true, out);
        // The first w:txbxContent in document order is the DrawingML form when both forms are
        // present.
        if (firstFormOnly) break;
    }
    return out;
}

int Document::Replace(const Replacements& pairs) {
    int n = 0;
    for (auto& p : BodyParagraphs()) n += ReplaceInParagraph(p, pairs);
    if (n) changed_ = true;
    return n;
}

int Document::ShapeCount() const { return static_cast<int>(shapes_.size()); }

DocumentShape& Document::Shapes(int index) {
    if (index < 1 || index > ShapeCount()) throw Error(9, StandardErrorText(9));
    return *shapes_[static_cast<size_t>(index - 1)];
}

QString Document::BodyText() const {
    QStringList lines;
    for (auto& p : BodyParagraphs()) lines << ParagraphText(p);
    return lines.join(QLatin1Char('\n'));
}

QByteArray Document::ToBytes() const { return pkg_->Save(); }

QString Document::Title() const { return pkg_->Title(); }

void Document::SetTitle(const QString& title) {
    pkg_->SetTitle(title);
    changed_ = true;
}

void Document::SaveAs(const QString& winPath) {
    const QString target = WinNormalize(winPath);
    try {
        // A failing write is re-raised as 4198 with the same text. path_ and the flags change only
        // after a successful write.
        office::SaveFile(target, ToBytes());
    } catch (const Error& e) {
        Fail(e.text());
    }
    path_ = target;
    changed_ = false;
    // Clearing shown_ lets the next Show open the file under its new path.
    shown_ = false;
}

void Document::Save() { SaveAs(path_); }

void Document::Show(bool raise) {
    if (shown_) return;
    // An unchanged file that exists is shown from disk; otherwise the current bytes are handed
    // over.
    const bool fromDisk = !changed_ && FileExists(path_);
    const long handle = office::ShowFile(path_, fromDisk ? QByteArray() : ToBytes(), fromDisk,
                                         app_ && app_->windowState_ == wdWindowStateMaximize);
    // A handle of 0 means nothing was shown; shown_ stays false so a later Show tries again.
    shown_ = handle != 0;
    // Only PrintPreview raises; showing through Open or SetVisible fails silently.
    if (!shown_ && raise) Fail(QStringLiteral("印刷プレビューを表示できません。文書を開くプログラムがありません。"));
}

void Document::PrintPreview() { Show(true); }

void Document::Close(bool saveChanges) {
    // Closing erases the owning unique_ptr, which destroys this object, so nothing may touch it
    // afterwards.
    if (saveChanges && changed_) Save();
    if (app_) std::erase_if(app_->docs_, [this](const std::unique_ptr<Document>& d) { return d.get() == this; });
}

// ---- application ------------------------------------------------------------------------------

std::shared_ptr<WordApplication> WordApplication::Create() { return std::shared_ptr<WordApplication>(new WordApplication()); }
WordApplication::WordApplication() = default;
WordApplication::~WordApplication() = default;

Document& WordDocuments::Open(const QString& winPath) {
    const QString path = WinNormalize(winPath);
    QFile f(ToLocal(path));
    // Both a missing file and one that cannot be read give the same not-found error.
    if (!FileExists(path) || !f.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("文書を開けません。'") + WinFileName(path) + QStringLiteral("' が見つかりません。"));
    app_->docs_.push_back(std::unique_ptr<Document>(new Document(app_, path, f.readAll())));
    // A visible application shows each document as soon as it is opened.
    if (app_->visible_) app_->docs_.back()->Show(false);
    return *app_->docs_.back();
}

int WordDocuments::Count() const { return static_cast<int>(app_->docs_.size()); }

Document& WordDocuments::Item(int index) {
    if (index < 1 || index > Count()) throw Error(9, StandardErrorText(9));
    return *app_->docs_[static_cast<size_t>(index - 1)];
}

Document& WordApplication::ActiveDocument() {
    if (docs_.empty()) Fail(QStringLiteral("開いている文書がないため、このコマンドは利用できません。"));
    // The most recently opened document is the active one.
    return *docs_.back();
}

void WordApplication::SetVisible(bool on) {
    visible_ = on;
    if (on)
        for (auto& d : docs_) d->Show(false);
}

void WordApplication::Quit() {
    // Quitting destroys every document without saving.
    docs_.clear();
    visible_ = false;
}

} // namespace plat
