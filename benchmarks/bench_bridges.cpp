// The patient output and the linkage-folder intake.
//  - The intake of 10,000 patient lines in 100 files, up to finished files and database rows,
//    driven in steps as the bar drives it, with every outside system switched on and with
//    the output history alone, beside its floor: the same files and rows written plainly
//    (BM_IntakeFloor). Goal: every target within 1.5 times the floor; no step (the time the
//    window does not answer) of 100 ms or more; a press of the output button in the middle of
//    the pass served within a second (press_ms); 100,000 lines about ten times 10,000, as its
//    floor grows (BM_IntakeFloor100k: the file system's own share of the growth). The folders of the files made per patient fill
//    with thousands of new files within one pass; the platform layer keeps a folder's names
//    and follows its changes rather than listing it for each new file.
//  - A tick on an empty linkage folder: well under 1 ms.
//  - Every device line layout for 10,000 patients, built and encoded: well under 100 ms.
#include "bar/bridges/basDeviceLine.h"
#include "bar/bridges/basHanei.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "fixtures/ToolDbs.h"
#include "platform/AppExit.h"
#include "platform/Cp932.h"
#include "platform/Dialogs.h"
#include "platform/HiddenFiles.h"
#include "platform/Memory.h"
#include "platform/Paths.h"
#include "platform/jet/JetInternal.h"

#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>

namespace {

using bench::SilentDialogs;

QString S(const char* s) { return QString::fromUtf8(s); }

void Opt(const QString& key, const QString& value) {
    EnvOption o;
    o.EKey = key;
    o.EValue = value;
    gBar().gEnvOptions.push_back(o);
}

// Every target on, into folders and databases under c:\dev\.
void AllTargetsOn(bool perPatientFiles = true) {
    ResetBarState();
    BarState& b = gBar();
    b.gCompanyID = S("C000");
    b.gDbPassword = S("bench-pw");
    const auto folder = [](const char* name) {
        const QString f = S("c:\\dev\\") + S(name) + S("\\");
        plat::CreateFolder(f);
        return f;
    };
    plat::CreateFolder(S("c:\\dev\\db"));   // the databases' share
    fixtures::CreateFinDb(S("c:\\dev\\db\\DynL0010.mdb"), b.gDbPassword);
    fixtures::CreatePersonalDb(S("c:\\dev\\db\\Inspect.mdb"), b.gDbPassword);
    fixtures::CreatePersonalDb(S("c:\\dev\\db\\Image.mdb"), b.gDbPassword);
    fixtures::CreateFitnessDb(S("c:\\dev\\db\\Fit.mdb"), b.gDbPassword);
    fixtures::CreateReservationDb(S("c:\\dev\\db\\Yoyaku.mdb"));
    Opt(S("pAFinDbs"), S("c:\\dev\\db\\DynL0010.mdb"));
    Opt(S("pCnnStringBase1"), S(";PWD="));
    for (const char* k : {"pAppInspect", "pAppReservation", "pAppImageViewer", "pAppFitness", "pAppElectroDiogram",
                          "pAppElectroDiogram3", "pAppPACS", "pAppFCR", "pAppFCR2", "pAppFCR3", "pAppNewCR1xxx", "pAppNewCR2",
                          "pAppSoft1"})
        Opt(S(k), S("TRUE"));
    for (const char* k : {"pAppJ1", "pAppElectroDiogram2", "pAppCR"}) Opt(S(k), perPatientFiles ? S("TRUE") : S("FALSE"));
    Opt(S("pADBInspect"), S("c:\\dev\\db\\Inspect.mdb"));
    Opt(S("pADBReservation"), S("c:\\dev\\db\\Yoyaku.mdb"));
    Opt(S("pADBImageViewer"), S("c:\\dev\\db\\Image.mdb"));
    Opt(S("pADBFitness"), S("c:\\dev\\db\\Fit.mdb"));
    Opt(S("pAFolderJ1"), folder("j1"));
    Opt(S("pAFolderEDiogram"), folder("ecg"));
    Opt(S("pFileEDiogram"), S("ECG"));
    Opt(S("pAFolderEDiogram3"), folder("ecg3"));
    Opt(S("pAFolderCR"), folder("cr"));
    Opt(S("pAFolderPACS"), folder("pacs"));
    Opt(S("pAFolderFCRKanja"), folder("fcrg"));
    Opt(S("pAFolderFCR2"), folder("fcr2"));
    Opt(S("pAFolderFCR3"), folder("fcr3"));
    Opt(S("pAFolderNewCR1"), folder("newcr1"));
    Opt(S("pAFolderNewCR2"), folder("newcr2"));
    Opt(S("pAFolderSoft1"), folder("soft1"));
}

// Only the output history: the intake's own work and the history rows.
void HistoryOnly() {
    ResetBarState();
    BarState& b = gBar();
    b.gCompanyID = S("C000");
    b.gDbPassword = S("bench-pw");
    plat::CreateFolder(S("c:\\dev\\db"));
    fixtures::CreateFinDb(S("c:\\dev\\db\\DynL0010.mdb"), b.gDbPassword);
    Opt(S("pAFinDbs"), S("c:\\dev\\db\\DynL0010.mdb"));
    Opt(S("pCnnStringBase1"), S(";PWD="));
}

void DropLinkFiles(int files, int linesPerFile) {
    int chart = 10;
    for (int f = 0; f < files; ++f) {
        QString text;
        for (int l = 0; l < linesPerFile; ++l, ++chart)
            text += QStringLiteral("%1,山田 太郎%1,ﾔﾏﾀﾞ ﾀﾛｳ,%2,1950/01/02,150-0001,東京都渋谷区神宮前1-2-3,ルミナビル5F,03-1234-5678\r\n")
                        .arg(chart * 10 + 1)
                        .arg(1 + chart % 2);
        const QString local = plat::ToLocal(bridges::kLinkFolder + QStringLiteral("DYNA%1.csv").arg(f, 4, 10, QLatin1Char('0')));
        QFile out(local);
        out.open(QIODevice::WriteOnly);
        out.write(plat::cp932::Encode(text));
        out.flush();
        out.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime);
    }
}

