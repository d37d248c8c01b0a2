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

constexpr QStringView kInfo = u"Patient.Info";
constexpr QStringView kDoctor = u"Doctor";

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

namespace {

// Names of sections and keys match without regard to case. The names the bar asks for are ASCII,
// which is compared by hand; anything else goes through Qt's case folding.
bool SameName(QStringView a, QStringView b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        if (x >= 0x80 || y >= 0x80) return a.compare(b, Qt::CaseInsensitive) == 0;
        if (x >= 'A' && x <= 'Z') x = static_cast<char16_t>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

} // namespace

void PatientFile::Parse(QString text) {
    state_ = State::Read;
    text_ = std::move(text);
    sections_.clear();
    entries_.clear();
    int section = -1;   // index into sections_ of the section the lines belong to, -1 outside one
    const QStringView all(text_);
    const qsizetype n = all.size();
    qsizetype pos = 0;
    while (pos <= n) {
        // CR LF, LF or CR end a line.
        qsizetype end = pos;
        while (end < n && all[end] != QLatin1Char('\r') && all[end] != QLatin1Char('\n')) ++end;
        const QStringView line = Trim(all.sliced(pos, end - pos));
        pos = end + ((end + 1 < n && all[end] == QLatin1Char('\r') && all[end + 1] == QLatin1Char('\n')) ? 2 : 1);

        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
            if (close >= 1) {
                const QStringView name = Trim(line.sliced(1, close - 1));
                // Only the first section of a name counts, as the profile functions read it.
                section = static_cast<int>(sections_.size());
                for (const Range& r : sections_) {
                    if (SameName(all.sliced(r.at, r.length), name)) {
                        section = -1;
                        break;
                    }
                }
                if (section >= 0) sections_.push_back({name.data() - all.data(), name.size()});
                continue;
            }
        }
        if (section < 0) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QStringView key = Trim(eq >= 0 ? line.first(eq) : line);
        if (key.isEmpty()) continue;
        const QStringView value = eq >= 0 ? ProfileValue(line.sliced(eq + 1)) : QStringView();
        entries_.push_back({section, {key.data() - all.data(), key.size()},
                            {value.isEmpty() ? 0 : value.data() - all.data(), value.size()}});
    }
}

PatientFile PatientFile::FromText(const QString& text) {
    PatientFile f;
    f.Parse(text);
    return f;
}

void PatientFile::Assign(plat::WatchedFile::State state, const QByteArray& bytes) {
    switch (state) {
    case plat::WatchedFile::State::Missing:
    case plat::WatchedFile::State::Unreadable:
        // Unreadable: gone between the test and the read, or not readable now; neither tells
        // that the patient was closed.
        state_ = state == plat::WatchedFile::State::Missing ? State::Missing : State::Unreadable;
        text_.clear();
        sections_.clear();
        entries_.clear();
        return;
    case plat::WatchedFile::State::Read: break;
    }
    Parse(plat::cp932::Decode(bytes));
}

PatientFile PatientFile::FromBytes(plat::WatchedFile::State state, const QByteArray& bytes) {
    PatientFile f;
    f.Assign(state, bytes);
    return f;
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
        // Parsed into the same record, which keeps the room of its lists from read to read.
        parsed_.Assign(s, bytes_);
        lastState_ = s;
        std::swap(last_, bytes_);
        haveLast_ = true;
    }
    return parsed_;
}

const PatientFile::Entry* PatientFile::find(QStringView section, QStringView key) const {
    const QStringView all(text_);
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (!SameName(all.sliced(sections_[i].at, sections_[i].length), section)) continue;
        for (const Entry& e : entries_) {
            if (e.section == static_cast<int>(i) && SameName(all.sliced(e.key.at, e.key.length), key)) return &e;
        }
        return nullptr;
    }
    return nullptr;
}

bool PatientFile::has(QStringView section, QStringView key) const { return find(section, key) != nullptr; }

QStringView PatientFile::view(QStringView section, QStringView key) const {
    const Entry* e = find(section, key);
    if (!e || e->value.length == 0) return {};
    return QStringView(text_).sliced(e->value.at, e->value.length);
}

QString PatientFile::value(QStringView section, QStringView key) const {
    const QStringView v = view(section, key);
    if (v.isEmpty()) return QString();
    // A character takes at most two bytes: a value of up to 127 characters is never cut.
    return v.size() <= 127 ? v.toString() : plat::cp932::LeftBytes(v.toString(), 254);
}

