// The rows of the reservation, card-issue, further, letter-program, certificate, stock,
// finger-scan and change-machine tools, of the tools built for particular clinics, the
// migration of the reservation lists and the links of the options database.
#include "bar/setup/basSetupRows.h"

#include "bar/bridges/basFree.h"
#include "bar/setup/basToolNames.h"
#include "bar/startup/basEnv.h"
#include "bar/startup/basPublic.h"
#include "platform/Error.h"
#include "platform/Keyboard.h"
#include "platform/Paths.h"

namespace setup {

namespace {

// Every name in this file goes through S, so the Japanese literals are read as UTF-8 and not as
// Latin-1.
QString S(const char* s) { return QString::fromUtf8(s); }
// L is a short alias for Rtn_NameList, used for every table and folder list below.
constexpr auto L = &Rtn_NameList;

// The letter-program (F-1-36) and certificate (F-1-37) rows share this list. It is built once, on
// the first call, and both rows get that same instance.
const QStringList& LetterTables() {
    static const QStringList t = L({"医院情報", "患者マスター", "患者病名明細", "受診", "受診検査", "受診処置手術", "受診症状", "受診注射",
                                    "受診投薬", "紹介状コメントリスト", "紹介状コメント区分", "紹介先1リスト", "紹介先2リスト",
                                    "紹介先先生リスト", "年号リスト", "要約", "医師リスト", "基本診療料リスト", "受診基本診療"});
    return t;
}

// The folder of the server copy of item 0: its path without the file name, ending in "\".
QString DbFolder(const Block& b) {
    // Target(0) is serverToolFolder followed by item 0, so removing the item's text leaves the
    // folder with its trailing "\". For example, "X\vek\R\db.mdb" minus "db.mdb" gives "X\vek\R\".
    // The row must have at least one copy, or at(0) throws.
    QString p = b.Target(0);
    return p.remove(b.row->copies.at(0).item);
}

// Item 0, the database, is copied only while no server copy exists, so data already on the server
// is kept. Each template is copied whenever the tool folder has it, overwriting the server copy
// each run, as CopyItemOf does for WhenPresent.
std::vector<CopyItem> WithTemplates(const QString& db, std::initializer_list<const char*> templates) {
    std::vector<CopyItem> v{{db, CopyRule::WhenAbsent}};
    for (const char* t : templates) v.push_back({S(t), CopyRule::WhenPresent});
    return v;
}

// --- Reservation tools --------------------------------------------------------------------

ToolRow ReservationRow() {
    ToolRow r;
    r.key = S("S-2-8");
    r.role = S("予約");
    r.serverFolderName = toolnames::ReservationFolder();
    r.variant = FolderVariant::TemplateTested;
    // The database must stay item 0: DbFolder, the SystemDB-style writes and RunBlock's
    // build-under-another-name path all read item 0. _MiniMemo.txt is WhenAbsent, so a memo edited
    // on the server is not overwritten.
    r.copies = {{toolnames::ReservationToolDb(), CopyRule::WhenAbsent},
                {S("_Readme.txt"), CopyRule::WhenPresent},
                {S("_MiniMemo.txt"), CopyRule::WhenAbsent},
                {S("Template\\検査のご案内.xls"), CopyRule::WhenPresent},
                {S("Template\\予約表1.xls"), CopyRule::WhenPresent},
                {S("Template\\ご案内ミニ.xls"), CopyRule::WhenPresent}};
    // RunBlock writes each returned entry into the named file in the local tool folder. The first
    // write that fails ends the block with a SetupFailure.
    r.settings = [](Run& run, const Block& b) {
        const QString ini = toolnames::ReservationToolIni();
        // The bar's reservations reader joins the two keys of [Patient.Info]: both sections
        // name the server copy.
        return std::vector<IniWrite>{{ini, S("Connection"), S("SystemDBPath"), DbFolder(b)},
                                     {ini, S("Connection"), S("DynamicsDB"), run.serverDb},
                                     {ini, S("Connection"), S("ClientDB"), run.clientDb},
                                     {ini, S("Patient.Info"), S("SystemDBPath"), DbFolder(b)},
                                     {ini, S("Patient.Info"), S("SystemDBName"), toolnames::ReservationToolDb()}};
    };
    // RunBlock links these from run.serverDb into the server copy of item 0 after the copies and
    // settings, and only when run.linkFlag is set.
    r.tables = L({"医院情報", "T_予約", "T_予約グループ", "T_予約検査", "T_予約時間", "T_予約新", "患者マスター", "患者保険マスター", "受診",
                  "受診メモ", "受診投薬", "受付テーブル", "予約診療時間", "T_特別業務新"});
    return r;
}

ToolRow FluReservationRow() {
    ToolRow r;
    r.key = S("S-2-7");
    r.role = S("インフルエンザ予約");
    r.serverFolderName = toolnames::FluReservationFolder();
    r.variant = FolderVariant::TemplateTested;
    r.copies = {{toolnames::FluReservationToolDb(), CopyRule::WhenAbsent},
                {S("_Readme.txt"), CopyRule::WhenPresent},
                {S("Template\\領収証.xls"), CopyRule::WhenPresent},
                {S("Template\\ご案内.xls"), CopyRule::WhenPresent},
                {S("Template\\予診票.xls"), CopyRule::WhenPresent},
                {S("Template\\予診票高齢者.xls"), CopyRule::WhenPresent}};
    r.settings = [](Run& run, const Block& b) {
        const QString ini = toolnames::FluReservationToolIni();
        // Unlike the reservation row, only the Connection section is written, so there is no
        // [Patient.Info] pair to keep in step.
        return std::vector<IniWrite>{{ini, S("Connection"), S("SystemDBPath"), DbFolder(b)},
                                     {ini, S("Connection"), S("DynamicsDB"), run.serverDb},
                                     {ini, S("Connection"), S("ClientDB"), run.clientDb}};
    };
    r.tables = L({"医院情報", "患者マスター"});
    return r;
}

// --- Card-issue tool ----------------------------------------------------------------------

QString ReservationDbPath(const Run& run) {
    // This is built the way RunBlock builds serverToolFolder (serverFolder + "vek\" + folder +
    // "\") plus the reservation database name, so it is the same path as ReservationRow's
    // Target(0).
    return run.serverFolder + S("vek\\") + toolnames::ReservationFolder() + QLatin1Char('\\') + toolnames::ReservationToolDb();
}

ToolRow CardIssueRow() {
    ToolRow r;
    r.key = S("S-2-3a");
    r.role = S("診察券発行");
    r.serverFolderName = toolnames::CardIssueFolder();
    r.variant = FolderVariant::Plain;
    r.copies = {{toolnames::CardIssueToolDb(), CopyRule::WhenAbsent}};
    r.settings = [](Run& run, const Block& b) {
        const QString ini = toolnames::CardIssueToolIni();
        const QString reservation = ReservationDbPath(run);
        // ReservationDB is written as "" while the reservation database is not on the server. A
        // later run writes the path once the file is there.
        return std::vector<IniWrite>{{ini, S("System"), S("CardIssueDB"), b.Target(0)},
                                     {ini, S("System"), S("ReservationDB"), plat::FileExists(reservation) ? reservation : QString()}};
    };
    r.tables = L({"医院情報", "T_予約", "T_予約時間", "T_予約新", "T_予約新設定", "患者マスター", "患者保険マスター", "予約診療時間",
                  "受付テーブル", "受診メモ", "受診", "患者保険証確認"});
    // LinkTables calls this after the links, on the connection it still holds open. A throw here
    // makes LinkTables close the database, give a freshly built copy its name and pass the failure
    // on.
    r.inLinkStep = [](Run& run, const Block& b, plat::jet::Connection& cn) { Rtn_MigrateReservationLists(run, b.row->key, cn); };
    // RunBlock passes the hook only when an old source exists. Without a hook, LinkTables may skip
    // a database that is already fully linked.
    r.inLinkStepWanted = [](const Run& run) { return !Rtn_ReservationListsSource(run.serverFolder).isEmpty(); };
    return r;
}

// --- Further tools ------------------------------------------------------------------------

ToolRow RehabPlanRow() {
    ToolRow r;
    r.key = S("S-2-18a");
    r.role = S("リハビリ計画");
    r.serverFolderName = toolnames::RehabPlanFolder();
    // TemplateTested makes MakeServerToolFolder create the server folder's Template subfolder
    // whenever it is missing.
    r.variant = FolderVariant::TemplateTested;
    r.copies = WithTemplates(toolnames::RehabPlanToolDb(),
                             {"_Readme.txt", "Template\\リハビリテーション指示箋.xls", "Template\\リハビリテーション総合実施計画書.xls"});
    r.settings = [](Run& run, const Block& b) {
        const QString ini = toolnames::RehabPlanToolIni();
        return std::vector<IniWrite>{{ini, S("Connection"), S("DBPath"), DbFolder(b)},
                                     {ini, S("Connection"), S("DynamicsDB"), run.serverDb}};
    };
    r.tables = L({"医院情報", "患者マスター", "患者病名明細", "患者保険マスター", "患者包括マスター"});
    return r;
}

// This row sets only key, role and settings, with no copies and no tables, so RunBlock never links
// for it. Both rows built from it write the same file, section, key and value.
ToolRow WaitingRow(const char* key, const char* role) {
    ToolRow r;
    r.key = S(key);
    r.role = S(role);
    r.settings = [](Run& run, const Block&) {
        return std::vector<IniWrite>{{toolnames::WaitingToolIni(), S("Config"), S("DataDyna"), run.serverDb}};
    };
    return r;
}

// The one spreadsheet is overwritten on each run whenever the tool folder has it. There are no
// settings and no links.
ToolRow ExamGuideRow() {
    ToolRow r;
    r.key = S("F-1-7");
    r.role = S("検査のご案内");
    r.serverFolderName = toolnames::ExamGuideFolder();
    r.variant = FolderVariant::Plain;
    r.copies = {{S("検査のご案内.xls"), CopyRule::WhenPresent}};
    return r;
}

ToolRow AddressBookRow() {
    ToolRow r;
    r.key = S("F-1-31");
    r.role = S("住所録");
    r.serverFolderName = toolnames::AddressRegisterFolder();
    r.variant = FolderVariant::Plain;
    // Where the bar's address-list export reads it.
    r.toolDbPath = [](const QString& serverDb) { return Rtn_AddressListToolDbPath(serverDb); };
    r.copies = {{Rtn_AddressListToolDbName(), CopyRule::WhenAbsent}};
    r.tables = L({"患者マスター"});
    return r;
}

// --- Finger-scan and change-machine tools --------------------------------------------------

ToolRow FingerAuthRow() {
    ToolRow r;
    r.key = S("S-3-9a");
    r.role = S("指紋認証");
    r.serverFolderName = toolnames::FingerAuthFolder();
    r.variant = FolderVariant::Subfolders;
    // The Subfolders variant makes MakeServerToolFolder create each listed subfolder under the
    // server tool folder. FDataFolder below names one of them.
    r.subfolders = L({"改訂後cnt", "指紋データ"});
    r.copies = {{toolnames::FingerAuthToolDb(), CopyRule::WhenAbsent}};
    r.settings = [](Run& run, const Block& b) {
        const QString ini = toolnames::FingerAuthToolIni();
        // Target(0) is the full path of the server database, while FDataFolder is a folder whose
        // name is built here without a trailing "\".
        return std::vector<IniWrite>{{ini, S("Config"), S("Target"), run.clientDb},
                                     {ini, S("Config"), S("SystemDB"), b.Target(0)},
                                     {ini, S("Config"), S("FDataFolder"), b.serverToolFolder + S("指紋データ")}};
    };
    r.tables = L({"医院情報", "T_Log_PW", "T_Log_Setting", "T_Log_User"});
    return r;
}

ToolRow ChangeMachineRow() {
    ToolRow r;
    r.key = S("S-3-13");
    r.role = S("自動釣銭機");
    r.serverFolderName = toolnames::ChangeMachineFolder();
    r.variant = FolderVariant::Plain;
    r.copies = {{toolnames::ChangeMachineToolDb(), CopyRule::WhenAbsent}};
    // No settings file; the links go into the local database in the tool folder.
    r.afterSettings = [](Run& run, const Block& b) { Rtn_ChangeMachineLinks(run, b.row->key, b.ToolFile(toolnames::ChangeMachineLocalDb()), b.Target(0)); };
    return r;
}

// --- Tools built for particular clinics ------------------------------------------------------

ToolRow ClinicRow(const toolnames::ClinicTool& t, const char* role, FolderVariant variant, std::vector<CopyItem> copies,
                  const QStringList& tables) {
    // The key, folder and ini come from the ClinicTool, and everything else from the arguments.
    ToolRow r = Rtn_SystemDbRow(t.key, role, t.folder, variant, std::move(copies), t.ini, tables);
    return r;
}

ToolRow PublicAssistanceRow() {
    const toolnames::ClinicTool t = toolnames::PublicAssistanceTool();
    std::vector<CopyItem> copies{{t.db, CopyRule::WhenAbsent}};
    // This adds Template\帳票1.rpt to Template\帳票4.rpt, each copied whenever the tool folder has it.
    for (int i = 1; i <= 4; ++i) copies.push_back({S("Template\\帳票") + QString::number(i) + S(".rpt"), CopyRule::WhenPresent});
    // The two-digit, zero-padded arg gives page01.png to page10.png; i = 3 gives "page03.png".
    for (int i = 1; i <= 10; ++i)
        copies.push_back({S("Template\\背景\\") + QStringLiteral("page%1.png").arg(i, 2, 10, QLatin1Char('0')), CopyRule::WhenPresent});
    ToolRow r = ClinicRow(t, "公費負担書類", FolderVariant::Subfolders, std::move(copies),
                          L({"医院情報", "患者病名明細", "受診", "受診検査", "受診処置手術", "受診症状", "受診注射", "受診投薬",
                             "紹介状コメントリスト", "紹介状コメント区分", "年号リスト", "病名マスター", "要約"}));
    // This replaces the empty subfolder list that ClinicRow leaves, so MakeServerToolFolder
    // creates Template\背景 under the server tool folder.
    r.subfolders = L({"Template\\背景"});
    return r;
}

} // namespace

// The ini file is captured by value, so the settings lambda stays valid after this returns. The
// value written is the full path of item 0's server copy, or "" when the row has no copies,
// because Target guards its index.
ToolRow Rtn_SystemDbRow(const QString& key, const char* role, const QString& folder, FolderVariant variant,
                        std::vector<CopyItem> copies, const QString& ini, const QStringList& tables) {
    ToolRow r;
    r.key = key;
    r.role = S(role);
    r.serverFolderName = folder;
    r.variant = variant;
    r.copies = std::move(copies);
    r.settings = [ini](Run&, const Block& b) { return std::vector<IniWrite>{{ini, S("System"), S("SystemDB"), b.Target(0)}}; };
    r.tables = tables;
    return r;
}

QStringList Rtn_ClinicToolKeys() {
    // Each key is read from the toolnames accessor at every call.
    return {toolnames::ClinicCertificateTool().key, toolnames::VisitorRegisterTool().key, toolnames::PublicAssistanceTool().key};
}

std::vector<ToolRow> Rtn_MoreSetupRows() {
    using toolnames::ClinicCertificateTool;
    using toolnames::VisitorRegisterTool;
    // plainDb wraps a single database copied only while it is absent from the server.
    const auto plainDb = [](const QString& db) { return std::vector<CopyItem>{{db, CopyRule::WhenAbsent}}; };
    // The stock row (F-1-40) passes an empty table list, so RunBlock's link step is skipped for it
    // even with the link flag set.
    return {
        ReservationRow(),
        FluReservationRow(),
        CardIssueRow(),
        RehabPlanRow(),
        Rtn_SystemDbRow(S("F-1-3"), "妊娠歴", toolnames::PregnancyFolder(), FolderVariant::Plain, plainDb(toolnames::PregnancyToolDb()),
                    toolnames::PregnancyToolIni(), L({"受診症状"})),
        WaitingRow("F-1-6a", "待ち状況"),
        WaitingRow("S-2-4", "受付番号"),
        ExamGuideRow(),
        AddressBookRow(),
        Rtn_SystemDbRow(S("F-1-32"), "処方参照", toolnames::PrescriptionViewFolder(), FolderVariant::Plain,
                    plainDb(toolnames::PrescriptionViewToolDb()), toolnames::PrescriptionViewToolIni(),
                    L({"医院情報", "患者病名明細", "検査マザー", "受診検査", "受診処置手術", "受診症状血圧", "受診注射", "受診投薬",
                       "受付テーブル", "小児科_成長", "年号リスト", "薬マスター"})),
        Rtn_SystemDbRow(S("F-1-98"), "ミレル", toolnames::NoticeBarFolder(), FolderVariant::Plain, plainDb(toolnames::NoticeBarToolDb()),
                    toolnames::NoticeBarToolIni(),
                    L({"医院情報", "基本診療料リスト", "検査マスター", "受診", "受診基本診療", "受診検査", "受診処置手術", "受診注射",
                       "受診投薬", "処置手術マスター", "薬マスター"})),
        Rtn_SystemDbRow(S("F-1-36"), "紹介状", toolnames::LetterProgramFolder(), FolderVariant::TemplateTested,
                    WithTemplates(toolnames::LetterProgramDb(), {"Template\\診療情報提供書1.xls", "Template\\診療情報提供書2.xls",
                                                                 "Template\\封筒横.doc", "Template\\封筒縦.doc"}),
                    toolnames::LetterProgramIni(), LetterTables()),
        Rtn_SystemDbRow(S("F-1-37"), "診断書", toolnames::CertificateFolder(), FolderVariant::TemplateTested,
                    plainDb(toolnames::CertificateToolDb()), toolnames::CertificateToolIni(), LetterTables()),
        Rtn_SystemDbRow(S("F-1-40"), "在庫管理", toolnames::StockFolder(), FolderVariant::Plain, plainDb(toolnames::StockToolDb()),
                    toolnames::StockToolIni(), {}),
        FingerAuthRow(),
        ChangeMachineRow(),
        ClinicRow(ClinicCertificateTool(), "医院専用証明書", FolderVariant::TemplateTested,
                  WithTemplates(ClinicCertificateTool().db, {"Template\\証明書1.xls", "Template\\証明書2.xls", "Template\\証明書3.xls"}),
                  L({"医院情報", "患者マスター"})),
        ClinicRow(VisitorRegisterTool(), "来院者名簿", FolderVariant::TemplateTested,
                  WithTemplates(VisitorRegisterTool().db, {"Template\\来院者名簿.xls"}),
                  L({"医院情報", "患者マスター", "患者保険マスター", "患者包括マスター", "受診", "受診基本診療", "受診症状", "保険種類リスト"})),
        PublicAssistanceRow(),
    };
}

// The original name is tried first, then the migrated name. The card-issue row uses the result
// both to decide whether to pass its hook and as the migration source.
QString Rtn_ReservationListsSource(const QString& serverFolder) {
    const QString own = serverFolder + S("vek\\") + toolnames::OldSharedDb();
    if (plat::FileExists(own)) return own;
    const QString migrated = toolnames::MigratedName(own);
    if (plat::FileExists(migrated)) return migrated;
    return QString();
}

QString Rtn_SortNoExpression(const QString& idColumn) {
    // A numeric ID within the 16-bit range divided by 10, the remainder dropped; any other 99.
    const QString id = QLatin1Char('[') + idColumn + QLatin1Char(']');
    return S("IIF(IsNumeric(") + id + S("), IIF(Val(") + id + S(") >= -32768.5 And Val(") + id + S(") < 32767.5, CInt(") + id +
           S(") \\ 10, 99), 99)");
}

void Rtn_MigrateReservationLists(Run& run, const QString& key, plat::jet::Connection& cn) {
    const QString source = Rtn_ReservationListsSource(run.serverFolder);
    // With no old database under either name there is nothing to migrate, and nothing is reported.
    if (source.isEmpty()) return;
    // This final name is derived from the original name even when the source is the migrated one,
    // so both states end at the same name.
    const QString second = toolnames::SecondMigratedName(run.serverFolder + S("vek\\") + toolnames::OldSharedDb());
    // If the final name is taken, the rename after the commit could not succeed. The failure is
    // reported and both lists are left untouched.
    if (plat::PathExists(second)) {
        run.Fail(S("移行済みのファイルが既にあるため、予約コメントと予約時刻は移行しませんでした。") + QLatin1Char('\n') + source +
                     QLatin1Char('\n') + second,
                 SummaryLine(key, {source, second}));
        return;
    }
    // TablesOf lowercases names and returns an empty set when the source cannot be opened, hence
    // toLower below. An unreadable source links nothing.
    const QSet<QString> oldTables = TablesOf(source);
    const QString connect = ConnectString(source);
    const QStringList names = L({"_■予約コメントマスタ", "_■予約時刻マスタ"});
    // The flags record which links were made, so only those lists are replaced and only those
    // links dropped.
    bool linked[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        // A list the old database lacks, or a name taken in the tool database: that list stays.
        if (!oldTables.contains(names[i].toLower()) || cn.TableExists(names[i])) continue;
        try {
            // The link takes the source's own "_■" name, which keeps it apart from the tool's own
            // list of the same name without the prefix.
            cn.CreateLink(names[i], connect, names[i]);
            linked[i] = true;
        } catch (const plat::Error&) {
            linked[i] = false;
        }
    }
    // The lists are replaced together or not at all; the links go again either way.
    try {
        cn.BeginTrans();
    if (linked[0]) {
        cn.DaoExecute(S("Delete * From 予約コメントマスタ"));
        // Rows are inserted in old ID order, each with SortNo derived from its ID by
        // Rtn_SortNoExpression.
        cn.DaoExecute(S("Insert Into 予約コメントマスタ ( ResCommentTitle, ResComment1, ResComment2, ResComment3, SortNo )") +
                      S(" Select ResCommentTitle, ResComment1, ResComment2, ResComment3") + S(", ") +
                      Rtn_SortNoExpression(S("ResCommentID")) + S(" From _■予約コメントマスタ") + S(" Order By ResCommentID"));
    }
    if (linked[1]) {
        cn.DaoExecute(S("Delete * From 予約時刻マスタ"));
        cn.DaoExecute(S("Insert Into 予約時刻マスタ ( ResTime, SortNo )") + S(" Select ResTime") + S(", ") +
                      Rtn_SortNoExpression(S("ResTimeID")) + S(" From _■予約時刻マスタ") + S(" Order By ResTimeID"));
    }
        cn.CommitTrans();
    } catch (const plat::Error&) {
        // Rolling back restores both lists. The rethrow reaches LinkTables, which closes the
        // database and clears afterCommit, so the source is not renamed and the next run tries
        // again.
        cn.RollbackTrans();
        DropLinks(cn, names, linked);
        throw;
    }
    DropLinks(cn, names, linked);
    // LinkTables runs this only after the database is closed and held boxes are shown. It captures
    // run by reference, so the Run must outlive that call. A failed rename is reported, not
    // thrown.
    run.afterCommit.push_back([&run, key, source, second] {
        if (!plat::MoveFile(source, second))
            run.Fail(S("古いデータベースの名前を変更出来ませんでした。") + QLatin1Char('\n') + source + QLatin1Char('\n') + second,
                     SummaryLine(key, {source}));
    });
}

void Rtn_ChangeMachineLinks(Run& run, const QString& key, const QString& localDb, const QString& serverToolDb) {
    // Nothing is done without the link flag or when the tool folder has no local database.
    if (!run.linkFlag || !plat::FileExists(localDb)) return;
    // The local database opens with Shift held; the key is let go as soon as the open returns.
    run.openBracket = [](bool before) { plat::KeybdEvent(plat::VK_SHIFT, 0, before ? 0 : plat::KEYEVENTF_KEYUP, 0); };
    // The destructor clears the bracket on every exit, throws from LinkTables included, so no
    // later open is made with Shift held.
    struct Release {
        Run& r;
        ~Release() { r.openBracket = {}; }
    } release{run};
    LinkTables(run, key, localDb, QString(), L({"医院情報", "患者マスター", "受診"}), run.serverDb);
    // The second pass needs the server copy, which exists only once the WhenAbsent copy has been
    // made.
    if (!plat::FileExists(serverToolDb)) return;
    LinkTables(run, key, localDb, QString(),
               L({"_■tblBiko", "_■tblDatInformation", "_■tblShokuin", "_■レジ記録", "_■レジ記録日", "_■レジ受診処理済"}), serverToolDb);
}

const QStringList& Rtn_OptionsDbTables() {
    // These are the five tables linked into the options database from the server database.
    static const QStringList t = L({"患者マスター", "受診症状", "受診症状血圧", "受診症状検尿", "小児科_成長"});
    return t;
}

void Rtn_OptionsDbLinks(Run& run) {
    // Any other company gets no options-database links.
    if (gBar().gCompanyID != S("C000")) return;
    const QString db = Rtn_EnvDbFile();
    // If the rebuild does not produce the file, the open in LinkTables fails and raises a
    // SetupFailure.
    if (!plat::FileExists(db)) Rtn_EnvRebuild();
    // Whatever the link flag.
    LinkTables(run, S("C000"), db, QString(), Rtn_OptionsDbTables(), run.serverDb);
}

} // namespace setup
