// make_demo_clinic <root-local-dir> <build-dir> [installation.ini] [--company=C001] [--no-setup]
//                  [--open-patient=<chart number with branch>]
//
// Makes a demo clinic under a drive root: the Dynamics client and server databases with a
// small clinic, the bar's folder with its settings and tool list, and the programs installed
// where the bar looks for them (the built programs and the stand-ins of the outside ones).
// Running it again on the same root keeps the databases and files there and installs the
// programs again, printing of the set-up's boxes only those that warn. Prints the root. The demo clinic is the extended edition ("C000", its options
// database made from the installed template at the bar's first start); --company=C001 makes the
// basic edition instead; --no-setup leaves the clinic set-up to the user (設定 in the
// bar's settings mode). --open-patient=1231 writes the patient file as the program beside
// Dynamics does while that patient is open, from the demo's Dynamics database (so the bar and
// the letter program show the same patient).
#include "bar/startup/basEnv.h"
#include "bar/startup/basLayout.h"
#include "fixtures/ClinicUtilityData.h"
#include "bar/bridges/basHanei.h"
#include "bar/startup/basPublic.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/LetterDb.h"
#include "fixtures/PatientFile.h"
#include "fixtures/Programs.h"
#include "fixtures/ToolDbs.h"

#include "bar/bridges/basFree.h"
#include "bar/setup/basFileSet.h"
#include "bar/setup/basToolNames.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basRenkei.h"
#include "common/Globals.h"
#include "common/basFunction.h"
#include "fixtures/ToolShipped.h"
#include "platform/Dialogs.h"

#include "platform/Error.h"
#include "platform/FileWriter.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include <QFile>
#include <QCoreApplication>

#include <algorithm>
#include <initializer_list>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

const QString kSystemFolder = QStringLiteral("c:\\vek\\");
const QString kBarFolder = QStringLiteral("c:\\vek\\Toravel\\");
// The bar window's designed inner size in twips.
constexpr int kBarDesignWidth = 6465;
constexpr int kBarDesignHeight = 3945;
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

// The release notes that 環境設定's リリースノート opens with the desktop's text viewer.
void WriteReleaseNotes() {
    const QString path = kBarFolder + QStringLiteral("_Readme.txt");
    if (plat::FileExists(path)) return;
    plat::CreateFolder(kBarFolder);
    const QStringList lines = {
        S("ルモラ　リリースノート"),
        S(""),
        S("・ボタンの配置、名称、色はルモラ設定で変更できます。"),
        S("・環境設定ではダイナミクスのクライアントファイルと各種オプションを設定します。"),
        S("・システム設定ではボタンごとのフォルダ、プログラム、ファイルを設定します。"),
    };
    if (!plat::WriteTextLines(path, lines)) Fail(QStringLiteral("cannot write ") + path);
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
    // ClientDB and ServerDB come from the clinic set-up (RunClinicSetup).
    (void)dyna;
    plat::WriteProfileString(ini, S("System"), S("CSS"), S("0"));
    // Dynamics opens through the file association of its database (the Access program of the
    // Office folder, see InstallPrograms).
    plat::WriteProfileString(ini, S("System"), S("SingleCore"), S("0"));
    plat::WriteProfileString(ini, S("System"), S("NotWindowTop"), S("0"));
    plat::WriteProfileString(ini, S("System"), S("DataReflection"), S("1"));
    // The device stand-in as user program F-2a.
    plat::WriteProfileString(ini, S("F-2"), S("File1"), kSystemFolder + S("DeviceMonitor\\DeviceMonitor.exe"));
    plat::WriteProfileString(ini, S("F-2"), S("FileFlg1"), S("0"));
    plat::WriteProfileString(ini, S("F-1-30"), S("MCode1"), S("620008401"));
    plat::WriteProfileString(ini, S("F-1-7"), S("Maximize"), S("1"));
    plat::WriteProfileString(ini, S("F-1-31"), S("Folder"), kAddressListFolder);
    plat::WriteProfileString(ini, S("F-4"), S("SingleCore"), S("0"));
}

