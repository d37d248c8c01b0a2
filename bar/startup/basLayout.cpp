/*
 * Reads the tool list and the layout file into a BarLayout and works out the grid geometry in
 * twips. ReadToolList builds the tool table from entry 1. ReadLayoutFile then marks the placed
 * tools in that table and keeps the slot lines that place something. ReadBarLayout turns those
 * lines into button and panel views. Both readers first check the file's code with
 * CheckJapaneseText, and a plat::Error raised while a line is parsed is rethrown as a FileFault
 * that carries the file, the line number and the line text.
 */
#include "bar/startup/basLayout.h"

#include "bar/startup/basMain.h"
#include "bar/startup/basPublic.h"
#include "common/basApi.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Value.h"

#include "common/Globals.h"
#include "platform/AppExit.h"
#include "platform/Dialogs.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace layout {

namespace {

constexpr long kSubscriptOutOfRange = 9;
constexpr long kInputPastEnd = 62;
constexpr long kPathFileAccess = 75;

// The standard text travels with the number, so a FileFault made from it can add that text in
// parentheses after its reason.
[[noreturn]] void Raise(long number) { throw plat::Error(number, plat::StandardErrorText(number)); }

// fields(i) of a split line: a missing field is the original's subscript error.
const QString& Field(const QStringList& fields, int i) {
    // A line with too few fields raises 9 instead of indexing past the end, and the readers report
    // it as a fault of that line.
    if (i < 0 || i >= fields.size()) Raise(kSubscriptOutOfRange);
    return fields[i];
}

// The original's Split: an empty text gives no fields at all.
QStringList SplitFields(const QString& s, QChar sep) {
    // QString::split would give one empty field, so a blank tool-list line raises 9 at
    // Field(fields, 0).
    if (s.isEmpty()) return {};
    return s.split(sep);
}

double ToNumber(const QString& text) {
    double d = 0;
    if (!plat::ParseNumberText(text, &d)) Raise(plat::err::TypeMismatch);
    // The default rounding mode goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(d);   // half to even, as CInt and CLng round
}

const QString kBadLine = QStringLiteral("行の形式が正しくありません。");

} // namespace

FileFault::FileFault(long number, QString file, int line, QString lineText, QString reason)
    : plat::Error(number, plat::StandardErrorText(number)), file_(std::move(file)), line_(line),
      lineText_(std::move(lineText)), reason_(std::move(reason)) {}

QString FileFaultMessage(const FileFault& f) {
    QString m = QStringLiteral("設定ファイルの内容が正しくないため読み込めません。\n\nファイル：") + f.file();
    if (f.line() > 0) m += QStringLiteral("\n%1行目：").arg(f.line()) + f.lineText();
    m += QStringLiteral("\n\n") + f.reason();
    return m;
}

void Rtn_FileFaultEnd(const FileFault& f) {
    plat::MsgBox(FileFaultMessage(f), plat::vbExclamation, common::g().gAppTitle);
    plat::EndProgram(1);
}

void CheckJapaneseText(const QString& winPath, const QStringList& lines) {
    QFile file(plat::ToLocal(winPath));
    QByteArray bytes;
    // An unopenable file leaves bytes empty, so only the U+FFFD scan below can fault.
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    bool wide = false;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            wide = true;
            break;
        }
    if (wide) {
        // Japanese code-page text is hardly ever valid UTF-8 as well; a file that is was saved
        // in the wrong code.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString asUtf8 = utf8.decode(bytes);
        if (!utf8.hasError()) {
            const QStringList u = asUtf8.split(QLatin1Char('\n'));
            int at = 0;
            for (int i = 0; i < u.size(); ++i)
                if (std::any_of(u[i].begin(), u[i].end(), [](QChar c) { return c.unicode() >= 0x80; })) {
                    // This is the first decoded line with a non-ASCII character, and at + 1 makes
                    // it count from 1.
                    at = i;
                    break;
                }
            QString text = u.value(at);
            // A CR left by CRLF endings and a byte-order mark would otherwise appear in the
            // message.
            text.remove(QLatin1Char('\r')).remove(QChar(0xFEFF));
            throw FileFault(plat::err::TypeMismatch, winPath, at + 1, text,
                            QStringLiteral("UTF-8 で保存されています。Shift_JIS（cp932）で保存し直して下さい。"));
        }
    }
    // A U+FFFD in the decoded lines is taken as a byte the code page could not read, and the first
    // such line is reported.
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(QChar(0xFFFD)))
            throw FileFault(plat::err::TypeMismatch, winPath, i + 1, lines[i],
                            QStringLiteral("Shift_JIS（cp932）で読めない文字があります。"));
}

