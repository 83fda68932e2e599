#include "views/kit/ClampedText.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/KestrumFonts.h"
#include "views/kit/PlainText.h"

#include "support/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTextDocument>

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
    EXPECT_TRUE(tail.shownText().startsWith(u"/home/user") && tail.shownText().endsWith(u"…"));
    EXPECT_TRUE(middle.shownText().startsWith(u"/home") && middle.shownText().endsWith(u"views"));
    EXPECT_EQ(middle.shownText().count(u'…'), 1);
    EXPECT_EQ(middle.accessibleName(), path);

    ElidedLabel title(Qt::ElideRight);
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
    const QString longer = path.left((kept + 2) / 2) + u'…' + path.right((kept + 1) / 2);
    EXPECT_GT(lines(longer), 2);

    ClampedText tail(2, Qt::ElideRight);
    tail.setText(path);
    EXPECT_TRUE(tail.shownText(width).startsWith(u"/home/user"));
    EXPECT_TRUE(tail.shownText(width).endsWith(u"…"));

    ClampedText shortText(2, Qt::ElideMiddle);
    shortText.setText(QStringLiteral("fits"));
    EXPECT_EQ(shortText.shownText(width), QStringLiteral("fits"));
    EXPECT_EQ(shortText.heightForWidth(width), std::ceil(lineHeight));
}

TEST_F(TextKitTest, OutsideTextIsNeverReadAsMarkup) {
    const QString branch = QStringLiteral("<b>feature</b> & <img src=\"/etc/hosts\">");

    PlainLabel label(branch);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), branch);

    const QString tip = plainToolTip(branch + u"\n  second line");
    EXPECT_FALSE(tip.contains(u"<b>"));
    QTextDocument document;
    document.setHtml(tip);
    EXPECT_EQ(document.toPlainText(), branch + u"\n  second line")
        << "shown as written, spaces and breaks kept";
    EXPECT_TRUE(plainToolTip(QString()).isEmpty());
    setPlainToolTip(label, branch);
    QAction action(branch);
    setPlainToolTip(action, branch);
    EXPECT_EQ(action.toolTip(), plainToolTip(branch));
    EXPECT_TRUE(richTextOffenders(label).isEmpty());

    EXPECT_EQ(withoutMnemonics(QStringLiteral("Fix & ship")), QStringLiteral("Fix && ship"));

    QMessageBox box;
    setPlainTexts(box, branch, QStringLiteral("<a href=\"https://example.invalid\">open</a>"));
    EXPECT_TRUE(richTextOffenders(box).isEmpty()) << richTextOffenders(box).join(u", ").toStdString();
    auto* message = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->openExternalLinks());

    QLabel guessing(branch);
    EXPECT_EQ(richTextOffenders(guessing), QStringList{QStringLiteral("QLabel")})
        << "the check sees a default label";
}
