#include "letters/output/basPrint.h"

#include "common/basDate.h"
#include "common/basDbcn.h"
#include "common/basFunction.h"
#include "letters/editor/basComboSet.h"
#include "letters/editor/basDynaInfo.h"
#include "letters/editor/basDynaRead.h"
#include "letters/output/basExcel.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cmath>

namespace letters {

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

QString NoCr(QString s) { return s.remove(QLatin1Char('\r')); }


constexpr int kMinimumLines[kSectionCount + 1] = {0, 2, 2, 3, 3, 2, 2};

QString Signer() {
    const LetterState& s = gL();
    return s.gLetter.SignDoctor.isEmpty() ? s.gClinic.Director : s.gLetter.SignDoctor;
}

// The chart number of a displayed "123-4" as a number (-1 when it holds no digits).
long KarteNoOf(const QString& personalId) {
    const QString digits = Rtn_DigitsOnly(personalId);
    bool ok = false;
    const long n = digits.left(9).toLong(&ok);
    return ok ? n : -1;
}

// Rows of the section, the count cut at the rows a section holds.
void FillSection(plat::Worksheet& ws, int i, const QString& text, bool fit) {
    QStringList rows;
    const int all = Rtn_WrapLines(text, rows);
    const int n = std::min(all, kSectionRows);
    const int e = kSectionFirstRow + kSectionRows * (i - 1);
    for (int j = 1; j <= n; ++j) {
        // Unfitted, a line never goes into a row that shows too low to hold it (a frame's
        // closing row): it would print as a smear over the frame's bottom line.
        const int r = e + j - 1;
        if (!fit && !ws.RowHidden(r) && ws.RowHeight(r) < kTextRowHeight / 2) continue;
        ws.SetCell(r, kSectionColumn, rows[j]);
    }
    if (!fit) return;
    if (n == 0) {
        ws.SetRowsHeight(e, e + kFrameRows - 1, 0);
        return;
    }
    const int shown = std::min(std::max(n, kMinimumLines[i]), kSectionRows);
    if (shown < kFrameRows) {
        // The frame: text rows, hidden empty rows, the closing row.
        ws.SetRowsHeight(e, e + shown - 1, kTextRowHeight);
        if (shown < kFrameRows - 1) ws.SetRowsHeight(e + shown, e + kFrameRows - 2, 0);
        ws.SetRowsHeight(e + kFrameRows - 1, e + kFrameRows - 1, kClosingRowHeight);
        return;
    }
    // From 100 lines the text runs through the first closing row into the rows after it, which
    // carry the frame's sides: every written row at full height, the empty rows hidden, and the
    // section's last row closing the frame.
    ws.SetRowsHeight(e, e + shown - 1, kTextRowHeight);
    if (shown < kSectionRows) {
        if (shown < kSectionRows - 1) ws.SetRowsHeight(e + shown, e + kSectionRows - 2, 0);
        ws.SetRowsHeight(e + kSectionRows - 1, e + kSectionRows - 1, kClosingRowHeight);
    }
}

// The lines of a section that reach the paper: all of its first 300 when the frames are
// fitted, else as many as the template's frame shows at full height.
int PrintableLines(plat::Worksheet& ws, int i, bool fit) {
    if (fit) return kSectionRows;
    const int e = kSectionFirstRow + kSectionRows * (i - 1);
    int j = 0;
    while (j < kSectionRows && ws.RowHeight(e + j) >= kTextRowHeight / 2) ++j;
    return j;
}

// Before a letter is filled: one notice per section whose lines do not all reach the paper.
void WarnLongSections(plat::Worksheet& ws, bool fit) {
    const LetterState& s = gL();
    for (int i = 1; i <= kSectionCount; ++i) {
        QStringList rows;
        const int limit = PrintableLines(ws, i, fit);
        if (Rtn_WrapLines(s.gLetter.IData[static_cast<size_t>(i)], rows) > limit)
            plat::MsgBox(S("[") + Rtn_SectionName(i) + S("]の") + QString::number(limit + 1) +
                             S("行目以降は帳票に入りきらないため出力されません。"),
                         plat::vbInformation, s.gMsgTitle);
    }
}

// A wrapped area of a template (rows first..last, a text of up to `columns` half-width columns to a
// line in a font of `points`) grown until every line of the text shows: the rows keep their
// proportions and are never made lower. Lines that still do not fit (the rows' largest height)
// get the sections' notice.
void FitWrappedArea(plat::Worksheet& ws, int first, int last, const QString& text, int columns, double points,
                    const QString& name) {
    if (text.isEmpty()) return;
    int lines = 0;
    for (const QString& line : NoCr(text).split(QLatin1Char('\n')))
        lines += std::max(1, (Rtn_TextWidth(line) + columns - 1) / columns);
    const double lineHeight = points * 1.5;
    double total = 0;
    for (int r = first; r <= last; ++r) total += ws.RowHeight(r);
    const double need = (lines + 1) * lineHeight;   // one line to spare for word breaks
    if (total <= 0 || need <= total) return;
    constexpr double kMaxRow = 409.5;
    const double factor = need / total;
    double reached = 0;
    for (int r = first; r <= last; ++r) {
        const double h = std::min(kMaxRow, std::ceil(ws.RowHeight(r) * factor * 4) / 4);
        ws.SetRowsHeight(r, r, h);
        reached += h;
    }
    const int fits = static_cast<int>(reached / lineHeight) - 1;
    if (fits < lines)
        plat::MsgBox(S("[") + name + S("]の") + QString::number(fits + 1) + S("行目以降は帳票に入りきらないため出力されません。"),
                     plat::vbInformation, gL().gMsgTitle);
}

// An exported workbook is never replaced without asking: false when the user keeps the file
// that is there (nothing is written then).
bool MayWriteOutput(const QString& mode) {
    if (mode != S("Export")) return true;
    const QString out = Rtn_LetterOutputFile();
    if (!plat::FileExists(out)) return true;
    return plat::MsgBox(S("【") + plat::WinFileName(out) + S("】 は既に出力されています。") + S("\n") + S("上書きしてよろしいですか。"),
                        plat::vbYesNo | plat::vbExclamation | plat::vbDefaultButton2, gL().gMsgTitle) == plat::vbYes;
}

bool IsDateText(const QString& t) { return !t.isEmpty() && common::IsDate(t); }

void Finish(ExcelObject& xl, const QString& mode, int sheet) {
    // Named in the printer's queue by the document and the chart number.
    xl.app->Workbooks().Item(1).SetTitle(Rtn_LetterJobTitle());
    const QString out = Rtn_LetterOutputFile();
    if (Rtn_ExcelFinish(xl, mode, out, sheet, 1, 1, 0, true)) Rtn_ExcelToFront();
    xl.Release();
}

} // namespace

