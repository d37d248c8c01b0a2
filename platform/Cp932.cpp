#include "platform/Cp932.h"

#include <QtEndian>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <array>
#include <bit>
#include <cerrno>
#include <iconv.h>
#include <memory>

namespace plat::cp932 {

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char* kUtf16 = "UTF-16LE";
#else
constexpr const char* kUtf16 = "UTF-16BE";
#endif

// One conversion descriptor per direction and thread, opened once and reset before each use.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return cd_;
    }

private:
    iconv_t cd_;
};

Converter& ToCp932() {
    thread_local Converter c("CP932", kUtf16);
    return c;
}

Converter& FromCp932() {
    thread_local Converter c(kUtf16, "CP932");
    return c;
}

// Decoding by table: what iconv makes of each single byte and of each double-byte pair, asked
// once (a lead byte's pairs when that lead byte is first met), so that a text is decoded
// without a conversion call per text.
class DecodeTable {
public:
    enum Kind : unsigned char { Invalid, Single, Lead };

    explicit DecodeTable(iconv_t cd) : cd_(cd) {
        for (int b = 0; b < 256; ++b) {
            const char in[1] = {static_cast<char>(b)};
            char16_t out = 0;
            switch (Convert(in, 1, &out)) {
            case Result::Done: kind_[static_cast<size_t>(b)] = Single; single_[static_cast<size_t>(b)] = out; break;
            case Result::Incomplete: kind_[static_cast<size_t>(b)] = Lead; break;
            case Result::Invalid: kind_[static_cast<size_t>(b)] = Invalid; break;
            }
        }
        for (int b = 0; b < 0x80; ++b)
            if (kind_[static_cast<size_t>(b)] != Single || single_[static_cast<size_t>(b)] != b) asciiSame_ = false;
    }
    // Every byte below 0x80 is the character of the same number (as in glibc's cp932).
    bool asciiSame() const { return asciiSame_; }
    Kind kind(unsigned char b) const { return static_cast<Kind>(kind_[b]); }
    char16_t single(unsigned char b) const { return single_[b]; }
    // The character of a lead and a trail byte; 0 when the pair is not cp932.
    char16_t pair(unsigned char lead, unsigned char trail) {
        std::unique_ptr<char16_t[]>& row = pairs_[lead];
        if (!row) {
            row = std::make_unique<char16_t[]>(256);
            for (int t = 0; t < 256; ++t) {
                const char in[2] = {static_cast<char>(lead), static_cast<char>(t)};
                char16_t out = 0;
                row[static_cast<size_t>(t)] = Convert(in, 2, &out) == Result::Done && out != 0 ? out : 0;
            }
        }
        return row[trail];
    }

private:
    bool asciiSame_ = true;
    enum class Result { Done, Incomplete, Invalid };
    // The whole input as exactly one UTF-16 unit.
    Result Convert(const char* bytes, size_t length, char16_t* out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes);
        size_t inLeft = length;
        char buf[8];
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd_, &in, &inLeft, &o, &oLeft);
        if (r == static_cast<size_t>(-1)) return errno == EINVAL ? Result::Incomplete : Result::Invalid;
        if (inLeft != 0 || o - buf != 2) return Result::Invalid;
        std::memcpy(out, buf, 2);
        return Result::Done;
    }

    iconv_t cd_;
    std::array<unsigned char, 256> kind_{};
    std::array<char16_t, 256> single_{};
    std::array<std::unique_ptr<char16_t[]>, 256> pairs_;
};

bool IsAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= 0x80) return false;
    return true;
}

