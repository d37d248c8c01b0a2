#include "platform/Fonts.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace plat {

namespace {

QString LookUp(const QStringList& wanted) {
    for (const QString& f : wanted)
        if (QFontDatabase::hasFamily(f)) return f;
    return QString();
}

struct Prepared {
    QStringList wanted;
    std::future<QString> answer;
};

std::mutex& PreparedLock() {
    static std::mutex m;
    return m;
}

std::optional<Prepared>& PreparedLookUp() {
    static std::optional<Prepared> p;
    return p;
}

} // namespace

void PrepareFontFamilies(const QStringList& wanted) {
    const std::lock_guard<std::mutex> lock(PreparedLock());
    if (PreparedLookUp()) return;
    // The font database may be asked from any thread.
    PreparedLookUp() = Prepared{wanted, std::async(std::launch::async, [wanted] { return LookUp(wanted); })};
    // A program that ends without asking lets the helper finish before the font database goes.
    qAddPostRoutine([] {
        const std::lock_guard<std::mutex> lock(PreparedLock());
        if (PreparedLookUp() && PreparedLookUp()->answer.valid()) PreparedLookUp()->answer.wait();
    });
}

QString FirstInstalledFamily(const QStringList& wanted) {
    {
        const std::lock_guard<std::mutex> lock(PreparedLock());
        std::optional<Prepared>& p = PreparedLookUp();
        if (p && p->wanted == wanted && p->answer.valid()) return p->answer.get();
    }
    return LookUp(wanted);
}

} // namespace plat
