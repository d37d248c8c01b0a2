/*
 * Maps tool keys to folder names under the system folder and checks whether a tool is installed by
 * testing for those folders. Two constant tables list the keys that share each folder, and each is
 * turned once into a hash map on first use. "S-0-" keys are looked up only in the device table,
 * "S-2-12" is chosen by gSetting.CheckUp, and any other key falls back to "Dummy".
 * Rtn_GetToolFolder builds the candidate paths and accepts the first that exists.
 */
#include "bar/startup/basToolKey.h"

#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"

#include <QHash>

namespace {

const QString kDummyFolder = QStringLiteral("Dummy");
const QString kHealthCheckFolder = QStringLiteral("HealthCheck");
const QString kHealthCheckAdminFolder = QStringLiteral("HealthCheckAdmin");
const QString kImageViewerShared = QStringLiteral("ImageViewer");

// The keys are one blank-separated literal so that the tables stay constexpr; BuildMap splits them
// at run time.
struct FolderEntry {
    const char* keys;     // the keys that share the folder, separated by blanks
    const char* folder;   // folder name under the system folder
};

// The tool family's folders. Keys on one line share one folder. "S-2-12" is chosen by
// gSetting.CheckUp and handled apart.
constexpr FolderEntry kFolders[] = {
    {"F-1-3", "PregnancyHistory"},
    {"F-1-6a F-1-6b", "WaitingStatus"},
    {"F-1-7", "ExamGuide"},
    {"F-1-8", "Guidance"},
    {"F-1-19a F-1-19b F-1-19c F-1-19d F-1-19e F-1-19f F-1-19g F-1-19h F-1-19i", "FrontDesk"},
    {"F-1-31", "AddressBook"},
    {"F-1-32", "PrescriptionViewer"},
    {"F-1-36", "Quellith"},
    {"F-1-37", "Certificate"},
    {"F-1-38 F-1-96 F-1-97", "Toravel"},
    {"F-1-39", "FamilyViewing"},
    {"F-1-40", "StockManagement"},
    {"F-1-95", "DiagnosisSwitch"},
    {"F-1-98", "Mirelle"},
    {"S-2-1a S-2-1b", "SchemaDrawing"},
    {"S-2-3a S-2-3b", "ConsultationCard"},
    {"S-2-4", "CheckInNumber"},
    {"S-2-5a S-2-5b", "Measurement\\Watcher"},
    {"S-2-5c", "Measurement\\Importer"},
    {"S-2-7", "FluReservation"},
    {"S-2-8", "Reservation"},
    {"S-2-14a", "CardReader"},
    {"S-2-14b", "CardGallery"},
    {"S-2-18a S-2-18b", "RehabPlan"},
    {"S-2-18c", "RehabFindings"},
    {"S-2-20 S-2-20a", "BarcodeCheckIn"},
    {"S-2-21", "DocumentManagement"},
    {"S-2-30", "MedicationGraph"},
    {"S-2-31", "FindingsSchema"},
    {"S-2-32", "DiagnosisMemo"},
    {"S-2-33", "LabelPrinting"},
    {"S-3-7a S-3-7c", "PaymentMachine"},
    {"S-3-7b", "PaymentMachineInpatient"},
    {"S-3-9a S-3-9b S-3-9c", "FingerAuth"},
    {"S-3-13", "ChangeMachine"},
    // Tools built for particular clinics.
    {"C-9-1", "ClinicCertificate"},
    {"C-9-2", "VisitorRegister"},
    {"C-9-3", "PublicAssistance"},
};

// The bar's own "S-0-" keys with a folder test: the first candidate of each.
constexpr FolderEntry kDeviceFolders[] = {
    {"S-0-201 S-0-201a", "HealthCheckAdmin"},
    {"S-0-203", "ImageViewer1"},
    {"S-0-203b", "ImageViewer2"},
    {"S-0-203c", "ImageViewer3"},
};

// Splits each keys text at blanks, skipping empty parts, and maps every key to the line's folder.
// For example, "F-1-6a F-1-6b" gives two entries, both "WaitingStatus". A key listed twice takes
// its later folder, because insert replaces the earlier one.
QHash<QString, QString> BuildMap(const FolderEntry* begin, const FolderEntry* end) {
    QHash<QString, QString> map;
    for (const FolderEntry* e = begin; e != end; ++e) {
        const QStringList keys = QString::fromUtf8(e->keys).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& k : keys) map.insert(k, QString::fromUtf8(e->folder));
    }
    return map;
}

const QHash<QString, QString>& ToolMap() {
    // Built on the first call only; later calls return the same map.
    static const QHash<QString, QString> map = BuildMap(std::begin(kFolders), std::end(kFolders));
    return map;
}

const QHash<QString, QString>& DeviceMap() {
    static const QHash<QString, QString> map = BuildMap(std::begin(kDeviceFolders), std::end(kDeviceFolders));
    return map;
}

// A key shorter than four characters yields its whole text, which never matches, so it is treated
// as a tool key.
bool IsDeviceKey(const QString& key) { return key.left(4) == QLatin1String("S-0-"); }
bool IsImageViewerKey(const QString& key) {
    return key == QLatin1String("S-0-203") || key == QLatin1String("S-0-203b") || key == QLatin1String("S-0-203c");
}

} // namespace

QString Rtn_ImageViewerSharedFolder() { return kImageViewerShared; }
QString Rtn_HealthCheckFolder() { return kHealthCheckFolder; }

QString Rtn_ToolFolderName(const QString& key) {
    // An "S-0-" key missing from the device table gives "", the default of value().
    if (IsDeviceKey(key)) return DeviceMap().value(key);
    if (key == QLatin1String("S-2-12"))
        return gBar().gSetting.CheckUp == 0 ? kHealthCheckFolder : kHealthCheckAdminFolder;
    return ToolMap().value(key, kDummyFolder);
}

bool Rtn_GetToolFolder(const QString& key, bool showMessage, QString* folder) {
    try {
        const QString& sys = gBar().gSystemFolder;
        // The folder name is appended with no separator added, as with the default root: "c:\vek\"
        // + "FrontDesk" gives "c:\vek\FrontDesk".
        const QString root = sys.isEmpty() ? QStringLiteral("c:\\vek\\") : sys;

        QStringList candidates;
        if (IsDeviceKey(key)) {
            const QString name = DeviceMap().value(key);
            if (name.isEmpty()) return true;   // a bar function: installed, folder untouched
            candidates << root + name;
            // The instance folder is tested first, so the shared "ImageViewer" folder is used only
            // when the instance's own folder is absent.
            if (IsImageViewerKey(key)) candidates << root + kImageViewerShared;
        } else {
            candidates << root + Rtn_ToolFolderName(key);
        }

        for (const QString& c : candidates) {
            if (plat::PathExists(c)) {
                if (folder) *folder = c;
                return true;
            }
        }
        if (showMessage)
            plat::MsgBox(QStringLiteral("ソフトウェアがインストールされていません。"), plat::vbExclamation,
                         common::g().gAppTitle);
        // Cleared so that a caller never keeps a path from an earlier call when the tool is
        // missing.
        if (folder) folder->clear();
        return false;
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
}
