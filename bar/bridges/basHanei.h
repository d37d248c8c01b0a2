#pragma once
// Patient output to the outside systems, the linkage-folder intake and the examination orders.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "bar/bridges/StagedDelivery.h"
#include "bar/startup/basType.h"

// One whole pass of the linkage-folder intake (the bar drives it in steps, below). Each file
// is taken on its own: it is taken once it is complete (the same size and time at two passes,
// no other handle open on it), its patients go out once and it is removed; a file that is no
// linkage file, or whose patients a target refuses three times, is moved into the folder of
// refused files beside the linkage folder with its reason, and the bar says so once.
void Rtn_LinkFolderIntake();
// The pass in steps of about budgetMs of work: the bar's five-second timer starts a pass and
// calls again, after its window's events, while this returns true (work of the pass remains).
bool Rtn_LinkFolderIntakeStep(qint64 budgetMs);
// A step while a box or a window of a press waits for a person: it leaves the press's patients
// as they were, holds nothing when it returns, and waits while anything else holds a transaction.
bool Rtn_LinkFolderIntakeStepDuringPress(qint64 budgetMs);
// Does what remains of a pass in progress.
void Rtn_LinkFolderIntakeFinish();
// A pass in progress keeps the database rows it holds between its steps: called before anything
// else of the bar uses the tool databases or the output history.
void Rtn_LinkFolderIntakeCommitHeld();
// Ends a pass in progress as the bar closes: one that delivers is finished, one that has not
// begun its delivery is dropped (its files go back into the folder).
void Rtn_LinkFolderIntakeStop();
// Registers the bar's linkage folder in the Dynamics client database's table of outside-system
// links, once, after a clinic has been set up.
void Rtn_LinkFolderRegister();
// Writes gOutPatients (entries 1..n) to every enabled outside system; mode 1, 4 or 9. True when
// the run went through to its end (every file finished, the history kept).
bool Rtn_PatientOutput(int mode);
// gOptionCnn1/gOptionCnn2 from the options pCnnStringBase1/2 and the installation's password.
bool Rtn_ConnectStringBuild();
// The DAO connect strings of the password-protected tool databases (never shown).
extern QString gOptionCnn1;
extern QString gOptionCnn2;

// The writers that make a file of their own for gOutPatient. Rtn_WriteJ1 gives False when its
// file cannot be created; the others raise plat::Error.
bool Rtn_WriteJ1();
bool Rtn_WriteEDiogram2();
bool Rtn_WriteCR();

// Radiography orders for the patient in gOutPatient.
void Rtn_FCROrder();
void Rtn_NewCR1Order();
void Rtn_NewCR2Order();
void Rtn_CXDIOrder();
// The orders without menus; False when the chart number is wrong or the user declines.
bool Rtn_FCROrderWrite();
bool Rtn_NewCR1OrderWrite();

namespace bridges {
// The linkage folder as the intake reads it and as it is registered in Dynamics.
inline const QString kLinkFolder = QStringLiteral("c:\\vek\\Toravel\\ダイナミクス他社連携\\");
inline const QString kLinkFolderRegistered = QStringLiteral("C:\\vek\\Toravel\\ダイナミクス他社連携");
// The clock of file names, history rows and the intake's retry wait; tests set it (an empty
// function returns to the system clock).
QDateTime Now();
void SetClock(std::function<QDateTime()> clock);
// Forgets what the intake knows of earlier passes, as a new start does: the next pass sweeps
// the device folders again (tests).
void ResetIntake();
// The folder of refused linkage files, beside the linkage folder.
inline const QString kRefusedFolder = QStringLiteral("c:\\vek\\Toravel\\ダイナミクス他社連携（取込不可）\\");
// Tests: asked before a linkage file is taken out of the folder; false fails as a file that
// cannot be removed does. An empty function removes it.
void SetIntakeRemoveHook(std::function<bool(const QString& winPath)> hook);
// Tests: called at the end of each pass that read patients, with them (entry 0 unused), before
// the pass lets them go. An empty function removes it.
void SetIntakePatientsHook(std::function<void(const std::vector<PatientRecord>& patients)> hook);

// The patients of one linkage file in gOutPatients (entries first to last).
struct OutputGroup {
    size_t first = 0;
    size_t last = 0;
    bool refused = false;
    QString reason;   // the target's failure message and the error, when refused
    QString name;     // the linkage file
};
// A patient output of mode 4 in steps: a group whose patient fails is taken back (its lines and
// files; the rows of the tool databases kept at the end of an earlier step stay) and the run
// goes on with the next group. A failure of a target ends the run, and nothing it staged
// reaches a device.
class SteppedOutput {
public:
    // journal: the record to keep (its path and held files set), or one without a path.
    SteppedOutput(std::vector<OutputGroup> groups, Journal journal);
    // The delivery a journal records, to be finished (patients: those of its held files; staged:
    // the stages of its run, StagesOfRun, and appendLocal: the local path of the file its ECG 1
    // lines go into, looked up off the window's thread).
    static std::unique_ptr<SteppedOutput> Resume(Journal journal, std::vector<PatientRecord> patients,
                                                 std::vector<Staged> staged, QString appendLocal);
    ~SteppedOutput();
    SteppedOutput(const SteppedOutput&) = delete;
    SteppedOutput& operator=(const SteppedOutput&) = delete;
    // About budgetMs of work (a negative budget: to the end); true when the run has ended.
    bool Step(qint64 budgetMs);
    bool ok() const;   // the run went through to its end
    bool delivering() const;   // the run reached its delivery (to be finished, never repeated)
    // Why the record of the delivery could not be written ("" when it was, or was not tried):
    // the run then removed its stages and failed.
    QString recordFailure() const;
    Journal& journal();
    const std::vector<OutputGroup>& groups() const;
    int count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
} // namespace bridges