bool IsAscii(const QByteArray& b) {
    for (char c : b)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Number of UTF-16 units of the character starting at s[i].
int CharUnits(const QString& s, int i) {
    return (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
}

// Encodes units [from, from+count) of s and appends to out; false when iconv cannot take them.
bool EncodeUnits(iconv_t cd, const QChar* data, int count, QByteArray* out) {
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    size_t inLeft = static_cast<size_t>(count) * 2;
    char buf[8];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out->append(buf, static_cast<int>(o - buf));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
}

// Byte length of one character in cp932 (1 for a character that becomes "?").
int CharBytes(iconv_t cd, const QString& s, int i, int units) {
    if (s[i].unicode() < 0x80) return 1;
    QByteArray b;
    if (!EncodeUnits(cd, s.constData() + i, units, &b) || b.isEmpty()) return 1;
    return static_cast<int>(b.size());
}

} // namespace

QByteArray Encode(const QString& s) {
    if (IsAscii(s)) return s.toLatin1();
    Converter& conv = ToCp932();
    if (!conv.valid()) return s.toLatin1();
    iconv_t cd = conv.get();
    QByteArray out;
    out.reserve(s.size() * 2);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(s.constData()));
    size_t inLeft = static_cast<size_t>(s.size()) * 2;
    QByteArray buf(4096, Qt::Uninitialized);
    while (inLeft > 0) {
        char* o = buf.data();
        size_t oLeft = static_cast<size_t>(buf.size());
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf.constData(), static_cast<int>(o - buf.data()));
        if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // A character that cp932 cannot hold (or a broken surrogate): one "?", go on after it.
        const int pos = static_cast<int>((in - reinterpret_cast<const char*>(s.constData())) / 2);
        const int units = pos < s.size() ? CharUnits(s, pos) : 1;
        out.append('?');
        const size_t skip = std::min(inLeft, static_cast<size_t>(units) * 2);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

QString Decode(const QByteArray& b) {
    if (IsAscii(b)) return QString::fromLatin1(b);
    QString out;
    DecodeInto(b, &out);
    return out;
}

void DecodeInto(const QByteArray& b, QString* text) {
    text->resize(0);   // (keeps its room)
    DecodeAppend(b, 0, b.size(), text);
}

void DecodeAppend(const QByteArray& b, qsizetype from, qsizetype to, QString* text) {
    Converter& conv = FromCp932();
    if (!conv.valid()) {
        text->append(QLatin1String(b.constData() + from, to - from));
        return;
    }
    thread_local DecodeTable table(conv.get());
    // Bytes that are not cp932, and a lead byte without its trail, give one replacement
    // character each, as iconv's own conversion below reports them. The text never has more
    // units than the bytes.
    QString& out = *text;
    const qsizetype had = out.size();
    out.resize(had + (to - from));
    char16_t* o = reinterpret_cast<char16_t*>(out.data()) + had;
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData());
    const qsizetype n = to;
    const bool asciiSame = table.asciiSame();
    for (qsizetype i = from; i < n;) {
        const unsigned char c = p[i];
        if (asciiSame && c < 0x80) {   // a run of ASCII (names of keys, digits) copied as it is
#if defined(__SSE2__)
            // Sixteen bytes at a time: all of them widened and stored (the text has room for as
            // many units as there are bytes left), as many kept as begin the run.
            for (; i + 16 <= n;) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
                const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
                if (!high) {
                    i += 16;
                    o += 16;
                    continue;
                }
                const int run = std::countr_zero(high);
                i += run;
                o += run;
                break;
            }
#else
            *o++ = c;
            ++i;
            // Eight bytes at a time while none has its high bit set.
            for (; i + 8 <= n; i += 8, o += 8) {
                quint64 w;
                std::memcpy(&w, p + i, 8);
                if (w & 0x8080808080808080ULL) break;
                for (int k = 0; k < 8; ++k) o[k] = p[i + k];
            }
#endif
            for (; i < n && p[i] < 0x80; ++i) *o++ = p[i];
            continue;
        }
        switch (table.kind(c)) {
        case DecodeTable::Single:
            *o++ = table.single(c);
            ++i;
            break;
        case DecodeTable::Lead:
            if (i + 1 < n) {
                if (const char16_t u = table.pair(c, p[i + 1])) {
                    *o++ = u;
                    i += 2;
                    break;
                }
            }
            *o++ = 0xFFFD;
            ++i;
            break;
        case DecodeTable::Invalid:
            *o++ = 0xFFFD;
            ++i;
            break;
        }
    }
    out.truncate(o - reinterpret_cast<const char16_t*>(out.constData()));
}

