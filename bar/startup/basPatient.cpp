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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QStringList>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

namespace patient {

namespace {

constexpr QStringView kInfo = u"Patient.Info";
constexpr QStringView kDoctor = u"Doctor";

// Blanks as the profile functions trim them (not the ideographic space).
bool IsBlank(QChar c) {
    const char16_t u = c.unicode();
    return u <= ' ' && (u == ' ' || u == '\t' || u == '\v' || u == '\f' || u == 0x1A);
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
bool SameNameFolded(QStringView a, QStringView b, qsizetype from) {
    for (qsizetype i = from; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        if (x >= 0x80 || y >= 0x80) return a.compare(b, Qt::CaseInsensitive) == 0;
        if (x >= 'A' && x <= 'Z') x = static_cast<char16_t>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// (the names compared are nearly always written alike: that is told first)
inline bool SameName(QStringView a, QStringView b) {
    if (a.size() != b.size()) return false;
    if (a.isEmpty()) return true;   // an empty view may have no data at all
    if (std::memcmp(a.data(), b.data(), static_cast<size_t>(a.size()) * sizeof(QChar)) == 0) return true;
    return SameNameFolded(a, b, 0);
}

} // namespace

void PatientFile::Parse(QString text) {
    text_ = std::move(text);
    raw_.clear();
    decodedTo_ = 0;
    Parse();
}

namespace {

// What lets a lookup pass over a name that cannot match without comparing it: its length and,
// for an ASCII name, its first and last letters folded (a name with other characters gets none,
// as Qt's folding may match it to an ASCII one of the same length).
inline quint32 AsciiNameTag(const char16_t* p, qsizetype n) {
    const auto fold = [](char16_t c) -> quint32 { return c >= 'A' && c <= 'Z' ? c + 32u : c; };
    return static_cast<quint32>(n) << 16 | fold(p[0]) << 8 | fold(p[n - 1]);
}

quint32 NameTag(const char16_t* p, qsizetype n) {
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] >= 0x80) return 0;
    return AsciiNameTag(p, n);
}

} // namespace

void PatientFile::Parse() {
    state_ = State::Read;
    sections_.clear();
    entries_.clear();
    resume_ = 0;
    // The first section only, for now: the rest when a lookup asks for another (the refresh
    // reads the patient's section, which comes first; the doctors' only when the barcode panel
    // is filled).
    ParseLines(true);
}

bool PatientFile::DecodeMore() const {
    const qsizetype n = raw_.size();
    if (decodedTo_ >= n) return false;
    // A line end or a blank is never the second byte of a pair (that is 0x40 or above), so a
    // byte after a line end and any blanks begins a character; a "[" elsewhere may be the second
    // byte of a pair (ゼ is 83 5B). The bytes are cut at line ends: after the next line whose
    // first character beyond blanks is "[", so that the reader of the lines meets a section's
    // line before it asks for more.
    const char* const p = raw_.constData();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1A; };
    qsizetype to = n;
    for (qsizetype at = decodedTo_; at < n;) {
        const void* hit = std::memchr(p + at, '[', static_cast<size_t>(n - at));
        if (!hit) break;
        const qsizetype bracket = static_cast<const char*>(hit) - p;
        qsizetype line = bracket;
        while (line > decodedTo_ && blank(p[line - 1])) --line;
        if (line == decodedTo_ || p[line - 1] == '\n' || p[line - 1] == '\r') {
            qsizetype end = bracket + 1;
            while (end < n && p[end] != '\n' && p[end] != '\r') ++end;
            if (end < n) to = end + (p[end] == '\r' && end + 1 < n && p[end + 1] == '\n' ? 2 : 1);
            break;
        }
        at = bracket + 1;
    }
    plat::cp932::DecodeAppend(raw_, decodedTo_, to, &text_);
    decodedTo_ = to;
    return true;
}

void PatientFile::ParseLines(bool firstSectionOnly) const {
    if (resume_ < 0) return;
    // Index into sections_ of the section the lines belong to, -1 outside one (a resumed read
    // begins on a section's line).
    int section = -1;
    // (every blank is at most a space: one comparison tells the rest)
    const auto blank = [](char16_t u) { return u <= ' ' && (u == ' ' || u == '\t' || u == '\v' || u == '\f' || u == 0x1A); };
    qsizetype pos = resume_;
    resume_ = -1;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16('\r'), lf = _mm_set1_epi16('\n'), equals = _mm_set1_epi16('='),
                  bracket = _mm_set1_epi16(']'), high = _mm_set1_epi16(static_cast<short>(0xFF80)), zero = _mm_setzero_si128();
#endif
    // The lines decoded so far, then those of each part decoded next (a part ends at a line end).
    for (;; ) {
        const char16_t* const all = reinterpret_cast<const char16_t*>(text_.constData());
        const qsizetype n = text_.size();
        while (pos < n) {
            const qsizetype lineStart = pos;
            // CR LF, LF or CR end a line; on the way, the first "=", the last "]" and the first
            // character beyond ASCII of the line.
            qsizetype end = pos, eq = -1, close = -1, wide = -1;
#if defined(__SSE2__)
            // Eight characters at a time: those of them that end a line or are "=" or "]", and
            // the first beyond ASCII (one found past the line's end is past its key too, which
            // is all it is asked for).
            bool ended = false;
            for (; end + 8 <= n; end += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(all + end));
                // (two mask bits a character: the lower one of each kept)
                unsigned marks = 0x5555u & static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)),
                                 _mm_or_si128(_mm_cmpeq_epi16(v, equals), _mm_cmpeq_epi16(v, bracket)))));
                if (wide < 0) {
                    const unsigned ascii = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)));
                    if (ascii != 0xFFFF) wide = end + std::countr_zero(~ascii) / 2;
                }
                for (; marks; marks &= marks - 1) {
                    const qsizetype at = end + std::countr_zero(marks) / 2;
                    const char16_t c = all[at];
                    if (c == u'\r' || c == u'\n') {
                        end = at;
                        ended = true;
                        break;
                    }
                    if (c == u'=') {
                        if (eq < 0) eq = at;
                    } else {
                        close = at;
                    }
                }
                if (ended) break;
            }
            if (!ended)
