#pragma once
// Workbooks in the manner of Excel automation, on OOXML spreadsheet files (zip + XML through
// libzip and pugixml). Files keep the names the programs give them (".xls"); inside they are
// OOXML, which the desktop's spreadsheet program recognises by content.
//
// The members mirror the automation members the programs call:
//
//   auto xl = plat::ExcelApplication::Create();            // CreateObject("Excel.Application")
//   plat::Workbook& wb = xl->Workbooks().Open(templatePath); // Workbooks.Open FileName:=…
//   xl->SetDisplayAlerts(false);
//   xl->SetVisible(false);
//   xl->Windows(wb.Name()).SetVisible(true);                // Windows(name).Visible / Activate
//   plat::Worksheet& ws = wb.Sheets(1);                     // Sheets(1) or Sheets("name")
//   ws.Select();
//   ws.SetCell(8, 3, QStringLiteral("山田太郎"));            // Cells(8, 3).Value = …
//   ws.SetRowsHeight(QStringLiteral("321:420"), 0);         // Rows("321:420").RowHeight = 0
//   wb.Sheets(2).Delete();
//   wb.SaveAs(outputPath);                                  // replaces an existing file
//   xl->SetDisplayAlerts(true);
//   xl->SetVisible(true);                                   // hands the saved file to the desktop
//
// What it keeps and how it writes:
//  - A filled template keeps its styles, merges, page set-up and print areas; rows and cells
//    stay in order; shared and inline strings are read. A text is written as given (line feeds
//    kept, "123-4" stays a text), a number as a number.
//  - A row height of 0 is written as a hidden row (a zero-height row would be drawn at normal
//    height by the spreadsheet program); any other height shows the row again at that height.
//  - Deleting a sheet keeps the other sheets' print areas.
//  - SaveAs and Save write a temporary file beside the target and rename it over the target
//    (replacing, as Excel does with alerts off). The file a workbook was opened from is never
//    written by SaveAs of another path. A missing folder, or a target that an office program
//    holds open (its lock file ".~lock.<name>#" beside it), raises Error 1004.
//  - Showing (Application.Visible := true) shows each workbook's saved file in a window of the
//    session's office process (platform/OfficeServer.h), maximised when the application's
//    WindowState is xlMaximized (set before or after showing); without a display it goes to the
//    desktop's opener (plat::ShellExecute). A workbook shown with changes not saved is first
//    written to a working copy, which opens at the top of its sheets and is removed when its
//    window closes (platform/OfficeServer.h). When nothing can show it, the workbook just stays
//    saved.
//  - PrintOut writes a workbook of that one sheet into a working folder, converts it to PDF
//    through the session's office process and hands the PDF to the print command
//    (LUMORA_PRINT_COMMAND, else "lp") with "-n" copies, "-P" first-last (no upper bound for last
//    page 0), "-o collate=true", "-d" printer and "-t" the job's title; the working folder is
//    removed afterwards. The windows keep being painted meanwhile (plat::RunBesideWindows). No
//    office program or print command, no printer, a queue that refuses jobs, a print service that
//    does not answer, or a failed conversion raises Error 1004 whose text says which
//    ("印刷できません。…"); nothing is printed then.
//  - Bad input raises a numbered Error with a fixed text: a file that is not a workbook (1004),
//    an index or name outside the workbooks, windows or sheets (9).
//
// Every object lives as long as its owner: a Worksheet as long as its Workbook (a deleted sheet
// raises Error 1004 when used again), a Workbook until it is closed or the application quits.
#include "platform/Value.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace plat {

// Constants of the automation interface.
constexpr int xlMaximized = -4137;
constexpr int xlMinimized = -4140;
constexpr int xlNormal = -4143;

class ExcelApplication;
class Workbook;
class OfficePackage;
struct SheetData;

// Options of Worksheet::PrintOut (named arguments From, To, Copies, Collate, ActivePrinter).
struct PrintOptions {
    int copies = 1;
    int from = 1;          // first page (1 when below 1)
    int to = 0;            // last page; 0 = no upper bound
    bool collate = true;
    QString printer;       // empty = the default printer
    QString title;         // the print job's title; empty = the workbook's title, else its name
};

class Worksheet {
public:
    ~Worksheet();
    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;

    QString Name() const;
    int Index() const;                                  // 1-based position in its workbook

    // Cells(row, column).Value (both 1-based). Reading an empty cell gives Empty.
    Value Cell(int row, int column) const;
    // Writes a value: a text as a text (line feeds kept), a number or Boolean as a number or
    // Boolean, Empty/Null clear the value (the cell keeps its style), a date as its text.
    void SetCell(int row, int column, const Value& v);

    // Rows("a:b").RowHeight := points; "a" alone is one row. 0 hides the rows.
    void SetRowsHeight(const QString& range, double points);
    void SetRowsHeight(int first, int last, double points);
    // The row's height in points (the sheet's default when it has none); 0 when hidden.
    double RowHeight(int row) const;
    bool RowHidden(int row) const;

