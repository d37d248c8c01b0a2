#pragma once
// Settings files, computer name, special folders, starting files, the folder picker, keeping a
// window on top and the file test, for both programs.
#include "platform/Value.h"

#include <QString>

class QWidget;

// One value of a settings file; "" when the file, section or key is missing, or on any error.
// At most 254 bytes of cp932 are read, never half a double-byte character.
QString Rtn_GetIni(const QString& file, const QString& section, const QString& key);
// Writes one value; a failure is ignored.
void Rtn_WriteIni(const QString& file, const QString& section, const QString& key, const QString& value);
// This computer's name; a message and "" when it cannot be had.
QString Rtn_GetComputerName();
// kind 1: the documents folder; any other kind: the desktop. No trailing "\", "" on failure.
QString Rtn_GetSpecialFolder(short kind);
// Opens the file (an executable is started with the parameters' text) under the hourglass
// pointer; the handle of the started process, 0 when nothing was started. The caller owns it.
long Rtn_ShellExecute(const QString& file, const plat::Value& params = plat::Value());
// The folder picker; "" when cancelled. The owner is kept for the callers' sake only.
QString Rtn_BrowseFolder(long owner, const QString& title, const QString& initialFolder = QString());
// Keeps the window above all others, in its place and size, and activates it.
void Rtn_SetTopMost(QWidget* w);
// Name of the first ordinary file matching the path (wildcards allowed), "" when none or on error.
QString Rtn_Dir(const QString& path);
