/*
 * Tests character references at three levels: the name table, matching and decoding a single
 * reference, and replacing the references in a whole text. Matching is purely a question of form
 * and gives a length; decoding then decides the value. A well-formed reference with an unknown
 * name therefore matches and still comes out unchanged.
 */
#include "markdown/entities.h"

#include <gtest/gtest.h>

namespace brevane {
namespace {

TEST(EntityTable, NamedReferencesAreCaseSensitive)
{
    // The key includes the ampersand and the semicolon, so &aelig without its semicolon is not
    // found. AMP and amp are separate rows, which is why Amp has none.
    struct Case {
        const char16_t *reference;
        std::optional<QString> expected;
    } cases[] = {
        {u"&AElig;", QStringLiteral("Æ")},
        {u"&AMP;", QStringLiteral("&")},
        {u"&amp;", QStringLiteral("&")},
        {u"&ApplyFunction;", QString(QChar(0x2061))},
        {u"&nbsp;", QString(QChar(0xA0))},
        {u"&Afr;", QString::fromUcs4(U"\U0001D504", 1)},
        {u"&NotEqualTilde;", QString::fromUcs4(U"\u2242\u0338", 2)},
        {u"&zwnj;", QString(QChar(0x200C))},
        {u"&Amp;", std::nullopt},
        {u"&aelig", std::nullopt},
        {u"&nosuchname;", std::nullopt},
    };
    for (const Case &c : cases) {
        const QString ref = QString::fromUtf16(c.reference);
        EXPECT_EQ(lookupNamedEntity(ref), c.expected) << ref.toStdString();
    }
}

TEST(EntityDecoding, MatchAndDecodeOne)
{
    // The length counts the whole reference: &#x110000; is 3 + 6 + 1 = 10. Its six hex digits pass
    // the pattern, and the value is then replaced by U+FFFD because it is too large. One digit
    // more and nothing matches.
    struct Case {
        const char16_t *text;
        qsizetype length;   // of the reference at 0, or 0
        const char16_t *decoded;
    } cases[] = {
        {u"&copy; x", 6, u"©"},
        {u"&#35;", 5, u"#"},
        {u"&#1234;", 7, u"Ӓ"},
        {u"&#X22;", 6, u"\""},
        {u"&#xd06;", 7, u"ആ"},
        {u"&#0;", 4, u"\uFFFD"},
        {u"&#9999999;", 10, u"\uFFFD"},    // above U+10FFFF
        {u"&#x110000;", 10, u"\uFFFD"},
        {u"&#xD800;", 8, u"\uFFFD"},       // surrogate code point
        {u"&#56320;", 8, u"\uFFFD"},
        {u"&#x1F600;", 9, u"\U0001F600"},
        {u"&#12345678;", 0, nullptr},      // more than seven digits
        {u"&#x1234567;", 0, nullptr},      // more than six hex digits
        {u"&#;", 0, nullptr},
        {u"&#x;", 0, nullptr},
        {u"&copy", 0, nullptr},
        {u"& copy;", 0, nullptr},
        {u"&Nosuch;", 8, u"&Nosuch;"},     // matches the pattern, unknown name stays
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const qsizetype len = matchEntityAt(text, 0);
        EXPECT_EQ(len, c.length) << text.toStdString();
        // EXPECT_EQ does not end the test, so a wrong length still reaches this point. Rows
        // without a match carry a null decoded pointer, which must not be read.
        if (len > 0 && c.decoded) {
            EXPECT_EQ(decodeOne(QStringView(text).first(len)), QString::fromUtf16(c.decoded)) << text.toStdString();
        }
    }
}

TEST(EntityDecoding, DecodeEntitiesReplacesEveryReference)
{
    // Stray ampersands are copied as they are: in &&amp;& the middle reference becomes one
    // ampersand and the two around it stay, giving three.
    struct Case {
        const char16_t *in;
        const char16_t *out;
    } cases[] = {
        {u"", u""},
        {u"no references", u"no references"},
        {u"a &amp; b &lt;c&gt;", u"a & b <c>"},
        {u"&&amp;&", u"&&&"},
        {u"&amp", u"&amp"},
        {u"&#x41;&#66;&unknown;", u"AB&unknown;"},
        {u"tail &quot;", u"tail \""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodeEntities(QString::fromUtf16(c.in)), QString::fromUtf16(c.out));
}

} // namespace
} // namespace brevane