#endif
            for (; end < n; ++end) {
                const char16_t c = all[end];
                if (c > u']') {   // letters, kana and kanji: the common case
                    if (c >= 0x80 && wide < 0) wide = end;
                    continue;
                }
                if (c == u'\r' || c == u'\n') break;
                if (c == u'=') {
                    if (eq < 0) eq = end;
                } else if (c == u']') {
                    close = end;
                }
            }
            qsizetype b = pos, e = end;
            pos = end + ((end + 1 < n && all[end] == u'\r' && all[end + 1] == u'\n') ? 2 : 1);
            while (b < e && blank(all[b])) ++b;
            while (e > b && blank(all[e - 1])) --e;
            if (b == e) continue;

            if (all[b] == u'[' && close > b && close < e) {
                qsizetype nb = b + 1, ne = close;
                while (nb < ne && blank(all[nb])) ++nb;
                while (ne > nb && blank(all[ne - 1])) --ne;
                const QStringView name(all + nb, ne - nb);
                // Only the first section of a name counts, as the profile functions read it.
                section = static_cast<int>(sections_.size());
                for (const Section& r : sections_) {
                    if (SameName(QStringView(all + r.name.at, r.name.length), name)) {
                        section = -1;
                        break;
                    }
                }
                if (section >= 0) {
                    if (firstSectionOnly && !sections_.empty()) {   // the first one is complete
                        resume_ = lineStart;
                        return;
                    }
                    sections_.push_back({{nb, ne - nb}, entries_.size(), entries_.size()});
                }
                continue;
            }
            if (section < 0) continue;
            qsizetype kb = b, ke = eq >= 0 ? eq : e;
            while (ke > kb && blank(all[ke - 1])) --ke;
            if (ke == kb) continue;
            Range value{0, 0};
            if (eq >= 0) {
                const QStringView v = ProfileValue(QStringView(all + eq + 1, e - eq - 1));
                if (!v.isEmpty()) value = {v.data() - reinterpret_cast<const QChar*>(all), v.size()};
            }
            const quint32 tag = wide < 0 || wide >= ke ? AsciiNameTag(all + kb, ke - kb) : 0;
            entries_.push_back({tag, {kb, ke - kb}, value});
            // The entries of a section follow one another: a name met again is left out whole.
            sections_.back().end = entries_.size();
        }
        // (a part decoded next begins where this one's last line ended)
        if (!DecodeMore()) return;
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
        raw_.clear();
        decodedTo_ = 0;
        sections_.clear();
        entries_.clear();
        resume_ = -1;
        return;
    case plat::WatchedFile::State::Read: break;
    }
    raw_ = bytes;
    decodedTo_ = 0;
    text_.resize(0);
    text_.reserve(bytes.size());   // (a character never takes more room than its bytes)
    Parse();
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

