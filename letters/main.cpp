#include "letters/editor/basMain.h"
#include "platform/Dialogs.h"
#include "platform/Process.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QImageReader>

#include <thread>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // What the editor's first paint waits for, got ready beside the start's own steps: the session
    // bus, which the accessibility bridge connects to when the first label is made (where there
    // is none, finding that out takes the longest); the font configuration and the list of
    // installed fonts; the image format plugins, which are all loaded when the style reads the
    // first picture. Each is shared by every thread, and each is asked for in the same way later.
    std::jthread bus([] { QDBusConnection::sessionBus(); });
    std::jthread fontsAndImages([] {
        QFontDatabase::families();
        QImageReader::supportedImageFormats();
    });
    // The standard dialogs speak Japanese, as every text of the program does.
    plat::LoadJapaneseTranslations();
    plat::InitCommandLine(argc, argv);
    return letters::Main();
}
