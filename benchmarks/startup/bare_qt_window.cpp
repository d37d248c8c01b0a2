// The floor of a program's start-up: a Qt program that shows one empty window of the bar's size
// and ends as soon as it has been painted, as the bar does under LUMORA_QUIT_WHEN_SHOWN. With the
// argument "label" the window holds one label of Japanese text in the bar's font: the least that
// any window showing Japanese pays for its font. A further argument WIDTHxHEIGHT gives the window
// another program's size (the first paint of a larger window costs more: its image is larger).
// With LUMORA_BARE_READ_EACH_SECOND naming a file, the window stays open instead and reads that
// file whole once a second: the floor of the bar at rest, which reads its patient file each second.
#include "platform/QuitWhenShown.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("bare"));
    w.resize(431, 263);
    if (argc > 2) {
        const QList<QByteArray> size = QByteArray(argv[2]).split('x');
        if (size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0) w.resize(size[0].toInt(), size[1].toInt());
    }
    if (argc > 1 && QByteArray(argv[1]) == "label") {
        auto* label = new QLabel(QStringLiteral("診療入力ページが"), &w);
        QFont f;
        for (const char* family : {"ＭＳ Ｐゴシック", "MS PGothic", "Noto Sans CJK JP", "Noto Sans JP"}) {
            if (QFontDatabase::hasFamily(QString::fromUtf8(family))) {
                f.setFamily(QString::fromUtf8(family));
                break;
            }
        }
        f.setPointSizeF(9.75);
        label->setFont(f);
        label->move(9, 42);
    }
    const QString watched = qEnvironmentVariable("LUMORA_BARE_READ_EACH_SECOND");
    QTimer each;
    if (watched.isEmpty()) {
        plat::QuitWhenShown(&w);
    } else {
        QObject::connect(&each, &QTimer::timeout, [&watched] {
            QFile f(watched);
            if (f.open(QIODevice::ReadOnly)) f.readAll();
        });
        each.start(1000);
    }
    w.show();
    return QApplication::exec();
}