int PatientFile::SectionIndex(QStringView section) const {
    const auto look = [&](size_t from) {
        const QStringView all(text_);
        for (size_t i = from; i < sections_.size(); ++i)
            if (SameName(all.sliced(sections_[i].name.at, sections_[i].name.length), section)) return static_cast<int>(i);
        return -1;
    };
    int index = look(0);
    if (index < 0 && resume_ >= 0) {   // not among the sections read so far: the rest of the file
        const size_t known = sections_.size();
        ParseLines(false);
        index = look(known);
    }
    return index;
}

const PatientFile::Entry* PatientFile::find(QStringView section, QStringView key) const {
    const int index = SectionIndex(section);
    if (index < 0 || key.isEmpty()) return nullptr;
    const QStringView all(text_);
    const quint32 tag = NameTag(reinterpret_cast<const char16_t*>(key.data()), key.size());
    const Section& s = sections_[static_cast<size_t>(index)];
    for (size_t i = s.first; i < s.end; ++i) {
        const Entry& e = entries_[i];
        if (tag && e.tag && e.tag != tag) continue;
        if (SameName(all.sliced(e.key.at, e.key.length), key)) return &e;
    }
    return nullptr;
}

PatientFile::Keys::Keys(std::initializer_list<QStringView> names) : names_(names) {
    for (QStringView n : names_) {
        tags_.push_back(n.isEmpty() ? 0 : NameTag(reinterpret_cast<const char16_t*>(n.data()), n.size()));
        if (!n.isEmpty()) ++named_;
    }
}

