// One stand-in for the add-on tools of the tool family: installed under each tool's program
// name, it shows the name it runs as and the command line it got, and records its start in
// peer-calls.log in its folder.
#include "tests/fixtures/PeerLog.h"

#include "platform/Paths.h"
#include "platform/Process.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    plat::InitCommandLine(argc, argv);
    fixtures::RecordPeerStart();

    QWidget w;
    w.setObjectName(QStringLiteral("frmTool"));
    w.setWindowTitle(plat::ExeName());
    auto* layout = new QVBoxLayout(&w);
    auto* where = new QLabel(plat::WinJoin(plat::AppPath(), plat::ExeName()), &w);
    where->setObjectName(QStringLiteral("lblProgram"));
    auto* line = new QLabel(QStringLiteral("コマンドライン：") + plat::CommandLine(), &w);
    line->setObjectName(QStringLiteral("lblCommandLine"));
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* close = new QPushButton(QStringLiteral("閉じる"), &w);
    close->setObjectName(QStringLiteral("cmdClose"));
    QObject::connect(close, &QPushButton::clicked, &w, &QWidget::close);
    layout->addWidget(where);
    layout->addWidget(line);
    layout->addWidget(close);
    w.resize(480, 120);
    w.show();
    return app.exec();
}
