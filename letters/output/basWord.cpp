/*
 * Builds envelopes from the Word templates and makes sure the letter database holds the
 * destination table. Rtn_PrintEnvelope takes the template chosen by kind and fills its seven
 * placeholders from gEnvelope, in the body and in each shape. It titles the document through
 * Rtn_EnvelopeJobTitle, saves a time-stamped copy under 帳票 and opens the print preview.
 * Rtn_AddDestTable reads the SystemDB path from the ini file, checks for 宛先データ and copies it from
 * Addition.mdb only when it is absent.
 */
#include "letters/output/basWord.h"

#include "common/basApi.h"
#include "common/basDate.h"
#include "common/basFunction.h"
#include "letters/editor/basMain.h"
#include "letters/output/basExcel.h"
#include "platform/Dialogs.h"
#include "platform/Document.h"
#include "platform/Error.h"
#include "platform/Jet.h"
#include "platform/Paths.h"

namespace letters {

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

const QString kDestTable = QStringLiteral("宛先データ");

} // namespace

QString Rtn_EnvelopeTemplateName(int kind) { return kind == 0 ? S("封筒縦.doc") : S("封筒横.doc"); }

QString Rtn_EnvelopeFile(int kind, const QDateTime& when) {
    QString base = Rtn_EnvelopeTemplateName(kind);
    // Drops the four characters ".doc", so 封筒縦.doc becomes 封筒縦, and the file is named 封筒縦_
    // followed by the fourteen-digit stamp.
    base.chop(4);
    return plat::AppPath() + S("\\帳票\\") + base + S("_") + common::FormatDateTime(when, S("yyyymmddhhnnss")) + S(".doc");
}

QString Rtn_EnvelopeJobTitle() {
    const LetterState& s = gL();
    QString chart = s.gLetter.PersonalID;
    // With no PersonalID, the shown patient's chart number is used; a KarteNo of 0 or below counts
    // as no patient.
    if (chart.isEmpty() && s.gDynaPatient.KarteNo > 0)
        chart = Rtn_FormatKarteNo(plat::Value(static_cast<qlonglong>(s.gDynaPatient.KarteNo)));
    return chart.isEmpty() ? S("封筒") : S("封筒 ") + chart;
}

QString Rtn_PrintEnvelope(int kind) {
    const LetterState& s = gL();
    const EnvelopeRecord& env = s.gEnvelope;
    try {
        const QString templ = Rtn_TemplateFolder() + Rtn_EnvelopeTemplateName(kind);
        const QString file = Rtn_EnvelopeFile(kind, QDateTime(common::Today(), QTime::currentTime()));
        // Checked before Word is started, so a missing template ends in the FileNotFound message
        // below.
        if (!plat::FileExists(templ))
            throw plat::Error(plat::err::FileNotFound, S("テンプレートファイルが指定のフォルダに存在しません。"));
        // The template filled in memory and written whole under the envelope's name: the file is
        // never there half made, and a file of the same second is made anew from the template.
        auto word = plat::WordApplication::Create();
        plat::Document& doc = word->Documents().Open(templ);
        const plat::Replacements pairs = {{S("@紹介先@"), env.Inst},        {S("@紹介先科@"), env.Dept},
                                          {S("@宛名@"), env.Addressee},     {S("@郵便番号@"), env.Postal},
                                          {S("@住所１@"), env.Address1},    {S("@住所２@"), env.Address2},
                                          {S("@住所３@"), env.Address3}};
        doc.Replace(pairs);
        // Shapes are numbered from 1 through ShapeCount, and each shape gets its own replacement
        // pass with the same pairs.
        for (int i = 1; i <= doc.ShapeCount(); ++i) {
            doc.Shapes(i).HideOutline();
            doc.Shapes(i).Replace(pairs);
        }
        // Named in the printer's queue by the document and the chart number of the letter.
        doc.SetTitle(Rtn_EnvelopeJobTitle());
        doc.SaveAs(file);
        word->SetWindowState(plat::wdWindowStateMaximize);
        word->SetVisible(true);
        doc.PrintPreview();
        Rtn_WordToFront();
        return file;
    } catch (const plat::Error& e) {
        plat::MsgBox(S("予想外の不具合が発生しました。") + S("\n") + e.text(), plat::vbInformation, s.gMsgTitle);
        return QString();
    }
}

// The desktop's word processor raises its own window when the document is handed to it.
void Rtn_WordToFront() {}

bool Rtn_AddDestTable(QString* importError) {
    const QString db = Rtn_GetIni(plat::AppPath() + S("\\Zudodidaduze.ini"), S("System"), S("SystemDB"));
    bool missing = false;
    try {
        plat::jet::Connection cn;
        cn.OpenPath(db);
        // The connection is closed before the import, which works on the database by its path.
        missing = !cn.TableExists(kDestTable);
        cn.Close();
    } catch (const plat::Error& e) {
        plat::MsgBox(S("データベースの設定に失敗しました。") + S("\n") + e.text(), plat::vbExclamation, gL().gMsgTitle);
        return false;
    }
    if (!missing) return true;
    try {
        plat::jet::TransferTable(plat::AppPath() + S("\\Addition.mdb"), kDestTable, db, kDestTable);
    } catch (const plat::Error& e) {
        // A failed import is not reported here: the caller receives its text and still gets true.
        if (importError) *importError = e.text();
    }
    return true;
}

} // namespace letters
