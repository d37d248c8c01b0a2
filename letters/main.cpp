#include "letters/editor/basMain.h"
#include "platform/Dialogs.h"
#include "platform/OfficeServer.h"
#include "platform/Process.h"
#include "platform/TypedInput.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImageReader>

#include <thread>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // What the editor's first paint waits for, got ready beside the start's own steps: the font
    // configuration and the list of installed fonts, and the image format plugins, which are all
    // loaded when the style reads its first picture. Both are shared by every thread.
    std::jthread fontsAndImages([] {
        QFontDatabase::families();
        QImageReader::supportedImageFormats();
    });
    // The standard dialogs speak Japanese, as every text of the program does.
    plat::LoadJapaneseTranslations();
    // Every paste into a text box reads the clipboard's plain text once, as if it were typed.
    plat::InstallSafePaste(&app);
    plat::InitCommandLine(argc, argv);
    // The session's office process is got ready once the window shows, for the first print.
    plat::office::WarmUpAfterFirstPaint();
    return letters::Main();
}
