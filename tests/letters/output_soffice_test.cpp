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

int RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(180000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class LetterSofficeTest : public OutputFixture {};

TEST_F(LetterSofficeTest, LettersAndEnvelopesOpenInTheOfficeProgram) {
    const QString soffice = plat::OfficeProgram();
    ASSERT_FALSE(soffice.isEmpty()) << "LibreOffice (soffice) is needed: scripts/install-deps installs it";
    const QString out = env->local(S("c:\\pdf"));
    ASSERT_TRUE(QDir().mkpath(out));
    QStringList files;
    auto keep = [&](const QString& winFile, const QString& name) {
        const QString to = out + S("/") + name;
        ASSERT_TRUE(QFile::copy(plat::ToLocal(winFile), to)) << name.toStdString();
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
    keep(letters::Rtn_PrintEnvelope(0), S("envelope_v.doc"));
    keep(letters::Rtn_PrintEnvelope(1), S("envelope_h.doc"));
    ASSERT_EQ(files.size(), 5);

    const int code = RunTool(soffice, QStringList{S("-env:UserInstallation=") + QUrl::fromLocalFile(env->root() + S("/profile")).toString(),
                                                  S("--headless"), S("--norestore"), S("--convert-to"), S("pdf"), S("--outdir"), out} +
                                          files);
    ASSERT_EQ(code, 0);
    auto pdf = [&](const char* base) { return out + S("/") + S(base) + S(".pdf"); };
    auto text = [&](const char* base) { return fixtures::NoBlanks(fixtures::PdfText(pdf(base))); };

    const QString letter = text("letter");
    for (const char* s : {"診療情報提供書", "渋谷中央病院", "循環器内科", "ルミナ内科クリニック", "青木誠", "山田太郎殿", "ヤマダタロウ",
                          "本態性高血圧症", "特記すべき既往なし", "最近血圧の変動が大きくなりました。", "アムロジピン錠５ｍｇ", "よろしくお願い申し上げます。",
                          "症状経過・治療経過及び検査結果", "現在の処方アムロジピン", "備考よろしく"})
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
    for (const char* base : {"letter", "reply", "layout2", "envelope_v", "envelope_h"}) EXPECT_FALSE(text(base).contains(S("@"))) << base;

    const QString pages = QDir(fixtures::BuildDir()).filePath(S("letters-pages"));
    QDir().mkpath(pages);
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

} // namespace