// The intake as the bar drives it: a pass starts at each five-second tick (the first looks
// at the files, the second takes them) and works in steps of 40 ms of work, the window's
// events running between them. Reports the longest step (the longest time the window does not
// answer) and, when pressAtStep is set, the time a press of the output button takes when it
// comes in the middle of the pass: the rest of the step under way (at most the longest step)
// and its own output, which runs between two steps of the pass.
struct StepTimes {
    double longest = 0;
    double press = 0;
};
StepTimes RunIntakeInSteps(int pressAtStep = -1, const std::function<void()>& beforeStep = {}) {
    StepTimes t;
    int steps = 0;
    for (int tick = 0; tick < 2; ++tick) {
        bool more = true;
        while (more) {
            if (beforeStep) beforeStep();
            QElapsedTimer step;
            step.start();
            more = Rtn_LinkFolderIntakeStep(40);
            t.longest = std::max(t.longest, step.nsecsElapsed() / 1e6);
            if (more && ++steps == pressAtStep) {
                BarState& b = gBar();
                b.gOutPatients.assign(1, PatientRecord{});
                PatientRecord p;
                p[PatientRecord::KarteNo] = QStringLiteral("99999");
                p[PatientRecord::KarteNoBranch] = QStringLiteral("999991");
                p[PatientRecord::Name] = QStringLiteral("押下 太郎");
                p[PatientRecord::Sex] = QStringLiteral("1");
                b.gOutPatients.push_back(p);
                QElapsedTimer press;
                press.start();
                Rtn_PatientOutput(1);
                t.press = press.nsecsElapsed() / 1e6;
                // The console takes the press's kanjya.txt: one at a time, the pass's waits for it.
                plat::DeleteFile(QStringLiteral("c:\\dev\\newcr2\\kanjya.txt"));
            }
        }
    }
    t.press += t.press > 0 ? t.longest : 0;
    return t;
}

void ClearOutputFolders() {
    for (const char* sub : {"pacs", "fcr2", "fcr3", "newcr1", "newcr2", "soft1", "fcrg", "ecg3", "j1", "cr", "ecg"})
        QDir(plat::ToLocal(S("c:\\dev\\") + S(sub))).removeRecursively(), plat::CreateFolder(S("c:\\dev\\") + S(sub));
}