// The tool list: key, caption, default colour and an optional company id; "/" disables a line.
QStringList ToolListLines() {
    return {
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
        S("S-0-208,患者情報@出力,,C000"),
        S("S-0-206,診察券@発行,,C000"),
        S("F-2a,機器@モニタ,"),
        S("S-0-260,身体データ@反映,,C000"),
        S("S-0-219,FCR@オーダー,,C000"),
        S("S-0-220,FCR@オーダー２,,C000"),
        S("S-0-225,CXDI@オーダー,,C000"),
        S("S-0-226,NewCR1@オーダー,,C000"),
        S("S-0-227,NewCR1@オーダー２,,C000"),
        S("S-0-231,NewCR2@オーダー,,C000"),
    };
}

void WriteToolList() {
    const QString path = kBarFolder + QStringLiteral("AllSystems.ini");
    if (plat::FileExists(path)) return;
    if (!plat::WriteTextLines(path, ToolListLines())) Fail(QStringLiteral("cannot write ") + path);
}

// True when the tool list keeps the tool for another edition than the company's.
bool OfOtherEdition(const QString& key, const QString& company) {
    for (const QString& line : ToolListLines()) {
        const QStringList f = line.split(QLatin1Char(','));
        if (f.value(0) == key) return f.size() > 3 && !f[3].isEmpty() && f[3] != company;
    }
    return false;
}

// The layout: the patient and barcode panels and the buttons of the installed stand-ins, all
// within the bar's first window (four columns, six rows).
void WriteLayout(const QString& company) {
    const QString path = kBarFolder + QStringLiteral("ルモラ.ini");
    if (!plat::FileExists(path)) {
        const QStringList lines = {
            S("[Info]"),
            S("CompanyID=C001"),
            S("SystemFolder=") + kSystemFolder,
            QString(),
            S("[System]"),
            S("0=Info,患者情報,,1"),
            S("54=S-2-20,バーコード受付,,1"),
            S("2=Dyna,ダイナミクス@起動,-2147483633,1"),
            S("3=Dyna-End,ダイナミクス@強制終了,-2147483633,1"),
            S("20=F-1-36,紹介状,,1"),
            S("21=F-1-98,ミレル,,1"),
            S("38=S-2-8,予約,,1"),
            S("39=F-1-19a,受付１,,1"),
            S("56=S-2-14a,保険証ﾘｰﾀﾞｰ,12648384,1"),
            S("57=S-2-14b,サムネイル,12648384,1"),
            S("74=Link-Start,連携@開始,,1"),
            S("75=Link-End,連携@終了,,1"),
            S("92=Set,ルモラ@設定,-2147483633,1"),
            S("93=F-1-38,ダイナミクス@起動一覧,-2147483633,1"),
            S("4=F-1-7,検査の@ご案内,,1"),
            S("5=F-1-30,処方せん@枚数,,1"),
            S("22=F-1-31,住所録@出力,,1"),
            S("23=F-4,最適化,,1"),
            S("40=S-0-208,患者情報@出力,,1"),
            S("41=S-0-206,診察券@発行,,1"),
            S("58=F-2a,機器@モニタ,,1"),
            S("59=S-0-260,身体データ@反映,,1"),
            S("6=S-0-219,FCR@オーダー,,1"),
            S("7=S-0-220,FCR@オーダー２,,1"),
            S("8=S-0-225,CXDI@オーダー,,1"),
            S("24=S-0-226,NewCR1@オーダー,,1"),
            S("25=S-0-227,NewCR1@オーダー２,,1"),
            S("26=S-0-231,NewCR2@オーダー,,1"),
        };
        // The basic edition's bar places no tool of the extended edition.
        QStringList placed;
        for (const QString& line : lines) {
            const int eq = static_cast<int>(line.indexOf(QLatin1Char('=')));
            if (eq < 0 || !OfOtherEdition(line.mid(eq + 1).section(QLatin1Char(','), 0, 0), company)) placed << line;
        }
        if (!plat::WriteTextLines(path, placed)) Fail(QStringLiteral("cannot write ") + path);
    }
    if (!company.isEmpty() && !plat::WriteProfileString(path, S("Info"), S("CompanyID"), company))
        Fail(QStringLiteral("cannot write ") + path);
}

