/*
 * Describes each tool the set-up provisions as a ToolRow: its key and role, its server folder and
 * the files to copy, the ini values to write, the tables to link, and hooks that run inside or
 * after the link step. These rows and those of Rtn_MoreSetupRows are gathered into one map built
 * on first use. Rtn_SetupBlocks fixes a 27-slot order and binds each slot to RunBlock on its row,
 * or to the clinic tools or the options-database links. Most settings switch on whether an image
 * filing folder was found. With one, tools point at the shared filing database; without one, at
 * their own copies.
 */
#include "bar/setup/basSetupRows.h"

#include "bar/setup/basToolNames.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basRead.h"
#include "common/basDbcn.h"
#include "common/basExcel.h"
#include "common/basFunction.h"
#include "platform/Cp932.h"
#include "platform/Error.h"
#include "platform/Paths.h"

#include <map>

namespace setup {

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }
// L points to Rtn_NameList, so the table lists below read as short literals.
constexpr auto L = &Rtn_NameList;

bool Filing(const Run& run) { return !run.imageFilingFolder.isEmpty(); }
// The folder text and the database name are joined as they stand, with no separator added.
QString FilingDbPath(const Run& run) { return run.imageFilingFolder + toolnames::ImageFilingDb(); }

// The image viewer's settings of a tool that keeps one in its own folder.
std::vector<IniWrite> ViewerSettings(const Run& run, const Block& b) {
    const QString ini = toolnames::ImageFilingToolIni();
    if (Filing(run))
        return {{ini, S("Connection"), S("DBPath"), run.imageFilingFolder},
                {ini, S("Connection"), S("PassWord"), Rtn_EncodeCharCodes(gBar().gDbPassword)}};
    return {{ini, S("Connection"), S("DBPath"), b.serverToolFolder}, {ini, S("Connection"), S("PassWord"), S("%0")}};
}

// Whether the image filing database holds an insurance-card category (then the bar's reader
// fills gCardGroupID and gCardCategoryID from it).
bool HasInsuranceCategory(const QString& key, const QString& imageDb) {
    // A database that will not open ends the set-up as a SetupFailure. A failed query closes the
    // connection first and carries its error text. The answer is true when the query returns at
    // least one row.
    std::unique_ptr<plat::jet::Connection> cn;
    if (!Rtn_DbOpenByKind(cn, kImageFilingDb, imageDb, gBar().gDbPassword))
        throw SetupFailure(key, S("画像データベースを開く"), imageDb, QString());
    try {
        auto rs = cn->OpenRecordset(S("Select GroupID From tblMasCategory Where (CategoryName = '保険証')"));
        const bool found = !rs->EOF_();
        rs->Close();
        Rtn_DbClose(cn);
        return found;
    } catch (const plat::Error& e) {
        Rtn_DbClose(cn);
        throw SetupFailure(key, S("保険証の分類の読み込み"), imageDb, e.text());
    }
}

// --- Card-reader and image tools ------------------------------------------------------------