bool IsNumericText(const QString& text) {
    double d = 0;
    return plat::ParseNumberText(text, &d);
}

long ToLong32(const QString& text) {
    const double d = ToNumber(text);
    // The range check is on the rounded value: "2147483647.4" fits, while "2147483647.5" rounds to
    // 2147483648 and overflows.
    if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max()) Raise(plat::err::Overflow);
    return static_cast<long>(d);
}

short ToInt16(const QString& text) {
    const double d = ToNumber(text);
    if (d < std::numeric_limits<short>::min() || d > std::numeric_limits<short>::max()) Raise(plat::err::Overflow);
    return static_cast<short>(d);
}

TwipRect SlotRect(int index) {
    const int row = index / kColumns;
    const int col = index % kColumns;
    const int stepX = kButton0.width - kTwipsPerPixel;
    const int stepY = kButton0.height - kTwipsPerPixel;
    // Example: index 19 is row 1, column 1, so left = 45 + 1395 = 1440 and top = 45 + 630 = 675.
    return {kButton0.left + col * stepX, kButton0.top + row * stepY, kButton0.width, kButton0.height};
}

TwipRect PanelRect(int slot) {
    const TwipRect b = SlotRect(slot);
    // Three pixels are 45 twips, so a panel at slot 0 starts at (90, 90).
    return {b.left + 3 * kTwipsPerPixel, b.top + 3 * kTwipsPerPixel, kPanelWidth, kPanelHeight};
}

std::array<int, 6> PanelBlock(int slot) {
    // Two columns by three rows. A block that starts in the last two rows yields indices of kSlots
    // or more, which ReadBarLayout rejects with 9.
    return {slot, slot + 1, slot + kColumns, slot + kColumns + 1, slot + 2 * kColumns, slot + 2 * kColumns + 1};
}

QString LayoutFilePath() { return plat::AppPath() + QStringLiteral("\\ルモラ.ini"); }
QString ToolListPath() { return plat::AppPath() + QStringLiteral("\\AllSystems.ini"); }

QStringList DefaultLayoutLines() {
    return {
        QStringLiteral("[Info]"),
        QStringLiteral("CompanyID=C001"),
        QStringLiteral("SystemFolder=c:\\vek\\"),
        QString(),
        QStringLiteral("[System]"),
        QStringLiteral("38=Set,ルモラ@設定,-2147483633,1"),
        QStringLiteral("39=F-1-38,ダイナミクス@起動一覧,-2147483633,1"),
        QStringLiteral("0=Info,患者情報,,1"),
        QStringLiteral("2=S-2-14a,保険証ﾘｰﾀﾞｰ,12648384,1"),
        QStringLiteral("3=S-2-14b,サムネイル,12648384,1"),
        QStringLiteral("4=Dyna,ダイナミクス@起動,-2147483633,1"),
        QStringLiteral("5=Dyna-End,ダイナミクス@強制終了,-2147483633,1"),
    };
}