// Where the layout places more than the bar's designed window shows, the bar's first window is
// made wide and tall enough for all of it (the placement file of this computer), so the demo
// starts with every button visible.
void WritePlacement() {
    const layout::BarLayout l = layout::ReadBarLayout(kBarFolder + S("AllSystems.ini"), kBarFolder + S("ルモラ.ini"));
    int right = kBarDesignWidth, bottom = kBarDesignHeight;
    const auto grow = [&](const layout::TwipRect& r) {
        right = std::max(right, r.left + r.width + 45);
        bottom = std::max(bottom, r.top + r.height + 45);
    };
    for (int i = 0; i < layout::kSlots; ++i)
        if (l.buttons[static_cast<size_t>(i)].visible) grow(layout::SlotRect(i));
    for (const layout::PanelView* p : {&l.info, &l.barcode})
        if (p->visible) grow(p->rect);
    if (right == kBarDesignWidth && bottom == kBarDesignHeight) return;
    const QString file = kBarFolder + S("RVWindow_") + plat::ComputerName() + S(".ini");
    const QString section = S("frmLinkbar");
    if (!plat::GetProfileString(file, section, S("WindowState")).isEmpty()) return;   // placed by the user
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, int>>{
             {"WindowState", 0}, {"WinLeft", 600}, {"WinTop", 600}, {"WinWidth", right}, {"WinHeight", bottom}})
        if (!plat::WriteProfileString(file, section, S(key), QString::number(value)))
            Fail(QStringLiteral("cannot write ") + file);
}

// The empty template of the options database, installed with the bar.
void InstallEnvTemplate() {
    const QString path = kBarFolder + QStringLiteral("環境設定（空）.mdb");
    if (!plat::FileExists(path)) Rtn_CreateEnvTemplate(path);
}

fixtures::DynamicsPaths MakeDatabases() {
    const fixtures::DynamicsPaths dyna = fixtures::DefaultDynamicsPaths();
    if (!plat::FileExists(dyna.serverDb)) fixtures::MakeSampleClinic(dyna);
    // The older edition of Dynamics, started by key "Dyna-e21", on the same server.
    const QString old = kSystemFolder + QStringLiteral("21eダイナ\\DYNA_cnt_21e.mdb");
    if (!plat::FileExists(old)) fixtures::CreateDynamicsClientDb(old, dyna.serverDb, true);
    // The folder of the address list. The Mirelle tool's and the address book's databases come
    // with the tool family (InstallToolFamily) and reach the server through the clinic set-up.
    plat::CreateFolder(kAddressListFolder);
    return dyna;
}