QString Rtn_SectionName(int i) {
    static const char* names[] = {"", "傷病名", "紹介目的", "既往歴／家族歴", "症状・治療経過／検査結果", "現在の処方", "備考"};
    return i >= 1 && i <= kSectionCount ? S(names[i]) : QString();
}

QString Rtn_LetterJobTitle() {
    const LetterRecord& l = gL().gLetter;
    static const char* kinds[] = {"診療情報提供書", "診療報告書", "御返事"};
    const QString kind = l.ReportTitle >= 0 && l.ReportTitle <= 2 ? S(kinds[l.ReportTitle]) : S(kinds[0]);
    return l.PersonalID.isEmpty() ? kind : kind + S(" ") + l.PersonalID;
}

QString Rtn_LetterOutputFile() {
    const LetterRecord& l = gL().gLetter;
    QDateTime d;
    const QString day = common::ParseDate(l.IDate, &d) ? d.toString(S("yyyyMMdd")) : QString();
    return plat::AppPath() + S("\\帳票\\") + S("診療情報提供書-") + l.PersonalID + S("-") + day + S(".xls");
}

DynaPatient Rtn_ReadLetterPatient() {
    DynaPatient p;
    const long n = KarteNoOf(gL().gLetter.PersonalID);
    if (n < 0) return p;
    std::unique_ptr<plat::jet::Connection> cn;
    if (!Rtn_SystemDbOpen(cn)) Rtn_ErrorEnd(plat::Error(plat::err::JetFileNotFound, plat::StandardErrorText(plat::err::JetFileNotFound)));
    try {
        Rtn_ReadPatientRow(*cn, n, p);
        Rtn_DbClose(cn);
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
    return p;
}

void Rtn_PrintLetter1(const QString& mode) {
    LetterState& s = gL();
    try {
        const LetterRecord& l = s.gLetter;
        const bool reply = l.ReportTitle == 2;
        if (!MayWriteOutput(mode)) return;
        const DynaPatient p = Rtn_ReadLetterPatient();
        ExcelObject xl;
        if (!Rtn_ExcelCreate(xl, mode)) return;
        if (!Rtn_ExcelOpenTemplate(xl, mode, S("診療情報提供書1.xls"))) {
            xl.Release();
            return;
        }
        plat::Workbook& wb = xl.app->Workbooks().Item(1);
        const int sheet = reply ? 2 : 1;
        plat::Worksheet& ws = wb.Sheets(sheet);
        ws.Select();
        const bool fit = s.gLetterOptions.Elasticity == 1;
        if (!reply) WarnLongSections(ws, fit);

        static const char* titles[] = {"診　療　情　報　提　供　書", "診　療　報　告　書", "御　　返　　事"};
        if (l.ReportTitle >= 0 && l.ReportTitle <= 2) ws.SetCell(2, 2, S(titles[l.ReportTitle]));
        ws.SetCell(4, 30, Rtn_FormatWareki(l.IDate, S("ggg e年 m月 d日")));
        ws.SetCell(7, 3, l.IInst[1]);
        ws.SetCell(8, 3, l.IInst[2] + S("　") + l.IInst[3] + (s.gLetterOptions.Suffix == 0 ? S("　先生御侍史") : S("　先生侍史")));
        ws.SetCell(7, 24, S("〒") + s.gClinic.Postal);
        ws.SetCell(8, 24, s.gClinic.Address);
        ws.SetCell(9, 24, s.gClinic.Name);
        ws.SetCell(10, 33, s.gClinic.Tel);
        ws.SetCell(11, 33, s.gClinic.Fax);
        ws.SetCell(12, 27, Signer());
        ws.SetCell(14, 9, p.Kana);
        ws.SetCell(15, 9, p.Name + S("　") + (s.gLetterOptions.Honorific == 1 ? S("様") : S("殿")));
        ws.SetCell(14, 30, p.SexText);
        ws.SetCell(16, 9, S("〒") + p.Postal);
        ws.SetCell(17, 9, p.Address);
        ws.SetCell(18, 9, p.Tel);
        if (IsDateText(p.BirthText))
            ws.SetCell(19, 9, Rtn_FormatWareki(p.BirthText, S("ggg e年 m月 d日")) + S("　（ ") + Rtn_CalcAge(p.BirthText) + S(" 歳 ）"));
        ws.SetCell(19, 30, p.Job);
        if (ClinicCodeMatches(s.gInstall.ChartNumberCellCode))
            ws.SetCell(13, 9, Rtn_FormatKarteNo(plat::Value(static_cast<qlonglong>(KarteNoOf(l.PersonalID)))));

        if (!reply) {
            for (int i = 1; i <= kSectionCount; ++i) FillSection(ws, i, l.IData[static_cast<size_t>(i)], fit);
        } else {
            ws.SetCell(22, 3, NoCr(l.IData[4]));
            FitWrappedArea(ws, 22, 51, l.IData[4], 106, 10.5, Rtn_SectionName(4));
        }

        if (mode == S("Export")) wb.Sheets(reply ? 1 : 2).Delete();
        const QString logo = plat::AppPath() + S("\\logo.jpg");
        if (ClinicCodeMatches(s.gInstall.LogoCode) && plat::FileExists(logo))
            wb.Sheets(1).InsertPicture(logo, 200, 70, 28.5, 245.25);

        Finish(xl, mode, sheet);
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

void Rtn_PrintLetter2(const QString& mode) {
    LetterState& s = gL();
    try {
        const LetterRecord& l = s.gLetter;
        if (!MayWriteOutput(mode)) return;
        const DynaPatient p = Rtn_ReadLetterPatient();
        ExcelObject xl;
        if (!Rtn_ExcelCreate(xl, mode)) return;
        if (!Rtn_ExcelOpenTemplate(xl, mode, S("診療情報提供書2.xls"))) {
            xl.Release();
            return;
        }
        plat::Worksheet& ws = xl.app->Workbooks().Item(1).Sheets(1);
        ws.Select();
        ws.SetCell(3, 26, Rtn_FormatWareki(l.IDate, S("ggge年m月d日")));
        ws.SetCell(2, 5, Rtn_GetDestAddress(l.IInst[1]));
        ws.SetCell(3, 5, l.IInst[1]);
        ws.SetCell(5, 5, l.IInst[2]);
        ws.SetCell(6, 5, l.IInst[3]);
        ws.SetCell(8, 27, Signer());
        ws.SetCell(15, 9, p.Name);
        ws.SetCell(16, 9, p.Address);
        ws.SetCell(17, 9, p.Tel);
        if (IsDateText(p.BirthText)) {
            ws.SetCell(18, 9, Rtn_FormatWareki(p.BirthText, S("ggge年m月d日")));
            ws.SetCell(18, 21, Rtn_CalcAge(p.BirthText));
        }
        if (p.KarteNo >= 0) ws.SetCell(15, 33, plat::Value(static_cast<qlonglong>(p.KarteNo)));
        ws.SetCell(16, 33, p.SexText);
        ws.SetCell(18, 33, p.Job);
        // Each section whole into its wrapped area (rows first to last from the cell), the
        // area's rows grown where the text needs more lines than the template gives it.
        const struct {
            int row, column, last, columns;
        } areas[kSectionCount] = {{20, 11, 21, 74}, {22, 11, 23, 74}, {24, 11, 26, 74},
                                  {28, 5, 46, 90}, {47, 11, 48, 74}, {49, 11, 52, 74}};
        for (int i = 1; i <= kSectionCount; ++i) {
            const auto& a = areas[i - 1];
            const QString& text = l.IData[static_cast<size_t>(i)];
            ws.SetCell(a.row, a.column, NoCr(text));
            FitWrappedArea(ws, a.row, a.last, text, a.columns, 10, Rtn_SectionName(i));
        }
        Finish(xl, mode, 1);
    } catch (const plat::Error& e) {
        Rtn_ErrorEnd(e);
    }
}

} // namespace letters
