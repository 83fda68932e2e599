/*
 * Tests the view kit's text helpers. They cover font construction, one-line and multi-line
 * elision, labels that fit or give way, plain-text tooltips wrapped to a width limit, locale-aware
 * short times, guards that keep outside text from being read as markup, and double-click selection
 * over characters made of several code units. Most checks measure with the widgets' own font
 * metrics, so expected widths follow the installed fonts rather than fixed numbers.
 */
#include "views/kit/ClampedText.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FittedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/PlainText.h"
#include "views/kit/SessionStatus.h"
#include "views/kit/TextSelection.h"
#include "views/kit/TimeText.h"

#include "support/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTextDocument>
#include <QToolTip>

using namespace kestrum;
using namespace kestrum::viewtest;

class TextKitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useKestrumTheme(); }
};

TEST_F(TextKitTest, FontsComeBySizeAndWeightMonospacedByTheTerminalsRule) {
    const QFont title = KestrumFonts::system(17, QFont::Bold);
    EXPECT_EQ(title.family(), QApplication::font().family());
    EXPECT_EQ(title.pixelSize(), 17);
    EXPECT_EQ(title.weight(), QFont::Bold);
    // The system font keeps the application's family and only sets pixel size and weight. The
    // monospaced one must resolve to a fixed-pitch face on the machine running the test.
    const QFont code = KestrumFonts::monospaced(9, QFont::DemiBold);
    EXPECT_EQ(code.family(), QStringLiteral("JetBrains Mono"));
    EXPECT_EQ(code.pixelSize(), 9);
    EXPECT_EQ(code.weight(), QFont::DemiBold);
    EXPECT_TRUE(QFontInfo(code).fixedPitch());
}

TEST_F(TextKitTest, ElidedLabelCutsOneLineAtTheTailOrInTheMiddle) {
    const QString path = QStringLiteral("/home/user/projects/kestrum/worktrees/add-login-page/src/views");
    ElidedLabel tail(Qt::ElideRight);
    ElidedLabel middle(Qt::ElideMiddle);
    for (ElidedLabel* label : {&tail, &middle}) {
        label->setText(path);
        label->resize(label->sizeHint());
    }
    EXPECT_EQ(tail.shownText(), path) << "room for the whole text";
    for (ElidedLabel* label : {&tail, &middle})
        label->resize(120, label->height());
    // At 120 px, tail elision keeps the start and ends in an ellipsis. Middle elision keeps both
    // ends with exactly one ellipsis between them. The accessible name keeps the full path either
    // way.
    EXPECT_TRUE(tail.shownText().startsWith(u"/home/user") && tail.shownText().endsWith(u"…"));
    EXPECT_TRUE(middle.shownText().startsWith(u"/home") && middle.shownText().endsWith(u"views"));
    EXPECT_EQ(middle.shownText().count(u'…'), 1);
    EXPECT_EQ(middle.accessibleName(), path);

    ElidedLabel title(Qt::ElideRight);
    // A line break in the text is shown as a space.
    title.setText(QStringLiteral("first\nsecond"));
    title.resize(title.sizeHint());
    EXPECT_EQ(title.shownText(), QStringLiteral("first second")) << "always one line";
}

TEST_F(TextKitTest, ClampedTextKeepsHeadAndTailAroundOneEllipsisInItsLines) {
    const QString path = QStringLiteral("/home/user/projects/kestrum/worktrees/") +
                         QString(u'x').repeated(200) + QStringLiteral("/final-folder");
    ClampedText middle(2, Qt::ElideMiddle);
    middle.setText(path);
    const int width = 160;
    const qreal lineHeight = QFontMetricsF(middle.font()).height();

    const QString shown = middle.shownText(width);
    // At 160 px and two lines, there is one ellipsis, the head and tail are both kept, and the
    // height is two line heights rounded up.
    EXPECT_EQ(shown.count(u'…'), 1);
    EXPECT_TRUE(shown.startsWith(u"/home/user")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u"final-folder")) << shown.toStdString();
    EXPECT_EQ(middle.heightForWidth(width), std::ceil(2 * lineHeight));

    // As much kept as fits: one more character of the original would need a third line.
    ClampedText probe(1000, Qt::ElideMiddle);
    const auto lines = [&](const QString& text) {
        probe.setText(text);
        return qRound(probe.heightForWidth(width) / lineHeight);
    };
    EXPECT_EQ(lines(shown), 2);
    const qsizetype kept = shown.size() - 1;
    // Rebuilds the cut with one more original character. kept excludes the ellipsis, and the
    // halves take (kept + 2) / 2 characters from the head and (kept + 1) / 2 from the tail; for
    // kept = 40 that is 21 + 20 = 41.
    const QString longer = path.left((kept + 2) / 2) + u'…' + path.right((kept + 1) / 2);
    EXPECT_GT(lines(longer), 2);

    ClampedText tail(2, Qt::ElideRight);
    tail.setText(path);
    EXPECT_TRUE(tail.shownText(width).startsWith(u"/home/user"));
    EXPECT_TRUE(tail.shownText(width).endsWith(u"…"));

    ClampedText shortText(2, Qt::ElideMiddle);
    shortText.setText(QStringLiteral("fits"));
    EXPECT_EQ(shortText.shownText(width), QStringLiteral("fits"));
    // Text that fits is returned unchanged and takes one line.
    EXPECT_EQ(shortText.heightForWidth(width), std::ceil(lineHeight));
}