std::vector<ToolRecord> ReadToolList(const QString& winPath, const std::function<bool(int)>& optionOn) {
    bool ok = false;
    const QStringList lines = plat::ReadTextLines(winPath, &ok);
    if (!ok) Raise(plat::err::FileNotFound);
    CheckJapaneseText(winPath, lines);
    // Entry 0 stays empty so that tools count from 1, and ReadLayoutFile's search starts at 1 to
    // match.
    std::vector<ToolRecord> tools{ToolRecord{}};
    // The try wraps each line, so li and lines[li] name the line that failed.
    for (int li = 0; li < lines.size(); ++li) try {
        const QString& line = lines[li];
        QStringList fields = SplitFields(line, QLatin1Char(','));
        QString key = Field(fields, 0);
        // A disabled device-link line is offered while its option is switched on.
        if (optionOn && key.startsWith(QLatin1String("/S-0-")) && key != QLatin1String("/S-0-250a") &&
            key != QLatin1String("/S-0-250b")) {
            // "/S-0-223" asks optionOn(223); when that option is on, the slash is dropped and the
            // line is read as enabled.
            if (optionOn(ToInt16(key.mid(5, 3)))) key = key.mid(1);
        }
        if (key.startsWith(QLatin1Char('/'))) continue;
        ToolRecord t;
        t.Key = key;
        t.Caption = Field(fields, 1);
        t.Col3 = Field(fields, 2);
        // The company field is optional, unlike the first three fields.
        if (fields.size() > 3) t.Company = fields[3];
        t.Placed = 0;
        tools.push_back(t);
    } catch (const FileFault&) {
        // A FileFault is passed on unchanged instead of being wrapped a second time.
        throw;
    } catch (const plat::Error& e) {
        throw FileFault(e.number(), winPath, li + 1, lines[li], kBadLine + QStringLiteral("（") + e.text() + QStringLiteral("）"));
    }
    return tools;
}

LayoutFile ReadLayoutFile(const QString& layoutPath, int highest, std::vector<ToolRecord>& tools) {
    bool ok = false;
    const QStringList lines = plat::ReadTextLines(layoutPath, &ok);
    if (!ok) Raise(plat::err::FileNotFound);
    CheckJapaneseText(layoutPath, lines);
    // Indexes 0 to 4 are the headers that DefaultLayoutLines writes, ending with "[System]", so
    // slot lines start at index 5.
    if (lines.size() < 5)
        throw FileFault(kInputPastEnd, layoutPath, 0, QString(),
                        QStringLiteral("5行目の「[System]」までの見出しの行がありません。"));
    LayoutFile out;
    try {
        out.systemFolder = Field(SplitFields(lines[2], QLatin1Char('=')), 1);
    } catch (const plat::Error& e) {
        throw FileFault(e.number(), layoutPath, 3, lines[2], QStringLiteral("3行目は「SystemFolder=」とフォルダです。"));
    }
    std::set<int> seen;   // the slots read so far
    for (int li = 5; li < lines.size(); ++li) try {
        const QString& line = lines[li];
        const QStringList kv = SplitFields(line, QLatin1Char('='));
        // A line without a comma becomes one empty field and is skipped as empty. A line with a
        // comma but no "=" raises 9 at Field(kv, 1).
        const QStringList fields = line.contains(QLatin1Char(','))
                                       ? SplitFields(Field(kv, 1), QLatin1Char(','))
                                       : QStringList{QString()};
        // Only the first line of a slot counts; a later one neither places nor marks its tool.
        if (!kv.isEmpty() && IsNumericText(kv[0]) && line.contains(QLatin1Char(','))) {
            const int n = ToInt16(kv[0]);
            // Example: after "10=A,…", a later "10=B,…" finds 10 in seen and is skipped before B
            // is marked.
            if (!seen.insert(n).second) continue;
        }
        // Empty buttons, blank lines and section headers.
        const QString& key = Field(fields, 0);
        if (key.isEmpty()) continue;
        // A tool named on any slot line is placed, whatever its slot or flag.
        for (size_t i = 1; i < tools.size(); ++i) {
            if (tools[i].Key == key) {
                tools[i].Placed = 1;
                break;
            }
        }
        if (!IsNumericText(Field(kv, 0))) continue;
        const int n = ToInt16(kv[0]);
        // highest is the last button index, and ReadBarLayout passes kSlots - 1 = 431.
        if (n < 0 || n > highest) continue;
        // Field 3 is the show flag; a slot line with only three fields raises 9 here instead of
        // being skipped.
        if (Field(fields, 3) != QLatin1String("1")) continue;
        out.lines.push_back({li + 1, line, n, key, Field(fields, 1), Field(fields, 2)});
    } catch (const plat::Error& e) {
        throw FileFault(e.number(), layoutPath, li + 1, lines[li], kBadLine + QStringLiteral("（") + e.text() + QStringLiteral("）"));
    }
    return out;
}

