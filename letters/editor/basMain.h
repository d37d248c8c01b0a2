#pragma once
// Start-up of the referral-letter program, its settings, the links of the Dynamics tables it
// needs at start, the connection to the letter database and the fatal-error routine; and the
// program's shared state, in one struct that a test can reset.
#include "platform/Error.h"
#include "platform/Jet.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

namespace letters {

// Options of Zudodidaduze.ini [Option] and of Zudodidaduze-Server.ini [Option].
struct LetterOptions {
    short Elasticity = 0;
    short DoctorIndex = 0;
    short Suffix = 0;
    short NameOnly = 0;
    short ButtonTop = 0;
    short Honorific = 0;
    short DataShift = 0;
};

// The clinic codes of the installation (Zudodidaduze.ini [Install]); an empty code matches
// no clinic.
struct InstallCodes {
    QString SecondLayoutCode;
    QString ReplyTemplateCode;
    QString ChartNumberCellCode;
    QString LogoCode;
};

// The patient shown in the editor.
struct DynaPatient {
    long KarteNo = -1;
    QString Name, Kana, SexText, BirthText, Tel, Postal, Address, Job;
    long BaseNo = -1;
};

// The clinic record of Dynamics.
struct ClinicRecord {
    QString Name, Postal, Address, Tel, Fax, Code, Director, InsuranceSwitchDate;
};

// The current letter.
struct LetterRecord {
    QString PersonalID;
    QString IDate;
    short ReportTitle = 0;
    std::array<QString, 4> IInst{};    // 1..3
    std::array<QString, 8> IData{};    // 1..7
    short RenewUser = 0;
    QDateTime RenewDate;               // 0:00:00 (invalid) after a read
    QString PrevIDate;
    QString SignDoctor;
};

// The envelope being prepared (filled by the destination lists, read by the envelope output).
struct EnvelopeRecord {
    QString Inst, Dept, Addressee, Postal, Address1, Address2, Address3, Honorific;
};

struct VisitEntry {
    QString JDate;        // 受診日 as text, "" for Null
    long VisitCode = 0;   // 受診コード; 0 marks an empty slot
    long KarteNo = 0;     // カルテ番号
};

struct CommentKind {
    short Code = 0;
    QString Name;
};

struct SummaryEntry {
    long SummaryNo = 0;
    long KarteNo = 0;
    QString Text;
    QString Date;         // "0" when the database value is Null
};

// The clinic's referral-fee row of 基本診療料リスト (code 0: none found).
struct ReferralFee {
    long Code = 0;
    QString Name;
    QString Kind;
    float Points = 0;
    short Quantity = 0;
    float OldPoints = 0;
};

struct LetterState {
    QString gSystemDB;
    QString gMsgTitle;
    LetterOptions gLetterOptions;
    InstallCodes gInstall;
    QString gStartKarteNo;
    DynaPatient gDynaPatient;
    ClinicRecord gClinic;
    bool gReplyTemplate = false;
    LetterRecord gLetter;
    EnvelopeRecord gEnvelope;
    ReferralFee gReferralFee;

    // The family's visits (slots 1..50, newest first; slot 0 never used), comment kinds and
    // summaries (entries from 1), with their current entries.
    std::vector<VisitEntry> gVisits = std::vector<VisitEntry>(51);
    std::vector<CommentKind> gCommentKinds = std::vector<CommentKind>(1);
    std::vector<SummaryEntry> gSummaries = std::vector<SummaryEntry>(1);
    short gVisitIndex = 1;
    short gCommentIndex = 1;
    short gSummaryIndex = 1;
    bool gSuppressRowChange = false; // the editor selects a list row itself
    QString gFirstVisitDate;         // the family's oldest visit
    QString gPatientFirstVisitDate;  // the shown patient's own oldest visit
};

// The one instance; ResetLetterState() gives a fresh one (tests).
LetterState& gL();
void ResetLetterState();

// The start-up tables, in the order they are tested.
const QStringList& StartUpTables();

// Zudodidaduze.ini in the program's folder.
QString Rtn_LetterSettingsFile();
// Zudodidaduze-Server.ini in the letter database's folder.
QString Rtn_ServerOptionFile();
// Lumora.ini of the bar, reached from the program's folder.
QString Rtn_BarSettingsFile();

// The start procedure; returns the exit code. Runs the event loop when the editor is shown.
int Main();
// Every step of Main before the window: single instance, settings, letter database, links,
// start chart number. False when the program is to end; may end it at once.
bool Rtn_StartUp();
// The first steps of the start, which decide whether a window may show at all: single instance,
// settings, letter database present. Ends the program at once when one fails.
void Rtn_StartChecks();

void Rtn_ReadLetterSettings();
bool Rtn_CheckSystemDb();
void Rtn_LinkDynamicsTables();
// A new connection in cn opened on the letter database; false (no message) when it cannot
// be opened.
bool Rtn_SystemDbOpen(std::unique_ptr<plat::jet::Connection>& cn);
// The fatal-error box, then the program ends at once.
[[noreturn]] void Rtn_ErrorEnd(const plat::Error& e);
// A write the person asked for (action: "保存", "登録" …) that failed for a cause the person can
// act on (a full disk, access refused, the database held elsewhere): shows the cause and true;
// the caller has rolled back and closed its connection, and keeps what was typed. False for any
// other error, which the caller passes to Rtn_ErrorEnd.
bool Rtn_WriteFailed(const plat::Error& e, const QString& action, bool inputKept);
// The same, ending the program for any other error: for a catch that holds nothing any more.
void Rtn_WriteFailedOrEnd(const plat::Error& e, const QString& action, bool inputKept);

// A 16-bit integer from a settings text as the original's CInt reads it: "" is 0; a text that
// is no number throws plat::Error 13, one outside -32768..32767 plat::Error 6.
short ToShort(const QString& text);

} // namespace letters
