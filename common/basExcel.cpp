/*
 * Turns a template into a filled, saved or printed workbook by driving a spreadsheet application
 * through the office layer, and writes a desktop link file. The caller's ExcelObject carries the
 * application, and for "ExportExit" a workbook, from call to call. Create starts an application
 * only for "Export" and "Print", Open loads the template into it, and Close finishes by mode. Open
 * and Close need the application Create left in xl: without it App throws ObjectNotSet. Every
 * exception caught here goes through ToFatal to common::Fatal; only a failed "Export2" save
 * returns false instead.
 */
#include "common/basExcel.h"

#include "common/Globals.h"
#include "common/basApi.h"
#include "platform/Dialogs.h"
#include "platform/Error.h"
#include "platform/FileWriter.h"
#include "platform/OfficePackage.h"
#include "platform/Paths.h"

#include <QUrl>
#include <exception>

namespace {

const QString kExport = QStringLiteral("Export");
const QString kExport2 = QStringLiteral("Export2");
const QString kPrint = QStringLiteral("Print");
const QString kPrint2 = QStringLiteral("Print2");
const QString kExportExit = QStringLiteral("ExportExit");
const QString kPrintExit = QStringLiteral("PrintExit");

// An exception that is already a plat::Error keeps its number; any other becomes error 51 with its
// what() text appended. Being noreturn lets the catch blocks end without a return statement.
[[noreturn]] void ToFatal(const std::exception& e) {
    if (const auto* pe = dynamic_cast<const plat::Error*>(&e)) common::Fatal(*pe);
    common::Fatal(plat::Error(51, QStringLiteral("内部エラーです。") + QString::fromUtf8(e.what())));
}

// A null application, left when Create was never run for an "Export" or "Print" mode, becomes an
// ObjectNotSet error that reaches the fatal routine rather than a null dereference.
plat::ExcelApplication& App(ExcelObject& xl) {
    if (!xl.app) throw plat::Error(plat::err::ObjectNotSet, plat::StandardErrorText(plat::err::ObjectNotSet));
    return *xl.app;
}

// A text value picks the sheet by name; anything else must read as an integer index, narrowed to
// int. Value(1) gives Sheets(1); a value that is neither gives TypeMismatch.
plat::Worksheet& SheetOf(plat::Workbook& wb, const plat::Value& sheet) {
    if (sheet.isText()) return wb.Sheets(sheet.toString());
    bool ok = false;
    const long long i = sheet.toLongLong(&ok);
    if (!ok) throw plat::Error(plat::err::TypeMismatch, plat::StandardErrorText(plat::err::TypeMismatch));
    return wb.Sheets(static_cast<int>(i));
}

} // namespace

// Other modes leave xl untouched, so "Export2", "Print2" and the exit modes work on the
// application made by an earlier "Export" or "Print".
bool Rtn_ExcelCreate(ExcelObject& xl, const QString& mode) {
    try {
        if (mode == kExport || mode == kPrint) {
            xl.app = plat::ExcelApplication::Create();
            xl.workbook = nullptr;
        }
        return true;
    } catch (const std::exception& e) {
        ToFatal(e);
    }
}

bool Rtn_ExcelOpen(ExcelObject& xl, const QString& mode, const QString& templatePath) {
    try {
        if (mode != kExport && mode != kPrint) return true;
        // An empty name is taken as a missing template; the same name later finds the workbook's
        // window in "Export".
        const QString name = Rtn_Dir(templatePath);
        if (name.isEmpty()) {
            plat::MsgBox(QStringLiteral("テンプレートファイルが指定のフォルダに存在しません。"), plat::vbExclamation, common::g().gAppTitle);
            return false;
        }
        plat::ExcelApplication& app = App(xl);
        app.Workbooks().Open(templatePath);
        app.SetDisplayAlerts(false);
        app.SetVisible(false);
        if (mode == kExport) {
            plat::ExcelWindow& w = app.Windows(name);
            w.SetVisible(true);
            w.Activate();
        }
        return true;
    } catch (const std::exception& e) {
        ToFatal(e);
    }
}

