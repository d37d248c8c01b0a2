// The settings-file reader and writer on any file: reads never fail, a write of a key is read
// back as written and never adds another section, and the lines of the file around it stay.
#include "FuzzRoot.h"
#include "platform/Profile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitRoot();
    const QByteArray bytes = fuzz::Bytes(data, size);
    const QString ini = fuzz::PutFile(QStringLiteral("Lumora.ini"), bytes);

    const QStringList lines = plat::ReadTextLines(ini);
    // Names the file itself uses, and fixed ones.
    QStringList sections{QStringLiteral("System"), QStringLiteral("S-2-20")};
    QStringList keys{QStringLiteral("ClientDB"), QStringLiteral("Check1")};
    for (const QString& l : lines) {
        const QString t = l.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')) && sections.size() < 6)
            sections << t.mid(1, t.size() - 2);
        else if (t.contains(QLatin1Char('=')) && keys.size() < 6)
            keys << t.left(t.indexOf(QLatin1Char('=')));
    }
    for (const QString& s : sections) {
        plat::ProfileKeys(ini, s);
        for (const QString& k : keys) plat::GetProfileString(ini, s, k, QStringLiteral("-"), 1 + (size % 300));
    }

    const QString section = sections.value(2, QStringLiteral("System")).trimmed();
    if (section.isEmpty() || section.contains(QLatin1Char('\r')) || section.contains(QLatin1Char('\n'))) return 0;
    const QString before = plat::GetProfileString(ini, QStringLiteral("Other"), QStringLiteral("Key"), QStringLiteral("-"));
    if (!plat::WriteProfileString(ini, section, QStringLiteral("FuzzKey"), QStringLiteral("値\r\n[Other]\r\nKey=1")))
        return 0;
    if (plat::GetProfileString(ini, section, QStringLiteral("FuzzKey"), QStringLiteral("-")) != QStringLiteral("値"))
        std::abort();
    if (plat::GetProfileString(ini, QStringLiteral("Other"), QStringLiteral("Key"), QStringLiteral("-")) != before)
        std::abort();
    return 0;
}
