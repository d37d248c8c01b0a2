#pragma once
// Tool keys: the key-to-folder table and the install check.
#include <QString>

// Folder name (directly under the system folder) of a tool key, as the installation of the
// tool family lays the folders out:
// - a key of the table: its folder name ("S-2-12" by gSetting.CheckUp);
// - "S-0-201", "S-0-201a": the health-check administration tool's folder;
// - "S-0-203", "S-0-203b", "S-0-203c": the key's own image-viewer instance folder (the shared
//   second candidate is Rtn_ImageViewerSharedFolder());
// - any other "S-0-" key: "" (no folder, installed without a test);
// - any other key: "Dummy".
QString Rtn_ToolFolderName(const QString& key);
// The image viewer's shared folder name ("ImageViewer"), the second candidate of the
// "S-0-203" keys.
QString Rtn_ImageViewerSharedFolder();
// The health-check tool's own folder (key "S-2-12" with CheckUp 0).
QString Rtn_HealthCheckFolder();

// The install check: true when the tool's folder exists under the system folder (or under
// "c:\vek\" while gSystemFolder is empty); folder receives its path without a trailing "\"
// ("" when not installed; untouched for an "S-0-" key without a folder test). Shows
// "ソフトウェアがインストールされていません。" when showMessage is true and the tool is not installed.
bool Rtn_GetToolFolder(const QString& key, bool showMessage, QString* folder = nullptr);
