/*
 * Holds an Office Open XML zip package in memory as ordered parts, each kept either as raw bytes
 * or, once asked for, as a parsed pugixml document, and writes it back through libzip; the
 * document title is read and set through the package's core-properties relationship. The office
 * functions save, show, convert and print files. Saving refuses a missing folder, a lock file
 * beside the target and a target that is a folder. Showing writes an in-memory copy into a working
 * folder and hands it to the office server or the desktop. Printing runs lp with English messages,
 * turns its refusals into Japanese texts and checks with lpstat whether the queue is paused,
 * reusing an answer a QueueStates asked for on a thread beforehand.
 */
#include "platform/OfficePackage.h"
#include "platform/OfficeServer.h"

#include "platform/Error.h"
#include "platform/ZipLibrary.h"
#include "platform/FileWriter.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <atomic>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>
#include <thread>

namespace plat {

namespace {

// parse_declaration keeps the XML declaration so a part saved again still starts with it;
// parse_ws_pcdata_single keeps a text made only of whitespace when it is an element's sole child,
// such as a cell holding one space.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;

// Collects what pugixml writes into one byte array, since documents are saved to memory rather
// than to a file.
struct StringWriter : pugi::xml_writer {
    QByteArray out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), static_cast<qsizetype>(size)); }
};

// Writes raw UTF-8 without indentation, so no whitespace is added to any text the part holds.
QByteArray Serialise(const pugi::xml_document& doc) {
    StringWriter w;
    doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
    return w.out;
}

} // namespace

OfficePackage::OfficePackage() = default;
OfficePackage::~OfficePackage() = default;

// Clears all three collections, then reads every file entry into raw_ in archive order; parts are
// parsed only later, by Xml. False when libzip cannot be loaded, the archive cannot be opened, an
// entry cannot be stated or read in full, lacks a size or name or exceeds 256 MiB, and also when
// the archive holds no file.
bool OfficePackage::Load(const QByteArray& zip) {
    order_.clear();
    raw_.clear();
    xml_.clear();
    const ZipLibrary* z = LoadZipLibrary();
    if (!z) return false;
    zip_error_t error;
    z->zip_error_init(&error);
    // The source reads zip's bytes in place and never frees them (flag 0), so it must not outlive
    // this call; the archive is discarded before returning.
    zip_source_t* src = z->zip_source_buffer_create(zip.constData(), static_cast<zip_uint64_t>(zip.size()), 0, &error);
    if (!src) {
        z->zip_error_fini(&error);
        return false;
    }
    zip_t* za = z->zip_open_from_source(src, ZIP_RDONLY, &error);
    z->zip_error_fini(&error);
    // Until the archive opens, the source is this code's to free; after that the archive owns it.
    if (!za) {
        z->zip_source_free(src);
        return false;
    }
    bool ok = true;
    const zip_int64_t n = z->zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n && ok; ++i) {
        zip_stat_t st;
        if (z->zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            ok = false;
            break;
        }
        // A part far beyond any workbook or document is not read (a damaged or hostile file).
        constexpr zip_uint64_t kMaxPart = 256u * 1024u * 1024u;
        if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_NAME) || st.size > kMaxPart) {
            ok = false;
            break;
        }
        std::string name = st.name;
        // Names ending in a slash are folders: they are neither stored nor written back by Save.
        if (!name.empty() && name.back() == '/') continue;   // folder entries
        zip_file_t* f = z->zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (!f) {
            ok = false;
            break;
        }
        QByteArray data;
        data.resize(static_cast<qsizetype>(st.size));
        zip_int64_t got = 0;
        // zip_fread may return fewer bytes than asked, so it is called until the size is reached
        // or it yields nothing or an error; a short total fails the load.
        while (got < static_cast<zip_int64_t>(st.size)) {
            const zip_int64_t r = z->zip_fread(f, data.data() + got, st.size - static_cast<zip_uint64_t>(got));
            if (r <= 0) break;
            got += r;
        }
        z->zip_fclose(f);
        if (got != static_cast<zip_int64_t>(st.size)) {
            ok = false;
            break;
        }
        order_.push_back(name);
        raw_[name] = std::move(data);
    }
    z->zip_discard(za);   // frees the source as well
    return ok && !order_.empty();
}

// A present part is in exactly one of raw_ (bytes not parsed yet) and xml_ (parsed), so either map
// answers.
bool OfficePackage::Has(const std::string& name) const { return raw_.count(name) || xml_.count(name); }

