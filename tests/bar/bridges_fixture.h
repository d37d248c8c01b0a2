/*
 * Sets up the patient-output tests: each test starts with company "C000", a fixed password and
 * clock, a reset intake and a history database under c:\dev\hist\. Opt inserts or updates one
 * environment option, and Switch, Folder and AllTargets are built on it. Run SetUp first, then
 * switch targets on, then fill gOutPatients with Patients. After the run, HistoryRows, ToolRows,
 * Delivered and HiddenLeft read back what was written. PatientNeedles and ExpectedFile give the
 * bytes to look for or compare against.
 */
#pragma once
// The patient output on a temporary drive root: the options store of company "C000" with
// every device folder and tool database under c:\dev\, the tool databases built, the sample
// patients of the expected device files, a fixed clock.
#include "bar/bridges/basHanei.h"
#include "bar/startup/basPublic.h"
#include "fixtures/ToolDbs.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "startup_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <map>
#include <QFile>

namespace bridges_test {

// What marks a patient (chart c, without its branch digit) in each file target's bytes: "ecg"
// is ECG 2's files, "ecg1" ECG 1's lines.
inline const std::map<QString, QByteArray (*)(int)>& PatientNeedles() {
    // The map is built once, on the first call. Each capture-less lambda turns into a function
    // pointer that maps a chart number to its byte pattern. For example, "j1" with c = 1234 gives
    // a newline, then "1234" in quotes, then a comma and an opening quote. The "fcr2" pattern is
    // "1", then nineteen spaces, then the number and a space, so it matches a fixed-width field.
    static const std::map<QString, QByteArray (*)(int)> n = {
        {QStringLiteral("j1"), [](int c) { return "\n\"" + QByteArray::number(c) + "\",\""; }},
        {QStringLiteral("ecg"), [](int c) { return "\n" + QByteArray::number(c) + ",\xD2\xB2"; }},
        {QStringLiteral("ecg1"), [](int c) { return "\n" + QByteArray::number(c) + ",\""; }},
        {QStringLiteral("ecg3"), [](int c) { return "\n" + QByteArray::number(c) + ",\""; }},
        {QStringLiteral("cr"), [](int c) { return "\n" + QByteArray::number(c) + ","; }},
        {QStringLiteral("pacs"), [](int c) { return ";" + QByteArray::number(c) + ";\xD2\xB2"; }},
        {QStringLiteral("fcrg"), [](int c) { return "<Patient.ID>" + QByteArray::number(c) + "<"; }},
        {QStringLiteral("fcr2"), [](int c) { return "1" + QByteArray(19, ' ') + QByteArray::number(c) + " "; }},
        {QStringLiteral("fcr3"), [](int c) { return "\n" + QByteArray::number(c) + ","; }},
        {QStringLiteral("newcr1"), [](int c) { return "\n" + QByteArray::number(c) + ","; }},
        {QStringLiteral("soft1"), [](int c) { return "\n" + QByteArray::number(c) + ","; }},
    };
    // Returns a reference to the static map, so callers share one instance and never copy it.
    return n;
}

inline QByteArray ExpectedFile(const char* name) {
    QFile f(QStringLiteral(LUMORA_FIXTURE_DIR "/devices/") + QString::fromUtf8(name));
    // If the expected file can't be opened, this returns a visible placeholder instead of empty
    // bytes, so a comparison against real output fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing fixture>");
}

inline PatientRecord Patient(const char* k, const char* kb, const char* name, const char* kana, const char* sex,
                             const char* birth, const char* postal = "", const char* a1 = "", const char* a2 = "",
                             const char* tel = "") {
    PatientRecord p;
    p[PatientRecord::KarteNo] = QString::fromUtf8(k);
    p[PatientRecord::KarteNoBranch] = QString::fromUtf8(kb);
    p[PatientRecord::Name] = QString::fromUtf8(name);
    p[PatientRecord::Kana] = QString::fromUtf8(kana);
    p[PatientRecord::Sex] = QString::fromUtf8(sex);
    p[PatientRecord::Birth] = QString::fromUtf8(birth);
    p[PatientRecord::Postal] = QString::fromUtf8(postal);
    p[PatientRecord::Address1] = QString::fromUtf8(a1);
    p[PatientRecord::Address2] = QString::fromUtf8(a2);
    // Address is always Address1 followed by Address2. For PatientA that is "東京都渋谷区神宮前1-2-3" +
    // "ルミナビル5F". The defaulted arguments leave the postal, address and telephone fields empty.
    p[PatientRecord::Address] = p[PatientRecord::Address1] + p[PatientRecord::Address2];
    p[PatientRecord::Tel] = QString::fromUtf8(tel);
    return p;
}

// The patients of the expected files: A with everything, B without birth date (sex 0, "&"
// and "<>"), C past every cut with a 令和 birth date and characters of cp932's own, D with an
// empty sex code.
inline PatientRecord PatientA() {
    return Patient("1234", "12345", "山田 太郎", "ﾔﾏﾀﾞ ﾀﾛｳ", "1", "1950/01/02", "150-0001", "東京都渋谷区神宮前1-2-3",
                   "ルミナビル5F", "03-1234-5678");
}
inline PatientRecord PatientB() { return Patient("56", "567", "R&D <研究>", "ｱｰﾙ&ﾃﾞｨｰ", "0", ""); }
inline PatientRecord PatientC() {
    return Patient("7", "78",
                   "髙橋～①一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十",
                   "ﾀｶﾊｼｱｲｳｴｵｶｷｸｹｺｱｲｳｴｵｶｷｸｹｺｱｲｳｴｵｶｷｸｹｺ", "2", "2020/05/01", "100-0005",
                   "東京都千代田区丸の内一丁目二番三号ルミナタワー北館１２３４５６号室", "", "090-0000-1111");
}
inline PatientRecord PatientD() { return Patient("9", "90", "ﾃｽﾄ", "ﾃｽﾄ", "", ""); }

constexpr const char* kPassword = "test-db-pw";

class OutputFixture : public startup_test::BarFixture {
protected:
    // Builds a Windows-style path under c:\dev\; for example, Dev("hist\\DynL0010.mdb") gives
    // c:\dev\hist\DynL0010.mdb.
    static QString Dev(const char* sub) { return QStringLiteral("c:\\dev\\") + QString::fromUtf8(sub); }

