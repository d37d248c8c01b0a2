#include "bar/settings/frmEnv.h"

#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "common/Globals.h"
#include "common/basApi.h"
#include "common/basCommon.h"
#include "platform/AppExit.h"
#include "platform/Dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QCheckBox* NewCheck(QWidget* parent, const char* name, const QString& caption) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromUtf8(name));
    return c;
}

template <size_t N>
QWidget* NewOptionRow(QWidget* parent, const char* name, QRadioButton* (&buttons)[N], const QStringList& captions,
                      const QString& label) {
    auto* row = new QWidget(parent);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    if (!label.isEmpty()) lay->addWidget(new QLabel(label, row));
    auto* group = new QButtonGroup(row);
    for (size_t i = 0; i < N; ++i) {
        buttons[i] = new QRadioButton(captions.at(static_cast<int>(i)), row);
        buttons[i]->setObjectName(QString::fromUtf8(name) + QStringLiteral("_%1").arg(i));
        group->addButton(buttons[i], static_cast<int>(i));
        lay->addWidget(buttons[i]);
    }
    lay->addStretch();
    return row;
}

template <size_t N>
void SelectIndex(QRadioButton* (&buttons)[N], short value) {
    if (value >= 0 && static_cast<size_t>(value) < N) buttons[value]->setChecked(true);
}

template <size_t N>
short FirstSelected(QRadioButton* (&buttons)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (buttons[i]->isChecked()) return static_cast<short>(i);
    return 0;
}

} // namespace

void ShowEnvOptionsModal() {
    frmEnv w;
    w.exec();
}

