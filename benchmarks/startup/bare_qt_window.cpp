// The floor of the bar's start-up: a Qt program that shows one empty window of the bar's size
// and ends as soon as it has been painted, as the bar does under LUMORA_QUIT_WHEN_SHOWN. With the
// argument "label" the window holds one label of Japanese text in the bar's font: the least that
// any window showing Japanese pays for its font.
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace {

class QuitWhenPainted : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Runs once the first paint has been handed to the display: that moment is printed (wall
            // clock, nanoseconds), so a timing script can tell the start to the shown window apart from
            // the program's own end.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
                    std::printf("shown-at-ns %lld\n", static_cast<long long>(ns));
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("bare"));
    w.resize(431, 263);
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
    w.installEventFilter(new QuitWhenPainted(&w));
    w.show();
    return QApplication::exec();
}
