#include "bar/startup/basEnv.h"

#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basToolKey.h"
#include "common/Globals.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "platform/AppExit.h"
#include "platform/Dialogs.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/FileWriter.h"

#include <limits>
#include <memory>

namespace {

constexpr long kInvalidUseOfNull = 94;
const QString kEnvTable = QStringLiteral("_■環境設定");

bool FileThere(const QString& path) { return !path.isEmpty() && plat::FileExists(path); }

bool ClientDbThere() { return FileThere(gBar().gSetting.ClientDB); }

// While a rebuild loads the store it has just built, a file still without the options table is
// not rebuilt a second time: the load's own error reports it.
bool gRebuilding = false;

std::function<void(const char*)>& StepHook() {
    static std::function<void(const char*)> hook;
    return hook;
}
void Step(const char* name) {
    if (StepHook()) StepHook()(name);
}

// Whether the options database at path can serve the store: a database with the options
// table. A file that is no database, or one a rebuild left without its tables, cannot; a file
// that cannot be read now (held, unreadable) is left to the load to report.
bool HoldsOptionsTable(const QString& path) {
    try {
        plat::jet::Connection cn;
        cn.OpenPath(path);
        const bool there = cn.TableExists(kEnvTable);
        cn.Close();
        return there;
    } catch (const plat::Error& e) {
        return e.number() != 3343;
    }
}

} // namespace

void Rtn_SetEnvRebuildStepHook(std::function<void(const char*)> hook) { StepHook() = std::move(hook); }

QString Rtn_EnvDbFile() { return plat::AppPath() + QStringLiteral("\\環境設定.mdb"); }
QString Rtn_EnvTemplateFile() { return plat::AppPath() + QStringLiteral("\\環境設定（空）.mdb"); }

void Rtn_CreateEnvTemplate(const QString& winPath) { plat::jet::CreateDatabase(winPath); }

void Rtn_EnvLoad() {
    BarState& b = gBar();
    b.gEnvOptions.assign(1, EnvOption{});
    if (b.gCompanyID != QLatin1String("C000")) return;
    if (!Rtn_GetToolFolder(QStringLiteral("S-3-9a"), false) && !ClientDbThere()) return;

    std::unique_ptr<plat::jet::Connection> cn;
    try {
        const QString path = Rtn_EnvDbFile();
        if (!gRebuilding) plat::RemoveBuildLeftovers(Rtn_EnvDbFile(), false);
        // A missing database, or one without the options table (a rebuild that an older version
        // of the bar did not finish), is built anew.
        if (!plat::FileExists(path) || (!gRebuilding && !HoldsOptionsTable(path))) {
            // The rebuild ends by loading the store itself; start again from the empty store
            // so that the rows are held once.
            Rtn_EnvRebuild();
            b.gEnvOptions.assign(1, EnvOption{});
        }
        Rtn_DbOpenByKind(cn, QStringLiteral("Env"), path, QString());
        auto rs = cn->OpenRecordset(QStringLiteral("Select * From _■環境設定"), plat::jet::adOpenForwardOnly,
                                    plat::jet::adLockReadOnly);
        while (!rs->EOF_()) {
            EnvOption o;
            const plat::Value seq = rs->Field(QStringLiteral("ESeqNo"));
            if (seq.isNull()) throw plat::Error(kInvalidUseOfNull, plat::StandardErrorText(kInvalidUseOfNull));
            bool ok = false;
            const long long n = seq.toLongLong(&ok);
            if (!ok) throw plat::Error(plat::err::TypeMismatch, plat::StandardErrorText(plat::err::TypeMismatch));
            // The sequence number is a long integer of the options table.
            if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
                throw plat::Error(plat::err::Overflow, plat::StandardErrorText(plat::err::Overflow));
            o.ESeqNo = static_cast<long>(n);
            o.EDetail = Rtn_NullToStr(rs->Field(QStringLiteral("EDetail")));
            o.EDetail2 = Rtn_NullToStr(rs->Field(QStringLiteral("EDetail2")));
            o.EValue = Rtn_NullToStr(rs->Field(QStringLiteral("EValue")));
            o.EKey = Rtn_NullToStr(rs->Field(QStringLiteral("EKey")));
            b.gEnvOptions.push_back(std::move(o));
            rs->MoveNext();
        }
        rs->Close();
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e, &cn);
    }
}