// 10,000 patient lines in 100 files. Argument 1: every outside system switched on; 0: none,
// only the output history (the floor of the intake itself). Argument 2 runs the same with
// every target once more, to show the cost is linear (1,000 lines).
void BM_IntakePass(benchmark::State& state) {
    QTemporaryDir root;
    plat::SetRoot(root.path());
    SilentDialogs dialogs;
    plat::SetDialogResponder(&dialogs);
    if (state.range(0) == 1)
        AllTargetsOn(true);
    else
        HistoryOnly();
    const int linesPerFile = static_cast<int>(state.range(1)) / 100;
    plat::CreateFolder(bridges::kLinkFolder);
    int run = 0;
    double longest = 0, press = 0;
    const bool withPress = state.range(0) == 1;
    int presses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ClearOutputFolders();
        DropLinkFiles(100, linesPerFile);
        ++run;
        const QDateTime moment = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0)).addSecs(run * 3600);
        bridges::SetClock([moment] { return moment; });
        bridges::ResetIntake();
        state.ResumeTiming();
        const StepTimes t = RunIntakeInSteps(withPress ? 20 : -1);
        longest = std::max(longest, t.longest);
        press = std::max(press, t.press);
        presses += t.press > 0 ? 1 : 0;
    }
    if (!plat::ListDir(bridges::kLinkFolder + QStringLiteral("*")).isEmpty()) state.SkipWithError("files left in the folder");
    // The only boxes: the presses' completion messages.
    if (dialogs.shown != presses) state.SkipWithError("a file was refused");
    state.counters["patients"] = static_cast<double>(state.range(1));
    state.counters["longest_step_ms"] = longest;
    if (withPress) state.counters["press_ms"] = press;
    bridges::SetClock({});
    plat::SetDialogResponder(nullptr);
    plat::SetRoot(QString());
}
BENCHMARK(BM_IntakePass)
    ->ArgNames({"targets", "lines"})
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->Args({1, 1000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// 100,000 lines: the cost grows with the lines (about ten times the 10,000-line pass), and the
// window still answers between steps.
BENCHMARK(BM_IntakePass)
    ->Name("BM_IntakePass100k")
    ->ArgNames({"targets", "lines"})
    ->Args({1, 100000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

// The floor of the intake with every target: the same linkage files read, the same bytes
// written into the same files and the same rows inserted into the same databases through
// plain SQLite, one transaction each. Each file is written as a plain correct writer writes a
// file a device may read at any moment: each output folder mapped once, the bytes into a
// temporary name beside the target (one create, write and close), then renamed into place
// once; ECG 1 is appended to.
sqlite3* OpenPlain(const char* win) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(plat::ToLocal(S(win))).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    plat::jet::detail::RegisterCollation(db);   // the keys' Japanese order
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    return db;
}
void Bind(sqlite3_stmt* st, int i, const QString& v) {
    const QByteArray u = v.toUtf8();
    sqlite3_bind_text(st, i, u.constData(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}
// The local folder of c:\dev\<sub>, mapped once.
struct PlainFolder {
    explicit PlainFolder(const char* sub) : local(plat::ToLocal(S("c:\\dev\\") + S(sub))) {}
    QString local;
    void Write(const QString& name, const QByteArray& bytes) const {
        const QString target = local + QLatin1Char('/') + name;
        const QString tmp = local + QStringLiteral("/.") + name + QStringLiteral(".tmp");
        QFile f(tmp);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target).constData());
    }
    void Append(const QString& name, const QByteArray& bytes) const {
        QFile f(local + QLatin1Char('/') + name);
        f.open(QIODevice::Append);
        f.write(bytes);
    }
};

void BM_IntakeFloor(benchmark::State& state) {
    QTemporaryDir root;
    plat::SetRoot(root.path());
    AllTargetsOn(true);
    plat::CreateFolder(bridges::kLinkFolder);
    const QString stamp = S("20261214090000");
    for (auto _ : state) {
        state.PauseTiming();
        ClearOutputFolders();
        DropLinkFiles(100, static_cast<int>(state.range(0)) / 100);
        state.ResumeTiming();
        // Read and split the files.
        std::vector<PatientRecord> ps;
        for (const QString& n : plat::ListDir(bridges::kLinkFolder + S("*"))) {
            QFile f(plat::ToLocal(bridges::kLinkFolder + n));
            f.open(QIODevice::ReadOnly);
            for (const QString& line : plat::cp932::Decode(f.readAll()).split(S("\r\n"), Qt::SkipEmptyParts)) {
                const QStringList c = line.split(QLatin1Char(','));
                PatientRecord p;
                p[PatientRecord::KarteNoBranch] = c[0];
                p[PatientRecord::KarteNo] = c[0].left(c[0].size() - 1);
                p[PatientRecord::Name] = c[1];
                p[PatientRecord::Kana] = c[2];
                p[PatientRecord::Sex] = c[3];
                p[PatientRecord::Birth] = c[4];
                p[PatientRecord::Postal] = c[5];
                p[PatientRecord::Address1] = c[6];
                p[PatientRecord::Address2] = c[7];
                p[PatientRecord::Tel] = c[8];
                p[PatientRecord::Address] = c[6] + c[7];
                ps.push_back(p);
            }
            f.close();
            QFile::remove(f.fileName());
        }
        // The rows.
        struct Table {
            const char* db;
            const char* sql;
        };
        const Table tables[] = {
            {"c:\\dev\\db\\Inspect.mdb", "INSERT INTO tblMasPersonal(PersonalID,Name,Kana,Sex,Birth,Tel,Postal,FullAddress,RenewDate) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)"},
            {"c:\\dev\\db\\Image.mdb", "INSERT INTO tblMasPersonal(PersonalID,Name,Kana,Sex,Birth,Tel,Postal,FullAddress,RenewDate) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)"},
            {"c:\\dev\\db\\Yoyaku.mdb", "INSERT INTO tblMasPatient(KarteNo,Name,Kana,Sex,Birth,Tel,Postal,FullAddress) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)"},
            {"c:\\dev\\db\\Fit.mdb", "INSERT INTO PER(pcode,pname,pfuri,psex,pbirth,ptel1,pzip,pjusho1,pjusho2,ptel2,pmail,ppass,pkname,pktel,"
                                 "pshaban,pshaban2,pshaban3,pbiko1,pbiko2,pkbusho,pkzip,pkjusho1,pkjusho2,pknai,pmokuteki) "
                                 "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,'','','','','','','','','','','','','','','','')"},
            {"c:\\dev\\db\\DynL0010.mdb", "INSERT INTO tblMasFinPatient(KarteNo,Name,Kana,SexCode,DEra,DYear,DMonth,DDay,Address1,Address2,"
                                      "Tel,Postal,Job,ExportDate) VALUES(?1,?2,?3,?4,'昭和',25,1,2,?5,?6,?7,?8,NULL,?9)"},
        };
        bool failed = false;
        for (const Table& t : tables) {
            sqlite3* db = OpenPlain(t.db);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, t.sql, -1, &st, nullptr);
            const bool fit = std::strstr(t.db, "Fit") != nullptr, fin = std::strstr(t.db, "DynL") != nullptr;
            for (const PatientRecord& p : ps) {
                Bind(st, 1, p[PatientRecord::KarteNo]);
                Bind(st, 2, p[PatientRecord::Name]);
                Bind(st, 3, p[PatientRecord::Kana]);
                Bind(st, 4, p[PatientRecord::Sex]);
                if (fin) {
                    Bind(st, 5, p[PatientRecord::Address1]);
                    Bind(st, 6, p[PatientRecord::Address2]);
                    Bind(st, 7, p[PatientRecord::Tel]);
                    Bind(st, 8, p[PatientRecord::Postal]);
                    Bind(st, 9, S("2026-12-14 09:00:00"));
                } else {
                    Bind(st, 5, S("1950-01-02 00:00:00"));
                    Bind(st, 6, p[PatientRecord::Tel]);
                    Bind(st, 7, p[PatientRecord::Postal]);
                    Bind(st, 8, fit ? p[PatientRecord::Address1] : p[PatientRecord::Address]);
                    if (sqlite3_bind_parameter_count(st) >= 9) Bind(st, 9, fit ? p[PatientRecord::Address2] : S("2026-12-14 09:00:00"));
                }
                if (sqlite3_step(st) != SQLITE_DONE) failed = true;
                sqlite3_reset(st);
            }
            sqlite3_finalize(st);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        // The files: one per patient for J1, ECG 2 and CR, one shared file each for the rest.
        const PlainFolder j1("j1"), ecgF("ecg"), ecg3F("ecg3"), cr("cr"), pacsF("pacs"), fcrgF("fcrg"), fcr2F("fcr2"),
            fcr3F("fcr3"), newcr1F("newcr1"), newcr2F("newcr2"), soft1F("soft1");
        QByteArray ecg, ecg3, pacs, fcrg = lines::FCRHead(), fcr2, fcr3, newcr1, newcr2, soft1;
        for (const PatientRecord& p : ps) {
            const QString k = p[PatientRecord::KarteNo];
            j1.Write(k + S(".txt"), lines::J1(p));
            ecgF.Write(S("ID_") + k + S(".CSV"), lines::EDiogram2(p));
            cr.Write(k + S(".CSV"), lines::CR(p, 0));
            ecg += lines::EDiogram(p);
            ecg3 += lines::EDiogram(p);
            pacs += lines::PACS(p, stamp);
            fcrg += lines::FCRPatient(p);
            fcr2 += lines::FCR2(p, 0);
            fcr3 += lines::FCR3(p, 0);
            newcr1 += lines::NewCR1(p);
            newcr2 += lines::NewCR2(p);
            soft1 += lines::Soft1(p);
        }
        ecgF.Append(S("ECG.CSV"), ecg);
        ecg3F.Write(stamp + S(".CSV"), ecg3);
        pacsF.Write(stamp + S(".inpatient"), pacs);
        fcrgF.Write(stamp + S(".xml"), fcrg + lines::FCRTail());
        fcr2F.Write(stamp + S(".inpatient"), fcr2);
        fcr3F.Write(stamp + S(".inpatient"), fcr3);
        newcr1F.Write(stamp + S(".txt"), newcr1);
        newcr2F.Write(S("kanjya.txt"), newcr2);
        soft1F.Write(stamp + S(".csv"), soft1);
        state.PauseTiming();
        if (failed) {
            state.SkipWithError("a row was refused");
            break;
        }
        // The next round inserts the same keys again.
        for (const Table& t : tables) {
            sqlite3* db = OpenPlain(t.db);
            const char* table = std::strstr(t.sql, "INTO ") + 5;
            const QByteArray del = "DELETE FROM " + QByteArray(table, static_cast<qsizetype>(std::strcspn(table, "(")));
            sqlite3_exec(db, del.constData(), nullptr, nullptr, nullptr);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        state.ResumeTiming();
    }
    state.counters["patients"] = static_cast<double>(state.range(0));
    plat::SetRoot(QString());
}
BENCHMARK(BM_IntakeFloor)
    ->ArgNames({"lines"})
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// The floor of 100,000 lines: what the file system itself adds when its folders hold ten times
// the files, the measure of BM_IntakePass100k's growth.
BENCHMARK(BM_IntakeFloor)
    ->Name("BM_IntakeFloor100k")
    ->ArgNames({"lines"})
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

// The slow share (tests/slowshare), when the benchmarks run with it loaded:
//   LD_PRELOAD=build/libslowshare.so build/lumora_benchmarks --benchmark_filter=IntakeWindowAnswers
struct SlowShare {
    void (*set)(const char*, int) = reinterpret_cast<void (*)(const char*, int)>(dlsym(RTLD_DEFAULT, "slowshare_set"));
    void (*hang)(int) = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "slowshare_hang"));
    bool loaded() const { return set && hang; }
};

// How long the window goes without answering while the intake meets what makes file
// operations slow: argument 0, a start that finds 30,000 stages an ended bar left in the
// folders of the files made per patient (swept off the window's thread) and then a pass of
// 1,000 lines; argument 1, a pass of 10,000 lines of patients whose files already exist (each
// delivered over the old one); argument 2, a pass of 100 lines with every operation in the CR
// folder taking 200 ms (a share that stalls); argument 3, a pass of 1,000 lines with the CR
// folder hanging for 20 s from its start (a share that goes away and comes back); argument 4,
// a pass of 10,000 lines with the share of the databases (the history, the tool databases, the
// record of the delivery) hanging for 20 s once the pass delivers its files (its history rows
// are written next), without a press.
// Arguments 2 to 4 need the slow share loaded. longest_step_ms: the longest step (the window
// answers between steps); press_ms: a press of the output button in the middle of the pass (its own
// run, which writes into the CR folder too, and the longest step before it); whole_s: the pass.
void BM_IntakeWindowAnswers(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const SlowShare share;
    if (mode >= 2 && !share.loaded()) {
        state.SkipWithError("needs LD_PRELOAD=libslowshare.so");
        return;
    }
    QTemporaryDir root;
    plat::SetRoot(root.path());
    SilentDialogs dialogs;
    plat::SetDialogResponder(&dialogs);
    AllTargetsOn(true);
    plat::CreateFolder(bridges::kLinkFolder);
    const bool known = mode == 1;
    const int lines = known || mode == 4 ? 10000 : mode == 2 ? 100 : 1000;
    double longest = 0, press = 0, whole = 0;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ClearOutputFolders();
        ++run;
        const QDateTime moment = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0)).addSecs(run * 3600);
        bridges::SetClock([moment] { return moment; });
        bridges::ResetIntake();
        if (known) {
            // The same patients once before: their files are there.
            DropLinkFiles(100, lines / 100);
            RunIntakeInSteps();
            plat::DeleteFile(QStringLiteral("c:\\dev\\newcr2\\kanjya.txt"));
            bridges::SetClock([moment] { return moment.addSecs(60); });
        } else if (mode == 0) {
            // What a bar killed once its 10,000 patients were staged left: three files each.
            const QString host = plat::OwnComputer();
            for (const auto& [folder, pattern] : {std::pair{"j1", "J1_%1.txt"}, std::pair{"cr", "%1.CSV"}, std::pair{"ecg", "ID_%1.CSV"}}) {
                const QString dir = plat::ToLocal(S("c:\\dev\\") + S(folder));
                for (int i = 0; i < 10000; ++i) {
                    QFile f(dir + QLatin1Char('/') + QLatin1Char('.') + QString::fromLatin1(pattern).arg(100 + i) +
                            QStringLiteral(".~sr.%1.999999999.k1x1").arg(host));
                    f.open(QIODevice::WriteOnly);
                    f.write("1,a\r\n");
                }
            }
            bridges::ResetIntake();
        }
        DropLinkFiles(mode == 2 ? 10 : 100, mode == 2 ? 10 : lines / 100);
        const QByteArray cr = QFile::encodeName(plat::ToLocal(S("c:\\dev\\cr")));
        const QByteArray dbs = QFile::encodeName(plat::ToLocal(S("c:\\dev\\db")));
        if (mode == 2) share.set(cr.constData(), 200);
        if (mode == 3) {
            share.set(cr.constData(), 0);
            share.hang(20000);
        }
        bool hung = false;
        const auto hangOnceDelivering = [&] {
            if (mode != 4 || hung || plat::ListDir(QStringLiteral("c:\\dev\\pacs\\*.inpatient")).isEmpty()) return;
            share.set(dbs.constData(), 0);
            share.hang(20000);
            hung = true;
        };
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        // In case 4 no press: one would wait out the hang itself (case 3 shows that).
        const StepTimes t = RunIntakeInSteps(mode == 4 ? -1 : 20, hangOnceDelivering);
        whole = std::max(whole, clock.elapsed() / 1000.0);
        if (mode >= 2) share.set(nullptr, 0);
        longest = std::max(longest, t.longest);
        press = std::max(press, t.press);
    }
    if (!plat::ListDir(bridges::kLinkFolder + QStringLiteral("*")).isEmpty()) state.SkipWithError("files left in the folder");
    if (!known && !plat::LocalNamesWithPrefix(plat::ToLocal(S("c:\\dev\\j1")), QStringLiteral(".")).isEmpty())
        state.SkipWithError("leftover stages not swept");
    state.counters["longest_step_ms"] = longest;
    state.counters["press_ms"] = press;
    state.counters["whole_s"] = whole;
    bridges::SetClock({});
    plat::SetDialogResponder(nullptr);
    plat::SetRoot(QString());
}
BENCHMARK(BM_IntakeWindowAnswers)
    ->ArgNames({"case"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

// The bar's memory over ten passes (100,000 lines each, every target on), as the bar runs them
// one after the other: the resident size before the first and after each (and the bar's next
// tick, on the emptied folder). What a pass held is given back when it ends: after ten passes
// the bar is within a few MB of where it was before them. A pass of 1,000 lines runs first, so that what the program keeps for its life (the
// engine's caches, the folders' names) is in place before the first figure.
double ResidentMB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}
void BM_IntakeMemoryOverTenPasses(benchmark::State& state) {
    plat::KeepFewHeaps();   // as the bar does at its start
    QTemporaryDir root;
    plat::SetRoot(root.path());
    SilentDialogs dialogs;
    plat::SetDialogResponder(&dialogs);
    AllTargetsOn(true);
    plat::CreateFolder(bridges::kLinkFolder);
    const int lines = static_cast<int>(state.range(0));
    int run = 0;
    const auto pass = [&run](int linesPerFile) {
        ClearOutputFolders();
        DropLinkFiles(100, linesPerFile);
        const QDateTime moment = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0)).addSecs(++run * 3600);
        bridges::SetClock([moment] { return moment; });
        RunIntakeInSteps();
        Rtn_LinkFolderIntakeStep(40);   // the next tick, on the folder the pass emptied
        Rtn_LinkFolderIntakeStep(-1);   // and the one after, whose look follows the hand-back on the intake's worker
    };
    bridges::ResetIntake();
    double before = 0, afterFirst = 0, highest = 0, afterLast = 0;
    for (auto _ : state) {
        pass(10);
        before = ResidentMB();
        for (int k = 0; k < 10; ++k) {
            pass(lines / 100);
            const double now = ResidentMB();
            if (k == 0) afterFirst = now;
            highest = std::max(highest, now);
            afterLast = now;
        }
    }
    if (!plat::ListDir(bridges::kLinkFolder + QStringLiteral("*")).isEmpty()) state.SkipWithError("files left in the folder");
    state.counters["rss_before_mb"] = before;
    state.counters["rss_after_first_mb"] = afterFirst;
    state.counters["rss_highest_after_a_pass_mb"] = highest;
    state.counters["rss_after_tenth_mb"] = afterLast;
    bridges::SetClock({});
    plat::SetDialogResponder(nullptr);
    plat::SetRoot(QString());
}
BENCHMARK(BM_IntakeMemoryOverTenPasses)
    ->ArgNames({"lines"})
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(1);

