// A stand-in printer with the arguments of "lp": keeps each printed file and its options in
// the spool folder "PrintSpool" under the drive root (LUMORA_ROOT), as job-0001.pdf and
// job-0001.txt (one "key=value" line per option: printer, copies, pages, collate, options,
// title, source), and answers as lp does. Standard input is printed when no file is given.
//
//   PrintSpooler [-d printer] [-n copies] [-P pages] [-o option]... [-t title] [--] [file]...
//
// Started under the name "lpstat" (a link to it) it answers as lpstat does, for "-r" (is the
// print service running) and "-p queue" (is the queue enabled).
//
// LUMORA_SPOOLER_STATE makes it behave as lp and lpstat do when the print service is not well:
//   refusing  the queue does not accept jobs (cupsreject): lp refuses every job
//   stopped   the print service is not running: lp cannot find the queue, lpstat says why
//   paused    the queue is stopped (cupsdisable): lp takes the job, lpstat -p says "disabled"
//   hang      lp never answers
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>

namespace {

int Usage(const char* text) {
    std::fprintf(stderr, "lp: %s\n", text);
    return 1;
}

// Creates the next free job's files without ever taking an existing number.
bool NextJob(const QDir& spool, QFile& data, QFile& info, int* number) {
    for (int n = 1; n < 100000; ++n) {
        const QString stem = QStringLiteral("job-%1").arg(n, 4, 10, QLatin1Char('0'));
        info.setFileName(spool.filePath(stem + QStringLiteral(".txt")));
        if (!info.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
        data.setFileName(spool.filePath(stem + QStringLiteral(".pdf")));
        if (!data.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        *number = n;
        return true;
    }
    return false;
}

} // namespace

// lpstat: "-r", "-p queue" and "-p" (every queue: its one queue "default"), in the words of the
// print service (messages in English).
int Status(const QStringList& args, const QString& state) {
    const bool stopped = state == QLatin1String("stopped");
    if (args.value(0) == QLatin1String("-r")) {
        std::printf("%s\n", stopped ? "scheduler is not running" : "scheduler is running");
        return 0;
    }
    if (args.value(0) == QLatin1String("-p") && args.size() <= 2) {
        const QByteArray queue = args.size() == 2 ? args[1].toUtf8() : QByteArray("default");
        if (stopped) {
            std::fprintf(stderr, "lpstat: Invalid destination name in list \"%s\".\n", queue.constData());
            return 1;
        }
        if (state == QLatin1String("paused"))
            std::printf("printer %s disabled since Tue Dec 15 09:00:00 2026 -\n\tPaused\n", queue.constData());
        else
            std::printf("printer %s is idle.  enabled since Tue Dec 15 09:00:00 2026\n", queue.constData());
        return 0;
    }
    std::fprintf(stderr, "lpstat: unknown option\n");
    return 1;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString state = qEnvironmentVariable("LUMORA_SPOOLER_STATE");
    if (QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() == QLatin1String("lpstat")) return Status(args, state);
    QString printer = QStringLiteral("default"), copies = QStringLiteral("1"), pages, title;
    QStringList options, files;
    bool onlyFiles = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        if (onlyFiles || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            files << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            onlyFiles = true;
            continue;
        }
        const QString opt = a.left(2);
        QString value = a.mid(2);
        if (opt != QLatin1String("-d") && opt != QLatin1String("-n") && opt != QLatin1String("-P") && opt != QLatin1String("-o") &&
            opt != QLatin1String("-t"))
            return Usage("unknown option");
        if (value.isEmpty()) {
            if (++i >= args.size()) return Usage("missing value of an option");
            value = args[i];
        }
        if (opt == QLatin1String("-d")) printer = value;
        if (opt == QLatin1String("-n")) {
            bool ok = false;
            if (value.toInt(&ok) < 1 || !ok) return Usage("bad number of copies");
            copies = value;
        }
        if (opt == QLatin1String("-P")) pages = value;
        if (opt == QLatin1String("-o")) options << value;
        if (opt == QLatin1String("-t")) title = value;
    }
    if (files.isEmpty()) files << QStringLiteral("-");
    if (state == QLatin1String("hang")) {
        for (;;) QThread::sleep(60);
    }
    if (state == QLatin1String("refusing")) {
        std::fprintf(stderr, "lp: Destination \"%s\" is not accepting jobs.\n", printer.toUtf8().constData());
        return 1;
    }
    if (state == QLatin1String("stopped")) return Usage("Error - The printer or class does not exist.");

    const QDir spool(plat::Root() + QStringLiteral("/PrintSpool"));
    if (!QDir().mkpath(spool.path())) return Usage("cannot create the spool folder");
    for (const QString& file : files) {
        QFile in;
        const bool stdinFile = file == QLatin1String("-");
        if (stdinFile ? !in.open(stdin, QIODevice::ReadOnly) : (in.setFileName(file), !in.open(QIODevice::ReadOnly)))
            return Usage("cannot read the file");
        const QByteArray bytes = in.readAll();
        QFile data, info;
        int number = 0;
        if (!NextJob(spool, data, info, &number)) return Usage("cannot write to the spool folder");
        QByteArray text;
        text += "printer=" + printer.toUtf8() + "\n";
        text += "copies=" + copies.toUtf8() + "\n";
        text += "pages=" + pages.toUtf8() + "\n";
        text += "collate=" + QByteArray(options.contains(QStringLiteral("collate=true")) ? "true" : "false") + "\n";
        text += "options=" + options.join(QLatin1Char(' ')).toUtf8() + "\n";
        text += "title=" + (title.isEmpty() ? QFileInfo(file).fileName() : title).toUtf8() + "\n";
        text += "source=" + file.toUtf8() + "\n";
        if (data.write(bytes) != bytes.size() || !data.flush() || info.write(text) != text.size() || !info.flush()) {
            data.remove();
            info.remove();
            return Usage("cannot write to the spool folder");
        }
        std::printf("request id is %s-%d (1 file(s))\n", printer.toLocal8Bit().constData(), number);
    }
    return 0;
}
