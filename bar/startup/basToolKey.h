#pragma once
// Tool keys: the key-to-folder table and the install check.
#include <QString>

// Folder name (under the system folder) of a tool key; "" when the key maps to no folder.
QString Rtn_ToolFolderName(const QString& key);
// The install check: true when the tool's folder exists; folder receives its path without a
// trailing "\" (or "" when not installed). Shows "ソフトウェアがインストールされていません。" when
// showMessage is true and the tool is not installed.
bool Rtn_GetToolFolder(const QString& key, bool showMessage, QString* folder = nullptr);
