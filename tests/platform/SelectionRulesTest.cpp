#include "platform/SelectionRules.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

using namespace kestrum;

// The characters a double-click takes as one word, in the text views and (with more) in the terminal.
TEST(SelectionRules, WordCharactersAreLettersDigitsMarksAndTheUnderscore) {
    struct Case {
        char32_t character;
        bool word;
    };
    const Case cases[] = {
        {U'a', true},      {U'\u00e9', true},  {U'7', true},       {U'\u0663', true},  // Arabic-Indic three
        {U'_', true},      {U'\u0301', true},  {U'\U0001d400', true}, // a letter past the first plane
        {U'-', false},     {U'.', false},      {U'/', false},      {U' ', false},
        {U'\u00a0', false}, {U'\U0001f600', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selection::isWordCharacter(c.character), c.word) << std::hex << uint32_t(c.character);
}

// The primary selection takes the text where the platform has one (X11); elsewhere the text is never
// even made.
TEST(SelectionRules, PrimaryTakesTheTextOnlyWhereThePlatformHasOne) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    int asked = 0;
    selection::offerPrimary([&] {
        ++asked;
        return QStringLiteral("picked text");
    });
    if (clipboard->supportsSelection()) {
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(clipboard->text(QClipboard::Selection), u"picked text");
    } else {
        EXPECT_EQ(asked, 0);
    }
}
