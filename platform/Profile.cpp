/*
 * Reads and writes Windows-style profile (INI) files and plain text files named by Windows paths,
 * which are mapped to local paths, with bytes decoded and encoded as CP932. Lookups
 * (GetProfileString, ProfileReader, ProfileKeys) scan the decoded text line by line and stop at
 * the first section of the wanted name. Edits (WriteProfileString, DeleteProfileKey,
 * DeleteProfileSection) split the raw bytes into lines that keep their own line ends, change only
 * the affected lines and join the rest byte for byte. Writes through WriteBytes record their
 * outcome in per-thread state that LastProfileWriteError returns. Section and key names are
 * trimmed and compared without regard to case.
 */
#include "platform/Profile.h"
#include "platform/FileWriter.h"

#include "platform/Cp932.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

// Carriage return and line feed are not in this set because lines are split before anything is
// trimmed; the character 0x1A is trimmed like a space.
bool IsBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\v' || u == '\f' || u == 0x1A;
}

// Returns a view into s without copying, so s must outlive the result.
QStringView Trim(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

QString TrimEnd(const QString& s) {
    qsizetype e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return s.left(e);
}

bool SameName(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A section header: "[" after optional blanks and a "]" later on the line (the last one
// closes the name). A "[" line without "]" is an ordinary line, as Windows reads it.
bool HeaderName(QStringView line, QStringView* name) {
    const QStringView t = Trim(line);
    if (t.isEmpty() || t[0] != QLatin1Char('[')) return false;
    // The last "]" closes the name, so "[a]b]" gives the name "a]b". Because t[0] is "[", a result
    // below 1 can only mean there is no "]".
    const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
    if (close < 1) return false;
    *name = Trim(t.mid(1, close - 1));
    return true;
}

// The name of a key line: the part before "=", or the whole line without one.
QStringView KeyName(QStringView line, qsizetype* eq) {
    *eq = line.indexOf(QLatin1Char('='));
    // With no "=", eq is -1 and the whole trimmed line is the name, so a bare "Flag" line matches
    // the key "flag".
    return Trim(*eq >= 0 ? line.left(*eq) : line);
}

QString ValueOf(QStringView line, qsizetype eq) {
    if (eq < 0) return QString();
    QStringView v = Trim(line.mid(eq + 1));
    // Quotes are stripped only when the same quote character opens and closes a value of at least
    // two characters: "\"abc\"" gives abc, while "'x\"" stays as written.
    if (v.size() >= 2 && (v[0] == QLatin1Char('"') || v[0] == QLatin1Char('\'')) && v.back() == v[0])
        v = v.mid(1, v.size() - 2);
    return v.toString();
}

// Splits text at CRLF, LF or CR; calls f(line) for each line until it returns false.
template <typename F>
void ForEachLine(QStringView text, F f) {
    // CRLF counts as one break, and a lone CR or LF counts as one each. "a\n\nb" gives "a", "",
    // "b", and a trailing break adds no empty last line.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype j = i;
        while (j < n && text[j] != QLatin1Char('\r') && text[j] != QLatin1Char('\n')) ++j;
        if (!f(text.mid(i, j - i))) return;
        if (j < n && text[j] == QLatin1Char('\r') && j + 1 < n && text[j + 1] == QLatin1Char('\n')) ++j;
        i = j + 1;
    }
}

// Reads the whole file into out. It fails for an empty name, a file that cannot be opened, a
// directory or a read error, and out is filled only when the file is a regular file.
bool ReadBytes(const QString& winFile, QByteArray* out) {
    if (winFile.isEmpty()) return false;
    const int fd = ::open(QFile::encodeName(ToLocal(winFile)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        QByteArray b(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
        qsizetype got = 0;
        for (;;) {
            // The size from fstat is only a first guess; reading continues until read returns 0,
            // and the buffer is then cut to the bytes actually read.
            if (got == b.size()) b.resize(b.size() + 4096);   // the file grew meanwhile
            const ssize_t n = ::read(fd, b.data() + got, static_cast<size_t>(b.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            got += n;
        }
        b.truncate(got);
        *out = std::move(b);
    }
    ::close(fd);
    return ok;
}

// Why the last write of this thread failed, as GetLastError keeps it after a failed
// WritePrivateProfileString.
thread_local long tLastWriteNumber = 0;
// Kept per thread, so a write on one thread does not change the error another thread reads.
thread_local QString tLastWriteText;

void SetLastWriteError(long number, const QString& text) {
    tLastWriteNumber = number;
    tLastWriteText = text;
}

bool WriteBytes(const QString& winFile, const QByteArray& bytes) {
    // An empty path or one ending in a backslash (a folder) is reported as PathNotFound without
    // touching the disk.
    if (winFile.isEmpty() || winFile.endsWith(QLatin1Char('\\'))) {
        SetLastWriteError(err::PathNotFound, StandardErrorText(err::PathNotFound));
        return false;
    }
    try {
        WriteWholeFileLocal(ToLocal(winFile), bytes);
    } catch (const Error& e) {
        // The number's own text: the error's text names the local path, which the clinic
        // does not know the file by.
        SetLastWriteError(e.number(), StandardErrorText(e.number()));
        return false;
    }
    // A successful write clears the error, so a later query after success returns 0 and empty
    // text.
    SetLastWriteError(0, QString());
    return true;
}

// A profile file as its lines, each with its own line end, so that an edit keeps every other
// byte as it was.
struct RawLine {
    // The line's content without its line end.
    QByteArray bytes;
    // The exact bytes that ended the line: CRLF, LF, CR, or none for a last line without an end.
    QByteArray eol;
    QString text;   // decoded
};

std::vector<RawLine> SplitRaw(const QByteArray& b) {
    std::vector<RawLine> lines;
    qsizetype i = 0;
    const qsizetype n = b.size();
    while (i < n) {
        qsizetype j = i;
        while (j < n && b[j] != '\r' && b[j] != '\n') ++j;
        RawLine l;
        l.bytes = b.mid(i, j - i);
        // Decoded only so names can be compared; bytes remain what is written back.
        l.text = cp932::Decode(l.bytes);
        qsizetype k = j;
        if (k < n && b[k] == '\r') ++k;
        // "\n\r" is two line ends: the LF ends the first line, and the CR ends an empty one after
        // it.
        if (k < n && b[k] == '\n' && (k == j || b[j] == '\r')) ++k;
        l.eol = b.mid(j, k - j);
        lines.push_back(std::move(l));
        i = k;
    }
    return lines;
}

QByteArray JoinRaw(const std::vector<RawLine>& lines) {
    QByteArray out;
    for (const RawLine& l : lines) {
        out += l.bytes;
        out += l.eol;
    }
    return out;
}

RawLine MakeLine(const QString& text) {
    RawLine l;
    l.bytes = cp932::Encode(text);
    // Every line this code creates ends with CRLF, whatever ends the file's other lines.
    l.eol = QByteArrayLiteral("\r\n");
    l.text = text;
    return l;
}

// [begin, end) line ranges of every section with this name; begin is the header line.
std::vector<std::pair<size_t, size_t>> FindSections(const std::vector<RawLine>& lines, QStringView section) {
    std::vector<std::pair<size_t, size_t>> found;
    bool open = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        QStringView name;
        if (!HeaderName(lines[i].text, &name)) continue;
        if (open) {
            found.back().second = i;
            open = false;
        }
        if (SameName(name, section)) {
            found.emplace_back(i, lines.size());
            open = true;
        }
    }
    return found;
}

long FindKey(const std::vector<RawLine>& lines, std::pair<size_t, size_t> sec, QStringView key) {
    // Starts after the header line. Returns the index of the first matching key line, or -1.
    for (size_t i = sec.first + 1; i < sec.second; ++i) {
        qsizetype eq;
        const QStringView name = KeyName(lines[i].text, &eq);
        if (!name.isEmpty() && SameName(name, key)) return static_cast<long>(i);
    }
    return -1;
}

bool HasLineBreak(const QString& s) {
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
}

} // namespace

namespace {

// GetProfileString on the decoded text of a file; a file that could not be read gives the
// default.
QString ProfileValue(const QString* text, const QString& section, const QString& key, const QString& defaultValue,
                     int bufferSize) {
    // A buffer of 1 or less leaves no room beside the terminator, so the result is empty and the
    // default is ignored.
    if (bufferSize <= 1) return QString();
    // Windows drops trailing blanks of the default.
    QString result = TrimEnd(defaultValue);
    // A null section or key skips the search and gives the default, while an empty but non-null
    // name is still searched for.
    if (text && !section.isNull() && !key.isNull()) {
        const QStringView wantSection = Trim(section);
        const QStringView wantKey = Trim(key);
        bool inSection = false;
        ForEachLine(*text, [&](QStringView line) {
            QStringView name;
            if (HeaderName(line, &name)) {
                if (inSection) return false;   // only the first section of that name counts
                inSection = SameName(name, wantSection);
                return true;
            }
            if (!inSection) return true;
            qsizetype eq;
            const QStringView k = KeyName(line, &eq);
            // The first matching key wins; a key repeated later in the section is never seen.
            if (!k.isEmpty() && SameName(k, wantKey)) {
                result = ValueOf(line, eq);
                return false;
            }
            return true;
        });
    }
    // Cut by LeftBytes to bufferSize - 1, leaving the terminator's place, e.g. a buffer of 4 keeps
    // at most 3.
    return cp932::LeftBytes(result, bufferSize - 1);
}

} // namespace

QString GetProfileString(const QString& winFile, const QString& section, const QString& key,
                         const QString& defaultValue, int bufferSize) {
    // Checked before reading so a too-small buffer costs no file access.
    if (bufferSize <= 1) return QString();
    QByteArray bytes;
    if (section.isNull() || key.isNull() || !ReadBytes(winFile, &bytes))
        return ProfileValue(nullptr, section, key, defaultValue, bufferSize);
    const QString text = cp932::Decode(bytes);
    return ProfileValue(&text, section, key, defaultValue, bufferSize);
}

// The file is read once, and every later Get sees it as it was here.
ProfileReader::ProfileReader(const QString& winFile) {
    QByteArray bytes;
    read_ = ReadBytes(winFile, &bytes);
    if (read_) text_ = cp932::Decode(bytes);
}

QString ProfileReader::Get(const QString& section, const QString& key, const QString& defaultValue, int bufferSize) const {
    return ProfileValue(read_ ? &text_ : nullptr, section, key, defaultValue, bufferSize);
}

bool WriteProfileString(const QString& winFile, const QString& section, const QString& key, const QString& value) {
    const QString sec = Trim(section).toString();
    const QString k = Trim(key).toString();
    // A name that is empty after trimming, or that spans lines, is rejected before the file is
    // read.
    if (sec.isEmpty() || k.isEmpty() || HasLineBreak(sec) || HasLineBreak(k)) {
        SetLastWriteError(err::InvalidCall, StandardErrorText(err::InvalidCall));
        return false;
    }
    // A line break in a value would start a new line of the file, which a read takes for
    // another key or section: only the first line of the value is written.
    // Looked for unit by unit, so that malformed text (an unpaired surrogate) is cut as well.
    QString v = value;
    qsizetype br = 0;
    while (br < v.size() && v[br] != QLatin1Char('\r') && v[br] != QLatin1Char('\n')) ++br;
    v.truncate(br);

    QByteArray old;
    // A missing file reads as no lines, so the section and key are appended and the file is
    // created.
    const bool existed = ReadBytes(winFile, &old);
    std::vector<RawLine> lines = SplitRaw(old);
    const auto sections = FindSections(lines, sec);
    if (!sections.empty()) {
        const auto first = sections.front();
        // Only the first section of that name is edited, matching what a read finds.
        const long at = FindKey(lines, first, k);
        if (at >= 0) {
            qsizetype eq;
            // The existing spelling of the key is kept, but spacing around "=" is not: "PORT = 80"
            // with key "port" and value 81 becomes "PORT=81".
            const QString name = KeyName(lines[at].text, &eq).toString();
            RawLine l = MakeLine(name + QLatin1Char('=') + v);
            // The line keeps its own line end; a last line without one gets CRLF.
            l.eol = lines[at].eol.isEmpty() ? QByteArrayLiteral("\r\n") : lines[at].eol;
            lines[at] = std::move(l);
        } else {
            // A new key goes after the section's last non-blank line, so blank lines before the
            // next header stay below it. For a header at 0, "a=1" at 1 and a blank at 2, last is 1
            // and the key goes in at 2. A section holding only blank lines gets it right after the
            // header.
            size_t last = first.first;
            for (size_t i = first.second; i-- > first.first + 1;) {
                if (!Trim(lines[i].text).isEmpty()) {
                    last = i;
                    break;
                }
            }
            // The line before the insertion must end, or the new key would join it on one line.
            if (lines[last].eol.isEmpty()) lines[last].eol = QByteArrayLiteral("\r\n");
            lines.insert(lines.begin() + static_cast<long>(last) + 1, MakeLine(k + QLatin1Char('=') + v));
        }
    } else {
        if (!lines.empty() && lines.back().eol.isEmpty()) lines.back().eol = QByteArrayLiteral("\r\n");
        lines.push_back(MakeLine(QLatin1Char('[') + sec + QLatin1Char(']')));
        lines.push_back(MakeLine(k + QLatin1Char('=') + v));
    }
    const QByteArray bytes = JoinRaw(lines);
    // Unchanged bytes skip the write and still report success.
    if (existed && bytes == old) {
        SetLastWriteError(0, QString());
        return true;
    }
    return WriteBytes(winFile, bytes);
}

bool DeleteProfileKey(const QString& winFile, const QString& section, const QString& key) {
    QByteArray old;
    // A missing or unreadable file counts as success.
    if (!ReadBytes(winFile, &old)) return true;   // nothing to remove
    std::vector<RawLine> lines = SplitRaw(old);
    // The first same-named section that holds the key loses that one line; any others are left
    // alone.
    for (const auto& sec : FindSections(lines, Trim(section))) {
        const long at = FindKey(lines, sec, Trim(key));
        if (at < 0) continue;
        lines.erase(lines.begin() + at);
        return WriteBytes(winFile, JoinRaw(lines));
    }
    return true;
}

bool DeleteProfileSection(const QString& winFile, const QString& section) {
    QByteArray old;
    if (!ReadBytes(winFile, &old)) return true;
    std::vector<RawLine> lines = SplitRaw(old);
    const auto sections = FindSections(lines, Trim(section));
    if (sections.empty()) return true;
    // Ranges are erased from the last to the first so that the indices of earlier ranges stay
    // valid. Every section of that name is removed, headers included.
    for (auto it = sections.rbegin(); it != sections.rend(); ++it)
        lines.erase(lines.begin() + static_cast<long>(it->first), lines.begin() + static_cast<long>(it->second));
    return WriteBytes(winFile, JoinRaw(lines));
}

QStringList ProfileKeys(const QString& winFile, const QString& section) {
    QStringList keys;
    QByteArray bytes;
    if (!ReadBytes(winFile, &bytes)) return keys;
    const QString text = cp932::Decode(bytes);
    const QStringView want = Trim(section);
    // Lists the keys of the first matching section only; the next header after it ends the scan.
    bool inSection = false, seen = false;
    ForEachLine(text, [&](QStringView line) {
        QStringView name;
        if (HeaderName(line, &name)) {
            if (seen) return false;
            inSection = seen = SameName(name, want);
            return true;
        }
        if (!inSection) return true;
        qsizetype eq;
        const QStringView k = KeyName(line, &eq);
        // Lines beginning with ";" are skipped. A line without "=" still counts as a key, and a
        // repeated key is listed each time.
        if (!k.isEmpty() && k[0] != QLatin1Char(';')) keys << k.toString();
        return true;
    });
    return keys;
}

QStringList ReadTextLines(const QString& winFile, bool* ok) {
    QStringList lines;
    QByteArray bytes;
    const bool good = ReadBytes(winFile, &bytes);
    // ok is optional; a failed read gives an empty list either way.
    if (ok) *ok = good;
    if (!good) return lines;
    ForEachLine(cp932::Decode(bytes), [&](QStringView line) {
        lines << line.toString();
        return true;
    });
    return lines;
}

bool WriteTextLines(const QString& winFile, const QStringList& lines) {
    QByteArray bytes;
    // Every line ends with CRLF, the last one included, and an empty list writes an empty file.
    for (const QString& l : lines) {
        bytes += cp932::Encode(l);
        bytes += "\r\n";
    }
    return WriteBytes(winFile, bytes);
}

QString ReadTextFile(const QString& winFile, bool* ok) {
    QByteArray bytes;
    const bool good = ReadBytes(winFile, &bytes);
    if (ok) *ok = good;
    return good ? cp932::Decode(bytes) : QString();
}

// The text is encoded as given, with no line ends added or converted.
bool WriteTextFile(const QString& winFile, const QString& text) {
    return WriteBytes(winFile, cp932::Encode(text));
}

// Reports the outcome of the last write on the calling thread: number 0 and empty text after
// success.
Error LastProfileWriteError() { return Error(tLastWriteNumber, tLastWriteText); }

} // namespace plat
