#include "bar/setup/basSetupStep.h"

#include "bar/startup/basPublic.h"
#include "bar/startup/basToolKey.h"
#include "common/Globals.h"
#include "common/basDbcn.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/FileWriter.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace setup {

namespace {

QString Lower(const QString& s) { return s.toLower(); }

// Makes the folder a file is copied into, with every missing parent.
void EnsureParent(const ToolRow& row, const QString& target) {
    const QString parent = plat::WinParent(target);
    if (!parent.isEmpty() && !plat::FolderExists(parent) && !plat::CreateFolder(parent))
        throw SetupFailure(row.key, QStringLiteral("フォルダ作成"), parent, QString());
}

// Copies one file through the step's hook; a failure names its cause and the source.
// shown: the path the failure names (the target, when the copy goes to a name of its own first).
void CopyOne(const ToolRow& row, const QString& source, const QString& target, bool overwrite,
             const QString& shown = QString()) {
    const QString step = QStringLiteral("ファイルのコピー");
    const QString named = shown.isEmpty() ? target : shown;
    bool ok = false;
    try {
        ok = Hooks().copyFile(source, target, overwrite);
    } catch (const plat::Error& e) {
        throw SetupFailure(row.key, step, named, CauseOf(e) + QLatin1Char('\n') + QStringLiteral("コピー元: ") + source);
    }
    if (!ok) throw SetupFailure(row.key, step, named, QStringLiteral("コピー元: ") + source);
}

void CopyItemOf(const Block& b, int i) {
    const ToolRow& row = *b.row;
    const CopyItem& item = row.copies.at(static_cast<size_t>(i));
    const QString source = b.Source(i);
    const QString target = b.Target(i);
    switch (item.rule) {
    case CopyRule::WhenAbsent:
        if (!plat::FileExists(source) || plat::PathExists(target)) return;
        EnsureParent(row, target);
        CopyOne(row, source, target, false);
        return;
    case CopyRule::WhenPresent:
        if (!plat::FileExists(source)) return;
        EnsureParent(row, target);
        CopyOne(row, source, target, true);
        return;
    case CopyRule::Folder:
        if (!plat::FolderExists(source) || plat::PathExists(target)) return;
        EnsureParent(row, target);
        if (!Hooks().copyFolder(source, target))
            throw SetupFailure(row.key, QStringLiteral("フォルダのコピー"), target, QStringLiteral("コピー元: ") + source);
        return;
    }
}

void MakeServerToolFolder(const Block& b) {
    const QString& f = b.serverToolFolder;
    switch (b.row->variant) {
    case FolderVariant::None:
        return;
    case FolderVariant::Plain:
        if (!plat::FolderExists(f)) plat::CreateFolder(f);
        return;
    case FolderVariant::WithTemplate:
        if (!plat::FolderExists(f)) plat::CreateFolder(f + QStringLiteral("Template"));
        return;
    case FolderVariant::TemplateTested:
        if (!plat::FolderExists(f + QStringLiteral("Template"))) plat::CreateFolder(f + QStringLiteral("Template"));
        return;
    case FolderVariant::Subfolders:
        for (const QString& sub : b.row->subfolders)
            if (!plat::FolderExists(f + sub)) plat::CreateFolder(f + sub);
        return;
    }
}

// True when the database opens and each listed table that the source has is a link of that name
// to the same source table through the same connect string (a table the source lacks is reported
// by the link step, so it makes the step run).
// Opens a database for the link step, with the run's bracket around the open.
void OpenForLinks(const Run& run, plat::jet::Connection& cn, const QString& path, const QString& password) {
    if (run.openBracket) run.openBracket(true);
    try {
        cn.OpenPath(path, password);
    } catch (...) {
        if (run.openBracket) run.openBracket(false);
        throw;
    }
    if (run.openBracket) run.openBracket(false);
}

bool LinkedAlready(const Run& run, const QString& dbPath, const QString& password, const QStringList& tables,
                   const QString& connect, const std::function<bool(const QString&)>& sourceHas) {
    std::vector<plat::jet::TableInfo> have;
    try {
        plat::jet::Connection cn;
        OpenForLinks(run, cn, dbPath, password);
        have = cn.Tables();
        cn.Close();
    } catch (const plat::Error&) {
        return false;
    }
    for (const QString& t : tables) {
        if (!sourceHas(t)) return false;
        bool linked = false;
        for (const plat::jet::TableInfo& i : have)
            if (i.name.compare(t, Qt::CaseInsensitive) == 0) {
                linked = i.isLink && i.connect.compare(connect, Qt::CaseInsensitive) == 0 && i.sourceTable == t;
                break;
            }
        if (!linked) return false;
    }
    return true;
}

} // namespace