// The extended edition's outputs: every target switched on, into folders under c:\Devices\ and
// tool databases under c:\vek\Data\ (the password-protected ones with the installation's
// password), the options in the client database's _■環境設定, and the linkage folder
// registered in Dynamics' table of outside systems.
void MakeDeviceOutputs(const fixtures::DynamicsPaths& dyna) {
    const QString data = kSystemFolder + S("Data\\");
    const QString pw = plat::GetProfileString(kBarFolder + S("Lumora.ini"), S("Install"), S("DatabasePassword"));
    const auto db = [&](const QString& name, void (*make)(const QString&, const QString&)) {
        if (!plat::FileExists(data + name)) make(data + name, pw);
        return data + name;
    };
    const QString fin = data + S("DynL0010.mdb");
    if (!plat::FileExists(fin)) fixtures::CreateFinDb(fin, pw);
    const QString inspect = db(S("Inspect.mdb"), fixtures::CreatePersonalDb);
    const QString image = db(S("ImageViewer.mdb"), fixtures::CreatePersonalDb);
    const QString fitness = db(S("Fitness.mdb"), fixtures::CreateFitnessDb);
    const QString reservation = data + S("Reservation.mdb");
    if (!plat::FileExists(reservation)) fixtures::CreateReservationDb(reservation);
    plat::CreateFolder(kBarFolder + S("ダイナミクス他社連携"));
    plat::CreateFolder(S("c:\\LabLink\\In"));   // the sample clinic's other registered system

    const auto folder = [](const char* name) {
        const QString f = S("c:\\Devices\\") + S(name) + S("\\");
        plat::CreateFolder(f);
        return f;
    };
    const std::vector<std::pair<QString, QString>> options = {
        {S("pAFinDbs"), fin},
        {S("pCnnStringBase1"), S(";PWD=")},
        {S("pCnnStringBase2"), S("PWD=")},
        {S("pAppInspect"), S("TRUE")},        {S("pADBInspect"), inspect},
        {S("pAppReservation"), S("TRUE")},    {S("pADBReservation"), reservation},
        {S("pAppImageViewer"), S("TRUE")},    {S("pADBImageViewer"), image},
        {S("pAppFitness"), S("TRUE")},        {S("pADBFitness"), fitness},
        {S("pAppJ1"), S("TRUE")},             {S("pAFolderJ1"), folder("J1")},           {S("pFileJ1Prefix"), S("J1_")},
        {S("pAppElectroDiogram"), S("TRUE")}, {S("pAFolderEDiogram"), folder("ECG1")},   {S("pFileEDiogram"), S("ECGPATIENT")},
        {S("pAppElectroDiogram3"), S("TRUE")}, {S("pAFolderEDiogram3"), folder("ECG3")}, {S("pFileEDiogram3"), S("ECG3_")},
        {S("pAppElectroDiogram2"), S("TRUE")},
        {S("pAppCR"), S("TRUE")},             {S("pAFolderCR"), folder("CR")},
        {S("pAppPACS"), S("TRUE")},           {S("pAFolderPACS"), folder("PACS")},
        {S("pAppFCR"), S("TRUE")},            {S("pAFolderFCRKanja"), folder("FCR")},
        {S("pAppFCR2"), S("TRUE")},           {S("pAFolderFCR2"), folder("FCR2")},
        {S("pAppFCR3"), S("TRUE")},           {S("pAFolderFCR3"), folder("FCR3")},
        {S("pAppNewCR1xxx"), S("TRUE")},      {S("pAFolderNewCR1"), folder("NewCR1")},
        {S("pAppNewCR2"), S("TRUE")},         {S("pAFolderNewCR2"), folder("NewCR2")},
        {S("pAppSoft1"), S("TRUE")},          {S("pAFolderSoft1"), folder("Soft1")},
        // Radiography orders: the FCR order through the CR order form, the NewCR1 order plain.
        {S("pAppFCROrderBui"), S("TRUE")},    {S("pAFolderFCROrder"), folder("FCROrder")},
        {S("pAppNewCR1Bui"), S("FALSE")},     {S("pAFileCR_CXDI"), folder("CXDI") + S("cxdi_order.csv")},
        {S("pAppPromech"), S("TRUE")},        {S("pAFolderPromech"), folder("Card")},    {S("pFilePromech"), S("card.csv")},
    };
    plat::jet::Connection client;
    fixtures::OpenDb(client, dyna.clientDb);
    auto rs = client.OpenRecordset(S("Select Max(ESeqNo) As M From _■環境設定"));
    long seq = static_cast<long>(rs->Field(0).toLongLong());
    rs->Close();
    for (const auto& [key, value] : options) {
        client.Execute(S("Delete From _■環境設定 Where EKey = '") + key + S("'"));
        fixtures::AddEnvOption(client, ++seq, key, value);
    }
    client.Close();

    BarState& b = gBar();
    b.gCompanyID = S("C000");
    b.gSetting.ClientDB = dyna.clientDb;
    b.gSetting.ServerDB = dyna.serverDb;
    Rtn_LinkFolderRegister();

    // Body-data reflection: the measurement tables of the sample visits' years, and the options
    // database with the five Dynamics links the clinic set-up makes.
    for (int year : {2023, 2024}) {
        try {
            fixtures::AddInspectYearTable(inspect, pw, year);
        } catch (const plat::Error&) {
            // made by an earlier run
        }
    }
    plat::SetAppPath(kBarFolder.left(kBarFolder.size() - 1));
    if (!plat::FileExists(Rtn_EnvDbFile())) {
        Rtn_EnvRebuild();
        plat::jet::Connection options;
        options.OpenPath(Rtn_EnvDbFile());
        for (const char* t : {"患者マスター", "受診症状", "受診症状血圧", "受診症状検尿", "小児科_成長"})
            options.CreateLink(S(t), S("MS Access;DATABASE=") + dyna.serverDb + S(";"), S(t));
    }
}

