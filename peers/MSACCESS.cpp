// Stand-in for the Access run-time that Dynamics runs in (installed as MSACCESS.EXE).
//
// Opened on a Dynamics client database (the database path anywhere on the command line,
// quoted or not, with or without Access switches), it finds the server database through
// "ダイナ自動リンク.txt" beside the client database or the client's links, keeps the server
// database open (so its lock file shows that Dynamics is in use), and lists the patients of
// 患者マスター. Opening a patient writes the patient file カルテ番号.ini into the bar's folder
// (LUMORA_BAR_FOLDER or c:\vek\Toravel\); closing the patient, or Dynamics, sets its Status to 0.
//
// 他社連携出力 writes a linkage file for the picked patients (one or several) into every folder
// registered in T_他社連携メンテナンス of the client database, as Dynamics hands patients to
// outside systems: one comma-separated cp932 line per patient (chart number with its branch
// digit, name, kana, sex code, birth date, postal code, address lines 1 and 2, telephone).
//
// Opened on any other database (the server database, for its compaction) it shows that
// database with a button that compacts it (into a new file that then takes its place, refused
// while another program holds it open); with Access's switch "/compact" it compacts at once and
// ends. Without a database it ends. Every start is recorded in peer-calls.log in the program's
// folder.
#include "fixtures/LinkageLine.h"
#include "fixtures/PatientFile.h"
#include "fixtures/PeerLog.h"

#include "platform/Cp932.h"
#include "platform/Error.h"
#include "platform/FileWriter.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Splits a command line at blanks outside double quotes; quotes are removed.
QStringList SplitCommandLine(const QString& line) {
    QStringList out;
    QString cur;
    bool quoted = false, any = false;
    for (QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
        } else if (c.isSpace() && !quoted) {
            if (any) out << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) out << cur;
    return out;
}

// The first database among the arguments, as a Windows path; "" when none. A local path (the
// desktop opener hands one over) is taken back to its Windows form.
QString DatabaseArgument(const QStringList& arguments) {
    for (const QString& t : arguments) {
        const QString lower = t.toLower();
        if (!(lower.endsWith(QLatin1String(".mdb")) || lower.endsWith(QLatin1String(".accdb")) ||
              lower.endsWith(QLatin1String(".mde"))))
            continue;
        if (t.startsWith(QLatin1Char('/'))) return plat::ToWindows(t);
        return t;
    }
    return QString();
}

class DynamicsWindow : public QWidget {
public:
    DynamicsWindow(const QString& clientDb, const QString& serverDb) : clientDb_(clientDb) {
        setObjectName(QStringLiteral("frmDynamics"));
        setWindowTitle(QStringLiteral("ダイナミクス - ") + plat::WinFileName(clientDb));
        auto* layout = new QVBoxLayout(this);
        status_ = new QLabel(this);
        status_->setObjectName(QStringLiteral("lblStatus"));
        list_ = new QListWidget(this);
        list_->setObjectName(QStringLiteral("lstPatients"));
        auto* buttons = new QHBoxLayout;
        auto* open = new QPushButton(QStringLiteral("診療入力"), this);
        open->setObjectName(QStringLiteral("cmdOpen"));
        auto* close = new QPushButton(QStringLiteral("閉じる"), this);
        close->setObjectName(QStringLiteral("cmdClose"));
        auto* send = new QPushButton(QStringLiteral("他社連携出力"), this);
        send->setObjectName(QStringLiteral("cmdSend"));
        list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        buttons->addWidget(open);
        buttons->addWidget(send);
        buttons->addWidget(close);
        layout->addWidget(new QLabel(QStringLiteral("サーバー：") + serverDb, this));
        layout->addWidget(list_);
        layout->addLayout(buttons);
        layout->addWidget(status_);
        connect(open, &QPushButton::clicked, this, [this] { OpenSelected(); });
        connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
        connect(close, &QPushButton::clicked, this, [this] { ClosePatient(); });
        connect(send, &QPushButton::clicked, this, [this] { SendSelected(); });

        server_.OpenPath(serverDb);
        auto rs = server_.OpenRecordset(QStringLiteral("Select カルテ番号, 氏名, フリガナ From 患者マスター Order By カルテ番号"));
        for (; !rs->EOF_(); rs->MoveNext()) {
            const QString no = rs->Field(0).toString();
            const QString shown = no.size() < 2 ? QStringLiteral("0-") + no : no.left(no.size() - 1) + QLatin1Char('-') + no.right(1);
            auto* item = new QListWidgetItem(shown + QStringLiteral("　") + rs->Field(1).toString() + QStringLiteral("（") +
                                             rs->Field(2).toString() + QStringLiteral("）"));
            item->setData(Qt::UserRole, no);
            list_->addItem(item);
        }
        rs->Close();
        doctors_ = fixtures::DoctorsFromDynamics(server_);
        status_->setText(QStringLiteral("患者を選んで「診療入力」を押して下さい。"));
        resize(460, 420);
    }

