#pragma once
// The bar on a temporary drive root with the process services replaced by a recorder: every
// start, wait, termination and sleep becomes one line of events(), in order, and nothing is
// started. Options of the store, the patient and the bar window's answers are set per test.
#include "bar/startup/BarWindowHooks.h"
#include "bar/startup/basPublic.h"
#include "bar/startup/basRenkei.h"
#include "common/Globals.h"
#include "platform/AppExit.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnv.h"
#include "startup_fixture.h"

#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace launcher_test {

// The bar window as the dispatcher sees it.
class FakeBarWindow : public BarWindowHooks {
public:
    QHash<int, QString> keys;
    bool noPatient = true;
    QStringList* events = nullptr;
    int refreshes = 0;

    void RefreshPatient() override { ++refreshes; }
    QString ButtonKey(int index) const override { return keys.value(index); }
    bool NoPatient() const override { return noPatient; }
    void UnloadBar() override { events->append(QStringLiteral("unload bar")); }
    void ShowBar() override { events->append(QStringLiteral("show bar")); }
};

class LauncherTest : public startup_test::BarFixture {
protected:
    static QString Sys() { return QStringLiteral("c:\\vek\\"); }

    void SetUp() override {
        BarFixture::SetUp();
        gBar().gSystemFolder = Sys();
        env->sleep().onSleep([this](unsigned ms) { events.append(QStringLiteral("sleep %1").arg(ms)); });

        ProcessApi api;
        api.startCommandLine = [this](const QString& cmd, int show) {
            if (failStarts) return 0L;
            events.append(QStringLiteral("start[%1] %2").arg(show).arg(cmd));
            return ++lastHandle;
        };
        api.shellExecute = [this](const QString& file, const QString& params) {
            if (failStarts) return 0L;
            events.append(QStringLiteral("shell %1 | %2").arg(file, params));
            return ++lastHandle;
        };
        api.startHighPriority = [this](const QString& program, const QString& params, unsigned mask) {
            events.append(QStringLiteral("high[%1] %2 | %3").arg(mask).arg(program, params));
            return ++lastHandle;
        };
        api.waitForProcess = [this](long h, unsigned ms) {
            events.append(QStringLiteral("wait %1 %2").arg(h).arg(ms));
            return plat::WAIT_OBJECT_0;
        };
        api.terminateProcess = [this](long h, unsigned code) {
            events.append(QStringLiteral("terminate %1 %2").arg(h).arg(code));
            return true;
        };
        api.closeHandle = [this](long h) {
            closed.append(h);
            return true;
        };
        api.processIdOf = [](long h) { return h + 5000; };
        api.killByImageName = [this](const QString& image) {
            events.append(QStringLiteral("kill ") + image);
            return 1;
        };
        api.openFolder = [this](const QString& folder, int show) {
            events.append(QStringLiteral("folder[%1] %2").arg(show).arg(folder));
            return ++lastHandle;
        };
        api.now = [this] { return clock; };
        SetProcessApi(api);

        window.events = &events;
        SetBarWindowHooks(&window);
    }

    void TearDown() override {
        SetBarWindowHooks(nullptr);
        ResetProcessApi();
        BarFixture::TearDown();
    }

    // An option of the store (the store counts as loaded once it holds a row).
    void Option(const QString& key, const QString& value) {
        EnvOption o;
        o.ESeqNo = static_cast<long>(gBar().gEnvOptions.size());
        o.EKey = key;
        o.EValue = value;
        gBar().gEnvOptions.push_back(o);
    }

    // An open patient: chart number 123 (with branch 1234).
    void OpenPatient() {
        PatientRecord& p = gBar().gPatient;
        p[PatientRecord::KarteNo] = QStringLiteral("123");
        p[PatientRecord::KarteNoBranch] = QStringLiteral("1234");
        p[PatientRecord::Name] = QStringLiteral("山田 太郎");
        p[PatientRecord::Kana] = QStringLiteral("ヤマダ タロウ");
        p[PatientRecord::Sex] = QStringLiteral("1");
        p[PatientRecord::JDate] = QStringLiteral("2024/05/06");
        p[PatientRecord::Birth] = QStringLiteral("1970/01/02");
        p[PatientRecord::Postal] = QStringLiteral("150-0001");
        p[PatientRecord::Address] = QStringLiteral("東京都渋谷区");
        window.noPatient = false;
    }

    // A tool folder under the system folder, so that its key counts as installed.
    void Install(const QString& folder) { ASSERT_TRUE(plat::CreateFolder(Sys() + folder)); }

    // Events of one kind ("start", "shell", "sleep" …), in order.
    QStringList Only(const QString& prefix) const {
        QStringList out;
        for (const QString& e : events)
            if (e.startsWith(prefix)) out << e;
        return out;
    }

    long PidOfSlot(int slot) const { return gBar().gProcessIds[static_cast<size_t>(slot - 181)]; }
    long HandleOfSlot(int slot) const { return gBar().gProcessHandles[static_cast<size_t>(slot - 181)]; }

    FakeBarWindow window;
    QStringList events;
    QList<long> closed;
    long lastHandle = 1000;
    bool failStarts = false;
    QDateTime clock{QDate(2024, 5, 6), QTime(9, 30, 15)};
};

} // namespace launcher_test
