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

#include <limits>
#include <memory>

namespace {

constexpr long kInvalidUseOfNull = 94;

bool FileThere(const QString& path) { return !path.isEmpty() && plat::FileExists(path); }

bool ClientDbThere() { return FileThere(gBar().gSetting.ClientDB); }

} // namespace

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
        if (!plat::FileExists(path)) {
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
    try {
        const QString source = Rtn_EnvTemplateFile();
        const QString target = Rtn_EnvDbFile();
        plat::DeleteFile(target);   // a missing or busy file is no failure here
        if (!plat::FileExists(source))
            throw plat::Error(plat::err::FileNotFound, plat::StandardErrorText(plat::err::FileNotFound));
        plat::jet::CopyDatabase(source, target, false);   // raises the cause

        // The target must open as a database before anything is imported into it.
        plat::jet::Connection targetDb;
        targetDb.OpenPath(target);

        plat::jet::Connection client;
        client.OpenPath(s.ClientDB);
        auto rs = client.OpenRecordset(QStringLiteral("Select Name, Type") + QStringLiteral(" From MSysObjects") +
                                           QStringLiteral(" Where (Left(Name, 2) = '_■')") + QStringLiteral(" Order By Name"),
                                       plat::jet::adOpenStatic, plat::jet::adLockReadOnly);
        while (!rs->EOF_()) {
            try {
                const QString name = Rtn_NullToStr(rs->Field(QStringLiteral("Name")));
                const long long type = rs->Field(QStringLiteral("Type")).toLongLong();
                if (type == 1)
                    plat::jet::TransferTable(s.ClientDB, name, target, name);
                else if (type == 6)
                    plat::jet::TransferTable(s.ServerDB, name, target, name);
            } catch (const plat::Error&) {
                // A table that cannot be imported is left out; the others still come.
            }
            rs->MoveNext();
        }
        rs->Close();
        client.Close();
        targetDb.Close();
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
    Rtn_EnvLoad();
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