    void Select();                   // makes it the active sheet of its workbook
    void Delete();                   // removes it; the last sheet cannot be deleted (1004)
    // Prints the sheet (see the header comment). Returns "" when it went to the printer, or the
    // notice that it waits in a paused queue.
    QString PrintOut(const PrintOptions& options = {});

    // Pictures.Insert(file) with the picture's Top, Left, Height and Width in points (JPEG, PNG).
    void InsertPicture(const QString& winPath, double top, double left, double height, double width);

    // The print area as the workbook defines it ("" when none), e.g. "$A$1:$AK$60".
    QString PrintArea() const;

private:
    friend class Workbook;
    Worksheet(Workbook* book, std::shared_ptr<SheetData> data);
    void CheckAlive() const;
    Workbook* book_;
    std::shared_ptr<SheetData> data_;
};

class Workbook {
public:
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    QString Name() const;            // file name without folder
    QString FullName() const;        // Windows path it was opened from or last saved to

    int SheetCount() const;
    Worksheet& Sheets(int index);    // 1-based; Error 9 outside
    Worksheet& Sheets(const QString& name);   // name compared without regard to case; Error 9
    Worksheet& ActiveSheet();

    // Saved: true when no change is waiting; setting it true only silences the question.
    bool Saved() const { return saved_; }
    void SetSaved(bool saved) { saved_ = saved; }

    void SaveAs(const QString& winPath);   // see the header comment; replaces
    void Save();                           // to FullName; a template path counts as any other
    void Close(bool saveChanges = false);  // removes it from the application's workbooks

    // The title of its document properties ("" when none): the name a print of it carries in
    // the printer's queue, here and from the office program's window.
    QString Title() const;
    void SetTitle(const QString& title);

    // The whole file as it would be saved (tests, printing); see OfficePackage::Save.
    QByteArray ToBytes(bool compressed = true);
    // Whether changes were made since it was opened or written.
    bool HasChanges() const { return changed_; }

private:
    friend class ExcelApplication;
    friend class ExcelWorkbooks;
    friend class Worksheet;
    Workbook(ExcelApplication* app, const QString& winPath, const QByteArray& bytes);
    Workbook(ExcelApplication* app, const QString& winPath, std::unique_ptr<OfficePackage> package);
    void Load();
    void MarkChanged() { changed_ = true; saved_ = false; }
    void Show();
    void RemoveSheet(SheetData* sheet);
    QByteArray OneSheetBytes(int index);

    ExcelApplication* app_;
    QString path_;
    bool fromTemplate_ = true;       // opened and never written: showing uses a temporary copy
    bool saved_ = true;
    bool changed_ = false;
    bool shown_ = false;
    QString shownAt_;                // the file shown (the saved file or a temporary copy)
    int active_ = 1;
    std::unique_ptr<OfficePackage> pkg_;
    std::vector<std::unique_ptr<Worksheet>> sheets_;
    struct Book;
    std::unique_ptr<Book> book_;
};

// Windows(name) of the application: the window of one workbook.
class ExcelWindow {
public:
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; }
    void Activate() {}
    Workbook* workbook = nullptr;

private:
    bool visible_ = true;
};

class ExcelWorkbooks {
public:
    explicit ExcelWorkbooks(ExcelApplication* app) : app_(app) {}
    // Workbooks.Open(FileName): Error 1004 when the file is missing or not a workbook.
    Workbook& Open(const QString& winPath);
    int Count() const;
    Workbook& Item(int index);             // Workbooks(index), 1-based; Error 9 outside
    Workbook& Item(const QString& name);   // Workbooks(name); Error 9

private:
    ExcelApplication* app_;
};

class ExcelApplication {
public:
    static std::shared_ptr<ExcelApplication> Create();
    ~ExcelApplication();

    ExcelWorkbooks& Workbooks() { return workbooks_; }
    ExcelWindow& Windows(const QString& name);   // Error 9 when no workbook has that name

    bool DisplayAlerts() const { return alerts_; }
    void SetDisplayAlerts(bool on) { alerts_ = on; }
    bool Visible() const { return visible_; }
    // Visible := true shows every open workbook whose window is visible (see header comment).
    void SetVisible(bool on);
    int WindowState() const { return windowState_; }
    // xlMaximized maximises the office windows of the workbooks already shown (see Show).
    void SetWindowState(int state);
    // Quit: every workbook is closed without saving; the object stays usable but empty.
    void Quit();
    bool HasQuit() const { return quit_; }

private:
    friend class ExcelWorkbooks;
    friend class Workbook;
    ExcelApplication();
    ExcelWorkbooks workbooks_{this};
    std::vector<std::unique_ptr<Workbook>> books_;
    std::vector<std::unique_ptr<ExcelWindow>> windows_;
    bool alerts_ = true;
    bool visible_ = false;
    bool quit_ = false;
    int windowState_ = xlNormal;
    void Remove(Workbook* wb);
};

} // namespace plat
