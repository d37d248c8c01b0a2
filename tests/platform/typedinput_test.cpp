// What a person types or pastes: full-width forms read as ASCII, pastes inserted as typed text
// through the one guard, and line boxes wide enough for what they hold.
#include "platform/TypedInput.h"
#include "support/LineBoxes.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QInputMethodEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

TEST(NarrowTyped, FullWidthFormsReadAsAscii) {
    struct Case {
        const char* typed;
        const char* read;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"２０２４／４／１", "2024/4/1"},
             {"Ｒ６／５／１　１０：３０", "R6/5/1 10:30"},
             {"－５", "-5"},
             {"ー５", "-5"},
             {"‐５", "-5"},
             {"−５", "-5"},
             {"–５—５―５", "-5-5-5"},
             {"ｰ５", "-5"},
             {"１，０００．５", "1,000.5"},
             {"１２３ー４", "123-4"},
             {"2024年4月1日", "2024年4月1日"},   // the kanji stay
             {"山田　太郎", "山田 太郎"},
             {"abc123", "abc123"},
             {"", ""},
         }) {
        EXPECT_EQ(plat::NarrowTyped(QString::fromUtf8(c.typed)), QString::fromUtf8(c.read)) << c.typed;
    }
}

// Typed through the input method (its committed text) or set, the box holds ASCII; a validator it
// had judges the narrowed text.
TEST(NarrowTyped, ABoxReadAsNarrowHoldsAscii) {
    QLineEdit box;
    box.setValidator(new QIntValidator(0, 99999, &box));
    plat::ReadAsNarrow(&box);
    plat::ReadAsNarrow(&box);   // twice changes nothing more
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("１２３"));
    QApplication::sendEvent(&box, &commit);
    EXPECT_EQ(box.text(), QStringLiteral("123"));
    QInputMethodEvent letters;
    letters.setCommitString(QStringLiteral("ａ"));
    QApplication::sendEvent(&box, &letters);
    EXPECT_EQ(box.text(), QStringLiteral("123"));   // the int validator refuses a letter
    box.setText(QStringLiteral("４５"));
    EXPECT_EQ(box.text(), QStringLiteral("45"));
}

// A date box typed with the input method on: its line box narrows, and the date box reads the
// date (a typed date and one committed at once).
TEST(NarrowTyped, ADateBoxReadAsNarrowTakesTheDate) {
    QDateEdit box;
    box.setCalendarPopup(true);
    box.setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    box.setDate(QDate(2020, 1, 1));
    plat::ReadAsNarrow(&box);
    auto* line = box.findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("２０２４／０７／０８"));
    QApplication::sendEvent(&box, &commit);
    EXPECT_EQ(box.date(), QDate(2024, 7, 8)) << line->text().toStdString();
    // Typed key by key into its year and then its day.
    const auto typeInto = [&box](QDateTimeEdit::Section section, const QString& keys) {
        box.setSelectedSection(section);
        for (const QChar c : keys) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&box, &press);
        }
    };
    typeInto(QDateTimeEdit::YearSection, QStringLiteral("２０２５"));
    typeInto(QDateTimeEdit::DaySection, QStringLiteral("３１"));
    EXPECT_EQ(box.date(), QDate(2025, 7, 31)) << line->text().toStdString();
}

