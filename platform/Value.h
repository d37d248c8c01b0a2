#pragma once
// A variant in the spirit of the original platform's: Empty, Null, Boolean, whole and
// decimal numbers, text and date. Null is kept apart from an empty text, because the
// Null helpers and the SQL helpers depend on the difference.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <new>
#include <utility>

namespace plat {

class Value {
public:
    enum class Kind { Empty, Null, Bool, Int, Double, Text, Date };

    Value() noexcept {}                      // Empty
    Value(const QString& s) : kind_(Kind::Text), text_(s) {}
    Value(const char* s) : kind_(Kind::Text), text_(QString::fromUtf8(s)) {}
    Value(int v) : kind_(Kind::Int), int_(v) {}
    Value(long v) : kind_(Kind::Int), int_(v) {}
    Value(long long v) : kind_(Kind::Int), int_(v) {}
    Value(double v) : kind_(Kind::Double), dbl_(v) {}
    Value(bool v) : kind_(Kind::Bool), int_(v ? -1 : 0) {}
    Value(const QDateTime& d) : kind_(Kind::Date), hasDate_(true) { new (&date_.d) QDateTime(d); }
    Value(const QDate& d) : kind_(Kind::Date), hasDate_(true) { new (&date_.d) QDateTime(d.startOfDay()); }

    // A value is copied, moved and dropped often (a recordset's every cell): the QDateTime is
    // made only for a date, so the other kinds never call out to it.
    Value(const Value& o)
        : kind_(o.kind_), pending_(o.pending_), packed_(o.packed_), hasDate_(o.hasDate_), int_(o.int_), dbl_(o.dbl_), text_(o.text_) {
        if (hasDate_) new (&date_.d) QDateTime(o.date_.d);
    }
    Value(Value&& o) noexcept
        : kind_(o.kind_), pending_(o.pending_), packed_(o.packed_), hasDate_(o.hasDate_), int_(o.int_), dbl_(o.dbl_), text_(std::move(o.text_)) {
        if (hasDate_) new (&date_.d) QDateTime(std::move(o.date_.d));
    }
    Value& operator=(const Value& o) {
        if (this != &o) {
            CopyScalars(o);
            text_ = o.text_;
            if (o.hasDate_) SetDate(o.date_.d);
            else DropDate();
        }
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            CopyScalars(o);
            text_ = std::move(o.text_);
            if (o.hasDate_) SetDate(std::move(o.date_.d));
            else DropDate();
        }
        return *this;
    }
    ~Value() { DropDate(); }

    static Value null() { Value v; v.kind_ = Kind::Null; return v; }
    // A date in the database's stored form "yyyy-mm-dd hh:nn:ss", made into a QDateTime only
    // when it is read as one (toString() reads the stored form directly).
    static Value fromStoredDate(const QString& stored);
    static Value empty() { return Value(); }

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isEmpty() const { return kind_ == Kind::Empty; }
    bool isText() const { return kind_ == Kind::Text; }
    bool isNumber() const { return kind_ == Kind::Int || kind_ == Kind::Double || kind_ == Kind::Bool; }
    bool isDate() const { return kind_ == Kind::Date; }

    // Text as the original's CStr/& would give it: Null and Empty give "", Booleans
    // "True"/"False", dates "yyyy/mm/dd" (with " h:nn:ss" when a time is present).
    QString toString() const;
    // Length of the text; -1 for Null (Null has no length).
    int length() const { return isNull() ? -1 : toString().size(); }
    // Numeric conversions. ok is false when the value does not read as a number.
    long long toLongLong(bool* ok = nullptr) const;
    double toDouble(bool* ok = nullptr) const;
    bool toBool() const;            // nonzero numbers, "True" texts
    QDateTime toDateTime(bool* ok = nullptr) const;  // dates, and texts that read as dates

    QVariant toVariant() const;     // Null/Empty as an invalid QVariant
    static Value fromVariant(const QVariant& v);

    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

private:
    const QDateTime& date() const;   // a stored date made into a QDateTime on first use
    QDateTime StoredDate() const;    // the date of the stored form, made afresh

    void CopyScalars(const Value& o) noexcept {
        kind_ = o.kind_;
        pending_ = o.pending_;
        packed_ = o.packed_;
        int_ = o.int_;
        dbl_ = o.dbl_;
    }
    template <typename D>
    void SetDate(D&& d) const {
        if (hasDate_) {
            date_.d = std::forward<D>(d);
        } else {
            new (&date_.d) QDateTime(std::forward<D>(d));
            hasDate_ = true;
        }
    }
    void DropDate() const noexcept {
        if (hasDate_) {
            date_.d.~QDateTime();
            hasDate_ = false;
        }
    }

    // Storage for a QDateTime, alive only while hasDate_ is set.
    union DateStore {
        DateStore() noexcept {}
        ~DateStore() {}
        QDateTime d;
    };

    Kind kind_ = Kind::Empty;
    mutable bool pending_ = false;   // a date still in its stored form (text_)
    bool packed_ = false;            // the stored form is kept as its 14 digits in int_, not in text_
    mutable bool hasDate_ = false;   // date_ holds a QDateTime
    long long int_ = 0;
    double dbl_ = 0;
    QString text_;
    mutable DateStore date_;
};

// Reads a text as a date the way the original's IsDate/CDate accept it:
// "yyyy/mm/dd", "yyyy-mm-dd", "yyyy/m/d", with an optional " h:nn[:ss]", and "yyyymmdd" is not a date.
bool ParseDateText(const QString& s, QDateTime* out);

// Reads a text as a number the way the original's Val-free conversions (CInt, CLng,
// CDbl, IsNumeric) do: optional blanks, sign, digits, point, fraction, "," group
// separators. Returns false for anything else.
bool ParseNumberText(const QString& s, double* out);

} // namespace plat
