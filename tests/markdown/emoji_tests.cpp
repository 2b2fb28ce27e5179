/*
 * Looks up shortcode names, written without their colons, and compares the result code point by
 * code point, so a lost variation selector or joiner fails the test.
 */
#include "markdown/emoji.h"

#include <gtest/gtest.h>

namespace brevane {
namespace {

TEST(EmojiTable, KnownRowsAndUnknownNames)
{
    // Names match by exact case: smile is found, Smile is not. Flags are two code points and
    // artist is four.
    struct Case {
        const char *name;
        std::u32string expected;   // empty: not in the table
    } cases[] = {
        {"+1", U"\U0001F44D"},
        {"-1", U"\U0001F44E"},
        {"100", U"\U0001F4AF"},
        {"1234", U"\U0001F522"},
        {"1st_place_medal", U"\U0001F947"},
        {"8ball", U"\U0001F3B1"},
        {"abacus", U"\U0001F9EE"},
        {"a", U"\U0001F170\uFE0F"},
        {"airplane", U"\u2708\uFE0F"},
        {"afghanistan", U"\U0001F1E6\U0001F1EB"},
        {"aland_islands", U"\U0001F1E6\U0001F1FD"},
        {"asterisk", U"*\u20E3"},
        {"artist", U"\U0001F9D1\uFE0F\u200D\U0001F3A8"},
        {"smile", U"\U0001F604"},
        {"heart", U"\u2764\uFE0F"},
        {"Smile", U""},
        {"no_such_emoji", U""},
        {"", U""},
    };
    for (const Case &c : cases) {
        const auto found = lookupEmoji(QString::fromLatin1(c.name));
        // An empty expected string stands for a missing row, so these cases test for no value
        // instead of comparing text.
        if (c.expected.empty())
            EXPECT_FALSE(found.has_value()) << c.name;
        else
            EXPECT_EQ(found, QString::fromUcs4(c.expected.data(), qsizetype(c.expected.size()))) << c.name;
    }
}

} // namespace
} // namespace brevane
