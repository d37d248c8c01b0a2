/*
 * Reads the clinic record, reception numbers and insurance-card category from the Dynamics and
 * image databases, and the latest reservations from the reservation tool's database, into the
 * process-wide BarState. Each reader opens its connection by kind, runs a forward-only, read-only
 * query, copies fields of the first row and closes the connection. A plat::Error goes to
 * Rtn_ErrorRollbackEnd together with the connection, except in the clinic read, which shows its
 * own message, closes and lets the start go on. The reservation reader finds its database through
 * the tool's settings file, whose folder falls back to a fixed root while gSystemFolder is still
 * empty.
 */
#include "bar/startup/basRead.h"

#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basToolKey.h"
#include "common/Globals.h"
#include "common/basApi.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "platform/Dialogs.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

using ConnPtr = std::unique_ptr<plat::jet::Connection>;
// The error number raised for a null field, with the platform's standard text for it.
constexpr long kInvalidUseOfNull = 94;

// An empty path counts as absent without asking the file system.
bool FileThere(const QString& path) { return !path.isEmpty() && plat::FileExists(path); }

// A database value as a 16-bit integer, as the original's CInt converts it.
short ValueToShort(const plat::Value& v) {
    // A null field fails here instead of reading as 0; a caller that wants 0 passes the field
    // through Rtn_NullToZero first, as the reception read does.
    if (v.isNull()) throw plat::Error(kInvalidUseOfNull, plat::StandardErrorText(kInvalidUseOfNull));
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) throw plat::Error(plat::err::TypeMismatch, plat::StandardErrorText(plat::err::TypeMismatch));
    // Under the default rounding mode this rounds half to even: 2.5 gives 2 and 3.5 gives 4. The
    // range check then rejects 32768 and above, and anything below -32768.
    const double r = std::nearbyint(d);
    if (r < std::numeric_limits<short>::min() || r > std::numeric_limits<short>::max())
        throw plat::Error(plat::err::Overflow, plat::StandardErrorText(plat::err::Overflow));
    return static_cast<short>(r);
}

// A chart number as the statement takes it: decimal digits only, within a long integer.
bool ChartNumber(const QString& text, qint64* out) {
    // More than 10 characters cannot fit 32 bits, and the length check also keeps toLongLong from
    // overflowing on long digit strings.
    if (text.isEmpty() || text.size() > 10) return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    const qint64 n = text.toLongLong();
    // Ten digits can still exceed 2147483647, so "4294967295" is rejected here; negative values
    // never get this far, because '-' is not a digit.
    if (n > std::numeric_limits<qint32>::max()) return false;
    *out = n;
    return true;
}

} // namespace

QString Rtn_ReservationToolIni() {
    QString folder;
    const BarState& b = gBar();
    const QString root = b.gSystemFolder.isEmpty() ? QStringLiteral("c:\\vek\\") : b.gSystemFolder;
    folder = root + Rtn_ToolFolderName(QStringLiteral("S-2-8"));
    return folder + QStringLiteral("\\ReservationTool.ini");
}

void Rtn_LoadClinicInfo() {
    BarState& b = gBar();
    // The three values are cleared first, so a missing or unreadable server database leaves them
    // empty rather than holding the previous values.
    b.gClinicCode.clear();
    b.gClinicName.clear();
    b.gClinicTel.clear();
    // With no server database configured or present, nothing is read and no message is shown.
    if (!FileThere(b.gSetting.ServerDB)) return;

    ConnPtr cn;
    try {
        Rtn_DbOpenByKind(cn, QStringLiteral("Dynamics"), b.gSetting.ServerDB, QString());
        auto rs = cn->OpenRecordset(QStringLiteral("Select * From 医院情報"), plat::jet::adOpenForwardOnly,
                                    plat::jet::adLockReadOnly);
        // Only the first row of 医院情報 is used, and the clinic code keeps only its digits.
        if (!rs->EOF_()) {
            b.gClinicCode = Rtn_DigitsOnly(Rtn_NullToStr(rs->Field(QStringLiteral("医療機関コード"))));
            b.gClinicName = Rtn_NullToStr(rs->Field(QStringLiteral("医院名称")));
            b.gClinicTel = Rtn_NullToStr(rs->Field(QStringLiteral("医院電話番号")));
        }
        rs->Close();
        Rtn_DbClose(cn);
    } catch (const plat::Error&) {
        // A failure while opening or while reading shows this one message and returns, and the
        // start goes on with empty clinic values.
        plat::MsgBox(QStringLiteral("ダイナミクスのサーバーファイルを認識出来ませんでした。") + QLatin1Char('\n') +
                         QStringLiteral("ネットワーク環境やサーバーファイルの状態をご確認下さい。"),
                     plat::vbExclamation, common::g().gAppTitle);
        plat::DoEvents();
        // Closes whatever the failed step may have left open.
        Rtn_DbClose(cn);
    }
}

