#include "bar/startup/basMain.h"
#include "platform/Dialogs.h"
#include "platform/OfficeServer.h"
#include "platform/Process.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The standard dialogs speak Japanese, as every text of the program does.
    plat::LoadJapaneseTranslations();
    plat::InitCommandLine(argc, argv);
    // The session's office process is got ready once the window shows, for the first print.
    plat::office::WarmUpAfterFirstPaint();
    return Main();
}
