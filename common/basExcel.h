#pragma once
// Workbooks from templates through the office layer (platform/Workbook.h), for both programs:
// start an instance, open a template in it, finish the job by mode, bring it to the front, and
// the desktop shortcut of the clinic set-up.
//
// Calling order of a filled sheet:
//   ExcelObject xl;
//   if (Rtn_ExcelCreate(xl, "Export") && Rtn_ExcelOpen(xl, "Export", templatePath)) {
//       plat::Worksheet& ws = xl.app->Workbooks().Item(1).Sheets(1);
//       ws.Select();
//       ws.SetCell(6, 3, …);
//       if (Rtn_ExcelClose(xl, "Export2", outputPath)) { … xl.app->SetWindowState(plat::xlMaximized); }
//   }
//   xl.Release();
//   Rtn_ExcelActivate();
//
// Modes, compared exactly: "Export", "Export2", "Print", "Print2", "ExportExit", "PrintExit";
// start and open act for "Export" and "Print" only. Unexpected errors go to the running
// program's fatal-error routine (common::Fatal), which ends the program; a failed save of
// "Export2" does not: it shows a message and gives false, the earlier file kept whole.
#include "platform/Value.h"
#include "platform/Workbook.h"

#include <QString>
#include <memory>

// The caller's Excel variable: Nothing, the application, or (for "ExportExit") a workbook of it.
struct ExcelObject {
    std::shared_ptr<plat::ExcelApplication> app;
    plat::Workbook* workbook = nullptr;   // set when the variable holds a workbook
    bool IsNothing() const { return !app; }
    void Release() {
        app.reset();
        workbook = nullptr;
    }
};

// Starts an instance for "Export" and "Print"; nothing for any other mode. Always true.
bool Rtn_ExcelCreate(ExcelObject& xl, const QString& mode);
// Opens the template ("Export" and "Print"): false after "テンプレートファイルが指定のフォルダに
// 存在しません。" when it is missing; alerts off, application hidden; in "Export" the
// workbook's window is made visible and activated. Any other mode: true, nothing opened.
bool Rtn_ExcelOpen(ExcelObject& xl, const QString& mode, const QString& templatePath);
// Finishes by mode (see the header comment). sheet is an index or a name; lastPage 0 means no
// upper bound. True after the steps; false only for a failed save of "Export2".
bool Rtn_ExcelClose(ExcelObject& xl, const QString& mode, const QString& savePath = QString(),
                    const plat::Value& sheet = plat::Value(1), short copies = 1, short firstPage = 1, short lastPage = 0,
                    bool quit = false, const QString& printer = QString());
// Brings the spreadsheet program to the front: the desktop's program raises its own windows,
// so this does nothing and never fails.
void Rtn_ExcelActivate();
// Writes "vezave.desktop" (a link to the target as a file URL) into the desktop folder,
// replacing an earlier one.
void Rtn_CreateDesktopShortcut(const QString& targetPath);