BarLayout ReadBarLayout(const QString& toolListPath, const QString& layoutPath) {
    BarLayout out;
    // No optionOn is given, so disabled device-link lines stay out of the bar.
    out.tools = ReadToolList(toolListPath);
    const LayoutFile file = ReadLayoutFile(layoutPath, kSlots - 1, out.tools);
    out.systemFolder = file.systemFolder;
    for (const SlotLine& line : file.lines) try {
        const int n = line.slot;
        const QString& key = line.key;
        if (key == kInfoKey || key == kBarcodeKey) {
            PanelView& panel = key == kInfoKey ? out.info : out.barcode;
            panel.visible = true;
            panel.slot = n;
            panel.rect = PanelRect(n);
            // A panel takes no button but hides the six in its block. Slot 0, for example, hides
            // 0, 1, 18, 19, 36 and 37.
            for (int s : PanelBlock(n)) {
                if (s >= kSlots) Raise(kSubscriptOutOfRange);
                out.buttons[static_cast<size_t>(s)].visible = false;
            }
            continue;
        }
        // ReadLayoutFile kept only slots 0 to 431. Lines apply in file order, so a later button
        // line inside a panel's block shows that button again.
        SlotView& slot = out.buttons[static_cast<size_t>(n)];
        slot.visible = true;
        slot.tag = key;
        slot.caption = line.caption;
        slot.caption.replace(QLatin1Char('@'), QStringLiteral("\r\n"));
        slot.colour = SlotColour(key, line.colour, &slot.hasColour);
    } catch (const plat::Error& e) {
        throw FileFault(e.number(), layoutPath, line.lineNo, line.text, kBadLine + QStringLiteral("（") + e.text() + QStringLiteral("）"));
    }
    return out;
}

long SlotColour(const QString& key, const QString& colour, bool* given) {
    if (given) *given = !colour.isEmpty();
    // "Set" compares its colour first, so an empty one is no number there.
    if (key == QLatin1String("Set") && ToNumber(colour) == static_cast<double>(kButtonFace)) return kSetButtonColour;
    if (colour.isEmpty()) return kButtonFace;
    // A colour outside the 32-bit range raises overflow, and a non-number raises 13.
    return ToLong32(colour);
}

} // namespace layout

void Rtn_InitLayoutFile() {
    const QString path = layout::LayoutFilePath();
    // An existing file is only read for CompanyID and is never rewritten here.
    if (plat::FileExists(path)) {
        gBar().gCompanyID = Rtn_GetIni(path, QStringLiteral("Info"), QStringLiteral("CompanyID"));
        return;
    }
    // This matches the CompanyID line that DefaultLayoutLines writes, so later starts read the
    // same value back.
    gBar().gCompanyID = QStringLiteral("C001");
    // A failed write ends the program through Rtn_ErrorRollbackEnd with error 75.
    if (!plat::WriteTextLines(path, layout::DefaultLayoutLines()))
        Rtn_ErrorRollbackEnd(plat::Error(layout::kPathFileAccess, plat::StandardErrorText(layout::kPathFileAccess)));
}