QString SexCode(const QString& sex) {
    if (sex == QStringLiteral("男性") || sex == QStringLiteral("男")) return QStringLiteral("1");
    if (sex == QStringLiteral("女性") || sex == QStringLiteral("女")) return QStringLiteral("2");
    return QStringLiteral("0");
}

namespace {

// The number a chart number of the file stands for, or -1 when it is none: ASCII digits only,
// fitting 32 bits.
qint64 ChartNumber(QStringView text) {
    if (text.isEmpty() || text.size() > 10) return -1;
    qint64 n = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
        n = n * 10 + (c.unicode() - '0');
    }
    return n <= std::numeric_limits<int>::max() ? n : -1;
}

} // namespace

bool IsChartNumber(const QString& text) { return ChartNumber(text) >= 0; }

namespace {

// A chart number of digits shown as its base, "-" and its branch digit, as Rtn_FormatKarteNo
// shows it, in whole numbers.
QString FormatChartNumber(qint64 n) {
    // Written from the right: the branch digit, "-", then the base (at least "0").
    char buf[24];
    char* p = buf + sizeof buf;
    *--p = static_cast<char>('0' + n % 10);
    *--p = '-';
    qint64 base = n / 10;
    do {
        *--p = static_cast<char>('0' + base % 10);
        base /= 10;
    } while (base > 0);
    return QString::fromLatin1(p, buf + sizeof buf - p);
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
    if (file.state() == PatientFile::State::Missing || file.view(kInfo, u"Status") != QLatin1String("1")) {
        ShowNoPatient(panel, record);
        return Refresh::NoPatient;
    }

    // The same patient as shown: nothing is copied out of the file (a value long enough to be cut
    // is compared as it is read).
    const auto same = [&file](QStringView key, const QString& shown) {
        const QStringView v = file.view(kInfo, key);
        return v.size() <= 127 ? v == shown : file.value(kInfo, key) == shown;
    };
    const QStringView branch = file.view(kInfo, u"KarteNoBranch");
    if (same(u"KarteNoBranch", record[PatientRecord::KarteNoBranch]) && same(u"Name", panel.info[2]) &&
        same(u"Kana", panel.info[3]))
        return Refresh::Unchanged;

    // Status "1" without the chart numbers: the writer has not got that far yet.
    if (!file.has(kInfo, u"KarteNoBranch") || !file.has(kInfo, u"KarteNo")) return Refresh::Retry;
    const QStringView karteNo = file.view(kInfo, u"KarteNo");
    // The chart number goes into folder names, file names and command lines (a number is never
    // long enough to be cut).
    const qint64 branchNumber = ChartNumber(branch), karteNumber = ChartNumber(karteNo);
    if (branchNumber < 0 || karteNumber < 0) {
        ShowNoPatient(panel, record);
        return Refresh::NoPatient;
    }
    // The two chart numbers of one patient agree; two that do not come from two writes.
    if (karteNumber != branchNumber / 10) return Refresh::Retry;

    panel.noPatient = false;
    panel.info[0] = karteNo.toString();
    record[PatientRecord::KarteNoBranch] = branch.toString();
    panel.info[2] = file.value(kInfo, u"Name");
    panel.info[3] = file.value(kInfo, u"Kana");
    panel.info[4] = file.value(kInfo, u"Age");
    panel.info[5] = file.value(kInfo, u"Sex");
    record[PatientRecord::KarteNo] = panel.info[0];
    panel.info[1] = FormatChartNumber(branchNumber);
    record[PatientRecord::Name] = panel.info[2];
    record[PatientRecord::Kana] = panel.info[3];
    record[PatientRecord::Age] = panel.info[4];
    record[PatientRecord::Sex] = SexCode(panel.info[5]);
    record[PatientRecord::Birth] = file.value(kInfo, u"Birth");
    record[PatientRecord::Postal] = file.value(kInfo, u"Postal");
    record[PatientRecord::Address] = file.value(kInfo, u"Address");
    record[PatientRecord::Tel] = file.value(kInfo, u"Tel");
    record[PatientRecord::Job] = file.value(kInfo, u"Job");
    record[PatientRecord::Address1] = file.value(kInfo, u"Address1");
    record[PatientRecord::Address2] = file.value(kInfo, u"Address2");
    record[PatientRecord::JDate] = file.value(kInfo, u"JDate");
    record[PatientRecord::JCode] = file.value(kInfo, u"JCode");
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