SetupFailure::SetupFailure(const QString& k, const QString& s, const QString& p, const QString& d)
    : std::runtime_error((k + QLatin1Char(' ') + s + QLatin1Char(' ') + p).toStdString()), key(k), step(s), path(p), detail(d) {}

QString SetupFailure::Text() const {
    QString t;
    if (!key.isEmpty()) t += QStringLiteral("ツール: ") + key + QLatin1Char('\n');
    t += QStringLiteral("処理: ") + step + QLatin1Char('\n') + QStringLiteral("パス: ") + path;
    if (!detail.isEmpty()) t += QLatin1Char('\n') + detail;
    return t;
}

StepHooks DefaultHooks() {
    return StepHooks{
        // A database is copied by the engine (only what is committed in it); other files byte
        // for byte, each through the one writer. A failure raises its cause.
        [](const QString& from, const QString& to, bool overwrite) {
            plat::jet::CopyDatabase(from, to, overwrite);
            return true;
        },
        [](const QString& from, const QString& to) { return plat::CopyFolder(from, to); },
    };
}

StepHooks& Hooks() {
    static StepHooks hooks = DefaultHooks();
    return hooks;
}

void Run::Fail(const QString& boxText, const QString& summaryLine) {
    failures << summaryLine;
    if (holding > 0) {
        heldBoxes << boxText;
        return;
    }
    plat::MsgBox(boxText, plat::vbExclamation, common::g().gAppTitle);
}

void Run::Holding::Release() {
    if (!on_) return;
    on_ = false;
    if (--run_.holding > 0) return;
    QStringList boxes;
    boxes.swap(run_.heldBoxes);
    for (const QString& box : boxes) plat::MsgBox(box, plat::vbExclamation, common::g().gAppTitle);
}

QString CauseOf(const plat::Error& e, const QString& dbPath) {
    if (Rtn_IsBusyError(e)) {
        // The computers holding the database, this one left out: the set-up itself has it open.
        QStringList hosts = dbPath.isEmpty() ? QStringList() : plat::jet::InUseBy(dbPath);
        const QString self = plat::ComputerName();
        hosts.removeIf([&self](const QString& h) { return h.section(QLatin1Char('.'), 0, 0).compare(self, Qt::CaseInsensitive) == 0; });
        return hosts.isEmpty() ? e.text() : QStringLiteral("%1 が使用中です。").arg(hosts.join(QStringLiteral(", ")));
    }
    // A full disk or refused access is said once, in the person's words; the failure's box names
    // the path itself.
    const QString cause = Rtn_WriteFailureCause(e);
    return cause.isEmpty() ? e.text() : cause;
}

bool Run::ServerHasTable(const QString& table) {
    if (!serverTablesRead) {
        serverTables = TablesOf(serverDb);
        serverTablesRead = true;
    }
    return serverTables.contains(Lower(table));
}

QString Block::Source(int i) const { return toolFolder + QLatin1Char('\\') + row->copies.at(static_cast<size_t>(i)).item; }
QString Block::Target(int i) const {
    if (static_cast<size_t>(i) >= row->copies.size()) return QString();
    return serverToolFolder + row->copies.at(static_cast<size_t>(i)).item;
}
QString Block::ToolFile(const QString& name) const { return toolFolder + QLatin1Char('\\') + name; }

