#include "bar/startup/basMain.h"
#include "platform/CaretBlink.h"
#include "platform/Dialogs.h"
#include "platform/Memory.h"
#include "platform/OfficeServer.h"
#include "platform/Process.h"
#include "platform/TypedInput.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The bar runs all day and its intake hands work to threads: few heaps, so that what a pass
    // held goes back to the system.
    plat::KeepFewHeaps();
    QApplication app(argc, argv);
    // The standard dialogs speak Japanese, as every text of the program does.
    plat::LoadJapaneseTranslations();
    // Every paste into a text box reads the clipboard's plain text once, as if it were typed.
    plat::InstallSafePaste(&app);
    // The caret of the barcode box, where the bar keeps its focus, stops blinking when nobody types.
    plat::StopCaretBlinkWhenIdle(&app);
    plat::InitCommandLine(argc, argv);
    // The session's office process is got ready once the window shows, for the first print, and
    // kept for the session: the bar runs all day.
    plat::office::WarmUpAfterFirstPaint(true);
    return Main();
}
