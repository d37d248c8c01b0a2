// Stand-in for the outside devices that read the bar's files (electrocardiographs, CR units,
// image archive, laboratory system, card printer, J1): it watches a folder tree (the command
// line, or c:\Devices\) and shows every file as it arrives, with its lines decoded from cp932
// and the byte length of each line. 取り込む takes the picked file away, as a device does once
// it has read a file: the view then shows the file current after it, or nothing. The window
// opens within the screen's free area, beside the bar.
#include "platform/Cp932.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ScreenEdge.h"

#include <QApplication>

#include <algorithm>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class DeviceWindow : public QWidget {
public:
    explicit DeviceWindow(const QString& rootWin) : rootWin_(rootWin), rootLocal_(plat::ToLocal(rootWin)) {
        setObjectName(QStringLiteral("frmDevices"));
        setWindowTitle(QStringLiteral("機器モニタ - ") + rootWin);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("監視フォルダ：") + rootWin, this));
        auto* split = new QSplitter(Qt::Vertical, this);
        files_ = new QTreeWidget(split);
        files_->setObjectName(QStringLiteral("grdFiles"));
        files_->setHeaderLabels({QStringLiteral("フォルダ"), QStringLiteral("ファイル"), QStringLiteral("バイト"),
                                 QStringLiteral("到着")});
        files_->setRootIsDecorated(false);
        // Wide enough from the start for a device folder and a file name; wider on demand.
        files_->header()->setSectionResizeMode(QHeaderView::Interactive);
        files_->header()->setStretchLastSection(true);
        const int widths[] = {300, 300, 80, 80};
        for (int c = 0; c < 4; ++c) files_->setColumnWidth(c, widths[c]);
        view_ = new QPlainTextEdit(split);
        view_->setObjectName(QStringLiteral("txtContent"));
        view_->setReadOnly(true);
        view_->setLineWrapMode(QPlainTextEdit::NoWrap);
        QFont mono(QStringLiteral("Noto Sans Mono CJK JP"));
        mono.setStyleHint(QFont::Monospace);
        view_->setFont(mono);
        split->setStretchFactor(1, 1);
        layout->addWidget(split, 1);
        auto* buttons = new QHBoxLayout;
        auto* take = new QPushButton(QStringLiteral("取り込む"), this);
        take->setObjectName(QStringLiteral("cmdTake"));
        status_ = new QLabel(this);
        buttons->addWidget(take);
        buttons->addWidget(status_, 1);
        layout->addLayout(buttons);
        connect(take, &QPushButton::clicked, this, [this] { TakeSelected(); });
        connect(files_, &QTreeWidget::currentItemChanged, this, [this] { ShowSelected(); });
        connect(&timer_, &QTimer::timeout, this, [this] { Scan(); });
        timer_.start(500);
        QDir().mkpath(rootLocal_);
        Scan();
        PlaceOnScreen();
    }

private:
    // Within the screen's free area (without the bar's strip), title bar and bottom in view.
    void PlaceOnScreen() {
        QSize size(900, 640);
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) {
            resize(size);
            return;
        }
        const QRect area = screen->availableGeometry();
        const QMargins frame = plat::FrameMargins(this);
        size = size.boundedTo(QSize(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom()));
        const QRect centred(area.center() - QPoint(size.width() / 2, size.height() / 2), size);
        setGeometry(QRect(plat::KeepInArea(centred, frame, area), size));
    }

    // Every ordinary, not hidden file under the root (files still being written are hidden).
    void Scan() {
        QStringList seen;
        QDirIterator it(rootLocal_, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().startsWith(QLatin1Char('.'))) continue;
            seen << path;
        }
        seen.sort();
        for (int i = files_->topLevelItemCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* item = files_->topLevelItem(i);
            if (!seen.contains(item->data(0, Qt::UserRole).toString())) delete item;
        }
        for (const QString& path : seen) {
            const QFileInfo fi(path);
            QTreeWidgetItem* item = Find(path);
            const QString size = QString::number(fi.size());
            if (!item) {
                item = new QTreeWidgetItem(files_);
                item->setData(0, Qt::UserRole, path);
                item->setText(0, plat::ToWindows(fi.absolutePath()));
                item->setText(1, fi.fileName());
                status_->setText(QStringLiteral("到着：") + fi.fileName());
            }
            if (item->text(2) != size) {
                item->setText(2, size);
                item->setText(3, fi.lastModified().toString(QStringLiteral("HH:mm:ss")));
                if (files_->currentItem() == item) ShowSelected();
            }
        }
        files_->sortItems(3, Qt::DescendingOrder);
        for (int c = 0; c < 3; ++c) {
            int wanted = 0;
            for (int i = 0; i < files_->topLevelItemCount(); ++i)
                wanted = std::max(wanted, files_->fontMetrics().horizontalAdvance(files_->topLevelItem(i)->text(c)) + 24);
            if (wanted > files_->columnWidth(c)) files_->setColumnWidth(c, wanted);
        }
        // The file shown was taken (or another one became current): show what is current now.
        if (CurrentPath() != shownPath_) ShowSelected();
    }

    QString CurrentPath() const {
        const QTreeWidgetItem* item = files_->currentItem();
        return item ? item->data(0, Qt::UserRole).toString() : QString();
    }

    QTreeWidgetItem* Find(const QString& path) const {
        for (int i = 0; i < files_->topLevelItemCount(); ++i)
            if (files_->topLevelItem(i)->data(0, Qt::UserRole).toString() == path) return files_->topLevelItem(i);
        return nullptr;
    }

    void ShowSelected() {
        QTreeWidgetItem* item = files_->currentItem();
        shownPath_ = CurrentPath();
        if (!item) {
            view_->clear();
            return;
        }
        QFile f(item->data(0, Qt::UserRole).toString());
        if (!f.open(QIODevice::ReadOnly)) {
            view_->setPlainText(QStringLiteral("（読めません）"));
            return;
        }
        const QByteArray bytes = f.readAll();
        QString out;
        const QList<QByteArray> lines = bytes.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (i == lines.size() - 1 && line.isEmpty()) break;
            const bool cr = line.endsWith('\r');
            if (cr) line.chop(1);
            out += QStringLiteral("[%1%2] ").arg(line.size(), 4).arg(cr ? QStringLiteral("+CRLF") : QStringLiteral("+LF  "));
            out += plat::cp932::Decode(line) + QLatin1Char('\n');
        }
        view_->setPlainText(out);
    }

    void TakeSelected() {
        QTreeWidgetItem* item = files_->currentItem();
        if (!item) return;
        const QString path = item->data(0, Qt::UserRole).toString();
        status_->setText((QFile::remove(path) ? QStringLiteral("取り込みました：") : QStringLiteral("取り込めませんでした："))
                         + item->text(1));
        Scan();
    }

    QString rootWin_, rootLocal_, shownPath_;
    QTreeWidget* files_ = nullptr;
    QPlainTextEdit* view_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer timer_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    plat::InitCommandLine(argc, argv);
    QString root = plat::CommandLine().trimmed();
    if (root.startsWith(QLatin1Char('"')) && root.endsWith(QLatin1Char('"')) && root.size() >= 2) root = root.mid(1, root.size() - 2);
    if (root.isEmpty()) root = QStringLiteral("c:\\Devices");
    DeviceWindow w(root);
    w.show();
    return app.exec();
}