QString SummaryLine(const QString& key, const QStringList& parts) {
    QString line = QStringLiteral("・") + key;
    for (const QString& p : parts) line += QStringLiteral("\n　") + p;
    return line;
}

QString ConnectString(const QString& dbPath) {
    QString s = QStringLiteral("MS Access;") + QStringLiteral("DATABASE=(@Name);");
    return s.replace(QStringLiteral("(@Name)"), dbPath);
}

QSet<QString> TablesOf(const QString& dbPath) {
    QSet<QString> names;
    try {
        plat::jet::Connection cn;
        cn.OpenPath(dbPath);
        for (const plat::jet::TableInfo& t : cn.Tables())
            if (!t.isQuery) names.insert(Lower(t.name));
        cn.Close();
    } catch (const plat::Error&) {
        names.clear();
    }
    return names;
}

void LinkTables(Run& run, const QString& key, const QString& dbPath, const QString& password, const QStringList& tables,
                const QString& sourceDb, const std::function<void(plat::jet::Connection&)>& inLinkStep,
                const QString& buildingPath) {
    const QString step = QStringLiteral("テーブルのリンク");
    const bool fromServer = sourceDb == run.serverDb;
    const QSet<QString> sourceTables = fromServer ? QSet<QString>() : TablesOf(sourceDb);
    const QString connect = ConnectString(sourceDb);
    auto sourceHas = [&](const QString& t) { return fromServer ? run.ServerHasTable(t) : sourceTables.contains(Lower(t)); };
    // A database whose every listed table is already linked to the same table of the same source
    // is left as it is: making those links again would change nothing.
    if (buildingPath.isEmpty() && !inLinkStep && LinkedAlready(run, dbPath, password, tables, connect, sourceHas)) return;
    const QString openPath = buildingPath.isEmpty() ? dbPath : buildingPath;
    // The links are made in the database itself, opened shared as the tools open it, so that
    // what other programs write meanwhile stays: each table's drop and link is one transaction
    // of its own. Boxes wait until the database is closed again.
    run.afterCommit.clear();
    Run::Holding holding(run);
    plat::jet::Connection cn;
    try {
        try {
            OpenForLinks(run, cn, openPath, password);
        } catch (const plat::Error& e) {
            throw SetupFailure(key, QStringLiteral("データベースを開く"), dbPath, CauseOf(e, dbPath));
        }
        for (const QString& t : tables) {
            if (!sourceHas(t)) {
                // The tool keeps what it has under that name: nothing to link it to.
                run.Fail(QStringLiteral("リンク元にテーブルがありません。") + QLatin1Char('\n') + QStringLiteral("ツール: ") + key +
                             QLatin1Char('\n') + QStringLiteral("データベース: ") + dbPath + QLatin1Char('\n') +
                             QStringLiteral("テーブル: ") + t + QLatin1Char('\n') + QStringLiteral("リンク元: ") + sourceDb,
                         SummaryLine(key, {dbPath, t}));
                continue;
            }
            try {
                cn.BeginTrans();
            } catch (const plat::Error& e) {
                throw SetupFailure(key, step, dbPath, CauseOf(e, dbPath));
            }
            try {
                try {
                    cn.DropTable(t);
                } catch (const plat::Error&) {
                    // nothing of that name yet
                }
                cn.CreateLink(t, connect, t);
                cn.CommitTrans();
            } catch (const plat::Error& e) {
                // The table keeps what it had. A database held by another program stops the
                // step, as it would have stopped at the transaction's start.
                cn.RollbackTrans();
                if (Rtn_IsBusyError(e)) throw SetupFailure(key, step, dbPath, CauseOf(e, dbPath));
                run.Fail(e.text() + QLatin1Char('\n') + QStringLiteral("ツール: ") + key + QLatin1Char('\n') +
                             QStringLiteral("データベース: ") + dbPath + QLatin1Char('\n') + QStringLiteral("テーブル: ") + t,
                         SummaryLine(key, {dbPath, t}));
            }
        }
        // A fresh copy takes its name once its links are in it, also when the step's own work
        // after the links fails (that work is all or nothing).
        auto place = [&] {
            cn.Close();
            if (!buildingPath.isEmpty() && !plat::MoveFile(buildingPath, dbPath))
                throw SetupFailure(key, QStringLiteral("ファイルのコピー"), dbPath,
                                   plat::PathExists(dbPath) ? plat::StandardErrorText(plat::err::FileExists)
                                                            : QStringLiteral("アクセスが拒否されました。"));
        };
        if (inLinkStep) {
            try {
                inLinkStep(cn);
            } catch (...) {
                place();
                throw;
            }
        }
        place();
    } catch (const SetupFailure&) {
        cn.Close();
        run.afterCommit.clear();
        throw;
    } catch (const plat::Error& e) {
        cn.Close();
        run.afterCommit.clear();
        throw SetupFailure(key, step, dbPath, CauseOf(e, dbPath));
    }
    holding.Release();
    std::vector<std::function<void()>> pending;
    pending.swap(run.afterCommit);
    for (const auto& f : pending) f();
}

