/*
 * Copies measured body data into the year's inspection table: for a range of chart numbers (each
 * ending in a branch digit) and a range of visit dates within one year, it reads every source
 * table named in the link master and writes one row per non-empty measured value. A click on 開始
 * runs Rtn_ReflectRun, which checks both ranges and asks for confirmation. It then opens the
 * database, loads the measure map into mMap and makes sure tblDatInspect<year> is linked. Next it
 * reads the highest SeqNo into mLastSeq, and Rtn_MeasureReflect writes the rows and counts them in
 * mCount. While mRunning is set, the window refuses to close and a second run cannot start.
 */
#include "bar/bridges/frmPDReflect.h"

#include "bar/bridges/basHanei.h"
#include "bar/bridges/basPatientDb.h"
#include "bar/startup/basEnv.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "common/basApi.h"
#include "common/basCommon.h"
#include "common/basFunction.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TypedInput.h"

#include "common/basDate.h"
#include "platform/Value.h"

#include <QApplication>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Turns a UTF-8 literal into a QString; the Japanese messages and SQL text below are passed as
// char*.
QString S(const char* s) { return QString::fromUtf8(s); }
const QString kCaption = QStringLiteral("身体データ反映");

void Info(const QString& text) { plat::MsgBox(text, plat::vbInformation, kCaption); }

// Only ASCII 0–9 count, so a sign, a space or a full-width digit fails; an empty text fails too.
bool IsDigits(const QString& t) {
    if (t.isEmpty()) return false;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// A chart-number box as a 32-bit number; false beyond that range.
bool ChartNumber(const QString& t, long long* out) {
    // The length check keeps toLongLong from overflowing; "2147483648" has 10 digits but is still
    // refused by the next test.
    if (!IsDigits(t) || t.size() > 10) return false;
    const long long v = t.toLongLong();
    if (v > 2147483647LL) return false;
    *out = v;
    return true;
}

// Blank text fails before parsing; the time part of the parsed value is dropped.
bool ReadDate(const QString& t, QDate* out) {
    QDateTime dt;
    if (t.trimmed().isEmpty() || !common::ParseDate(t, &dt)) return false;
    *out = dt.date();
    return true;
}

QString Bracket(const QString& name) { return QLatin1Char('[') + name + QLatin1Char(']'); }

// The database a link's connect string names ("" when none).
QString LinkDatabase(const QString& connect) {
    // From "MS Access;DATABASE=x.mdb;PWD=y" this returns "x.mdb", the text after the nine
    // characters of "DATABASE=", with the key matched in any case.
    for (const QString& part : connect.split(QLatin1Char(';')))
        if (part.startsWith(QLatin1String("DATABASE="), Qt::CaseInsensitive)) return part.mid(9);
    return QString();
}

} // namespace

