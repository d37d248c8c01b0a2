// make_demo_clinic <root-local-dir> <build-dir>
//
// Makes a demo clinic under a drive root: the Dynamics client and server databases with a
// small clinic, the bar's folder with its settings and tool list, and the programs installed
// where the bar looks for them (the built programs and the stand-ins of the outside ones).
// Running it again on the same root keeps the databases and files there and installs the
// programs again. Prints the root.
#include "fixtures/ClinicUtilityData.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/LetterDb.h"
#include "fixtures/Programs.h"

#include "bar/bridges/basFree.h"

#include "platform/Error.h"
#include "platform/FileWriter.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include <QFile>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

namespace {

const QString kSystemFolder = QStringLiteral("c:\\vek\\");
const QString kBarFolder = QStringLiteral("c:\\vek\\Toravel\\");
const QString kAddressListFolder = QStringLiteral("c:\\住所録\\");
const QString kAccessFolder = QStringLiteral("c:\\Program Files\\Microsoft Office\\root\\Office16\\");

QString S(const char* s) { return QString::fromUtf8(s); }

void Fail(const QString& text) {
    std::fprintf(stderr, "make_demo_clinic: %s\n", text.toLocal8Bit().constData());
    std::exit(1);
}

// Copies a built program into the tree under its Windows name, executable.
void Install(const QString& buildDir, const QString& program, const QString& targetWin) {
    if (!QFileInfo(QDir(buildDir).filePath(program)).isFile()) {
        std::fprintf(stderr, "make_demo_clinic: %s not built, skipped\n", program.toLocal8Bit().constData());
        return;
    }
    if (!fixtures::InstallProgram(buildDir, program, targetWin)) Fail(QStringLiteral("cannot install ") + targetWin);
}

// The values of the installation (the database password of the tool databases among them)
// come from a settings file beside the sources, never from the program text.
void WriteInstallation(const QString& localIni) {
    if (localIni.isEmpty()) return;
    const QString bar = kBarFolder + QStringLiteral("Lumora.ini");
    QFile f(localIni);
    if (!f.open(QIODevice::ReadOnly)) Fail(QStringLiteral("cannot read ") + localIni);
    QString section;
    for (QString line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const int eq = static_cast<int>(line.indexOf(QLatin1Char('=')));
        if (eq > 0 && !section.isEmpty()) plat::WriteProfileString(bar, section, line.left(eq), line.mid(eq + 1));
    }
}

void WriteBarSettings(const fixtures::DynamicsPaths& dyna) {
    const QString ini = kBarFolder + QStringLiteral("Lumora.ini");
    if (plat::FileExists(ini)) return;
    plat::WriteProfileString(ini, S("System"), S("ClientDB"), dyna.clientDb);
    plat::WriteProfileString(ini, S("System"), S("ServerDB"), dyna.serverDb);
    plat::WriteProfileString(ini, S("System"), S("CSS"), S("0"));
    // Dynamics opens through the file association of its database (the Access program of the
    // Office folder, see InstallPrograms).
    plat::WriteProfileString(ini, S("System"), S("SingleCore"), S("0"));
    plat::WriteProfileString(ini, S("System"), S("NotWindowTop"), S("0"));
    plat::WriteProfileString(ini, S("System"), S("DataReflection"), S("0"));
    plat::WriteProfileString(ini, S("F-1-30"), S("MCode1"), S("620008401"));
    plat::WriteProfileString(ini, S("F-1-7"), S("Maximize"), S("1"));
    plat::WriteProfileString(ini, S("F-1-31"), S("Folder"), kAddressListFolder);
    plat::WriteProfileString(ini, S("F-4"), S("SingleCore"), S("0"));
}

// The tool list: key, caption, default colour and an optional company id; "/" disables a line.
void WriteToolList() {
    const QString path = kBarFolder + QStringLiteral("AllSystems.ini");
    if (plat::FileExists(path)) return;
    const QStringList lines = {
        S("Set,ルモラ@設定,"),
        S("Info,患者情報,"),
        S("Dyna,ダイナミクス@起動,"),
        S("Dyna-End,ダイナミクス@強制終了,"),
        S("Dyna-e21,旧ダイナミクス@起動,"),
        S("Link-Start,連携@開始,"),
        S("Link-End,連携@終了,"),
        S("F-1-38,ダイナミクス@起動一覧,"),
        S("F-1-36,紹介状,"),
        S("F-1-98,ミレル,"),
        S("S-2-14a,保険証ﾘｰﾀﾞｰ,12648384"),
        S("S-2-14b,サムネイル,12648384"),
        S("S-2-8,予約,"),
        S("F-1-19a,受付１,"),
        S("S-2-20,バーコード受付,"),
        S("F-1-30,処方せん@枚数,"),
        S("F-1-7,検査の@ご案内,"),
        S("F-1-31,住所録@出力,"),
        S("F-4,最適化,"),
        S("/S-0-208,患者情報@出力,,C000"),
    };
    if (!plat::WriteTextLines(path, lines)) Fail(QStringLiteral("cannot write ") + path);
}

// The layout: the bar's default buttons and a few more for the installed stand-ins.
void WriteLayout() {
    const QString path = kBarFolder + QStringLiteral("ルモラ.ini");
    if (plat::FileExists(path)) return;
    const QStringList lines = {
        S("[Info]"),
        S("CompanyID=C001"),
        S("SystemFolder=") + kSystemFolder,
        QString(),
        S("[System]"),
        S("38=Set,ルモラ@設定,-2147483633,1"),
        S("39=F-1-38,ダイナミクス@起動一覧,-2147483633,1"),
        S("0=Info,患者情報,,1"),
        S("2=S-2-14a,保険証ﾘｰﾀﾞｰ,12648384,1"),
        S("3=S-2-14b,サムネイル,12648384,1"),
        S("4=Dyna,ダイナミクス@起動,-2147483633,1"),
        S("5=Dyna-End,ダイナミクス@強制終了,-2147483633,1"),
        S("20=F-1-36,紹介状,,1"),
        S("21=F-1-98,ミレル,,1"),
        S("22=S-2-8,予約,,1"),
        S("23=F-1-19a,受付１,,1"),
        S("24=F-1-7,検査の@ご案内,,1"),
        S("25=F-1-30,処方せん@枚数,,1"),
        S("26=F-1-31,住所録@出力,,1"),
        S("27=F-4,最適化,,1"),
        S("40=Link-Start,連携@開始,,1"),
        S("41=Link-End,連携@終了,,1"),
    };
    if (!plat::WriteTextLines(path, lines)) Fail(QStringLiteral("cannot write ") + path);
}

fixtures::DynamicsPaths MakeDatabases() {
    const fixtures::DynamicsPaths dyna = fixtures::DefaultDynamicsPaths();
    if (!plat::FileExists(dyna.serverDb)) fixtures::MakeSampleClinic(dyna);
    // The older edition of Dynamics, started by key "Dyna-e21", on the same server.
    const QString old = kSystemFolder + QStringLiteral("21eダイナ\\DYNA_cnt_21e.mdb");
    if (!plat::FileExists(old)) fixtures::CreateDynamicsClientDb(old, dyna.serverDb, true);
    const QString mirelleDb = kSystemFolder + QStringLiteral("Mirelle\\Mirelle.mdb");
    if (!plat::FileExists(mirelleDb)) fixtures::CreateMirelleDb(mirelleDb, true);
    plat::WriteProfileString(kSystemFolder + QStringLiteral("Mirelle\\Mirelle.ini"), S("System"), S("SystemDB"), mirelleDb);
    // The clinic utilities: the address-book tool with its database at the server (where the
    // clinic set-up puts it) and the folder of the address list. The examination guide's template
    // comes with the other templates (InstallTemplates).
    const QString book = Rtn_AddressListToolDbPath(dyna.serverDb);
    if (!plat::FileExists(book)) fixtures::CreateAddressBookDb(book, dyna.serverDb);
    const QString bookTool = kSystemFolder + QStringLiteral("AddressBook\\") + Rtn_AddressListToolDbName();
    if (!plat::FileExists(bookTool)) {
        plat::CreateFolder(plat::WinParent(bookTool));
        plat::CopyFile(book, bookTool, false);
    }
    plat::CreateFolder(kAddressListFolder);
    return dyna;
}

void InstallPrograms(const QString& build) {
    Install(build, S("Lumora"), kBarFolder + S("Lumora.exe"));
    Install(build, S("Korrith"), kBarFolder + S("Korrith.exe"));
    Install(build, S("Mirelle"), kSystemFolder + S("Mirelle\\Mirelle.exe"));
    Install(build, S("Zudodidaduze"), kSystemFolder + S("Quellith\\Zudodidaduze.exe"));
    Install(build, S("MSACCESS"), kAccessFolder + S("MSACCESS.EXE"));
    // A few tools of the family, each the generic stand-in under the tool's program name.
    const char* const tools[] = {
        "Toravel\\DynamicsStartList.exe", "CardReader\\CardReader.exe", "CardGallery\\CardGallery.exe",
        "Reservation\\Reservation.exe",   "FrontDesk\\FrontDesk.exe",   "BarcodeCheckIn\\BarcodeCheckIn.exe",
    };
    for (const char* t : tools) Install(build, S("GenericTool"), kSystemFolder + S(t));
}

// The letter program's shipped files beside its program, the set-up's step for it, and two
// letters of family 123 (one of 123-2) the first time.
void MakeLetterProgram() {
    const QString folder = kSystemFolder + S("Quellith");
    fixtures::InstallLetterProgramFiles(folder);
    const fixtures::LetterProvisionResult r =
        fixtures::ProvisionLetterProgram(folder, kBarFolder + QStringLiteral("Lumora.ini"));
    if (!r.databaseCopied) return;
    fixtures::LetterRow a = fixtures::MakeLetterRow(S("123-1"), S("2024/06/05 10:30"), S("渋谷中央病院"));
    a.inst2 = S("循環器内科");
    a.inst3 = S("田中 健一");
    a.data[0] = S("高血圧症、脂質異常症");
    a.data[1] = S("精査加療をお願い致します。");
    a.data[3] = S("当院にて内服加療中です。\r\n血圧は１３０／８０前後で安定しています。");
    a.data[4] = S("アムロジピン錠５ｍｇ　１錠\r\nロスバスタチン錠２．５ｍｇ　１錠");
    fixtures::AddLetter(r.systemDb, a);
    fixtures::LetterRow b = fixtures::MakeLetterRow(S("123-2"), S("2024/05/08"), S("新宿総合医療センター"));
    b.inst2 = S("耳鼻咽喉科");
    b.data[0] = S("アレルギー性鼻炎");
    b.data[1] = S("ご高診のほどよろしくお願い申し上げます。");
    fixtures::AddLetter(r.systemDb, b);
}

// The templates the build made, where the programs look for them: the letter program's in
// "Template" of its folder (the clinic set-up copies them beside the letter database), the
// examination guide's in its tool folder. Replaced on every run, as the set-up replaces them.
void InstallTemplates(const QString& build) {
    const struct {
        const char* name;
        const char* folder;
    } templates[] = {
        {"診療情報提供書1.xls", "Quellith\\Template\\"}, {"診療情報提供書2.xls", "Quellith\\Template\\"},
        {"封筒縦.doc", "Quellith\\Template\\"},         {"封筒横.doc", "Quellith\\Template\\"},
        {"検査のご案内.xls", "ExamGuide\\"},
    };
    for (const auto& t : templates) {
        QFile f(QDir(build).filePath(S("templates/") + S(t.name)));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "make_demo_clinic: template %s not built, skipped\n", t.name);
            continue;
        }
        const QString folder = kSystemFolder + S(t.folder);
        if (!plat::CreateFolder(folder)) Fail(QStringLiteral("cannot create ") + folder);
        plat::WriteWholeFile(folder + S(t.name), f.readAll());
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: make_demo_clinic <root-local-dir> <build-dir> [installation.ini]\n");
        return 2;
    }
    const QString root = QDir(args[1]).absolutePath();
    const QString build = QDir(args[2]).absolutePath();
    if (!QDir().mkpath(root)) Fail(QStringLiteral("cannot create ") + root);
    plat::SetRoot(root);

    try {
        plat::CreateFolder(kBarFolder);
        const fixtures::DynamicsPaths dyna = MakeDatabases();
        WriteBarSettings(dyna);
        WriteInstallation(args.size() > 3 ? args[3] : QString());
        WriteToolList();
        WriteLayout();
        InstallPrograms(build);
        InstallTemplates(build);
        MakeLetterProgram();
    } catch (const plat::Error& e) {
        Fail(QStringLiteral("(%1) %2").arg(e.number()).arg(e.text()));
    }
    std::printf("%s\n", root.toLocal8Bit().constData());
    return 0;
}
