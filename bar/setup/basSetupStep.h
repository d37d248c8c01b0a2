#pragma once
// The provisioning step of the clinic set-up: one runner over tool rows kept as data. A row
// names the tool key, its folder on the server and how that folder is made, the files it
// copies there and by which rule, the settings it writes (in order), the Dynamics tables
// linked into its database, and hooks for what is particular to a tool.
//
// What a block does, in order: installed check (and the row's further condition), server tool
// folder, copies, settings, the row's after-settings hook, the table-link step (drops and links
// of one database as one change, then the row's in-link hook), the row's after-link hook.
#include "platform/Error.h"
#include "platform/Jet.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

namespace setup {

// How a copy-list item is copied from the tool folder to the server tool folder.
enum class CopyRule {
    WhenAbsent,   // a file, copied only while the server has none (databases)
    WhenPresent,  // a file, copied whenever the tool folder has it (templates, read-me files)
    Folder,       // a folder with its content, copied only while the server has none
};
// How the server tool folder is made.
enum class FolderVariant {
    None,            // the tool has no server tool folder
    Plain,           // the folder itself
    WithTemplate,    // when the folder is missing: the folder and its "Template" subfolder
    TemplateTested,  // "Template" tested and made (with the folder)
    Subfolders,      // each of the row's subfolders tested and made (with the folder)
};

struct CopyItem {
    QString item;   // file name, "Template\<file>" or folder name
    CopyRule rule = CopyRule::WhenAbsent;
};

// One settings key: file is a name in the tool folder.
struct IniWrite {
    QString file;
    QString section;
    QString key;
    QString value;
};

struct Run;
struct Block;

struct ToolRow {
    QString key;
    QString role;
    QString serverFolderName;     // under <server folder>vek\; empty with FolderVariant::None
    FolderVariant variant = FolderVariant::None;
    QStringList subfolders;       // with FolderVariant::Subfolders, in the order made
    // Where item 0 lands at the server, when a reader of the bar names that path: the server tool
    // folder is then its folder (item 0 being its file name).
    std::function<QString(const QString& serverDb)> toolDbPath;
    std::vector<CopyItem> copies; // item 0 is the tool database when the tool has one
    // The settings keys in the order written (values may depend on the run's choices).
    std::function<std::vector<IniWrite>(Run&, const Block&)> settings;
    QStringList tables;           // Dynamics tables linked into the tool database
    bool withDbPassword = false;  // the tool database opens with DatabasePassword
    std::function<bool(const Run&)> condition;                       // further condition
    std::function<void(Run&, const Block&)> afterSettings;           // e.g. a desktop shortcut
    std::function<void(Run&, const Block&, plat::jet::Connection&)> inLinkStep;  // after the links
    std::function<bool(const Run&)> inLinkStepWanted;   // whether inLinkStep has work this run
    std::function<void(Run&, const Block&)> afterLinkStep;           // only when links were made
};

// A failure that ends the set-up: the tool key, the step and the path it concerns.
struct SetupFailure : std::runtime_error {
    SetupFailure(const QString& key, const QString& step, const QString& path, const QString& detail);
    QString key, step, path, detail;
    QString Text() const;
};

// Seams for tests: the file copies of the step (a failure can be injected).
struct StepHooks {
    std::function<bool(const QString& from, const QString& to, bool overwrite)> copyFile;
    std::function<bool(const QString& from, const QString& to)> copyFolder;
};
StepHooks& Hooks();   // DefaultHooks() unless a test changed them
// A file through plat::jet::CopyDatabase (raises plat::Error with the cause), a folder through
// plat::CopyFolder.
StepHooks DefaultHooks();

// The working values of one run of the set-up, prepared by the driver.
struct Run {
    QString clientDb;           // the client database path as typed
    QString serverDb;           // gSetting.ServerDB
    QString serverFolder;       // ends in "\"
    QString imageFilingFolder;  // the image filing system's database folder, or ""
    bool linkFlag = true;
    QStringList blocksRun;      // tool keys, in the order their blocks ran
    QStringList failures;       // one line per failure that did not end the set-up
    QSet<QString> serverTables; // lower-case names of the server database's tables
    bool serverTablesRead = false;
    bool cardCategoryKnown = true; // the image filing database has an insurance-card category

    // Called around each open of a database by the link step (true before, false after, also when
    // the open failed); empty for most tools.
    std::function<void(bool)> openBracket;

    // Actions that follow the current link step once its database is in place (a rename).
    std::vector<std::function<void()>> afterCommit;

    // Shows a box for a failure that lets the set-up go on, and keeps its line for the summary.
    // While a step holds a database open the box waits until it is closed.
    void Fail(const QString& boxText, const QString& summaryLine);
    int holding = 0;
    QStringList heldBoxes;
    // A step's hold on a database: boxes wait until the last hold is released.
    class Holding {
    public:
        explicit Holding(Run& run) : run_(run) { ++run_.holding; }
        ~Holding() { Release(); }
        Holding(const Holding&) = delete;
        Holding& operator=(const Holding&) = delete;
        void Release();

    private:
        Run& run_;
        bool on_ = true;
    };
    bool ServerHasTable(const QString& table);
};

// The values of one block.
struct Block {
    const ToolRow* row = nullptr;
    QString toolFolder;        // without a trailing "\"
    QString serverToolFolder;  // <server folder>vek\<name>\ ("" without one)
    QString Source(int i) const;
    QString Target(int i) const;
    QString ToolDb() const { return Target(0); }
    QString ToolFile(const QString& name) const;   // a file in the tool folder
};

// Runs one row; true when its tool was installed and the block ran. Throws SetupFailure.
bool RunBlock(Run& run, const ToolRow& row);
// The link step on a tool database: drops and links the tables in the database itself, opened
// shared, each table's drop and link in a transaction of its own (a link that fails leaves the
// table as it was), then runs inLinkStep. A table the source lacks keeps its object and is a
// failure. Boxes wait until the database is closed. Throws SetupFailure when the database does
// not open or a statement of inLinkStep cannot run. buildingPath: a fresh copy of the database
// being filled under a name of its own; the links are made in it and it is then renamed to
// dbPath (before the run's afterCommit actions). Messages name dbPath either way.
void LinkTables(Run& run, const QString& key, const QString& dbPath, const QString& password,
                const QStringList& tables, const QString& sourceDb,
                const std::function<void(plat::jet::Connection&)>& inLinkStep = {},
                const QString& buildingPath = QString());
// The cause of a failure as the clinic reads it ("disk full", "permission denied", "in use by
// <computer>") before the engine's own text; dbPath: the database concerned, if any.
QString CauseOf(const plat::Error& e, const QString& dbPath = QString());
// A line of the failures' summary: the tool key, then each database, table or file on its own line.
QString SummaryLine(const QString& key, const QStringList& parts);
// "MS Access;DATABASE=<path>;"
QString ConnectString(const QString& dbPath);
// Lower-case names of the tables of a database ("" password); empty when it does not open.
QSet<QString> TablesOf(const QString& dbPath);

} // namespace setup
