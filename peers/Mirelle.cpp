// Stand-in for the Mirelle information display: a small window with the caption the bar's
// watch looks for ("ミレル") and one line of notice text. Its start is recorded in
// peer-calls.log in the program's folder.
#include "tests/fixtures/PeerLog.h"

#include "platform/Process.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    plat::InitCommandLine(argc, argv);
    fixtures::RecordPeerStart();

    QWidget w;
    w.setObjectName(QStringLiteral("frmMirelle"));
    w.setWindowTitle(QStringLiteral("ミレル"));
    auto* layout = new QVBoxLayout(&w);
    auto* notice = new QLabel(QStringLiteral("本日のお知らせ：特定健診の案内対象の患者さんがいます。"), &w);
    notice->setObjectName(QStringLiteral("lblNotice"));
    layout->addWidget(notice);
    w.resize(420, 60);
    w.show();
    return app.exec();
}