    ~DynamicsWindow() override {
        if (open_) fixtures::ClosePatientFile(fixtures::BarFolder());
    }

private:
    void OpenSelected() {
        QListWidgetItem* item = list_->currentItem();
        if (!item) return;
        try {
            bool found = false;
            const fixtures::PatientFileData p = fixtures::PatientFromDynamics(
                server_, item->data(Qt::UserRole).toString().toLong(), QDate::currentDate(), &found);
            if (!found) return;
            open_ = fixtures::WritePatientFile(fixtures::BarFolder(), p, doctors_);
            status_->setText(open_ ? QStringLiteral("診療入力中：") + p.name
                                   : QStringLiteral("患者ファイルを書き込めませんでした。"));
        } catch (const plat::Error& e) {
            status_->setText(QStringLiteral("(%1) %2").arg(e.number()).arg(e.text()));
        }
    }

    // The folders of the outside-system table, as Dynamics keeps them.
    QStringList LinkFolders() {
        plat::jet::Connection client;
        client.OpenPath(clientDb_);
        auto rs = client.OpenRecordset(QStringLiteral("Select * From T_他社連携メンテナンス Order By 機器No"));
        QStringList out;
        for (; !rs->EOF_(); rs->MoveNext()) {
            const QString folder = rs->Field(QStringLiteral("フォルダ名")).toString().trimmed();
            if (!folder.isEmpty()) out << folder;
        }
        return out;
    }

    void SendSelected() {
        const QList<QListWidgetItem*> items = list_->selectedItems();
        if (items.isEmpty()) return;
        try {
            QString text;
            int count = 0;
            for (QListWidgetItem* item : items) {
                bool found = false;
                const fixtures::PatientFileData p = fixtures::PatientFromDynamics(
                    server_, item->data(Qt::UserRole).toString().toLong(), QDate::currentDate(), &found);
                if (!found) continue;
                text += fixtures::LinkageLine(p);
                ++count;
            }
            const QString name = QStringLiteral("DYNA") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz")) +
                                 QStringLiteral(".csv");
            const QStringList folders = LinkFolders();
            int written = 0;
            for (const QString& folder : folders)
                if (plat::TryWriteWholeFile(plat::WinJoin(folder, name), plat::cp932::Encode(text))) ++written;
            status_->setText(folders.isEmpty() ? QStringLiteral("他社連携フォルダが登録されていません。")
                                               : QStringLiteral("他社連携出力：%1人 → %2/%3フォルダ（%4）")
                                                     .arg(count).arg(written).arg(folders.size()).arg(name));
        } catch (const plat::Error& e) {
            status_->setText(QStringLiteral("(%1) %2").arg(e.number()).arg(e.text()));
        }
    }

    void ClosePatient() {
        if (open_) fixtures::ClosePatientFile(fixtures::BarFolder());
        open_ = false;
        status_->setText(QStringLiteral("診療入力を閉じました。"));
    }