bool Rtn_ExcelClose(ExcelObject& xl, const QString& mode, const QString& savePath, const plat::Value& sheet, short copies,
                    short firstPage, short lastPage, bool quit, const QString& printer) {
    try {
        if (mode == kExport) {
            plat::ExcelApplication& app = App(xl);
            // Marked saved so that closing the filled template raises no save prompt; the workbook
            // is then handed over visible, with alerts back on.
            app.Workbooks().Item(1).SetSaved(true);
            app.SetDisplayAlerts(true);
            app.SetVisible(true);
        } else if (mode == kExport2) {
            plat::ExcelApplication& app = App(xl);
            const QString f = Rtn_Dir(savePath);
            // Only the first open workbook whose name matches the target file name is closed,
            // unsaved, before workbook 1 is saved under that name.
            for (int i = 1; i <= app.Workbooks().Count(); ++i) {
                if (app.Workbooks().Item(i).Name() == f) {
                    app.Workbooks().Item(i).Close(false);
                    break;
                }
            }
            try {
                app.Workbooks().Item(1).SaveAs(savePath);
            } catch (const plat::Error& e) {
                // Only the generic office error is handled here; any other number is rethrown to
                // the outer catch and so to the fatal routine.
                if (e.number() != plat::err::ExcelGeneric) throw;
                // A failed save leaves the earlier file whole and never ends the program.
                if (plat::office::IsLockedByOffice(savePath)) {
                    plat::MsgBox(QStringLiteral("先に 【") + plat::WinFileName(savePath) + QStringLiteral("】 ファイルを閉じて下さい。"),
                                 plat::vbExclamation, common::g().gAppTitle);
                } else {
                    plat::MsgBox(QStringLiteral("予想外の不具合が発生しました。") + QStringLiteral("\n") + e.text(), plat::vbInformation,
                                 common::g().gAppTitle);
                }
                return false;
            }
            app.SetDisplayAlerts(true);
            app.SetVisible(true);
        } else if (mode == kPrint || mode == kPrint2) {
            plat::ExcelApplication& app = App(xl);
            plat::Workbook& wb = app.Workbooks().Item(1);
            // Both print modes start at firstPage and print collated copies; "Print" bounds the
            // pages by lastPage, while "Print2" sets no upper bound in the options and names the
            // printer instead.
            plat::PrintOptions o;
            o.from = firstPage;
            o.copies = copies;
            o.collate = true;
            if (mode == kPrint) {
                o.to = lastPage;   // 0: no upper bound
            } else {
                o.printer = printer;
            }
            // The notice comes back from PrintOut and is shown only after the workbook is marked
            // saved, alerts are on and any requested quit is done.
            const QString notice = SheetOf(wb, sheet).PrintOut(o);
            wb.SetSaved(true);
            app.SetDisplayAlerts(true);
            if (quit) app.Quit();
            // Taken by a paused queue: it comes out when the queue is resumed.
            if (!notice.isEmpty()) plat::MsgBox(notice, plat::vbInformation, common::g().gAppTitle);
        } else if (mode == kExportExit) {
            plat::ExcelApplication& app = App(xl);
            app.SetDisplayAlerts(true);
            // Close is a member of the workbook: an application passed in has none.
            if (!xl.workbook) throw plat::Error(438, plat::StandardErrorText(438));
            // The workbook closed unsaved is not handed to the desktop on its way out: what
            // the user sees is the application without it.
            xl.workbook->Close(false);
            // Cleared so that a later call or Release never reaches the workbook that was just
            // closed.
            xl.workbook = nullptr;
            app.SetVisible(true);
        } else if (mode == kPrintExit) {
            plat::ExcelApplication& app = App(xl);
            app.SetDisplayAlerts(true);
            // The first workbook, if any, is marked saved so Quit raises no save prompt.
            if (app.Workbooks().Count() > 0) app.Workbooks().Item(1).SetSaved(true);
            app.Quit();
        }
        return true;
    } catch (const std::exception& e) {
        ToFatal(e);
    }
}

void Rtn_ExcelActivate() {}

void Rtn_CreateDesktopShortcut(const QString& targetPath) {
    try {
        const QString desktop = plat::DesktopFolder();
        plat::CreateFolder(desktop);
        // The path is converted to local form, then fully percent-encoded, so a non-ASCII file
        // name survives as ASCII in the entry.
        const QString url = QUrl::fromLocalFile(plat::ToLocal(targetPath)).toString(QUrl::FullyEncoded);
        const QString text = QStringLiteral("[Desktop Entry]\nType=Link\nName=vezave\nURL=") + url + QStringLiteral("\n");
        plat::WriteWholeFile(plat::WinJoin(desktop, QStringLiteral("vezave.desktop")), text.toUtf8());
    } catch (const std::exception& e) {
        ToFatal(e);
    }
}
