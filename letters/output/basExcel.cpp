/*
 * Opens a letter template in an Excel instance and then finishes the job by mode.
 * Rtn_ExcelOpenTemplate loads the template and hides the instance; Rtn_ExcelFinish then saves,
 * prints or releases the workbook it left as workbook 1. Both need xl.app set, which App checks.
 * The one handled error in Rtn_ExcelFinish produces a message and false; any other platform error
 * ends the program through Rtn_ErrorEnd.
 */
#include "letters/output/basExcel.h"

#include "letters/editor/basMain.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/Paths.h"

namespace letters {

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// A missing instance throws ObjectNotSet instead of being dereferenced, so the caller's catch ends
// the program through Rtn_ErrorEnd.
plat::ExcelApplication& App(ExcelObject& xl) {
    if (!xl.app) throw plat::Error(plat::err::ObjectNotSet, plat::StandardErrorText(plat::err::ObjectNotSet));
    return *xl.app;
}

} // namespace

// The template name is appended directly to this path, so it keeps the trailing backslash.
QString Rtn_TemplateFolder() { return plat::WinParent(gL().gSystemDB) + S("\\Template\\"); }

bool Rtn_ExcelOpenTemplate(ExcelObject& xl, const QString& mode, const QString& templateName) {
    try {
        // Modes such as "Print2" or "ExportU" open no template and still report success, so
        // callers go on to Rtn_ExcelFinish.
        if (mode != S("Export") && mode != S("Print")) return true;
        const QString path = Rtn_TemplateFolder() + templateName;
        if (!plat::FileExists(path)) {
            plat::MsgBox(S("テンプレートファイルが指定のフォルダに存在しません。"), plat::vbExclamation, gL().gMsgTitle);
            return false;
        }
        plat::ExcelApplication& app = App(xl);
        app.Workbooks().Open(path);
        // Alerts are turned off and the whole application is hidden; for "Export" only the
        // template's own window is then made visible and active.
        app.SetDisplayAlerts(false);
        app.SetVisible(false);
        if (mode == S("Export")) {
            plat::ExcelWindow& w = app.Windows(templateName);
            w.SetVisible(true);
            w.Activate();
        }
        return true;
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

bool Rtn_ExcelFinish(ExcelObject& xl, const QString& mode, const QString& path, int sheet, int copies, int firstPage,
                     int lastPage, bool quitAfter, const QString& printer) {
    try {
        // The inner catch handles only ExcelGeneric and returns false; every other error is
        // rethrown to the outer catch, which ends the program.
        try {
            if (mode == S("Export")) {
                plat::ExcelApplication& app = App(xl);
                const QString name = plat::WinFileName(path);
                // A workbook already open under the output file's name (compared ignoring case) is
                // closed unsaved, so that SaveAs of workbook 1 can take that name.
                for (int i = 1; i <= app.Workbooks().Count(); ++i) {
                    if (app.Workbooks().Item(i).Name().compare(name, Qt::CaseInsensitive) == 0) {
                        app.Workbooks().Item(i).Close(false);
                        break;
                    }
                }
                app.Workbooks().Item(1).SaveAs(path);
                app.SetDisplayAlerts(true);
                app.SetVisible(true);
            } else if (mode == S("Print") || mode == S("Print2")) {
                plat::ExcelApplication& app = App(xl);
                plat::Workbook& wb = app.Workbooks().Item(1);
                plat::PrintOptions o;
                o.collate = true;
                o.copies = copies;
                o.from = firstPage;
                // "Print" bounds the page range by lastPage; "Print2" sets no upper bound and
                // sends the job to the named printer instead.
                if (mode == S("Print")) o.to = lastPage;
                else o.printer = printer;
                const QString notice = wb.Sheets(sheet).PrintOut(o);
                // The workbook is marked saved so that the Quit that follows does not ask about
                // the filled template.
                wb.SetSaved(true);
                app.SetDisplayAlerts(true);
                if (quitAfter) app.Quit();
                // Taken by a paused queue: it comes out when the queue is resumed.
                if (!notice.isEmpty()) plat::MsgBox(notice, plat::vbInformation, gL().gMsgTitle);
            } else if (mode == S("ExportU")) {
                plat::ExcelApplication& app = App(xl);
                app.Workbooks().Item(1).SetSaved(true);
                app.SetDisplayAlerts(true);
                app.SetVisible(true);
            } else if (mode == S("ExportExit")) {
                plat::ExcelApplication& app = App(xl);
                app.SetDisplayAlerts(true);
                app.SetVisible(true);
                // Without a workbook object, error 438 goes to the outer catch and ends the
                // program.
                if (!xl.workbook) throw plat::Error(438, plat::StandardErrorText(438));
                xl.workbook->Close(false);
                xl.workbook = nullptr;
            } else if (mode == S("PrintExit")) {
                plat::ExcelApplication& app = App(xl);
                app.SetDisplayAlerts(true);
                // The quit runs even when no workbook is open; only the saved mark needs a
                // workbook.
                if (app.Workbooks().Count() > 0) app.Workbooks().Item(1).SetSaved(true);
                app.Quit();
            }
            return true;
        } catch (const plat::Error& e) {
            if (e.number() != plat::err::ExcelGeneric) throw;
            if (mode == S("Print") || mode == S("Print2")) {
                // A print writes no file: it failed for a reason of its own (no printer, no
                // office program, a conversion that failed), which is what the user is told.
                plat::MsgBox(e.text(), plat::vbExclamation, gL().gMsgTitle);
            } else {
                // The file name appears in the message only when the path exists; otherwise the
                // brackets are left empty.
                const QString shown = !path.isEmpty() && plat::FileExists(path) ? plat::WinFileName(path) : QString();
                plat::MsgBox(S("先に 【") + shown + S("】 ファイルを閉じて下さい。"), plat::vbExclamation, gL().gMsgTitle);
            }
            plat::ExcelApplication& app = App(xl);
            // The failed workbook is marked saved and the application shown, so the user can see
            // it and close it without a prompt.
            if (app.Workbooks().Count() > 0) app.Workbooks().Item(1).SetSaved(true);
            app.SetVisible(true);
            return false;
        }
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

// The desktop's spreadsheet program raises its own window when a file is handed to it.
void Rtn_ExcelToFront() {}

} // namespace letters
