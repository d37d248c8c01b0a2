/*
 * Keeps the current letter gLetter in step with its row in 診療情報提供書データ, keyed by PersonalID and
 * IDate. Each public routine opens its own connection through OpenOrEnd, which ends the program
 * when the database cannot be opened, and closes the connection before returning. Writes run in
 * one transaction. A failure whose cause Rtn_WriteFailureCause names is rolled back and shown, and
 * any other error ends the program. The family query and the three field checks build statements
 * and messages without touching the database.
 */
#include "letters/editor/basLetter.h"

#include "common/basDate.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "platform/Dialogs.h"

#include <QStringList>

namespace letters {

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

using Cn = std::unique_ptr<plat::jet::Connection>;

// Opens the letter database; the fatal-error box when it cannot be opened.
void OpenOrEnd(Cn& cn) {
    // The half-made connection is closed before the fatal box, whose routine ends the program.
    if (!Rtn_SystemDbOpen(cn)) {
        Rtn_DbClose(cn);
        Rtn_ErrorEnd(plat::Error(plat::err::JetFileNotFound, plat::StandardErrorText(plat::err::JetFileNotFound)));
    }
}

QString KeyCondition(const QString& personalId, const QString& iDate) {
    return S(" Where (PersonalID = ") + Rtn_SqlText(personalId) + S(")") + S(" And (IDate = ") + Rtn_SqlText(iDate) + S(")");
}

bool Exists(plat::jet::Connection& cn, const QString& personalId, const QString& iDate) {
    auto rs = cn.OpenRecordset(S("Select * From ") + kLetterTable + KeyCondition(personalId, iDate),
                               plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
    const bool found = rs->RecordCount() > 0;
    rs->Close();
    return found;
}

QString RenewDateLiteral(const LetterRecord& l) {
    // An unset RenewDate is written as 1899/12/30 00:00:00, the zero of the OLE date type;
    // Rtn_ReadLetter always leaves it unset.
    const QDateTime when = l.RenewDate.isValid() ? l.RenewDate : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    return Rtn_SqlText(common::FormatDateTime(when, S("yyyy/mm/dd hh:nn:ss")));
}

QString InsertSql(plat::jet::Connection& cn, const LetterRecord& l) {
    // These are fifteen values in column order: PersonalID, IDate, ReportTitle, IInst1 to 3,
    // IData1 to 7, RenewUser and RenewDate. They must line up with the field list that
    // Rtn_GetFieldList returns for the table.
    QStringList values{Rtn_SqlText(l.PersonalID), Rtn_SqlText(l.IDate), QString::number(l.ReportTitle)};
    for (int i = 1; i <= 3; ++i) values << Rtn_SqlText(l.IInst[i]);
    for (int i = 1; i <= 7; ++i) values << Rtn_SqlText(l.IData[i]);
    values << QString::number(l.RenewUser) << RenewDateLiteral(l);
    return S("Insert Into ") + kLetterTable + S(" (") + Rtn_GetFieldList(&cn, kLetterTable) + S(")") + S(" Select ") +
           values.join(QLatin1Char(','));
}

QString UpdateSql(const LetterRecord& l) {
    QString sql = S("Update ") + kLetterTable + S(" Set") + S(" IDate = ") + Rtn_SqlText(l.IDate) +
                  S(", ReportTitle = ") + QString::number(l.ReportTitle);
    for (int i = 1; i <= 3; ++i) sql += S(", IInst") + QString::number(i) + S(" = ") + Rtn_SqlText(l.IInst[i]);
    for (int i = 1; i <= 7; ++i) sql += S(", IData") + QString::number(i) + S(" = ") + Rtn_SqlText(l.IData[i]);
    sql += S(", RenewUser = ") + QString::number(l.RenewUser) + S(", RenewDate = ") + RenewDateLiteral(l);
    // The row is found by the earlier date PrevIDate, so a changed IDate moves the letter's key
    // instead of adding a second row.
    return sql + KeyCondition(l.PersonalID, l.PrevIDate);
}

void AlreadyStored(const QString& iDate) {
    plat::MsgBox(S("日付 ") + iDate + S(" の情報は既に登録済みです。"), plat::vbExclamation, gL().gMsgTitle);
}

// Ends a transaction that could not be written, before any box is shown.
void RollBackAndClose(Cn& cn) {
    try {
        if (cn && cn->State() != plat::jet::adStateClosed) cn->RollbackTrans();
    } catch (const plat::Error&) {
        // nothing was committed; the connection's close drops the rest
    }
    Rtn_DbClose(cn);
}

bool Fail(TextControl& c, const QString& text, const char* caption) {
    plat::MsgBox(text, plat::vbExclamation, S(caption));
    c.setFocus();
    // Returning false lets the checks be chained with the first failing control left holding the
    // focus.
    return false;
}

} // namespace

void Rtn_ReadLetter() {
    Cn cn;
    OpenOrEnd(cn);
    LetterRecord& l = gL().gLetter;
    try {
        auto rs = cn->OpenRecordset(S("Select * From ") + kLetterTable + KeyCondition(l.PersonalID, l.IDate),
                                    plat::jet::adOpenForwardOnly, plat::jet::adLockReadOnly);
        // With no stored row the key and every field are cleared, so the editor starts empty.
        if (rs->RecordCount() == 0) {
            l.PersonalID.clear();
            l.IDate.clear();
            l.ReportTitle = 0;
            for (int i = 1; i <= 3; ++i) l.IInst[i].clear();
            for (int i = 1; i <= 7; ++i) l.IData[i].clear();
            l.RenewUser = 0;
        } else {
            l.PersonalID = Rtn_NullToStr(rs->Field(S("PersonalID")));
            l.IDate = Rtn_NullToStr(rs->Field(S("IDate")));
            const plat::Value title = rs->Field(S("ReportTitle"));
            // A Null ReportTitle is raised as error 94 and ends in the fatal-error box, while a
            // Null RenewUser reads as 0.
            if (title.isNull()) throw plat::Error(94, S("Null の使い方が不正です。"));
            l.ReportTitle = static_cast<short>(title.toLongLong());
            for (int i = 1; i <= 3; ++i) l.IInst[i] = Rtn_NullToStr(rs->Field(S("IInst") + QString::number(i)));
            for (int i = 1; i <= 7; ++i) l.IData[i] = Rtn_NullToStr(rs->Field(S("IData") + QString::number(i)));
            l.RenewUser = static_cast<short>(Rtn_NullToZero(rs->Field(S("RenewUser"))).toLongLong());
        }
        l.RenewDate = QDateTime();
        rs->Close();
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

bool Rtn_LetterExists(const QString& personalId, const QString& iDate, bool* unreadable) {
    Cn cn;
    OpenOrEnd(cn);
    try {
        const bool found = Exists(*cn, personalId, iDate);
        Rtn_DbClose(cn);
        return found;
    } catch (const plat::Error& e) {
        Rtn_DbClose(cn);
        // Without the flag any error is fatal. With it, only a cause Rtn_WriteFailed can name is
        // shown, and other errors still end the program.
        if (!unreadable) Rtn_ErrorEnd(e);
        Rtn_WriteFailedOrEnd(e, S("保存"), true);
        *unreadable = true;
        return false;
    }
}

bool Rtn_WriteLetter(bool isNew) {
    Cn cn;
    OpenOrEnd(cn);
    const LetterRecord& l = gL().gLetter;
    try {
        cn->BeginTrans();
        bool insert = isNew;
        if (!isNew) {
            // A row deleted or re-dated elsewhere: the letter goes in as new.
            if (cn->Execute(UpdateSql(l)) == 0) insert = true;
        }
        if (insert) {
            // The check runs inside the transaction, so a duplicate key is reported as a message
            // and not as an insert error.
            if (Exists(*cn, l.PersonalID, l.IDate)) {
                cn->RollbackTrans();
                Rtn_DbClose(cn);
                AlreadyStored(l.IDate);
                return false;
            }
            try {
                cn->Execute(InsertSql(*cn, l));
            } catch (const plat::Error&) {
                // Another workstation stored the key in the meantime.
                cn->RollbackTrans();
                // After the rollback the key is looked up again. If it is present, another writer
                // stored it first and the message is shown. If it is absent, the insert failed for
                // another reason, which goes to the outer handler.
                if (!Exists(*cn, l.PersonalID, l.IDate)) throw;
                Rtn_DbClose(cn);
                AlreadyStored(l.IDate);
                return false;
            }
        }
        cn->CommitTrans();
        Rtn_DbClose(cn);
        return true;
    } catch (const plat::Error& e) {
        // A busy database, a full disk or a read-only folder: nothing of the letter is written,
        // the stored letter stays as it was, and the editor keeps the text for another try.
        if (Rtn_WriteFailureCause(e).isEmpty()) Rtn_ErrorEnd(e);
        RollBackAndClose(cn);
        // Passing true adds the note that the typed text is still there.
        Rtn_WriteFailed(e, S("保存"), true);
        return false;
    }
}

bool Rtn_DeleteLetter() {
    Cn cn;
    OpenOrEnd(cn);
    const LetterRecord& l = gL().gLetter;
    try {
        cn->BeginTrans();
        // A missing row deletes nothing and still counts as success.
        cn->Execute(S("Delete From ") + kLetterTable + KeyCondition(l.PersonalID, l.IDate));
        cn->CommitTrans();
        Rtn_DbClose(cn);
        return true;
    } catch (const plat::Error& e) {
        if (Rtn_WriteFailureCause(e).isEmpty()) Rtn_ErrorEnd(e);
        RollBackAndClose(cn);
        // Passing false leaves out the note about kept input.
        Rtn_WriteFailed(e, S("削除"), false);
        return false;
    }
}

QString Rtn_FamilyQuerySql(const QString& shownKarteNo) {
    // The last character is dropped and each digit is tried in its place: "123-4" gives "123-0" to
    // "123-9", ten conditions joined by Or.
    const QString base = shownKarteNo.left(shownKarteNo.size() - 1);
    QStringList conditions;
    for (int i = 0; i <= 9; ++i) conditions << S("(PersonalID = ") + Rtn_SqlText(base + QString::number(i)) + S(")");
    return S("Select *") + S(" From ") + kLetterTable + S(" Where ") + conditions.join(S(" Or ")) + S(" Order By IDate Desc");
}

bool Rtn_CheckRequired(TextControl& c, const QString& name) {
    if (!c.text().isEmpty()) return true;
    return Fail(c, S("[") + name + S("]を入力して下さい。"), "必須入力");
}

bool Rtn_CheckMaxLength(TextControl& c, const QString& name, short n) {
    // Length counts QString units: with n at 10, 11 characters fail.
    if (c.text().size() <= n) return true;
    return Fail(c, S("[") + name + S("]は") + QString::number(n) + S("文字以内で入力して下さい。"), "入力エラー");
}

bool Rtn_CheckDateInput(TextControl& c, const QString& name) {
    const QString t = c.text();
    // An empty box passes; only non-empty text that is no date fails.
    if (t.isEmpty() || common::IsDate(t)) return true;
    return Fail(c, S("[") + name + S("]が不正です。"), "入力エラー");
}

} // namespace letters