ToolRow CardReaderRow() {
    ToolRow r;
    r.key = S("S-2-14a");
    r.role = S("保険証読み取り");
    r.serverFolderName = toolnames::CardReaderFolder();
    r.variant = FolderVariant::Plain;
    r.copies = {{toolnames::CardReaderToolDb(), CopyRule::WhenAbsent},
                {toolnames::ImageFilingDb(), CopyRule::WhenAbsent},
                {S("img"), CopyRule::Folder}};
    r.settings = [](Run& run, const Block& b) {
        const QString ini = toolnames::CardReaderToolIni();
        // CardReaderDB always points at the reader's own target; FilingDB and UseFilingSystem
        // depend on the filing folder.
        std::vector<IniWrite> w{{ini, S("System"), S("CardReaderDB"), b.Target(0)}};
        if (Filing(run)) {
            w.push_back({ini, S("System"), S("UseFilingSystem"), S("1")});
            w.push_back({ini, S("System"), S("FilingDB"), FilingDbPath(run)});
        } else {
            w.push_back({ini, S("System"), S("UseFilingSystem"), S("0")});
            w.push_back({ini, S("System"), S("FilingDB"), b.Target(1)});
        }
        for (IniWrite& v : ViewerSettings(run, b)) w.push_back(v);
        const QString imp = toolnames::CardImageImportIni();
        if (Filing(run)) {
            // The category check runs during the settings step and its result stays in
            // run.cardCategoryKnown. Rtn_CardReaderOptionRows later reads it to decide whether
            // rows 156 and 157 are written, so the settings step must run first.
            run.cardCategoryKnown = HasInsuranceCategory(b.row->key, FilingDbPath(run));
            if (run.cardCategoryKnown) {
                Rtn_ReadInsuranceCardCategory(FilingDbPath(run));
                w.push_back({imp, S("Section1"), S("GroupID"), QString::number(gBar().gCardGroupID)});
                w.push_back({imp, S("Section1"), S("CategoryID"), QString::number(gBar().gCardCategoryID)});
            } else {
                // A missing category is recorded as a failure and the set-up goes on. In that case
                // no GroupID or CategoryID is written to the import settings.
                run.Fail(S("画像ファイリングのデータベースに保険証の分類がありません。") + QLatin1Char('\n') +
                             S("保険証の分類の設定は変更していません。") + QLatin1Char('\n') + FilingDbPath(run),
                         SummaryLine(b.row->key, {FilingDbPath(run), S("tblMasCategory")}));
            }
        } else {
            // Without filing, group and category are both written as 1.
            w.push_back({imp, S("Section1"), S("GroupID"), S("1")});
            w.push_back({imp, S("Section1"), S("CategoryID"), S("1")});
        }
        return w;
    };
    r.afterSettings = [](Run&, const Block& b) {
        // The sample scans that come with the tool; a missing or locked file is passed over.
        for (const char* name : {"ScanData_1.jpg", "ScanData_2.jpg"})
            plat::DeleteFile(b.toolFolder + S("\\保険証データ\\") + S(name));
    };
    r.tables = L({"患者マスター", "患者家族歴", "患者既往症", "患者既往予防情報", "患者術前情報", "患者属性追加", "患者他院情報",
                  "患者病名明細", "患者保険マスター", "患者保険証確認", "患者包括マスター", "患者連絡先", "検査結果タイトル",
                  "検査項目", "検査予定変更", "国保保険者リスト", "社保保険者リスト", "受診メモ", "受付テーブル", "職業T",
                  "続柄リスト", "法別リスト", "本人家族リスト", "郵便番号マスタ", "医院情報"});
    r.inLinkStep = [](Run& run, const Block& b, plat::jet::Connection& cn) { Rtn_MigrateOldSharedDb(run, b.row->key, cn); };
    // The migration inside the link step is wanted only while the old shared database is still in
    // the server folder's vek subfolder.
    r.inLinkStepWanted = [](const Run& run) {
        return plat::FileExists(run.serverFolder + S("vek\\") + toolnames::OldSharedDb());
    };
    // Passes Target(0) and Target(1) as the reader database that holds the option rows and the own
    // image database that row 162 may point at.
    r.afterLinkStep = [](Run& run, const Block& b) { Rtn_CardReaderOptionRows(run, b.row->key, b.Target(0), b.Target(1)); };
    return r;
}

ToolRow CardGalleryRow() {
    ToolRow r;
    r.key = S("S-2-14b");
    r.role = S("保険証画像一覧");
    r.serverFolderName = toolnames::CardReaderFolder();
    r.variant = FolderVariant::Plain;
    r.copies = {{toolnames::ImageFilingDb(), CopyRule::WhenAbsent}};
    r.settings = [](Run&, const Block& b) {
        return std::vector<IniWrite>{{toolnames::CardGalleryToolIni(), S("System"), S("FilingDB"), b.Target(0)}};
    };
    return r;
}

