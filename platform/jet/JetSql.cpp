// Access SQL to SQLite. The statement is read token by token and parsed with Access's own
// operator precedence, then written out fully bracketed for SQLite: [names] and bare names
// become quoted identifiers, "texts" and 'texts' single-quoted literals, #dates# the canonical
// date text, & a Null-tolerant concatenation, / a real division, \ an integer division,
// True/False -1/0, TOP n a LIMIT, and Access functions the engine's registered functions.
// Table names are left as markers that each connection resolves (links live in other files).
#include "platform/jet/JetInternal.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>

namespace plat::jet::detail {

namespace {

// Param: a literal lifted out of a statement shape (U+0003), read as parameter ?n.
// UserParam: a "?" of the statement, bound by the caller.
enum class Tk { End, Ident, QIdent, Str, Num, Date, Op, LP, RP, Comma, Dot, Semi, Param, UserParam };

// The mark of a lifted literal in a statement shape.
constexpr char16_t kParamMark = 0x0003;

struct Token {
    Tk type = Tk::End;
    QString text;      // identifier, literal content, operator
    int pos = 0;
    int end = 0;       // one past the token's last character
};

bool IsIdentStart(QChar c) {
    if (const char16_t u = c.unicode(); u < 0x80) return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_';
    return c.isLetter() || c == QLatin1Char('_') || (c.unicode() >= 0x80 && !c.isSpace() && c.unicode() != 0x3000);
}
bool IsIdentPart(QChar c) { return IsIdentStart(c) || (c.unicode() >= u'0' && c.unicode() <= u'9') || (c.unicode() >= 0x80 && c.isDigit()); }

class Lexer {
public:
    // params: the text is a statement shape whose marks stand for lifted literals. light: the
    // tokens of names and numbers keep only their place in the text (the literals' lifting
    // reads them there), so a statement is scanned without a copy of each word.
    explicit Lexer(const QString& s, bool params = false, bool light = false) : s_(s), params_(params), light_(light) {}

    std::vector<Token> Run() {
        std::vector<Token> out;
        const int n = s_.size();
        out.reserve(static_cast<size_t>(n / 3 + 8));
        int i = 0;
        while (true) {
            while (i < n && (s_[i].isSpace() || s_[i].unicode() == 0x3000)) ++i;
            Token t;
            t.pos = i;
            if (i >= n) { t.end = i; out.push_back(t); break; }
            const QChar c = s_[i];
            if (params_ && c.unicode() == kParamMark) {
                t.type = Tk::Param;
                t.text = QString::number(++paramCount_);
                ++i;
            } else if (!params_ && c == QLatin1Char('?')) {
                t.type = Tk::UserParam;   // numbered by the parser, after the declared ones
                ++i;
            } else if (c == QLatin1Char('[')) {
                const int e = s_.indexOf(QLatin1Char(']'), i + 1);
                if (e < 0) Fail();
                t.type = Tk::QIdent;
                const QStringView name = QStringView(s_).mid(i + 1, e - i - 1);
                if (name.isEmpty() || name.contains(QLatin1Char('['))) Fail();
                for (QChar ch : name)
                    if (ch.unicode() < 0x20) Fail();
                if (!light_) t.text = name.toString();
                i = e + 1;
            } else if (c == QLatin1Char('`')) {
                const int e = s_.indexOf(QLatin1Char('`'), i + 1);
                if (e < 0 || e == i + 1) Fail();
                t.type = Tk::QIdent;
                t.text = s_.mid(i + 1, e - i - 1);
                for (QChar ch : t.text)
                    if (ch.unicode() < 0x20) Fail();
                i = e + 1;
            } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                t.type = Tk::Str;
                ++i;
                // runs between doubled quotes are copied whole
                while (true) {
                    const int q = s_.indexOf(c, i);
                    if (q < 0) Fail();
                    t.text += QStringView(s_).mid(i, q - i);
                    if (q + 1 < n && s_[q + 1] == c) { t.text += c; i = q + 2; continue; }
                    i = q + 1;
                    break;
                }
            } else if (c == QLatin1Char('#')) {
                const int e = s_.indexOf(QLatin1Char('#'), i + 1);
                if (e < 0) Fail();
                t.type = Tk::Date;
                if (!ParseJetDateCanonical(QStringView(s_).mid(i + 1, e - i - 1).trimmed(), &t.text)) Fail();
                i = e + 1;
            } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && s_[i + 1].isDigit())) {
                int j = i;
                while (j < n && s_[j].isDigit()) ++j;
                if (j < n && s_[j] == QLatin1Char('.')) {
                    ++j;
                    while (j < n && s_[j].isDigit()) ++j;
                }
                if (j < n && (s_[j] == QLatin1Char('e') || s_[j] == QLatin1Char('E'))) {
                    int k = j + 1;
                    if (k < n && (s_[k] == QLatin1Char('+') || s_[k] == QLatin1Char('-'))) ++k;
                    if (k < n && s_[k].isDigit()) {
                        while (k < n && s_[k].isDigit()) ++k;
                        j = k;
                    }
                }
                if (j < n && IsIdentStart(s_[j])) Fail();
                t.type = Tk::Num;
                if (!light_) t.text = s_.mid(i, j - i);
                i = j;
            } else if (IsIdentStart(c)) {
                int j = i;
                while (j < n && IsIdentPart(s_[j])) ++j;
                if (j < n && s_[j] == QLatin1Char('$') && j + 1 < n && s_[j + 1] == QLatin1Char('(')) ++j;
                t.type = Tk::Ident;
                if (!light_) t.text = s_.mid(i, j - i);
                i = j;
            } else {
                ++i;
                switch (c.unicode()) {
                case '(': t.type = Tk::LP; break;
                case ')': t.type = Tk::RP; break;
                case ',': t.type = Tk::Comma; break;
                case '.': t.type = Tk::Dot; break;
                case ';': t.type = Tk::Semi; break;
                case '<':
                    t.type = Tk::Op;
                    if (i < n && (s_[i] == QLatin1Char('>') || s_[i] == QLatin1Char('='))) t.text = QString(c) + s_[i++];
                    else t.text = c;
                    break;
                case '>':
                    t.type = Tk::Op;
                    if (i < n && s_[i] == QLatin1Char('=')) t.text = QStringLiteral(">="), ++i;
                    else t.text = c;
                    break;
                case '=': case '+': case '-': case '*': case '/': case '\\': case '^': case '&':
                    t.type = Tk::Op;
                    t.text = c;
                    break;
                default:
                    Fail();
                }
            }
            t.end = i;
            out.push_back(t);
        }
        return out;
    }

private:
    [[noreturn]] void Fail() { throw MakeError(err::JetSyntax, s_); }
    const QString& s_;
    bool params_;
    bool light_;
    int paramCount_ = 0;
};

// Words that end a table's place in a FROM clause, so they are never taken as an alias.
bool IsClauseWord(const QString& w) {
    static const char* words[] = {"WHERE", "INNER", "LEFT", "RIGHT", "OUTER", "JOIN", "ON", "ORDER", "GROUP", "HAVING",
                                  "UNION", "SET", "FROM", "SELECT", "AS", "IN", "CROSS", "FULL", "VALUES", "INTO"};
    for (const char* k : words)
        if (w.compare(QLatin1String(k), Qt::CaseInsensitive) == 0) return true;
    return false;
}

struct FuncInfo {
    const char* access;
    const char* sql;      // registered or built-in name; nullptr for the special forms
    int minArgs;
    int maxArgs;
};

// Access functions the statements call. The plain ones map to the engine's registered
// functions (jet_*), the aggregates to SQLite's own.
const FuncInfo kFunctions[] = {
    {"COUNT", "count", 1, 1}, {"SUM", "sum", 1, 1}, {"AVG", "avg", 1, 1}, {"MIN", "min", 1, 1}, {"MAX", "max", 1, 1},
    {"IIF", nullptr, 3, 3}, {"NZ", nullptr, 1, 2}, {"ISNULL", nullptr, 1, 1},
    {"LEFT", "jet_left", 2, 2}, {"RIGHT", "jet_right", 2, 2}, {"MID", "jet_mid", 2, 3}, {"LEN", "jet_len", 1, 1},
    {"VAL", "jet_val", 1, 1}, {"CSTR", "jet_cstr", 1, 1}, {"CINT", "jet_cint", 1, 1}, {"CLNG", "jet_clng", 1, 1},
    {"CDBL", "jet_cdbl", 1, 1}, {"CSNG", "jet_cdbl", 1, 1}, {"CDATE", "jet_cdate", 1, 1}, {"CBOOL", "jet_cbool", 1, 1},
    {"DATEVALUE", "jet_datevalue", 1, 1}, {"DATESERIAL", "jet_dateserial", 3, 3},
    {"YEAR", "jet_year", 1, 1}, {"MONTH", "jet_month", 1, 1}, {"DAY", "jet_day", 1, 1}, {"HOUR", "jet_hour", 1, 1},
    {"MINUTE", "jet_minute", 1, 1}, {"SECOND", "jet_second", 1, 1}, {"WEEKDAY", "jet_weekday", 1, 1},
    {"DATE", "jet_date", 0, 0}, {"NOW", "jet_now", 0, 0}, {"TIME", "jet_time", 0, 0},
    {"TRIM", "jet_trim", 1, 1}, {"LTRIM", "jet_ltrim", 1, 1}, {"RTRIM", "jet_rtrim", 1, 1},
    {"UCASE", "jet_ucase", 1, 1}, {"LCASE", "jet_lcase", 1, 1}, {"INSTR", "jet_instr", 2, 3},
    {"REPLACE", "jet_replace", 3, 3}, {"ISNUMERIC", "jet_isnumeric", 1, 1}, {"ISDATE", "jet_isdate", 1, 1},
    {"DATEADD", "jet_dateadd", 3, 3}, {"DATEDIFF", "jet_datediff", 3, 3}, {"FORMAT", "jet_format", 1, 2},
    {"ABS", "jet_abs", 1, 1}, {"INT", "jet_int", 1, 1}, {"FIX", "jet_fix", 1, 1}, {"ROUND", "jet_round", 1, 2},
    {"SPACE", "jet_space", 1, 1}, {"STR", "jet_str", 1, 1},
};

