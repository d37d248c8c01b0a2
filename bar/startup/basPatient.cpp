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

QStringView Trim(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.sliced(b, e - b);
}

// A value as the profile functions return it: blanks trimmed, one pair of surrounding quotes
// stripped (the cut at 254 bytes is made when the value is taken).
QStringView ProfileValue(QStringView raw) {
    QStringView v = Trim(raw);
    if (v.size() >= 2 && (v[0] == QLatin1Char('"') || v[0] == QLatin1Char('\'')) && v.back() == v[0]) v = v.sliced(1, v.size() - 2);
    return v;
}

} // namespace

QString PatientFilePath() { return plat::AppPath() + QStringLiteral("\\カルテ番号.ini"); }

PatientFile PatientFile::FromText(const QString& text) {
    PatientFile f;
    f.state_ = State::Read;
    f.text_ = text;
    int section = -1;   // index into sections_ of the section the lines belong to, -1 outside one
    const QStringView all(f.text_);
    const qsizetype n = all.size();
    f.entries_.reserve(64);
    qsizetype pos = 0;
    while (pos <= n) {
        // CR LF, LF or CR end a line.
        qsizetype end = pos;
        while (end < n && all[end] != QLatin1Char('\r') && all[end] != QLatin1Char('\n')) ++end;
        const QStringView line = Trim(all.sliced(pos, end - pos));
        pos = end + ((end + 1 < n && all[end] == QLatin1Char('\r') && all[end + 1] == QLatin1Char('\n')) ? 2 : 1);

        const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
        if (line.startsWith(QLatin1Char('[')) && close >= 1) {
            const QStringView name = Trim(line.sliced(1, close - 1));
            // Only the first section of a name counts, as the profile functions read it.
            section = -1;
            bool seen = false;
            for (const QString& s : f.sections_) {
                if (QStringView(s).compare(name, Qt::CaseInsensitive) == 0) {
                    seen = true;
                    break;
                }
            }
            if (!seen) {
                section = static_cast<int>(f.sections_.size());
                f.sections_.push_back(name.toString());
            }
            continue;
        }
        if (section < 0) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QStringView key = Trim(eq >= 0 ? line.first(eq) : line);
        if (key.isEmpty()) continue;
        const QStringView value = eq >= 0 ? ProfileValue(line.sliced(eq + 1)) : QStringView();
        f.entries_.push_back({section, key.data() - all.data(), key.size(), value.isEmpty() ? 0 : value.data() - all.data(), value.size()});
    }
    return f;
}

PatientFile PatientFile::FromBytes(plat::WatchedFile::State state, const QByteArray& bytes) {
    switch (state) {
    case plat::WatchedFile::State::Missing: return PatientFile{};
    case plat::WatchedFile::State::Unreadable: {
        // Gone between the test and the read, or not readable now: neither tells that the
        // patient was closed.
        PatientFile f;
        f.state_ = State::Unreadable;
        return f;
    }
    case plat::WatchedFile::State::Read: break;
    }
    return FromText(plat::cp932::Decode(bytes));
}

PatientFile PatientFile::Read(const QString& winPath) {
    plat::WatchedFile file(winPath);
    QByteArray bytes;
    const plat::WatchedFile::State s = file.Read(&bytes);
    return FromBytes(s, bytes);
}

const PatientFile& PatientFileReader::Read(bool* same) {
    const plat::WatchedFile::State s = file_.Read(&bytes_);
    *same = haveLast_ && s == lastState_ && bytes_ == last_;
    if (!*same) {
        parsed_ = PatientFile::FromBytes(s, bytes_);
        lastState_ = s;
        std::swap(last_, bytes_);
        haveLast_ = true;
    }
    return parsed_;
}

const PatientFile::Entry* PatientFile::find(const QString& section, const QString& key) const {
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i].compare(section, Qt::CaseInsensitive) != 0) continue;
        for (const Entry& e : entries_) {
            // Names of another length are passed over before they are compared without case.
            if (e.section == static_cast<int>(i) && e.keyLength == key.size() &&
                QStringView(text_).sliced(e.keyAt, e.keyLength).compare(key, Qt::CaseInsensitive) == 0)
                return &e;
        }
        return nullptr;
    }
    return nullptr;
}

bool PatientFile::has(const QString& section, const QString& key) const { return find(section, key) != nullptr; }

QString PatientFile::value(const QString& section, const QString& key) const {
    const Entry* e = find(section, key);
    if (!e || e->valueLength == 0) return QString();
    const QString v = text_.sliced(e->valueAt, e->valueLength);
    // A character takes at most two bytes: a value of up to 127 characters is never cut.
    return v.size() <= 127 ? v : plat::cp932::LeftBytes(v, 254);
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

// A chart number of digits shown as its base, "-" and its branch digit, as Rtn_FormatKarteNo
// shows it, in whole numbers.
QString FormatChartNumber(qint64 n) {
    QString s = QString::number(n / 10);
    s += QLatin1Char('-');
    s += QLatin1Char(static_cast<char>('0' + n % 10));
    return s;
}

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
    panel.info[1] = FormatChartNumber(branch.toLongLong());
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
