#pragma once
// The zip container of OOXML files (workbooks and documents), held in memory: parts by name in
// their original order, read with libzip from bytes and written back to bytes. XML parts are
// parsed with pugixml on demand and serialised again when saved. Also the steps that workbooks
// and documents share: writing a file whole beside an office program's lock file, showing a
// file through the desktop's opener and converting to PDF with the office program.
#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
}

namespace plat {

class OfficePackage {
public:
    OfficePackage();
    ~OfficePackage();
    // Reads a zip from bytes; false when the bytes are not a zip archive.
    bool Load(const QByteArray& zip);
    bool Has(const std::string& name) const;
    QByteArray Get(const std::string& name) const;      // raw bytes ("" when missing)
    void Set(const std::string& name, const QByteArray& bytes);
    void Remove(const std::string& name);
    // The part parsed as XML (kept; later changes go into the saved file). nullptr when the
    // part is missing or not well-formed.
    pugi::xml_document* Xml(const std::string& name);
    pugi::xml_document* NewXml(const std::string& name);   // replaces the part with an empty document
    std::vector<std::string> Names() const { return order_; }
    // The whole archive ([Content_Types].xml first, then the parts in their order); stored
    // without compression when compressed is false (a copy that is read once, right away).
    QByteArray Save(bool compressed = true) const;
    // Declares the content type of a part ([Content_Types].xml), once.
    void AddOverride(const std::string& part, const char* contentType);
    // The title of the document properties (docProps/core.xml); setting it makes the part
    // where there is none.
    QString Title();
    void SetTitle(const QString& title);
    // A deep copy (the XML parts serialised and parsed again).
    std::unique_ptr<OfficePackage> Clone() const;

private:
    std::vector<std::string> order_;
    std::map<std::string, QByteArray> raw_;
    std::map<std::string, std::unique_ptr<pugi::xml_document>> xml_;
};

namespace office {

// Error 1004 with its fixed texts.
[[noreturn]] void Raise1004(const QString& text);
// Writes a file whole to a Windows path: Error 1004 when its folder is missing, when an office
// program holds it open (".~lock.<name>#" beside it), or when the write fails (old file kept).
void SaveFile(const QString& winPath, const QByteArray& bytes);
// Whether an office program holds the file open.
bool IsLockedByOffice(const QString& winPath);
// Shows a file in a window of the session's office process (maximised when asked), or, where
// that cannot show files (no display) or a test replaced the opener, hands it to the desktop's
// opener. bytes are written to a working copy of that name first (platform/OfficeServer.h) when
// the file on disk is not what is shown (fromDisk false). Returns a nonzero handle when the file is
// shown, 0 when nothing was started; shownAt gets the Windows path shown.
long ShowFile(const QString& winPath, const QByteArray& bytes, bool fromDisk, bool maximize = false, QString* shownAt = nullptr);
// Maximises the office window that shows a file shown by ShowFile, where it can.
void MaximizeShown(const QString& winPath);
// Converts the local file to PDF in outDir through the session's office process; returns the
// PDF's local path. Error 1004 when there is no office program or the conversion fails.
QString ConvertToPdf(const QString& localFile, const QString& outDir);
// Hands a PDF to the print command (LUMORA_PRINT_COMMAND, else lp) with the lp arguments, the job
// titled title where one is given. Returns "" when it went to the printer, or the notice that the
// job waits in a paused queue (it is printed when the queue is resumed). Error 1004 with the
// reason when the job was not taken: no print command, no printer, a queue that does not accept
// jobs, a print service that does not answer, a print command that did not end in time (60 s).
QString PrintPdf(const QString& localPdf, int copies, int from, int to, bool collate, const QString& printer,
                 const QString& title = QString());
// The print service's word on the state of its queues ("lpstat -p"), asked on a thread of its own
// as soon as this is made: a print asks for it beside its conversion, so that after handing the
// job over it does not wait for the service once more to know whether the queue is paused.
class QueueStates {
public:
    QueueStates();
    ~QueueStates();
    QueueStates(const QueueStates&) = delete;
    QueueStates& operator=(const QueueStates&) = delete;
    // What it said ("" when it could not be asked); waits for the answer.
    QString Said();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
// PrintPdf with the queues' states asked ahead (nullptr: asked after the job was handed over).
QString PrintPdf(const QString& localPdf, int copies, int from, int to, bool collate, const QString& printer,
                 const QString& title, QueueStates* ahead);
// The time the print command is given (tests); 0 restores 60 s.
void SetPrintCommandLimit(int ms);
// The print command that would be used ("" when none).
QString PrintCommand();
// XML text helpers.
std::string Utf8(const QString& s);
QString FromUtf8(const char* s);

} // namespace office
} // namespace plat