// Cut at the head, a text keeps its end from a word's start: a port stays whole and is not left
// alone behind a cut word.
TEST_F(TextKitTest, ClampedTextCutAtTheHeadKeepsItsEndFromAWordsStart) {
    const QString listening = QStringLiteral("Local hooks listening on :45013");
    ClampedText text(2, Qt::ElideLeft);
    text.setText(listening);
    const QFontMetrics metrics(text.font());
    // With 2 px to spare beyond the whole text's advance, nothing is cut.
    EXPECT_EQ(text.shownText(metrics.horizontalAdvance(listening) + 2), listening);
    for (const QString& line : {u"listening on"_qs, u"Local hooks"_qs}) {
        // Widths that fit only one word run force a cut at the head. The kept part must still end
        // with the port and must begin where the original has a space before it.
        const int width = metrics.horizontalAdvance(line) + 2;
        const QString shown = text.shownText(width);
        SCOPED_TRACE(shown.toStdString());
        ASSERT_TRUE(shown.startsWith(u'…'));
        EXPECT_TRUE(shown.endsWith(u":45013"));
        EXPECT_TRUE(listening.endsWith(u' ' + shown.mid(1))) << "from a word's start";
        EXPECT_LE(text.heightForWidth(width), std::ceil(2 * QFontMetricsF(text.font()).height()));
    }
}

// A fitted label never shows a letter cut through: narrower than its text it ends in "…", or, for a
// text that says nothing in part, shows nothing; it stays a label with the whole text.
TEST_F(TextKitTest, FittedLabelsEndInAnEllipsisOrGiveWayWhole) {
    FittedLabel name(u"Kestrum"_qs, KestrumFonts::system(17, QFont::Bold), Qt::white, FittedLabel::Narrow::elide);
    FittedLabel tagline(u"Workspace control center"_qs, KestrumFonts::system(10), Qt::gray,
                        FittedLabel::Narrow::hide);
    for (FittedLabel* label : {&name, &tagline}) {
        // At the size hint the whole text shows. One pixel narrower forces the narrow behaviour,
        // yet the accessible name stays the full text.
        label->resize(label->sizeHint());
        EXPECT_EQ(label->shownText(), label->text());
        label->resize(label->sizeHint().width() - 1, label->height());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), label->text());
    }
    EXPECT_TRUE(name.shownText().endsWith(u'…')) << name.shownText().toStdString();
    EXPECT_TRUE(name.text().startsWith(name.shownText().chopped(1)));
    EXPECT_LE(name.fontMetrics().horizontalAdvance(name.shownText()), name.width());
    // The hiding label shows nothing rather than a part of its text.
    EXPECT_EQ(tagline.shownText(), QString());
    // The eliding label can shrink down to the ellipsis alone, and the hiding one down to zero.
    EXPECT_EQ(name.minimumSizeHint().width(), name.fontMetrics().horizontalAdvance(u"…"_qs));
    EXPECT_EQ(tagline.minimumSizeHint().width(), 0);
}

// The size hint is the width the text's own layout needs for one line: a last letter reaching past
// its advance ("Error") once went to a second line at the hinted width.
TEST_F(TextKitTest, ClampedTextTakesOneLineAtItsSizeHint) {
    const QFont fonts[] = {KestrumFonts::system(10), KestrumFonts::system(10, QFont::DemiBold),
                           KestrumFonts::system(12, QFont::DemiBold), KestrumFonts::monospaced(10)};
    QStringList words;
    for (SessionState state : {SessionState::starting, SessionState::running, SessionState::waitingForUser,
                               SessionState::runningCommand, SessionState::stopped, SessionState::error})
        words.append(statusLabel(state));
    // The six status labels plus a short word, each measured in four fonts.
    words.append(QStringLiteral("fr"));
    for (const QFont& font : fonts) {
        for (const QString& word : words) {
            ClampedText text(2, Qt::ElideMiddle);
            text.setFont(font);
            text.setText(word);
            // At exactly the hinted width, the word must show whole and take the same height as at
            // a far wider width, which is one line.
            const int width = text.sizeHint().width();
            EXPECT_EQ(text.shownText(width), word) << word.toStdString();
            EXPECT_EQ(text.heightForWidth(width), text.heightForWidth(10000))
                << word.toStdString() << " at " << font.pixelSize() << " px, weight " << font.weight();
        }
    }
}