ToolRow SchemaDrawRow() {
    ToolRow r;
    r.key = S("S-2-1a");
    r.role = S("シェーマ描画");
    r.serverFolderName = toolnames::SchemaDrawFolder();
    r.variant = FolderVariant::Plain;
    r.copies = {{toolnames::ImageFilingDb(), CopyRule::WhenAbsent}, {S("img"), CopyRule::Folder}, {S("templates"), CopyRule::Folder}};
    r.settings = [](Run& run, const Block& b) {
        const QString ini = toolnames::SchemaDrawToolIni();
        std::vector<IniWrite> w;
        if (Filing(run)) {
            w.push_back({ini, S("System"), S("FilingDB"), FilingDbPath(run)});
            w.push_back({ini, S("System"), S("UseFilingSystem"), S("1")});
        } else {
            w.push_back({ini, S("System"), S("FilingDB"), b.Target(0)});
            w.push_back({ini, S("System"), S("UseFilingSystem"), S("0")});
        }
        for (IniWrite& v : ViewerSettings(run, b)) w.push_back(v);
        return w;
    };
    r.afterSettings = [](Run&, const Block& b) { Rtn_CreateDesktopShortcut(b.serverToolFolder + S("templates\\")); };
    return r;
}

ToolRow SchemaViewRow() {
    ToolRow r;
    r.key = S("S-2-31");
    r.role = S("所見参照シェーマ");
    // This row has no server folder or copies, only ini values. Without filing, SchemaDB is the
    // image filing database in the schema-drawing tool's folder under vek.
    r.settings = [](Run& run, const Block&) {
        const QString ini = toolnames::SchemaViewToolIni();
        std::vector<IniWrite> w{{ini, S("System"), S("DynamicsDB"), run.serverDb}};
        if (Filing(run)) {
            w.push_back({ini, S("System"), S("SchemaDB"), FilingDbPath(run)});
            w.push_back({ini, S("System"), S("SchemaDBPwd"), S("1")});
        } else {
            w.push_back({ini, S("System"), S("SchemaDB"),
                         run.serverFolder + S("vek\\") + toolnames::SchemaDrawFolder() + QLatin1Char('\\') + toolnames::ImageFilingDb()});
            w.push_back({ini, S("System"), S("SchemaDBPwd"), S("0")});
        }
        return w;
    };
    return r;
}

// --- Measurement, health-check, guidance and front-desk tools ---------------------------------

ToolRow MeasureWatchRow() {
    ToolRow r;
    r.key = S("S-2-5a");
    r.role = S("測定監視");
    r.serverFolderName = toolnames::MeasureFolder();
    r.variant = FolderVariant::Plain;
    r.copies = {{toolnames::MeasureToolDb(), CopyRule::WhenAbsent}};
    r.settings = [](Run&, const Block& b) {
        return std::vector<IniWrite>{{toolnames::MeasureWatchToolIni(), S("Option"), S("MeasureDB"), b.Target(0)}};
    };
    r.tables = L({"医院情報", "患者マスター", "患者保険マスター", "受診", "受診症状", "受診症状血圧", "受付テーブル", "小児科_成長"});
    return r;
}

ToolRow MeasureImportRow() {
    ToolRow r;
    r.key = S("S-2-5c");
    r.role = S("測定取り込み");
    r.settings = [](Run& run, const Block&) {
        return std::vector<IniWrite>{{toolnames::MeasureImportToolIni(), S("Dynamics"), S("File"), run.clientDb}};
    };
    return r;
}