// A parsed part is serialised afresh on each call, so edits made through Xml show; an unknown name
// gives empty bytes.
QByteArray OfficePackage::Get(const std::string& name) const {
    auto x = xml_.find(name);
    if (x != xml_.end()) return Serialise(*x->second);
    auto r = raw_.find(name);
    return r == raw_.end() ? QByteArray() : r->second;
}

// Replaces the part with bytes and drops any parsed document of that name, so a pointer got from
// Xml or NewXml for it no longer refers to anything; a new name goes to the end of the order.
void OfficePackage::Set(const std::string& name, const QByteArray& bytes) {
    if (!Has(name)) order_.push_back(name);
    xml_.erase(name);
    raw_[name] = bytes;
}

// Takes the part out of both maps and the order; a pointer from Xml for it dangles afterwards.
void OfficePackage::Remove(const std::string& name) {
    raw_.erase(name);
    xml_.erase(name);
    std::erase(order_, name);
}

// Parses a raw part once and moves it into xml_, so later calls return the same document and edits
// through it last until Save. Null when the part is missing or does not parse; a part that fails
// to parse keeps its bytes in raw_.
pugi::xml_document* OfficePackage::Xml(const std::string& name) {
    auto x = xml_.find(name);
    if (x != xml_.end()) return x->second.get();
    auto r = raw_.find(name);
    if (r == raw_.end()) return nullptr;
    auto doc = std::make_unique<pugi::xml_document>();
    if (!doc->load_buffer(r->second.constData(), static_cast<size_t>(r->second.size()), kParseOptions, pugi::encoding_utf8))
        return nullptr;
    raw_.erase(r);
    auto* p = doc.get();
    xml_[name] = std::move(doc);
    return p;
}

// Starts the part over as a document holding only a UTF-8 standalone declaration, replacing its
// bytes or an earlier document; an existing name keeps its place in the order.
pugi::xml_document* OfficePackage::NewXml(const std::string& name) {
    if (!Has(name)) order_.push_back(name);
    raw_.erase(name);
    auto doc = std::make_unique<pugi::xml_document>();
    auto decl = doc->append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    auto* p = doc.get();
    xml_[name] = std::move(doc);
    return p;
}

// Builds the archive in a memory source and returns its bytes; every failure throws
// err::ExcelGeneric with the same text.
QByteArray OfficePackage::Save(bool compressed) const {
    const ZipLibrary* z = LoadZipLibrary();
    if (!z) throw Error(err::ExcelGeneric, QStringLiteral("ファイルを作成できません。"));
    zip_error_t error;
    z->zip_error_init(&error);
    zip_source_t* src = z->zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* za = src ? z->zip_open_from_source(src, ZIP_TRUNCATE, &error) : nullptr;
    z->zip_error_fini(&error);
    if (!za) {
        if (src) z->zip_source_free(src);
        throw Error(err::ExcelGeneric, QStringLiteral("ファイルを作成できません。"));
    }
    // Keeps the memory source alive past zip_close, which would otherwise free it, so the finished
    // archive can be read back from it.
    z->zip_source_keep(src);
    std::vector<std::string> names;
    // [Content_Types].xml is written as the first entry whatever its place in order_; the other
    // parts follow in load and addition order.
    const std::string ct = "[Content_Types].xml";
    if (Has(ct)) names.push_back(ct);
    for (const auto& n : order_)
        if (n != ct) names.push_back(n);
    // zip_source_buffer does not copy (flag 0) and libzip reads the data only at zip_close, so
    // every part's bytes must live until then; the reserve keeps the vector from reallocating
    // while those pointers are held.
    std::vector<QByteArray> keep;   // libzip reads the data at close
    keep.reserve(names.size());
    bool ok = true;
    for (const auto& n : names) {
        keep.push_back(Get(n));
        const QByteArray& data = keep.back();
        zip_source_t* s = z->zip_source_buffer(za, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        const zip_int64_t idx = s ? z->zip_file_add(za, n.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        // A source that was made but not added still belongs to this code and is freed here.
        if (idx < 0) {
            if (s) z->zip_source_free(s);
            ok = false;
            break;
        }
        // Deflate at level 1 favours speed; uncompressed, each part is stored as it is.
        z->zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), compressed ? ZIP_CM_DEFLATE : ZIP_CM_STORE, compressed ? 1 : 0);
    }
    // A failed add or close discards the archive; the kept source is then freed too, since
    // zip_source_keep took an extra reference on it.
    if (!ok || z->zip_close(za) != 0) {
        z->zip_discard(za);
        z->zip_source_free(src);
        throw Error(err::ExcelGeneric, QStringLiteral("ファイルを作成できません。"));
    }
    QByteArray out;
    zip_stat_t st;
    // Reads the finished archive back from the memory source; a failed stat, a failed open or a
    // short read leaves out empty, which throws below.
    if (z->zip_source_stat(src, &st) == 0 && z->zip_source_open(src) == 0) {
        out.resize(static_cast<qsizetype>(st.size));
        const zip_int64_t r = z->zip_source_read(src, out.data(), st.size);
        z->zip_source_close(src);
        if (r != static_cast<zip_int64_t>(st.size)) out.clear();
    }
    z->zip_source_free(src);
    if (out.isEmpty()) throw Error(err::ExcelGeneric, QStringLiteral("ファイルを作成できません。"));
    return out;
}

