// The tool list and the layout file of the bar: the input is both files, split at the first
// zero byte. Any content gives a layout or a numbered error, never a crash.
#include "FuzzRoot.h"
#include "bar/startup/basLayout.h"
#include "platform/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitRoot();
    const QByteArray bytes = fuzz::Bytes(data, size);
    const qsizetype cut = bytes.indexOf('\0');
    const QByteArray tools = cut < 0 ? bytes : bytes.left(cut);
    const QByteArray layoutFile = cut < 0 ? QByteArray() : bytes.mid(cut + 1);
    const QString toolPath = fuzz::PutFile(QStringLiteral("AllSystems.ini"), tools);
    const QString layoutPath = fuzz::PutFile(QStringLiteral("ルモラ.ini"), layoutFile);
    try {
        layout::ReadToolList(toolPath);
    } catch (const plat::Error&) {
    }
    try {
        const layout::BarLayout l = layout::ReadBarLayout(toolPath, layoutPath);
        for (const layout::SlotView& s : l.buttons) (void)s.caption.size();
    } catch (const plat::Error&) {
    }
    for (const char* t : {"1e308", "-32768.5", "&H7FFF", "  12 "}) {
        try {
            layout::ToInt16(QString::fromLatin1(t));
        } catch (const plat::Error&) {
        }
    }
    try {
        layout::ToLong32(QString::fromUtf8(tools.left(40)));
    } catch (const plat::Error&) {
    }
    layout::IsNumericText(QString::fromUtf8(tools.left(40)));
    return 0;
}