// Rounds to one decimal on the decimal digits rather than the binary value, half away from zero;
// text that is not a number, and infinities or NaN, come back unchanged.
QString Rtn_FormatOneDecimal(const plat::Value& v) {
    constexpr int kDecimals = 1;
    double d = 0;
    if (v.isNumber()) d = v.toDouble();
    else if (!plat::ParseNumberText(v.toString(), &d)) return v.toString();
    if (!std::isfinite(d)) return v.toString();
    // The fifteen significant digits of the value and the place of its point.
    char buf[40];
    // With 15 significant digits, 12.345 prints as "1.23450000000000e+01".
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(d));
    // Leaves out the point: "123450000000000".
    QString digits = QString::fromLatin1(buf, 1) + QString::fromLatin1(buf + 2, 14);
    // Exponent 1 gives two digits before the point.
    int intDigits = std::atoi(std::strchr(buf, 'e') + 1) + 1;
    // For 0.05 ("5.00000000000000e-02", exponent -2), intDigits is -1, so two zeros are prepended
    // ("00500…") and intDigits becomes 1.
    if (intDigits <= 0) {
        digits.prepend(QString(1 - intDigits, QLatin1Char('0')));
        intDigits = 1;
    }
    // Keeps the whole digits plus one decimal; for 0.05 that is "00", and the next digit '5'
    // rounds it to "01", giving "0.1".
    const int keep = intDigits + kDecimals;
    while (digits.size() <= keep) digits.append(QLatin1Char('0'));
    QString kept = digits.left(keep);
    // The padding above makes sure digits[keep] exists even when keep exceeds 15, as it does for
    // 1e20.
    if (digits[keep] >= QLatin1Char('5')) {
        int i = keep - 1;
        for (; i >= 0; --i) {
            // A 9 turns to 0 and the carry moves left.
            if (kept[i] == QLatin1Char('9')) {
                kept[i] = QLatin1Char('0');
                continue;
            }
            kept[i] = QChar(kept[i].unicode() + 1);
            break;
        }
        // All digits were 9: 9.96 keeps "99", carries to "00" and becomes "100" with two whole
        // digits, giving "10.0".
        if (i < 0) {
            kept.prepend(QLatin1Char('1'));
            ++intDigits;
        }
    }
    // Leading zeros from the padding are dropped, but at least one whole digit stays.
    QString whole = kept.left(intDigits);
    while (whole.size() > 1 && whole[0] == QLatin1Char('0')) whole.remove(0, 1);
    const QString out = whole + QLatin1Char('.') + kept.mid(intDigits);
    // A value that rounds to all zeros loses its sign, so -0.04 gives "0.0" rather than "-0.0".
    const bool zero = !kept.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return d < 0 && !zero ? QLatin1Char('-') + out : out;
}

frmPDReflect::frmPDReflect(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmPDReflect"));
    setWindowTitle(QStringLiteral(" 身体データ反映"));
    setModal(true);
    auto* grid = new QGridLayout(this);
    // A fixed border: the window keeps the size of its controls.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(new QLabel(QStringLiteral("カルテ番号（枝番付き）"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("受診日"), this), 1, 0);
    // Box 0 of each pair goes in column 1 and box 1 in column 3, with "～" between them in column
    // 2.
    for (int i = 0; i < 2; ++i) {
        mKarte[static_cast<size_t>(i)] = new QLineEdit(this);
        mKarte[static_cast<size_t>(i)]->setObjectName(QStringLiteral("txtKarteNo_%1").arg(i));
        mDate[static_cast<size_t>(i)] = new QLineEdit(this);
        mDate[static_cast<size_t>(i)]->setObjectName(QStringLiteral("txtDate_%1").arg(i));
        for (QLineEdit* e : {mKarte[static_cast<size_t>(i)], mDate[static_cast<size_t>(i)]}) {
            e->setMaxLength(10);
            e->setFixedWidth(110);
            // The filter reformats or copies values when a box loses focus and turns Enter into a
            // move to the next box.
            e->installEventFilter(this);
            plat::ReadAsNarrow(e);
        }
        grid->addWidget(mKarte[static_cast<size_t>(i)], 0, 1 + 2 * i);
        grid->addWidget(mDate[static_cast<size_t>(i)], 1, 1 + 2 * i);
    }
    grid->addWidget(new QLabel(QStringLiteral("～"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("～"), this), 1, 2);
    auto* notice = new QFrame(this);
    notice->setObjectName(QStringLiteral("shpComment"));
    notice->setStyleSheet(QStringLiteral("QFrame#shpComment { background: #FFFFE0; border: 1px solid #C0C0A0; }"));
    auto* nl = new QVBoxLayout(notice);
    const char* const lines[] = {"大量のデータを反映する場合は、", "診療時間外（ダイナミクスを使用しない時間帯）に実施して下さい。",
                                 "またこの処理を行っている間は検査管理システムを使用しないで下さい。"};
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(S(lines[i]), notice);
        l->setObjectName(QStringLiteral("lblComment_%1").arg(i));
        nl->addWidget(l);
    }
    grid->addWidget(notice, 2, 0, 1, 4);
    mData = new QLabel(this);
    mData->setObjectName(QStringLiteral("lblData"));
    mData->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    grid->addWidget(mData, 3, 0, 1, 4);
    mStart = new QPushButton(QStringLiteral("開始"), this);
    mStart->setObjectName(QStringLiteral("cmdStart"));
    mClose = new QPushButton(QStringLiteral("閉じる"), this);
    mClose->setObjectName(QStringLiteral("cmdClose"));
    // With auto-default off, Enter cannot press 開始 by itself.
    for (QPushButton* b : {mStart, mClose}) b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mStart);
    buttons->addWidget(mClose);
    grid->addLayout(buttons, 4, 0, 1, 4);
    // The guard keeps a click that arrives during the DoEvents calls of a run from starting a
    // second run.
    connect(mStart, &QPushButton::clicked, this, [this] {
        if (!mRunning) Rtn_ReflectRun();
    });
    connect(mClose, &QPushButton::clicked, this, [this] { close(); });

    // Load.
    if (gBar().gSetting.NotWindowTop != 1) setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Restores the placement that closeEvent saves.
    Rtn_RestoreWindow(this);
    mData->clear();
    const QString today = common::Today().toString(QStringLiteral("yyyy/MM/dd"));
    for (QLineEdit* e : mDate) e->setText(today);
    Rtn_KarteNoRangeDefault();
}