    void SetUp() override {
        BarFixture::SetUp();
        BarState& b = gBar();
        b.gCompanyID = QStringLiteral("C000");
        b.gDbPassword = QString::fromLatin1(kPassword);
        // The fixed time 2026-12-14 09:08:07 makes time-named outputs predictable, such as the
        // PACS file 20261214090807.inpatient that the intake tests expect.
        bridges::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(9, 8, 7)); });
        bridges::ResetIntake();
        // The history database is created first, and only then is pAFinDbs pointed at its path.
        fixtures::CreateFinDb(Dev("hist\\DynL0010.mdb"), QString::fromLatin1(kPassword));
        Opt("pAFinDbs", Dev("hist\\DynL0010.mdb"));
        Opt("pCnnStringBase1", QStringLiteral(";PWD="));
        Opt("pCnnStringBase2", QStringLiteral(";PWD="));
    }
    void TearDown() override {
        // Undoes SetUp's clock and intake state before the base TearDown runs, so the next test
        // starts from the real clock.
        bridges::SetClock({});
        bridges::ResetIntake();
        BarFixture::TearDown();
    }

    // Updates the first option whose key matches, or appends a new one. A later call therefore
    // overrides an earlier one, for example Switch(key, false) after AllTargets.
    void Opt(const char* key, const QString& value) {
        auto& opts = gBar().gEnvOptions;
        for (EnvOption& o : opts)
            if (o.EKey == QString::fromUtf8(key)) {
                o.EValue = value;
                return;
            }
        EnvOption o;
        o.EKey = QString::fromUtf8(key);
        o.EValue = value;
        opts.push_back(o);
    }
    // Stores the literal strings "TRUE" or "FALSE", not a boolean.
    void Switch(const char* key, bool on = true) { Opt(key, on ? QStringLiteral("TRUE") : QStringLiteral("FALSE")); }

    // A target switched on with its folder made.
    void Folder(const char* option, const char* sub) {
        plat::CreateFolder(Dev(sub));
        // The folder option gets a trailing backslash, for example c:\dev\j1\.
        Opt(option, Dev(sub) + QLatin1Char('\\'));
    }
    // Each tool database is created before its option points at it. The reservation database is
    // created without a password, matching ToolRows' withPassword = false. pAppElectroDiogram2 is
    // switched on without a folder option of its own. The newcr2 folder is made but is not among
    // kTargetFolders.
    void AllTargets() {
        fixtures::CreatePersonalDb(Dev("inspect\\Inspect.mdb"), QString::fromLatin1(kPassword));
        fixtures::CreateReservationDb(Dev("yoyaku\\Yoyaku.mdb"));
        fixtures::CreatePersonalDb(Dev("image\\Image.mdb"), QString::fromLatin1(kPassword));
        fixtures::CreateFitnessDb(Dev("fit\\Fit.mdb"), QString::fromLatin1(kPassword));
        Switch("pAppInspect");
        Opt("pADBInspect", Dev("inspect\\Inspect.mdb"));
        Switch("pAppReservation");
        Opt("pADBReservation", Dev("yoyaku\\Yoyaku.mdb"));
        Switch("pAppImageViewer");
        Opt("pADBImageViewer", Dev("image\\Image.mdb"));
        Switch("pAppFitness");
        Opt("pADBFitness", Dev("fit\\Fit.mdb"));
        Switch("pAppJ1");
        Folder("pAFolderJ1", "j1");
        Opt("pFileJ1Prefix", QStringLiteral("J1_"));
        Switch("pAppElectroDiogram");
        Folder("pAFolderEDiogram", "ecg");
        Opt("pFileEDiogram", QStringLiteral("ECG"));
        Switch("pAppElectroDiogram3");
        Folder("pAFolderEDiogram3", "ecg3");
        Opt("pFileEDiogram3", QStringLiteral("E3_"));
        Switch("pAppElectroDiogram2");
        Switch("pAppCR");
        Folder("pAFolderCR", "cr");
        Switch("pAppPACS");
        Folder("pAFolderPACS", "pacs");
        Switch("pAppFCR");
        Folder("pAFolderFCRKanja", "fcrg");
        Switch("pAppFCR2");
        Folder("pAFolderFCR2", "fcr2");
        Switch("pAppFCR3");
        Folder("pAFolderFCR3", "fcr3");
        Switch("pAppNewCR1xxx");
        Folder("pAFolderNewCR1", "newcr1");
        Switch("pAppNewCR2");
        Folder("pAFolderNewCR2", "newcr2");
        Switch("pAppSoft1");
        Folder("pAFolderSoft1", "soft1");
    }

    void Patients(std::initializer_list<PatientRecord> list) {
        auto& out = gBar().gOutPatients;
        // Slot 0 is an empty record and the patients start at index 1, which is the layout the
        // tests read back.
        out.assign(1, PatientRecord{});
        out.insert(out.end(), list);
    }

    // Names of the ordinary files of a device folder.
    QStringList Files(const char* sub) const { return plat::ListDir(Dev(sub) + QStringLiteral("\\*")); }

    // Opens a fresh connection for each call, so it counts whatever has been committed to
    // tblMasFinPatient so far.
    long HistoryRows() {
        plat::jet::Connection cn;
        cn.OpenPath(Dev("hist\\DynL0010.mdb"), QString::fromLatin1(kPassword));
        auto rs = cn.OpenRecordset(QStringLiteral("Select * From tblMasFinPatient"));
        return rs->RecordCount();
    }
    int HistoryRowsOf(int chart) {
        plat::jet::Connection cn;
        cn.OpenPath(Dev("hist\\DynL0010.mdb"), QString::fromLatin1(kPassword));
        // The chart number is placed unquoted into the SQL, so it must be numeric.
        auto rs = cn.OpenRecordset(QStringLiteral("Select * From tblMasFinPatient Where KarteNo = %1").arg(chart));
        return static_cast<int>(rs->RecordCount());
    }

    // The rows of a tool database's patient table.
    long ToolRows(const char* db, const char* table, bool withPassword = true) {
        plat::jet::Connection cn;
        // With withPassword false the database is opened with an empty password.
        cn.OpenPath(Dev(db), withPassword ? QString::fromLatin1(kPassword) : QString());
        return cn.OpenRecordset(QStringLiteral("Select * From ") + QString::fromLatin1(table))->RecordCount();
    }

    // The folders of the file targets (ECG 1's lines lie in ECG 2's folder, as ECG.CSV).
    static constexpr const char* kTargetFolders[] = {"j1", "ecg", "ecg3", "cr", "pacs", "fcrg", "fcr2", "fcr3", "newcr1", "soft1"};
    // The bytes of every target, each file begun on a line of its own.
    std::map<QString, QByteArray> Delivered() {
        std::map<QString, QByteArray> out;
        for (const char* f : kTargetFolders) {
            for (const QString& n : plat::ListDir(Dev(f) + QStringLiteral("\\*"))) {
                QString target = QString::fromUtf8(f);
                // In the ecg folder, the file ECG.CSV is filed under "ecg1" and every other file
                // under "ecg". The other folders use their own name as the key.
                if (target == QLatin1String("ecg")) target = n == QLatin1String("ECG.CSV") ? QStringLiteral("ecg1") : QStringLiteral("ecg");
                // Every file's bytes are preceded by '\n', so a needle that starts with a newline
                // also matches a file's first line. Files sharing a key are concatenated.
                out[target] += '\n' + env->readBytes(Dev(f) + QLatin1Char('\\') + n);
            }
        }
        return out;
    }
    // Hidden files left in the device folders (stages, temporaries).
    QStringList HiddenLeft() {
        QStringList out;
        for (const char* f : kTargetFolders) {
            // QDir::Hidden is needed for dot-files to be listed. Only names starting with '.' are
            // reported, each as "folder/name".
            QDirIterator it(plat::ToLocal(Dev(f)), QDir::Files | QDir::Hidden);
            while (it.hasNext()) {
                const QString n = QFileInfo(it.next()).fileName();
                if (n.startsWith(QLatin1Char('.'))) out << QString::fromUtf8(f) + QLatin1Char('/') + n;
            }
        }
        return out;
    }
};

} // namespace bridges_test
