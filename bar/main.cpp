#include "bar/startup/basMain.h"
#include "platform/Dialogs.h"
#include "platform/Process.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The standard dialogs speak Japanese, as every text of the program does.
    plat::LoadJapaneseTranslations();
    plat::InitCommandLine(argc, argv);
    return Main();
}
