#pragma once
// Test fixtures for code that reaches the platform layer: a temporary drive tree, the
// program's own folder, an "end at once" that throws, sleeps that pass no time, a desktop
// opener that only records, and cp932 files written from QStrings. Each helper undoes what it
// set when it goes out of scope; TestEnv bundles them all.
//
//   TestEnv env;                                   // fresh root, e.g. <tmp>/c/…
//   env.setAppPath("c:\\vek\\Toravel");            // App.Path, folder created
//   env.writeCp932("c:\\vek\\Toravel\\Lumora.ini", "[System]\nKey=値\n");   // CRLF, cp932
//   EXPECT_THROW(plat::EndProgram(0), plat::ProgramEnded);
#include "platform/AppExit.h"
#include "support/QtPrinters.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// A temporary folder as the drive root (plat::SetRoot); the previous root comes back after.
class ScopedRoot {
public:
    ScopedRoot();
    ~ScopedRoot();
    ScopedRoot(const ScopedRoot&) = delete;
    ScopedRoot& operator=(const ScopedRoot&) = delete;
    QString path() const { return dir_.path(); }   // local path of the root
    bool valid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};

// App.Path set to a Windows path (the folder is created under the current root).
class ScopedAppPath {
public:
    explicit ScopedAppPath(const QString& winPath);
    ~ScopedAppPath();
    ScopedAppPath(const ScopedAppPath&) = delete;
    ScopedAppPath& operator=(const ScopedAppPath&) = delete;
};

// plat::EndProgram throws plat::ProgramEnded instead of ending the test program.
class ScopedEndThrows {
public:
    ScopedEndThrows();
    ~ScopedEndThrows();
    ScopedEndThrows(const ScopedEndThrows&) = delete;
    ScopedEndThrows& operator=(const ScopedEndThrows&) = delete;
    int endCount() const { return *count_; }

private:
    plat::EndHandler previous_;
    std::shared_ptr<int> count_ = std::make_shared<int>(0);
};

// plat::Sleep records the time asked for and returns at once.
class ScopedSleepRecorder {
public:
    ScopedSleepRecorder();
    ~ScopedSleepRecorder();
    ScopedSleepRecorder(const ScopedSleepRecorder&) = delete;
    ScopedSleepRecorder& operator=(const ScopedSleepRecorder&) = delete;
    const QList<unsigned>& sleeps() const { return *sleeps_; }
    unsigned long long total() const;
    // Runs f at every recorded sleep (after recording it), e.g. to let a watched file appear.
    void onSleep(std::function<void(unsigned)> f) { *hook_ = std::move(f); }

private:
    std::shared_ptr<QList<unsigned>> sleeps_ = std::make_shared<QList<unsigned>>();
    std::shared_ptr<std::function<void(unsigned)>> hook_ = std::make_shared<std::function<void(unsigned)>>();
};

// Files and URLs handed to the desktop's opener are recorded instead of opened.
class ScopedDocumentOpener {
public:
    struct Opened {
        QString target;       // local path or URL
        QString parameters;
    };
    // result: the handle the opener reports (0 = "nothing started").
    explicit ScopedDocumentOpener(long result = 0);
    ~ScopedDocumentOpener();
    ScopedDocumentOpener(const ScopedDocumentOpener&) = delete;
    ScopedDocumentOpener& operator=(const ScopedDocumentOpener&) = delete;
    const QList<Opened>& opened() const { return *opened_; }
    void setResult(long handle) { *result_ = handle; }

private:
    std::shared_ptr<QList<Opened>> opened_ = std::make_shared<QList<Opened>>();
    std::shared_ptr<long> result_;
};

// Writes text as cp932; "\n" (and "\r\n") become CRLF. Parent folders are created.
bool WriteCp932File(const QString& winPath, const QString& text);
// Writes bytes as they are (parent folders created).
bool WriteRawFile(const QString& winPath, const QByteArray& bytes);
// The file's bytes ("" when missing).
QByteArray ReadRawFile(const QString& winPath);
// Polls done() every 20 ms until it holds (true) or ms milliseconds have passed (false): for
// what another process does.
bool WaitUntil(const std::function<bool()>& done, int ms = 8000);

// All of the above at once.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    QString root() const { return root_.path(); }
    // Local path of a Windows path under this root.
    QString local(const QString& winPath) const;
    void setAppPath(const QString& winPath);
    bool writeCp932(const QString& winPath, const QString& text) { return WriteCp932File(winPath, text); }
    bool writeBytes(const QString& winPath, const QByteArray& b) { return WriteRawFile(winPath, b); }
    QByteArray readBytes(const QString& winPath) const { return ReadRawFile(winPath); }
    QString readCp932(const QString& winPath) const;

    const QList<unsigned>& sleeps() const { return sleep_.sleeps(); }
    ScopedSleepRecorder& sleep() { return sleep_; }
    int endCount() const { return end_.endCount(); }
    const QList<ScopedDocumentOpener::Opened>& opened() const { return opener_.opened(); }
    ScopedDocumentOpener& opener() { return opener_; }

private:
    ScopedRoot root_;
    ScopedEndThrows end_;
    ScopedSleepRecorder sleep_;
    ScopedDocumentOpener opener_;
    std::unique_ptr<ScopedAppPath> app_;
};
