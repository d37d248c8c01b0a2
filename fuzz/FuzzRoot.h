#pragma once
// Shared by the fuzz programs: one temporary drive tree for the whole run, the bar's folder
// c:\vek\Toravel as the program's own folder, and the input written as a file there.
#include "platform/FileWriter.h"
#include "platform/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace fuzz {

inline const QString kBar = QStringLiteral("c:\\vek\\Toravel");

inline void InitRoot() {
    static QTemporaryDir* root = [] {
        auto* d = new QTemporaryDir;
        plat::SetRoot(d->path());
        QDir().mkpath(d->filePath(QStringLiteral("c/vek/Toravel")));
        plat::SetAppPath(kBar);
        return d;
    }();
    (void)root;
}

inline QByteArray Bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Writes the bytes as a file of the bar's folder and gives its Windows path.
inline QString PutFile(const QString& name, const QByteArray& bytes) {
    const QString path = kBar + QLatin1Char('\\') + name;
    plat::WriteWholeFile(path, bytes);
    return path;
}

} // namespace fuzz