frmEnv::frmEnv(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmEnv"));
    setWindowTitle(QStringLiteral(" 環境設定"));
    // A fixed tool window: a title and a close box only, no minimise or maximise, not in the task
    // bar; above the bar, which stays on top itself.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setFixedSize(plat::TwipsToPixels(9750), plat::TwipsToPixels(10965));

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("ダイナミクスのクライアントファイル　（DYNA_cnt.mdb等）"), this));
    txtClientDB = new QLineEdit(this);
    txtClientDB->setObjectName(QStringLiteral("txtClientDB"));
    lay->addWidget(txtClientDB);

    chkCSS = NewCheck(this, "chkCSS", QStringLiteral("ダイナミクスのデータとの結び付けを行わない"));
    chkSingleCore = NewCheck(this, "chkSingleCore", QStringLiteral("シングルコアで起動する"));
    chkNotWindowTop = NewCheck(this, "chkNotWindowTop", QStringLiteral("システムを最前面で表示しない"));
    lay->addWidget(chkCSS);
    lay->addWidget(new QLabel(QStringLiteral("（設定ボタンを押す前にチェックして下さい）"), this));
    lay->addWidget(new QLabel(QStringLiteral("（特殊な場合のみチェックします）"), this));
    lay->addWidget(chkSingleCore);
    lay->addWidget(new QLabel(QStringLiteral("（設定ボタンを押さなくても保存されます）"), this));
    lay->addWidget(chkNotWindowTop);

    picEnv = new QWidget(this);
    picEnv->setObjectName(QStringLiteral("picEnv"));
    auto* env = new QVBoxLayout(picEnv);
    chkDataReflection = NewCheck(picEnv, "chkDataReflection", QStringLiteral("患者データ反映を自動的に行う"));
    chkIOS = NewCheck(picEnv, "chkIOS", QStringLiteral("院内検査入力が開かない時"));
    env->addWidget(chkDataReflection);
    env->addWidget(chkIOS);
    env->addWidget(NewOptionRow(picEnv, "optCheckUp", optCheckUp, {QStringLiteral("否"), QStringLiteral("1"), QStringLiteral("2")}, QString()));
    env->addWidget(NewOptionRow(picEnv, "opt216Pattern", opt216Pattern,
                                {QStringLiteral("1 （yyyy.mm.dd）"), QStringLiteral("2"), QStringLiteral("1 （yyyy/mm/dd）")},
                                QStringLiteral("コニカミノルタCR （216）")));
    env->addWidget(NewOptionRow(picEnv, "opt222Pattern", opt222Pattern,
                                {QStringLiteral("1 （yyyy.mm.dd）"), QStringLiteral("2（csv）"), QStringLiteral("1 （yyyymmdd）")},
                                QStringLiteral("コニカミノルタCR （222）")));
    env->addWidget(new QLabel(QStringLiteral("コニカミノルタCR （223）"), picEnv));
    env->addWidget(NewOptionRow(picEnv, "opt223File", opt223File, {QStringLiteral("inpatientファイル"), QStringLiteral("csvファイル")},
                                QStringLiteral("連携ファイル名")));
    env->addWidget(NewOptionRow(picEnv, "opt223Format", opt223Format,
                                {QStringLiteral("yyyymmdd"), QStringLiteral("yyyy/mm/dd"), QStringLiteral("yyyy-mm-dd"), QStringLiteral("yyyy.mm.dd")},
                                QStringLiteral("生年月日フォーマット")));
    const QString captions206[3] = {QStringLiteral("カルテ番号の後ろに保険種別（0）を付与しない"),
                                    QStringLiteral("生年月日はyyyy.mm.ddで出力する"),
                                    QStringLiteral("新患の場合は自動で診察券を出力する")};
    env->addWidget(new QLabel(QStringLiteral("プロメック （206）"), picEnv));
    for (int i = 0; i < 3; ++i) {
        chk206[i] = new QCheckBox(captions206[i], picEnv);
        chk206[i]->setObjectName(QStringLiteral("chk206_%1").arg(i));
        env->addWidget(chk206[i]);
    }
    picEnv->setVisible(false);
    lay->addWidget(picEnv);

    auto* resetRow = new QHBoxLayout();
    resetRow->addWidget(new QLabel(QStringLiteral("画面位置、サイズの初期化"), this));
    auto* reset = new QPushButton(QStringLiteral("初期化"), this);
    reset->setObjectName(QStringLiteral("cmdProcess_3"));
    resetRow->addWidget(reset);
    resetRow->addStretch();
    lay->addLayout(resetRow);
    lay->addStretch();
    cmdClose = new QPushButton(QStringLiteral("閉じる"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    lay->addWidget(cmdClose, 0, Qt::AlignRight);

    BarSettings& s = gBar().gSetting;
    const QString sys = QStringLiteral("System");
    // chkCSS and chkSingleCore write also while the window loads.
    connect(chkCSS, &QCheckBox::toggled, this, [this, &s, sys](bool on) {
        WriteOption(sys, QStringLiteral("CSS"), on ? 1 : 0, &s.CSS);
    });
    connect(chkSingleCore, &QCheckBox::toggled, this, [this, &s, sys](bool on) {
        WriteOption(sys, QStringLiteral("SingleCore"), on ? 1 : 0, &s.SingleCore);
        if (s.SingleCore == 1) Rtn_GetAccessPath();
    });
    connect(chkNotWindowTop, &QCheckBox::toggled, this, [this, &s, sys](bool on) {
        if (mLoading) return;
        WriteOption(sys, QStringLiteral("NotWindowTop"), on ? 1 : 0, &s.NotWindowTop);
        plat::MsgBox(QStringLiteral("システムを終了しますので立ち上げ直して下さい。"), plat::vbInformation, common::g().gAppTitle);
        plat::EndProgram(0);
    });
    auto guardedCheck = [this](QCheckBox* c, const QString& section, const QString& key, short* field) {
        connect(c, &QCheckBox::toggled, this, [this, section, key, field](bool on) {
            if (!mLoading) WriteOption(section, key, on ? 1 : 0, field);
        });
    };
    guardedCheck(chkDataReflection, sys, QStringLiteral("DataReflection"), &s.DataReflection);
    guardedCheck(chkIOS, sys, QStringLiteral("IOS"), &s.IOS);
    guardedCheck(chk206[0], QStringLiteral("S-0-206"), QStringLiteral("Check"), &s.PromechOption[1]);
    guardedCheck(chk206[1], QStringLiteral("S-0-206"), QStringLiteral("Check2"), &s.PromechOption[2]);
    guardedCheck(chk206[2], QStringLiteral("S-0-206"), QStringLiteral("Check3"), &s.PromechOption[3]);

    auto guardedGroup = [this](auto& buttons, const QString& section, const QString& key, short* field) {
        for (QRadioButton* b : buttons)
            connect(b, &QRadioButton::toggled, this, [this, &buttons, section, key, field](bool on) {
                if (on && !mLoading) WriteOption(section, key, FirstSelected(buttons), field);
            });
    };
    guardedGroup(optCheckUp, sys, QStringLiteral("CheckUp"), &s.CheckUp);
    guardedGroup(opt216Pattern, QStringLiteral("S-0-216"), QStringLiteral("Pattern"), &s.CrPattern);
    guardedGroup(opt222Pattern, QStringLiteral("S-0-222"), QStringLiteral("Pattern"), &s.Fcr2Pattern);
    guardedGroup(opt223File, QStringLiteral("S-0-223"), QStringLiteral("File"), &s.Fcr3FileKind);
    guardedGroup(opt223Format, QStringLiteral("S-0-223"), QStringLiteral("Format"), &s.Fcr3BirthFormat);

    connect(reset, &QPushButton::clicked, this, [this] { Rtn_FormInitialize(); });
    connect(cmdClose, &QPushButton::clicked, this, [this] { accept(); });
}

void frmEnv::WriteOption(const QString& section, const QString& key, short value, short* field) {
    Rtn_WriteIni(Rtn_BarSettingsFile(), section, key, QString::number(value));
    *field = value;
}

void frmEnv::showEvent(QShowEvent* e) {
    if (!mLoaded) {
        mLoaded = true;
        Form_Load();
    }
    QDialog::showEvent(e);
}

void frmEnv::Form_Load() {
    Rtn_RestoreWindow(this);
    const BarState& b = gBar();
    const BarSettings& s = b.gSetting;
    mLoading = true;
    txtClientDB->setText(b.gSetModeFile.isEmpty() ? s.ClientDB : b.gSetModeFile);
    chkCSS->setChecked(s.CSS == 1);
    chkSingleCore->setChecked(s.SingleCore == 1);
    chkNotWindowTop->setChecked(s.NotWindowTop == 1);
    if (b.gCompanyID == QLatin1String("C000")) {
        chkDataReflection->setChecked(s.DataReflection == 1);
        chkIOS->setChecked(s.IOS == 1);
        SelectIndex(optCheckUp, s.CheckUp);
        SelectIndex(opt216Pattern, s.CrPattern);
        SelectIndex(opt222Pattern, s.Fcr2Pattern);
        SelectIndex(opt223File, s.Fcr3FileKind);
        SelectIndex(opt223Format, s.Fcr3BirthFormat);
        for (int i = 0; i < 3; ++i) chk206[i]->setChecked(s.PromechOption[static_cast<size_t>(i + 1)] == 1);
        picEnv->setVisible(true);
    }
    mLoading = false;
}

void frmEnv::done(int r) {
    Rtn_SaveWindow(this);
    QDialog::done(r);
}

void frmEnv::Rtn_FormInitialize() {
    const int answer = plat::MsgBox(QStringLiteral("画面の位置およびサイズを初期状態に戻します。よろしいですか。") + QStringLiteral("\n\n") +
                                        QStringLiteral("（実行するとシステムが終了しますので再起動して下さい）"),
                                    plat::vbYesNo | plat::vbInformation | plat::vbDefaultButton2, common::g().gAppTitle);
    if (answer != plat::vbYes) return;
    const QString file = common::WindowFilePath();
    for (const char* name : {"frmLinkbar", "frmSetting", "frmEnv", "frmNameEditor", "frmKarteNoEditor", "frmSetSystem"}) {
        const QString section = QString::fromUtf8(name);
        Rtn_WriteIni(file, section, QStringLiteral("WindowState"), QStringLiteral("0"));
        for (const char* key : {"WinLeft", "WinTop", "WinWidth", "WinHeight"})
            Rtn_WriteIni(file, section, QString::fromUtf8(key), QStringLiteral("None"));
    }
    plat::EndProgram(0);
}
