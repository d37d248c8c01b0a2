#include "bar/startup/basPatient.h"

#include "bar/startup/basLayout.h"
#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"

#include "platform/Cp932.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Value.h"

#include <QRegularExpression>
#include <QStringList>
#include <limits>
#include <memory>

namespace patient {

namespace {

const QString kInfo = QStringLiteral("Patient.Info");
const QString kDoctor = QStringLiteral("Doctor");

// Blanks as the profile functions trim them (not the ideographic space).
bool IsBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\v' || u == '\f' || u == 0x1A;
}

QString Trim(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

// A value as the profile functions return it: blanks trimmed, one pair of surrounding quotes
// stripped, cut at 254 bytes without splitting a double-byte character.
QString ProfileValue(const QString& raw) {
    QString v = Trim(raw);
    if (v.size() >= 2 && (v[0] == QLatin1Char('"') || v[0] == QLatin1Char('\'')) && v.back() == v[0])
        v = v.mid(1, v.size() - 2);
    return plat::cp932::LeftBytes(v, 254);
}

} // namespace

QString PatientFilePath() { return plat::AppPath() + QStringLiteral("\\カルテ番号.ini"); }

PatientFile PatientFile::FromText(const QString& text) {
    PatientFile f;
    f.state_ = State::Read;
    QString section;
    bool inSection = false;
    QStringList seen;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString& raw : lines) {
        const QString line = Trim(raw);
        const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
        if (line.startsWith(QLatin1Char('[')) && close >= 1) {
            section = Trim(line.mid(1, close - 1));
            // Only the first section of a name counts, as the profile functions read it.
            inSection = !seen.contains(section, Qt::CaseInsensitive);
            seen << section;
            continue;
        }
        if (!inSection) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = Trim(eq >= 0 ? line.left(eq) : line);
        if (key.isEmpty()) continue;
        f.entries_.push_back({section, key, eq >= 0 ? ProfileValue(line.mid(eq + 1)) : QString()});
    }
    return f;
}

PatientFile PatientFile::Read(const QString& winPath) {
    if (!plat::FileExists(winPath)) return PatientFile{};
    bool ok = false;
    const QString text = plat::ReadTextFile(winPath, &ok);
    if (!ok) {
        // Gone between the test and the read, or not readable now: neither tells that the
        // patient was closed.
        PatientFile f;
        f.state_ = State::Unreadable;
        return f;
    }
    return FromText(text);
}

const PatientFile::Entry* PatientFile::find(const QString& section, const QString& key) const {
    for (const Entry& e : entries_) {
        if (e.section.compare(section, Qt::CaseInsensitive) == 0 && e.key.compare(key, Qt::CaseInsensitive) == 0)
            return &e;
    }
    return nullptr;
}

bool PatientFile::has(const QString& section, const QString& key) const { return find(section, key) != nullptr; }

QString PatientFile::value(const QString& section, const QString& key) const {
    const Entry* e = find(section, key);
    return e ? e->value : QString();
}

QString SexCode(const QString& sex) {
    if (sex == QStringLiteral("男性") || sex == QStringLiteral("男")) return QStringLiteral("1");
    if (sex == QStringLiteral("女性") || sex == QStringLiteral("女")) return QStringLiteral("2");
    return QStringLiteral("0");
}

bool IsChartNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 10) return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return text.toLongLong() <= std::numeric_limits<int>::max();
}

namespace {

void ShowNoPatient(PatientPanel& panel, PatientRecord& record) {
    panel.noPatient = true;
    panel.info[0] = QStringLiteral("-1");
    panel.info[1] = QStringLiteral("-1");
    for (int i = 2; i < 6; ++i) panel.info[static_cast<size_t>(i)].clear();
    record.clear();
}

} // namespace

