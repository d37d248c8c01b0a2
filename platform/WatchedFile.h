#pragma once
// A file that another program keeps up to date and that is read again and again (the patient
// file, every second): its Windows path is mapped to the file system once, and each read is one
// open, one read and one close of the mapped file. When the mapped file is gone the path is
// mapped again, so a file written afresh under another spelling of its name is still found; while
// it stays missing, a look at its folder tells whether anything could have changed.
#include <QByteArray>
#include <QString>

namespace plat {

class WatchedFile {
public:
    enum class State { Missing, Unreadable, Read };

    explicit WatchedFile(QString winPath = QString());
    const QString& path() const { return win_; }
    void setPath(const QString& winPath);

    // Reads the whole file into *bytes. Missing: no ordinary file of that path (a folder never
    // counts); Unreadable: it exists but could not be read now; *bytes is then empty.
    State Read(QByteArray* bytes);

private:
    struct FolderStamp {
        bool valid = false;
        unsigned long long dev = 0, ino = 0;
        long long sec = 0, nsec = 0;
        bool operator==(const FolderStamp&) const = default;
    };
    State ReadMapped(QByteArray* bytes, bool* gone);
    FolderStamp Stamp() const;
    QString win_;
    QByteArray local_;       // the mapped path, empty until mapped
    FolderStamp missingIn_;  // the folder as it was when the file was last found missing
};

} // namespace plat
