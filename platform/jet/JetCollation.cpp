// The Japanese text order of the engine: ICU's Japanese collator at secondary strength, so
// texts compare without regard to letter case, kana type (あ = ア) or width (ｱ = ア) but with
// voiced marks (か ≠ が), and kanji follow the JIS order. Registered on every SQLite handle as
// the collation every text column declares; Like folds texts the same way character by
// character.
#include "platform/jet/JetInternal.h"

#include <sqlite3.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace plat::jet::detail {

namespace {

UCollator* NewCollator() {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("ja", &status);
    if (U_FAILURE(status) || !c) return nullptr;
    ucol_setStrength(c, UCOL_SECONDARY);

    return c;
}

// One collator per thread (a collator is not shared between threads).
UCollator* Collator() {
    struct Holder {
        UCollator* c = NewCollator();
        ~Holder() { if (c) ucol_close(c); }
    };
    thread_local Holder h;
    return h.c;
}

// The order ICU gives texts made only of ASCII letters and digits, without ICU: digits before
// letters, letters without regard to case, a text before its longer continuations. Most keys
// (chart numbers, codes) are such texts, and index searches compare them often.
inline int AsciiWeight(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return 10 + (c - 'a');
    if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
    return -1;
}

// 1, 0, -1; 2 when a text holds anything else.
int CompareAlnum(const unsigned char* a, int na, const unsigned char* b, int nb) {
    const int n = na < nb ? na : nb;
    for (int i = 0; i < n; ++i) {
        const int wa = AsciiWeight(a[i]), wb = AsciiWeight(b[i]);
        if (wa < 0 || wb < 0) return 2;
        if (wa != wb) {
            // the rest must be letters and digits as well for this order to hold
            for (int k = i + 1; k < na; ++k) if (AsciiWeight(a[k]) < 0) return 2;
            for (int k = i + 1; k < nb; ++k) if (AsciiWeight(b[k]) < 0) return 2;
            return wa < wb ? -1 : 1;
        }
    }
    for (int k = n; k < na; ++k) if (AsciiWeight(a[k]) < 0) return 2;
    for (int k = n; k < nb; ++k) if (AsciiWeight(b[k]) < 0) return 2;
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

int CompareUtf8(const char* a, int na, const char* b, int nb) {
    if (na == nb && std::memcmp(a, b, static_cast<size_t>(na)) == 0) return 0;
    const int fast = CompareAlnum(reinterpret_cast<const unsigned char*>(a), na, reinterpret_cast<const unsigned char*>(b), nb);
    if (fast != 2) return fast;
    UCollator* c = Collator();
    if (!c) {   // no collator data: byte order, never a crash
        const int r = std::memcmp(a, b, static_cast<size_t>(na < nb ? na : nb));
        return r != 0 ? (r < 0 ? -1 : 1) : (na == nb ? 0 : (na < nb ? -1 : 1));
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(c, a, na, b, nb, &status);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

int CollationCallback(void*, int na, const void* a, int nb, const void* b) {
    return CompareUtf8(static_cast<const char*>(a), na, static_cast<const char*>(b), nb);
}

// jet_sortkey(x): the sort key of a text in the Japanese order (a blob whose bytes compare as
// the texts do); any other value as it is. A sort on it compares bytes, the collator working
// once per row instead of once per comparison.
void SortKeyFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return sqlite3_result_value(ctx, argv[0]);
    const auto* text = static_cast<const UChar*>(sqlite3_value_text16(argv[0]));
    const int len = sqlite3_value_bytes16(argv[0]) / 2;
    UCollator* c = Collator();
    if (!c || !text) return sqlite3_result_value(ctx, argv[0]);
    uint8_t buf[512];
    int32_t n = ucol_getSortKey(c, text, len, buf, sizeof buf);
    if (n <= static_cast<int32_t>(sizeof buf)) return sqlite3_result_blob(ctx, buf, n > 0 ? n - 1 : 0, SQLITE_TRANSIENT);
    std::vector<uint8_t> big(static_cast<size_t>(n));
    n = ucol_getSortKey(c, text, len, big.data(), n);
    sqlite3_result_blob(ctx, big.data(), n > 0 ? n - 1 : 0, SQLITE_TRANSIENT);
}

} // namespace

void RegisterCollation(sqlite3* db) {
    sqlite3_create_collation_v2(db, kCollation, SQLITE_UTF8, nullptr, CollationCallback, nullptr);
    sqlite3_create_function_v2(db, "jet_sortkey", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               SortKeyFunction, nullptr, nullptr, nullptr);
}

QString CollationVersion() {
    // Asked once, with a collator of its own, and kept for the whole process: a connection closed
    // while the program ends (after this thread's collator and other statics are gone) still marks
    // its file with the right version.
    static const QString* const version = new QString([] {
        UVersionInfo v{};
        char text[U_MAX_VERSION_STRING_LENGTH] = {};
        if (UCollator* c = NewCollator()) {
            ucol_getVersion(c, v);
            u_versionToString(v, text);
            ucol_close(c);
        }
        return QStringLiteral("ja-2-") + QString::fromLatin1(text);
    }());
    return *version;
}

int CompareText(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8(), y = b.toUtf8();
    return CompareUtf8(x.constData(), static_cast<int>(x.size()), y.constData(), static_cast<int>(y.size()));
}

std::u32string FoldText(const QString& s) {
    std::u32string out;
    out.reserve(static_cast<size_t>(s.size()));
    bool ascii = true;
    for (QChar c : s)
        if (c.unicode() >= 0x80) { ascii = false; break; }
    if (ascii) {
        for (QChar c : s) {
            char16_t u = c.unicode();
            if (u >= 'A' && u <= 'Z') u = static_cast<char16_t>(u + 32);
            out.push_back(u);
        }
        return out;
    }
    // Width and case: NFKC with case folding (ｶﾞ becomes が's katakana ガ, Ａ becomes a).
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkc = unorm2_getNFKCCasefoldInstance(&status);
    QString folded = s;
    if (U_SUCCESS(status) && nfkc) {
        std::vector<UChar> buf(static_cast<size_t>(s.size()) * 3 + 16);
        const int n = unorm2_normalize(nfkc, reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()),
                                       buf.data(), static_cast<int32_t>(buf.size()), &status);
        if (U_SUCCESS(status)) folded = QString::fromUtf16(reinterpret_cast<const char16_t*>(buf.data()), n);
    }
    // Kana type: katakana as hiragana.
    for (char32_t cp : folded.toUcs4()) {
        if ((cp >= 0x30A1 && cp <= 0x30F6) || cp == 0x30FD || cp == 0x30FE) cp -= 0x60;
        out.push_back(cp);
    }
    return out;
}

} // namespace plat::jet::detail
