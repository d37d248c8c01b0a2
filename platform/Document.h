#pragma once
// Documents in the manner of Word automation, on OOXML word-processing files (zip + XML through
// libzip and pugixml). Files keep the names the programs give them (".doc"); inside they are
// OOXML, which the desktop's word processor recognises by content.
//
//   auto word = plat::WordApplication::Create();              // CreateObject("Word.Application")
//   plat::Document& doc = word->Documents().Open(envelopePath);
//   const plat::Replacements r = {{"@宛名@", "山田太郎"}, …};
//   doc.Replace(r);                                          // the body (Selection.Find … Replace)
//   for (int i = 1; i <= doc.ShapeCount(); ++i) {            // Shapes(i).Select
//       doc.Shapes(i).HideOutline();                         // Line.Visible = False
//       doc.Shapes(i).Replace(r);                            // Find … wdFindContinue, replace all
//   }
//   doc.Save();                                              // ActiveDocument.Save
//   word->SetWindowState(plat::wdWindowStateMaximize);
//   word->SetVisible(true);
//   doc.PrintPreview();                                      // hands the saved file to the desktop
//
// Replacing: every occurrence of each text, left to right, in the pairs' order of priority. A
// text split over several runs of one paragraph (as word processors split what was typed in
// pieces) is still found; the replacement takes the first run's formatting. Values are written
// as text (the XML layer escapes them) and are never searched again, so a value that contains
// a placeholder stays as it is. A shape is a text box in DrawingML with its VML fallback: both
// are replaced alike, and HideOutline removes the outline of both.
//
// Showing: Visible := true and PrintPreview show the saved file in a window of the session's
// office process (platform/OfficeServer.h), maximised when WindowState is
// wdWindowStateMaximize; without a display it goes to the desktop's opener (plat::ShellExecute).
// A document with changes not saved is first written to a working copy (removed when its window
// closes, platform/OfficeServer.h).
// PrintPreview raises Error 4198 when the opener starts nothing. Save and SaveAs write whole
// (temporary file, rename); a missing folder or a file an office program holds open raises
// Error 4198 as well. A file that is not a document raises 4198 at Open.
#include <QList>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace pugi {
class xml_node;
}

namespace plat {

constexpr int wdWindowStateNormal = 0;
constexpr int wdWindowStateMaximize = 1;
constexpr int wdWindowStateMinimize = 2;
constexpr long kWordCommandFailed = 4198;

class OfficePackage;
class Document;
class WordApplication;

// (text to find, replacement) in the order of priority.
using Replacements = QList<std::pair<QString, QString>>;

class DocumentShape {
public:
    // Replaces in the shape's text (both its DrawingML and VML forms). Returns how many.
    int Replace(const Replacements& pairs);
    // Line.Visible := False.
    void HideOutline();
    // The text of the shape's paragraphs joined by "\n" (its first form).
    QString Text() const;
    // Whether the shape draws an outline (false after HideOutline).
    bool HasOutline() const;

private:
    friend class Document;
    DocumentShape(Document* doc, int index) : doc_(doc), index_(index) {}
    Document* doc_;
    int index_;
};

class Document {
public:
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    QString Name() const;
    QString FullName() const;

    // Replaces in the body (outside the shapes). Returns how many were replaced.
    int Replace(const Replacements& pairs);
    int ShapeCount() const;
    DocumentShape& Shapes(int index);      // 1-based; Error 9 outside
    // The body's paragraphs joined by "\n" (shapes left out).
    QString BodyText() const;

    // The title of its document properties ("" when none): the name a print from the office
    // program's window carries in the printer's queue.
    QString Title() const;
    void SetTitle(const QString& title);

    bool Saved() const { return !changed_; }
    void Save();
    void SaveAs(const QString& winPath);
    void PrintPreview();
    void Close(bool saveChanges = false);
    QByteArray ToBytes() const;

private:
    friend class WordDocuments;
    friend class WordApplication;
    friend class DocumentShape;
    Document(WordApplication* app, const QString& winPath, const QByteArray& bytes);
    void Show(bool raise);
    std::vector<pugi::xml_node> BodyParagraphs() const;
    std::vector<pugi::xml_node> ShapeParagraphs(int index, bool firstFormOnly) const;
    std::vector<pugi::xml_node> ShapeNodes() const;

    WordApplication* app_;
    QString path_;
    std::unique_ptr<OfficePackage> pkg_;
    std::string mainPart_;
    std::vector<std::unique_ptr<DocumentShape>> shapes_;
    bool changed_ = false;
    bool shown_ = false;
};

class WordDocuments {
public:
    explicit WordDocuments(WordApplication* app) : app_(app) {}
    Document& Open(const QString& winPath);
    int Count() const;
    Document& Item(int index);     // 1-based; Error 9 outside

private:
    WordApplication* app_;
};

class WordApplication {
public:
    static std::shared_ptr<WordApplication> Create();
    ~WordApplication();

    WordDocuments& Documents() { return documents_; }
    Document& ActiveDocument();            // the last opened; Error 4198 when none
    int WindowState() const { return windowState_; }
    void SetWindowState(int s) { windowState_ = s; }
    bool Visible() const { return visible_; }
    void SetVisible(bool on);              // true shows every open document
    void Quit();

private:
    friend class WordDocuments;
    friend class Document;
    WordApplication();
    WordDocuments documents_{this};
    std::vector<std::unique_ptr<Document>> docs_;
    bool visible_ = false;
    int windowState_ = wdWindowStateNormal;
};

} // namespace plat