void Rtn_EnvRebuild() {
    const BarSettings& s = gBar().gSetting;
    if (!ClientDbThere()) return;
    const QString target = Rtn_EnvDbFile();
    // The database in use keeps serving until the new one is complete: the new one is made
    // beside it from the template, under a name of its own, and filled there.
    const QString build = plat::BuildingName(target);
    try {
        Step("start");
        plat::RemoveBuildLeftovers(target, true);
        const QString source = Rtn_EnvTemplateFile();
        if (!plat::FileExists(source))
            throw plat::Error(plat::err::FileNotFound, plat::StandardErrorText(plat::err::FileNotFound));
        Step("copy");
        plat::jet::CopyDatabase(source, build, false);   // raises the cause
        Step("copied");
        {
            // The copy must open as a database before anything is imported into it.
            plat::jet::Connection buildDb;
            buildDb.OpenPath(build);

            plat::jet::Connection client;
            client.OpenPath(s.ClientDB);
            auto rs = client.OpenRecordset(QStringLiteral("Select Name, Type") + QStringLiteral(" From MSysObjects") +
                                               QStringLiteral(" Where (Left(Name, 2) = '_■')") + QStringLiteral(" Order By Name"),
                                           plat::jet::adOpenStatic, plat::jet::adLockReadOnly);
            while (!rs->EOF_()) {
                Step("import");
                try {
                    const QString name = Rtn_NullToStr(rs->Field(QStringLiteral("Name")));
                    const long long type = rs->Field(QStringLiteral("Type")).toLongLong();
                    if (type == 1)
                        plat::jet::TransferTable(s.ClientDB, name, build, name);
                    else if (type == 6)
                        plat::jet::TransferTable(s.ServerDB, name, build, name);
                } catch (const plat::Error& e) {
                    // A table that cannot be imported is left out and the others still come;
                    // but a new database that cannot be written (a full disk, a read-only
                    // folder) would be incomplete, so the rebuild stops.
                    if (!Rtn_WriteFailureCause(e).isEmpty() && !Rtn_IsBusyError(e)) throw;
                }
                rs->MoveNext();
            }
            rs->Close();
            client.Close();
            buildDb.Close();
        }
        Step("built");
        // The complete database takes the place of the old one, which nobody may hold then.
        if (plat::FileExists(target)) {
            if (plat::jet::IsInUse(target))
                throw plat::Error(plat::err::JetLocked, QStringLiteral("データベース '") + target +
                                                            QStringLiteral("' はほかのユーザーが使用中のためロックされているので、更新できません。"));
            if (!plat::DeleteFile(target))
                throw plat::Error(plat::err::PermissionDenied, plat::StandardErrorText(plat::err::PermissionDenied));
            Step("removed");
        }
        if (!plat::MoveFile(build, target))
            throw plat::Error(plat::err::PermissionDenied, plat::StandardErrorText(plat::err::PermissionDenied));
        Step("renamed");
    } catch (const plat::Error& e) {
        plat::RemoveBuildLeftovers(target, true);
        // A full disk, a read-only folder or a database held elsewhere is said in the person's
        // words; the bar ends all the same, as for any other failure of the rebuild.
        const QString cause = Rtn_WriteFailureCause(e);
        if (cause.isEmpty()) Rtn_ErrorRollbackEnd(e);
        plat::MsgBox(QStringLiteral("環境設定データベースを作成できませんでした。") + QLatin1Char('\n') + cause +
                         QStringLiteral("\n\n") + target,
                     plat::vbExclamation, common::g().gAppTitle);
        plat::EndProgram(1);
    }
    gRebuilding = true;
    try {
        Rtn_EnvLoad();
    } catch (...) {
        gRebuilding = false;
        throw;
    }
    gRebuilding = false;
}

QString Rtn_GetEnv(const QString& key, long seqNo) {
    const std::vector<EnvOption>& opts = gBar().gEnvOptions;
    if (opts.size() <= 1) return QString();

    QString value;
    QString foundKey = key;
    for (const EnvOption& o : opts) {
        if ((seqNo != 0 && seqNo == o.ESeqNo) || (!key.isEmpty() && key == o.EKey)) {
            value = o.EValue;
            foundKey = o.EKey;
            break;
        }
    }
    if (foundKey.startsWith(QLatin1String("pApp")))
        value = value.toUpper() == QLatin1String("TRUE") ? QStringLiteral("-1") : QStringLiteral("0");
    return value;
}

void Rtn_CheckFinDbs() {
    try {
        if (gBar().gCompanyID != QLatin1String("C000") || !plat::FileExists(Rtn_EnvDbFile())) return;
        const QString path = Rtn_GetEnv(QStringLiteral("pAFinDbs"), 0);
        if (!path.isEmpty() && !plat::FileExists(path)) {
            plat::MsgBox(QStringLiteral("DynL0010.mdbが設置されていません。"), plat::vbExclamation, common::g().gAppTitle);
            plat::EndProgram(0);
        }
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
}
