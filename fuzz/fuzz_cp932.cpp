// cp932 decoding and encoding on any bytes: never fails, byte counts agree, cuts never exceed
// their limit nor split a double-byte character.
#include "platform/Cp932.h"

#include <cstdlib>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const int limit = size ? data[0] : 0;
    const QString text = plat::cp932::Decode(bytes);
    const QByteArray encoded = plat::cp932::Encode(text);
    if (plat::cp932::ByteLength(text) != encoded.size()) std::abort();
    // Text that came out of the decoder holds only characters of the code page (or U+FFFD,
    // which encodes as "?"): decoding its encoding gives it back.
    const QString back = plat::cp932::Decode(encoded);
    QString expected = text;
    expected.replace(QChar(0xFFFD), QLatin1Char('?'));
    if (back != expected) std::abort();

    const QByteArray cut = plat::cp932::CutBytes(bytes, limit);
    if (cut.size() > limit || !bytes.startsWith(cut)) std::abort();
    const QString left = plat::cp932::LeftBytes(text, limit);
    if (plat::cp932::ByteLength(left) > limit || !text.startsWith(left)) std::abort();

    for (qsizetype i = 0; i < text.size() && i < 64; ++i) {
        const int code = plat::cp932::CharCode(text[i]);
        if (code < 0) continue;
        bool ok = false;
        const QString c = plat::cp932::FromCharCode(code, &ok);
        if (ok && text[i] != QChar(0xFFFD) && c != QString(text[i])) std::abort();
    }
    for (size_t i = 0; i + 1 < size && i < 64; i += 2) {
        bool ok = false;
        plat::cp932::FromCharCode(static_cast<int16_t>(data[i] << 8 | data[i + 1]), &ok);
    }
    return 0;
}