void Rtn_ReadInsuranceCardCategory(const QString& imageDbPath) {
    BarState& b = gBar();
    ConnPtr cn;
    try {
        plat::DoEvents();
        Rtn_DbOpenByKind(cn, kImageFilingDb, imageDbPath, b.gDbPassword);
        // Among several 保険証 categories the lowest GroupID wins, because only the first row is
        // read.
        auto rs = cn->OpenRecordset(QStringLiteral("Select * From tblMasCategory") +
                                        QStringLiteral(" Where (CategoryName = '保険証')") + QStringLiteral(" Order By GroupID"),
                                    plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        if (!rs->EOF_()) {
            // Both values are converted before either global is set, so a null or out-of-range
            // field leaves the earlier pair untouched.
            const short group = ValueToShort(rs->Field(QStringLiteral("GroupID")));
            const short category = ValueToShort(rs->Field(QStringLiteral("CategoryID")));
            b.gCardGroupID = group;
            b.gCardCategoryID = category;
        }
        rs->Close();
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e, &cn);
    }
}

short Rtn_ReadReceptionNo(long karteNo) {
    // Stays -999 when there is no server database, no row, or a failure.
    short result = -999;
    const BarState& b = gBar();
    ConnPtr cn;
    try {
        if (FileThere(b.gSetting.ServerDB)) {
            Rtn_DbOpenByKind(cn, QStringLiteral("Dynamics"), b.gSetting.ServerDB, QString());
            auto rs = cn->OpenRecordset(QStringLiteral("Select * From 受付テーブル") + QStringLiteral(" Where (カルテ番号 = ") +
                                            QString::number(karteNo) + QStringLiteral(")") + QStringLiteral(" Order By 受付番号"),
                                        plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
            // Ordered by 受付番号, the first row holds the lowest number; a null field reads as 0
            // instead of failing the conversion.
            if (!rs->EOF_()) result = ValueToShort(Rtn_NullToZero(rs->Field(QStringLiteral("受付番号"))));
            rs->Close();
            Rtn_DbClose(cn);
        }
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e, &cn);
    }
    return result;
}

void Rtn_ReadReservations(const QString& karteNo) {
    BarState& b = gBar();
    // Cleared first, so every early return below leaves all five entries empty rather than holding
    // another patient's reservations.
    b.gReservations.fill(ReservationRecord{});

    // The chart number goes into the statement as a number; anything else has no reservations.
    qint64 chart = 0;
    if (!ChartNumber(karteNo, &chart)) return;

    ConnPtr cn;
    try {
        const QString ini = Rtn_ReservationToolIni();
        // Directory and file name are joined with nothing between them, so SystemDBPath has to end
        // with its separator.
        const QString db = Rtn_GetIni(ini, QStringLiteral("Patient.Info"), QStringLiteral("SystemDBPath")) +
                           Rtn_GetIni(ini, QStringLiteral("Patient.Info"), QStringLiteral("SystemDBName"));
        if (!FileThere(db)) return;

        Rtn_DbOpenByKind(cn, kReservationToolDb, db, QString());
        // There is one query per class: n = 1..5 gives RClassCode 10..50, and the newest row (by
        // date, then time, descending) fills entry n. A class with no row leaves its entry empty.
        for (int n = 1; n <= 5; ++n) {
            auto rs = cn->OpenRecordset(QStringLiteral("Select * From tblDatReserve") + QStringLiteral(" Where (KarteNo = ") +
                                            QString::number(chart) + QStringLiteral(")") + QStringLiteral(" And (RClassCode = ") +
                                            QString::number(n * 10) + QStringLiteral(")") +
                                            QStringLiteral(" Order By YDate Desc, YJikan Desc"),
                                        plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
            if (!rs->EOF_()) {
                ReservationRecord& r = b.gReservations[static_cast<size_t>(n)];
                r.YDate = Rtn_NullToStr(rs->Field(QStringLiteral("YDate")));
                r.YJikan = Rtn_NullToStr(rs->Field(QStringLiteral("YJikan")));
                r.Bikou = Rtn_NullToStr(rs->Field(QStringLiteral("Bikou")));
            }
            rs->Close();
        }
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        // A failure part-way, on class 3 for example, keeps entries 1 and 2 as already filled.
        Rtn_ErrorRollbackEnd(e, &cn);
    }
}