// Shown by Qt's own tooltip: short help, links and paths on one line; longer text broken into lines
// no wider than the limit, at spaces where it has them.
TEST_F(TextKitTest, TooltipsKeepALineWholeUpToTheLimit) {
    // Shows the tip, then finds Qt's tooltip label among the top-level widgets by class name.
    // Returns null if none is visible.
    const auto shownTip = [](const QString& text) -> QLabel* {
        QToolTip::showText(QPoint(10, 10), plainToolTip(text));
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QTipLabel") && widget->isVisible())
                return qobject_cast<QLabel*>(widget);
        }
        return nullptr;
    };
    const int limit = toolTipWidthLimit();
    ASSERT_GT(limit, 200);
    for (const QString& text :
         {QStringLiteral("Start a new session"), QStringLiteral("https://example.com/o/r/pull/128"),
          QStringLiteral("/home/someone/projects/kestrum/worktrees/add-login-page")}) {
        QLabel* tip = shownTip(text);
        ASSERT_TRUE(tip) << text.toStdString();
        // Fewer than two line spacings high means one line, and at least the text's advance wide
        // means nothing was cut.
        EXPECT_LT(tip->height(), 2 * tip->fontMetrics().lineSpacing()) << text.toStdString();
        EXPECT_GE(tip->width(), tip->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        QToolTip::hideText();
    }

    const QString sentence = QStringLiteral("Commit or discard pending changes in the task before deleting "
                                            "managed worktrees. ")
                                 .repeated(4);
    const QString path = u"/home/someone/"_qs + QStringLiteral("very-long-folder-name/").repeated(12);
    for (const QString& text : {sentence, path}) {
        QLabel* tip = shownTip(text);
        ASSERT_TRUE(tip);
        EXPECT_GE(tip->height(), 2 * tip->fontMetrics().lineSpacing()) << "wrapped";
        // The tip's margins may add to its width, so the widget may run 40 px past the limit while
        // each text line must stay within it.
        EXPECT_LE(tip->width(), limit + 40);
        QTextDocument document;
        document.setHtml(tip->text());
        const QStringList lines = document.toPlainText().split(u'\n');
        EXPECT_GT(lines.size(), 1);
        for (const QString& line : lines)
            EXPECT_LE(QFontMetrics(QToolTip::font()).horizontalAdvance(line), limit) << line.toStdString();
        if (text == sentence) {
            // "discard" split into "disc" and "ard" would show a break inside a word.
            for (const QString& line : lines)
                EXPECT_FALSE(line.endsWith(u"disc"_qs) || line.startsWith(u"ard"_qs)) << "broken at spaces";
            EXPECT_EQ(lines.join(u' ').simplified(), sentence.simplified());
        } else {
            // The path has no spaces to break at, so its lines are pieces that rejoin exactly.
            EXPECT_EQ(lines.join(QString()), path) << "nothing lost where a path is broken";
        }
        QToolTip::hideText();
    }
}

// The C locale (a fresh system's LANG=C.UTF-8) writes its short time with seconds.
TEST_F(TextKitTest, TimesShowHoursAndMinutesInEveryLocale) {
    const QTime time(17, 15, 26, 480);
    const struct {
        const char* locale;
        const char* expected;
    } cases[] = {{"C", "17:15"}, {"en_US", "5:15\u202fPM"}, {"de_DE", "17:15"}, {"fi_FI", "17.15"}};
    // A default-constructed QLocale copies the current default. It is restored after the loop so
    // later tests see the same locale.
    const QLocale previous;
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        QString shown = shortTimeText(time);
        // Both sides swap plain spaces for the narrow no-break space, so the comparison holds
        // whichever of the two a locale puts before AM/PM.
        shown.replace(u' ', u'\u202f');
        EXPECT_EQ(shown, QString::fromUtf8(c.expected).replace(u' ', u'\u202f')) << c.locale;
    }
    QLocale::setDefault(previous);

    const struct {
        const char* format;
        const char* expected;
    } formats[] = {{"HH:mm:ss", "HH:mm"}, {"h:mm:ss AP", "h:mm AP"}, {"HH:mm:ss.zzz", "HH:mm"},
                   {"H.mm", "H.mm"},      {"H'h'mm", "H'h'mm"},      {"HH:mm:ss 't'", "HH:mm 't'"}};
    for (const auto& f : formats)
        EXPECT_EQ(withoutSeconds(QString::fromLatin1(f.format)), QString::fromLatin1(f.expected)) << f.format;
}

