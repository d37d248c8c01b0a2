/*
 * Looks up the first installed font family of a list, either at once or ahead of time on one
 * helper thread whose answer sits in a single lock-guarded slot. PrepareFontFamilies fills that
 * slot once, FirstInstalledFamily takes its answer when asked for the same list, and a post
 * routine joins the helper when the application object goes.
 */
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
    std::thread helper;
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
    std::promise<QString> promise;
    std::future<QString> answer = promise.get_future();
    std::thread helper([wanted, promise = std::move(promise)]() mutable {
        promise.set_value(LookUp(wanted));
    });
    PreparedLookUp() = Prepared{wanted, std::move(answer), std::move(helper)};
    // The helper ends before the application object and the font database go.
    qAddPostRoutine([] {
        const std::lock_guard<std::mutex> lock(PreparedLock());
        if (PreparedLookUp() && PreparedLookUp()->helper.joinable()) PreparedLookUp()->helper.join();
    });
}

QString FirstInstalledFamily(const QStringList& wanted) {
    {
        const std::lock_guard<std::mutex> lock(PreparedLock());
        std::optional<Prepared>& p = PreparedLookUp();
        // get() waits for the helper and leaves the future invalid, so a second call with the same
        // list finds valid() false and looks up at once.
        if (p && p->wanted == wanted && p->answer.valid()) return p->answer.get();
    }
    return LookUp(wanted);
}

} // namespace plat