const FuncInfo* FindFunction(QString name) {
    if (name.endsWith(QLatin1Char('$'))) name.chop(1);
    for (const auto& f : kFunctions)
        if (name.compare(QLatin1String(f.access), Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

class Parser {
public:
    Parser(const QString& sql, bool withRowid, bool params = false) : sql_(sql), withRowid_(withRowid) {
        toks_ = Lexer(sql, params).Run();
    }

    Translated Run() {
        if (AcceptKw("PARAMETERS")) {   // PARAMETERS [name] Type[, …];
            do {
                const QString name = Name();
                for (const QString& known : out_.paramNames)
                    if (known.compare(name, Qt::CaseInsensitive) == 0) Fail();
                out_.paramNames.push_back(name);
                const QString type = IsName() ? Cur().text.toUpper() : QString();
                out_.paramTypes.push_back(type.startsWith(QLatin1String("DATE")) || type == QLatin1String("TIME") ? ColType::DateTime
                                          : type == QLatin1String("TEXT") || type == QLatin1String("CHAR") || type == QLatin1String("MEMO")
                                              ? ColType::Text
                                              : ColType::Double);
                int open = 0;
                while (!Is(Tk::End) && (open > 0 || (!Is(Tk::Comma) && !Is(Tk::Semi)))) {
                    if (Is(Tk::LP)) ++open;
                    if (Is(Tk::RP)) --open;
                    Next();
                }
            } while (Accept(Tk::Comma));
            Expect(Tk::Semi);
            declared_ = out_.paramNames.size();
        }
        if (IsKw("SELECT") || Is(Tk::LP)) {
            out_.kind = StatementKind::Select;
            intoAllowed_ = true;
            rankAllowed_ = true;
            out_.text = SelectStatement(withRowid_);
            if (!out_.intoTable.isEmpty()) {
                out_.kind = StatementKind::SelectInto;
                out_.hasRowid = false;
                out_.baseRef = -1;
            }
        } else if (AcceptKw("INSERT")) {
            out_.kind = StatementKind::Insert;
            out_.text = Insert();
        } else if (AcceptKw("UPDATE")) {
            out_.kind = StatementKind::Update;
            out_.text = Update();
        } else if (AcceptKw("DELETE")) {
            out_.kind = StatementKind::Delete;
            out_.text = Delete();
        } else if (AcceptKw("CREATE")) {
            out_.text = Create();
        } else if (AcceptKw("DROP")) {
            out_.text = Drop();
        } else if (AcceptKw("ALTER")) {
            out_.text = Alter();
        } else {
            throw MakeError(3129);
        }
        Accept(Tk::Semi);
        if (!Is(Tk::End)) Fail();
        return std::move(out_);
    }

private:
    // ---- token helpers ----
    const Token& Cur() const { return toks_[i_]; }
    const Token& Peek(int k = 1) const { return toks_[std::min(i_ + k, toks_.size() - 1)]; }
    bool Is(Tk t) const { return Cur().type == t; }
    bool IsOp(const char* op) const { return Cur().type == Tk::Op && Cur().text == QLatin1String(op); }
    bool IsKw(const char* kw) const {
        return Cur().type == Tk::Ident && Cur().text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    bool PeekKw(int k, const char* kw) const {
        const Token& t = Peek(k);
        return t.type == Tk::Ident && t.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    void Next() { if (i_ + 1 < toks_.size()) ++i_; }
    bool Accept(Tk t) { if (Is(t)) { Next(); return true; } return false; }
    bool AcceptOp(const char* op) { if (IsOp(op)) { Next(); return true; } return false; }
    bool AcceptKw(const char* kw) { if (IsKw(kw)) { Next(); return true; } return false; }
    void Expect(Tk t) { if (!Accept(t)) Fail(); }
    void ExpectKw(const char* kw) { if (!AcceptKw(kw)) Fail(); }
    [[noreturn]] void Fail() const { throw MakeError(err::JetSyntax, sql_); }

    bool IsName() const { return Is(Tk::Ident) || Is(Tk::QIdent); }
    QString Name() {
        if (!IsName()) Fail();
        QString n = Cur().text;
        Next();
        return n;
    }

    QString Ref(const QString& name, RefContext ctx, bool hasAlias) {
        out_.refs.push_back({name, hasAlias, ctx});
        return QChar(1) + QString::number(out_.refs.size() - 1) + QChar(2);
    }

    // ---- statements ----

    // select [union [all] select]* [order by ...]; TOP n of the first select becomes LIMIT.
    QString SelectStatement(bool withRowid) {
        // The select of an Insert: its items are the values written.
        const bool mark = markItems_;
        markItems_ = false;
        QString limit;
        const bool top = rankAllowed_ && depth_ == 0 && !rankTaken_;
        bool distinct = false;
        int itemsEnd = -1;
        QString s = SelectCore(withRowid, &limit, &distinct, &itemsEnd, mark);
        bool unioned = false;
        while (AcceptKw("UNION")) {
            unioned = true;
            s += AcceptKw("ALL") ? QStringLiteral(" UNION ALL ") : QStringLiteral(" UNION ");
            QString ignored;
            bool d = false;
            int e = -1;
            s += SelectCore(false, &ignored, &d, &e, mark);
            out_.hasRowid = false;
            out_.baseRef = -1;
        }
        QString order;
        if (AcceptKw("ORDER")) {
            ExpectKw("BY");
            order = OrderList(unioned);
        }
        // TOP n keeps the rows tied with the n-th in the order, as Jet does: the rows ranked
        // n or better.
        // (Inside another statement the rank cannot be left out of the fields: a plain limit.)
        if (!limit.isEmpty() && !order.isEmpty() && top) {
            if (unioned || distinct || itemsEnd < 0) throw MakeError(err::JetSyntax, sql_);
            rankTaken_ = true;
            out_.hasRank = true;
            s.insert(itemsEnd, QStringLiteral(", rank() OVER (ORDER BY ") + order + QStringLiteral(") AS \"__jet_rank\""));
            return QStringLiteral("SELECT * FROM (") + s + QStringLiteral(") WHERE \"__jet_rank\" <= ") + limit +
                   QStringLiteral(" ORDER BY \"__jet_rank\"");
        }
        if (!order.isEmpty()) s += QStringLiteral(" ORDER BY ") + order;
        if (!limit.isEmpty()) s += QStringLiteral(" LIMIT ") + limit;
        return s;
    }

    // Texts sort in the Japanese order on their sort keys (made once per row). A field is
    // marked (U+0005 name U+0006 field U+0007): the connection sorts it on its key when it is a
    // text field and as it is otherwise (a number, a date, an index it may walk). A union sorts
    // on its result fields as they are.
    QString OrderList(bool unioned) {
        QString s;
        do {
            if (!s.isEmpty()) s += QStringLiteral(", ");
            const QString e = Expr();
            if (unioned) s += IsColumnText(e) ? e : e + QStringLiteral(" COLLATE JAPANESE");
            else if (IsColumnText(e)) s += QChar(5) + LastName(e) + QChar(6) + e + QChar(7);
            else if (IsPosition(e)) s += e;   // a field by its position
            else s += QStringLiteral("jet_sortkey(") + e + QLatin1Char(')');
            if (AcceptKw("DESC")) s += QStringLiteral(" DESC");
            else if (AcceptKw("ASC")) s += QStringLiteral(" ASC");
        } while (Accept(Tk::Comma));
        return s;
    }

    QString SelectCore(bool withRowid, QString* limit, bool* distinctOut, int* itemsEnd, bool mark = false) {
        if (Accept(Tk::LP)) {   // (select ...) as a whole statement or union member
            if (++depth_ > 200) Fail();
            intoAllowed_ = false;
            markItems_ = mark;
            QString inner = SelectStatement(false);
            Expect(Tk::RP);
            --depth_;
            return QStringLiteral("SELECT * FROM (") + inner + QStringLiteral(")");
        }
        ExpectKw("SELECT");
        const bool into = intoAllowed_;
        intoAllowed_ = false;
        QString s = QStringLiteral("SELECT ");
        bool distinct = false, distinctRow = false;
        if (AcceptKw("DISTINCT")) { s += QStringLiteral("DISTINCT "); distinct = true; }
        else if (AcceptKw("DISTINCTROW")) distinctRow = true;
        else AcceptKw("ALL");
        *distinctOut = distinct;
        if (AcceptKw("TOP")) {
            if (!Is(Tk::Num) || Cur().text.contains(QLatin1Char('.'))) Fail();
            *limit = Cur().text;
            Next();
            if (IsKw("PERCENT")) Fail();
        }
        const int aggregatesBefore = aggregates_;
        QString items, marked;   // marked: the items between the marks of the values written
        bool star = false;
        size_t k = 0;
        // The one table all fields are taken from ("T.*", "T.x"), for DISTINCTROW; empty when
        // a field names no table or another one.
        QString onlyTable;
        bool oneTable = true;
        do {
            if (!items.isEmpty()) {
                items += QStringLiteral(", ");
                marked += QStringLiteral(", ");
            }
            if (AcceptOp("*")) { items += QStringLiteral("*"); oneTable = false; star = true; continue; }
            const QString e = Expr();
            const QString q = Qualifier(e);
            if (q.isEmpty() || (!onlyTable.isEmpty() && q != onlyTable)) oneTable = false;
            else onlyTable = q;
            // Distinct values of an expression are told apart in the Japanese order too.
            const QString item = distinct && !IsColumnText(e) ? e + QStringLiteral(" COLLATE JAPANESE") : e;
            items += item;
            if (mark) marked += Written(k++, item);
            if (AcceptKw("AS")) {
                const QString as = QStringLiteral(" AS ") + Quote(Is(Tk::Str) ? StrTok() : Name());
                items += as;
                marked += as;
            }
        } while (Accept(Tk::Comma));
        // A "*" or Distinct: the rows the select gives are converted as a whole.
        if (mark && (star || distinct || distinctRow)) out_.writeWhole = true;
        else if (mark) items = marked;
        if (IsKw("INTO")) {
            if (!into) Fail();
            Next();
            out_.intoTable = Name();
            if (Is(Tk::Dot) || IsKw("IN")) Fail();   // other databases are reached through links
        }
        QString from;
        int sources = 0;
        QString singleAlias;
        int baseRef = -1;
        if (AcceptKw("FROM")) {
            const size_t refsBefore = out_.refs.size();
            from = FromList(&sources, &singleAlias);
            if (sources == 1 && out_.refs.size() == refsBefore + 1) {
                baseRef = static_cast<int>(refsBefore);
                if (singleAlias.isEmpty()) singleAlias = out_.refs.back().name;
            }
        }
        QString tail;
        if (AcceptKw("WHERE")) tail += QStringLiteral(" WHERE ") + Expr();
        bool grouped = false;
        if (AcceptKw("GROUP")) {
            ExpectKw("BY");
            grouped = true;
            QString groups;
            do {
                if (!groups.isEmpty()) groups += QStringLiteral(", ");
                const QString e = Expr();
                groups += IsColumnText(e) ? e : e + QStringLiteral(" COLLATE JAPANESE");
            } while (Accept(Tk::Comma));
            tail += QStringLiteral(" GROUP BY ") + groups;
        }
        if (AcceptKw("HAVING")) { grouped = true; tail += QStringLiteral(" HAVING ") + Expr(); }
        // DISTINCTROW over tables joined: each row of the table the fields come from once.
        // Over one table, or with groups, it changes nothing.
        if (distinctRow && sources > 1 && !grouped && aggregates_ == aggregatesBefore) {
            if (!oneTable || onlyTable.isEmpty()) throw MakeError(err::JetSyntax, sql_);
            tail += QStringLiteral(" GROUP BY ") + onlyTable + QStringLiteral(".rowid");
        }
        if (withRowid && baseRef >= 0 && !singleAlias.isEmpty() && !grouped && !distinct &&
            aggregates_ == aggregatesBefore) {
            s += Quote(singleAlias) + QStringLiteral(".rowid AS \"__jet_rowid\", ");
            out_.hasRowid = true;
            out_.baseRef = baseRef;
        }
        s += items;
        *itemsEnd = static_cast<int>(s.size());
        if (!from.isEmpty()) s += QStringLiteral(" FROM ") + from;
        return s + tail;
    }

    // "T" of a field written "T"."x" or "T".* (as ColumnRef writes them); empty otherwise.
    static QString Qualifier(const QString& e) {
        if (!IsColumnText(e) && !e.endsWith(QLatin1String(".*"))) return QString();
        if (!e.startsWith(QLatin1Char('"'))) return QString();
        int i = 1;
        while (i < e.size()) {
            if (e[i] == QLatin1Char('"')) {
                if (i + 1 < e.size() && e[i + 1] == QLatin1Char('"')) { i += 2; continue; }
                break;
            }
            ++i;
        }
        if (i + 1 >= e.size() || e[i + 1] != QLatin1Char('.')) return QString();
        return e.left(i + 1);
    }

    static bool IsPosition(const QString& e) {
        if (e.isEmpty()) return false;
        for (QChar c : e)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        return true;
    }

    // The field's own name of "T"."x" (x).
    static QString LastName(const QString& e) {
        int start = e.size() - 1;   // the closing quote
        int i = start - 1;
        while (i >= 0) {
            if (e[i] == QLatin1Char('"')) {
                if (i > 0 && e[i - 1] == QLatin1Char('"')) { i -= 2; continue; }
                break;
            }
            --i;
        }
        QString n = e.mid(i + 1, start - i - 1);
        n.replace(QLatin1String("\"\""), QLatin1String("\""));
        return n;
    }

    // A field written alone ("x" or "T"."x"): a comparison with it takes the field's collation.
    static bool IsColumnText(const QString& e) {
        if (!e.startsWith(QLatin1Char('"')) || !e.endsWith(QLatin1Char('"'))) return false;
        bool in = false;
        for (int i = 0; i < e.size(); ++i) {
            const QChar c = e[i];
            if (c == QLatin1Char('"')) {
                if (in && i + 1 < e.size() && e[i + 1] == QLatin1Char('"')) { ++i; continue; }
                in = !in;
                continue;
            }
            if (!in && c != QLatin1Char('.')) return false;
        }
        return !in;
    }

    QString ExprList() {
        QString s;
        do {
            if (!s.isEmpty()) s += QStringLiteral(", ");
            s += Expr();
        } while (Accept(Tk::Comma));
        return s;
    }

    // FROM: sources separated by commas, each a chain of joins. sources counts the tables
    // and subqueries; singleAlias receives the alias of a lone table.
    QString FromList(int* sources, QString* singleAlias) {
        QString s;
        do {
            if (!s.isEmpty()) s += QStringLiteral(", ");
            s += JoinChain(sources, singleAlias);
        } while (Accept(Tk::Comma));
        return s;
    }

    QString JoinChain(int* sources, QString* singleAlias) {
        QString s = Source(sources, singleAlias);
        while (true) {
            QString op;
            if (AcceptKw("INNER")) op = QStringLiteral(" INNER JOIN ");
            else if (AcceptKw("LEFT")) { AcceptKw("OUTER"); op = QStringLiteral(" LEFT JOIN "); }
            else if (AcceptKw("RIGHT")) { AcceptKw("OUTER"); op = QStringLiteral(" RIGHT JOIN "); }
            else break;
            ExpectKw("JOIN");
            s += op + Source(sources, singleAlias);
            ExpectKw("ON");
            s += QStringLiteral(" ON ") + Expr();
        }
        return s;
    }

    QString Source(int* sources, QString* singleAlias) {
        if (Accept(Tk::LP)) {
            if (++depth_ > 200) Fail();
            if (IsKw("SELECT")) {
                QString inner = SelectStatement(false);
                Expect(Tk::RP);
                --depth_;
                *sources += 2;   // a subquery is never the table of an updatable select
                return QStringLiteral("(") + inner + QStringLiteral(")") + Alias(singleAlias);
            }
            QString inner = JoinChain(sources, singleAlias);
            Expect(Tk::RP);
            --depth_;
            return QStringLiteral("(") + inner + QStringLiteral(")");
        }
        const QString name = Name();
        if (Is(Tk::Dot)) Fail();   // tables of other databases are reached through links
        ++*sources;
        QString alias;
        QString a = Alias(&alias);
        labels_.push_back(alias.isEmpty() ? name : alias);
        labelRefs_.push_back(out_.refs.size());
        QString r = Ref(name, RefContext::From, !alias.isEmpty());
        if (!alias.isEmpty()) *singleAlias = alias;
        return r + a;
    }

    QString Alias(QString* alias) {
        if (AcceptKw("AS")) {
            *alias = Name();
        } else if (Is(Tk::QIdent) || (Is(Tk::Ident) && !IsClauseWord(Cur().text))) {
            *alias = Name();
        } else {
            return QString();
        }
        return QStringLiteral(" AS ") + Quote(*alias);
    }

    QString Insert() {
        ExpectKw("INTO");
        const QString table = Name();
        if (Is(Tk::Dot)) Fail();
        QString s = QStringLiteral("INSERT INTO ") + Ref(table, RefContext::InsertTarget, false);
        out_.writeRef = static_cast<int>(out_.refs.size()) - 1;
        if (Is(Tk::LP) && !PeekKw(1, "SELECT")) {
            Next();
            QString cols;
            do {
                if (!cols.isEmpty()) cols += QStringLiteral(", ");
                QString c = Name();
                while (Accept(Tk::Dot)) c = Name();   // T.col: the table is the target anyway
                cols += Quote(c);
                out_.writeColumns.push_back(c);
            } while (Accept(Tk::Comma));
            Expect(Tk::RP);
            s += QStringLiteral(" (") + cols + QStringLiteral(")");
        }
        if (AcceptKw("VALUES")) {
            Expect(Tk::LP);
            s += QStringLiteral(" VALUES (");
            size_t k = 0;
            do {
                if (k) s += QStringLiteral(", ");
                s += Written(k++, Expr());
            } while (Accept(Tk::Comma));
            s += QStringLiteral(")");
            Expect(Tk::RP);
        } else if (IsKw("SELECT") || Is(Tk::LP)) {
            s += QStringLiteral(" ");
            markItems_ = true;
            const QString select = SelectStatement(false);
            markItems_ = false;
            if (out_.writeWhole) s += QChar(kSelectAt);
            s += select;
        } else {
            Fail();
        }
        return s;
    }

    // A value written to the k-th column written, between its marks (none where the statement
    // names fewer columns: SQLite reports that).
    QString Written(size_t k, const QString& value) const {
        if (!out_.writeColumns.empty() && k >= out_.writeColumns.size()) return value;
        return QChar(kWriteOpen) + QString::number(k) + QChar(kWriteMid) + value + QChar(kWriteClose);
    }

    struct UpdSource {
        QString name, alias;
    };

    void UpdateSources(std::vector<UpdSource>* src, QStringList* ons) {
        int opened = 0;
        while (Accept(Tk::LP)) ++opened;
        auto one = [&] {
            UpdSource u;
            u.name = Name();
            if (Is(Tk::Dot)) Fail();
            Alias(&u.alias);
            src->push_back(u);
        };
        one();
        while (true) {
            while (opened > 0 && Accept(Tk::RP)) --opened;
            if (!AcceptKw("INNER")) break;
            ExpectKw("JOIN");
            while (Accept(Tk::LP)) ++opened;
            one();
            ExpectKw("ON");
            ons->push_back(Expr());
        }
        if (opened != 0) Fail();
    }

    QString Update() {
        std::vector<UpdSource> src;
        QStringList ons;
        UpdateSources(&src, &ons);
        ExpectKw("SET");
        struct Assign { QString qualifier, column, value; };
        std::vector<Assign> sets;
        do {
            Assign a;
            a.column = Name();
            if (Accept(Tk::Dot)) { a.qualifier = a.column; a.column = Name(); }
            if (!AcceptOp("=")) Fail();
            a.value = Expr();
            sets.push_back(a);
        } while (Accept(Tk::Comma));
        // The table written is the one the SET columns name (the first table when unnamed).
        size_t target = 0;
        if (!sets.front().qualifier.isEmpty()) {
            bool found = false;
            for (size_t k = 0; k < src.size() && !found; ++k) {
                const QString& label = src[k].alias.isEmpty() ? src[k].name : src[k].alias;
                if (label.compare(sets.front().qualifier, Qt::CaseInsensitive) == 0) { target = k; found = true; }
            }
            if (!found) Fail();
        }
        QString s = QStringLiteral("UPDATE ") + Ref(src[target].name, RefContext::UpdateTarget, !src[target].alias.isEmpty());
        out_.writeRef = static_cast<int>(out_.refs.size()) - 1;
        if (!src[target].alias.isEmpty()) s += QStringLiteral(" AS ") + Quote(src[target].alias);
        s += QStringLiteral(" SET ");
        for (const Assign& a : sets) out_.writeColumns.push_back(a.column);
        for (size_t k = 0; k < sets.size(); ++k) {
            if (k) s += QStringLiteral(", ");
            s += Quote(sets[k].column) + QStringLiteral(" = ") + Written(k, sets[k].value);
        }
        QString from;
        for (size_t k = 0; k < src.size(); ++k) {
            if (k == target) continue;
            if (!from.isEmpty()) from += QStringLiteral(", ");
            from += Ref(src[k].name, RefContext::From, !src[k].alias.isEmpty());
            if (!src[k].alias.isEmpty()) from += QStringLiteral(" AS ") + Quote(src[k].alias);
        }
        if (!from.isEmpty()) s += QStringLiteral(" FROM ") + from;
        QStringList conds;
        for (const QString& o : ons) conds << QStringLiteral("(") + o + QStringLiteral(")");
        if (AcceptKw("WHERE")) conds << QStringLiteral("(") + Expr() + QStringLiteral(")");
        if (!conds.isEmpty()) s += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
        return s;
    }

    QString Delete() {
        AcceptKw("DISTINCTROW");
        QString target;   // the table rows are deleted from, when named ("Delete T.* From …")
        if (!IsKw("FROM")) {
            // Delete * From T / Delete T.* From T
            if (!AcceptOp("*")) {
                target = Name();
                Expect(Tk::Dot);
                if (!AcceptOp("*")) Fail();
            }
        }
        ExpectKw("FROM");
        const size_t refsBefore = out_.refs.size();
        const size_t labelsBefore = labels_.size();
        int sources = 0;
        QString singleAlias;
        const QString from = FromList(&sources, &singleAlias);
        const QString cond = AcceptKw("WHERE") ? Expr() : QString();
        if (sources == 1 && out_.refs.size() == refsBefore + 1) {
            out_.refs[refsBefore].context = RefContext::DeleteTarget;
            QString s = QStringLiteral("DELETE FROM ") + from;
            if (!cond.isEmpty()) s += QStringLiteral(" WHERE ") + cond;
            return s;
        }
        // Tables joined: the rows of the target that the join and the condition select.
        qsizetype k = labelsBefore;
        if (!target.isEmpty())
            while (k < labels_.size() && labels_[k].compare(target, Qt::CaseInsensitive) != 0) ++k;
        if (k >= labels_.size()) Fail();
        const TableRef ref = out_.refs[labelRefs_[static_cast<size_t>(k)]];
        QString s = QStringLiteral("DELETE FROM ") + Ref(ref.name, RefContext::DeleteTarget, false) +
                    QStringLiteral(" WHERE rowid IN (SELECT ") + Quote(labels_[k]) + QStringLiteral(".rowid FROM ") + from;
        if (!cond.isEmpty()) s += QStringLiteral(" WHERE ") + cond;
        return s + QLatin1Char(')');
    }

    // CREATE TABLE with Access's type names; CREATE [UNIQUE] INDEX.
    QString Create() {
        if (AcceptKw("TABLE")) {
            out_.kind = StatementKind::CreateTable;
            const QString table = Name();
            out_.ddlTable = table;
            Expect(Tk::LP);
            std::vector<ColumnDef> cols;
            QStringList pk;
            std::vector<QStringList> uniques;
            do {
                if (AcceptKw("CONSTRAINT")) {
                    Name();
                    if (AcceptKw("PRIMARY")) { ExpectKw("KEY"); pk = NameList(); }
                    else if (AcceptKw("UNIQUE")) uniques.push_back(NameList());
                    else Fail();
                    continue;
                }
                if (IsKw("PRIMARY") && Peek().type == Tk::Ident) {
                    Next();
                    ExpectKw("KEY");
                    pk = NameList();
                    continue;
                }
                ColumnDef c;
                c.name = Name();
                c.type = TypeName(&c.size);
                while (true) {
                    if (AcceptKw("NOT")) { ExpectKw("NULL"); c.required = true; }
                    else if (AcceptKw("NULL")) {}
                    else if (AcceptKw("PRIMARY")) { ExpectKw("KEY"); c.primaryKey = true; }
                    else if (AcceptKw("UNIQUE")) uniques.push_back({c.name});
                    else if (AcceptKw("CONSTRAINT")) {
                        Name();
                        if (AcceptKw("PRIMARY")) { ExpectKw("KEY"); c.primaryKey = true; }
                        else if (AcceptKw("UNIQUE")) uniques.push_back({c.name});
                        else if (AcceptKw("NOT")) { ExpectKw("NULL"); c.required = true; }
                        else Fail();
                    } else break;
                }
                cols.push_back(c);
            } while (Accept(Tk::Comma));
            Expect(Tk::RP);
            if (cols.empty()) Fail();
            return CreateTableSql(QString(QChar(1)) + QStringLiteral("T") + QChar(2), cols, pk, uniques);
        }
        bool unique = AcceptKw("UNIQUE");
        if (AcceptKw("INDEX")) {
            out_.kind = StatementKind::CreateIndex;
            const QString index = Name();
            ExpectKw("ON");
            const QString table = Name();
            out_.ddlTable = table;
            Expect(Tk::LP);
            QString cols;
            do {
                if (!cols.isEmpty()) cols += QStringLiteral(", ");
                cols += Quote(Name());
                if (AcceptKw("DESC")) cols += QStringLiteral(" DESC");
                else AcceptKw("ASC");
            } while (Accept(Tk::Comma));
            Expect(Tk::RP);
            if (AcceptKw("WITH")) {   // WITH PRIMARY / DISALLOW NULL / IGNORE NULL
                Name();
                if (IsName()) Name();
            }
            return QStringLiteral("CREATE ") + (unique ? QStringLiteral("UNIQUE ") : QString()) +
                   QStringLiteral("INDEX ") + Quote(index) + QStringLiteral(" ON ") + Quote(table) +
                   QStringLiteral(" (") + cols + QStringLiteral(")");
        }
        Fail();
    }

    QStringList NameList() {
        Expect(Tk::LP);
        QStringList names;
        do names << Name(); while (Accept(Tk::Comma));
        Expect(Tk::RP);
        return names;
    }

    ColType TypeName(int* size) {
        const QString t = Name().toUpper();
        ColType type;
        *size = 255;
        if (t == "TEXT" || t == "CHAR" || t == "VARCHAR" || t == "STRING" || t == "ALPHANUMERIC" || t == "CHARACTER" ||
            t == "NCHAR" || t == "NVARCHAR") {
            type = ColType::Text;
            if (t == "TEXT" && !Is(Tk::LP)) type = ColType::Memo;   // TEXT without a size is a memo in Jet DDL
        } else if (t == "MEMO" || t == "LONGTEXT" || t == "LONGCHAR" || t == "NOTE" || t == "NTEXT") type = ColType::Memo;
        else if (t == "BYTE" || t == "TINYINT" || t == "INTEGER1") type = ColType::Byte;
        else if (t == "SHORT" || t == "SMALLINT" || t == "INTEGER2") type = ColType::Integer;
        else if (t == "LONG" || t == "INT" || t == "INTEGER" || t == "INTEGER4") type = ColType::Long;
        else if (t == "SINGLE" || t == "REAL" || t == "FLOAT4" || t == "IEEESINGLE") type = ColType::Single;
        else if (t == "DOUBLE" || t == "FLOAT" || t == "FLOAT8" || t == "NUMBER" || t == "NUMERIC" || t == "IEEEDOUBLE")
            type = ColType::Double;
        else if (t == "CURRENCY" || t == "MONEY") type = ColType::Currency;
        else if (t == "DATETIME" || t == "DATE" || t == "TIME" || t == "TIMESTAMP") type = ColType::DateTime;
        else if (t == "YESNO" || t == "BIT" || t == "LOGICAL" || t == "LOGICAL1" || t == "BOOLEAN") type = ColType::YesNo;
        else if (t == "COUNTER" || t == "AUTOINCREMENT" || t == "IDENTITY") type = ColType::Counter;
        else if (t == "BINARY" || t == "VARBINARY" || t == "LONGBINARY" || t == "OLEOBJECT" || t == "GENERAL" || t == "IMAGE")
            type = ColType::Binary;
        else Fail();
        if (Accept(Tk::LP)) {   // TEXT(50), COUNTER(1, 1), DOUBLE(…) – only a text keeps its size
            if (!Is(Tk::Num)) Fail();
            bool ok = false;
            const int n = Cur().text.toInt(&ok);
            Next();
            if (type == ColType::Text) {
                if (!ok || n < 1 || n > 255) Fail();
                *size = n;
            }
            while (Accept(Tk::Comma)) { if (!Is(Tk::Num)) Fail(); Next(); }
            Expect(Tk::RP);
        }
        return type;
    }

    QString Drop() {
        if (AcceptKw("TABLE")) {
            out_.kind = StatementKind::DropTable;
            out_.ddlTable = Name();
            return QString();
        }
        if (AcceptKw("INDEX")) {
            out_.kind = StatementKind::DropIndex;
            const QString index = Name();
            if (AcceptKw("ON")) out_.ddlTable = Name();
            return QStringLiteral("DROP INDEX ") + Quote(index);
        }
        Fail();
    }

    QString Alter() {
        ExpectKw("TABLE");
        out_.kind = StatementKind::AlterTable;
        out_.ddlTable = Name();
        if (!AcceptKw("ADD")) Fail();
        AcceptKw("COLUMN");
        ColumnDef c;
        c.name = Name();
        c.type = TypeName(&c.size);
        if (c.type == ColType::Counter) Fail();
        if (AcceptKw("NOT")) { ExpectKw("NULL"); c.required = true; }
        return QStringLiteral("ALTER TABLE ") + QString(QChar(1)) + QStringLiteral("T") + QChar(2) +
               QStringLiteral(" ADD COLUMN ") + Quote(c.name) + QLatin1Char(' ') + DeclaredType(c);
    }

    // ---- expressions, by Access's precedence ----

    QString Expr() {
        if (++depth_ > 200) Fail();
        QString s = AndExpr();
        while (true) {
            if (AcceptKw("OR")) s = QStringLiteral("(") + s + QStringLiteral(" OR ") + AndExpr() + QStringLiteral(")");
            else if (AcceptKw("XOR"))
                s = QStringLiteral("(((") + s + QStringLiteral(") <> 0) <> ((") + AndExpr() + QStringLiteral(") <> 0))");
            else break;
        }
        --depth_;
        return s;
    }

    QString AndExpr() {
        QString s = NotExpr();
        while (AcceptKw("AND")) s = QStringLiteral("(") + s + QStringLiteral(" AND ") + NotExpr() + QStringLiteral(")");
        return s;
    }

    QString NotExpr() {
        if (AcceptKw("NOT")) {
            if (++depth_ > 200) Fail();
            QString s = QStringLiteral("(NOT ") + NotExpr() + QStringLiteral(")");
            --depth_;
            return s;
        }
        return Comparison();
    }

    QString Comparison() {
        QString s = Concat();
        while (true) {
            if (Is(Tk::Op) && (IsOp("=") || IsOp("<>") || IsOp("<") || IsOp(">") || IsOp("<=") || IsOp(">="))) {
                const QString op = Cur().text;
                Next();
                const QString rhs = Concat();
                s = QStringLiteral("(") + s + QLatin1Char(' ') + op + QLatin1Char(' ') + rhs + Collate(s, rhs) + QStringLiteral(")");
                continue;
            }
            bool negate = false;
            if (IsKw("NOT") && (PeekKw(1, "LIKE") || PeekKw(1, "BETWEEN") || PeekKw(1, "IN"))) { Next(); negate = true; }
            const QString no = negate ? QStringLiteral("NOT ") : QString();
            if (AcceptKw("LIKE")) {
                s = QStringLiteral("(") + s + QLatin1Char(' ') + no + QStringLiteral("LIKE ") + Concat() + QStringLiteral(")");
            } else if (AcceptKw("BETWEEN")) {
                QString lo = Concat();
                ExpectKw("AND");
                QString hi = Concat();
                const QString c = IsColumnText(s) ? QString() : QStringLiteral(" COLLATE JAPANESE");
                s = QStringLiteral("(") + s + c + QLatin1Char(' ') + no + QStringLiteral("BETWEEN ") + lo + QStringLiteral(" AND ") + hi + QStringLiteral(")");
            } else if (AcceptKw("IN")) {
                Expect(Tk::LP);
                QString list = IsKw("SELECT") ? SelectStatement(false) : ExprList();
                Expect(Tk::RP);
                s = QStringLiteral("(") + s + QLatin1Char(' ') + no + QStringLiteral("IN (") + list + QStringLiteral("))");
            } else if (!negate && AcceptKw("IS")) {
                const bool isNot = AcceptKw("NOT");
                ExpectKw("NULL");
                s = QStringLiteral("(") + s + (isNot ? QStringLiteral(" IS NOT NULL)") : QStringLiteral(" IS NULL)"));
            } else {
                if (negate) Fail();
                break;
            }
        }
        return s;
    }

    QString Concat() {
        QString s = Additive();
        while (AcceptOp("&")) s = QStringLiteral("jet_cat(") + s + QStringLiteral(", ") + Additive() + QStringLiteral(")");
        return s;
    }

    QString Additive() {
        QString s = Modulo();
        while (IsOp("+") || IsOp("-")) {
            const QString op = Cur().text;
            Next();
            s = QStringLiteral("(") + s + QLatin1Char(' ') + op + QLatin1Char(' ') + Modulo() + QStringLiteral(")");
        }
        return s;
    }

    QString Modulo() {
        QString s = IntDivide();
        while (AcceptKw("MOD")) s = QStringLiteral("jet_mod(") + s + QStringLiteral(", ") + IntDivide() + QStringLiteral(")");
        return s;
    }

    QString IntDivide() {
        QString s = Multiply();
        while (AcceptOp("\\")) s = QStringLiteral("jet_idiv(") + s + QStringLiteral(", ") + Multiply() + QStringLiteral(")");
        return s;
    }

    QString Multiply() {
        QString s = Unary();
        while (true) {
            if (AcceptOp("*")) s = QStringLiteral("(") + s + QStringLiteral(" * ") + Unary() + QStringLiteral(")");
            else if (AcceptOp("/"))
                s = QStringLiteral("(CAST(") + s + QStringLiteral(" AS REAL) / ") + Unary() + QStringLiteral(")");
            else break;
        }
        return s;
    }

    QString Unary() {
        if (IsOp("-") || IsOp("+")) {
            const QString op = Cur().text;
            Next();
            if (++depth_ > 200) Fail();
            QString s = QStringLiteral("(") + op + Unary() + QStringLiteral(")");
            --depth_;
            return s;
        }
        QString s = Primary();
        int nested = 0;
        while (AcceptOp("^")) {
            if (++depth_ > 200) Fail();
            ++nested;
            s = QStringLiteral("jet_pow(") + s + QStringLiteral(", ") + Unary() + QStringLiteral(")");
        }
        depth_ -= nested;
        return s;
    }

    QString StrTok() {
        QString v = Cur().text;
        Next();
        return v;
    }

    QString Primary() {
        switch (Cur().type) {
        case Tk::Num: return StrTok();
        case Tk::Str: return QuoteText(StrTok());
        case Tk::Date: return QuoteText(StrTok());
        case Tk::Param: return QLatin1Char('?') + StrTok();
        case Tk::UserParam:
            Next();
            out_.paramNames.emplace_back();
            out_.paramTypes.push_back(ColType::Double);
            return QLatin1Char('?') + QString::number(out_.paramNames.size());
        case Tk::LP: {
            Next();
            if (++depth_ > 200) Fail();
            QString s;
            if (IsKw("SELECT")) s = QStringLiteral("(") + SelectStatement(false) + QStringLiteral(")");
            else s = QStringLiteral("(") + Expr() + QStringLiteral(")");
            --depth_;
            Expect(Tk::RP);
            return s;
        }
        case Tk::Ident: {
            if (IsKw("TRUE")) { Next(); return QStringLiteral("-1"); }
            if (IsKw("FALSE")) { Next(); return QStringLiteral("0"); }
            if (IsKw("NULL")) { Next(); return QStringLiteral("NULL"); }
            if (IsKw("EXISTS") && Peek().type == Tk::LP) {
                Next();
                Next();
                QString s = QStringLiteral("EXISTS (") + SelectStatement(false) + QStringLiteral(")");
                Expect(Tk::RP);
                return s;
            }
            if (Peek().type == Tk::LP) return Function();
            if (IsClauseWord(Cur().text) || IsKw("AND") || IsKw("OR") || IsKw("NOT") || IsKw("LIKE") || IsKw("BETWEEN") ||
                IsKw("IS") || IsKw("MOD"))
                Fail();
            return ColumnRef();
        }
        case Tk::QIdent: return ColumnRef();
        default: Fail();
        }
    }

    QString ColumnRef() {
        if (declared_ > 0 && Peek().type != Tk::Dot) {   // a declared parameter
            for (size_t k = 0; k < declared_; ++k)
                if (out_.paramNames[k].compare(Cur().text, Qt::CaseInsensitive) == 0) {
                    Next();
                    return QLatin1Char('?') + QString::number(k + 1);
                }
        }
        QString s = Quote(Name());
        while (Accept(Tk::Dot)) {
            if (AcceptOp("*")) return s + QStringLiteral(".*");
            s += QLatin1Char('.') + Quote(Name());
        }
        return s;
    }

    QString Function() {
        const QString name = Name();
        const FuncInfo* f = FindFunction(name);
        if (!f) throw MakeError(3085, name);
        Expect(Tk::LP);
        QStringList args;
        if (!Is(Tk::RP)) {
            if (++depth_ > 200) Fail();
            do {
                if (IsOp("*") && QLatin1String(f->access) == "COUNT") { Next(); args << QStringLiteral("*"); continue; }
                args << Expr();
            } while (Accept(Tk::Comma));
            --depth_;
        }
        Expect(Tk::RP);
        if (args.size() < f->minArgs || args.size() > f->maxArgs) throw MakeError(err::JetSyntax, sql_);
        const QLatin1String acc(f->access);
        if (acc == "IIF")
            return QStringLiteral("(CASE WHEN jet_truth(") + args[0] + QStringLiteral(") THEN ") + args[1] +
                   QStringLiteral(" ELSE ") + args[2] + QStringLiteral(" END)");
        if (acc == "NZ")
            return QStringLiteral("coalesce(") + args[0] + QStringLiteral(", ") +
                   (args.size() > 1 ? args[1] : QStringLiteral("''")) + QStringLiteral(")");
        if (acc == "ISNULL")
            return QStringLiteral("(CASE WHEN ") + args[0] + QStringLiteral(" IS NULL THEN -1 ELSE 0 END)");
        if (f->sql[0] != 'j') ++aggregates_;
        return QLatin1String(f->sql) + QLatin1Char('(') + args.join(QStringLiteral(", ")) + QLatin1Char(')');
    }

    // Where no field gives a comparison of two texts its collation, the Japanese order does.
    static QString Collate(const QString& a, const QString& b) {
        return IsColumnText(a) || IsColumnText(b) ? QString() : QStringLiteral(" COLLATE JAPANESE");
    }

    const QString& sql_;
    bool withRowid_;
    std::vector<Token> toks_;
    size_t i_ = 0;
    int depth_ = 0;
    int aggregates_ = 0;
    size_t declared_ = 0;        // parameters declared by PARAMETERS (the first of paramNames)
    bool markItems_ = false;     // the next select is an Insert's: its items are marked as written
    bool intoAllowed_ = false;   // the first select of a statement may have INTO
    bool rankTaken_ = false;
    bool rankAllowed_ = false;   // a whole select statement: TOP n may bring a rank column
    QStringList labels_;         // the label (alias or name) of each table of the FROM clauses
    std::vector<size_t> labelRefs_;   // and its reference
    Translated out_;
};

} // namespace

namespace {

// Translations by text: the programs run the same statements again and again. Shapes keep a
// cache of their own (their marks mean something else in a plain text).
std::shared_ptr<const Translated> TranslateCached(const QString& text, bool withRowid, bool shape) {
    static auto& mutex = *new QMutex;
    struct Caches { QHash<QString, std::shared_ptr<const Translated>> of[2][2]; };
    static auto& cache = (new Caches)->of;
    auto& c = cache[shape ? 1 : 0][withRowid ? 1 : 0];
    {
        QMutexLocker lock(&mutex);
        auto it = c.constFind(text);
        if (it != c.constEnd()) return it.value();
    }
    auto t = std::make_shared<const Translated>(Parser(text, withRowid, shape).Run());
    QMutexLocker lock(&mutex);
    if (c.size() > 4000) c.clear();
    c.insert(text, t);
    return t;
}

// A word of a light token, read in the statement's text.
// word is written in capitals; the text's letters are compared without regard to case.
template <size_t N>
bool IsWord(QStringView text, const Token& t, const char (&word)[N]) {
    if (t.type != Tk::Ident || t.end - t.pos != static_cast<int>(N - 1)) return false;
    const QChar* p = text.data() + t.pos;
    for (size_t i = 0; i + 1 < N; ++i) {
        char16_t u = p[i].unicode();
        if (u >= u'a' && u <= u'z') u = static_cast<char16_t>(u - (u'a' - u'A'));
        if (u != static_cast<unsigned char>(word[i])) return false;
    }
    return true;
}

// A number literal as the value SQLite gives it: digits alone an integer, with a point a
// real. Long ones and exponents stay in the text, where SQLite reads them its own way.
bool NumberLiteral(QStringView s, Literal* out) {
    // With at most 15 digits both the digits and the power of ten are exact doubles, so one
    // division gives the nearest double to the decimal.
    static const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    long long digitsValue = 0;
    int digits = 0;
    int decimals = -1;   // digits after the point; -1 without one
    for (QChar c : s) {
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            digitsValue = digitsValue * 10 + (c.unicode() - '0');
            if (++digits > 15) return false;
            if (decimals >= 0) ++decimals;
        } else if (c == QLatin1Char('.') && decimals < 0) {
            decimals = 0;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    if (decimals < 0) {
        out->kind = Literal::Kind::Int;
        out->i = digitsValue;
    } else {
        out->kind = Literal::Kind::Real;
        out->d = static_cast<double>(digitsValue) / kPow10[decimals];
    }
    return true;
}

} // namespace

std::shared_ptr<const Translated> Translate(const QString& accessSql, bool withRowid) {
    return TranslateCached(accessSql, withRowid, false);
}

std::shared_ptr<const Translated> TranslateShape(const QString& shape, bool withRowid) {
    return TranslateCached(shape, withRowid, true);
}

namespace {

// The literals of a statement as a light scan finds them, without its words: the statement's
// skeleton is its text with each literal replaced by a mark of its kind. Statements of one
// skeleton differ only in their literals, so the first one read in full tells which of them
// are lifted and which stay in the shape. The scan is one pass over the UTF-16 text that
// hashes the skeleton as it goes, without building it.
struct ScannedLiteral {
    char16_t kind;   // kStrMark, kDateMark, kNumMark
    bool doubled;    // a text with a doubled quote inside
    int pos, end;    // the literal's characters, quotes and # included
    // a number: its digits as one integer (while there are at most 15), how many, and how
    // many of them follow the point (-1 without one)
    quint64 digitsValue = 0;
    int digits = 0, decimals = -1;
};
constexpr char16_t kStrMark = 0x0010, kDateMark = 0x0011, kNumMark = 0x0012;

bool IsAsciiDigit(char16_t u) { return u >= u'0' && u <= u'9'; }

// The spaces beyond ASCII (as QChar::isSpace reads them) and the ideographic space.
inline bool IsWideSpace(char16_t u) {
    if (u < 0x1680) return u == 0x85 || u == 0xA0;
    if (u > 0x3000) return false;
    return u == 0x3000 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F;
}

// A decimal digit of another script (QChar::isDigit beyond ASCII); none lies between U+2000
// and U+A61F, where kana and kanji are.
inline bool IsWideDigit(char16_t u) { return !(u >= 0x2000 && u < 0xA620) && QChar(u).isDigit(); }

// What a character of ASCII starts in the scan.
enum class Ch : unsigned char { Other, Space, Stop, Word, Digit, Dot, Quote, Open, Hash };
constexpr std::array<Ch, 128> kAscii = [] {
    std::array<Ch, 128> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = Ch::Stop;   // marks: the full reading
    t[' '] = t['\t'] = t['\r'] = t['\n'] = Ch::Space;
    t['?'] = Ch::Stop;                                // a parameter: the full reading
    for (int c = 'a'; c <= 'z'; ++c) t[c] = Ch::Word;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = Ch::Word;
    t['_'] = Ch::Word;
    for (int c = '0'; c <= '9'; ++c) t[c] = Ch::Digit;
    t['.'] = Ch::Dot;
    t['\''] = t['"'] = Ch::Quote;
    t['['] = t['`'] = Ch::Open;
    t['#'] = Ch::Hash;
    return t;
}();

// A character that continues a name (IsIdentPart).
constexpr std::array<bool, 128> kWordPart = [] {
    std::array<bool, 128> t{};
    for (int c = 0; c < 128; ++c) t[c] = kAscii[c] == Ch::Word || kAscii[c] == Ch::Digit;
    return t;
}();
inline bool IsWordPart(char16_t u) { return u < 0x80 ? kWordPart[u] : !IsWideSpace(u); }

quint64 Mix(quint64 h, quint64 v) {
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// A run of characters into the hash, four at a time.
quint64 HashRun(quint64 h, const char16_t* p, qsizetype n) {
    for (; n >= 4; p += 4, n -= 4) {
        quint64 w;
        std::memcpy(&w, p, 8);
        h = Mix(h, w);
    }
    quint64 w = static_cast<quint64>(n) << 60;
    for (qsizetype k = 0; k < n; ++k) w |= static_cast<quint64>(p[k]) << (16 * k);
    return Mix(h, w);
}

// One statement's scan; kept per thread so that its storage is reused.
struct Scan {
    std::vector<ScannedLiteral> lits;
    quint64 hash = 0;
    // The skeleton the text is first compared with (that of the statement before, mostly the
    // same) and where its marks are: where the text has it, it needs no hash and no lookup.
    const std::u16string* expect = nullptr;
    const std::vector<int>* expectMarks = nullptr;
    bool same = false;   // the text's skeleton is *expect
};

// The next c from d[from] (-1: none before the text's end).
inline qsizetype FindChar(const char16_t* d, char16_t c, qsizetype from) {
    for (qsizetype k = from; d[k]; ++k)
        if (d[k] == c) return k;
    return -1;
}

// The literal beginning at d[i], where the scan found a digit, a point before a digit, a
// quote or a #: 1 when read (*lit), 0 when none begins there, -1 where the scan cannot read it
// as the lexer does (the full reading decides then).
int ReadLiteral(const char16_t* d, qsizetype i, ScannedLiteral* lit) {
    const char16_t u = d[i];
    if (IsAsciiDigit(u) || (u == u'.' && IsAsciiDigit(d[i + 1]))) {
        qsizetype j = i;
        quint64 value = 0;
        int digits = 0, decimals = -1;
        auto digit = [&] {
            if (++digits <= 15) value = value * 10 + (d[j] - u'0');
            ++j;
        };
        while (IsAsciiDigit(d[j])) digit();
        if (d[j] == u'.') {
            ++j;
            decimals = digits;
            while (IsAsciiDigit(d[j])) digit();
            decimals = digits - decimals;
        }
        // exponents, other digits and letters right after: the full reading
        if (d[j] == u'.' || IsWordPart(d[j])) return -1;
        *lit = {kNumMark, false, static_cast<int>(i), static_cast<int>(j), value, digits, decimals};
        return 1;
    }
    if (u == u'\'' || u == u'"') {
        qsizetype j = i + 1;
        bool doubled = false;
        while (true) {
            const qsizetype q = FindChar(d, u, j);
            if (q < 0) return -1;
            if (d[q + 1] == u) { doubled = true; j = q + 2; continue; }
            j = q + 1;
            break;
        }
        *lit = {kStrMark, doubled, static_cast<int>(i), static_cast<int>(j), 0, 0, -1};
        return 1;
    }
    if (u == u'#') {
        const qsizetype e = FindChar(d, u'#', i + 1);
        if (e < 0) return -1;
        *lit = {kDateMark, false, static_cast<int>(i), static_cast<int>(e + 1), 0, 0, -1};
        return 1;
    }
    return 0;
}

// Whether the text has the skeleton k (its marks at the places marks): the text between the
// literals compared whole, the literals read where the marks stand. Where it does, the scan
// would find the same (the text before each literal being the same, the scan reads it alike).
bool MatchSkeleton(const char16_t* d, qsizetype n, const std::u16string& k, const std::vector<int>& marks,
                   std::vector<ScannedLiteral>* lits) {
    qsizetype at = 0;   // in the text
    int from = 0;       // in the skeleton
    for (const int m : marks) {
        const qsizetype len = m - from;
        if (n - at < len || std::memcmp(k.data() + from, d + at, static_cast<size_t>(len) * 2) != 0) return false;
        at += len;
        ScannedLiteral l{};
        if (ReadLiteral(d, at, &l) <= 0 || l.kind != k[static_cast<size_t>(m)]) return false;
        lits->push_back(l);
        at = l.end;
        from = m + 1;
    }
    const qsizetype rest = static_cast<qsizetype>(k.size()) - from;
    return n - at == rest && std::memcmp(k.data() + from, d + at, static_cast<size_t>(rest) * 2) == 0;
}

// False where the scan cannot tell the literals apart as the lexer does (the full reading
// decides then).
bool ScanText(const char16_t* d, qsizetype n, Scan* out) {
    // d ends in a 0 (a QString's terminator), which no loop below passes: the scan ends there.
    out->lits.clear();
    out->same = false;
    if (out->expect && MatchSkeleton(d, n, *out->expect, *out->expectMarks, &out->lits)) {
        out->same = true;
        return true;
    }
    out->lits.clear();
    quint64 h = 0x6A09E667F3BCC909ull;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (true) {
        const char16_t u = d[i];
        if (u >= 0x80) {
            if (IsWideSpace(u)) { ++i; continue; }
            if (IsWideDigit(u)) return false;   // digits of other scripts: the full reading
            while (IsWordPart(d[++i])) {}
            continue;
        }
        switch (kAscii[u]) {
        case Ch::Space:
        case Ch::Other: ++i; break;
        case Ch::Stop:
            if (u == 0 && i == n) {
                out->hash = Mix(HashRun(h, d + copied, n - copied), out->lits.size());
                return true;
            }
            return false;
        case Ch::Word:
            while (IsWordPart(d[++i])) {}
            break;
        case Ch::Dot:
            if (!IsAsciiDigit(d[i + 1])) { ++i; break; }
            [[fallthrough]];
        case Ch::Digit:
        case Ch::Quote:
        case Ch::Hash: {
            ScannedLiteral l{};
            if (ReadLiteral(d, i, &l) < 0) return false;
            h = Mix(HashRun(h, d + copied, i - copied), l.kind);
            copied = l.end;
            out->lits.push_back(l);
            i = l.end;
            break;
        }
        case Ch::Open: {
            const qsizetype e = FindChar(d, u == u'[' ? u']' : u'`', i + 1);
            if (e < 0) return false;
            i = e + 1;
            break;
        }
        }
    }
}

// The skeleton itself, kept to check a statement of the same hash against.
std::u16string SkeletonText(const char16_t* d, qsizetype n, const std::vector<ScannedLiteral>& lits) {
    std::u16string out;
    out.reserve(static_cast<size_t>(n));
    qsizetype at = 0;
    for (const ScannedLiteral& l : lits) {
        out.append(d + at, static_cast<size_t>(l.pos - at));
        out.push_back(l.kind);
        at = l.end;
    }
    out.append(d + at, static_cast<size_t>(n - at));
    return out;
}

bool SameSkeleton(const std::u16string& k, const char16_t* d, qsizetype n, const std::vector<ScannedLiteral>& lits) {
    const char16_t* p = k.data();
    const char16_t* const e = p + k.size();
    qsizetype at = 0;
    for (const ScannedLiteral& l : lits) {
        const qsizetype len = l.pos - at;
        if (e - p < len + 1 || std::memcmp(p, d + at, static_cast<size_t>(len) * 2) != 0 || p[len] != l.kind) return false;
        p += len + 1;
        at = l.end;
    }
    return e - p == n - at && std::memcmp(p, d + at, static_cast<size_t>(n - at) * 2) == 0;
}

} // namespace

// UTF-16 as UTF-8 into out, in its own storage where that is large enough (texts with
// surrogates as Qt converts them).
void Utf8Into(const char16_t* p, qsizetype n, QByteArray* into) {
    QByteArray& out = *into;
    out.resize(n * 3);   // the longest it can be; cut to its length below
    char* o = out.data();
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t c = p[k];
        if (c >= 0xD800 && c < 0xE000) {
            out = QStringView(p, n).toUtf8();
            return;
        }
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.truncate(o - out.constData());
}

namespace {

// The value a scanned literal lifts to; false where it stays in the text.
bool ScannedValue(const char16_t* d, const ScannedLiteral& l, Literal* out) {
    const QStringView inner(d + l.pos + 1, l.end - l.pos - 2);
    switch (l.kind) {
    case kStrMark: {
        out->kind = Literal::Kind::Text;
        if (!l.doubled) {
            Utf8Into(d + l.pos + 1, l.end - l.pos - 2, &out->utf8);
        } else {
            const QChar q(d[l.pos]);
            QString t;
            t.reserve(inner.size());
            for (qsizetype k = 0; k < inner.size(); ++k) {
                t += inner[k];
                if (inner[k] == q) ++k;   // a doubled quote stands for one
            }
            out->utf8 = t.toUtf8();
        }
        return true;
    }
    case kDateMark: {
        // Rows written together mostly carry one date: the last one read is kept.
        thread_local QString lastText;
        thread_local QByteArray lastCanonical;
        out->kind = Literal::Kind::Text;
        if (!lastCanonical.isEmpty() && inner.size() == lastText.size() &&
            std::memcmp(inner.utf16(), lastText.utf16(), static_cast<size_t>(inner.size()) * 2) == 0) {
            if (out->utf8.constData() != lastCanonical.constData() || out->utf8.size() != lastCanonical.size()) out->utf8 = lastCanonical;
            return true;
        }
        QString canonical;
        if (!ParseJetDateCanonical(inner.trimmed(), &canonical)) return false;
        out->utf8 = canonical.toUtf8();
        // only a date that names its year (#m/d# is a day of the current year)
        int run = 0, longest = 0;
        for (QChar c : inner) longest = std::max(longest, run = IsAsciiDigit(c.unicode()) ? run + 1 : 0);
        if (longest >= 4) {
            lastText = inner.toString();
            lastCanonical = out->utf8;
        }
        return true;
    }
    default: {
        // as NumberLiteral reads it: digits alone an integer, with a point a real
        static const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        if (l.digits == 0 || l.digits > 15) return false;
        if (l.decimals < 0) {
            out->kind = Literal::Kind::Int;
            out->i = static_cast<long long>(l.digitsValue);
        } else {
            out->kind = Literal::Kind::Real;
            out->d = static_cast<double>(l.digitsValue) / kPow10[l.decimals];
        }
        return true;
    }
    }
}

bool SameLiteral(const Literal& a, const Literal& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Literal::Kind::Int: return a.i == b.i;
    case Literal::Kind::Real: return a.d == b.d;
    case Literal::Kind::Text: return a.utf8 == b.utf8;
    case Literal::Kind::Null: return true;
    }
    return false;
}

// What the full reading of a skeleton's first statement found.
struct Skeleton {
    QString shape;
    std::vector<int> lifted;             // per lifted value: the scanned literal, or -1 for a constant
    std::vector<Literal> constants;      // True/False, in the order of their slots
    std::vector<QString> kept;           // per scanned literal: its text where it stays in the shape
    std::vector<char> isKept;
};

bool LiftLiteralsRead(const QString& accessSql, QString* shape, std::vector<Literal>* values,
                      std::vector<std::pair<int, int>>* spans) {
    if (accessSql.contains(QChar(kParamMark))) return false;
    std::vector<Token> toks;
    try {
        toks = Lexer(accessSql, false, true).Run();
    } catch (const Error&) {
        return false;   // the plain path reports it
    }
    const QStringView text(accessSql);
    auto IsWord = [&](const Token& t, const auto& word) { return detail::IsWord(text, t, word); };
    const Token& head = toks.front();
    if (head.type != Tk::LP && !IsWord(head, "SELECT") && !IsWord(head, "INSERT") && !IsWord(head, "UPDATE") &&
        !IsWord(head, "DELETE"))
        return false;
    values->clear();
    shape->clear();
    // Literals that stay in the text: those of the select lists of a select (a field without a
    // name is named by the text of its expression; the select of an insert names nothing),
    // everything from ORDER BY or GROUP BY on (a number there is a field's position), TOP n,
    // and names written as texts (As "name").
    const bool listsNameFields = !IsWord(head, "INSERT");
    std::vector<char> inList{0};   // per bracket depth: between SELECT and FROM
    bool keepRest = false;
    int copied = 0;
    for (size_t k = 0; k < toks.size(); ++k) {
        const Token& t = toks[k];
        Literal lit;
        bool lift = false;
        switch (t.type) {
        case Tk::LP: inList.push_back(0); continue;
        case Tk::RP:
            if (inList.size() > 1) inList.pop_back();
            continue;
        case Tk::Ident: {
            const Tk next = toks[std::min(k + 1, toks.size() - 1)].type;
            if (IsWord(t, "SELECT")) inList.back() = 1;
            else if (IsWord(t, "INTO") && IsWord(head, "SELECT")) return false;   // Select … Into: by text
            else if (IsWord(t, "FROM")) inList.back() = 0;
            else if (IsWord(t, "ORDER") || IsWord(t, "GROUP")) keepRest = true;
            else if (IsWord(t, "TOP") || IsWord(t, "AS")) {
                if (next == Tk::Num || next == Tk::Str) ++k;
            } else if ((IsWord(t, "TRUE") || IsWord(t, "FALSE")) && (k == 0 || toks[k - 1].type != Tk::Dot) &&
                       next != Tk::Dot && next != Tk::LP) {
                lit.kind = Literal::Kind::Int;
                lit.i = IsWord(t, "TRUE") ? -1 : 0;
                lift = true;
            }
            break;
        }
        case Tk::Str:
        case Tk::Date:
            lit.kind = Literal::Kind::Text;
            lit.utf8 = t.text.toUtf8();
            lift = true;
            break;
        case Tk::Num: lift = NumberLiteral(text.mid(t.pos, t.end - t.pos), &lit); break;
        case Tk::UserParam: return false;   // values the caller binds: by text
        default: break;
        }
        if (!lift || keepRest || (listsNameFields && std::find(inList.begin(), inList.end(), 1) != inList.end())) continue;
        shape->append(QStringView(accessSql).mid(copied, t.pos - copied));
        shape->append(QChar(kParamMark));
        copied = t.end;
        values->push_back(std::move(lit));
        spans->emplace_back(t.pos, t.end);
    }
    if (values->empty()) return false;
    shape->append(QStringView(accessSql).mid(copied));
    return true;
}

} // namespace

bool LiftLiterals(const QString& accessSql, QString* shape, std::vector<Literal>* values) {
    // The skeletons read so far, by the hash of the skeleton (one per hash: another skeleton of
    // the same hash takes its place), per thread.
    struct Known {
        std::u16string skeleton;
        std::vector<int> marks;   // where the literals' marks stand in it
        Skeleton k;
    };
    thread_local std::unordered_map<quint64, Known> skeletons;
    thread_local Scan scan;
    thread_local Known* lastKnown = nullptr;   // the skeleton found last (the scan's expected one)
    const char16_t* d = reinterpret_cast<const char16_t*>(accessSql.utf16());
    const qsizetype n = accessSql.size();
    scan.expect = lastKnown ? &lastKnown->skeleton : nullptr;
    scan.expectMarks = lastKnown ? &lastKnown->marks : nullptr;
    const bool scanned = ScanText(d, n, &scan);
    const std::vector<ScannedLiteral>& lits = scan.lits;
    if (scanned) {
        Known* found = nullptr;
        if (scan.same) {
            found = lastKnown;
        } else {
            auto it = skeletons.find(scan.hash);
            if (it != skeletons.end() && SameSkeleton(it->second.skeleton, d, n, lits)) found = &it->second;
        }
        if (found) {
            lastKnown = found;
            const Skeleton& k = found->k;
            bool same = true;
            for (size_t i = 0; i < lits.size() && same; ++i)
                if (k.isKept[i]) same = QStringView(d + lits[i].pos, lits[i].end - lits[i].pos) == k.kept[i];
            if (same) {
                // into the values already there: a text's storage serves again
                values->resize(k.lifted.size());
                size_t constant = 0;
                for (size_t v = 0; v < k.lifted.size(); ++v) {
                    const int slot = k.lifted[v];
                    if (slot < 0) {
                        (*values)[v] = k.constants[constant++];
                        continue;
                    }
                    if (!ScannedValue(d, lits[static_cast<size_t>(slot)], &(*values)[v])) { same = false; break; }
                }
                if (same) {
                    *shape = k.shape;
                    return true;
                }
            }
        }
    }
    std::vector<std::pair<int, int>> spans;
    if (!LiftLiteralsRead(accessSql, shape, values, &spans)) return false;
    if (!scanned) return true;
    // Kept for the statements of the same skeleton, where the scan agrees with the reading.
    Skeleton k;
    k.shape = *shape;
    k.isKept.assign(lits.size(), 1);
    k.kept.resize(lits.size());
    for (size_t v = 0; v < spans.size(); ++v) {
        auto at = std::find_if(lits.begin(), lits.end(),
                               [&](const ScannedLiteral& l) { return l.pos == spans[v].first && l.end == spans[v].second; });
        if (at == lits.end()) {
            const QStringView word = QStringView(accessSql).mid(spans[v].first, spans[v].second - spans[v].first);
            if (word.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) != 0 &&
                word.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) != 0)
                return true;
            k.lifted.push_back(-1);
            k.constants.push_back((*values)[v]);
            continue;
        }
        Literal check;
        if (!ScannedValue(d, *at, &check) || !SameLiteral(check, (*values)[v])) return true;
        const size_t i = static_cast<size_t>(at - lits.begin());
        k.lifted.push_back(static_cast<int>(i));
        k.isKept[i] = 0;
    }
    for (size_t i = 0; i < lits.size(); ++i)
        if (k.isKept[i]) k.kept[i] = accessSql.mid(lits[i].pos, lits[i].end - lits[i].pos);
    if (scan.same) return true;   // a skeleton known already, whose literals read otherwise here
    if (skeletons.size() > 4000) skeletons.clear();
    Known& known = skeletons[scan.hash];
    std::vector<int> marks;
    int removed = 0;   // the skeleton is the text with each literal made one mark
    for (const ScannedLiteral& l : lits) {
        marks.push_back(l.pos - removed);
        removed += l.end - l.pos - 1;
    }
    known = Known{SkeletonText(d, n, lits), std::move(marks), std::move(k)};
    lastKnown = &known;
    return true;
}

} // namespace plat::jet::detail

namespace plat::jet {

QString TranslateSql(const QString& accessSql) {
    auto t = detail::Translate(accessSql, false);
    // Markers stand for table names: show them as the plain quoted names.
    QString out;
    const QString& s = t->text;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QChar(5)) {   // an ordering field: shown as it stands
            const int a = s.indexOf(QChar(6), i), b = s.indexOf(QChar(7), a);
            out += s.mid(a + 1, b - a - 1);
            i = b;
        } else if (s[i] == QChar(detail::kWriteOpen)) {   // the marks of the values written
            i = s.indexOf(QChar(detail::kWriteMid), i);
        } else if (s[i] == QChar(detail::kWriteClose) || s[i] == QChar(detail::kSelectAt)) {
        } else if (s[i] == QChar(1)) {
            const int e = s.indexOf(QChar(2), i);
            const QString idx = s.mid(i + 1, e - i - 1);
            out += idx == QLatin1String("T") ? detail::Quote(t->ddlTable) : detail::Quote(t->refs[idx.toInt()].name);
            i = e;
        } else {
            out += s[i];
        }
    }
    if (t->kind == detail::StatementKind::DropTable) out = QStringLiteral("DROP TABLE ") + detail::Quote(t->ddlTable);
    return out;
}

} // namespace plat::jet
