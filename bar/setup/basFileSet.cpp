/*
 * Runs the clinic set-up from a Dynamics client database path. Rtn_FileSetRun first checks the
 * path, then the link file beside it, then the server database that the link file names; the first
 * check that fails shows a box, calls the focus callback and returns. Once every check passes, it
 * writes both paths to the bar's settings, finds the image filing folder from the viewer tool's
 * settings and runs every setup block in order. A SetupFailure ends the run with a box and a
 * partial result, while a plat::Error goes to Rtn_ErrorRollbackEnd. Rtn_FileSet connects a line
 * edit and the application's override cursor to the FileSetUi callbacks.
 */
#include "bar/setup/basFileSet.h"

#include "bar/setup/basSetupRows.h"
#include "bar/setup/basSetupStep.h"
#include "bar/setup/basToolNames.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basToolKey.h"
#include "common/Globals.h"
#include "common/basApi.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/SharedLocks.h"

#include <QGuiApplication>
#include <QLineEdit>

namespace setup {

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

bool HasWildcard(const QString& path) { return path.contains(QLatin1Char('*')) || path.contains(QLatin1Char('?')); }

// The folder of a path: the text up to and with its last "\".
QString FolderOf(const QString& path) { return path.left(path.lastIndexOf(QLatin1Char('\\')) + 1); }

// The busy pointer for as long as it lives.
class Busy {
public:
    // Turns the busy pointer on at once. ui_ is a reference, so the FileSetUi passed in must
    // outlive this object.
    explicit Busy(const FileSetUi& ui) : ui_(ui) {
        if (ui_.busy) ui_.busy(true);
    }
    ~Busy() { Off(); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    // Only the first call sends busy(false), because on_ turns false, so an explicit Off before a
    // message box followed by the destructor at scope end switches the pointer off exactly once.
    void Off() {
        if (on_ && ui_.busy) ui_.busy(false);
        on_ = false;
    }

private:
    const FileSetUi& ui_;
    bool on_ = true;
};

void WriteBarSetting(const QString& key, const QString& value) {
    const QString ini = Rtn_BarSettingsFile();
    // A failed write becomes a SetupFailure with no tool key. Rtn_FileSetRun's handler turns it
    // into the interrupted box, and earlier writes stay in place.
    if (!plat::WriteProfileString(ini, S("System"), key, value))
        throw SetupFailure(QString(), S("設定ファイルの書き込み"), ini,
                           S("[System] ") + key + QLatin1Char('\n') + CauseOf(plat::LastProfileWriteError()));
}

} // namespace

FileSetResult Rtn_FileSetRun(const QString& clientDbText, const FileSetUi& ui) {
    FileSetResult result;
    BarState& b = gBar();
    const QString& title = common::g().gAppTitle;
    // Shows the refusal, puts the focus back in the path box and returns the result still at its
    // defaults, so completed is false and both lists are empty.
    auto refuse = [&](const QString& text) {
        plat::MsgBox(text, plat::vbExclamation, title);
        if (ui.focusClientDb) ui.focusClientDb();
        return result;
    };

    // Checks: nothing is written until every one has passed.
    const QString client = clientDbText;
    if (client.isEmpty()) return refuse(S("ダイナミクスのクライアントファイルを指定して下さい。"));
    if (HasWildcard(client) || !plat::FileExists(client)) return refuse(S("クライアントファイルが存在しません。"));
    QString fileName = plat::Dir(client);
    if (fileName.isEmpty()) fileName = plat::WinFileName(client);
    if (!fileName.endsWith(QStringLiteral(".mdb"))) return refuse(S("クライアントファイルにはAccessファイルを指定して下さい。"));
    const QString linkFile = FolderOf(client) + S("ダイナ自動リンク.txt");
    if (!plat::FileExists(linkFile)) return refuse(S("先にダイナミクスのリンク設定を行って下さい。"));
    QString server;
    try {
        bool ok = false;
        const QStringList lines = plat::ReadTextLines(linkFile, &ok);
        if (!ok) throw plat::Error(plat::err::PermissionDenied, plat::StandardErrorText(plat::err::PermissionDenied));
        // Only the first line counts, with every "DATA=" removed from it: "DATA=a.mdb" gives
        // "a.mdb". An empty file leaves server empty, and the check below refuses.
        if (!lines.isEmpty()) server = QString(lines.first()).remove(QStringLiteral("DATA="));
    } catch (const plat::Error& e) {
        // If this routine returns, server is still empty and the next check refuses the path.
        Rtn_ErrorRollbackEnd(e);
    }
    if (server.isEmpty() || HasWildcard(server) || !plat::FileExists(server))
        return refuse(S("ダイナミクスのサーバーファイルが見つかりませんでした。"));
    plat::WarnLocalOnlyLocks(server, title);

    // Provisioning.
    Busy busy(ui);
    Run run;
    try {
        run.clientDb = client;
        // linkFlag is set for every CSS value except 1.
        run.linkFlag = b.gSetting.CSS != 1;
        // Each path is written to the settings file before the in-memory setting changes, so a
        // failed write leaves gSetting as it was.
        WriteBarSetting(S("ClientDB"), client);
        b.gSetting.ClientDB = client;
        WriteBarSetting(S("ServerDB"), server);
        b.gSetting.ServerDB = server;
        run.serverDb = server;
        run.serverFolder = FolderOf(server);
        QString viewer;
        // When the viewer tool's folder is found, the image filing folder comes from the DBPath in
        // that tool's settings. Otherwise it stays empty, and the rows then use their own
        // databases.
        if (Rtn_GetToolFolder(S("S-0-203"), false, &viewer))
            run.imageFilingFolder =
                Rtn_GetIni(viewer + QLatin1Char('\\') + toolnames::ImageFilingToolIni(), S("Connection"), S("DBPath"));

        // Blocks run in slot order; a slot with no run function is passed over.
        for (const BlockSlot& slot : Rtn_SetupBlocks())
            if (slot.run) slot.run(run);
    } catch (const SetupFailure& f) {
        // What earlier steps made stays; the next run goes on from there.
        busy.Off();
        // The result keeps the blocks and failures up to the interruption, with completed left
        // false.
        result.blocksRun = run.blocksRun;
        result.failures = run.failures;
        plat::MsgBox(S("ダイナミクスの設定を中断しました。") + QLatin1Char('\n') + f.Text(), plat::vbExclamation, title);
        return result;
    } catch (const plat::Error& e) {
        busy.Off();
        Rtn_ErrorRollbackEnd(e);
    }
    // The pointer goes back before the summary boxes show.
    busy.Off();

    result.completed = true;
    result.blocksRun = run.blocksRun;
    result.failures = run.failures;
    // Failures that the blocks went on after are listed in one box, which comes before the
    // completion box.
    if (!run.failures.isEmpty())
        plat::MsgBox(S("次の設定は出来ませんでした。") + QLatin1Char('\n') + run.failures.join(QLatin1Char('\n')),
                     plat::vbExclamation, title);
    plat::MsgBox(S("ダイナミクスの設定が完了しました。"), plat::vbInformation, title);
    return result;
}

} // namespace setup

void Rtn_FileSet(QLineEdit* txtClientDB) {
    setup::FileSetUi ui;
    ui.focusClientDb = [txtClientDB] {
        if (txtClientDB) txtClientDB->setFocus();
    };
    ui.busy = [](bool on) {
        // Without a QGuiApplication the cursor is left alone. Otherwise each busy(true) stacks one
        // override cursor and the matching busy(false) restores it.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
        if (on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    };
    // A null box gives an empty path, which the first check refuses; the result is not used here.
    setup::Rtn_FileSetRun(txtClientDB ? txtClientDB->text() : QString(), ui);
}