ToolRow HealthCheckRow() {
    ToolRow r;
    r.key = S("S-2-12");
    r.role = S("健康診断");
    r.serverFolderName = toolnames::HealthCheckFolder();
    r.variant = FolderVariant::WithTemplate;
    r.copies = {{toolnames::HealthCheckToolDb(), CopyRule::WhenAbsent},
                {S("Template\\P健康診断1.xls"), CopyRule::WhenPresent},
                {S("Template\\P健康診断2.xls"), CopyRule::WhenPresent},
                {S("Template\\P健康診断3.xls"), CopyRule::WhenPresent},
                {S("Template\\P健診結果異常者リスト.xls"), CopyRule::WhenPresent},
                {S("Template\\所属一覧.xls"), CopyRule::WhenPresent},
                {S("Template\\団体一覧.xls"), CopyRule::WhenPresent}};
    r.settings = [](Run& run, const Block& b) {
        const QString ini = toolnames::HealthCheckToolIni();
        const QString db = b.Target(0);
        // DBPath gets the folder of the target, with its trailing backslash: a target of
        // "A\B\x.mdb" gives "A\B\".
        return std::vector<IniWrite>{{ini, S("Connection"), S("DBPath"), db.left(db.lastIndexOf(QLatin1Char('\\')) + 1)},
                                     {ini, S("Connection"), S("DynamicsDB"), run.serverDb}};
    };
    r.tables = L({"医院情報", "患者マスター", "検査マスター", "検査新データ", "受診", "受診検査", "受診症状血圧", "受診症状検尿",
                  "小児科_成長"});
    r.withDbPassword = true;
    // The condition holds only while gSetting.CheckUp is 0.
    r.condition = [](const Run&) { return gBar().gSetting.CheckUp == 0; };
    return r;
}

ToolRow SystemDbRow(const char* key, const char* role, const QString& folder, const QString& db, const QString& ini,
                    const QStringList& tables) {
    // Every row made here uses the TemplateTested folder variant and copies its one database only
    // when it is absent.
    return Rtn_SystemDbRow(S(key), role, folder, FolderVariant::TemplateTested, {{db, CopyRule::WhenAbsent}}, ini, tables);
}

const std::map<QString, ToolRow>& Rows() {
    // Built once, on the first call. emplace keeps the first row of each key, so a row from
    // Rtn_MoreSetupRows whose key is already listed here is dropped.
    static const std::map<QString, ToolRow> rows = [] {
        std::map<QString, ToolRow> m;
        for (ToolRow r : {CardReaderRow(), CardGalleryRow(), SchemaDrawRow(), SchemaViewRow(), MeasureWatchRow(),
                          MeasureImportRow(), HealthCheckRow(),
                          SystemDbRow("F-1-8", "指導箋", toolnames::GuidanceFolder(), toolnames::GuidanceToolDb(),
                                      toolnames::GuidanceToolIni(), L({"医院情報", "患者マスター"})),
                          SystemDbRow("F-1-19a", "受付", toolnames::FrontDeskFolder(), toolnames::FrontDeskToolDb(),
                                      toolnames::FrontDeskToolIni(),
                                      L({"医院情報", "医師リスト", "患者マスター", "患者保険マスター", "受診", "受診症状", "受診投薬",
                                         "受付テーブル", "診療メモリスト"}))})
            m.emplace(r.key, std::move(r));
        for (ToolRow& r : Rtn_MoreSetupRows()) m.emplace(r.key, std::move(r));
        return m;
    }();
    return rows;
}

} // namespace

QStringList Rtn_NameList(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) out << S(n);
    return out;
}

// map::at throws std::out_of_range for a key that has no row.
const ToolRow& Rtn_SetupRow(const QString& key) { return Rows().at(key); }