// When the ini file exists and its Status is "1", both boxes get its KarteNoBranch value, so one
// chart is covered; otherwise the full range 0 to 99999999 is used.
void frmPDReflect::Rtn_KarteNoRangeDefault() {
    const QString file = plat::AppPath() + QStringLiteral("\\カルテ番号.ini");
    if (plat::FileExists(file) && Rtn_GetIni(file, S("Patient.Info"), S("Status")) == QLatin1String("1")) {
        const QString k = Rtn_GetIni(file, S("Patient.Info"), S("KarteNoBranch"));
        mKarte[0]->setText(k);
        mKarte[1]->setText(k);
    } else {
        mKarte[0]->setText(QStringLiteral("0"));
        mKarte[1]->setText(QStringLiteral("99999999"));
    }
}

// A readable date is rewritten as yyyy/MM/dd; other text is left as typed for Rtn_CheckDateRange
// to report. A change to the first date also fills the second.
void frmPDReflect::txtDate_LostFocus(int i) {
    QDate d;
    if (!ReadDate(mDate[static_cast<size_t>(i)]->text(), &d)) return;
    const QString t = d.toString(QStringLiteral("yyyy/MM/dd"));
    mDate[static_cast<size_t>(i)]->setText(t);
    if (i == 0) mDate[1]->setText(t);
}

// Only the first box drives the second: "0" restores the full range, and 12340 sets 12349, which
// covers branch digits 0–9 of chart 1234.
void frmPDReflect::txtKarteNo_LostFocus(int i) {
    if (i != 0) return;
    const QString t = mKarte[0]->text();
    if (t == QLatin1String("0")) {
        mKarte[1]->setText(QStringLiteral("99999999"));
        return;
    }
    long long n = 0;
    // The next nine numbers, where they still fit 32 bits.
    if (ChartNumber(t, &n) && n + 9 <= 2147483647LL) mKarte[1]->setText(QString::number(n + 9));
}

