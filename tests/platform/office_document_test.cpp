/*
 * Tests the Word-style document layer: a fixture document is written to the test environment
 * before each test, opened through a WordApplication, edited and saved. Placeholders are replaced
 * separately in the body and in the single text box, and the saved package is then unpacked by
 * Main to check escaping, outline markup and removed placeholders. Print preview must hand the
 * saved file to the environment's opener, and bad input must raise a numbered plat::Error.
 */
#include "fixtures/OfficeFiles.h"
#include "platform/Document.h"
#include "platform/Error.h"
#include "platform/OfficePackage.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

const QString kEnvelope = QStringLiteral("c:\\clinic\\帳票\\封筒縦_20240501093015.doc");

// The @宛名@ value itself contains @郵便番号@, which stays as written in the body text checked later;
// the & and <> in the first value check XML escaping after saving.
const plat::Replacements kValues = {
    {QStringLiteral("@紹介先@"), QStringLiteral("さくら総合病院 & <内科>")},
    {QStringLiteral("@紹介先科@"), QStringLiteral("循環器内科")},
    {QStringLiteral("@宛名@"), QStringLiteral("山田太郎　御侍史 @郵便番号@")},   // never searched again
    {QStringLiteral("@郵便番号@"), QStringLiteral("123-4567")},
};

// Returns an empty string when the package does not load, so every later find for expected markup
// fails instead of crashing.
std::string Main(const QByteArray& file) {
    plat::OfficePackage p;
    if (!p.Load(file)) return {};
    return p.Get("word/document.xml").toStdString();
}

struct OfficeDocument : ::testing::Test {
    TestEnv env;
    std::shared_ptr<plat::WordApplication> word = plat::WordApplication::Create();
    // Runs before each test, so each test opens a freshly written copy of the fixture.
    void SetUp() override { ASSERT_TRUE(env.writeBytes(kEnvelope, fixtures::SmallDocument())); }
};

} // namespace

TEST_F(OfficeDocument, PlaceholdersInBodyAndShapesAreReplacedAndOutlinesHidden) {
    plat::Document& doc = word->Documents().Open(kEnvelope);
    ASSERT_EQ(doc.ShapeCount(), 1);
    EXPECT_TRUE(doc.Shapes(1).HasOutline());
    EXPECT_EQ(doc.Replace(kValues), 2);   // split over three runs, and in one run
    EXPECT_EQ(doc.BodyText(), QStringLiteral("宛先：山田太郎　御侍史 @郵便番号@ 様\n〒123-4567\n"));
    // The body's replacement did not reach into the text box.
    EXPECT_EQ(doc.Shapes(1).Text(), QStringLiteral("@紹介先@\n@紹介先科@"));
    doc.Shapes(1).HideOutline();
    // Two placeholders, each found in both representations, give 2 × 2 = 4.
    EXPECT_EQ(doc.Shapes(1).Replace(kValues), 4);   // DrawingML and its VML fallback
    EXPECT_FALSE(doc.Shapes(1).HasOutline());
    doc.Save();

    const std::string xml = Main(env.readBytes(kEnvelope));
    EXPECT_EQ(xml.find("@紹介先"), std::string::npos);
    EXPECT_EQ(xml.find("@宛"), std::string::npos);
    EXPECT_NE(xml.find("さくら総合病院 &amp; &lt;内科&gt;"), std::string::npos);
    // The hidden outline appears once in DrawingML as noFill and once in VML as stroked="f".
    EXPECT_NE(xml.find(R"(<a:ln><a:noFill/></a:ln>)"), std::string::npos);
    EXPECT_NE(xml.find(R"(stroked="f")"), std::string::npos);
    // The first run keeps its text before the placeholder; the bold run is emptied.
    EXPECT_NE(xml.find(R"(<w:t xml:space="preserve">宛先：山田太郎　御侍史 @郵便番号@</w:t>)"), std::string::npos);

    // Opened again: the texts are there.
    auto word2 = plat::WordApplication::Create();
    plat::Document& back = word2->Documents().Open(kEnvelope);
    EXPECT_EQ(back.Shapes(1).Text(), QStringLiteral("さくら総合病院 & <内科>\n循環器内科"));
    // Nothing has changed since this reopen, so the document reports itself as saved.
    EXPECT_TRUE(back.Saved());
}

TEST_F(OfficeDocument, PreviewHandsTheSavedFileToTheOpenerOrFails) {
    // With a nonzero opener result the preview succeeds; with 0, as set further down, PrintPreview
    // throws kWordCommandFailed.
    env.opener().setResult(77);
    plat::Document& doc = word->Documents().Open(kEnvelope);
    doc.Replace(kValues);
    doc.Save();
    word->SetWindowState(plat::wdWindowStateMaximize);
    word->SetVisible(true);
    doc.PrintPreview();   // already shown: not again
    ASSERT_EQ(env.opened().size(), 1);
    EXPECT_EQ(env.opened()[0].target, env.local(kEnvelope));

    env.opener().setResult(0);
    auto word2 = plat::WordApplication::Create();
    plat::Document& d2 = word2->Documents().Open(kEnvelope);
    try {
        d2.PrintPreview();
        FAIL() << "no error";
    } catch (const plat::Error& e) {
        EXPECT_EQ(e.number(), plat::kWordCommandFailed);
    }
}

TEST_F(OfficeDocument, BadInputRaisesNumberedErrors) {
    // Returns 0 when f does not throw, so a missing error shows up as a mismatch against the
    // expected number.
    auto number = [](const std::function<void()>& f) -> long {
        try {
            f();
        } catch (const plat::Error& e) {
            return e.number();
        }
        return 0;
    };
    ASSERT_TRUE(env.writeBytes(QStringLiteral("c:\\clinic\\text.doc"), "plain"));
    ASSERT_TRUE(env.writeBytes(QStringLiteral("c:\\clinic\\book.doc"), fixtures::SmallWorkbook()));
    // A plain text file, a workbook package and a missing file all fail to open with the same
    // number.
    EXPECT_EQ(number([&] { word->Documents().Open(QStringLiteral("c:\\clinic\\text.doc")); }), plat::kWordCommandFailed);
    EXPECT_EQ(number([&] { word->Documents().Open(QStringLiteral("c:\\clinic\\book.doc")); }), plat::kWordCommandFailed);
    EXPECT_EQ(number([&] { word->Documents().Open(QStringLiteral("c:\\clinic\\none.doc")); }), plat::kWordCommandFailed);
    // No document has been opened on this application yet.
    EXPECT_EQ(number([&] { word->ActiveDocument(); }), plat::kWordCommandFailed);
    plat::Document& doc = word->Documents().Open(kEnvelope);
    // Only one shape exists, so index 2 is out of range and raises 9.
    EXPECT_EQ(number([&] { doc.Shapes(2); }), 9);
    EXPECT_EQ(number([&] { doc.SaveAs(QStringLiteral("c:\\無い\\x.doc")); }), plat::kWordCommandFailed);
}