const std::vector<BlockSlot>& Rtn_SetupBlocks() {
    static const std::vector<BlockSlot> blocks = [] {
        // Tools in the order their blocks run. A tool gets its block from its row in Rows(); the
        // 26th block runs the tools built for particular clinics, the 27th the options-database links.
        const std::pair<const char*, const char*> order[] = {
            {"S-2-14a", "保険証読み取り"}, {"S-2-14b", "保険証画像一覧"}, {"S-2-5a", "測定監視"},
            {"S-2-5c", "測定取り込み"},   {"S-2-12", "健康診断"},        {"S-2-8", "予約"},
            {"S-2-7", "インフルエンザ予約"}, {"S-2-3a", "診察券発行"},   {"S-2-18a", "リハビリ計画"},
            {"F-1-3", "妊娠歴"},          {"F-1-6a", "待ち状況"},        {"S-2-4", "受付番号"},
            {"F-1-7", "検査のご案内"},    {"F-1-31", "住所録"},          {"F-1-32", "処方参照"},
            {"S-2-1a", "シェーマ描画"},   {"S-2-31", "所見参照シェーマ"}, {"F-1-8", "指導箋"},
            {"F-1-19a", "受付"},          {"F-1-36", "紹介状"},          {"F-1-37", "診断書"},
            {"F-1-40", "在庫管理"},       {"S-3-9a", "指紋認証"},        {"S-3-13", "自動釣銭機"},
            {"F-1-98", "ミレル"},         {"", "医院専用ツール"},        {"", "環境設定データベースのリンク"},
        };
        std::vector<BlockSlot> v;
        int n = 0;
        for (const auto& [key, tool] : order) {
            BlockSlot s;
            // Slots are numbered from 1 in list order, which is how the last two slots are
            // recognised as 26 and 27.
            s.order = ++n;
            s.key = S(key);
            s.tool = S(tool);
            if (Rows().count(s.key)) {
                // The pointer into the static map stays valid because that map is never changed
                // after it is built.
                const ToolRow* row = &Rows().at(s.key);
                s.run = [row](Run& run) { RunBlock(run, *row); };
            } else if (n == 26) {
                s.run = [](Run& run) {
                    // Each clinic key must have a row in Rows(); an unknown key makes at throw.
                    for (const QString& k : Rtn_ClinicToolKeys()) RunBlock(run, Rows().at(k));
                };
            } else if (n == 27) {
                s.run = [](Run& run) { Rtn_OptionsDbLinks(run); };
            }
            v.push_back(s);
        }
        return v;
    }();
    return blocks;
}

// The result is "%" and the text's length, then "%" and the CP932 code of each character, and
// finally every minus becomes "F". "AB" gives "%2%65%66". A double-byte code of 0x8000 (32768)
// becomes -32768 and is written "%F32768". The length counts UTF-16 units.
QString Rtn_EncodeCharCodes(const QString& text) {
    QString out = QLatin1Char('%') + QString::number(text.size());
    for (const QChar c : text) {
        int code = plat::cp932::CharCode(c);
        if (code > 0x7FFF) code -= 0x10000;   // a double-byte code as the signed value Asc gives
        out += QLatin1Char('%') + QString::number(code);
    }
    return out.replace(QLatin1Char('-'), QLatin1Char('F'));
}

void Rtn_CardReaderOptionRows(Run& run, const QString& key, const QString& cardReaderDb, const QString& ownImageDb) {
    const bool filing = Filing(run);
    struct OptionRow {
        int seq;
        QString value;
        bool needsCategory;
    };
    // Without filing the values are 155 = -1, 156 = 1, 157 = 1, 162 = the own image database and
    // 163 = 0. With filing, 156 and 157 take the card group and category, and only those two
    // depend on the category having been found.
    const OptionRow rows[] = {
        {155, filing ? S("0") : S("-1"), false},
        {156, filing ? QString::number(gBar().gCardGroupID) : S("1"), filing},
        {157, filing ? QString::number(gBar().gCardCategoryID) : S("1"), filing},
        {162, filing ? FilingDbPath(run) : ownImageDb, false},
        {163, filing ? S("-1") : S("0"), false},
    };
    plat::jet::Connection cn;
    try {
        cn.OpenDatabase(cardReaderDb);
        // All updates run in one transaction. Any error rolls them back and becomes a SetupFailure
        // that interrupts the set-up.
        cn.BeginTrans();
        for (const OptionRow& r : rows) {
            // With filing and no insurance-card category, rows 156 and 157 keep their stored
            // values.
            if (r.needsCategory && !run.cardCategoryKnown) continue;
            cn.DaoExecute(S("Update 環境設定マスタ Set ") + S(" EValue = ") + Rtn_SqlText(plat::Value(r.value)) +
                          S(" Where (ESeqNo = ") + QString::number(r.seq) + QLatin1Char(')'));
        }
        cn.CommitTrans();
        cn.Close();
    } catch (const plat::Error& e) {
        cn.RollbackTrans();
        cn.Close();
        throw SetupFailure(key, S("オプションの書き込み"), cardReaderDb, e.text());
    }
}

