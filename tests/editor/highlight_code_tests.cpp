// Code-block highlighting: the language registry with its aliases, the theme classes of a
// few languages, the plain fallback, and offsets in text beyond ASCII.
#include <gtest/gtest.h>

#include "editor/code_highlight.h"

namespace brevane {
namespace {

// The class of the run that holds `needle` in `source`, or "?" when no run starts there.
QString classOf(const std::vector<CodeToken> &tokens, const QString &source, const QString &needle)
{
    // Only the first occurrence counts, so a needle has to be text whose first hit is the one
    // meant. When it is absent, indexOf gives -1, which lies before a run starting at 0 or later,
    // and the result is "?".
    const qsizetype at = source.indexOf(needle);
    for (const CodeToken &t : tokens) {
        if (at >= t.start && at + needle.size() <= t.start + t.length)
            return t.cls;
    }
    return QStringLiteral("?");
}

// Runs must cover the source in order without gaps or overlaps.
void expectCovers(const std::vector<CodeToken> &tokens, const QString &source)
{
    // Holds the end of the previous run, so a single equality check catches a gap (start too
    // large) as well as an overlap (start too small).
    qsizetype pos = 0;
    for (const CodeToken &t : tokens) {
        EXPECT_EQ(t.start, pos);
        // An empty run would pass the start check without moving pos, so it has to be ruled out
        // separately.
        EXPECT_GT(t.length, 0);
        pos = t.start + t.length;
    }
    // Catches a tail left without a run; an empty source passes with no runs at all.
    EXPECT_EQ(pos, source.size());
}

TEST(HighlightCode, LanguagesColourTheirConstructs)
{
    struct Case {
        const char *language;
        const char *source;
        const char *needle;
        const char *cls;
    };
    const Case cases[] = {
        {"cpp", "int main() { return 42; } // note", "return", "keyword"},
        {"cpp", "int main() { return 42; } // note", "// note", "comment"},
        {"cpp", "int main() { return 42; } // note", "42", "number"},
        {"cpp", "#include <vector>\nint x;", "#include", "meta"},
        {"c++", "int main() { return 42; }", "return", "keyword"},
        {"python", "def f(x):\n    return 'hi'  # done", "def", "keyword"},
        {"python", "def f(x):\n    return 'hi'  # done", "'hi'", "string"},
        {"python", "def f(x):\n    return 'hi'  # done", "# done", "comment"},
        {"javascript", "function greet(name) {\n  const m = \"x\";\n}", "function", "keyword"},
        {"js", "const m = \"x\";", "\"x\"", "string"},
        {"ts", "const m = \"x\";", "const", "keyword"},
        {"JavaScript", "const m = 1;", "const", "keyword"},
        {"rust", "fn main() { let x = 1; }", "fn", "keyword"},
        {"sh", "echo \"hi\" # c", "# c", "comment"},
        {"java", "/* block\n still */ class A {}", "still */", "comment"},
    };
    for (const Case &c : cases) {
        const QString source = QString::fromUtf8(c.source);
        // The std::string is needed because two C strings can't be joined with +. The trace names
        // the row, as the expectations below don't stop the loop.
        SCOPED_TRACE(std::string(c.language) + ": " + c.needle);
        // Aliases such as "c++" and "js", and the mixed-case "JavaScript", must be found just like
        // the plain names.
        EXPECT_TRUE(sourceHighlighter().hasLanguage(QString::fromUtf8(c.language)));
        const std::vector<CodeToken> tokens = sourceHighlighter().highlight(source, QString::fromUtf8(c.language));
        expectCovers(tokens, source);
        EXPECT_EQ(classOf(tokens, source, QString::fromUtf8(c.needle)), QString::fromUtf8(c.cls));
    }
}

TEST(HighlightCode, UnknownLanguagesFallBackToPlainText)
{
    const QString source = QStringLiteral("int main() { return 0; }\n// 注释");
    // Registering one of these names, say "yaml", makes this test fail until its entry is
    // replaced.
    for (const char *language : {"undefined", "no-such-language", "", "yaml"}) {
        SCOPED_TRACE(language);
        EXPECT_FALSE(sourceHighlighter().hasLanguage(QString::fromUtf8(language)));
        const HighlightedCode code = highlightCode(source, QString::fromUtf8(language));
        EXPECT_EQ(code.baseColor.rgba(), 0xFF383A42u);
        // The fallback still returns runs over the whole text, only with an empty class.
        expectCovers(code.tokens, source);
        for (const CodeToken &t : code.tokens)
            EXPECT_TRUE(t.cls.isEmpty()) << t.cls.toStdString();
    }
    EXPECT_TRUE(highlightCode(QString(), QStringLiteral("cpp")).tokens.empty());
}

TEST(HighlightCode, OffsetsCountUtf16UnitsBeyondAscii)
{
    // Multi-byte text before and inside runs must not shift the runs that follow.
    const QString source = QStringLiteral("// 中文注释 😀\nint 变量 = 1; /* 块 */ return");
    const std::vector<CodeToken> tokens = sourceHighlighter().highlight(source, QStringLiteral("cpp"));
    // The first line takes 10 UTF-16 units, the emoji being two of them, so "int" starts at 11.
    // Counting UTF-8 bytes would put it at 21, and counting code points at 10.
    expectCovers(tokens, source);
    EXPECT_EQ(classOf(tokens, source, QStringLiteral("// 中文注释 😀")), QStringLiteral("comment"));
    EXPECT_EQ(classOf(tokens, source, QStringLiteral("/* 块 */")), QStringLiteral("comment"));
    EXPECT_EQ(classOf(tokens, source, QStringLiteral("return")), QStringLiteral("keyword"));
    EXPECT_EQ(classOf(tokens, source, QStringLiteral("1")), QStringLiteral("number"));
}

TEST(HighlightCode, ThemeColours)
{
    struct Case {
        const char *cls;
        QRgb color;
    };
    const Case cases[] = {{"root", 0xFF383A42},     {"comment", 0xFFA0A1A7}, {"keyword", 0xFFA626A4},
                          {"name", 0xFFE45649},     {"literal", 0xFF0184BB}, {"string", 0xFF50A14F},
                          {"built_in", 0xFFC18401}, {"number", 0xFF986801},  {"title", 0xFF4078F2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cls);
        // Must be an ASSERT, since the next line dereferences the optional; a missing colour
        // therefore ends the test and skips the remaining rows.
        ASSERT_TRUE(codeTheme().value(QString::fromUtf8(c.cls)).color);
        EXPECT_EQ(codeTheme().value(QString::fromUtf8(c.cls)).color->rgba(), c.color);
    }
    // An unset italic counts as false here, so the theme has to set it explicitly.
    EXPECT_TRUE(codeTheme().value(QStringLiteral("comment")).italic.value_or(false));
    EXPECT_EQ(codeTheme().value(QStringLiteral("strong")).weight, 700);
    EXPECT_TRUE(codeTheme().value(QStringLiteral("emphasis")).italic.value_or(false));
    // Black with alpha 0xE6, 230 of 255 or about 90% opaque, unlike the fully opaque "root"
    // colour.
    EXPECT_EQ(codeBaseColor({}).rgba(), 0xE6000000u);
}

} // namespace
} // namespace brevane
