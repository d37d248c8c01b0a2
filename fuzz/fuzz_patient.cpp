// The patient file that the Access side writes, read as the bar's timer reads it: any content
// gives a patient, no patient or a retry, never a failure.
#include "FuzzRoot.h"
#include "bar/startup/basPatient.h"
#include "bar/startup/basType.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitRoot();
    const QString path = fuzz::PutFile(QStringLiteral("カルテ番号.ini"), fuzz::Bytes(data, size));
    const patient::PatientFile file = patient::PatientFile::Read(path);
    patient::PatientPanel panel;
    PatientRecord record;
    patient::ApplyPatientFile(file, panel, record);
    // A second read of the same file changes nothing.
    const patient::PatientPanel first = panel;
    const patient::Refresh again = patient::ApplyPatientFile(file, panel, record);
    if (again != patient::Refresh::Retry && !(panel == first)) __builtin_trap();
    patient::DoctorEntries(file);
    patient::SexCode(file.value(QStringLiteral("Patient.Info"), QStringLiteral("Sex")));
    patient::IsChartNumber(file.value(QStringLiteral("Patient.Info"), QStringLiteral("KarteNoBranch")));
    return 0;
}
