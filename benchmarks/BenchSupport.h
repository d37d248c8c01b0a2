#pragma once
// What the benchmark programs share: the one application object, a dialog seam that answers
// every message with OK, and the sample clinic with the letter program provisioned.
#include "common/Globals.h"
#include "fixtures/DynamicsDb.h"
#include "fixtures/LetterDb.h"
#include "letters/editor/basMain.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QString>
#include <optional>

namespace bench {

// The application object the windows need, made once (off screen unless a platform is set).
inline void EnsureApplication() {
    if (QApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "lumora_benchmarks";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Answers every message with OK and counts them; every other prompt is cancelled.
class SilentDialogs : public plat::DialogResponder {
public:
    int shown = 0;
    int message(const plat::MessageRequest&) override {
        ++shown;
        return plat::vbOK;
    }
    std::optional<QString> input(const plat::InputRequest&) override { return std::nullopt; }
    QString folder(const QString&) override { return QString(); }
    QString file(const plat::FileRequest&) override { return QString(); }
    std::optional<long> colour(long) override { return std::nullopt; }
};

// The bar's folder c:\vek\Toravel under the drive root rootPath, made the program folder, with
// the bar's title and window-file name; the folder.
inline QString MakeBarFolder(const QString& rootPath) {
    plat::SetRoot(rootPath);
    const QString bar = QStringLiteral("c:\\vek\\Toravel");
    plat::SetAppPath(bar);
    plat::CreateFolder(bar);
    common::g().gAppTitle = QStringLiteral("ルモラ");
    common::g().gWindowFile = QStringLiteral("RVWindow_@.ini");
    return bar;
}

// The sample clinic under the drive root rootPath with the letter program provisioned and the
// letter state reset to its system database; the clinic's database paths.
inline fixtures::DynamicsPaths ProvisionLetterClinic(const QString& rootPath) {
    plat::SetRoot(rootPath);
    const QString tool = QString::fromUtf8("c:\\vek\\Quellith");
    plat::SetAppPath(tool);
    const fixtures::DynamicsPaths p = fixtures::MakeSampleClinic();
    const QString bar = QString::fromUtf8("c:\\vek\\Toravel\\Lumora.ini");
    plat::CreateFolder(QString::fromUtf8("c:\\vek\\Toravel"));
    plat::WriteProfileString(bar, QString::fromUtf8("System"), QString::fromUtf8("ServerDB"), p.serverDb);
    fixtures::InstallLetterProgramFiles(tool);
    const auto r = fixtures::ProvisionLetterProgram(tool, bar);
    letters::ResetLetterState();
    letters::gL().gSystemDB = r.systemDb;
    return p;
}

} // namespace bench