// Declares the part's content type in [Content_Types].xml unless an Override with that PartName
// already exists; names there carry a leading slash, so docProps/core.xml becomes
// /docProps/core.xml. Does nothing when the package has no content-types part.
void OfficePackage::AddOverride(const std::string& part, const char* contentType) {
    pugi::xml_document* ct = Xml("[Content_Types].xml");
    if (!ct) return;
    pugi::xml_node types = ct->child("Types");
    const std::string name = "/" + part;
    if (types.find_child_by_attribute("Override", "PartName", name.c_str())) return;
    auto o = types.append_child("Override");
    o.append_attribute("PartName") = name.c_str();
    o.append_attribute("ContentType") = contentType;
}

namespace {

// The relationship type in _rels/.rels that points at the core-properties part.
const char* const kCoreType = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

// The element of the core properties named local (any prefix).
pugi::xml_node CoreChild(pugi::xml_node props, const char* local) {
    // Compares the name after the first colon, or the whole name when there is none, so dc:title
    // and title both match; the first match wins, and a null node comes back when none does.
    for (pugi::xml_node c : props.children()) {
        const char* name = c.name();
        const char* colon = std::strchr(name, ':');
        if (std::strcmp(colon ? colon + 1 : name, local) == 0) return c;
    }
    return {};
}

} // namespace

// Follows the package relationship of the core-properties type to its part (a leading slash in its
// target is dropped) and returns the text of its title element; empty when any step is missing.
// Not const because Xml parses parts as it reaches them.
QString OfficePackage::Title() {
    pugi::xml_document* rels = Xml("_rels/.rels");
    if (!rels) return QString();
    pugi::xml_node rel = rels->child("Relationships").find_child_by_attribute("Relationship", "Type", kCoreType);
    if (!rel) return QString();
    std::string part = rel.attribute("Target").value();
    if (!part.empty() && part[0] == '/') part.erase(0, 1);
    pugi::xml_document* core = Xml(part);
    if (!core) return QString();
    return QString::fromUtf8(CoreChild(core->document_element(), "title").text().get());
}

// Creates whatever is missing on the way: the core-properties part (docProps/core.xml when no
// relationship names one) with its namespaces and content-type override, the relationship to it,
// and the title element. Does nothing without _rels/.rels.
void OfficePackage::SetTitle(const QString& title) {
    pugi::xml_document* rels = Xml("_rels/.rels");
    if (!rels) return;
    pugi::xml_node list = rels->child("Relationships");
    pugi::xml_node rel = list.find_child_by_attribute("Relationship", "Type", kCoreType);
    std::string part = rel ? rel.attribute("Target").value() : "docProps/core.xml";
    if (!part.empty() && part[0] == '/') part.erase(0, 1);
    pugi::xml_document* core = Xml(part);
    if (!core || !core->document_element()) {
        core = NewXml(part);
        pugi::xml_node props = core->append_child("cp:coreProperties");
        props.append_attribute("xmlns:cp") = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
        props.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
        props.append_attribute("xmlns:dcterms") = "http://purl.org/dc/terms/";
        props.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
        AddOverride(part, "application/vnd.openxmlformats-package.core-properties+xml");
    }
    if (!rel) {
        // Takes the lowest free rId number: with rId1 and rId2 taken, the new relationship becomes
        // rId3.
        int n = 1;
        while (list.find_child_by_attribute("Relationship", "Id", ("rId" + std::to_string(n)).c_str())) ++n;
        rel = list.append_child("Relationship");
        rel.append_attribute("Id") = ("rId" + std::to_string(n)).c_str();
        rel.append_attribute("Type") = kCoreType;
        rel.append_attribute("Target") = part.c_str();
    }
    pugi::xml_node props = core->document_element();
    pugi::xml_node t = CoreChild(props, "title");
    // A new title goes first among the properties, and the dc prefix is declared on the root when
    // an existing part lacked it.
    if (!t) {
        t = props.prepend_child("dc:title");
        if (!props.attribute("xmlns:dc")) props.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
    }
    t.text() = title.toUtf8().constData();
}

