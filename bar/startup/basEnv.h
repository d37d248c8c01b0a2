#pragma once
// The options store of the extended edition: the table _■環境設定 of 環境設定.mdb in the bar's
// folder, loaded whole into gEnvOptions at start.
#include <QString>
#include <functional>

// 環境設定.mdb and its empty template 環境設定（空）.mdb in the bar's folder.
QString Rtn_EnvDbFile();
QString Rtn_EnvTemplateFile();

// Makes the empty template of the options database, as it is installed with the bar: a new
// database without tables (the rebuild imports every table into a copy of it). Raises
// plat::Error when the file exists or cannot be made.
void Rtn_CreateEnvTemplate(const QString& winPath);

// Fills gEnvOptions (company "C000" only), rebuilding the options database first when missing.
void Rtn_EnvLoad();
// Recreates the options database from its template and every "_■" table of the Dynamics client
// database (linked ones from the server database), then loads the store. Does nothing while
// no client database is configured or found. The new database is built under a hidden name
// beside the old one and takes its place only when complete, so a rebuild that is killed or
// meets a full or read-only disk leaves the old database (or none) and never a part of one.
// The store's load rebuilds a database that lacks the options table.
void Rtn_EnvRebuild();
// Tests: called with the name of each step of the rebuild as it is reached ("start", "copy",
// "copied", "import" before each table, "built", "removed", "renamed"); empty removes it.
void Rtn_SetEnvRebuildStepHook(std::function<void(const char*)> hook);
// The value of one option by key (exact) or sequence number (0 = none); keys beginning "pApp"
// read "-1" or "0" while options are loaded; "" while none are.
QString Rtn_GetEnv(const QString& key, long seqNo);
// Ends the bar with its message when the output-history database named by pAFinDbs is missing.
void Rtn_CheckFinDbs();