TEST_F(TextKitTest, OutsideTextIsNeverReadAsMarkup) {
    const QString branch = QStringLiteral("<b>feature</b> & <img src=\"/etc/hosts\">");

    PlainLabel label(branch);
    // Plain format means the tags and the ampersand are shown as written.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), branch);

    const QString tip = plainToolTip(branch + u"\n  second line");
    EXPECT_FALSE(tip.contains(u"<b>"));
    QTextDocument document;
    // Parsing the tooltip as HTML must give back the original text, which shows that the markup in
    // it was escaped.
    document.setHtml(tip);
    EXPECT_EQ(document.toPlainText(), branch + u"\n  second line")
        << "shown as written, spaces and breaks kept";
    EXPECT_TRUE(plainToolTip(QString()).isEmpty());
    setPlainToolTip(label, branch);
    QAction action(branch);
    setPlainToolTip(action, branch);
    EXPECT_EQ(action.toolTip(), plainToolTip(branch));
    EXPECT_TRUE(richTextOffenders(label).isEmpty());

    // A single & would become a shortcut marker and vanish, so it is doubled.
    EXPECT_EQ(withoutMnemonics(QStringLiteral("Fix & ship")), QStringLiteral("Fix && ship"));

    QMessageBox box;
    setPlainTexts(box, branch, QStringLiteral("<a href=\"https://example.invalid\">open</a>"));
    EXPECT_TRUE(richTextOffenders(box).isEmpty()) << richTextOffenders(box).join(u", ").toStdString();
    auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(message);
    // The informative text is plain, so the link in it cannot be opened either.
    EXPECT_FALSE(message->openExternalLinks());

    QLabel guessing(branch);
    // A QLabel left at its default format is reported by class name, because it would guess markup
    // from its text.
    EXPECT_EQ(richTextOffenders(guessing), QStringList{QStringLiteral("QLabel")})
        << "the check sees a default label";
}

// A double-click takes the word under the pointer, or the one character there, whole however many code
// units it takes; no place of a selection falls between the halves of a surrogate pair. (The line's
// columns are the pointer's x here.)
TEST_F(TextKitTest, ASelectionNeverSplitsACharacterOutsideTheBasicPlane) {
    QString line;
    // The selection sees one line (the count callback returns 1), whose text is the current value
    // of line. A point maps to row 0 at column x, so a click's x is its column.
    TextSelection selection({[] { return qint64(1); }, [&line](qint64) { return QStringView(line); },
                             [](QPoint at) { return TextSelection::Position{0, at.x()}; }, [] {}});
    const auto doubleClick = [&](qsizetype column) {
        QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(column, 0), QPointF(column, 0), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        selection.mouseDoubleClick(&event);
        return selection.selectedText();
    };
    const QString face = QString::fromUcs4(U"\U0001F600");
    const QString flag = QString::fromUcs4(U"\U0001F1EB\U0001F1F7");
    const QString coder = QString::fromUcs4(U"\U0001F469\u200D\U0001F4BB");
    const QString mathX = QString::fromUcs4(U"\U0001D465");
    const struct {
        QString line;
        qsizetype column;
        QString selected;
    } cases[] = {
        {u"a "_qs + face + u" b"_qs, 2, face},
        {u"a "_qs + face + u" b"_qs, 3, face},
        {u"x"_qs + flag + u"y"_qs, 2, flag},
        {u"("_qs + coder + u")"_qs, 4, coder},
        {u"let a"_qs + mathX + u"b = 1"_qs, 6, u"a"_qs + mathX + u"b"_qs},
        {u"tabbed <b>"_qs, 2, u"tabbed"_qs},
    };
    for (const auto& c : cases) {
        line = c.line;
        EXPECT_EQ(doubleClick(c.column), c.selected) << c.line.toStdString() << " at " << c.column;
    }

    line = u"a"_qs + face + u"b"_qs;
    // Column 2 lies between the two halves of the pair at columns 1 and 2. The selection end
    // therefore moves back to 1, and only "a" is selected.
    selection.select({0, 0}, {0, 2});
    EXPECT_EQ(selection.cursor().column, 1) << "between the halves: before the pair";
    EXPECT_EQ(selection.selectedText(), u"a");
}
