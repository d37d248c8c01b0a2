#pragma once
// The clinic set-up: from the Dynamics client database that the environment options window
// names, it finds the server database through the Dynamics link file, stores both paths in the
// bar's settings and provisions every installed tool of the family.
#include <QString>
#include <QStringList>
#include <functional>

class QLineEdit;

// 設定 of the environment options window: runs the set-up on the text of txtClientDB; a
// refused path puts the focus back into it.
void Rtn_FileSet(QLineEdit* txtClientDB);

namespace setup {

// What the set-up does to the window: the focus into the client-database box after a refused
// path, the busy pointer while it provisions.
struct FileSetUi {
    std::function<void()> focusClientDb;
    std::function<void(bool)> busy;
};

struct FileSetResult {
    bool completed = false;    // the checks passed and every block ran
    QStringList blocksRun;     // tool keys of the blocks that ran, in order
    QStringList failures;      // failures the set-up went on after (also shown in its summary box)
};

// The set-up on a client database path. Every check comes before any write. A failure that
// cannot be gone past (a copy, a settings file, a tool database that does not open) ends the set-up
// with a box naming the tool key, the step and the path; what earlier blocks made stays whole, and
// the next run completes. Any other error ends the program through the common error routine.
FileSetResult Rtn_FileSetRun(const QString& clientDbText, const FileSetUi& ui = {});

} // namespace setup