Refresh ApplyPatientFile(const PatientFile& file, PatientPanel& panel, PatientRecord& record) {
    if (file.state() == PatientFile::State::Unreadable) return Refresh::Retry;
    if (file.state() == PatientFile::State::Missing ||
        file.value(kInfo, QStringLiteral("Status")) != QLatin1String("1")) {
        ShowNoPatient(panel, record);
        return Refresh::NoPatient;
    }

    const QString branch = file.value(kInfo, QStringLiteral("KarteNoBranch"));
    const QString name = file.value(kInfo, QStringLiteral("Name"));
    const QString kana = file.value(kInfo, QStringLiteral("Kana"));
    if (branch == record[PatientRecord::KarteNoBranch] && name == panel.info[2] && kana == panel.info[3])
        return Refresh::Unchanged;

    // Status "1" without the chart numbers: the writer has not got that far yet.
    if (!file.has(kInfo, QStringLiteral("KarteNoBranch")) || !file.has(kInfo, QStringLiteral("KarteNo")))
        return Refresh::Retry;
    const QString karteNo = file.value(kInfo, QStringLiteral("KarteNo"));
    // The chart number goes into folder names, file names and command lines.
    if (!IsChartNumber(branch) || !IsChartNumber(karteNo)) {
        ShowNoPatient(panel, record);
        return Refresh::NoPatient;
    }
    // The two chart numbers of one patient agree; two that do not come from two writes.
    if (karteNo.toLongLong() != branch.toLongLong() / 10) return Refresh::Retry;

    panel.noPatient = false;
    panel.info[0] = karteNo;
    record[PatientRecord::KarteNoBranch] = branch;
    panel.info[2] = name;
    panel.info[3] = kana;
    panel.info[4] = file.value(kInfo, QStringLiteral("Age"));
    panel.info[5] = file.value(kInfo, QStringLiteral("Sex"));
    record[PatientRecord::KarteNo] = panel.info[0];
    panel.info[1] = Rtn_FormatKarteNo(plat::Value(branch));
    record[PatientRecord::Name] = panel.info[2];
    record[PatientRecord::Kana] = panel.info[3];
    record[PatientRecord::Age] = panel.info[4];
    record[PatientRecord::Sex] = SexCode(panel.info[5]);
    record[PatientRecord::Birth] = file.value(kInfo, QStringLiteral("Birth"));
    record[PatientRecord::Postal] = file.value(kInfo, QStringLiteral("Postal"));
    record[PatientRecord::Address] = file.value(kInfo, QStringLiteral("Address"));
    record[PatientRecord::Tel] = file.value(kInfo, QStringLiteral("Tel"));
    record[PatientRecord::Job] = file.value(kInfo, QStringLiteral("Job"));
    record[PatientRecord::Address1] = file.value(kInfo, QStringLiteral("Address1"));
    record[PatientRecord::Address2] = file.value(kInfo, QStringLiteral("Address2"));
    record[PatientRecord::JDate] = file.value(kInfo, QStringLiteral("JDate"));
    record[PatientRecord::JCode] = file.value(kInfo, QStringLiteral("JCode"));
    return Refresh::Filled;
}

std::vector<DoctorEntry> DoctorEntries(const PatientFile& file) {
    std::vector<DoctorEntry> out{DoctorEntry{QString(), 0}};
    for (int n = 1; n <= 20; ++n) {
        const QString name = file.value(kDoctor, QString::number(n));
        if (!name.isEmpty()) out.push_back({QString::number(n) + QStringLiteral("　:　") + name, n});
    }
    return out;
}

QString KarteViewerNoText(long oldKarteNo) {
    if (oldKarteNo < 10) return QStringLiteral("0");
    return QString::number(oldKarteNo).chopped(1);
}

} // namespace patient

// --- The old chart number ------------------------------------------------------------------------

namespace {

// StrConv vbNarrow for what the marker search needs: full-width ASCII and the ideographic space
// become their narrow forms.
QString Narrow(const QString& s) {
    QString out = s;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E) c = QChar(static_cast<char16_t>(u - 0xFEE0));
        else if (u == 0x3000) c = QLatin1Char(' ');
    }
    return out;
}

} // namespace

long Rtn_ReadOldKarteNo(long karteNo) {
    long result = karteNo;
    const BarState& b = gBar();
    if (b.gSetting.ServerDB.isEmpty() || !plat::FileExists(b.gSetting.ServerDB)) return result;
    std::unique_ptr<plat::jet::Connection> cn;
    try {
        Rtn_DbOpenByKind(cn, QStringLiteral("Dynamics"), b.gSetting.ServerDB, QString());
        auto rs = cn->OpenRecordset(QStringLiteral("Select * From 患者包括マスター") + QStringLiteral(" Where (カルテ番号 = ") +
                                        QString::number(karteNo) + QStringLiteral(")"),
                                    plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        if (!rs->EOF_()) {
            const QString memo = Narrow(Rtn_NullToStr(rs->Field(QStringLiteral("メモ")))).toUpper();
            const qsizetype p = memo.indexOf(QStringLiteral("旧NO:"));
            if (p >= 0) {
                const qsizetype start = p + 4;
                const qsizetype slash = memo.indexOf(QLatin1Char('/'), start);
                result = layout::ToLong32(slash < 0 ? memo.mid(start) : memo.mid(start, slash - start));
            }
        }
        rs->Close();
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_ErrorRollbackEnd(e, &cn);
    }
    return result;
}
