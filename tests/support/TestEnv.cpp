/*
 * Each constructor installs a setting or hook in the platform layer, and each destructor resets
 * it. Hooks capture copies of the shared_ptr members rather than this, so the recorded state lives
 * as long as the installed lambda, and the accessors read that same storage.
 */
#include "support/TestEnv.h"

#include "platform/Cp932.h"

#include <QElapsedTimer>
#include <QThread>
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ScopedRoot::ScopedRoot() {
    plat::SetRoot(dir_.path());
}

ScopedRoot::~ScopedRoot() {
    plat::SetRoot(QString());
}

ScopedAppPath::ScopedAppPath(const QString& winPath) {
    // The folder is made before App.Path is set, under whatever root is current, so a root must be
    // set first.
    plat::CreateFolder(winPath);
    plat::SetAppPath(winPath);
}

ScopedAppPath::~ScopedAppPath() {
    plat::SetAppPath(QString());
}

ScopedEndThrows::ScopedEndThrows() {
    auto count = count_;
    // The old handler is kept for the destructor; the lambda counts each end before it throws.
    previous_ = plat::SetEndHandler([count](int code) {
        ++*count;
        throw plat::ProgramEnded(code);
    });
}

ScopedEndThrows::~ScopedEndThrows() {
    plat::SetEndHandler(previous_);
}

ScopedSleepRecorder::ScopedSleepRecorder() {
    auto sleeps = sleeps_;
    auto hook = hook_;
    plat::SetSleepHook([sleeps, hook](unsigned ms) {
        sleeps->append(ms);
        // The hook is read through the pointer at each call, so onSleep() works after
        // construction; an empty function is skipped.
        if (*hook) (*hook)(ms);
    });
}

ScopedSleepRecorder::~ScopedSleepRecorder() {
    plat::SetSleepHook(nullptr);
}

unsigned long long ScopedSleepRecorder::total() const {
    unsigned long long t = 0;
    for (unsigned s : *sleeps_) t += s;
    return t;
}

ScopedDocumentOpener::ScopedDocumentOpener(long result) : result_(std::make_shared<long>(result)) {
    auto opened = opened_;
    auto res = result_;
    plat::SetDocumentOpener([opened, res](const QString& target, const QString& parameters) {
        opened->append({target, parameters});
        // The result is read at call time, so setResult() applies to later opens.
        return *res;
    });
}

ScopedDocumentOpener::~ScopedDocumentOpener() {
    plat::SetDocumentOpener(nullptr);
}

bool WriteRawFile(const QString& winPath, const QByteArray& bytes) {
    const QString local = plat::ToLocal(winPath);
    QDir().mkpath(QFileInfo(local).absolutePath());
    QFile f(local);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

bool WriteCp932File(const QString& winPath, const QString& text) {
    QString t = text;
    // Folding CRLF to LF first keeps existing CRLF from becoming CR CR LF: "a\r\nb\n" becomes
    // "a\nb\n", then "a\r\nb\r\n".
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return WriteRawFile(winPath, plat::cp932::Encode(t));
}

QByteArray ReadRawFile(const QString& winPath) {
    QFile f(plat::ToLocal(winPath));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

TestEnv::TestEnv() = default;

TestEnv::~TestEnv() {
    app_.reset();
}

QString TestEnv::local(const QString& winPath) const {
    return plat::ToLocal(winPath);
}

void TestEnv::setAppPath(const QString& winPath) {
    // The old ScopedAppPath goes before the new one is made, so clearing App.Path in its
    // destructor cannot undo the new path.
    app_.reset();
    app_ = std::make_unique<ScopedAppPath>(winPath);
}

QString TestEnv::readCp932(const QString& winPath) const {
    return plat::cp932::Decode(ReadRawFile(winPath));
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // The deadline is checked only after done() fails, so a condition that holds at the first
        // call returns true even with ms of 0.
        if (t.elapsed() > ms) return false;
        QThread::msleep(20);
    }
    return true;
}
