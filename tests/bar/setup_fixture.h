/*
 * Builds the shared test bed for the set-up tests. SetUp makes the sample server and client
 * Dynamics databases, stores the clinic, password and company, sets CSS to 0 in the ini and
 * installs the empty options template. SetUp and TearDown both reset the global step hooks to
 * their defaults, so a hook one test replaces never reaches the next. RunSetup scripts the
 * expected boxes and wires the focus and busy callbacks into focusCount and busyLog, which keep
 * counting across runs until a test clears them. The other helpers read back what a run left: file
 * snapshots, unfinished-copy leftovers, option values and table lists with their link flags.
 */
#pragma once
// The clinic set-up on a temporary drive: the bar in c:\vek\Toravel, the sample clinic's Dynamics
// databases (client c:\Dynamics\DYNA_cnt.mdb, server c:\DynaData\DATA.mdb), the tool family
// under c:\vek\ as the installation ships it, every box scripted.
#include "startup_fixture.h"

#include "bar/setup/basFileSet.h"
#include "bar/setup/basSetupRows.h"
#include "bar/setup/basSetupStep.h"
#include "bar/setup/basToolNames.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/ToolShipped.h"

#include <QDirIterator>
#include <QMap>

namespace setup_test {

inline QString S(const char* s) { return QString::fromUtf8(s); }

// A file the set-up is expected to write, from the fixtures' expected/setup/ folder.
inline QByteArray ExpectedSetupFile(const QString& relative) {
    // A missing expected file yields a marker text, so the comparison fails instead of matching an
    // empty read.
    QFile f(QStringLiteral(LUMORA_FIXTURE_DIR "/expected/setup/") + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing expected file>");
}

class SetupFixture : public startup_test::BarFixture {
protected:
    static QString Sys() { return S("c:\\vek\\"); }
    static QString ClientDb() { return S("c:\\Dynamics\\DYNA_cnt.mdb"); }
    static QString ServerDb() { return S("c:\\DynaData\\DATA.mdb"); }
    static QString Vek() { return S("c:\\DynaData\\vek\\"); }
    static QString Password() { return S("鍵-1"); }
    static QString FilingFolder() { return S("c:\\Filing\\"); }

    void SetUp() override {
        BarFixture::SetUp();
        // The server database is made before the client one, because the client is created with
        // the server's path.
        fixtures::CreateDynamicsServerDb(ServerDb());
        fixtures::CreateDynamicsClientDb(ClientDb(), ServerDb(), true);
        plat::jet::Connection server;
        fixtures::OpenDb(server, ServerDb());
        fixtures::SetClinic(server, fixtures::DynaClinic{});
        server.Close();
        gBar().gDbPassword = Password();
        gBar().gCompanyID = S("C001");
        BarIni(S("System"), S("CSS"), S("0"));
        // The options database's empty template, installed with the bar.
        fixtures::CreateEnvTemplateDb(BarPath(S("環境設定（空）.mdb")));
        // The hooks are global state, so they are reset here as well as in TearDown.
        setup::Hooks() = Defaults();
    }
    void TearDown() override {
        setup::Hooks() = Defaults();
        BarFixture::TearDown();
    }
    static setup::StepHooks Defaults() { return setup::DefaultHooks(); }

    void InstallAll() { fixtures::InstallShippedTools(Sys(), Password()); }
    void InstallFiling(bool cardCategory = true) {
        fixtures::InstallImageFilingSystem(Sys(), FilingFolder(), Password(), cardCategory);
    }

    // The set-up as 設定 runs it, the completion box expected (after the failures' summary when
    // summary is true).
    setup::FileSetResult RunSetup(bool summary = false, const QString& client = ClientDb()) {
        // The summary box appears before the completion box, so it is scripted first.
        if (summary) dialogs->expectMessage(plat::vbOK, S("次の設定は出来ませんでした。"));
        dialogs->expectMessage(plat::vbOK, S("ダイナミクスの設定が完了しました。"));
        setup::FileSetUi ui;
        ui.focusClientDb = [this] { ++focusCount; };
        ui.busy = [this](bool on) { busyLog << on; };
        return setup::Rtn_FileSetRun(client, ui);
    }

    // Every file under a Windows folder with its bytes.
    QMap<QString, QByteArray> Snapshot(const QString& winFolder, const QStringList& suffixes) {
        QMap<QString, QByteArray> m;
        // Map keys are the local paths ToLocal gives, not Windows paths; hidden files are included
        // and subfolders are walked.
        QDirIterator it(plat::ToLocal(winFolder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            // A file that matches several suffixes is stored once, because its path is the map
            // key.
            for (const QString& s : suffixes)
                if (p.endsWith(s, Qt::CaseInsensitive)) {
                    QFile f(p);
                    f.open(QIODevice::ReadOnly);
                    m.insert(p, f.readAll());
                }
        }
        return m;
    }
    // Files whose names show an unfinished copy.
    QStringList Leftovers(const QString& winFolder) {
        QStringList out;
        // Folders are listed as well as files, so an unfinished folder counts too: any name
        // starting ".copy-" or ".link-" or containing ".~bd".
        QDirIterator it(plat::ToLocal(winFolder), QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            const QString n = QFileInfo(p).fileName();
            if (n.startsWith(QLatin1String(".copy-")) || n.startsWith(QLatin1String(".link-")) || n.contains(QLatin1String(".~bd")))
                out << p;
        }
        return out;
    }

    static QString Value(plat::jet::Connection& cn, const QString& sql) {
        auto rs = cn.OpenRecordset(sql);
        const QString v = rs->EOF_() ? S("<none>") : rs->Field(0).toString();
        rs->Close();
        return v;
    }
    static QString Option(const QString& db, int seq) {
        plat::jet::Connection cn;
        cn.OpenPath(db);
        const QString v = Value(cn, S("Select EValue From 環境設定マスタ Where ESeqNo = ") + QString::number(seq));
        cn.Close();
        return v;
    }
    static std::vector<plat::jet::TableInfo> TablesIn(const QString& db, const QString& pw = QString()) {
        plat::jet::Connection cn;
        cn.OpenPath(db, pw);
        auto t = cn.Tables();
        cn.Close();
        return t;
    }
    // Returns false both for a local table and for an absent one; Has tells these two apart.
    static bool IsLink(const QString& db, const QString& table, const QString& pw = QString()) {
        for (const auto& t : TablesIn(db, pw))
            if (t.name == table) return t.isLink;
        return false;
    }
    static bool Has(const QString& db, const QString& table, const QString& pw = QString()) {
        for (const auto& t : TablesIn(db, pw))
            if (t.name == table) return true;
        return false;
    }

    // RunSetup never resets these, so a test that checks them clears them between runs.
    int focusCount = 0;
    QList<bool> busyLog;
};

} // namespace setup_test
