// The letter outputs opened by the desktop's office program: the letter and the reply of
// layout 1, layout 2 and both envelopes converted to PDF in one headless run; their texts read
// back, and their first pages kept as PNG in <build>/letters-pages for a person to look at.
#include "fixtures/Programs.h"
#include "letters/output/basPrint.h"
#include "letters/output/basWord.h"
#include "output_fixture.h"
#include "platform/Process.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

using namespace letters_test;
using letters::gL;

namespace {

// Waits up to three minutes. A process that crashes gives -1; otherwise its exit code is returned.
int RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(180000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// What a tool writes to its standard output.
QString ToolOutput(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Takes the number from pdfinfo's Pages: line, or returns -1 when there is no such line.
int PdfPages(const QString& pdf) {
    const QString info = ToolOutput(S("pdfinfo"), {pdf});
    for (const QString& line : info.split(QLatin1Char('\n')))
        if (line.startsWith(S("Pages:"))) return line.mid(6).trimmed().toInt();
    return -1;
}

// n lines of a text, each one numbered: "<tag>001" …
QString Lines(const char* tag, int n) {
    QStringList out;
    for (int j = 1; j <= n; ++j) out << S(tag) + QStringLiteral("%1").arg(j, 3, 10, QLatin1Char('0')) + S("行目の記載");
    return out.join(S("\r\n"));
}

class LetterSofficeTest : public OutputFixture {
protected:
    // Converts the files to PDF in the folder, in one run of the office program.
    void Convert(const QString& out, const QStringList& files) {
        const QString soffice = plat::OfficeProgram();
        ASSERT_FALSE(soffice.isEmpty()) << "LibreOffice (soffice) is needed: scripts/install-deps installs it";
        const int code = RunTool(soffice, QStringList{S("-env:UserInstallation=") + QUrl::fromLocalFile(env->root() + S("/profile")).toString(),
                                                      S("--headless"), S("--norestore"), S("--convert-to"), S("pdf"), S("--outdir"), out} +
                                              files);
        ASSERT_EQ(code, 0);
    }
};

TEST_F(LetterSofficeTest, LettersAndEnvelopesOpenInTheOfficeProgram) {
    const QString soffice = plat::OfficeProgram();
    ASSERT_FALSE(soffice.isEmpty()) << "LibreOffice (soffice) is needed: scripts/install-deps installs it";
    const QString out = env->local(S("c:\\pdf"));
    ASSERT_TRUE(QDir().mkpath(out));
    QStringList files;
    // Copies the export out under a fixed name and deletes the original. This way the next export
    // of the same name does not meet an existing file and ask to overwrite it.
    auto keep = [&](const QString& winFile, const QString& name) {
        const QString to = out + S("/") + name;
        ASSERT_TRUE(QFile::copy(plat::ToLocal(winFile), to)) << name.toStdString();
        ASSERT_TRUE(plat::DeleteFile(winFile));
        files << to;
    };

    letters::LetterRecord& l = gL().gLetter;
    gL().gLetterOptions.Elasticity = 1;
    l.IData[1] = S("本態性高血圧症");
    l.IData[2] = QString();   // a hidden section
    l.IData[3] = S("特記すべき既往なし");
    l.IData[4] = S("平成二十年より降圧薬を内服中。\r\n最近血圧の変動が大きくなりました。");
    l.IData[5] = S("アムロジピン錠５ｍｇ　１錠　朝食後");
    l.IData[6] = S("よろしくお願い申し上げます。");
    letters::Rtn_PrintLetter1(S("Export"));
    const QString exported = S("c:\\vek\\Quellith\\帳票\\診療情報提供書-123-1-20240605.xls");
    keep(exported, S("letter.xls"));
    l.ReportTitle = 2;
    l.IData[4] = S("この度はご紹介を頂き誠にありがとうございます。\r\n今後当院にて経過を見させていただきます。");
    letters::Rtn_PrintLetter1(S("Export"));
    keep(exported, S("reply.xls"));
    l.ReportTitle = 0;
    letters::Rtn_PrintLetter2(S("Export"));
    keep(exported, S("layout2.xls"));

    letters::EnvelopeRecord& e = gL().gEnvelope;
    e = {S("渋谷中央病院"), S("循環器内科"), S("田中 健一　御侍史"), S("150-0043"), S("東京都渋谷区道玄坂一丁目１０番８号"), S("本館三階"),
         S("医局"), S("御侍史")};
    // Each envelope call returns the path of the document it wrote, which keep then moves aside.
    keep(letters::Rtn_PrintEnvelope(0), S("envelope_v.doc"));
    keep(letters::Rtn_PrintEnvelope(1), S("envelope_h.doc"));
    ASSERT_EQ(files.size(), 5);

    // All five files go through one headless run, so the office program starts only once.
    const int code = RunTool(soffice, QStringList{S("-env:UserInstallation=") + QUrl::fromLocalFile(env->root() + S("/profile")).toString(),
                                                  S("--headless"), S("--norestore"), S("--convert-to"), S("pdf"), S("--outdir"), out} +
                                          files);
    ASSERT_EQ(code, 0);
    auto pdf = [&](const char* base) { return out + S("/") + S(base) + S(".pdf"); };
    // Blanks are removed before matching, because the PDF text may break or space the cell texts
    // differently, for example 青木 誠 read as 青木誠.
    auto text = [&](const char* base) { return fixtures::NoBlanks(fixtures::PdfText(pdf(base))); };

    const QString letter = text("letter");
    for (const char* s : {"診療情報提供書", "渋谷中央病院", "循環器内科", "ルミナ内科クリニック", "青木誠", "山田太郎殿", "ヤマダタロウ",
                          "本態性高血圧症", "特記すべき既往なし", "最近血圧の変動が大きくなりました。", "アムロジピン錠５ｍｇ", "よろしくお願い申し上げます。",
                          "既往歴及び家族歴", "症状・治療経過及び検査結果", "現在の処方アムロジピン", "備考よろしく"})
        EXPECT_TRUE(letter.contains(S(s))) << s << "\n" << letter.toStdString();
    EXPECT_FALSE(letter.contains(S("紹介目的"))) << "the empty section is hidden";
    EXPECT_FALSE(letter.contains(S("御返事")));

    const QString reply = text("reply");
    for (const char* s : {"御返事", "渋谷中央病院", "山田太郎殿", "今後当院にて経過を見させていただきます。"})
        EXPECT_TRUE(reply.contains(S(s))) << s << "\n" << reply.toStdString();
    EXPECT_FALSE(reply.contains(S("本態性高血圧症")));

    const QString two = text("layout2");
    for (const char* s : {"渋谷中央病院", "〒150-0043", "田中健一", "山田太郎", "本態性高血圧症", "アムロジピン錠５ｍｇ"})
        EXPECT_TRUE(two.contains(S(s))) << s << "\n" << two.toStdString();

    for (const char* base : {"envelope_v", "envelope_h"}) {
        const QString t = text(base);
        for (const char* s : {"渋谷中央病院", "循環器内科", "御侍史", "150", "0043", "本館三階", "医局"})
            EXPECT_TRUE(t.contains(S(s))) << base << ": " << s << "\n" << t.toStdString();
    }
    // No page may contain an @ sign.
    for (const char* base : {"letter", "reply", "layout2", "envelope_v", "envelope_h"}) EXPECT_FALSE(text(base).contains(S("@"))) << base;

    const QString pages = QDir(fixtures::BuildDir()).filePath(S("letters-pages"));
    QDir().mkpath(pages);
    // Writes only the first page of each PDF, at 70 dpi, as a PNG named after the file.
    for (const char* base : {"letter", "reply", "layout2", "envelope_v", "envelope_h"})
        EXPECT_EQ(RunTool(S("pdftoppm"), {S("-r"), S("70"), S("-png"), S("-f"), S("1"), S("-l"), S("1"), pdf(base), QDir(pages).filePath(S(base))}), 0)
            << base;
}

TEST_F(LetterSofficeTest, PrintReachesThePrinterAsOneSheetOneCollatedCopy) {
    fixtures::ScopedStandInPrinter printer;
    gL().gLetter.IData[1] = S("本態性高血圧症");
    letters::Rtn_PrintLetter1(S("Print"));
    const auto jobs = fixtures::ScopedStandInPrinter::Jobs();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].value(S("copies")), S("1"));
    EXPECT_EQ(jobs[0].value(S("collate")), S("true"));
    const QString t = fixtures::NoBlanks(fixtures::PdfText(jobs[0].value(S("pdf"))));
    EXPECT_TRUE(t.contains(S("本態性高血圧症")));
    EXPECT_FALSE(t.contains(S("御返事"))) << "only the letter's sheet is printed";
}

// Each case is converted to PDF and must come out as one A4 page holding exactly the lines the
// options let through, along with the longest destination texts.
TEST_F(LetterSofficeTest, EveryLetterIsOneA4PageWithEveryLineOnIt) {
    const QString out = env->local(S("c:\\pdf"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString exported = S("c:\\vek\\Quellith\\帳票\\診療情報提供書-123-1-20240605.xls");
    LetterIniKey(S("System"), S("SystemDB"), provision.systemDb);
    letters::LetterRecord& l = gL().gLetter;
    // The longest destination texts the checks let through (30 characters each).
    l.IInst[1] = QString(30, QChar(0x6771));
    l.IInst[2] = QString(29, QChar(0x5185)) + S("科");
    l.IInst[3] = QString(29, QChar(0x7530)) + S("郎");
    QStringList files;
    auto keep = [&](const QString& name) {
        const QString to = out + S("/") + name + S(".xls");
        ASSERT_TRUE(QFile::copy(plat::ToLocal(exported), to)) << name.toStdString();
        ASSERT_TRUE(plat::DeleteFile(exported));
        files << to;
    };

    // Layout 1 as shipped, the letter option missing (a fresh install), 0 and 1; one section of
    // 1 to 300 lines among sections of one line.
    struct Case {
        const char* option;   // "" missing
        int lines;
        QString name;
        int shown;            // lines that reach the paper
    };
    // Three option states times four line counts make 12 cases. Without option 1 only 14 lines
    // reach the paper, so 100 lines under option 0 show 14 and warn about the 15th.
    std::vector<Case> cases;
    for (const char* option : {"", "0", "1"})
        for (int lines : {1, 50, 100, 300})
            cases.push_back({option, lines, QStringLiteral("letter-%1-%2").arg(*option ? S(option) : S("missing")).arg(lines),
                             *option == '1' ? lines : std::min(lines, 14)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The missing-option cases come first in the loop, so the key has not yet been written
        // when they run.
        if (*c.option) LetterIniKey(S("Option"), S("Elasticity"), S(c.option));
        letters::Rtn_ReadLetterSettings();
        // A missing option must read as 0, the same as an explicit 0.
        ASSERT_EQ(gL().gLetterOptions.Elasticity, *c.option == '1' ? 1 : 0);
        // Every section gets one line, for example 欄001行目の記載1 in IData[1]. IData[4] is then
        // replaced by the case's text.
        for (int i = 1; i <= 6; ++i) l.IData[static_cast<size_t>(i)] = Lines(i == 4 ? "経過" : "欄", 1) + QString::number(i);
        l.IData[4] = Lines("経過", c.lines);
        if (c.shown < c.lines)
            dialogs->expectMessage(plat::vbOK, S("[症状・治療経過／検査結果]の15行目以降は帳票に入りきらないため出力されません。"));
        letters::Rtn_PrintLetter1(S("Export"));
        dialogs->verifyDone();
        keep(c.name);
    }

    // The reply and layout 2 with the longest texts the letter program puts into their cells:
    // the reply template's lines and more, the migration's fifteen history and ten prescription
    // lines, a diagnosis line that wraps several times.
    const QString longLine = QString(150, QChar(0x75c5)) + S("末尾");
    l.ReportTitle = 2;
    l.IData[4] = Lines("返事", 40);
    letters::Rtn_PrintLetter1(S("Export"));
    keep(S("reply-long"));
    l.ReportTitle = 0;
    l.IData[1] = Lines("病名", 8) + S("\r\n") + longLine;
    l.IData[2] = Lines("目的", 6);
    l.IData[3] = Lines("既往", 15);
    l.IData[4] = Lines("経過", 40);
    l.IData[5] = Lines("処方", 10);
    l.IData[6] = Lines("備考", 8);
    letters::Rtn_PrintLetter2(S("Export"));
    keep(S("layout2-long"));

    // Converts all 14 files (12 cases, the reply and layout 2) in one run.
    Convert(out, files);
    auto pdf = [&](const QString& base) { return out + S("/") + base + S(".pdf"); };
    for (const QString& f : files) {
        const QString base = QFileInfo(f).completeBaseName();
        EXPECT_EQ(PdfPages(pdf(base)), 1) << base.toStdString();
        const QString info = ToolOutput(S("pdfinfo"), {pdf(base)});
        // A4 in PDF points is about 595 by 841, which is what pdfinfo reports as the page size.
        EXPECT_TRUE(info.contains(S("595.")) && info.contains(S("841."))) << "A4: " << info.toStdString();
    }
    auto found = [&](const QString& base, const QString& text) {
        const QString t = fixtures::NoBlanks(fixtures::PdfText(pdf(base)));
        return t.contains(fixtures::NoBlanks(text));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        for (int j = 1; j <= c.lines; ++j) {
            const QString line = S("経過") + QStringLiteral("%1").arg(j, 3, 10, QLatin1Char('0')) + S("行目の記載");
            // Each numbered line must be on the page exactly when its number is within the case's
            // shown count.
            EXPECT_EQ(found(c.name, line), j <= c.shown) << j;
        }
        for (const char* s : {"既往歴及び家族歴", "症状・治療経過及び検査結果", "欄001行目の記載6"}) EXPECT_TRUE(found(c.name, S(s))) << s;
        EXPECT_TRUE(found(c.name, l.IInst[1]));
        // The destination line is composed of department, doctor and 先生御侍史, joined by full-width
        // spaces.
        EXPECT_TRUE(found(c.name, l.IInst[2] + S("　") + l.IInst[3] + S("　先生御侍史")));
    }
    EXPECT_TRUE(found(S("reply-long"), Lines("返事", 40)));
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(found(S("layout2-long"), l.IData[static_cast<size_t>(i)])) << i;
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(found(S("layout2-long"), l.IInst[static_cast<size_t>(i)])) << i;

    // The printed first pages for a person to look at.
    const QString pages = QDir(fixtures::BuildDir()).filePath(S("letters-pages"));
    QDir().mkpath(pages);
    // Renders at 110 dpi. The -singlefile option writes <base>.png without a page suffix.
    for (const char* base : {"letter-1-1", "letter-1-100", "letter-1-300", "letter-missing-300", "reply-long", "layout2-long"})
        EXPECT_EQ(RunTool(S("pdftoppm"), {S("-r"), S("110"), S("-png"), S("-singlefile"), pdf(S(base)), QDir(pages).filePath(S(base))}), 0) << base;
}

} // namespace
