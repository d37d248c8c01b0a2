// The Access SQL translator and the engine on any statement text: the translation is made or
// refused with a Jet error number, and the statement run on a small database gives its rows,
// its count of rows written, or a numbered error; never a crash, a hang or another exception.
// Each input runs inside a transaction that is rolled back, so every input meets the same data.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

using namespace plat::jet;

namespace {

// Held for the whole run (kept reachable, so the leak check at the end has nothing to say).
QTemporaryDir* root = nullptr;

Connection* Database() {
    static Connection* cn = [] {
        root = new QTemporaryDir;
        plat::SetRoot(root->path());
        QDir().mkpath(root->filePath(QStringLiteral("c/f")));
        const QString path = QStringLiteral("c:\\f\\fuzz.mdb");
        CreateDatabase(path);
        auto* c = new Connection;
        c->OpenPath(path);
        const char* setup[] = {
            "Create Table 患者 (ID Counter Primary Key, 氏名 Text(20), 日 DateTime, 点 Double, 有効 YesNo, メモ Memo)",
            "Create Table 紹介先 (番号 Long Primary Key, 名前 Text(50) Not Null)",
            "Create Index 名前順 On 紹介先 (名前)",
            "Insert Into 患者 (氏名, 日, 点, 有効, メモ) Values ('青木', #2024/4/1#, 1.5, True, 'a')",
            "Insert Into 患者 (氏名, 日, 点, 有効, メモ) Values ('ｱｵｷ', #2024/4/1 10:30#, Null, False, Null)",
            "Insert Into 患者 (氏名, 日, 点, 有効, メモ) Values ('abc', Null, -3, True, 'xyz')",
            "Insert Into 紹介先 Values (1, 'あおば眼科')",
            "Insert Into 紹介先 Values (2, 'アイ内科')",
        };
        for (const char* s : setup) c->Execute(QString::fromUtf8(s));
        c->CreateQuery(QStringLiteral("患者一覧"), QStringLiteral("Select ID, 氏名 From 患者"));
        c->CreateQuery(QStringLiteral("患者検索"), QStringLiteral("Parameters [開始] DateTime; Select * From 患者 Where 日 >= [開始]"));
        return c;
    }();
    return cn;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    Connection* cn = Database();
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        TranslateSql(sql);
    } catch (const plat::Error&) {
    }
    const Params params = {{QString(), plat::Value(QStringLiteral("青木"))}, {QStringLiteral("開始"), plat::Value(1)}};
    cn->BeginTrans();
    try {
        const QString head = sql.trimmed().left(10).toLower();
        if (head.startsWith(QLatin1String("select")) || head.startsWith(QLatin1Char('('))) {
            auto rs = cn->OpenRecordset(sql, adOpenKeyset, size % 2 ? adLockOptimistic : adLockReadOnly, params);
            for (int rows = 0; !rs->EOF_() && rows < 1000; ++rows, rs->MoveNext())
                for (int i = 0; i < rs->FieldCount(); ++i) rs->Field(i).toString();
            if (rs->RecordCount() > 0) rs->FindFirst(QStringLiteral("[ID] = ? Or 氏名 Like '*ｱ*'"), {{QString(), plat::Value(2)}});
        } else if (size % 2) {
            cn->DaoExecute(sql, 0, params);
        } else {
            cn->Execute(sql, params);
        }
    } catch (const plat::Error&) {
    }
    cn->RollbackTrans();
    return 0;
}
