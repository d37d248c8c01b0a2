#pragma once
// The patient file カルテ番号.ini in the bar's folder and the bar's copy of the patient it names.
// The file is kept up to date by a program outside the system and may be caught in the middle
// of a rewrite, so every refresh reads it once, whole, and works on that one snapshot.
#include "bar/startup/basType.h"
#include "platform/WatchedFile.h"

#include <QString>
#include <array>
#include <initializer_list>
#include <vector>

namespace patient {

// The bar's folder, "\" and "カルテ番号.ini".
QString PatientFilePath();

// One read of the patient file: its sections and keys as the settings-file functions give them
// (names matched without regard to case, blanks trimmed, one pair of quotes stripped, a value cut
// at 254 bytes of cp932).
class PatientFile {
public:
    enum class State { Missing, Unreadable, Read };

    static PatientFile Read(const QString& winPath);
    static PatientFile FromText(const QString& text);   // a file that was read
    static PatientFile FromBytes(plat::WatchedFile::State state, const QByteArray& bytes);
    // The same, into this record, keeping the room of its lists.
    void Assign(plat::WatchedFile::State state, const QByteArray& bytes);

    State state() const { return state_; }
    bool has(QStringView section, QStringView key) const;

    // Names of keys asked for together (see views): no two of them the same without regard to
    // case.
    class Keys {
    public:
        Keys(std::initializer_list<QStringView> names);
        size_t size() const { return names_.size(); }

    private:
        friend class PatientFile;
        std::vector<QStringView> names_;   // (texts that outlive the set: literals)
        std::vector<quint32> tags_;
        size_t named_ = 0;   // names that are not empty (an empty one is never found)
    };
    // A key as views gives it: whether the section has it, and its value as view() gives it.
    struct Found {
        bool has = false;
        QStringView value;
    };
    // Every key of keys in section at once, in one pass over the section: out[i] for keys' i-th
    // name, the same as has() and view() would give it.
    void views(QStringView section, const Keys& keys, Found* out) const;
    // "" when the section or key is missing.
    QString value(QStringView section, QStringView key) const;
    // The same, as a view into this record, uncut: valid while the record is unchanged.
    QStringView view(QStringView section, QStringView key) const;

private:
    // A place in text_.
    struct Range {
        qsizetype at, length;
    };
    struct Entry {
        quint32 tag;    // what a key of another length or other ends is told apart by (0: none)
        Range key, value;
    };
    struct Section {
        Range name;
        size_t first, end;   // its entries in entries_
    };
    void Parse(QString text);
    void Parse();   // text_ and raw_
    // Reads lines from resume_ on: to the end, or up to the second section when firstSectionOnly.
    void ParseLines(bool firstSectionOnly) const;
    // Decodes the next part of raw_ into text_: through the next line that begins with "[" (a
    // section's, perhaps); false when every byte is decoded.
    bool DecodeMore() const;
    int SectionIndex(QStringView section) const;   // -1: no such section
    const Entry* find(QStringView section, QStringView key) const;

    State state_ = State::Missing;
    // The file's bytes, decoded into text_ as far as the lines read need them (the doctors'
    // section only when it is asked for). text_ has room for all of them from the start, so
    // that a view into it stays valid while more is decoded.
    QByteArray raw_;
    mutable qsizetype decodedTo_ = 0;
    mutable QString text_;
    mutable std::vector<Section> sections_;   // each name once, in file order
    mutable std::vector<Entry> entries_;
    mutable qsizetype resume_ = -1;   // where the lines not read yet begin; -1 when all are read
};

// The patient file as the bar's patient timer reads it every second: its path mapped once, one
// read of the whole file, and a file that is byte for byte the one read last time known as such
// without decoding it again.
class PatientFileReader {
public:
    explicit PatientFileReader(const QString& winPath = QString()) : file_(winPath) {}
    const QString& path() const { return file_.path(); }
    // Reads the file; *same tells that it holds exactly what the last read found.
    const PatientFile& Read(bool* same);

private:
    plat::WatchedFile file_;
    QByteArray bytes_, last_;
    plat::WatchedFile::State lastState_ = plat::WatchedFile::State::Missing;
    bool haveLast_ = false;
    PatientFile parsed_;
};

// What the patient panel shows: the no-patient state is a value of its own (the message panel
// over the patient panel), and lblInfo(0..5) hold the texts of the value labels.
struct PatientPanel {
    bool noPatient = true;
    std::array<QString, 6> info;
    bool operator==(const PatientPanel&) const = default;
};

enum class Refresh {
    Unchanged,   // the same patient: nothing touched
    Filled,      // another patient: panel and record replaced
    NoPatient,   // no patient open (no file, Status other than "1", a chart number that is not digits)
    Retry,       // unreadable or inconsistent (caught mid-rewrite): the shown patient is kept
};

// One refresh of the panel and the record from a snapshot of the patient file.
Refresh ApplyPatientFile(const PatientFile& file, PatientPanel& panel, PatientRecord& record);

// The sex code of the record: "1" for "男性" or "男", "2" for "女性" or "女", "0" otherwise.
QString SexCode(const QString& sex);

// A chart number as the file gives it: ASCII digits only, fitting 32 bits.
bool IsChartNumber(const QString& text);

// The doctor list of the barcode panel: an empty entry (item data 0), then "n　:　name" for each
// non-empty key n of section Doctor (1 to 20), item data n.
struct DoctorEntry {
    QString text;
    int itemData = 0;
    bool operator==(const DoctorEntry&) const = default;
};
std::vector<DoctorEntry> DoctorEntries(const PatientFile& file);

// The KarteViewerNo value for an old chart number: "0" below 10, else the number without its
// last digit.
QString KarteViewerNoText(long oldKarteNo);

} // namespace patient

// The old chart number that the memo of 患者包括マスター in the Dynamics server database gives
// after "旧NO:" for the chart number (with its branch digit); the argument itself when the server
// database is not configured, the patient has no row or the memo no marker.
long Rtn_ReadOldKarteNo(long karteNo);
