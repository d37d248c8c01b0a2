// Column types, the stored date form, quoting and the Jet error texts.
#include "platform/jet/JetInternal.h"

#include <sqlite3.h>

#include <QHash>
#include <QRegularExpression>
#include <cerrno>
#include <cmath>

namespace plat::jet::detail {

// True for names with the prefix of the constraints and triggers made in this file ("__jet_") or
// with SQLite's reserved prefix, in any letter case.
bool IsSystemName(const QString& name) {
    return name.startsWith(QLatin1String("__jet_"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive);
}

// Doubles each double quote and wraps the result in double quotes, so a"b becomes "a""b" and any
// name, a keyword included, can stand as an identifier.
QString Quote(const QString& identifier) {
    QString s = identifier;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// Builds a single-quoted SQL literal with each single quote doubled, so it's becomes 'it''s'; the
// text a, code 1, b becomes 'a' || char(1) || 'b'.
QString QuoteText(const QString& text) {
    // Control characters (other than tab, CR and LF) go in through char(): the translated
    // text then never holds the bytes the engine uses as markers.
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('\'');
    bool open = true;
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 && u != '\t' && u != '\r' && u != '\n') {
            // Closing the current literal and opening a new one after char() splices the character
            // in by concatenation; a control character at the start leaves an empty '' before it,
            // which adds nothing.
            if (open) out += QLatin1Char('\'');
            out += QStringLiteral(" || char(%1) || '").arg(u);
            open = true;
            continue;
        }
        if (c == QLatin1Char('\'')) out += QLatin1Char('\'');
        out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

// ---- types -------------------------------------------------------------------------------

QString DeclaredType(const ColumnDef& c) {
    // Maps each column type to the declared type written into CREATE TABLE; TypeFromDeclared reads
    // these texts back, so a change here needs the matching branch there.
    switch (c.type) {
    case ColType::Text: {
        // A text longer than the column is refused (3163); a DAO statement without
        // dbFailOnError passes over such a row (a check, unlike an error, is ignored there).
        const int size = c.size > 0 && c.size <= 255 ? c.size : 255;
        // The check is named "__jet_len" so that FromSqlite can recognize its failure message and
        // report 3163; length() counts the characters of a text value.
        return QStringLiteral("TEXT(%1) COLLATE JAPANESE CONSTRAINT \"__jet_len\" CHECK (length(%2) <= %1)").arg(size).arg(Quote(c.name));
    }
    case ColType::Memo: return QStringLiteral("LONGTEXT COLLATE JAPANESE");
    case ColType::Byte: return QStringLiteral("TINYINT");
    case ColType::Integer: return QStringLiteral("SMALLINT");
    case ColType::Long: return QStringLiteral("LONG INTEGER");
    case ColType::Single: return QStringLiteral("SINGLE REAL");
    case ColType::Double: return QStringLiteral("DOUBLE");
    case ColType::Currency: return QStringLiteral("CURRENCY");
    case ColType::DateTime: return QStringLiteral("DATETIME");
    case ColType::YesNo: return QStringLiteral("YESNO DEFAULT 0");
    // The counter becomes SQLite's rowid alias, and AUTOINCREMENT keeps the numbers of deleted
    // rows from being handed out again.
    case ColType::Counter: return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case ColType::Binary: return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

ColType TypeFromDeclared(const QString& declared, int* size) {
    // The text is trimmed and upper-cased first, so every test below ignores case; the order of
    // the tests matters because several of them test prefixes or substrings.
    const QString t = declared.trimmed().toUpper();
    if (size) *size = 0;
    // Anchored only at the start, so "TEXT(50) COLLATE JAPANESE CONSTRAINT ..." as written by
    // DeclaredType still matches, with 50 as the size.
    static const QRegularExpression text(QStringLiteral("^(TEXT|VARCHAR|CHAR|NVARCHAR|NCHAR)\\s*\\(\\s*(\\d+)\\s*\\)"));
    const auto m = text.match(t);
    if (m.hasMatch()) {
        if (size) *size = m.captured(2).toInt();
        return ColType::Text;
    }
    // A counter ("INTEGER PRIMARY KEY AUTOINCREMENT") or a Long key that is the rowid: readers
    // that know the column tell them apart (ColumnTypeOf); alone it reads as a counter.
    if (t == "INTEGER") return ColType::Counter;
    // Tested before the "LONG" prefix below, which LONGTEXT would also match.
    if (t.startsWith("LONGTEXT") || t.startsWith("MEMO") || t == "TEXT" || t == "CLOB") return ColType::Memo;
    if (t.startsWith("TINYINT") || t == "BYTE") return ColType::Byte;
    if (t.startsWith("SMALLINT") || t == "SHORT") return ColType::Integer;
    // Any remaining type containing INT, such as BIGINT, is taken as Long; TINYINT and SMALLINT
    // were taken above.
    if (t.startsWith("LONG") || t == "INT" || t.contains("INT")) return ColType::Long;
    if (t.startsWith("SINGLE") || t == "FLOAT4") return ColType::Single;
    if (t.startsWith("DOUBLE") || t == "REAL" || t == "FLOAT") return ColType::Double;
    if (t.startsWith("CURRENCY") || t == "MONEY") return ColType::Currency;
    if (t.startsWith("DATETIME") || t == "DATE") return ColType::DateTime;
    if (t.startsWith("YESNO") || t == "BIT" || t == "BOOLEAN") return ColType::YesNo;
    if (t.startsWith("BLOB") || t.isEmpty()) return ColType::Binary;
    // A character type without a size, such as VARCHAR alone, becomes Text of the largest size,
    // 255.
    if (t.contains("CHAR") || t.contains("TEXT")) {
        if (size) *size = 255;
        return ColType::Text;
    }
    // Any other declared type falls back to Double.
    return ColType::Double;
}

ColType ColumnTypeOf(sqlite3* db, const char* schema, const char* table, const char* column, const QString& decl, int* size,
                     bool* rowidKey) {
    if (rowidKey) *rowidKey = false;
    const ColType type = TypeFromDeclared(decl, size);
    // Only the counter case needs the table metadata; every other type, and a call without table
    // and column names, returns the parsed type as it is.
    if (type != ColType::Counter || !table || !column) return type;
    int primary = 0, autoinc = 0;
    if (sqlite3_table_column_metadata(db, schema, table, column, nullptr, nullptr, nullptr, &primary, &autoinc) != SQLITE_OK)
        return type;
    // An AUTOINCREMENT column, or an INTEGER column that isn't a key, is a Counter; a key declared
    // INTEGER without AUTOINCREMENT is the Long rowid key that CreateTableSql writes, so it reads
    // back as Long with *rowidKey set.
    if (autoinc || !primary) return ColType::Counter;
    if (rowidKey) *rowidKey = true;
    return ColType::Long;
}

QString CreateTableSql(const QString& qualifiedName, const std::vector<ColumnDef>& cols, const QStringList& primaryKey,
                       const std::vector<QStringList>& uniques) {
    // The key is the given list plus every column marked primaryKey, with names compared without
    // case and none added twice.
    QStringList pk = primaryKey;
    QString counter;
    for (const auto& c : cols) {
        if (c.type == ColType::Counter) {
            // One counter per table: each is SQLite's single rowid alias, so a second one throws
            // error 3000.
            if (!counter.isEmpty()) throw MakeError(3000, QStringLiteral("counter"));
            counter = c.name;
        }
        if (c.primaryKey && !pk.contains(c.name, Qt::CaseInsensitive)) pk << c.name;
    }
    // Every column of the key refuses a Null (3058), as Jet's keys do; SQLite lets a key of
    // any other kind than the rowid hold one.
    QStringList keyColumns = pk;
    // Example: counter ID and key Code give "ID" INTEGER PRIMARY KEY AUTOINCREMENT plus UNIQUE
    // ("Code"); a key of ID alone adds nothing.
    std::vector<QStringList> uniq = uniques;
    // The counter is the rowid key; another key beside it is kept as a unique constraint.
    if (!counter.isEmpty() && !pk.isEmpty() && !(pk.size() == 1 && pk[0].compare(counter, Qt::CaseInsensitive) == 0))
        uniq.push_back(pk);
    // keyColumns was copied before this, so the Null checks below still cover the columns of a key
    // moved into a unique constraint; the counter's own declared type already carries PRIMARY KEY.
    if (!counter.isEmpty()) pk.clear();
    // A key of one Long column is the rowid itself (declared exactly INTEGER): one b-tree, not
    // a table and an index beside it. The writers refuse a Null for it (jet_key()).
    QString rowidKey;
    // Example: a key of the Long column OrderNo alone sets rowidKey; a key of two columns, or of
    // one Text column, leaves it empty.
    if (pk.size() == 1)
        for (const auto& c : cols)
            if (c.type == ColType::Long && c.name.compare(pk[0], Qt::CaseInsensitive) == 0) rowidKey = c.name;
    QStringList parts;
    // The rowid key is declared exactly INTEGER, which with the PRIMARY KEY clause below makes it
    // the rowid alias; the smallest 64-bit integer in its check is written as a subtraction
    // because 9223372036854775808 doesn't fit a signed 64-bit integer.
    for (const auto& c : cols) {
        // The check refuses the value a Null key is written as where its row is to be passed
        // over (kPassedOverKey: DAO without dbFailOnError), so "OR IGNORE" passes over it.
        QString p = Quote(c.name) + QLatin1Char(' ') +
                    (!rowidKey.isEmpty() && c.name == rowidKey
                         ? QStringLiteral("INTEGER CONSTRAINT \"__jet_key\" CHECK (%1 <> -9223372036854775807 - 1)").arg(Quote(c.name))
                         : DeclaredType(c));
        // Counter and YesNo columns get no NOT NULL: SQLite gives the rowid a value and YesNo
        // defaults to 0.
        if (c.required && c.type != ColType::Counter && c.type != ColType::YesNo) p += QStringLiteral(" NOT NULL");
        // Every other key column gets a named Null check, which FromSqlite turns into 3058; the
        // counter and the rowid key have their own handling and are left out.
        if (c.type != ColType::Counter && c.name != rowidKey && keyColumns.contains(c.name, Qt::CaseInsensitive))
            p += QStringLiteral(" CONSTRAINT \"__jet_nullkey\" CHECK (%1 IS NOT NULL)").arg(Quote(c.name));
        parts << p;
    }
    auto list = [](const QStringList& names) {
        QStringList q;
        for (const auto& n : names) q << Quote(n);
        return q.join(QStringLiteral(", "));
    };
    // Example: columns A and B with key A, B give CREATE TABLE name ("A" ..., "B" ..., PRIMARY KEY
    // ("A", "B")).
    if (!pk.isEmpty()) parts << QStringLiteral("PRIMARY KEY (") + list(pk) + QLatin1Char(')');
    for (const auto& u : uniq) parts << QStringLiteral("UNIQUE (") + list(u) + QLatin1Char(')');
    return QStringLiteral("CREATE TABLE ") + qualifiedName + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

QStringList TableTriggerSql(const QString& schema, const QString& table, const std::vector<ColumnDef>& cols,
                            bool lengthTriggers) {
    // The schema qualifier goes on the trigger names; the table in ON is named without it.
    const QString s = schema.isEmpty() ? QString() : Quote(schema) + QLatin1Char('.');
    // All four triggers are dropped on every call, so a call with lengthTriggers false leaves the
    // table without length triggers, and a later call with true rebuilds them.
    QStringList out;
    // __jet_ni_/__jet_nu_: the stored-form triggers of earlier versions, run for every row.
    out << QStringLiteral("DROP TRIGGER IF EXISTS %1%2").arg(s, Quote(QStringLiteral("__jet_ni_") + table))
        << QStringLiteral("DROP TRIGGER IF EXISTS %1%2").arg(s, Quote(QStringLiteral("__jet_nu_") + table))
        << QStringLiteral("DROP TRIGGER IF EXISTS %1%2").arg(s, Quote(QStringLiteral("__jet_li_") + table))
        << QStringLiteral("DROP TRIGGER IF EXISTS %1%2").arg(s, Quote(QStringLiteral("__jet_lu_") + table));
    // A text longer than its column's size is refused (3163), or passed over where a DAO
    // statement without dbFailOnError runs (jet_refusing()).
    QStringList tooLong, texts;
    for (const auto& c : cols) {
        // Without lengthTriggers no column is collected, so only the drop statements are returned.
        if (c.type != ColType::Text || !lengthTriggers) continue;
        const int size = c.size > 0 && c.size <= 255 ? c.size : 255;
        // Example: Name of size 50 and Code of size 0 give length(NEW."Name") > 50 OR
        // length(NEW."Code") > 255.
        tooLong << QStringLiteral("length(NEW.%1) > %2").arg(Quote(c.name)).arg(size);
        texts << Quote(c.name);
    }
    if (!tooLong.isEmpty()) {
        // RAISE(ABORT, 'jet:3163') yields a message that FromSqlite's jet: pattern turns into
        // error 3163; when jet_refusing() is true, RAISE(IGNORE) skips the row instead.
        const QString check = QStringLiteral(" FOR EACH ROW WHEN %1 BEGIN SELECT CASE WHEN jet_refusing() THEN RAISE(IGNORE) "
                                             "ELSE RAISE(ABORT, 'jet:3163') END; END")
                                  .arg(tooLong.join(QStringLiteral(" OR ")));
        out << QStringLiteral("CREATE TRIGGER %1%2 BEFORE INSERT ON %3").arg(s, Quote(QStringLiteral("__jet_li_") + table), Quote(table)) + check;
        // The update trigger fires only when one of the Text columns is among those set, so
        // updates of other columns don't test any lengths.
        out << QStringLiteral("CREATE TRIGGER %1%2 BEFORE UPDATE OF %3 ON %4")
                       .arg(s, Quote(QStringLiteral("__jet_lu_") + table), texts.join(QStringLiteral(", ")), Quote(table)) + check;
    }
    return out;
}

QStringList KeyTriggerSql(const QString& schema, const QString& table, const QStringList& keyColumns) {
    // A table without key columns gets no triggers.
    if (keyColumns.isEmpty()) return {};
    const QString s = schema.isEmpty() ? QString() : Quote(schema) + QLatin1Char('.');
    QStringList isNull, quoted;
    for (const QString& k : keyColumns) {
        // One IS NULL test per key column, joined with OR: a Null in any column of the key fires
        // the check.
        isNull << QStringLiteral("NEW.%1 IS NULL").arg(Quote(k));
        quoted << Quote(k);
    }
    const QString check = QStringLiteral(" FOR EACH ROW WHEN %1 BEGIN SELECT CASE WHEN jet_refusing() THEN RAISE(IGNORE) "
                                         "ELSE RAISE(ABORT, 'jet:3058') END; END")
                              .arg(isNull.join(QStringLiteral(" OR ")));
    // IF NOT EXISTS lets these statements run again on a table that already has the triggers; the
    // triggers abort with 'jet:3058' or skip the row, as the length triggers do.
    return {QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1%2 BEFORE INSERT ON %3")
                    .arg(s, Quote(QStringLiteral("__jet_ki_") + table), Quote(table)) + check,
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1%2 BEFORE UPDATE OF %3 ON %4")
                    .arg(s, Quote(QStringLiteral("__jet_ku_") + table), quoted.join(QStringLiteral(", ")), Quote(table)) + check};
}

// ---- dates -------------------------------------------------------------------------------

namespace {
// Day zero of the serial numbers read and written by SerialToDate and DateToSerial, and the date
// that ParseParts gives a time that comes alone.
const QDate kSerialBase(1899, 12, 30);
}

// Declared here because DateToCanonical uses it before its definition below.
QString CanonicalText(int y, int mo, int d, int h, int mi, int sec);

QString DateToCanonical(const QDateTime& d) {
    const QDate dt = d.date();
    const QTime tm = d.time();
    // CanonicalText writes exactly four year digits, so years outside 0 to 9999 go through
    // asprintf instead; milliseconds are dropped in both cases.
    if (dt.year() < 0 || dt.year() > 9999)
        return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", dt.year(), dt.month(), dt.day(), tm.hour(), tm.minute(),
                                 tm.second());
    return CanonicalText(dt.year(), dt.month(), dt.day(), tm.hour(), tm.minute(), tm.second());
}

bool LooksCanonical(const QString& s) {
    // Tests the shape only: a month of 13 passes here and is refused by the QDate check in
    // CanonicalToDate.
    if (s.size() != 19) return false;
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    if (p[4] != u'-' || p[7] != u'-' || p[10] != u' ' || p[13] != u':' || p[16] != u':') return false;
    // "yyyy-mm-dd hh:nn:ss": every other place a digit
    auto digit = [p](int i) -> unsigned { return static_cast<unsigned>(p[i] - u'0') <= 9u ? 1u : 0u; };
    // Subtracting '0' as unsigned turns any character below '0' into a large number, so one
    // comparison tests both bounds; the bitwise AND needs all 14 results to be 1.
    return (digit(0) & digit(1) & digit(2) & digit(3) & digit(5) & digit(6) & digit(8) & digit(9) & digit(11) & digit(12) &
            digit(14) & digit(15) & digit(17) & digit(18)) != 0u;
}

bool CanonicalToDate(const QString& s, QDateTime* out) {
    if (!LooksCanonical(s)) return false;
    // A local date and time costs a time zone lookup each; columns repeat their dates, so the
    // last ones made are kept (per thread, by the text's hash).
    struct Slot {
        QString text;
        QDateTime date;
    };
    // 64 slots chosen by hash; a new text that lands on an occupied slot replaces its entry, and
    // being thread_local, the slots need no lock.
    thread_local Slot recent[64];
    Slot& slot = recent[qHash(s) % 64];
    if (slot.text == s) {
        *out = slot.date;
        return true;
    }
    auto num = [&](int from, int len) {
        int v = 0;
        // Only digits reach this point, since LooksCanonical has passed.
        for (int i = from; i < from + len; ++i) v = v * 10 + (s[i].unicode() - '0');
        return v;
    };
    const QDate d(num(0, 4), num(5, 2), num(8, 2));
    const QTime t(num(11, 2), num(14, 2), num(17, 2));
    // An invalid value such as hour 25 returns false without touching the slot or *out.
    if (!d.isValid() || !t.isValid()) return false;
    *out = QDateTime(d, t);
    slot.text = s;
    slot.date = *out;
    return true;
}

namespace {
bool ParseParts(const QString& in, QDate* outDate, QTime* outTime) {
    const QString s = in.trimmed();
    if (s.isEmpty()) return false;
    // Groups 1, 3 and 4 are the date numbers, with \2 forcing the second separator to match the
    // first; 5 to 7 are hour, minute and an optional second, and 8 is AM or PM. The date and the
    // time are each optional.
    static const QRegularExpression re(QStringLiteral(
        "^(?:(\\d{1,4})([/\\-.])(\\d{1,2})(?:\\2(\\d{1,4}))?)?\\s*(?:(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*([AaPp][Mm])?)?$"));
    const auto m = re.match(s);
    if (!m.hasMatch()) return false;
    // A time that comes alone stays on serial day zero.
    QDate date = kSerialBase;
    if (!m.captured(1).isEmpty() && m.captured(4).isEmpty()) {
        // month and day alone ("4/1"): that day of this year, as Access reads it
        if (m.captured(1).size() > 2 || m.captured(2) == QLatin1String(".")) return false;
        date = QDate(QDate::currentDate().year(), m.captured(1).toInt(), m.captured(3).toInt());
        if (!date.isValid()) return false;
    } else if (!m.captured(1).isEmpty()) {
        const QString a = m.captured(1), c = m.captured(4);
        int y, mo, d;
        // A first number of three or four digits is read as year, month, day; otherwise a third
        // number of three or four digits is read as month, day, year. Two short outer numbers
        // leave the year unclear and are refused, as are years below 100.
        if (a.size() >= 3) { y = a.toInt(); mo = m.captured(3).toInt(); d = c.toInt(); if (c.size() > 2) return false; }
        else if (c.size() >= 3) { mo = a.toInt(); d = m.captured(3).toInt(); y = c.toInt(); }
        else return false;
        date = QDate(y, mo, d);
        if (!date.isValid() || y < 100) return false;
    } else if (m.captured(5).isEmpty()) {
        return false;
    }
    QTime time(0, 0, 0);
    if (!m.captured(5).isEmpty()) {
        int h = m.captured(5).toInt();
        const QString ampm = m.captured(8).toUpper();
        if (!ampm.isEmpty()) {
            // With AM or PM the hour must be 1 to 12: 12 AM becomes 0, 1 PM becomes 13, and 12 PM
            // stays 12. Without them QTime checks a 24-hour value.
            if (h < 1 || h > 12) return false;
            if (ampm == QLatin1String("PM") && h != 12) h += 12;
            if (ampm == QLatin1String("AM") && h == 12) h = 0;
        }
        time = QTime(h, m.captured(6).toInt(), m.captured(7).isEmpty() ? 0 : m.captured(7).toInt());
        if (!time.isValid()) return false;
    }
    *outDate = date;
    *outTime = time;
    return true;
}
} // namespace

bool ParseJetDate(const QString& in, QDateTime* out) {
    // The canonical form goes first, through the cached reader; anything else goes to the general
    // pattern.
    if (CanonicalToDate(in, out)) return true;
    QDate d;
    QTime t;
    if (!ParseParts(in, &d, &t)) return false;
    *out = QDateTime(d, t);
    return true;
}

// The canonical text of a date and time (years of four digits).
QString CanonicalText(int y, int mo, int d, int h, int mi, int sec) {
    // Precondition: y from 0 to 9999 and each other part from 0 to 99, since each pair is written
    // as two digits. Example: y 987 writes two(9) and then two(87), giving "0987".
    QString out(19, Qt::Uninitialized);
    QChar* p = out.data();
    auto two = [&](int v) { *p++ = QLatin1Char(char('0' + v / 10)); *p++ = QLatin1Char(char('0' + v % 10)); };
    two(y / 100);
    two(y % 100);
    *p++ = QLatin1Char('-');
    two(mo);
    *p++ = QLatin1Char('-');
    two(d);
    *p++ = QLatin1Char(' ');
    two(h);
    *p++ = QLatin1Char(':');
    two(mi);
    *p++ = QLatin1Char(':');
    two(sec);
    return out;
}

namespace {

// The usual literal forms, "yyyy/m/d" ("-" or "." between) with an optional " h:nn[:ss]", read
// without the general pattern; false sends anything else to ParseParts, which reads these
// the same way.
bool ParseUsualDate(QStringView s, int* y, int* mo, int* d, int* h, int* mi, int* sec) {
    // The year needs three or four digits, so month-first forms fail here, and so does a time with
    // AM or PM; both are left to ParseParts. On false the outputs may hold partial values.
    const qsizetype n = s.size();
    qsizetype i = 0;
    // Reads at most maxDigits digits and fails if fewer than minDigits were read or if another
    // digit follows, so a five-digit year is refused rather than split.
    auto number = [&](int minDigits, int maxDigits, int* v) {
        int k = 0;
        *v = 0;
        while (i < n && k < maxDigits && s[i].unicode() >= '0' && s[i].unicode() <= '9') {
            *v = *v * 10 + (s[i].unicode() - '0');
            ++i;
            ++k;
        }
        return k >= minDigits && !(i < n && s[i].unicode() >= '0' && s[i].unicode() <= '9');
    };
    if (!number(3, 4, y) || i >= n) return false;
    const QChar sep = s[i];
    if (sep != QLatin1Char('/') && sep != QLatin1Char('-') && sep != QLatin1Char('.')) return false;
    ++i;
    // The second separator must equal the first, so "yyyy/m-d" is refused.
    if (!number(1, 2, mo) || i >= n || s[i] != sep) return false;
    ++i;
    if (!number(1, 2, d)) return false;
    *h = *mi = *sec = 0;
    if (i < n) {
        // Only spaces may separate the date from the time, and at least one is needed.
        if (s[i] != QLatin1Char(' ')) return false;
        while (i < n && s[i] == QLatin1Char(' ')) ++i;
        if (!number(1, 2, h) || i >= n || s[i] != QLatin1Char(':')) return false;
        ++i;
        if (!number(1, 2, mi)) return false;
        if (i < n) {
            if (s[i] != QLatin1Char(':')) return false;
            ++i;
            // The seconds, if given, must end the text.
            if (!number(1, 2, sec) || i < n) return false;
        }
    }
    // Day, month and time ranges are checked only here, after the whole text has been read.
    return *y >= 100 && QDate::isValid(*y, *mo, *d) && QTime::isValid(*h, *mi, *sec);
}

} // namespace

bool ParseJetDateCanonical(QStringView view, QString* canonical) {
    // the usual forms without a copy of the text
    int y, mo, dd, h, mi, sec;
    // A 19-character text skips this path because the QString overload recognizes the canonical
    // form directly and keeps its text.
    if (view.size() != 19 && ParseUsualDate(view.trimmed(), &y, &mo, &dd, &h, &mi, &sec)) {
        *canonical = CanonicalText(y, mo, dd, h, mi, sec);
        return true;
    }
    // view.toString() is a QString, so this calls the QString overload, not this function again.
    return ParseJetDateCanonical(view.toString(), canonical);
}

bool ParseJetDateCanonical(const QString& in, QString* canonical) {
    // A text in the canonical shape is kept as given once CanonicalToDate confirms its values; an
    // invalid one, such as month 13, returns false without trying the other readers.
    if (LooksCanonical(in)) {
        QDateTime check;
        if (!CanonicalToDate(in, &check)) return false;
        *canonical = in;
        return true;
    }
    int y, mo, dd, h, mi, sec;
    if (ParseUsualDate(QStringView(in).trimmed(), &y, &mo, &dd, &h, &mi, &sec)) {
        *canonical = CanonicalText(y, mo, dd, h, mi, sec);
        return true;
    }
    QDate d;
    QTime t;
    // Last comes the general pattern: month-first dates, dates without a year, times alone, and
    // AM/PM.
    if (!ParseParts(in, &d, &t)) return false;
    *canonical = CanonicalText(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
    return true;
}

QDateTime SerialToDate(double serial) {
    // The negated test also sends NaN to the null QDateTime.
    if (!(serial >= -657434 && serial < 2958466)) return QDateTime();   // outside the years 100 to 9999
    const double days = std::trunc(serial);
    // The day part is truncated toward zero and the fraction is taken as positive, so a negative
    // serial still gives a time after midnight of its day: -1.25 is the day before day zero, at
    // 06:00.
    const double frac = std::fabs(serial - days);
    qint64 secs = std::llround(frac * 86400.0);
    QDate d = kSerialBase.addDays(static_cast<qint64>(days));
    // Rounding to whole seconds can reach 86400 when the fraction is just below 1, which rolls
    // over to midnight of the next day.
    if (secs >= 86400) { d = d.addDays(1); secs -= 86400; }
    return QDateTime(d, QTime(0, 0).addSecs(static_cast<int>(secs)));
}

double DateToSerial(const QDateTime& d) {
    const double days = static_cast<double>(kSerialBase.daysTo(d.date()));
    const double frac = d.time().msecsSinceStartOfDay() / 86400000.0;
    // The inverse of SerialToDate: before day zero the time fraction is subtracted, so 06:00 on
    // the day before gives -1.25. Milliseconds are kept here, though SerialToDate rounds to
    // seconds.
    return days >= 0 ? days + frac : days - frac;
}

// ---- errors ------------------------------------------------------------------------------

Error MakeError(long number, const QString& arg, const QString& arg2) {
    // Picks the message for a Jet or VBA error number and puts arg in place of %1 where the
    // message names an object; the Error carries the number as given, whichever message is chosen.
    QString t;
    switch (number) {
    case 3010: t = QStringLiteral("テーブル '%1' は既に存在します。").arg(arg); break;
    case 3011:
        t = QStringLiteral("オブジェクト '%1' が見つかりませんでした。オブジェクトが存在していて、名前やパス名が正しいかどうかを確認してください。").arg(arg);
        break;
    case 3012: t = QStringLiteral("オブジェクト '%1' は既に存在します。").arg(arg); break;
    case 3020: t = QStringLiteral("Update または CancelUpdate を行うための Edit または AddNew がありません。"); break;
    case 3021:
        t = QStringLiteral("BOF と EOF のいずれかが True になっているか、または現在のレコードが削除されています。要求された操作には、現在のレコードが必要です。");
        break;
    case 3022:
        t = QStringLiteral("インデックス、主キー、またはリレーションシップで値が重複しているので、テーブルを変更できませんでした。");
        break;
    case 3024: t = QStringLiteral("ファイル '%1' が見つかりません。").arg(arg); break;
    case 3026: t = QStringLiteral("ディスクの空き容量が不足しています。"); break;
    case 3027: t = QStringLiteral("データベースまたはオブジェクトが読み取り専用なので、更新できません。"); break;
    case 3031: t = QStringLiteral("パスワードが不正です。"); break;
    case 3034: t = QStringLiteral("トランザクションを開始せずに、コミットまたはロールバックしようとしました。"); break;
    case 3044:
        t = QStringLiteral("'%1' は正しいパスではありません。パス名が正しいかどうか、およびファイルが存在するサーバーに接続しているかどうかを確認してください。").arg(arg);
        break;
    case 3058: t = QStringLiteral("インデックスまたは主キーには Null 値を使用できません。"); break;
    // Without an argument, the parameter count shown is 1.
    case 3061: t = QStringLiteral("パラメータが少なすぎます。%1 を指定してください。").arg(arg.isEmpty() ? QStringLiteral("1") : arg); break;
    case 3070: t = QStringLiteral("Microsoft Jet データベース エンジンは、フィールド名または式として '%1' を認識できません。").arg(arg); break;
    case 3075: t = QStringLiteral("クエリ式 '%1' の 構文エラー: 演算子がありません。").arg(arg); break;
    case 3078:
        t = QStringLiteral("入力テーブルまたはクエリ '%1' が見つかりませんでした。存在していること、名前のスペルが正しいことを確認してください。").arg(arg);
        break;
    case 3085: t = QStringLiteral("式に未定義関数 '%1' があります。").arg(arg); break;
    case 3127: t = QStringLiteral("INSERT INTO ステートメントに不明なフィールド名 '%1' が含まれています。").arg(arg); break;
    case 3129:
        t = QStringLiteral("SQL ステートメントが正しくありません。'DELETE'、'INSERT'、'PROCEDURE'、'SELECT'、または 'UPDATE' を使用してください。");
        break;
    case 3163: t = QStringLiteral("フィールドに入力したデータが大きすぎます。入力するデータの量を減らしてください。"); break;
    case 3167: t = QStringLiteral("レコードは削除されています。"); break;
    case 3170: t = QStringLiteral("インストール可能な ISAM が見つかりませんでした。"); break;
    case 3204: t = QStringLiteral("データベースは既に存在します。"); break;
    case 3251: t = QStringLiteral("オブジェクトまたはプロバイダは要求された操作を実行できません。"); break;
    case 3260:
        // arg2: the computer that holds it, where that is known.
        t = arg2.isEmpty() ? QStringLiteral("データベース '%1' はほかのユーザーが使用中のためロックされているので、更新できません。").arg(arg)
                           : QStringLiteral("コンピュータ '%1' のユーザー 'Admin' がデータベース '%2' をロックしているため、更新できませんでした。")
                                 .arg(arg2, arg);
        break;
    case 3265: t = QStringLiteral("要求された名前、または序数に対応する項目がコレクションで見つかりません。"); break;
    case 3314: t = QStringLiteral("フィールド '%1' には値が必要です。このフィールドに値を入力してください。").arg(arg); break;
    case 3343: t = QStringLiteral("データベース形式 '%1' を認識できません。").arg(arg); break;
    case 3376: t = QStringLiteral("テーブル '%1' が存在しません。").arg(arg); break;
    case 3421: t = QStringLiteral("データ型の変換エラーです。"); break;
    case 3464: t = QStringLiteral("抽出条件でデータ型が一致しません。"); break;
    case 3704: t = QStringLiteral("オブジェクトが閉じている場合は、操作は許可されません。"); break;
    case 3705: t = QStringLiteral("オブジェクトが開いている場合は、操作は許可されません。"); break;
    case 3706: t = QStringLiteral("プロバイダが見つかりません。正しくインストールされていない可能性があります。"); break;
    case 13: t = QStringLiteral("型が一致しません。"); break;
    case 11: t = QStringLiteral("0 で除算しました。"); break;
    case 6: t = QStringLiteral("オーバーフローしました。"); break;
    case 5: t = QStringLiteral("プロシージャの呼び出し、または引数が不正です。"); break;
    default:
        // A number not listed gets a general text naming the number, with arg appended in
        // parentheses when it is given.
        t = QStringLiteral("予約済みエラー (%1) です。このエラーに関するメッセージはありません。").arg(number);
        if (!arg.isEmpty()) t += QStringLiteral(" (") + arg + QLatin1Char(')');
        break;
    }
    return Error(number, t);
}

Error FromSqlite(sqlite3* db, int rc, const QString& sql) {
    // Without a connection only the generic text of the code is available.
    const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    // The low eight bits of an extended result code are its primary code, so SQLITE_IOERR_WRITE
    // counts as SQLITE_IOERR.
    const int primary = rc & 0xff;
    // Errors raised by the engine's own functions carry their Jet number: "jet:<number>[:<arg>]".
    static const QRegularExpression jet(QStringLiteral("jet:(\\d+)(?::(.*))?$"));
    // Tested first, so a jet: message raised by a trigger, such as 'jet:3163', wins over the
    // constraint mappings below; the digits give the number and any text after a following colon
    // becomes the argument.
    const auto jm = jet.match(msg);
    if (jm.hasMatch()) return MakeError(jm.captured(1).toLong(), jm.captured(2));
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        // The file another process keeps busy, and the computer that holds it.
        const BusyFile busy = FindBusy(db);
        // When no busy file is found, or the busy file is the main database itself, the
        // connection's name is reported; otherwise the other file's name is. The holder is looked
        // up only when a busy file was found.
        const QString name = busy.local.isEmpty() || busy.local == LocalOfSqliteName(QByteArray(sqlite3_db_filename(db, "main")))
                                 ? WindowsNameOf(db)
                                 : WindowsNameOfFile(busy.local);
        return MakeError(3260, name, busy.local.isEmpty() ? QString() : LockHolder(busy.local, busy.pid));
    }
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) return MakeError(3343, WindowsNameOf(db));
    // A full disk: also where it shows as a failed write, sync or new journal.
    const int sys = db ? sqlite3_system_errno(db) : 0;
    // The system errno is consulted only with SQLITE_IOERR or SQLITE_CANTOPEN.
    if (primary == SQLITE_FULL || ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && (sys == ENOSPC || sys == EDQUOT)))
        return MakeError(3026);
    // A read-only file, or a folder where its journal cannot be made.
    if (primary == SQLITE_READONLY || (primary == SQLITE_CANTOPEN && (sys == EACCES || sys == EPERM || sys == EROFS)))
        return MakeError(3027);
    if (msg.startsWith(QLatin1String("no such table: "))) {
        // 15 is the length of "no such table: ". A prefix of a schema whose name starts with "jl",
        // or "main.", is removed, so "main.Orders" reports Orders.
        QString name = msg.mid(15);
        const int dot = name.indexOf(QLatin1Char('.'));
        if (dot > 0 && name.startsWith(QLatin1String("jl"))) name = name.mid(dot + 1);
        if (name.startsWith(QLatin1String("main."))) name = name.mid(5);
        return MakeError(3078, name);
    }
    if (msg.startsWith(QLatin1String("no such column: "))) return MakeError(3061, QStringLiteral("1"));
    // These named checks come from CreateTableSql and DeclaredType; they are tested before the
    // SQLITE_CONSTRAINT branch, which would otherwise report them as 3022.
    if (msg.contains(QLatin1String("CHECK constraint failed: __jet_len"))) return MakeError(3163);
    if (msg.contains(QLatin1String("CHECK constraint failed: __jet_key"))) return MakeError(3058);
    if (msg.contains(QLatin1String("CHECK constraint failed: __jet_nullkey"))) return MakeError(3058);
    // The field name is the text after " named ", which is 7 characters long.
    if (msg.contains(QLatin1String(" has no column named "))) return MakeError(3127, msg.mid(msg.indexOf(QLatin1String(" named ")) + 7));
    if (primary == SQLITE_CONSTRAINT) {
        if (msg.contains(QLatin1String("NOT NULL"))) {
            // SQLite's message ends in table.column, so the text after the last dot is the column:
            // "NOT NULL constraint failed: T.Name" gives Name.
            QString col = msg.mid(msg.lastIndexOf(QLatin1Char('.')) + 1);
            return MakeError(3314, col);
        }
        // Any other constraint, such as UNIQUE or PRIMARY KEY, is reported as a duplicate value.
        return MakeError(3022);
    }
    if (primary == SQLITE_MISMATCH || msg.contains(QLatin1String("datatype mismatch"))) return MakeError(3464);
    if (msg.contains(QLatin1String("syntax error")) || msg.startsWith(QLatin1String("near ")))
        return MakeError(err::JetSyntax, sql);
    return MakeError(err::JetGeneric, msg);
}

} // namespace plat::jet::detail
