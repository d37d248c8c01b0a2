#pragma once
// The bar's process-wide values, in one place so that a test can reset them.
#include "bar/startup/basType.h"
#include "platform/Jet.h"

#include <QString>
#include <array>
#include <memory>
#include <vector>

// One reservation of the reservation tool: date, time and remark as its database gives them.
struct ReservationRecord {
    QString YDate;
    QString YJikan;
    QString Bikou;
};

struct BarState {
    // Start-up (Main) — gAppTitle, gWindowFile and gComputerName live in common::g().
    QString gSetModeFile;
    QString gMyDocuments;         // with a trailing "\"
    QString gAccessPath;
    BarSettings gSetting;
    // The database password of the password-protected tool databases: a setting of the
    // installation, never built into the program, never shown or logged.
    QString gDbPassword;

    // Layout file.
    QString gCompanyID;
    QString gSystemFolder;        // ends with "\"; empty before the first load of the bar window

    // Clinic record and tool database readers.
    QString gClinicCode;
    QString gClinicName;
    QString gClinicTel;
    short gCardGroupID = 0;
    short gCardCategoryID = 0;
    // The latest reservation of each class 10, 20 … 50 at entries 1 to 5 (entry 0 unused).
    std::array<ReservationRecord, 6> gReservations{};

    // Options store: entry 0 is an empty entry; size 1 means nothing loaded.
    std::vector<EnvOption> gEnvOptions{EnvOption{}};

    // Patients.
    PatientRecord gPatient;
    std::vector<PatientRecord> gOutPatients{PatientRecord{}};   // entry 0 never read
    PatientRecord gOutPatient;

    // Launcher: slots 181..250 at index slot-181.
    std::array<long, 70> gProcessIds{};
    std::array<long, 70> gProcessHandles{};

    // The Mirelle watch.
    bool gNoticeBarActive = false;

    // The tool whose options the per-tool settings dialog shows: its key and its caption from
    // the tool list without "@" ("" when the list lacks the key). Set by the layout editor.
    struct CurrentTool {
        QString Key;
        QString Caption;
    } gCurrentTool;
    // The hand-over between the layout editor and the button name dialog.
    struct NameEdit {
        QString Key;
        QString Caption;          // line breaks as "\n"
        QString DefaultCaption;   // the tool list's caption, "@" as "\n"; "" when the key is not listed
        long Color = 0;           // 0x00BBGGRR or a system colour
        bool Changed = false;
    } gNameEdit;
    // The layout editor's tool list handed to the chart-number change (entry 0 empty).
    std::vector<ToolRecord> gToolTable;
};

// The one instance; ResetBarState() gives a fresh one (tests).
BarState& gBar();
void ResetBarState();
