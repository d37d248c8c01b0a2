/*
 * Reads a patient family's visits and summaries and the letter-comment kinds into the global
 * LetterState from gL(), and measures and wraps text by column width. Each read empties its array
 * down to a placeholder at position 0 before querying, so entries are 1-based, and resets the
 * matching index to 1. The reads use the caller's connection and hand any plat::Error to
 * Rtn_ErrorEnd. Rtn_CutByWidth is the cutting step that Rtn_WrapLines and the data panel's summary
 * rows both repeat until nothing is left.
 */
#include "letters/editor/basDynaInfo.h"

#include "common/basFunction.h"

namespace letters {

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// "カルテ番号 Between <b>0 And <b>9" ("0" and "9" for base 0).
QString FamilyCondition(long base) {
    // E.g. base 12 gives "(カルテ番号 Between 120 And 129)", so a family is every chart number that
    // differs only in its last digit.
    const QString b = base == 0 ? QString() : QString::number(base);
    return S("(カルテ番号 Between ") + b + S("0 And ") + b + S("9)");
}

// Null reads as 0.
long ToLong(const plat::Value& v) { return static_cast<long>(Rtn_NullToZero(v).toLongLong()); }

} // namespace

void Rtn_ReadVisits(long base, plat::jet::Connection* cn, long ownKarteNo) {
    LetterState& s = gL();
    try {
        s.gFirstVisitDate.clear();
        s.gPatientFirstVisitDate.clear();
        s.gVisitIndex = 1;
        // Fifty-one slots: position 0 is unused and 1..50 take the newest fifty visits; clearing
        // comes before the base check, so base -1 leaves empty state.
        s.gVisits.assign(51, VisitEntry{});
        if (base == -1) return;
        auto rs = cn->OpenRecordset(S("Select カルテ番号, 受診コード, 受診日 From 受診 Where ") + FamilyCondition(base) +
                                        S(" Order By 受診日 Desc, 受診コード Desc"),
                                    plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        int slot = 0;
        while (!rs->EOF_()) {
            const QString date = Rtn_NullToStr(rs->Field(2));
            const long karte = ToLong(rs->Field(0));
            // Rows past the fiftieth are not stored but still pass through the loop, so the
            // first-visit dates below reach the oldest visit.
            if (slot < 50) {
                ++slot;
                s.gVisits[slot] = VisitEntry{date, ToLong(rs->Field(1)), karte};
            }
            s.gFirstVisitDate = date;   // the last record is the oldest
            // Rows come newest first, so the last assignment holds that patient's oldest visit;
            // with ownKarteNo -1 it stays empty.
            if (ownKarteNo != -1 && karte == ownKarteNo) s.gPatientFirstVisitDate = date;
            rs->MoveNext();
        }
        rs->Close();
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

void Rtn_ReadCommentKinds(plat::jet::Connection* cn) {
    LetterState& s = gL();
    try {
        s.gCommentIndex = 1;
        // Position 0 is a placeholder; kinds follow from 1 in descending code order.
        s.gCommentKinds.assign(1, CommentKind{});
        auto rs = cn->OpenRecordset(S("Select コメント区分コード, 区分名 From 紹介状コメント区分 Order By コメント区分コード Desc"),
                                    plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        while (!rs->EOF_()) {
            s.gCommentKinds.push_back(CommentKind{static_cast<short>(ToLong(rs->Field(0))), Rtn_NullToStr(rs->Field(1))});
            rs->MoveNext();
        }
        rs->Close();
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

void Rtn_ReadSummaries(long base, plat::jet::Connection* cn) {
    LetterState& s = gL();
    try {
        s.gSummaryIndex = 1;
        s.gSummaries.assign(1, SummaryEntry{});
        if (base == -1) return;
        auto rs = cn->OpenRecordset(S("Select 要約番号, カルテ番号, 要約文, 日付 From 要約 Where ") + FamilyCondition(base) +
                                        S(" Order By 日付 Desc, 要約番号 Desc"),
                                    plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        while (!rs->EOF_()) {
            const QString text = Rtn_NullToStr(rs->Field(2));
            // Summaries with empty or Null text are skipped, so indexes count only summaries that
            // have text; a Null date is stored as "0".
            if (!text.isEmpty()) {
                const plat::Value date = rs->Field(3);
                s.gSummaries.push_back(SummaryEntry{ToLong(rs->Field(0)), ToLong(rs->Field(1)), text,
                                                    date.isNull() ? S("0") : date.toString()});
            }
            rs->MoveNext();
        }
        rs->Close();
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

namespace {

// One column for what has a full-width form (printable ASCII and half-width katakana), two
// for everything else, characters without a cp932 form included.
int CharWidth(char32_t c) {
    if (c >= 0x20 && c <= 0x7E) return 1;
    if (c >= 0xFF61 && c <= 0xFF9F) return 1;
    return 2;
}

} // namespace

short Rtn_TextWidth(const QString& text) {
    long w = 0;
    // toUcs4 joins surrogate pairs, so a character outside the BMP counts once, as 2; the total is
    // capped at 32767 before narrowing to short.
    for (const char32_t c : text.toUcs4()) w += CharWidth(c);
    return static_cast<short>(std::min<long>(w, 32767));
}

QString Rtn_CutByWidth(const QString& text, short n, QString& rest) {
    int w = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A lone surrogate is measured as its own code unit (width 2) and passed over alone.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const int cw = CharWidth(c);
        // The i > 0 test puts at least one character in every cut, so a loop that cuts until rest
        // is empty always ends; e.g. "abあ" with n 3: a and b give width 2, あ would make 4, so "ab"
        // is returned and rest is "あ".
        if (w + cw > n && i > 0) break;
        w += cw;
        i += pair ? 2 : 1;
    }
    rest = i < text.size() ? text.mid(i) : QString();
    return text.left(i);
}

short Rtn_WrapLines(const QString& text, QStringList& rows) {
    // rows[0] is the "" placeholder; empty text returns 0 with only that entry.
    rows = QStringList{QString()};
    if (text.isEmpty()) return 0;
    // Only CR LF splits lines; an empty line still takes a row, so "a\r\n\r\nb" gives "", "a", "",
    // "b" and returns 3. A lone LF stays inside its line and counts 2 columns.
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        if (line.isEmpty()) {
            rows << QString();
            continue;
        }
        QString rest = line;
        while (!rest.isEmpty()) {
            QString next;
            rows << Rtn_CutByWidth(rest, 84, next);
            rest = next;
        }
    }
    return static_cast<short>(rows.size() - 1);
}

} // namespace letters