// Copies every part as bytes, parsed ones serialised, so the clone shares no document with this
// package and parses its own.
std::unique_ptr<OfficePackage> OfficePackage::Clone() const {
    auto c = std::make_unique<OfficePackage>();
    c->order_ = order_;
    for (const auto& n : order_) c->raw_[n] = Get(n);
    return c;
}

namespace office {

// Every failure of these office functions is thrown as err::ExcelGeneric carrying the given text.
void Raise1004(const QString& text) { throw Error(err::ExcelGeneric, text); }

std::string Utf8(const QString& s) { return s.toStdString(); }
QString FromUtf8(const char* s) { return QString::fromUtf8(s); }

bool IsLockedByOffice(const QString& winPath) {
    const QString lock = WinJoin(WinParent(winPath), QStringLiteral(".~lock.") + WinFileName(winPath) + QLatin1Char('#'));
    return QFileInfo::exists(ToLocal(lock));
}

// Checks in order before writing: a file name and an existing parent folder, no lock file beside
// the target, and a target that is not a folder. Each refusal, and any write failure with its text
// appended, is thrown through Raise1004 with the path or name quoted.
void SaveFile(const QString& winPath, const QByteArray& bytes) {
    const QString name = WinFileName(winPath);
    if (name.isEmpty() || !FolderExists(WinParent(winPath)))
        Raise1004(QStringLiteral("'") + winPath + QStringLiteral("' にアクセスできません。フォルダが見つかりません。"));
    if (IsLockedByOffice(winPath))
        Raise1004(QStringLiteral("'") + name + QStringLiteral("' は別のプログラムで開かれているため、保存できません。"));
    if (FolderExists(winPath)) Raise1004(QStringLiteral("'") + winPath + QStringLiteral("' はフォルダです。"));
    try {
        WriteWholeFile(winPath, bytes);
    } catch (const Error& e) {
        Raise1004(QStringLiteral("'") + name + QStringLiteral("' を保存できません。") + e.text());
    }
}

// Returns 0 when the file could not be shown, 1 when the office server showed it, else what
// ShellExecute gave. Bytes not from disk are first written whole into a fresh working folder under
// the file's name, or Book1.xls when winPath has none; shownAt gets the path actually shown.
long ShowFile(const QString& winPath, const QByteArray& bytes, bool fromDisk, bool maximize, QString* shownAt) {
    QString target = winPath;
    QString folder;
    if (!fromDisk) {
        // A working folder of its own per showing, so that two shown copies never share a name.
        folder = NewWorkingFolder();
        if (folder.isEmpty()) return 0;
        target = WinJoin(folder, WinFileName(winPath).isEmpty() ? QStringLiteral("Book1.xls") : WinFileName(winPath));
        // A copy that could not be written takes its working folder with it.
        if (!TryWriteWholeFile(target, bytes)) {
            RemoveWorkingFolder(folder);
            return 0;
        }
    }
    if (shownAt) *shownAt = target;
    // Shown by the session's office process, the copy's folder goes when its window closes;
    // handed to the desktop, at the end of the program.
    if (!DocumentOpenerReplaced() && ShowThroughServer(ToLocal(target), maximize, folder.isEmpty() ? QString() : ToLocal(folder)))
        return 1;
    const long handle = ShellExecute(target);
    // When the desktop cannot open it either, the working folder made for it is removed at once.
    if (handle == 0) RemoveWorkingFolder(folder);
    return handle;
}

void MaximizeShown(const QString& winPath) {
    if (!DocumentOpenerReplaced()) MaximizeThroughServer(ToLocal(winPath));
}

// The PDF keeps the input's name up to its last dot, so a.b.xlsx becomes <outDir>/a.b.pdf; the
// path returned is the one the server was asked to write.
QString ConvertToPdf(const QString& localFile, const QString& outDir) {
    const QString pdf = outDir + QLatin1Char('/') + QFileInfo(localFile).completeBaseName() + QStringLiteral(".pdf");
    ConvertThroughServer(localFile, pdf);
    return pdf;
}

// LUMORA_PRINT_COMMAND chooses the print tool: an absolute path is used only if it is executable,
// and a bare name is looked up on PATH; when it is unset, lp is looked up. Empty means none was
// found.
QString PrintCommand() {
    const QString env = qEnvironmentVariable("LUMORA_PRINT_COMMAND");
    if (!env.isEmpty()) return QFileInfo(env).isAbsolute() ? (QFileInfo(env).isExecutable() ? env : QString()) : QStandardPaths::findExecutable(env);
    return QStandardPaths::findExecutable(QStringLiteral("lp"));
}

namespace {

// The time lp may take, shared across threads; 60 s until SetPrintCommandLimit changes it.
std::atomic<int>& PrintLimitMs() {
    static std::atomic<int> ms{60000};
    return ms;
}

// Runs a command of the print service with its messages in English (which is what they are
// read for) and texts in UTF-8. False when it did not start or did not end within limitMs.
bool RunPrintTool(QProcess& p, const QString& program, const QStringList& args, int limitMs, bool* started = nullptr) {
    // LANGUAGE is dropped so it cannot pick a translation over LC_ALL, and LUMORA_ROOT passes the
    // program's root on to the tool.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMORA_ROOT"), Root());
    env.remove(QStringLiteral("LANGUAGE"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.setProgram(program);
    p.setArguments(args);
    // Standard input is the null device, so a tool that reads it ends at once instead of waiting.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    const bool up = p.waitForStarted(10000);
    if (started) *started = up;
    if (!up) return false;
    // Past the limit the tool is killed and given five more seconds to end; started lets a caller
    // tell a tool that never started from one that hung.
    if (p.waitForFinished(limitMs)) return true;
    p.kill();
    p.waitForFinished(5000);
    return false;
}

// lpstat beside the print command (the stand-in printer has its own), else the system's.
QString StatusCommand(const QString& printCommand) {
    const QString beside = QFileInfo(printCommand).absolutePath() + QStringLiteral("/lpstat");
    if (QFileInfo(beside).isExecutable()) return beside;
    return QStandardPaths::findExecutable(QStringLiteral("lpstat"));
}

// What lpstat says ("" when it cannot be asked).
QString AskStatus(const QString& printCommand, const QStringList& args) {
    const QString lpstat = StatusCommand(printCommand);
    if (lpstat.isEmpty()) return QString();
    QProcess p;
    // Output and errors are joined, since the states looked for may come on either; a tool that
    // did not start or ran past ten seconds gives empty.
    if (!RunPrintTool(p, lpstat, args, 10000)) return QString();
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

// The queue a job went to, from lp's "request id is PDF-12 (1 file(s))".
QString QueueOfRequest(const QString& said) {
    // "request id is " is 14 characters long. For "request id is PDF-12 (1 file(s))" the id is
    // PDF-12 and the queue is what precedes its last dash, PDF, so a queue named a-b with job 7
    // gives a-b; an id with no dash, or only a leading one, gives empty.
    const qsizetype at = said.indexOf(QLatin1String("request id is "));
    if (at < 0) return QString();
    const QString id = said.mid(at + 14).section(QLatin1Char(' '), 0, 0);
    const qsizetype dash = id.lastIndexOf(QLatin1Char('-'));
    return dash > 0 ? id.left(dash) : QString();
}

// Why lp refused the job, in the words of the messages.
QString RefusalReason(const QString& printCommand, const QString& said) {
    // Checked from most to least general: a scheduler that lpstat -r reports not running or that
    // lp could not reach, then a queue not accepting jobs, then a missing or unknown destination;
    // anything else is a plain send failure.
    if (AskStatus(printCommand, {QStringLiteral("-r")}).contains(QLatin1String("not running")) ||
        said.contains(QLatin1String("Scheduler not responding"), Qt::CaseInsensitive) ||
        said.contains(QLatin1String("Unable to connect"), Qt::CaseInsensitive))
        return QStringLiteral("印刷サービスが応答しません。");
    if (said.contains(QLatin1String("not accepting"), Qt::CaseInsensitive)) return QStringLiteral("プリンタが印刷を受け付けていません。");
    if (said.contains(QLatin1String("No default destination"), Qt::CaseInsensitive) ||
        said.contains(QLatin1String("does not exist"), Qt::CaseInsensitive))
        return QStringLiteral("プリンタが見つかりません。");
    return QStringLiteral("プリンタに送れませんでした。");
}

} // namespace

// Zero or a negative value restores the 60 s default.
void SetPrintCommandLimit(int ms) { PrintLimitMs() = ms > 0 ? ms : 60000; }

struct QueueStates::Impl {
    std::thread asker;
    QString said;
};

// Starts lpstat -p on a thread at once, so the states of all queues are ready by the time a job
// has been handed to lp; without a print command no thread starts and Said gives empty.
QueueStates::QueueStates() : d_(std::make_unique<Impl>()) {
    const QString cmd = PrintCommand();
    if (cmd.isEmpty()) return;
    d_->asker = std::thread([this, cmd] { d_->said = AskStatus(cmd, {QStringLiteral("-p")}); });
}

// Joins the thread so it never writes into d_ after d_ is gone.
QueueStates::~QueueStates() {
    if (d_->asker.joinable()) d_->asker.join();
}

// Joining first makes said complete and visible here; later calls return the same text without
// asking again.
QString QueueStates::Said() {
    if (d_->asker.joinable()) d_->asker.join();
    return d_->said;
}

QString PrintPdf(const QString& localPdf, int copies, int from, int to, bool collate, const QString& printer, const QString& title) {
    return PrintPdf(localPdf, copies, from, to, collate, printer, title, nullptr);
}

// Returns empty once the job is handed over, or a notice when its queue is paused; every failure
// throws through Raise1004.
QString PrintPdf(const QString& localPdf, int copies, int from, int to, bool collate, const QString& printer, const QString& title,
                 QueueStates* ahead) {
    const QString cmd = PrintCommand();
    if (cmd.isEmpty()) Raise1004(QStringLiteral("印刷できません。印刷コマンド (lp) が見つかりません。"));
    QStringList args;
    // Copies below one become one; pages run from max(from, 1) to to, or to the end when to is
    // zero or less, so from 0 to 3 gives 1-3 and from 2 to 0 gives 2-.
    args << QStringLiteral("-n") << QString::number(copies < 1 ? 1 : copies);
    const int first = from < 1 ? 1 : from;
    args << QStringLiteral("-P") << (to > 0 ? QStringLiteral("%1-%2").arg(first).arg(to) : QStringLiteral("%1-").arg(first));
    if (collate) args << QStringLiteral("-o") << QStringLiteral("collate=true");
    if (!printer.isEmpty()) args << QStringLiteral("-d") << printer;
    if (!title.isEmpty()) args << QStringLiteral("-t") << title;
    // The -- ends the options, so a file name starting with a dash is still taken as the file.
    args << QStringLiteral("--") << localPdf;
    QProcess p;
    bool started = false;
    if (!RunPrintTool(p, cmd, args, PrintLimitMs(), &started)) {
        if (!started) Raise1004(QStringLiteral("印刷できません。印刷コマンドを起動できません。"));
        Raise1004(QStringLiteral("印刷できません。印刷コマンドが応答しません。"));
    }
    // A crash or a non-zero exit counts as a refusal: its reason is judged from stderr and lpstat,
    // and stderr itself follows on a new line when there is any.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        Raise1004(QStringLiteral("印刷できません。") + RefusalReason(cmd, said) + (said.isEmpty() ? QString() : QStringLiteral("\n") + said));
    }
    // A paused queue takes the job and keeps it until it is resumed: the user is told.
    const QString queue = printer.isEmpty() ? QueueOfRequest(QString::fromLocal8Bit(p.readAllStandardOutput())) : printer;
    // Without a named printer the queue comes from lp's request id; when neither gives one, no
    // pause can be checked.
    if (queue.isEmpty()) return QString();
    const QString mark = QStringLiteral("printer ") + queue + QLatin1Char(' ');
    QString status = ahead ? ahead->Said() : QString();
    // The answer QueueStates got in advance is used only if it mentions this queue; otherwise
    // lpstat is asked about this queue alone.
    if (!status.contains(mark)) status = AskStatus(cmd, {QStringLiteral("-p"), queue});
    // A paused queue shows as a line that starts with "printer <queue> " and contains " disabled".
    for (const QString& line : status.split(QLatin1Char('\n')))
        if (line.startsWith(mark) && line.contains(QLatin1String(" disabled")))
            return QStringLiteral("プリンタが一時停止しているため、印刷を待っています。プリンタが再開されると印刷されます。");
    return QString();
}

} // namespace office
} // namespace plat