void InstallPrograms(const QString& build) {
    Install(build, S("Lumora"), kBarFolder + S("Lumora.exe"));
    Install(build, S("Korrith"), kBarFolder + S("Korrith.exe"));
    Install(build, S("Mirelle"), kSystemFolder + S("Mirelle\\Mirelle.exe"));
    Install(build, S("Zudodidaduze"), kSystemFolder + S("Quellith\\Zudodidaduze.exe"));
    // The office server's helper, beside each program that prints or shows office files.
    Install(build, S("officeserver.py"), kBarFolder + S("officeserver.py"));
    Install(build, S("officeserver.py"), kSystemFolder + S("Quellith\\officeserver.py"));
    Install(build, S("MSACCESS"), kAccessFolder + S("MSACCESS.EXE"));
    Install(build, S("DeviceMonitor"), kSystemFolder + S("DeviceMonitor\\DeviceMonitor.exe"));
    // A few tools of the family, each the generic stand-in under the tool's program name.
    const char* const tools[] = {
        "Toravel\\DynamicsStartList.exe", "CardReader\\CardReader.exe", "CardGallery\\CardGallery.exe",
        "Reservation\\Reservation.exe",   "FrontDesk\\FrontDesk.exe",   "BarcodeCheckIn\\BarcodeCheckIn.exe",
    };
    for (const char* t : tools) Install(build, S("GenericTool"), kSystemFolder + S(t));
}