// Drops only the tables whose linked flag is set; a drop that fails is passed over.
void DropLinks(plat::jet::Connection& cn, const QStringList& names, const bool* linked) {
    for (int i = 0; i < names.size(); ++i)
        if (linked[i]) {
            try {
                cn.DropTable(names[i]);
            } catch (const plat::Error&) {
                // already gone
            }
        }
}

void Rtn_MigrateOldSharedDb(Run& run, const QString& key, plat::jet::Connection& cn) {
    const QString old = run.serverFolder + S("vek\\") + toolnames::OldSharedDb();
    if (!plat::FileExists(old)) return;
    // Migrated under its own name even when a file of the migrated name is there already: only
    // the rename then fails (silently), and the next run migrates it again.
    const QString migrated = toolnames::MigratedName(old);
    // Table names are looked up in oldTables in lowercase form.
    const QSet<QString> oldTables = TablesOf(old);
    const QString connect = ConnectString(old);
    const QStringList names = L({"_■環境設定", "_■補正文字マスタ"});
    bool linked[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        const QString& t = names[i];
        // A missing table or a failed link is recorded as a failure and the other table is still
        // tried. Only tables whose linked flag is set take part in the statements below.
        if (!oldTables.contains(t.toLower())) {
            run.Fail(S("古いデータベースにテーブルがありません。") + QLatin1Char('\n') + old + QLatin1Char('\n') + t,
                     SummaryLine(key, {old, t}));
            continue;
        }
        try {
            cn.CreateLink(t, connect, t);
            linked[i] = true;
        } catch (const plat::Error& e) {
            run.Fail(e.text() + QLatin1Char('\n') + S("データベース: ") + old + QLatin1Char('\n') + S("テーブル: ") + t,
                     SummaryLine(key, {old, t}));
        }
    }
    // The two statements land together or not at all; the links go again either way.
    try {
        cn.BeginTrans();
        // Copies each stored value onto the row of 環境設定マスタ with the same ESeqNo, except number
        // 150.
        if (linked[0])
            cn.DaoExecute(S("Update _■環境設定 Inner Join 環境設定マスタ") + S(" On [_■環境設定].ESeqNo = 環境設定マスタ.ESeqNo Set") +
                          S(" 環境設定マスタ.EValue = [_■環境設定].[EValue]") + S(" Where ([_■環境設定].ESeqNo <> 150)"));
        // Appends the old correction rows to whatever the table already holds; nothing is
        // replaced.
        if (linked[1])
            cn.DaoExecute(S("Insert Into 補正文字マスタ ( 補正前文字, 補正後文字, 補正対象 )") + S(" Select 補正前文字, 補正後文字, 補正対象") +
                          S(" From _■補正文字マスタ"));
        cn.CommitTrans();
    } catch (const plat::Error&) {
        // After a rollback the links are dropped, and the original plat::Error goes on to the
        // caller unchanged.
        cn.RollbackTrans();
        DropLinks(cn, names, linked);
        throw;
    }
    DropLinks(cn, names, linked);
    // The move of the old file to its migrated name is queued on run.afterCommit rather than done
    // here.
    run.afterCommit.push_back([old, migrated] { plat::MoveFile(old, migrated); });
}

} // namespace setup