void BM_IntakeTickOnEmptyFolder(benchmark::State& state) {
    QTemporaryDir root;
    plat::SetRoot(root.path());
    AllTargetsOn();
    plat::CreateFolder(bridges::kLinkFolder);
    for (auto _ : state) Rtn_LinkFolderIntake();
    plat::SetRoot(QString());
}
BENCHMARK(BM_IntakeTickOnEmptyFolder)->Unit(benchmark::kMicrosecond);

void BM_AllLayouts10000Patients(benchmark::State& state) {
    std::vector<PatientRecord> ps(10000);
    for (int i = 0; i < 10000; ++i) {
        PatientRecord& p = ps[static_cast<size_t>(i)];
        p[PatientRecord::KarteNo] = QString::number(1000 + i);
        p[PatientRecord::Name] = QStringLiteral("山田 太郎");
        p[PatientRecord::Kana] = QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ");
        p[PatientRecord::Sex] = QString::number(1 + i % 2);
        p[PatientRecord::Birth] = i % 3 ? QStringLiteral("1950/01/02") : QString();
        p[PatientRecord::Postal] = QStringLiteral("150-0001");
        p[PatientRecord::Address1] = QStringLiteral("東京都渋谷区神宮前1-2-3");
        p[PatientRecord::Address2] = QStringLiteral("ルミナビル5F");
        p[PatientRecord::Tel] = QStringLiteral("03-1234-5678");
    }
    const QString now = QStringLiteral("20261214090000");
    for (auto _ : state) {
        qint64 bytes = 0;
        for (const PatientRecord& p : ps) {
            bytes += lines::J1(p).size() + lines::Promech(p, 0, 0).size() + lines::EDiogram(p).size() +
                     lines::EDiogram2(p).size() + lines::CR(p, 0).size() + lines::PACS(p, now).size() +
                     lines::NewCR1(p).size() + lines::NewCR2(p).size() + lines::Soft1(p).size() +
                     lines::FCRPatient(p).size() + lines::FCR2(p, 0).size() + lines::FCR3(p, 0).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_AllLayouts10000Patients)->Unit(benchmark::kMillisecond);

} // namespace