class PasteGuard : public ::testing::Test {
protected:
    void SetUp() override { plat::InstallSafePaste(QCoreApplication::instance()); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
    // The clipboard holds HTML and its plain text, as a browser or word processor leaves it.
    static void OfferRichText(const QString& html, const QString& text) {
        auto* data = new QMimeData;
        data->setHtml(html);
        data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    static void CtrlV(QWidget* w) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
        QApplication::sendEvent(w, &release);
    }
};

TEST_F(PasteGuard, ALineBoxTakesThePasteAsTyped) {
    ASSERT_TRUE(plat::SafePasteInstalled());
    QLineEdit box;
    box.setMaxLength(9);
    plat::ReadAsNarrow(&box);
    QGuiApplication::clipboard()->setText(QStringLiteral("１２３４５６７８９０\r\n"));
    CtrlV(&box);
    EXPECT_EQ(box.text(), QStringLiteral("123456789"));   // narrowed, cut at its length, one line

    QLineEdit numbers;
    numbers.setValidator(new QIntValidator(0, 999, &numbers));
    numbers.setText(QStringLiteral("12"));
    QGuiApplication::clipboard()->setText(QStringLiteral("ab"));
    CtrlV(&numbers);
    EXPECT_EQ(numbers.text(), QStringLiteral("12"));   // refused as typing would be: the box keeps its text

    QLineEdit lines;
    QGuiApplication::clipboard()->setText(QStringLiteral("山田\n太郎"));
    CtrlV(&lines);
    EXPECT_EQ(lines.text(), QStringLiteral("山田太郎"));

    QLineEdit locked;
    locked.setReadOnly(true);
    CtrlV(&locked);
    EXPECT_TRUE(locked.text().isEmpty());
}

// A text box takes the plain text only, never the rich text or HTML that came with it.
TEST_F(PasteGuard, ATextBoxTakesThePlainTextOnly) {
    OfferRichText(QStringLiteral("<b>太字</b><img src=\"x.png\">"), QStringLiteral("検査\r\n予約"));
    QTextEdit rich;
    CtrlV(&rich);
    EXPECT_EQ(rich.toPlainText(), QStringLiteral("検査\n予約"));
    EXPECT_FALSE(rich.toHtml().contains(QStringLiteral("<img")));
    QPlainTextEdit plain;
    CtrlV(&plain);
    EXPECT_EQ(plain.toPlainText(), QStringLiteral("検査\n予約"));
    // Shift+Insert is a paste too.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Insert, Qt::ShiftModifier);
    QApplication::sendEvent(&plain, &press);
    EXPECT_EQ(plain.toPlainText(), QStringLiteral("検査\n予約検査\n予約"));
}

// What no key types is left out of a paste: control characters, DEL and the C1 controls, and
// the bidirectional overrides, embeddings and isolates that would turn the text round. A line
// break stays in a text box (Enter types one), a tab only where the Tab key types it.
TEST_F(PasteGuard, APasteLeavesOutWhatNoKeyTypes) {
    const QString pasted = QStringLiteral("A\u0001B\u0007C\u001bD\u007fE\u0085F\u009fG\u202eH\u202aI\u2066J\u2069K\u0000L\tM\r\nN");
    QPlainTextEdit free;          // Tab types a tab here
    QPlainTextEdit letterField;   // Tab moves on, as in the letter's fields
    letterField.setTabChangesFocus(true);
    QTextEdit caption;
    caption.setTabChangesFocus(true);
    QLineEdit line;
    struct Case {
        QWidget* box;
        QString expected;
    };
    const Case cases[] = {
        {&free, QStringLiteral("ABCDEFGHIJKL\tM\nN")},
        {&letterField, QStringLiteral("ABCDEFGHIJKLM\nN")},
        {&caption, QStringLiteral("ABCDEFGHIJKLM\nN")},
        {&line, QStringLiteral("ABCDEFGHIJKLMN")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->metaObject()->className());
        QGuiApplication::clipboard()->setText(pasted);
        CtrlV(c.box);
        const QString got = qobject_cast<QLineEdit*>(c.box) ? static_cast<QLineEdit*>(c.box)->text()
                            : qobject_cast<QTextEdit*>(c.box) ? static_cast<QTextEdit*>(c.box)->toPlainText()
                                                               : static_cast<QPlainTextEdit*>(c.box)->toPlainText();
        EXPECT_EQ(got, c.expected);
    }
    // Right-to-left text itself stays, and the marks that only set a direction are typed text.
    for (const char16_t kept : {u'\u05D0', u'\u200E', u'\u200F', u'\u00A0', u'\u3000'})
        EXPECT_FALSE(plat::IsUntypable(kept)) << static_cast<int>(kept);
    // A paste of nothing but control characters changes nothing.
    QLineEdit untouched;
    untouched.setText(QStringLiteral("12"));
    QGuiApplication::clipboard()->setText(QStringLiteral("\u202e\u0007"));
    CtrlV(&untouched);
    EXPECT_EQ(untouched.text(), QStringLiteral("12"));
    EXPECT_FALSE(plat::InsertAsTyped(&untouched, QStringLiteral("\u0001")));
}

// The boxes' menu offers 貼り付け without asking the clipboard, and its paste is the guarded one.
TEST_F(PasteGuard, TheMenuPastesThePlainTextOnly) {
    OfferRichText(QStringLiteral("<i>斜体</i>"), QStringLiteral("平文"));
    QTextEdit rich;
    rich.show();
    QStringList offered;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            offered << a->text().section(QLatin1Char('\t'), 0, 0);
            if (a->text().startsWith(QStringLiteral("&Paste"))) a->trigger();
        }
        menu->close();
    });
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), rich.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(rich.viewport(), &e);
    EXPECT_EQ(offered, (QStringList{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"}));
    EXPECT_EQ(rich.toPlainText(), QStringLiteral("平文"));
    EXPECT_FALSE(rich.toHtml().contains(QStringLiteral("font-style:italic")));
}

// Wide enough for its longest value: the whole text stands in the box, none of it scrolled away.
TEST(LineBoxWidth, ABoxShowsItsLongestValueWhole) {
    for (const int digits : {1, 9, 15}) {
        QLineEdit box;
        box.setFixedWidth(plat::DigitBoxWidth(&box, digits));
        box.show();
        for (const char d : {'0', '8', '4'}) {
            box.setText(QString(digits, QLatin1Char(d)));
            EXPECT_TRUE(test_support::ShowsTextWhole(&box)) << digits;
        }
    }
    // A box of the old width shows the last digits only.
    QLineEdit narrow;
    narrow.setFixedWidth(26);
    narrow.show();
    narrow.setText(QStringLiteral("12345678"));
    EXPECT_FALSE(test_support::ShowsTextWhole(&narrow));
}

} // namespace