bool RunBlock(Run& run, const ToolRow& row) {
    QString folder;
    if (!Rtn_GetToolFolder(row.key, false, &folder)) return false;
    if (row.condition && !row.condition(run)) return false;
    Block b;
    b.row = &row;
    b.toolFolder = folder;
    if (row.toolDbPath)
        b.serverToolFolder = plat::WinParent(row.toolDbPath(run.serverDb)) + QLatin1Char('\\');
    else if (row.variant != FolderVariant::None)
        b.serverToolFolder = run.serverFolder + QStringLiteral("vek\\") + row.serverFolderName + QLatin1Char('\\');
    run.blocksRun << row.key;

    MakeServerToolFolder(b);
    // A tool database copied now that its links are made into afterwards is built under a name
    // of its own and takes its name with the links in it: a set-up that is killed or fails in
    // between leaves no tool database without its links.
    const bool linkStep = run.linkFlag && !row.tables.isEmpty();
    QString building;
    // Whatever ends the block, no unfinished copy stays behind.
    struct Unfinished {
        const QString& building;
        QString target;
        ~Unfinished() {
            if (!building.isEmpty()) plat::RemoveBuildLeftovers(target, true);
        }
    } unfinished{building, b.ToolDb()};
    if (linkStep && !row.copies.empty() && row.copies.front().rule == CopyRule::WhenAbsent &&
        plat::FileExists(b.Source(0)) && !plat::PathExists(b.ToolDb())) {
        building = plat::BuildingName(b.ToolDb());
        plat::RemoveBuildLeftovers(b.ToolDb(), true);
        EnsureParent(row, b.ToolDb());
        CopyOne(row, b.Source(0), building, false, b.ToolDb());
    }
    for (int i = building.isEmpty() ? 0 : 1; i < static_cast<int>(row.copies.size()); ++i) CopyItemOf(b, i);

    if (row.settings) {
        for (const IniWrite& w : row.settings(run, b)) {
            const QString file = b.ToolFile(w.file);
            if (!plat::WriteProfileString(file, w.section, w.key, w.value))
                throw SetupFailure(row.key, QStringLiteral("設定ファイルの書き込み"), file,
                                   QLatin1Char('[') + w.section + QStringLiteral("] ") + w.key +
                                       QLatin1Char('\n') + CauseOf(plat::LastProfileWriteError()));
        }
    }
    if (row.afterSettings) row.afterSettings(run, b);

    if (linkStep && (!building.isEmpty() || plat::FileExists(b.ToolDb()))) {
        const QString password = row.withDbPassword ? gBar().gDbPassword : QString();
        std::function<void(plat::jet::Connection&)> hook;
        if (row.inLinkStep && (!row.inLinkStepWanted || row.inLinkStepWanted(run)))
            hook = [&](plat::jet::Connection& cn) { row.inLinkStep(run, b, cn); };
        LinkTables(run, row.key, b.ToolDb(), password, row.tables, run.serverDb, hook, building);
        if (row.afterLinkStep) row.afterLinkStep(run, b);
    }
    return true;
}

} // namespace setup
