#pragma once
// The one seam through which every message box, question, input box and picker passes.
// Programs show real Qt dialogs; tests install a DialogResponder that answers in order
// and records every text shown.
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace plat {

// Style bits of the original MsgBox, combined with |.
enum MsgStyle : int {
    vbOKOnly = 0, vbOKCancel = 1, vbAbortRetryIgnore = 2, vbYesNoCancel = 3, vbYesNo = 4, vbRetryCancel = 5,
    vbCritical = 16, vbQuestion = 32, vbExclamation = 48, vbInformation = 64,
    vbDefaultButton1 = 0, vbDefaultButton2 = 256, vbDefaultButton3 = 512,
};
// Answers of MsgBox.
enum MsgResult : int { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

struct MessageRequest {
    QString text;
    int style = 0;          // buttons | icon | default button
    QString caption;
    bool untitled = false;  // the box's caption stays empty (no program name in its place)
    bool modeless = false;  // a notice: the box does not wait, its answer is not used
    int buttons() const { return style & 7; }
    int icon() const { return style & 0x70; }
    int defaultButton() const { return style & 0xF00; }
};

struct InputRequest {
    QString prompt;
    QString caption;
    QString defaultText;
};

struct FileRequest {
    QString title;
    QString filter;        // "Excel (*.xls)|*.xls" as the common dialog takes it
    QString initialDir;    // Windows path
    QString fileName;
    bool save = false;
};

// What a responder implements. Texts and paths are Windows paths, as the program sees them.
class DialogResponder {
public:
    virtual ~DialogResponder() = default;
    virtual int message(const MessageRequest& r) = 0;
    // nullopt = the user cancelled (InputBox then gives "").
    virtual std::optional<QString> input(const InputRequest& r) = 0;
    // "" = cancelled.
    virtual QString folder(const QString& title) = 0;
    virtual QString file(const FileRequest& r) = 0;
    // Colour as 0x00BBGGRR; nullopt = cancelled.
    virtual std::optional<long> colour(long initial) = 0;
};

// nullptr restores the real dialogs. The responder is not owned.
void SetDialogResponder(DialogResponder* r);
DialogResponder* CurrentDialogResponder();

// True while a box, question or picker of this seam waits for its answer (a notice never does).
bool PersonAsked();

// The original's MsgBox(prompt, buttons, title). An empty title shows the program's name.
int MsgBox(const QString& text, int style = vbOKOnly, const QString& caption = QString());
// A notice that does not wait for a person: the box shows and the program goes on at once.
// Notices of the same key that come while its box is still open are added to that box, so
// one box collects them. A responder gets it as a message with modeless set (answer unused).
void MsgBoxModeless(const QString& key, const QString& text, int style = vbOKOnly, const QString& caption = QString());
// A box whose caption is empty, as a program's box before it has a title of its own.
int MsgBoxUntitled(const QString& text, int style = vbOKOnly);
// The original's InputBox: "" when cancelled.
QString InputBox(const QString& prompt, const QString& caption = QString(), const QString& defaultText = QString());
// The same box, telling a cancel apart from an empty answer: nullopt when it was closed by
// キャンセル, Esc or its close box.
std::optional<QString> InputBoxAnswer(const QString& prompt, const QString& caption = QString(),
                                      const QString& defaultText = QString());
// The folder picker, starting in the folder the Windows path names (or its nearest existing
// parent; the C drive when none is given).
QString BrowseForFolder(const QString& title, const QString& initialFolder = QString());
QString FileDialog(const FileRequest& r);

// Where a real dialog starts: the local folder it opens in and the file name alone that it
// selects there. The path in fileName (or, without one, in initialDir) may name a file, a
// folder with or without its "\", or a pattern such as "*.*" (nothing selected); a folder that
// does not exist gives way to its nearest existing parent.
struct DialogStart {
    QString localFolder;
    QString selectedName;
};
DialogStart ResolveDialogStart(const QString& initialDir, const QString& fileName = QString());

// Loads Qt's own Japanese texts (the standard dialogs' buttons and messages) into the
// application; false when they are not installed.
bool LoadJapaneseTranslations();
std::optional<long> ChooseColour(long initial);
// Short beep.
void Beep();

// Parent window for real dialogs (the active window when not set).
void SetDialogParent(QWidget* w);

// Twips (1440 per inch) to pixels at 96 dpi and back: 15 twips per pixel.
constexpr int TwipsPerPixel = 15;
inline int TwipsToPixels(double twips) { return static_cast<int>(twips / TwipsPerPixel + (twips >= 0 ? 0.5 : -0.5)); }
inline double PixelsToTwips(int px) { return static_cast<double>(px) * TwipsPerPixel; }

// 0x00BBGGRR colour helpers.
unsigned int BgrToRgb(long bgr);

} // namespace plat