// Two letters of family 123 (one of 123-2) in the letter database that the clinic set-up placed
// at the server, while it holds none.
void MakeLetterProgram() {
    const QString systemDb = plat::GetProfileString(kSystemFolder + S("Quellith\\") + toolnames::LetterProgramIni(), S("System"),
                                                    S("SystemDB"));
    if (systemDb.isEmpty() || !plat::FileExists(systemDb)) return;
    {
        plat::jet::Connection cn;
        cn.OpenPath(systemDb);
        auto rs = cn.OpenRecordset(S("Select Count(*) From 診療情報提供書データ"));
        const long long letters = rs->Field(0).toLongLong();
        rs->Close();
        cn.Close();
        if (letters > 0) return;
    }
    fixtures::LetterRow a = fixtures::MakeLetterRow(S("123-1"), S("2024/06/05 10:30"), S("渋谷中央病院"));
    a.inst2 = S("循環器内科");
    a.inst3 = S("田中 健一");
    a.data[0] = S("高血圧症、脂質異常症");
    a.data[1] = S("精査加療をお願い致します。");
    a.data[3] = S("当院にて内服加療中です。\r\n血圧は１３０／８０前後で安定しています。");
    a.data[4] = S("アムロジピン錠５ｍｇ　１錠\r\nロスバスタチン錠２．５ｍｇ　１錠");
    fixtures::AddLetter(systemDb, a);
    fixtures::LetterRow b = fixtures::MakeLetterRow(S("123-2"), S("2024/05/08"), S("新宿総合医療センター"));
    b.inst2 = S("耳鼻咽喉科");
    b.data[0] = S("アレルギー性鼻炎");
    b.data[1] = S("ご高診のほどよろしくお願い申し上げます。");
    fixtures::AddLetter(systemDb, b);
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

// The card reader's empty image database as it ships, in the reader's folder.
void InstallCardImageDb() {
    const QString db = kSystemFolder + toolnames::CardReaderFolder() + S("\\") + toolnames::ImageFilingDb();
    bool cardShape = false;
    if (plat::FileExists(db)) {
        try {
            plat::jet::Connection cn;
            cn.OpenPath(db);
            cn.OpenRecordset(S("Select PersonalID, DicomFlg, RenewDate From tblDataImage Where 1 = 0"))->Close();
            cn.Close();
            cardShape = true;
        } catch (const plat::Error&) {
        }
    }
    if (cardShape) return;
    QFile::remove(plat::ToLocal(db));
    fixtures::CreateImageDb(db, QString());
}

// The scanned insurance cards of chart numbers 123 and 400, in the image database that the card
// reader's settings name after the set-up, while it holds none.
void MakeScannedCards() {
    const QString ini = kSystemFolder + toolnames::CardReaderFolder() + S("\\") + toolnames::ImageFilingToolIni();
    const QString db = plat::GetProfileString(ini, S("Connection"), S("DBPath")) + plat::GetProfileString(ini, S("Connection"), S("DBName"));
    if (plat::GetProfileString(ini, S("Connection"), S("DBPath")).isEmpty() || !plat::FileExists(db)) return;
    const QString pw = Rtn_DecodeCharCodes(plat::GetProfileString(ini, S("Connection"), S("PassWord")));
    {
        plat::jet::Connection cn;
        cn.OpenPath(db, pw);
        auto rs = cn.OpenRecordset(S("Select Count(*) From tblDataImage"));
        const long long rows = rs->Field(0).toLongLong();
        rs->Close();
        cn.Close();
        if (rows > 0) return;
    }
    const QString cards = kSystemFolder + S("CardData\\Images\\");
    const struct { int id; const char* personal; const char* file; int dicom; } images[] = {
        {1, "123", "123_20240410_1.jpg", 0}, {2, "123", "123_20240605_1.jpg", 1}, {1, "400", "400_20240301_1.jpg", 0}};
    plat::CreateFolder(cards);
    for (const auto& i : images) {
        const QString path = cards + S(i.file);
        fixtures::AddImage(db, pw, i.id, S(i.personal), 1, 1, path, i.dicom);
        plat::WriteWholeFile(path, QByteArray("scanned card ") + i.file);
        if (i.dicom) plat::WriteWholeFile(path.left(path.size() - 4) + S(".dcm"), QByteArray("dicom ") + i.file);
    }
}

// The tool family as the installation ships it: each tool's files in its folder, the generic
// stand-in under each program name, the image filing system and the old shared database that
// the clinic set-up migrates.
void InstallToolFamily(const QString& build, const fixtures::DynamicsPaths& dyna) {
    const QString pw = plat::GetProfileString(kBarFolder + S("Lumora.ini"), S("Install"), S("DatabasePassword"));
    fixtures::InstallShippedTools(kSystemFolder, pw);
    // No image filing system: the card reader keeps its scanned cards in an image database of
    // its own, which the set-up copies to the server and names in the card reader's settings
    // (with the image filing system installed the chart-number change leaves the cards alone).
    InstallCardImageDb();
    for (const QString& key : fixtures::ShippedToolKeys()) {
        // The letter program and Mirelle are the real programs (InstallPrograms).
        if (key == S("F-1-36") || key == S("F-1-98")) continue;
        const QString program = Rtn_ToolProgramPath(key);
        if (!program.isEmpty()) Install(build, S("GenericTool"), program);
    }
    // Made once: the set-up renames it when it migrates it (a first and a second time), and a
    // database made again would be migrated again, with the set-up's warnings.
    const QString old = plat::WinParent(dyna.serverDb) + S("\\vek\\") + toolnames::OldSharedDb();
    if (!plat::FileExists(old) && !plat::FileExists(toolnames::MigratedName(old)) &&
        !plat::FileExists(toolnames::SecondMigratedName(old)))
        fixtures::CreateOldSharedDb(old);
}

// Boxes of the set-up run by the demo maker: printed and answered with their first button. On a
// clinic made before (the demo started again) the set-up's notices are not printed: only a box
// that warns of a problem is.
class PrintingDialogs : public plat::DialogResponder {
public:
    explicit PrintingDialogs(bool again) : again_(again) {}
    int message(const plat::MessageRequest& r) override {
        if (!again_ || r.icon() != plat::vbInformation) std::fprintf(stderr, "make_demo_clinic: %s\n", r.text.toLocal8Bit().constData());
        return r.buttons() == plat::vbYesNo || r.buttons() == plat::vbYesNoCancel ? plat::vbYes : plat::vbOK;
    }
    std::optional<QString> input(const plat::InputRequest&) override { return std::nullopt; }
    QString folder(const QString&) override { return QString(); }
    QString file(const plat::FileRequest&) override { return QString(); }
    std::optional<long> colour(long) override { return std::nullopt; }

private:
    bool again_;
};

// The clinic set-up and then the linkage-folder registration on the client database, as 設定 of
// the environment options window runs them, so the demo runs on what the set-up made.
void RunClinicSetup(const fixtures::DynamicsPaths& dyna, bool again) {
    plat::SetAppPath(plat::WinParent(kBarFolder + S("Lumora.ini")));
    common::g().gAppTitle = S("ルモラ");
    Rtn_ReadBarSettings();
    Rtn_ReadInstallSettings();
    PrintingDialogs dialogs(again);
    plat::SetDialogResponder(&dialogs);
    const auto result = setup::Rtn_FileSetRun(dyna.clientDb);
    Rtn_LinkFolderRegister();
    plat::SetDialogResponder(nullptr);
    if (!result.completed) Fail(S("the clinic set-up did not complete"));
}

// The patient file of a patient open in Dynamics, read from the demo's server database.
void OpenPatient(const fixtures::DynamicsPaths& dyna, const QString& karteNoBranch) {
    bool number = false;
    const long karteNo = karteNoBranch.toLong(&number);
    if (!number) Fail(QStringLiteral("--open-patient needs a chart number: ") + karteNoBranch);
    plat::jet::Connection cn;
    fixtures::OpenDb(cn, dyna.serverDb);
    bool found = false;
    const fixtures::PatientFileData p = fixtures::PatientFromDynamics(cn, karteNo, QDate::currentDate(), &found);
    if (!found) Fail(QStringLiteral("no patient ") + karteNoBranch + QStringLiteral(" in the demo clinic"));
    const QStringList doctors = fixtures::DoctorsFromDynamics(cn);
    cn.Close();
    if (!fixtures::WritePatientFile(kBarFolder, p, doctors)) Fail(QStringLiteral("cannot write the patient file"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // "--no-setup" leaves the clinic set-up to the user (設定 in the bar's settings mode).
    bool runSetup = true;
    QStringList args;
    QString company, openPatient;
    for (const QString& a : app.arguments()) {
        if (a.startsWith(QLatin1String("--company=")))
            company = a.mid(10);
        else if (a.startsWith(QLatin1String("--open-patient=")))
            openPatient = a.mid(15);
        else if (a == QLatin1String("--no-setup"))
            runSetup = false;
        else
            args << a;
    }
    if (company.isEmpty()) company = QStringLiteral("C000");
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: make_demo_clinic <root-local-dir> <build-dir> [installation.ini] [--company=C001] [--no-setup] "
                             "[--open-patient=<chart number>]\n");
        return 2;
    }
    const QString root = QDir(args[1]).absolutePath();
    const QString build = QDir(args[2]).absolutePath();
    if (!QDir().mkpath(root)) Fail(QStringLiteral("cannot create ") + root);
    plat::SetRoot(root);
    WriteReleaseNotes();

    try {
        const bool again = plat::FileExists(kBarFolder + S("Lumora.ini"));
        plat::CreateFolder(kBarFolder);
        const fixtures::DynamicsPaths dyna = MakeDatabases();
        WriteBarSettings(dyna);
        WriteInstallation(args.size() > 3 ? args[3] : QString());
        InstallEnvTemplate();
        MakeDeviceOutputs(dyna);
        WriteToolList();
        WriteLayout(company);
        WritePlacement();
        InstallPrograms(build);
        InstallToolFamily(build, dyna);
        // After the tool family, whose shipped files include the tests' templates.
        InstallTemplates(build);
        if (runSetup) RunClinicSetup(dyna, again);
        MakeLetterProgram();
        MakeScannedCards();
        if (!openPatient.isEmpty()) OpenPatient(dyna, openPatient);
    } catch (const plat::Error& e) {
        Fail(QStringLiteral("(%1) %2").arg(e.number()).arg(e.text()));
    }
    std::printf("%s\n", root.toLocal8Bit().constData());
    return 0;
}
