/*
 * Recognises one piece of inline HTML at a "<" by scanning ahead, without building a node for it.
 * tryAt asks matchLength for the length of the whole construct; matchLength picks the form from
 * the characters after "<" and hands open tags to openTag and comments to comment. Those helpers
 * leave the reader's position alone and return 0 for no match, so a failed attempt has nothing to
 * undo. Searches for closing marks go through the reader's memoised lookups, which keeps many
 * unclosed "<" cheap.
 */
#include "markdown/inline_html.h"

#include "markdown/inline_scanner.h"
#include "markdown/text_utils.h"

namespace brevane {

namespace {

// Inline HTML: open and closing tags, comments, processing instructions, declarations, CDATA.
class InlineHtmlRule final : public ScannerRule {
public:
    InlineHtmlRule() : ScannerRule(u'<') {}

    bool tryAt(InlineReader &reader) const override
    {
        const qsizetype length = matchLength(reader);
        if (length <= 0)
            return false;
        // Text read so far goes to the tree first, so the pending text then begins at the "<".
        reader.flushText();
        reader.moveBy(length);
        return true;
    }

private:
    static bool isNameChar(char16_t c) { return isAsciiAlnum(c) || c == u'-'; }

    static qsizetype skipSpace(const QString &src, qsizetype i)
    {
        while (i < src.size() && isJsSpace(src.at(i).unicode()))
            ++i;
        return i;
    }

    // The length runs from the "<" to the end of the closing mark, both included.
    static qsizetype matchLength(InlineReader &reader)
    {
        const QString &src = reader.source();
        const qsizetype pos = reader.pos();
        const qsizetype n = src.size();
        const char16_t c1 = reader.charAt(pos + 1);
        if (isAsciiLetter(c1))
            return openTag(reader, pos);
        if (c1 == u'/') {
            if (!isAsciiLetter(reader.charAt(pos + 2)))
                return 0;
            // The character at pos + 2 is already known to be a letter. For "</b >" at 0, the name
            // ends at 3, the space is skipped to 4, and the ">" there gives 5.
            qsizetype i = pos + 3;
            while (i < n && isNameChar(src.at(i).unicode()))
                ++i;
            i = skipSpace(src, i);
            return i < n && src.at(i) == u'>' ? i + 1 - pos : 0;
        }
        if (c1 == u'?') {
            const qsizetype close = reader.nextOccurrence(pos + 2, u"?>");
            // nextLineTerminator gives the source length when there is none, so only a real
            // terminator ahead of the close rejects the match.
            if (close < 0 || reader.nextLineTerminator(pos + 2) < close)
                return 0;
            return close + 2 - pos;
        }
        if (c1 != u'!')
            return 0;
        const char16_t c2 = reader.charAt(pos + 2);
        if (c2 == u'-' && reader.charAt(pos + 3) == u'-')
            return comment(src, pos);
        if (isAsciiLetter(c2)) {
            qsizetype i = pos + 3;
            while (i < n && isAsciiLetter(src.at(i).unicode()))
                ++i;
            // For "<!DOCTYPE html>" at 0, the letters end at 9 and the ">" is at 14, which gives
            // 15.
            const qsizetype close = reader.nextOccurrence(i, u">");
            if (close < 0 || reader.nextLineTerminator(i) < close)
                return 0;
            return close + 1 - pos;
        }
        if (c2 == u'[' && startsWithNoCase(src, pos + 3, "cdata") && reader.charAt(pos + 8) == u'[') {
            // The opening mark is nine characters long, so the content starts at pos + 9.
            const qsizetype close = reader.nextOccurrence(pos + 9, u"]]>");
            if (close < 0 || reader.nextLineTerminator(pos + 9) < close)
                return 0;
            return close + 3 - pos;
        }
        return 0;
    }

    static qsizetype openTag(InlineReader &reader, qsizetype pos)
    {
        const QString &src = reader.source();
        const qsizetype n = src.size();
        qsizetype i = pos + 2;
        while (i < n && isNameChar(src.at(i).unicode()))
            ++i;
        // Each round either ends the tag or takes one attribute. In "<a b=c/>" the unquoted value
        // takes "c/", and the next round ends at the ">", giving 8.
        for (;;) {
            const qsizetype j = skipSpace(src, i);
            if (j < n && src.at(j) == u'>')
                return j + 1 - pos;
            if (j + 1 < n && src.at(j) == u'/' && src.at(j + 1) == u'>')
                return j + 2 - pos;
            // An attribute needs space before it, so two attributes written without a gap fail
            // here.
            if (j == i || j >= n)
                return 0;
            const char16_t a = src.at(j).unicode();
            if (!(isAsciiLetter(a) || a == u'_' || a == u':'))
                return 0;
            i = j + 1;
            while (i < n) {
                const char16_t c = src.at(i).unicode();
                if (!(isAsciiAlnum(c) || c == u'.' || c == u'_' || c == u':' || c == u'-'))
                    break;
                ++i;
            }
            // Optional value.
            qsizetype k = skipSpace(src, i);
            // Without "=", i stays at the end of the name, so the next round sees the skipped
            // space again as the separator.
            if (k < n && src.at(k) == u'=') {
                k = skipSpace(src, k + 1);
                if (k >= n)
                    return 0;
                const char16_t q = src.at(k).unicode();
                if (q == u'"' || q == u'\'') {
                    // A quoted value may hold ">" and line breaks; only its own quote ends it.
                    const qsizetype close = reader.nextOccurrence(k + 1, QStringView(&q, 1));
                    if (close < 0)
                        return 0;
                    i = close + 1;
                } else {
                    qsizetype e = k;
                    while (e < n) {
                        const char16_t c = src.at(e).unicode();
                        if (isJsSpace(c) || c == u'"' || c == u'\'' || c == u'=' || c == u'<' || c == u'>' || c == u'`')
                            break;
                        ++e;
                    }
                    if (e == k)
                        return 0;
                    i = e;
                }
            }
        }
    }

    // "<!--" then runs of characters other than "-", "<", ">" joined by single hyphens
    // (inner runs at least two long), then "-->".
    static qsizetype comment(const QString &src, qsizetype pos)
    {
        const qsizetype n = src.size();
        qsizetype i = pos + 4;
        int runs = 0;
        for (;;) {
            const qsizetype runStart = i;
            while (i < n) {
                const char16_t c = src.at(i).unicode();
                if (c == u'-' || c == u'<' || c == u'>')
                    break;
                ++i;
            }
            const qsizetype len = i - runStart;
            // An empty run fails, so "<!---->" is no match.
            if (len == 0)
                return 0;
            ++runs;
            if (i >= n || src.at(i) != u'-')
                return 0;
            // This test must come before the next one, because "-->" also begins with two hyphens.
            if (i + 2 < n && src.at(i + 1) == u'-' && src.at(i + 2) == u'>')
                return i + 3 - pos;
            if (i + 1 < n && src.at(i + 1) == u'-')
                return 0;
            // A single hyphen: the run just read must be able to end one piece and begin the next.
            if (runs > 1 && len < 2)
                return 0;
            // "<!--a-bc-d-->" matches, while "<!--a-b-c-->" fails on the inner run "b". The last
            // run may be short because the match returns before the length test.
            ++i;
        }
    }
};

} // namespace

std::shared_ptr<const InlineRule> inlineHtmlRule()
{
    static const auto rule = std::make_shared<const InlineHtmlRule>();
    return rule;
}

} // namespace brevane
