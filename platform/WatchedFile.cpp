#include "platform/WatchedFile.h"

#include "platform/Paths.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace plat {

WatchedFile::WatchedFile(QString winPath) : win_(std::move(winPath)) {}

void WatchedFile::setPath(const QString& winPath) {
    if (winPath == win_) return;
    win_ = winPath;
    local_.clear();
    missingIn_ = FolderStamp{};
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

// What the folder that holds the mapped file looks like: any file made, removed or renamed in it
// changes its modification time.
WatchedFile::FolderStamp WatchedFile::Stamp() const {
    FolderStamp f;
    const qsizetype slash = local_.lastIndexOf('/');
    if (slash <= 0) return f;
    struct stat st;
    if (::stat(local_.left(slash).constData(), &st) != 0) return f;
    // A folder changed within the last second may change again within the same tick of the file
    // system's clock, which would leave its time as it was: only a quiet folder is trusted.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    f.valid = now.tv_sec - st.st_mtim.tv_sec >= 2;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.sec = st.st_mtim.tv_sec;
    f.nsec = st.st_mtim.tv_nsec;
    return f;
}

WatchedFile::State WatchedFile::Read(QByteArray* bytes) {
    bytes->resize(0);   // keeps the buffer for the next read
    if (win_.isEmpty() || win_.endsWith(QLatin1Char('\\')) || win_.endsWith(QLatin1Char('/'))) return State::Missing;
    const bool wasMapped = !local_.isEmpty();
    if (!wasMapped) local_ = QFile::encodeName(ToLocal(win_));
    bool gone = false;
    State s = ReadMapped(bytes, &gone);
    if (!gone) return s;
    // Perhaps written again under another spelling of a name: map afresh, unless nothing has
    // changed in the folder since the file was last looked for.
    const FolderStamp now = Stamp();
    if (wasMapped && !(now.valid && now == missingIn_)) {
        const QByteArray again = QFile::encodeName(ToLocal(win_));
        if (again != local_) {
            local_ = again;
            s = ReadMapped(bytes, &gone);
            if (!gone) return s;
        }
        missingIn_ = Stamp();
    } else {
        missingIn_ = now;
    }
    return s;
}

} // namespace plat
