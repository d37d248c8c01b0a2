// One stand-in for the add-on tools of the tool family: installed under each tool's program
// name, it shows the name it runs as and the command line it got, and records its start in
// peer-calls.log in its folder. It also shows each database that its settings files name (the
// file, section and key), and whether the clinic's 医院情報 reads through that database, as the
// tool itself would read it after the clinic set-up (also written to tool-databases.txt there).
#include "fixtures/PeerLog.h"

#include "common/basFunction.h"
#include "platform/Error.h"
#include "platform/FileWriter.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Opens a database as the tool would: without a password, then with the password its settings
// give, then with the installation's database password (kept in the bar's settings).
QString ClinicThrough(const QString& db, const QString& password) {
    if (!plat::FileExists(db)) return QStringLiteral("ファイルがありません");
    const QString install = plat::GetProfileString(QStringLiteral("c:\\vek\\Toravel\\Lumora.ini"), QStringLiteral("Install"),
                                                   QStringLiteral("DatabasePassword"));
    QString last;
    for (const QString& pw : {QString(), password, install}) {
        try {
            plat::jet::Connection cn;
            cn.OpenPath(db, pw);
            if (!cn.TableExists(QStringLiteral("医院情報"))) {
                cn.Close();
                return QStringLiteral("開けます（医院情報のないデータベース）");
            }
            auto rs = cn.OpenRecordset(QStringLiteral("Select 医院名称 From 医院情報"));
            const QString name = rs->EOF_() ? QStringLiteral("（行なし）") : rs->Field(0).toString();
            rs->Close();
            cn.Close();
            return QStringLiteral("医院情報を読めます：") + name;
        } catch (const plat::Error& e) {
            last = e.text();
            if (e.number() != 3031) break;
        }
    }
    return QStringLiteral("医院情報を読めません：") + last;
}

// Every database that a settings file of the tool's folder names: "<file> [section] key = path".
QStringList DatabasesOfSettings() {
    QStringList out;
    const QString folder = plat::AppPath();
    for (const QString& name : plat::ListDir(plat::WinJoin(folder, QStringLiteral("*.ini")))) {
        const QString file = plat::WinJoin(folder, name);
        QString section;
        for (const QString& raw : plat::ReadTextLines(file)) {
            const QString line = raw.trimmed();
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                section = line.mid(1, line.size() - 2);
                continue;
            }
            const int eq = static_cast<int>(line.indexOf(QLatin1Char('=')));
            if (eq <= 0) continue;
            const QString key = line.left(eq).trimmed();
            QString value = line.mid(eq + 1).trimmed();
            QString password;
            if (key.compare(QLatin1String("DBPath"), Qt::CaseInsensitive) == 0) {
                // The image viewer's settings: a folder, the database's name and its password.
                const QString db = plat::GetProfileString(file, section, QStringLiteral("DBName"));
                if (db.isEmpty()) continue;
                value += db;
                try {
                    password = Rtn_DecodeCharCodes(plat::GetProfileString(file, section, QStringLiteral("PassWord")));
                } catch (const plat::Error&) {
                    password.clear();
                }
            } else if (key.compare(QLatin1String("SystemDBPath"), Qt::CaseInsensitive) == 0 &&
                       !plat::GetProfileString(file, section, QStringLiteral("SystemDBName")).isEmpty()) {
                // A folder and, beside it, the database's name.
                value += plat::GetProfileString(file, section, QStringLiteral("SystemDBName"));
            } else if (!value.endsWith(QLatin1String(".mdb"), Qt::CaseInsensitive) || !value.contains(QLatin1Char('\\'))) {
                continue;
            }
            out << name + QStringLiteral(" [") + section + QStringLiteral("] ") + key + QStringLiteral(" = ") + value +
                       QStringLiteral("\n    ") + ClinicThrough(value, password);
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    plat::InitCommandLine(argc, argv);
    fixtures::RecordPeerStart();

    QWidget w;
    w.setObjectName(QStringLiteral("frmTool"));
    w.setWindowTitle(plat::ExeName());
    auto* layout = new QVBoxLayout(&w);
    auto* where = new QLabel(plat::WinJoin(plat::AppPath(), plat::ExeName()), &w);
    where->setObjectName(QStringLiteral("lblProgram"));
    auto* line = new QLabel(QStringLiteral("コマンドライン：") + plat::CommandLine(), &w);
    line->setObjectName(QStringLiteral("lblCommandLine"));
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QStringList dbs = DatabasesOfSettings();
    // The same lines in tool-databases.txt of the tool's folder, for whoever checks them.
    plat::TryWriteWholeFile(plat::WinJoin(plat::AppPath(), QStringLiteral("tool-databases.txt")), dbs.join(QLatin1Char('\n')).toUtf8());
    auto* databases = new QLabel(dbs.isEmpty() ? QStringLiteral("設定ファイルにデータベースはありません。") : dbs.join(QLatin1Char('\n')), &w);
    databases->setObjectName(QStringLiteral("lblDatabases"));
    databases->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* close = new QPushButton(QStringLiteral("閉じる"), &w);
    close->setObjectName(QStringLiteral("cmdClose"));
    QObject::connect(close, &QPushButton::clicked, &w, &QWidget::close);
    layout->addWidget(where);
    layout->addWidget(line);
    layout->addWidget(databases);
    layout->addWidget(close);
    w.resize(480, 120);
    w.show();
    return app.exec();
}
