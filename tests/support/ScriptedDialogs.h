#pragma once
// A dialog responder for tests: answers every box from a queue of expected boxes, in order,
// and records every request. A box nobody expected fails the test (and is answered with
// OK / Cancel / No, whichever the box offers as the harmless answer); expectations left
// unused when the object goes fail the test too.
//
//   ScriptedDialogs dialogs;                       // installs itself
//   dialogs.expectMessage(plat::vbYes, "よろしいですか");
//   ... code under test ...
//   EXPECT_EQ(dialogs.messages().size(), 1u);
#include "platform/Dialogs.h"
#include "support/QtPrinters.h"

#include <QList>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

class ScriptedDialogs : public plat::DialogResponder {
public:
    ScriptedDialogs();            // installs itself as the responder
    ~ScriptedDialogs() override;  // verifyDone(), then restores the previous responder
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // Queue the next box. textContains, when given, must occur in the box's text (prompt, title).
    ScriptedDialogs& expectMessage(int answer, const QString& textContains = QString());
    ScriptedDialogs& expectInput(const QString& answer, const QString& promptContains = QString());
    ScriptedDialogs& expectInputCancel(const QString& promptContains = QString());
    ScriptedDialogs& expectFolder(const QString& winPath);   // "" = cancelled
    ScriptedDialogs& expectFile(const QString& winPath);     // "" = cancelled
    ScriptedDialogs& expectColour(std::optional<long> bgr);  // nullopt = cancelled
    // Runs while the box queued last is open, before it is answered (what a program does meanwhile).
    ScriptedDialogs& whileOpen(std::function<void()> action);

    // Fails the test for every expectation not used yet, and forgets them.
    void verifyDone();
    int pending() const { return static_cast<int>(queue_.size()); }

    // Everything asked so far, in order.
    const QList<plat::MessageRequest>& messages() const { return messages_; }
    const QList<plat::InputRequest>& inputs() const { return inputs_; }
    const QStringList& folders() const { return folders_; }          // titles
    const QList<plat::FileRequest>& files() const { return files_; }
    const QList<long>& colours() const { return colours_; }           // initial colours
    // Text of the last message box ("" when none).
    QString lastMessage() const { return messages_.isEmpty() ? QString() : messages_.last().text; }
    // Number of all boxes of any kind shown so far.
    int count() const { return total_; }

    int message(const plat::MessageRequest& r) override;
    std::optional<QString> input(const plat::InputRequest& r) override;
    QString folder(const QString& title) override;
    QString file(const plat::FileRequest& r) override;
    std::optional<long> colour(long initial) override;

private:
    enum class Kind { Message, Input, Folder, File, Colour };
    struct Expectation {
        Kind kind;
        QString contains;
        int answer = 0;
        std::optional<QString> text;
        std::optional<long> colour;
        std::function<void()> whileOpen;
    };
    // The next expectation if it is of this kind; reports a failure otherwise.
    std::optional<Expectation> take(Kind kind, const QString& shown);

    std::deque<Expectation> queue_;
    QList<plat::MessageRequest> messages_;
    QList<plat::InputRequest> inputs_;
    QStringList folders_;
    QList<plat::FileRequest> files_;
    QList<long> colours_;
    int total_ = 0;
    plat::DialogResponder* previous_ = nullptr;
};
