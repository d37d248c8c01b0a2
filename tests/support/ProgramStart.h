#pragma once
// What start-up tests share: the command line a program sees, and a second process that
// holds a program's single-instance guard.
#include "platform/Process.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// The command line the program sees, for the length of a test.
class ScopedCommandLine {
public:
    explicit ScopedCommandLine(const QString& text) { qputenv("LUMORA_COMMAND_LINE", text.toUtf8()); }
    ~ScopedCommandLine() { qunsetenv("LUMORA_COMMAND_LINE"); }
};

// Another process holding the single-instance guard of name on this drive root until this
// object goes; holds() tells whether it got the guard.
class OtherInstance {
public:
    explicit OtherInstance(const QString& name) {
        if (::pipe(fds_) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            const char ok = plat::AcquireSingleInstance(name) ? '1' : '0';
            (void)!::write(fds_[1], &ok, 1);
            ::sleep(30);
            ::_exit(0);
        }
        char ok = 0;
        holds_ = child_ > 0 && ::read(fds_[0], &ok, 1) == 1 && ok == '1';
    }
    ~OtherInstance() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        if (fds_[0] >= 0) {
            ::close(fds_[0]);
            ::close(fds_[1]);
        }
    }
    OtherInstance(const OtherInstance&) = delete;
    OtherInstance& operator=(const OtherInstance&) = delete;
    bool holds() const { return holds_; }

private:
    int fds_[2] = {-1, -1};
    pid_t child_ = -1;
    bool holds_ = false;
};
