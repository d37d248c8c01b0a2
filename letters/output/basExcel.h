#pragma once
// The letter program's own Excel steps: a template of the letter database's Template folder
// opened in an instance, the job finished by mode, and Excel's window raised.
#include "common/basExcel.h"

#include <QString>

namespace letters {

// Opens <folder of gSystemDB>\Template\<templateName> in xl for "Export" and "Print": false
// after "テンプレートファイルが指定のフォルダに存在しません。" when the file is missing. Any
// other mode opens nothing and gives true.
bool Rtn_ExcelOpenTemplate(ExcelObject& xl, const QString& mode, const QString& templateName);

// Finishes the job by mode: "Export", "Print", "Print2", "ExportU", "ExportExit", "PrintExit"
// (any other: nothing). lastPage 0 means no upper bound. False only after the message of
// Excel error 1004 ("先に 【<file>】 ファイルを閉じて下さい。"); the filled workbook is then
// shown unsaved.
bool Rtn_ExcelFinish(ExcelObject& xl, const QString& mode, const QString& path, int sheet = 1, int copies = 1,
                     int firstPage = 1, int lastPage = 0, bool quitAfter = true, const QString& printer = QString());

// Brings Excel's main window to the foreground when one exists.
void Rtn_ExcelToFront();

// The letter database's template folder (ends with "\").
QString Rtn_TemplateFolder();

} // namespace letters
