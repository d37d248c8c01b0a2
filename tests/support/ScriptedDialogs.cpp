/*
 * Each expect call appends one Expectation to the queue. Each box the code under test shows is
 * first recorded, then matched against the front of the queue by take() and answered from it. A
 * mismatch is reported with ADD_FAILURE, so the test goes on and the box gets a fallback answer.
 * The destructor reports what is left and puts back the previous responder.
 */
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace {

// Indexed by the value of Kind, so the names must stay in the enum's order, one entry for each of
// the five kinds.
const char* KindName(int k) {
    static const char* names[] = {"message box", "input box", "folder picker", "file dialog", "colour dialog"};
    return names[k];
}

// The harmless answer of a box nobody expected.
int HarmlessAnswer(int buttons) {
    // vbAbortRetryIgnore answers Abort; every button set not listed gets Cancel.
    switch (buttons) {
    case plat::vbOKOnly: return plat::vbOK;
    case plat::vbYesNo: return plat::vbNo;
    case plat::vbAbortRetryIgnore: return plat::vbAbort;
    default: return plat::vbCancel;
    }
}

} // namespace

// previous_ is read before this object installs itself, so nested ScriptedDialogs put each other
// back in reverse order.
ScriptedDialogs::ScriptedDialogs() : previous_(plat::CurrentDialogResponder()) {
    plat::SetDialogResponder(this);
}

ScriptedDialogs::~ScriptedDialogs() {
    verifyDone();
    plat::SetDialogResponder(previous_);
}

ScriptedDialogs& ScriptedDialogs::expectMessage(int answer, const QString& textContains) {
    queue_.push_back({Kind::Message, textContains, answer, std::nullopt, std::nullopt, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectInput(const QString& answer, const QString& promptContains) {
    queue_.push_back({Kind::Input, promptContains, 0, answer, std::nullopt, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectInputCancel(const QString& promptContains) {
    // A nullopt text is what input() then returns, so the box reads as cancelled.
    queue_.push_back({Kind::Input, promptContains, 0, std::nullopt, std::nullopt, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectFolder(const QString& winPath) {
    queue_.push_back({Kind::Folder, QString(), 0, winPath, std::nullopt, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectFile(const QString& winPath) {
    queue_.push_back({Kind::File, QString(), 0, winPath, std::nullopt, {}});
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectColour(std::optional<long> bgr) {
    queue_.push_back({Kind::Colour, QString(), 0, std::nullopt, bgr, {}});
    return *this;
}

void ScriptedDialogs::verifyDone() {
    for (const Expectation& e : queue_) {
        ADD_FAILURE() << "expected " << KindName(static_cast<int>(e.kind)) << " was never shown"
                      << (e.contains.isEmpty() ? std::string() : " (text containing \"" + e.contains.toStdString() + "\")");
    }
    queue_.clear();
}

std::optional<ScriptedDialogs::Expectation> ScriptedDialogs::take(Kind kind, const QString& shown) {
    // Counts every box, even an unexpected or mismatched one, so count() includes them.
    ++total_;
    if (queue_.empty()) {
        ADD_FAILURE() << "unexpected " << KindName(static_cast<int>(kind)) << ": \"" << shown.toStdString() << "\"";
        return std::nullopt;
    }
    // A kind mismatch leaves the front in the queue, so it can still match a later box or be
    // reported by verifyDone().
    if (queue_.front().kind != kind) {
        ADD_FAILURE() << "expected a " << KindName(static_cast<int>(queue_.front().kind)) << ", but a "
                      << KindName(static_cast<int>(kind)) << " was shown: \"" << shown.toStdString() << "\"";
        return std::nullopt;
    }
    Expectation e = queue_.front();
    queue_.pop_front();
    // The expectation is used up and answered even when the text check fails; an empty contains
    // accepts any text.
    if (!e.contains.isEmpty() && !shown.contains(e.contains)) {
        ADD_FAILURE() << KindName(static_cast<int>(kind)) << " text \"" << shown.toStdString()
                      << "\" does not contain \"" << e.contains.toStdString() << "\"";
    }
    return e;
}

ScriptedDialogs& ScriptedDialogs::whileOpen(std::function<void()> action) {
    // The action attaches to the box queued most recently, so call this right after the matching
    // expect call.
    if (queue_.empty())
        ADD_FAILURE() << "whileOpen without a box queued";
    else
        queue_.back().whileOpen = std::move(action);
    return *this;
}

int ScriptedDialogs::message(const plat::MessageRequest& r) {
    messages_ << r;
    const auto e = take(Kind::Message, r.text);
    // Only message boxes run the action, after the request is recorded and before the answer is
    // returned.
    if (e && e->whileOpen) e->whileOpen();
    return e ? e->answer : HarmlessAnswer(r.buttons());
}

std::optional<QString> ScriptedDialogs::input(const plat::InputRequest& r) {
    inputs_ << r;
    const auto e = take(Kind::Input, r.prompt);
    return e ? e->text : std::nullopt;
}

QString ScriptedDialogs::folder(const QString& title) {
    folders_ << title;
    const auto e = take(Kind::Folder, title);
    return e ? e->text.value_or(QString()) : QString();
}

QString ScriptedDialogs::file(const plat::FileRequest& r) {
    files_ << r;
    const auto e = take(Kind::File, r.title);
    return e ? e->text.value_or(QString()) : QString();
}

std::optional<long> ScriptedDialogs::colour(long initial) {
    colours_ << initial;
    const auto e = take(Kind::Colour, QStringLiteral("colour"));
    return e ? e->colour : std::nullopt;
}
