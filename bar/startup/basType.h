#pragma once
// Records the bar's modules pass between them.
#include <QString>
#include <array>
#include <vector>

// One patient as the patient file gives it (fifteen texts, slots numbered as the file's keys
// map to them). Every slot is an empty text while no patient is open.
struct PatientRecord {
    enum Slot {
        KarteNo = 0,        // chart number without the branch digit
        KarteNoBranch = 1,  // chart number with it
        Name = 2, Kana = 3, Age = 4,
        Sex = 5,            // code: "1" male, "2" female, "0" other
        JDate = 6, Birth = 7, Postal = 8, Address = 9, Tel = 10, Job = 11,
        Address1 = 12, Address2 = 13, JCode = 14,
        Count = 15
    };
    std::array<QString, Count> f;
    QString& operator[](int i) { return f[static_cast<size_t>(i)]; }
    const QString& operator[](int i) const { return f[static_cast<size_t>(i)]; }
    bool operator==(const PatientRecord& o) const { return f == o.f; }
    void clear() { f.fill(QString()); }
};

// Every value of Lumora.ini. Arrays are numbered from 1 as the keys are; slot 0 is unused.
struct BarSettings {
    QString ClientDB;
    QString ServerDB;
    short CSS = 0;
    short SingleCore = 0;
    short NotWindowTop = 0;
    short IOS = 0;
    short CheckUp = 0;
    short DataReflection = 1;
    short CROrderTab = 0;
    QString FilingFolder;
    QString FilingSourceFolder;
    std::array<QString, 10> UserProgram;            // 1..9
    std::array<short, 10> UserProgramPassChart{};   // 1..9
    std::array<QString, 11> UserFile;               // 1..10
    short OptimizeSingleCore = 0;
    short ExamGuideMaximize = 0;
    std::array<QString, 6> DrugCode;                // 1..5
    QString AddressListFolder;
    short Fcr3FileKind = 0;
    short Fcr3BirthFormat = 0;
    std::array<short, 4> PromechOption{};           // 1..3
    std::array<QString, 3> CaptureSet;              // 1..2
    short EcgNonClose = 0;
    short CrPattern = 0;
    short Fcr2Pattern = 0;
    short BarcodeVisit = 0;
    short BarcodeCheckIn = 0;
    QString AfterReflectProgram;
    QString NoticeBarDB;
};

// One enabled line of the tool list.
struct ToolRecord {
    QString Key;
    QString Caption;    // "@" stands for a line break
    QString Col3;       // default button colour, decimal; empty for the button face
    QString Company;
    int Placed = 0;     // 1 when the layout file names the key
};

// One row of the options table _■環境設定.
struct EnvOption {
    long ESeqNo = 0;
    QString EDetail;
    QString EDetail2;
    QString EValue;
    QString EKey;
};
