/*
 * Saves and deletes the CR menu records held in gCRMenu in the environment database. Each
 * operation builds SQL text from the record's fields and runs it through Store, inside one
 * transaction on a connection of its own, so either every statement is committed or none is. Text
 * goes through TextOrNull, set codes are checked as integers by Code, and numbers and flags become
 * literals. Rtn_GetNextCode derives the next code from a query's first field, either as a plain
 * number or as zero-padded digits.
 */
#include "bar/bridges/basCRMenu.h"

#include "bar/bridges/basPatientDb.h"
#include "bar/startup/basEnv.h"
#include "bar/startup/basMain.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "platform/Error.h"

#include <QCursor>
#include <QGuiApplication>
#include <functional>
#include <limits>
#include <memory>

CRMenuRecord gCRMenu;

namespace crmenu {
QString EnvDbPath() { return Rtn_EnvDbFile(); }
} // namespace crmenu

namespace {

using plat::jet::Connection;

QString S(const char* s) { return QString::fromUtf8(s); }

// The hourglass while an operation runs.
struct Hourglass {
    Hourglass() {
        // The cursor is changed only when a GUI application exists. The destructor restores it on
        // every exit, including a throw.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~Hourglass() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::restoreOverrideCursor();
    }
};

QString Text(const QString& s) { return bridges::sql::TextOrNull(s); }
QString Bool(bool b) { return b ? S("True") : S("False"); }
QString Num(short n) { return QString::number(n); }
// A set code as the integer it holds; anything else is refused before it reaches a statement.
QString Code(const QString& s) {
    bool ok = false;
    const qlonglong v = s.trimmed().toLongLong(&ok);
    if (!ok) throw plat::Error(plat::err::TypeMismatch, plat::StandardErrorText(plat::err::TypeMismatch));
    return QString::number(v);
}

// The frame of every storing operation: own connection, one transaction, commit and close; any
// error rolls back and ends in the fatal box.
void Store(const std::function<void(Connection&)>& statements) {
    Hourglass busy;
    // cn stays null if the open fails and is handed by address to the rollback, which then sees
    // what was opened.
    std::unique_ptr<Connection> cn;
    try {
        Rtn_DbOpenByKind(cn, S("Env"), crmenu::EnvDbPath(), QString());
        cn->BeginTrans();
        statements(*cn);
        cn->CommitTrans();
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e, &cn);
    }
}

void Insert(Connection& cn, const QString& table, const QStringList& values) {
    // The values must follow the table's own field order. A table without fields (an empty list)
    // is reported as not found.
    const QString fields = Rtn_GetFieldList(&cn, table);
    if (fields.isEmpty()) throw plat::Error(plat::err::JetObjectNotFound, plat::StandardErrorText(plat::err::JetObjectNotFound));
    cn.Execute(S("Insert Into ") + table + S(" (") + fields + S(") Values (") + values.join(QLatin1Char(',')) + QLatin1Char(')'));
}

} // namespace

void Rtn_FCRMenuSave(bool isNew) {
    const auto& m = gCRMenu.Menu;
    Store([&](Connection& cn) {
        if (isNew)
            Insert(cn, crmenu::kMenuTable, {Text(m.menucode), Text(m.menuname), Text(m.menunamekanji), Num(m.sortno), Bool(m.nouseflg)});
        else
            cn.Execute(S("Update ") + crmenu::kMenuTable + S(" Set menunamekanji=") + Text(m.menunamekanji) + S(", sortno=") +
                       Num(m.sortno) + S(", nouseflg=") + Bool(m.nouseflg) + S(" Where menucode=") +
                       bridges::sql::Text(m.menucode));
    });
}

void Rtn_FCRSetMenuSave(bool isNew) {
    const auto& s = gCRMenu.SetMenu;
    Store([&](Connection& cn) {
        if (isNew)
            Insert(cn, crmenu::kSetTable, {Code(s.setmenucode), Text(s.setmenuname), Num(s.sortno), Bool(s.nouseflg)});
        else
            cn.Execute(S("Update ") + crmenu::kSetTable + S(" Set setmenuname=") + Text(s.setmenuname) + S(", sortno=") +
                       Num(s.sortno) + S(", nouseflg=") + Bool(s.nouseflg) + S(" Where setmenucode=") + Code(s.setmenucode));
    });
}

