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
#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <pugixml.hpp>
#include <sstream>

namespace plat {

namespace {

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;

struct StringWriter : pugi::xml_writer {
    QByteArray out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), static_cast<qsizetype>(size)); }
};

QByteArray Serialise(const pugi::xml_document& doc) {
    StringWriter w;
    doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
    return w.out;
}

} // namespace

OfficePackage::OfficePackage() = default;
OfficePackage::~OfficePackage() = default;

bool OfficePackage::Load(const QByteArray& zip) {
    order_.clear();
    raw_.clear();
    xml_.clear();
    const ZipLibrary* z = LoadZipLibrary();
    if (!z) return false;
    zip_error_t error;
    z->zip_error_init(&error);
    zip_source_t* src = z->zip_source_buffer_create(zip.constData(), static_cast<zip_uint64_t>(zip.size()), 0, &error);
    if (!src) {
        z->zip_error_fini(&error);
        return false;
    }
    zip_t* za = z->zip_open_from_source(src, ZIP_RDONLY, &error);
    z->zip_error_fini(&error);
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
        if (!name.empty() && name.back() == '/') continue;   // folder entries
        zip_file_t* f = z->zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (!f) {
            ok = false;
            break;
        }
        QByteArray data;
        data.resize(static_cast<qsizetype>(st.size));
        zip_int64_t got = 0;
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

bool OfficePackage::Has(const std::string& name) const { return raw_.count(name) || xml_.count(name); }

QByteArray OfficePackage::Get(const std::string& name) const {
    auto x = xml_.find(name);
    if (x != xml_.end()) return Serialise(*x->second);
    auto r = raw_.find(name);
    return r == raw_.end() ? QByteArray() : r->second;
}

void OfficePackage::Set(const std::string& name, const QByteArray& bytes) {
    if (!Has(name)) order_.push_back(name);
    xml_.erase(name);
    raw_[name] = bytes;
}

void OfficePackage::Remove(const std::string& name) {
    raw_.erase(name);
    xml_.erase(name);
    std::erase(order_, name);
}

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

QByteArray OfficePackage::Save() const {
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
    z->zip_source_keep(src);
    std::vector<std::string> names;
    const std::string ct = "[Content_Types].xml";
    if (Has(ct)) names.push_back(ct);
    for (const auto& n : order_)
        if (n != ct) names.push_back(n);
    std::vector<QByteArray> keep;   // libzip reads the data at close
    keep.reserve(names.size());
    bool ok = true;
    for (const auto& n : names) {
        keep.push_back(Get(n));
        const QByteArray& data = keep.back();
        zip_source_t* s = z->zip_source_buffer(za, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        const zip_int64_t idx = s ? z->zip_file_add(za, n.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (idx < 0) {
            if (s) z->zip_source_free(s);
            ok = false;
            break;
        }
        z->zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
    }
    if (!ok || z->zip_close(za) != 0) {
        z->zip_discard(za);
        z->zip_source_free(src);
        throw Error(err::ExcelGeneric, QStringLiteral("ファイルを作成できません。"));
    }
    QByteArray out;
    zip_stat_t st;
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

std::unique_ptr<OfficePackage> OfficePackage::Clone() const {
    auto c = std::make_unique<OfficePackage>();
    c->order_ = order_;
    for (const auto& n : order_) c->raw_[n] = Get(n);
    return c;
}

namespace office {

void Raise1004(const QString& text) { throw Error(err::ExcelGeneric, text); }

std::string Utf8(const QString& s) { return s.toStdString(); }
QString FromUtf8(const char* s) { return QString::fromUtf8(s); }

bool IsLockedByOffice(const QString& winPath) {
    const QString lock = WinJoin(WinParent(winPath), QStringLiteral(".~lock.") + WinFileName(winPath) + QLatin1Char('#'));
    return QFileInfo::exists(ToLocal(lock));
}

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

long ShowFile(const QString& winPath, const QByteArray& bytes, bool fromDisk, bool maximize, QString* shownAt) {
    QString target = winPath;
    if (!fromDisk) {
        // A folder of its own per showing, so that two shown copies never share a name.
        static std::atomic<int> counter{0};
        const QString folder = QStringLiteral("c:\\Windows\\Temp\\Lumora\\%1-%2")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(++counter);
        if (!CreateFolder(folder)) return 0;
        target = WinJoin(folder, WinFileName(winPath).isEmpty() ? QStringLiteral("Book1.xls") : WinFileName(winPath));
        if (!TryWriteWholeFile(target, bytes)) return 0;
    }
    if (shownAt) *shownAt = target;
    if (!DocumentOpenerReplaced() && ShowThroughServer(ToLocal(target), maximize)) return 1;
    return ShellExecute(target);
}

void MaximizeShown(const QString& winPath) {
    if (!DocumentOpenerReplaced()) MaximizeThroughServer(ToLocal(winPath));
}

QString ConvertToPdf(const QString& localFile, const QString& outDir) {
    const QString pdf = outDir + QLatin1Char('/') + QFileInfo(localFile).completeBaseName() + QStringLiteral(".pdf");
    ConvertThroughServer(localFile, pdf);
    return pdf;
}

QString PrintCommand() {
    const QString env = qEnvironmentVariable("LUMORA_PRINT_COMMAND");
    if (!env.isEmpty()) return QFileInfo(env).isAbsolute() ? (QFileInfo(env).isExecutable() ? env : QString()) : QStandardPaths::findExecutable(env);
    return QStandardPaths::findExecutable(QStringLiteral("lp"));
}

void PrintPdf(const QString& localPdf, int copies, int from, int to, bool collate, const QString& printer) {
    const QString cmd = PrintCommand();
    if (cmd.isEmpty()) Raise1004(QStringLiteral("印刷できません。印刷コマンド (lp) が見つかりません。"));
    QStringList args;
    args << QStringLiteral("-n") << QString::number(copies < 1 ? 1 : copies);
    const int first = from < 1 ? 1 : from;
    args << QStringLiteral("-P") << (to > 0 ? QStringLiteral("%1-%2").arg(first).arg(to) : QStringLiteral("%1-").arg(first));
    if (collate) args << QStringLiteral("-o") << QStringLiteral("collate=true");
    if (!printer.isEmpty()) args << QStringLiteral("-d") << printer;
    args << localPdf;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMORA_ROOT"), Root());
    p.setProcessEnvironment(env);
    p.setProgram(cmd);
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(10000)) Raise1004(QStringLiteral("印刷できません。印刷コマンドを起動できません。"));
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        Raise1004(QStringLiteral("印刷できません。印刷コマンドが応答しません。"));
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        // lp's words for a missing printer or print service (the locale may translate them).
        static const char* const kNoPrinter[] = {"No default destination", "does not exist", "Scheduler not responding",
                                                 "not accepting"};
        bool noPrinter = false;
        for (const char* w : kNoPrinter) noPrinter = noPrinter || said.contains(QLatin1String(w), Qt::CaseInsensitive);
        Raise1004(QStringLiteral("印刷できません。") +
                  (noPrinter ? QStringLiteral("プリンタが見つかりません。") : QStringLiteral("プリンタに送れませんでした。")) +
                  (said.isEmpty() ? QString() : QStringLiteral("\n") + said));
    }
}

} // namespace office
} // namespace plat