// Decoding by iconv itself, the reference the table is made from.
QString DecodeByIconv(const QByteArray& b) {
    Converter& conv = FromCp932();
    if (!conv.valid()) return QString::fromLatin1(b);
    iconv_t cd = conv.get();
    QString out;
    out.reserve(b.size());
    char* in = const_cast<char*>(b.constData());
    size_t inLeft = static_cast<size_t>(b.size());
    // One buffer per thread, kept between calls: the patient file is decoded every second.
    thread_local QByteArray buf(8192, Qt::Uninitialized);
    while (inLeft > 0) {
        char* o = buf.data();
        size_t oLeft = static_cast<size_t>(buf.size());
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(QStringView(reinterpret_cast<const QChar*>(buf.constData()), (o - buf.data()) / 2));
        if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // Not valid cp932 (or cut short at the end): one replacement character per byte.
        out.append(QChar(0xFFFD));
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

int ByteLength(const QString& s) {
    if (IsAscii(s)) return static_cast<int>(s.size());
    return static_cast<int>(Encode(s).size());
}

QString LeftBytes(const QString& s, int maxBytes) {
    if (maxBytes <= 0) return QString();
    if (s.size() <= maxBytes / 2 || ByteLength(s) <= maxBytes) return s;
    Converter& conv = ToCp932();
    if (!conv.valid()) return s.left(maxBytes);
    iconv_t cd = conv.get();
    int bytes = 0;
    int i = 0;
    while (i < s.size()) {
        const int units = CharUnits(s, i);
        const int len = CharBytes(cd, s, i, units);
        if (bytes + len > maxBytes) break;
        bytes += len;
        i += units;
    }
    return s.left(i);
}

QByteArray CutBytes(const QByteArray& b, int maxBytes) {
    if (maxBytes <= 0) return QByteArray();
    if (b.size() <= maxBytes) return b;
    int i = 0;
    while (i < maxBytes) {
        const bool pair = IsLeadByte(static_cast<unsigned char>(b[i])) && i + 1 < b.size();
        const int len = pair ? 2 : 1;
        if (i + len > maxBytes) break;
        i += len;
    }
    return b.left(i);
}

int CharCode(QChar c) {
    if (c.unicode() < 0x80) return c.unicode();
    if (c.isSurrogate()) return -1;
    Converter& conv = ToCp932();
    if (!conv.valid()) return -1;
    QByteArray b;
    if (!EncodeUnits(conv.get(), &c, 1, &b) || b.isEmpty() || b.size() > 2) return -1;
    if (b.size() == 1) return static_cast<unsigned char>(b[0]);
    return static_cast<unsigned char>(b[0]) * 256 + static_cast<unsigned char>(b[1]);
}

QString FromCharCode(long code, bool* ok) {
    if (code < 0 && code >= -32768) code += 65536;
    bool good = code >= 0 && code <= 0xFFFF;
    QString r;
    if (good) {
        QByteArray b;
        if (code < 0x100) {
            good = !IsLeadByte(static_cast<unsigned char>(code));
            b.append(static_cast<char>(code));
        } else {
            good = IsLeadByte(static_cast<unsigned char>(code >> 8));
            b.append(static_cast<char>(code >> 8));
            b.append(static_cast<char>(code & 0xFF));
        }
        if (good) {
            r = Decode(b);
            good = r.size() >= 1 && !r.contains(QChar(0xFFFD));
        }
    }
    if (!good) r.clear();
    if (ok) *ok = good;
    return r;
}

} // namespace plat::cp932