void PatientFile::views(QStringView section, const Keys& keys, Found* out) const {
    const size_t k = keys.size();
    for (size_t j = 0; j < k; ++j) out[j] = Found{};
    const int index = SectionIndex(section);
    if (index < 0) return;
    const QStringView all(text_);
    const Section& s = sections_[static_cast<size_t>(index)];
    // Each entry in file order against the keys not found yet: the first entry of a name is the
    // one found, as find() finds it, and no two keys match one entry. The keys are tried from
    // the one after the key found last, as a file lists them in much the same order.
    size_t left = keys.named_, next = 0;
    for (size_t i = s.first; i < s.end && left > 0; ++i) {
        const Entry& e = entries_[i];
        const QStringView name = all.sliced(e.key.at, e.key.length);
        for (size_t tried = 0, j = next; tried < k; ++tried, j = j + 1 == k ? 0 : j + 1) {
            if (out[j].has) continue;
            const quint32 tag = keys.tags_[j];
            if (tag && e.tag && e.tag != tag) continue;
            if (keys.names_[j].isEmpty() || !SameName(name, keys.names_[j])) continue;
            out[j].has = true;
            if (e.value.length) out[j].value = all.sliced(e.value.at, e.value.length);
            --left;
            next = j + 1 == k ? 0 : j + 1;
            break;
        }
    }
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

namespace {

// A value as value() gives it from its view: cut at 254 bytes (a character takes at most two, so
// a value of up to 127 characters is never cut).
QString ValueText(QStringView v) {
    if (v.isEmpty()) return QString();
    return v.size() <= 127 ? v.toString() : plat::cp932::LeftBytes(v.toString(), 254);
}

} // namespace

Refresh ApplyPatientFile(const PatientFile& file, PatientPanel& panel, PatientRecord& record) {
    if (file.state() == PatientFile::State::Unreadable) return Refresh::Retry;
    // Every key of the patient, looked up in one pass over the section (listed in the order the
    // file's writer writes them, which the pass takes first).
    enum { Status, KarteNo, KarteNoBranch, Name, Kana, Age, Sex, Birth, Postal, Address, Tel, Job, Address1, Address2, JDate, JCode, Keys };
    static const PatientFile::Keys keys{u"Status", u"KarteNo", u"KarteNoBranch", u"Name",     u"Kana",     u"Age",
                                        u"Sex",    u"Birth",   u"Postal",        u"Address",  u"Tel",      u"Job",
                                        u"Address1", u"Address2", u"JDate",      u"JCode"};
    PatientFile::Found h[Keys];
    if (file.state() == PatientFile::State::Read) file.views(kInfo, keys, h);
    if (file.state() == PatientFile::State::Missing || h[Status].value != QLatin1String("1")) {
        ShowNoPatient(panel, record);
        return Refresh::NoPatient;
    }

    // The same patient as shown: nothing is copied out of the file (a value long enough to be cut
    // is compared as it is read).
    const auto same = [](QStringView v, const QString& shown) { return v.size() <= 127 ? v == shown : ValueText(v) == shown; };
    const QStringView branch = h[KarteNoBranch].value;
    if (same(branch, record[PatientRecord::KarteNoBranch]) && same(h[Name].value, panel.info[2]) &&
        same(h[Kana].value, panel.info[3]))
        return Refresh::Unchanged;

    // Status "1" without the chart numbers: the writer has not got that far yet.
    if (!h[KarteNoBranch].has || !h[KarteNo].has) return Refresh::Retry;
    const QStringView karteNo = h[KarteNo].value;
    // The chart number goes into folder names, file names and command lines (a number is never
    // long enough to be cut).
    const qint64 branchNumber = ChartNumber(branch), karteNumber = ChartNumber(karteNo);
    if (branchNumber < 0 || karteNumber < 0) {
        ShowNoPatient(panel, record);
        return Refresh::NoPatient;
    }
    // The two chart numbers of one patient agree; two that do not come from two writes.
    if (karteNumber != branchNumber / 10) return Refresh::Retry;

    // A text that reads the same as before is kept rather than made again (the address of a
    // family member, the date and code of the day).
    const auto set = [](QString& to, QStringView v) {
        if (v.size() > 127) to = ValueText(v);
        else if (v.isEmpty()) to = QString();
        else if (v != to) to = v.toString();
    };
    const auto setText = [](QString& to, QStringView v) {
        if (v != to) to = v.toString();   // (never empty: digits)
    };
    panel.noPatient = false;
    setText(panel.info[0], karteNo);
    setText(record[PatientRecord::KarteNoBranch], branch);
    set(panel.info[2], h[Name].value);
    set(panel.info[3], h[Kana].value);
    set(panel.info[4], h[Age].value);
    set(panel.info[5], h[Sex].value);
    // (the record shares the panel's texts: nothing to do for those it shares already)
    const auto share = [](QString& to, const QString& from) {
        if (!to.isSharedWith(from)) to = from;
    };
    share(record[PatientRecord::KarteNo], panel.info[0]);
    panel.info[1] = FormatChartNumber(branchNumber);
    share(record[PatientRecord::Name], panel.info[2]);
    share(record[PatientRecord::Kana], panel.info[3]);
    share(record[PatientRecord::Age], panel.info[4]);
    record[PatientRecord::Sex] = SexCode(panel.info[5]);
    set(record[PatientRecord::Birth], h[Birth].value);
    set(record[PatientRecord::Postal], h[Postal].value);
    set(record[PatientRecord::Address], h[Address].value);
    set(record[PatientRecord::Tel], h[Tel].value);
    set(record[PatientRecord::Job], h[Job].value);
    set(record[PatientRecord::Address1], h[Address1].value);
    set(record[PatientRecord::Address2], h[Address2].value);
    set(record[PatientRecord::JDate], h[JDate].value);
    set(record[PatientRecord::JCode], h[JCode].value);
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