void Rtn_FCRSetMenuDelete() {
    // The code is copied before Store. The set row and its detail rows are deleted in one
    // transaction.
    const QString code = gCRMenu.SetMenu.setmenucode;
    Store([&](Connection& cn) {
        cn.Execute(S("Delete From ") + crmenu::kSetTable + S(" Where setmenucode=") + Code(code));
        cn.Execute(S("Delete From ") + crmenu::kDetailTable + S(" Where setmenucode=") + Code(code));
    });
}

void Rtn_FCRSetMenuDetailSave(bool isNew) {
    Store([&](Connection& cn) {
        if (isNew) {
            // A new detail inserts only Detail[0]; an update rewrites every entry of Detail by
            // setmenucode and seqno.
            const auto& d = gCRMenu.Detail[0];
            Insert(cn, crmenu::kDetailTable, {Code(d.setmenucode), Num(d.seqno), Text(d.menucode), Num(d.sortno)});
            return;
        }
        for (const auto& d : gCRMenu.Detail)
            cn.Execute(S("Update ") + crmenu::kDetailTable + S(" Set menucode=") + Text(d.menucode) + S(", sortno=") +
                       Num(d.sortno) + S(" Where setmenucode=") + Code(d.setmenucode) + S(" And seqno=") + Num(d.seqno));
    });
}

void Rtn_FCRSetMenuDetailSaveAll(const std::vector<CRMenuRecord::DetailPart>& details) {
    Store([&](Connection& cn) {
        for (const auto& d : details)
            cn.Execute(S("Update ") + crmenu::kDetailTable + S(" Set menucode=") + Text(d.menucode) + S(", sortno=") +
                       Num(d.sortno) + S(" Where setmenucode=") + Code(d.setmenucode) + S(" And seqno=") + Num(d.seqno));
    });
}

void Rtn_FCRSetMenuDetailDelete() {
    const auto d = gCRMenu.Detail[0];
    Store([&](Connection& cn) {
        cn.Execute(S("Delete From ") + crmenu::kDetailTable + S(" Where setmenucode=") + Code(d.setmenucode) + S(" And seqno=") +
                   Num(d.seqno));
    });
}

QString Rtn_GetNextCode(Connection* cn, const QString& sql, short step, short width, bool* pastRange) {
    if (pastRange) *pastRange = false;
    const auto past = [&] {
        if (pastRange) *pastRange = true;
        return QString();
    };
    try {
        auto rs = cn->OpenRecordset(sql, plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        const plat::Value v = rs->EOF_() ? plat::Value() : rs->Field(0);
        rs->Close();
        if (width < 1) {
            // On an empty table, the first code is step itself.
            if (v.isNull()) return QString::number(step);
            // Worked out in 64 bits: the largest code 2147483647 has no next one.
            bool number = false;
            const qlonglong largest = v.toLongLong(&number);
            if (!number) return QString();
            // Example: a largest code of 2147483647 with step 1 gives 2147483648, which is past
            // qint32, so pastRange is set. A non-number gives "" with pastRange left false.
            if (largest < std::numeric_limits<qint32>::min() || largest > std::numeric_limits<qint32>::max()) return past();
            const qlonglong next = largest + step;
            if (next < std::numeric_limits<qint32>::min() || next > std::numeric_limits<qint32>::max()) return past();
            return QString::number(next);
        }
        if (v.isNull()) return (QString(width, QLatin1Char('0')) + S("10")).right(width);
        // The first width-1 digits plus step, then a "0" appended. Example: width 4 and "0120"
        // give 12+1=13, "130", then "0130". With no rows, width 4 gives "0010".
        const qlonglong head = v.toString().left(width - 1).toLongLong() + step;
        const QString digits = QString::number(head) + QLatin1Char('0');
        // Example: width 4 and "9990" give 1000, "10000", five digits, so the code is past its
        // range.
        if (head < 0 || digits.size() > width) return past();
        return (QString(width, QLatin1Char('0')) + digits).right(width);
    } catch (const plat::Error&) {
        // A query error gives "" without setting pastRange.
        return QString();
    }
}
