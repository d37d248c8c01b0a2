// Stand-in for the companion link program that the bar starts beside itself. It runs without
// a window until it is started again with the argument "end": that start writes the marker
// file Korrith.end in the program's folder, and every instance that was running before the
// marker was written sees it within a fifth of a second and ends. Like the companion itself it
// runs once per machine: a second copy ends at once. Every start is recorded in peer-calls.log
// in the program's folder.
#include "fixtures/PeerLog.h"

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Profile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

namespace {

QString EndMarker() { return plat::WinJoin(plat::AppPath(), QStringLiteral("Korrith.end")); }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    plat::InitCommandLine(argc, argv);
    fixtures::RecordPeerStart();

    if (plat::CommandLine().trimmed().compare(QLatin1String("end"), Qt::CaseInsensitive) == 0) {
        plat::WriteTextFile(EndMarker(), QStringLiteral("end"));
        return 0;
    }
    // One per machine (drive root): a copy started while another runs ends at once.
    if (!plat::AcquireSingleInstance(QStringLiteral("Korrith"))) return 0;
    // A marker older than this start belongs to an earlier run.
    const QDateTime started = QDateTime::currentDateTime();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&app, started] {
        const QDateTime marked = plat::FileTime(EndMarker());
        if (marked.isValid() && marked >= started) app.quit();
    });
    poll.start(200);
    return app.exec();
}
