#include "letters/editor/basMain.h"
#include "platform/Process.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    plat::InitCommandLine(argc, argv);
    return letters::Main();
}
