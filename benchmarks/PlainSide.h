#pragma once
// What the engine benchmarks share for their plain-SQLite side.
#include <QString>
#include <ctime>
#include <sqlite3.h>

namespace bench {

// Processor time of the work (the disk's own waits at a commit fall on neither side).
template <typename F>
double Timed(F&& f) {
    const std::clock_t t0 = std::clock();
    f();
    return static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
}

// What a program of plain SQLite makes of a text cell.
inline QString PlainText(sqlite3_stmt* st, int col) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, col)), sqlite3_column_bytes(st, col));
}

} // namespace bench