bool frmPDReflect::eventFilter(QObject* o, QEvent* e) {
    // Focus-out is handled and then still passed on, so the box loses focus normally.
    if (e->type() == QEvent::FocusOut) {
        for (int i = 0; i < 2; ++i) {
            if (o == mDate[static_cast<size_t>(i)]) txtDate_LostFocus(i);
            if (o == mKarte[static_cast<size_t>(i)]) txtKarteNo_LostFocus(i);
        }
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Enter in a box is consumed here, so it never reaches the dialog's default-button
        // handling.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void frmPDReflect::keyPressEvent(QKeyEvent* e) {
    // Enter pressed while a button has focus also only moves focus.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    // Esc closes nothing: the window closes by 閉じる or its close box, which save its place.
    if (e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}

// Covers every reject path, Esc included.
void frmPDReflect::reject() {
    // Whatever asks the window to go, it stays while a run is writing.
    if (mRunning) return;
    QDialog::reject();
}

void frmPDReflect::closeEvent(QCloseEvent* e) {
    // Ignoring the event keeps the window open; the placement is saved only when the window really
    // closes.
    if (mRunning) {
        e->ignore();
        return;
    }
    Rtn_SaveWindow(this);
    QDialog::closeEvent(e);
}

bool frmPDReflect::Rtn_CheckDateRange() {
    QDate d0, d1;
    const QString t0 = mDate[0]->text(), t1 = mDate[1]->text();
    const auto fail = [this](const char* message, int focus) {
        Info(S(message));
        mDate[static_cast<size_t>(focus)]->setFocus();
        return false;
    };
    // An empty box and an unreadable box get different messages, and focus goes to the box at
    // fault.
    if (t0.trimmed().isEmpty()) return fail("日付が未入力です。", 0);
    if (!ReadDate(t0, &d0)) return fail("日付が不正です。", 0);
    if (t1.trimmed().isEmpty()) return fail("日付が未入力です。", 1);
    if (!ReadDate(t1, &d1)) return fail("日付が不正です。", 1);
    // The yyyy/MM/dd strings sort in date order, so the text comparison matches the date
    // comparison.
    if (d0.toString(QStringLiteral("yyyy/MM/dd")) > d1.toString(QStringLiteral("yyyy/MM/dd"))) return fail("範囲指定が不正です。", 0);
    // Both dates must share a year because the target table is chosen from the year of the first
    // date (see Rtn_ReflectRun).
    if (d0.year() != d1.year()) return fail("年をまたいで指定することは出来ません。", 0);
    return true;
}

bool frmPDReflect::Rtn_CheckKarteNoRange() {
    long long k0 = 0, k1 = 0;
    const auto fail = [this](const char* message, int focus) {
        Info(S(message));
        mKarte[static_cast<size_t>(focus)]->setFocus();
        return false;
    };
    // Emptiness is tested before ChartNumber so that a blank box gets the "not entered" message.
    if (mKarte[0]->text().isEmpty()) return fail("カルテ番号が未入力です。", 0);
    if (!ChartNumber(mKarte[0]->text(), &k0)) return fail("カルテ番号が不正です。", 0);
    if (mKarte[1]->text().isEmpty()) return fail("カルテ番号が未入力です。", 1);
    if (!ChartNumber(mKarte[1]->text(), &k1)) return fail("カルテ番号が不正です。", 1);
    if (k0 > k1) return fail("範囲指定が不正です。", 0);
    return true;
}

// Builds mMap as one group per source table, 1-based at both levels (index 0 of mMap and of each
// group is unused). Rows sorted by TableName start a new group whenever the name changes.
void frmPDReflect::Rtn_MeasureMapLoad(plat::jet::Connection& db) {
    // Clears the map from any earlier run; a size below 2 afterwards means the master had no
    // usable rows.
    mMap.assign(1, {});
    auto rs = db.OpenRecordset(S("Select * From [_■検査管理連携マスタ] Where MeasureNo Is Not Null And MeasureNo <> ''") +
                               S(" Order By TableName, ID"));
    QString previous;
    bool first = true;
    size_t width = 1;
    for (; !rs->EOF_(); rs->MoveNext()) {
        MeasureMapEntry e;
        e.TableName = Rtn_NullToStr(rs->Field(S("TableName")));
        e.FieldName = Rtn_NullToStr(rs->Field(S("FieldName")));
        e.MeasureNo = Rtn_NullToStr(rs->Field(S("MeasureNo")));
        e.MeasureName = Rtn_NullToStr(rs->Field(S("MeasureName")));
        e.MeasureUnit = Rtn_NullToStr(rs->Field(S("MeasureUnit")));
        e.DPointNum = static_cast<short>(Rtn_NullToZero(rs->Field(S("DPointNum"))).toLongLong());
        if (first || e.TableName != previous) {
            mMap.emplace_back(1);   // entry 0 unused
            previous = e.TableName;
            first = false;
        }
        mMap.back().push_back(e);
        // Example: rows A, A, B give mMap[1] with 3 slots and mMap[2] with 2; the width is 3, so
        // mMap[2] is padded with an empty entry, which the reflect loop skips because its
        // MeasureNo is empty.
        width = std::max(width, mMap.back().size());
    }
    // Every table has E entries; the slots beyond its own stay empty.
    for (size_t t = 1; t < mMap.size(); ++t) mMap[t].resize(width);
}

// Makes the named year table a link into the database given by the pADBInspect option. A link to
// that database is kept; a local table or a link elsewhere is dropped and relinked. The result is
// false when the connect string fails or Jet reports the object as not found.
bool frmPDReflect::Rtn_InspectTableLink(plat::jet::Connection& db, const QString& table) {
    if (!Rtn_ConnectStringBuild()) return false;
    try {
        const QString inspect = Rtn_GetEnv(S("pADBInspect"), 0);
        for (const plat::jet::TableInfo& t : db.Tables()) {
            if (t.name.compare(table, Qt::CaseInsensitive) != 0) continue;
            // A link to the database the option names stays; any other is made again.
            if (t.isLink && LinkDatabase(t.connect).compare(inspect, Qt::CaseInsensitive) == 0) return true;
            db.DropTable(t.name);
            break;
        }
        db.CreateLink(table, S("MS Access;DATABASE=") + inspect + QLatin1Char(';') + gOptionCnn2, table);
        return true;
    } catch (const plat::Error& e) {
        if (e.number() == plat::err::JetObjectNotFound) return false;
        Rtn_ErrorRollbackEnd(e);
    }
}

// Returns the highest SeqNo now in the table, or 0 when it is empty; Rtn_MeasureReflect increments
// it before each insert.
long frmPDReflect::Rtn_NextSeqNo(plat::jet::Connection& db, const QString& table) {
    try {
        auto rs = db.OpenRecordset(S("Select Top 1 SeqNo From ") + Bracket(table) + S(" Order By SeqNo Desc"));
        if (rs->EOF_()) return 0;
        return static_cast<long>(Rtn_NullToZero(rs->Field(0)).toLongLong());
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
}

bool frmPDReflect::Rtn_MeasureReflect(plat::jet::Connection& db, const QString& table) {
    namespace sql = bridges::sql;
    mCount = 0;
    // One transaction for speed, committed at the end and at a failure alike: the values
    // written before a failure stay written.
    const auto commit = [&db] {
        try {
            if (db.InTransaction()) db.CommitTrans();
        } catch (const plat::Error&) {
        }
    };
    try {
        db.BeginTrans();
        QDate d0, d1;
        ReadDate(mDate[0]->text(), &d0);
        ReadDate(mDate[1]->text(), &d1);
        // Round-tripping through a number drops leading zeros (00120 becomes 120); the boxes were
        // already checked as digits only.
        const QString k0 = QString::number(mKarte[0]->text().toLongLong()), k1 = QString::number(mKarte[1]->text().toLongLong());
        const QString from = d0.toString(QStringLiteral("yyyy/MM/dd")), to = d1.toString(QStringLiteral("yyyy/MM/dd"));

        // The rows of the range already there, read once: key KarteNo, MeasureNo, MeasureDate.
        QHash<QString, QString> existing;
        {
            // Only rows marked OneSelf '1' are read, so only rows this process writes can be
            // updated; MeasureDate is yyyy/MM/dd text, so Between on strings selects the date
            // range.
            auto rs = db.OpenRecordset(S("Select SeqNo, KarteNo, MeasureNo, MeasureDate From ") + Bracket(table) +
                                       S(" Where MeasureDate Between ") + sql::Text(from) + S(" And ") + sql::Text(to) +
                                       S(" And OneSelf = '1'"));
            for (; !rs->EOF_(); rs->MoveNext())
                existing.insert(Rtn_NullToStr(rs->Field(1)) + QChar(0x1F) + Rtn_NullToStr(rs->Field(2)) + QChar(0x1F) +
                                    Rtn_NullToStr(rs->Field(3)),
                                Rtn_NullToStr(rs->Field(0)));
        }

        for (size_t t = 1; t < mMap.size(); ++t) {
            // Slot 1 of every group holds a real entry, so its TableName names the group.
            const QString name = mMap[t][1].TableName;
            if (name.isEmpty()) continue;
            // Names from the master are identifiers only when the database has them.
            if (!db.TableExists(name)) throw plat::Error(plat::err::JetObjectNotFound, S("テーブル '") + name + S("' が見つかりません。"));
            std::vector<QString> columns;
            for (const plat::jet::ColumnDef& c : db.Columns(name)) columns.push_back(c.name);
            // These two tables keep the visit date in 受診日; the others use 日付, renamed 受診日 in the
            // select so the loop reads one name.
            const bool ownDate = name == S("受診症状血圧") || name == S("受診症状検尿");
            const QString n = Bracket(name), dateCol = n + (ownDate ? S(".受診日") : S(".日付"));
            const QString select = S("Select ") + n + S(".*, 患者マスター.フリガナ, 患者マスター.性別コード, 患者マスター.氏名") +
                                   (ownDate ? QString() : S(", ") + dateCol + S(" As 受診日")) + S(" From ") + n +
                                   S(" Inner Join 患者マスター On ") + n + S(".カルテ番号 = 患者マスター.カルテ番号") + S(" Where ") + n +
                                   S(".カルテ番号 Between ") + k0 + S(" And ") + k1 + S(" And ") + dateCol + S(" Between #") + from +
                                   S(" 00:00:00# And #") + to + S(" 23:59:59#") + S(" Order By ") + n + S(".カルテ番号, ") + dateCol;
            auto src = db.OpenRecordset(select, plat::jet::adOpenStatic, plat::jet::adLockReadOnly);
            QString lastChart;
            for (; !src->EOF_(); src->MoveNext()) {
                const QString chart = Rtn_NullToStr(src->Field(S("カルテ番号")));
                const QDate visit = src->Field(S("受診日")).toDateTime().date();
                const QString visitText = visit.toString(QStringLiteral("yyyy/MM/dd"));
                mData->setText(chart + S(",  ") + Rtn_NullToStr(src->Field(S("氏名"))) + S(",  ") + visitText);
                // Lets the progress label repaint; closing and a second run stay blocked by
                // mRunning.
                plat::DoEvents();
                if (chart != lastChart) {
                    plat::DoEvents();
                    lastChart = chart;
                }
                // The source chart number ends in a branch digit, which is cut off: "12345" is
                // written as KarteNo "1234", and a one-digit number as "0".
                const QString karte = chart.size() < 2 ? S("0") : chart.left(chart.size() - 1);
                for (size_t e = 1; e < mMap[t].size(); ++e) {
                    const MeasureMapEntry& m = mMap[t][e];
                    if (m.MeasureNo.isEmpty() || m.FieldName.isEmpty()) continue;
                    // A field named in the master but absent from the table aborts the whole run
                    // through the catch below.
                    if (std::find_if(columns.begin(), columns.end(), [&](const QString& c) {
                            return c.compare(m.FieldName, Qt::CaseInsensitive) == 0;
                        }) == columns.end())
                        throw plat::Error(3265, S("項目 '") + m.FieldName + S("' はこのコレクションには存在しません。"));
                    const plat::Value v = src->Field(m.FieldName);
                    // Null or empty values write nothing and are not counted.
                    if (v.isNull() || v.toString().isEmpty()) continue;

                    const QString key = karte + QChar(0x1F) + m.MeasureNo + QChar(0x1F) + visitText;
                    const auto found = existing.constFind(key);
                    sql::Assignments a = {
                        {S("KarteNo"), sql::Text(karte)},
                        {S("PersonName"), sql::Text(Rtn_NullToStr(src->Field(S("フリガナ"))))},
                        {S("Sex"), sql::TextOrNull(Rtn_NullToStr(src->Field(S("性別コード"))))},
                        {S("MeasureNo"), sql::Text(m.MeasureNo)},
                        {S("MeasureName"), sql::Text(m.MeasureName)},
                        {S("LH"), S("''")},
                        {S("DefVal1"), S("''")},
                        {S("DefVal2"), S("''")},
                        {S("Opt1"), S("''")},
                    };
                    // DPointNum 0 writes the value as read and 1 writes it with one decimal; any
                    // other DPointNum leaves MeasureVal out of the row.
                    if (m.DPointNum == 0) a.emplace_back(S("MeasureVal"), sql::Text(v.toString()));
                    if (m.DPointNum == 1) a.emplace_back(S("MeasureVal"), sql::Text(Rtn_FormatOneDecimal(v)));
                    a.emplace_back(S("MeasureUnit"), sql::Text(m.MeasureUnit));
                    a.emplace_back(S("MeasureDate"), sql::Text(visitText));
                    a.emplace_back(S("OneSelf"), S("'1'"));
                    a.emplace_back(S("DataDate"), sql::Text(common::Today().toString(QStringLiteral("yyyy/MM/dd"))));
                    a.emplace_back(S("RenewUser"), S("0"));
                    a.emplace_back(S("RenewDate"), sql::Date(QDateTime::currentDateTime()));
                    a.emplace_back(S("Remark1"), S("''"));
                    a.emplace_back(S("Remark2"), S("''"));
                    a.emplace_back(S("Remark3"), S("''"));
                    // A row already there for this chart, measure and date is updated in place
                    // through its SeqNo.
                    if (found != existing.constEnd()) {
                        sql::Write(db, Bracket(table), true, S("SeqNo"), sql::Text(found.value()), a);
                    } else {
                        ++mLastSeq;
                        // New rows take zero-padded eight-digit numbers: with mLastSeq at 41 the
                        // row gets "00000042".
                        const QString seq = QStringLiteral("%1").arg(mLastSeq, 8, 10, QLatin1Char('0'));
                        sql::Write(db, Bracket(table), false, S("SeqNo"), sql::Text(seq), a);
                        // Adding the key means a second source row with the same chart, measure
                        // and date (another branch of the chart, for example) updates this row
                        // instead of inserting a duplicate.
                        existing.insert(key, seq);
                    }
                    // Inserts and updates are counted alike.
                    ++mCount;
                }
            }
        }
        db.CommitTrans();
        return true;
    } catch (const plat::Error& e) {
        commit();
        // Undoes the wait cursor set by Rtn_ReflectRun; the caller relies on this and does not
        // restore it on failure.
        QApplication::restoreOverrideCursor();
        Info(S("予想外の不具合が発生しました。製作会社に連絡して下さい。\n") + e.text());
        return false;
    }
}

// The order is: checks, confirmation, then the run.
void frmPDReflect::Rtn_ReflectRun() {
    if (mRunning) return;
    if (!Rtn_CheckDateRange()) return;
    if (!Rtn_CheckKarteNoRange()) return;
    if (plat::MsgBox(S("身体データ及び血糖検査データを反映します。よろしいですか。"),
                     plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, kCaption) != plat::vbYes)
        return;
    mRunning = true;
    // The guard clears mRunning on every exit, including the early returns below.
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{mRunning};
    plat::DoEvents();
    plat::jet::Connection db;
    try {
        db.OpenPath(Rtn_EnvDbFile());
        Rtn_MeasureMapLoad(db);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e);
    }
    // An empty master stops the run before any table is touched.
    if (mMap.size() < 2) {
        db.Close();
        Info(S("検査管理連携マスタが設定されていません。"));
        return;
    }
    QDate d0;
    ReadDate(mDate[0]->text(), &d0);
    // Rtn_CheckDateRange has ensured that both dates fall in this year.
    const QString table = S("tblDatInspect") + QString::number(d0.year());
    if (!Rtn_InspectTableLink(db, table)) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Read before the writes start, so each new SeqNo follows the highest one already in the
    // table.
    mLastSeq = Rtn_NextSeqNo(db, table);
    if (!Rtn_MeasureReflect(db, table)) {   // the pointer is back and the failure shown
        db.Close();
        return;
    }
    db.Close();
    QApplication::restoreOverrideCursor();
    const QString message = mCount != 0 ? S("身体データの出力が完了しました。\n[出力件数　：") + QString::number(mCount) + S("件]")
                                        : S("該当するデータがありませんでした。");
    mData->clear();
    Info(message);
}

void ShowPDReflectModal() {
    // A stack object: exec blocks until the dialog closes, and it is destroyed on return.
    frmPDReflect w(QApplication::activeWindow());
    w.exec();
}
