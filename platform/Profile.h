#pragma once
// Profile files as GetPrivateProfileStringA / WritePrivateProfileStringA treat them: cp932
// text with CRLF, sections and keys matched without regard to case, blanks around names and
// values trimmed, one pair of surrounding quotes stripped on read, values cut to the caller's
// buffer (254 bytes for 255) without splitting a double-byte character. A write creates the
// file, the section or the key in place and keeps every other line as it was; it goes through
// a temporary file and a rename, so a crash never leaves half a file.
#include "platform/Error.h"

#include <QString>
#include <QStringList>

namespace plat {

// GetPrivateProfileString(section, key, default, buffer of bufferSize bytes, file).
QString GetProfileString(const QString& winFile, const QString& section, const QString& key,
                         const QString& defaultValue = QString(), int bufferSize = 255);
// A profile file read once for many reads in a row: each answers as GetProfileString would have
// answered from the file as it stood when it was read (a missing file answers every default).
class ProfileReader {
public:
    explicit ProfileReader(const QString& winFile);
    QString Get(const QString& section, const QString& key, const QString& defaultValue = QString(),
                int bufferSize = 255) const;

private:
    bool read_ = false;
    QString text_;
};

// WritePrivateProfileString(section, key, value, file). Returns false on failure.
bool WriteProfileString(const QString& winFile, const QString& section, const QString& key, const QString& value);
// WritePrivateProfileString with a null value: removes the key.
bool DeleteProfileKey(const QString& winFile, const QString& section, const QString& key);
// WritePrivateProfileString with a null key: removes the section.
bool DeleteProfileSection(const QString& winFile, const QString& section);
// Why the last failed write of a profile or text file on this thread failed (Error 0 after a
// write that succeeded): 61 for a full disk, 70 when it may not be written, 75/76 for a bad path.
Error LastProfileWriteError();
// Key names of a section in file order.
QStringList ProfileKeys(const QString& winFile, const QString& section);

// A text file read line by line in cp932 (Line Input): CRLF, LF or CR end a line; a missing
// file gives ok=false.
QStringList ReadTextLines(const QString& winFile, bool* ok = nullptr);
// Writes the lines in cp932 with CRLF after each (Print #), through a temporary file.
bool WriteTextLines(const QString& winFile, const QStringList& lines);
// Whole file in cp932.
QString ReadTextFile(const QString& winFile, bool* ok = nullptr);
bool WriteTextFile(const QString& winFile, const QString& text);

} // namespace plat
