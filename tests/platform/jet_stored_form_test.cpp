// Dates are stored as "yyyy-mm-dd hh:nn:ss" and yes/no values as -1/0 whatever form a writer
// gives them in: each writer of the engine against the forms of a date and of a yes/no value,
// read back from the file as SQLite keeps them. Files made by earlier versions lose the
// per-row triggers that did this and keep storing the same forms.
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"
#include "support/ErrorNumber.h"
#include "support/JetDbTest.h"
#include "support/TestEnv.h"

#include <sqlite3.h>

#include <QDateTime>
#include <gtest/gtest.h>

using namespace plat::jet;
using plat::Value;

namespace {

// A cell as the file keeps it: "text:…", "integer:…", "null".
QString StoredCell(const QString& winPath, const QString& sql) {
    // StoredCell opens the file read-only. It returns "?" when the open fails, and "no row" when
    // the statement fails or yields nothing. The prefix names the storage class SQLite reports, so
    // a date kept as text and one kept as a number read differently.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(plat::ToLocal(winPath).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return QStringLiteral("?");
    sqlite3_stmt* st = nullptr;
    QString out = QStringLiteral("no row");
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        switch (sqlite3_column_type(st, 0)) {
        case SQLITE_NULL: out = QStringLiteral("null"); break;
        case SQLITE_INTEGER: out = QStringLiteral("integer:") + QString::fromUtf8(text); break;
        case SQLITE_FLOAT: out = QStringLiteral("real:") + QString::fromUtf8(text); break;
        default: out = QStringLiteral("text:") + QString::fromUtf8(text); break;
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Triggers counts the triggers whose name starts with the given nine characters. Both prefixes
// used, "__jet_ni_" and "__jet_nu_", are exactly nine characters long. It returns -1 if no row
// comes back.
int Triggers(const QString& winPath, const char* prefix) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(plat::ToLocal(winPath).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND substr(name, 1, 9) = ?1", -1, &st, nullptr);
    // SQLITE_STATIC is enough here: every caller passes a string literal, which outlives the
    // statement.
    sqlite3_bind_text(st, 1, prefix, -1, SQLITE_STATIC);
    const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// The triggers earlier versions made on a table with a date column 日 and a yes/no column 可.
void AddEarlierTriggers(const QString& winPath, const char* table) {
    // AddEarlierTriggers writes through a raw SQLite handle. In these tests it runs only while no
    // Connection has the file open. An ASSERT failure returns from this function only.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(plat::ToLocal(winPath).toUtf8().constData(), &db), SQLITE_OK);
    const QString t = QString::fromUtf8(table);
    // The body is shared by both triggers. For a row whose 日 or 可 differs from jet_normdate or
    // jet_normbool applied to itself, it rewrites that row with the results. These functions are
    // not registered on this raw handle, yet the ASSERT expects the creation to succeed.
    const QString body = QStringLiteral(
        " FOR EACH ROW WHEN NEW.\"日\" IS NOT jet_normdate(NEW.\"日\") OR NEW.\"可\" IS NOT jet_normbool(NEW.\"可\") BEGIN UPDATE \"%1\" "
        "SET \"日\" = jet_normdate(\"日\"), \"可\" = jet_normbool(\"可\") WHERE rowid = NEW.rowid; END").arg(t);
    // There are two triggers: __jet_ni_ fires after an insert, and __jet_nu_ after an update of 日
    // or 可. Both names carry the table name after the prefix, so each prefix counts one.
    const QString sql = QStringLiteral("CREATE TRIGGER \"__jet_ni_%1\" AFTER INSERT ON \"%1\"").arg(t) + body +
                        QStringLiteral("; CREATE TRIGGER \"__jet_nu_%1\" AFTER UPDATE OF \"日\", \"可\" ON \"%1\"").arg(t) + body +
                        QLatin1Char(';');
    ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// SetUp makes three tables. 記録 is the target of every write. 一行 holds one row with n = 1 and
// serves as a Select … From source. 元 holds dates and yes/no values as text, to be converted when
// copied.
class JetStoredFormTest : public JetDbTest {
protected:
    JetStoredFormTest() : JetDbTest(QStringLiteral("c:\\db\\s.mdb")) {}
    void SetUp() override {
        JetDbTest::SetUp();
        if (HasFatalFailure()) return;
        cn_.Execute(QStringLiteral("Create Table 記録 (ID Long Primary Key, 日 DateTime, 可 YesNo)"));
        cn_.Execute(QStringLiteral("Create Table 一行 (n Long)"));
        cn_.Execute(QStringLiteral("Insert Into 一行 Values (1)"));
        cn_.Execute(QStringLiteral("Create Table 元 (ID Long, 日 Text(30), 可 Text(10))"));
    }
    // Date and YesNo read row id's cell straight from the file, so the stored form itself is
    // checked, not the engine's reading of it.
    QString Date(int id) { return StoredCell(path_, QStringLiteral("SELECT \"日\" FROM \"記録\" WHERE \"ID\" = %1").arg(id)); }
    QString YesNo(int id) { return StoredCell(path_, QStringLiteral("SELECT \"可\" FROM \"記録\" WHERE \"ID\" = %1").arg(id)); }
};

// The writers of a statement text: each form as a literal of Access SQL.
TEST_F(JetStoredFormTest, StatementsStoreTheOneFormOfEachValue) {
    struct Form { const char* literal; const char* stored; };
    // Every date form here is either 2024-04-01 or Null. The serial 45383 gives midnight and
    // '45383.5' gives noon. An empty text is stored as null.
    const Form dates[] = {
        {"#2024/4/1#", "text:2024-04-01 00:00:00"},       {"'2024/4/1 8:05'", "text:2024-04-01 08:05:00"},
        {"'2024-04-01 08:05:00'", "text:2024-04-01 08:05:00"}, {"'4/1/2024'", "text:2024-04-01 00:00:00"},
        {"45383", "text:2024-04-01 00:00:00"},            {"'45383.5'", "text:2024-04-01 12:00:00"},
        {"Null", "null"},                                  {"''", "null"},
    };
    // Any nonzero number, or a text meaning yes, is stored as -1. Null is stored as integer 0, not
    // as null.
    const Form bools[] = {
        {"True", "integer:-1"}, {"False", "integer:0"}, {"5", "integer:-1"},   {"0", "integer:0"},  {"'Yes'", "integer:-1"},
        {"'off'", "integer:0"}, {"Null", "integer:0"}, {"-1", "integer:-1"}, {"'2'", "integer:-1"}, {"1.5", "integer:-1"},
    };
    // %1 the row's ID, %2 the date, %3 the yes/no value
    const char* writers[] = {
        "Insert Into 記録 (ID, 日, 可) Values (%1, %2, %3)",
        "Insert Into 記録 Values (%1, %2, %3)",
        "Insert Into 記録 (ID, 日, 可) Select %1, %2, %3",
        "Insert Into 記録 (ID, 日, 可) Select %1, %2, %3 From 一行",
        "Insert Into 記録 (ID, 日, 可) Select %1, IIf(n = 1, %2, Null), IIf(n = 1, %3, Null) From 一行",
        "Insert Into 記録 (可, 日, ID) Select Distinct %3, %2, %1 From 一行",
        "Update 記録 Set 日 = %2, 可 = %3 Where ID = %1",
        "Update 記録 Set 日 = IIf(ID > 0, %2, Null), 可 = IIf(ID > 0, %3, Null) Where ID = %1",
    };
    // Each pair of writer and k gets a new id. For the Update writers, that row is first inserted
    // with only its ID.
    int id = 0;
    for (const char* w : writers) {
        const QString writer = QString::fromUtf8(w);
        const bool update = writer.startsWith(QLatin1String("Update"));
        // k runs to 10, the larger of the two table sizes, and the date index wraps. For example,
        // k = 8 pairs dates[0] with bools[8]. Eight writers times ten pairs gives ids 1 to 80.
        for (size_t k = 0; k < std::max(std::size(dates), std::size(bools)); ++k) {
            const Form& d = dates[k % std::size(dates)];
            const Form& b = bools[k % std::size(bools)];
            ++id;
            if (update) cn_.Execute(QStringLiteral("Insert Into 記録 (ID) Values (%1)").arg(id));
            // arg(id) fills %1. The two-string arg then fills %2 and %3 in one pass.
            const QString sql = writer.arg(id).arg(QString::fromUtf8(d.literal), QString::fromUtf8(b.literal));
            SCOPED_TRACE(sql.toStdString());
            // Each writer must report exactly one row. The 一行 sources yield one row each.
            EXPECT_EQ(cn_.Execute(sql), 1);
            EXPECT_EQ(Date(id), QString::fromUtf8(d.stored));
            EXPECT_EQ(YesNo(id), QString::fromUtf8(b.stored));
        }
    }
    // rows of another table, their texts converted as they are written, "*" included
    cn_.Execute(QStringLiteral("Insert Into 元 Values (900, '2024/4/1 8:05', 'Yes')"));
    cn_.Execute(QStringLiteral("Insert Into 元 Values (901, '', 'No')"));
    EXPECT_EQ(cn_.Execute(QStringLiteral("Insert Into 記録 Select * From 元")), 2);
    EXPECT_EQ(cn_.DaoExecute(QStringLiteral("Insert Into 記録 (ID, 日, 可) Select ID + 10, 日, 可 From 元")), 2);
    EXPECT_EQ(Date(900), QStringLiteral("text:2024-04-01 08:05:00"));
    EXPECT_EQ(YesNo(900), QStringLiteral("integer:-1"));
    EXPECT_EQ(Date(911), QStringLiteral("null"));
    EXPECT_EQ(YesNo(911), QStringLiteral("integer:0"));
    // a value that is no date or yes/no is refused by every writer, and nothing is written
    for (const char* bad : {"Insert Into 記録 (ID, 日) Values (990, 'not a date')", "Insert Into 記録 (ID, 可) Select 991, 'maybe'",
                            "Update 記録 Set 日 = 'x' & ID Where ID = 1", "Insert Into 記録 (ID, 日) Values (992, 99999999)"}) {
        EXPECT_EQ(ErrorNumber([&] { cn_.Execute(QString::fromUtf8(bad)); }), 3421) << bad;
    }
    // Row 1 came from the first writer at k = 0. It still holds that date, so the refused Update
    // wrote nothing, and the count shows IDs 990 to 992 were not written.
    EXPECT_EQ(Date(1), QStringLiteral("text:2024-04-01 00:00:00"));
    EXPECT_EQ(StoredCell(path_, QStringLiteral("SELECT count(*) FROM \"記録\" WHERE \"ID\" >= 990")), QStringLiteral("integer:0"));
    // Select … Into keeps the stored forms
    cn_.Execute(QStringLiteral("Select ID, 日, 可 Into 写 From 記録 Where ID = 2"));
    EXPECT_EQ(StoredCell(path_, QStringLiteral("SELECT \"日\" || '/' || \"可\" FROM \"写\"")), QStringLiteral("text:2024-04-01 08:05:00/0"));
    // The forms above were stored with no __jet_ni_ trigger on any table.
    EXPECT_EQ(Triggers(path_, "__jet_ni_"), 0);   // no table carries a trigger for this
}

// The writers of values: parameters, a recordset's AddNew and Edit, and through a link.
TEST_F(JetStoredFormTest, ParametersRecordsetsAndLinksStoreTheOneForm) {
    struct Form { Value date; const char* storedDate; Value yes; const char* storedYes; };
    // These are typed Values rather than SQL literals. They include a QDateTime, the serials 45383
    // and 45383.25 (06:00), and a text of blanks stored as null.
    const Form forms[] = {
        {Value(QStringLiteral("2024/4/1 8:05")), "text:2024-04-01 08:05:00", Value(true), "integer:-1"},
        {Value(QDateTime(QDate(2024, 4, 1), QTime(9, 0))), "text:2024-04-01 09:00:00", Value(false), "integer:0"},
        {Value(45383), "text:2024-04-01 00:00:00", Value(5), "integer:-1"},
        {Value(45383.25), "text:2024-04-01 06:00:00", Value(QStringLiteral("Yes")), "integer:-1"},
        {Value(QStringLiteral("  ")), "null", Value(QStringLiteral("0")), "integer:0"},
        {Value::null(), "null", Value::null(), "integer:0"},
    };
    // linked is a second Connection, on other.mdb, whose リンク points back at path_. Rows written
    // through it land in 記録, where Date and YesNo read them.
    const QString other = QStringLiteral("c:\\db\\other.mdb");
    CreateDatabase(other);
    Connection linked;
    linked.OpenPath(other);
    linked.CreateLink(QStringLiteral("リンク"), QStringLiteral("MS Access;DATABASE=") + path_ + QLatin1Char(';'), QStringLiteral("記録"));
    // Six rows are written per form, each under a fresh id from ++id, so ids run from 1 to 36.
    int id = 0;
    for (const Form& f : forms) {
        SCOPED_TRACE(f.storedDate);
        // parameters of an Insert and of an Update
        cn_.Execute(QStringLiteral("Insert Into 記録 (ID, 日, 可) Values (?, ?, ?)"), {{QString(), Value(++id)}, {QString(), f.date}, {QString(), f.yes}});
        EXPECT_EQ(Date(id), QString::fromUtf8(f.storedDate));
        EXPECT_EQ(YesNo(id), QString::fromUtf8(f.storedYes));
        cn_.Execute(QStringLiteral("Insert Into 記録 (ID) Values (%1)").arg(++id));
        cn_.Execute(QStringLiteral("Update 記録 Set 日 = ?, 可 = ? Where ID = ?"), {{QString(), f.date}, {QString(), f.yes}, {QString(), Value(id)}});
        EXPECT_EQ(Date(id), QString::fromUtf8(f.storedDate));
        EXPECT_EQ(YesNo(id), QString::fromUtf8(f.storedYes));
        // a recordset: AddNew, then Edit of another row
        auto rs = cn_.OpenRecordset(QStringLiteral("Select * From 記録 Where ID < 0"), adOpenKeyset, adLockOptimistic);
        rs->AddNew();
        rs->SetField(QStringLiteral("ID"), Value(++id));
        rs->SetField(QStringLiteral("日"), f.date);
        rs->SetField(QStringLiteral("可"), f.yes);
        rs->Update();
        EXPECT_EQ(Date(id), QString::fromUtf8(f.storedDate));
        EXPECT_EQ(YesNo(id), QString::fromUtf8(f.storedYes));
        cn_.Execute(QStringLiteral("Insert Into 記録 (ID) Values (%1)").arg(++id));
        // rs is reopened on the row just inserted, so that Edit changes an existing row.
        rs = cn_.OpenRecordset(QStringLiteral("Select * From 記録 Where ID = %1").arg(id), adOpenKeyset, adLockOptimistic);
        rs->Edit();
        rs->SetField(QStringLiteral("日"), f.date);
        rs->SetField(QStringLiteral("可"), f.yes);
        rs->Update();
        EXPECT_EQ(Date(id), QString::fromUtf8(f.storedDate));
        EXPECT_EQ(YesNo(id), QString::fromUtf8(f.storedYes));
        // through a link, by statement and by recordset
        linked.Execute(QStringLiteral("Insert Into リンク (ID, 日, 可) Values (?, ?, ?)"), {{QString(), Value(++id)}, {QString(), f.date}, {QString(), f.yes}});
        EXPECT_EQ(Date(id), QString::fromUtf8(f.storedDate));
        EXPECT_EQ(YesNo(id), QString::fromUtf8(f.storedYes));
        auto lr = linked.OpenRecordset(QStringLiteral("リンク"), adOpenKeyset, adLockOptimistic);
        lr->AddNew();
        lr->SetField(QStringLiteral("ID"), Value(++id));
        lr->SetField(QStringLiteral("日"), f.date);
        lr->SetField(QStringLiteral("可"), f.yes);
        lr->Update();
        EXPECT_EQ(Date(id), QString::fromUtf8(f.storedDate));
        EXPECT_EQ(YesNo(id), QString::fromUtf8(f.storedYes));
    }
    // a value that cannot be stored: 3421, and the edit stays pending
    auto rs = cn_.OpenRecordset(QStringLiteral("記録"), adOpenKeyset, adLockOptimistic);
    rs->AddNew();
    rs->SetField(QStringLiteral("ID"), Value(999));
    rs->SetField(QStringLiteral("日"), Value(QStringLiteral("not a date")));
    // The refused AddNew stays pending. Setting 日 to '2024/5/1' then lets the same row be written
    // as 999.
    EXPECT_EQ(ErrorNumber([&] { rs->Update(); }), 3421);
    rs->SetField(QStringLiteral("日"), Value(QStringLiteral("2024/5/1")));
    rs->Update();
    EXPECT_EQ(Date(999), QStringLiteral("text:2024-05-01 00:00:00"));
    // 'maybe' given as a parameter for the yes/no column is refused with the same 3421.
    EXPECT_EQ(ErrorNumber([&] { cn_.Execute(QStringLiteral("Update 記録 Set 可 = ? Where ID = 1"), {{QString(), Value(QStringLiteral("maybe"))}}); }),
              3421);
}

// A file whose tables carry the triggers of earlier versions loses them when it is opened,
// directly or as the file of a link, and its values keep the one form.
TEST_F(JetStoredFormTest, TriggersOfEarlierVersionsGoWhenAFileIsOpened) {
    // Row 1 is written first. The connection is then closed so that AddEarlierTriggers can write
    // to the file directly.
    cn_.Execute(QStringLiteral("Insert Into 記録 (ID, 日, 可) Values (1, #2024/4/1#, True)"));
    cn_.Close();
    AddEarlierTriggers(path_, "記録");
    // Both triggers must exist before reopening. Only then do the zero counts after OpenPath show
    // that the opening removed them.
    ASSERT_EQ(Triggers(path_, "__jet_ni_"), 1);
    ASSERT_EQ(Triggers(path_, "__jet_nu_"), 1);
    cn_.OpenPath(path_);
    EXPECT_EQ(Triggers(path_, "__jet_ni_"), 0);
    EXPECT_EQ(Triggers(path_, "__jet_nu_"), 0);
    cn_.Execute(QStringLiteral("Insert Into 記録 (ID, 日, 可) Values (2, '2024/4/2 10:00', 'Yes')"));
    // 45383 gives 2024-04-01 and 7 gives -1, with the triggers gone.
    cn_.Execute(QStringLiteral("Update 記録 Set 日 = 45383, 可 = 7 Where ID = 1"));
    EXPECT_EQ(Date(1), QStringLiteral("text:2024-04-01 00:00:00"));
    EXPECT_EQ(YesNo(1), QStringLiteral("integer:-1"));
    EXPECT_EQ(Date(2), QStringLiteral("text:2024-04-02 10:00:00"));
    EXPECT_EQ(YesNo(2), QStringLiteral("integer:-1"));
    cn_.Close();

    // the file of a link: its triggers go when the linking database is opened
    const QString other = QStringLiteral("c:\\db\\other.mdb");
    // path_ gets the triggers again while closed. The link is made in its own scope before that,
    // so the removal checked below can only come from opening other.mdb afterwards.
    CreateDatabase(other);
    {
        Connection linked;
        linked.OpenPath(other);
        linked.CreateLink(QStringLiteral("リンク"), QStringLiteral("MS Access;DATABASE=") + path_ + QLatin1Char(';'), QStringLiteral("記録"));
    }
    AddEarlierTriggers(path_, "記録");
    Connection linked;
    linked.OpenPath(other);
    EXPECT_EQ(Triggers(path_, "__jet_ni_"), 0);
    // '4/3/2024' is read month first as 2024-04-03, and 'off' is stored as 0.
    linked.Execute(QStringLiteral("Insert Into リンク (ID, 日, 可) Values (3, '4/3/2024', 'off')"));
    EXPECT_EQ(Date(3), QStringLiteral("text:2024-04-03 00:00:00"));
    EXPECT_EQ(YesNo(3), QStringLiteral("integer:0"));
}

} // namespace
