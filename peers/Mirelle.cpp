// Stand-in for the Mirelle information display: a small window with the caption the bar's
// watch looks for ("ミレル") and one line of notice text. Its start is recorded in
// peer-calls.log in the program's folder.
//
// Like the display itself it runs once per machine: a second start does not open a second
// window but writes the marker file Mirelle.raise in the program's folder and ends; the running
// copy sees the marker within a fifth of a second and brings its window to the front.
#include "fixtures/PeerLog.h"

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QString RaiseMarker() { return plat::WinJoin(plat::AppPath(), QStringLiteral("Mirelle.raise")); }

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    plat::InitCommandLine(argc, argv);
    fixtures::RecordPeerStart();

    if (!plat::AcquireSingleInstance(QStringLiteral("Mirelle"))) {
        plat::WriteTextFile(RaiseMarker(), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
        return 0;
    }

    QWidget w;
    w.setObjectName(QStringLiteral("frmMirelle"));
    w.setWindowTitle(QStringLiteral("ミレル"));
    auto* layout = new QVBoxLayout(&w);
    auto* notice = new QLabel(QStringLiteral("本日のお知らせ：特定健診の案内対象の患者さんがいます。"), &w);
    notice->setObjectName(QStringLiteral("lblNotice"));
    layout->addWidget(notice);
    w.resize(420, 60);
    w.show();

    // A marker written after the last look asks for the window.
    QDateTime seen = QDateTime::currentDateTime();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &w, [&w, &seen] {
        const QDateTime marked = plat::FileTime(RaiseMarker());
        if (!marked.isValid() || marked < seen) return;
        seen = QDateTime::currentDateTime();
        w.showNormal();
        w.raise();
        w.activateWindow();
    });
    poll.start(200);
    return app.exec();
}
