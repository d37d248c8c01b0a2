#include "platform/WatchedFile.h"

#include "platform/Paths.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

WatchedFile::WatchedFile(QString winPath) : win_(std::move(winPath)) {}

void WatchedFile::setPath(const QString& winPath) {
    if (winPath == win_) return;
    win_ = winPath;
    local_.clear();
}

WatchedFile::State WatchedFile::ReadMapped(QByteArray* bytes, bool* gone) {
    *gone = false;
    int fd;
    do {
        fd = ::open(local_.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *gone = errno == ENOENT || errno == ENOTDIR;
        return *gone ? State::Missing : State::Unreadable;
    }
    State state = State::Read;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        state = State::Unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        state = State::Missing;
    } else {
        // One byte more than the file holds: a short read is the end, without a second call.
        qsizetype want = static_cast<qsizetype>(st.st_size) + 1;
        bytes->resize(want);
        qsizetype got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, bytes->data() + got, static_cast<size_t>(want - got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                state = State::Unreadable;
                break;
            }
            got += n;
            if (n == 0 || got < want) break;
            want += 4096;   // the file grew meanwhile
            bytes->resize(want);
        }
        bytes->resize(state == State::Read ? got : 0);
    }
    ::close(fd);
    return state;
}

WatchedFile::State WatchedFile::Read(QByteArray* bytes) {
    bytes->resize(0);   // keeps the buffer for the next read
    if (win_.isEmpty() || win_.endsWith(QLatin1Char('\\')) || win_.endsWith(QLatin1Char('/'))) return State::Missing;
    const bool wasMapped = !local_.isEmpty();
    if (!wasMapped) local_ = QFile::encodeName(ToLocal(win_));
    bool gone = false;
    State s = ReadMapped(bytes, &gone);
    if (gone && wasMapped) {
        // Perhaps written again under another spelling of a name: map afresh.
        const QByteArray again = QFile::encodeName(ToLocal(win_));
        if (again != local_) {
            local_ = again;
            s = ReadMapped(bytes, &gone);
        }
    }
    return s;
}

} // namespace plat