    QString clientDb_;
    plat::jet::Connection server_;
    QListWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    QStringList doctors_;
    bool open_ = false;
};

// Compacts a database into a new file beside it, which then replaces it. "" when done,
// otherwise what went wrong.
QString CompactInPlace(const QString& db) {
    if (plat::jet::IsInUse(db)) return QStringLiteral("データベースは他のユーザーが使用中です。");
    const QString work = plat::WinJoin(plat::WinParent(db), QStringLiteral("db1.mdb"));
    plat::DeleteFile(work);
    try {
        plat::jet::CompactDatabase(db, work);
    } catch (const plat::Error& e) {
        plat::DeleteFile(work);
        return QStringLiteral("(%1) %2").arg(e.number()).arg(e.text());
    }
    const bool replaced = plat::CopyFile(work, db, true);
    plat::DeleteFile(work);
    return replaced ? QString() : QStringLiteral("データベースを置き換えられませんでした。");
}

// Access opened on a database of its own: the file and its compaction.
class DatabaseWindow : public QWidget {
public:
    explicit DatabaseWindow(const QString& db) : db_(db) {
        setObjectName(QStringLiteral("frmAccessDatabase"));
        setWindowTitle(QStringLiteral("Microsoft Access - ") + plat::WinFileName(db));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("データベース：") + db, this));
        size_ = new QLabel(this);
        layout->addWidget(size_);
        auto* buttons = new QHBoxLayout;
        auto* compact = new QPushButton(QStringLiteral("データベースの最適化/修復"), this);
        compact->setObjectName(QStringLiteral("cmdCompact"));
        auto* close = new QPushButton(QStringLiteral("閉じる"), this);
        close->setObjectName(QStringLiteral("cmdClose"));
        buttons->addWidget(compact);
        buttons->addWidget(close);
        layout->addLayout(buttons);
        status_ = new QLabel(QStringLiteral("「データベースの最適化/修復」で最適化します。"), this);
        status_->setObjectName(QStringLiteral("lblStatus"));
        layout->addWidget(status_);
        connect(compact, &QPushButton::clicked, this, [this] {
            const qint64 before = plat::FileSize(db_);
            const QString error = CompactInPlace(db_);
            ShowSize();
            status_->setText(error.isEmpty() ? QStringLiteral("最適化しました（%1 KB → %2 KB）。")
                                                   .arg(before / 1024)
                                                   .arg(plat::FileSize(db_) / 1024)
                                             : error);
        });
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        ShowSize();
        resize(520, 160);
    }

private:
    void ShowSize() { size_->setText(QStringLiteral("サイズ：%1 KB").arg(plat::FileSize(db_) / 1024)); }
    QString db_;
    QLabel* size_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    plat::InitCommandLine(argc, argv);
    fixtures::RecordPeerStart();

    // The command line as this program received it, then each argument whole (a path with
    // blanks handed over unquoted).
    const QString db = DatabaseArgument(SplitCommandLine(plat::CommandLine()) + app.arguments().mid(1));
    if (db.isEmpty() || !plat::FileExists(db)) return 0;
    const QString server = fixtures::ServerDbOfClient(db);
    // Not a client database (the server itself, opened for its compaction): the database alone.
    if (server.isEmpty() || !plat::FileExists(server)) {
        const QStringList words = SplitCommandLine(plat::CommandLine()) + app.arguments().mid(1);
        if (words.contains(QStringLiteral("/compact"), Qt::CaseInsensitive)) return CompactInPlace(db).isEmpty() ? 0 : 1;
        DatabaseWindow w(db);
        w.show();
        return app.exec();
    }

    try {
        DynamicsWindow w(db, server);
        w.show();
        return app.exec();
    } catch (const plat::Error& e) {
        // Access shows what the database engine reported and ends.
        QLabel box(QStringLiteral("(%1) %2").arg(e.number()).arg(e.text()));
        box.setWindowTitle(QStringLiteral("Microsoft Access"));
        box.show();
        return app.exec();
    }
}
