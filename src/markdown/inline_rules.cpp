/*
 * Recognises inline constructs at the reader's current position, hands the rules out as shared
 * constant objects, and percent-encodes link targets. A tryAt here either returns false without
 * moving the reader, or consumes characters and returns true. Rules that produce output first
 * flush the pending text, so that it stays ahead of what they add, and then take the matched
 * characters. The rules hold no state of a parse: what a scan has to remember goes into the
 * reader's memo, so one instance can serve many documents.
 */
#include "markdown/inline_rules.h"

#include "markdown/emoji.h"
#include "markdown/entities.h"
#include "markdown/inline_autolinks.h"
#include "markdown/inline_pass.h"
#include "markdown/inline_scanner.h"
#include "markdown/text_utils.h"

#include <array>
#include <string_view>

namespace brevane {

namespace {

// "[A-Za-z0-9]+(?=\s)" (documents with extra syntaxes) or "[ \tA-Za-z0-9]*[A-Za-z0-9](?=\s)".
class PlainTextRule final : public ScannerRule {
public:
    explicit PlainTextRule(bool custom) : m_custom(custom) {}

    bool mayStartWith(char16_t c) const override { return isAsciiAlnum(c) || (!m_custom && (c == u' ' || c == u'\t')); }

    bool tryAt(InlineReader &reader) const override
    {
        const QString &src = reader.source();
        const qsizetype pos = reader.pos();
        qsizetype end = -1;
        if (m_custom) {
            if (!isAsciiAlnum(src.at(pos).unicode()))
                return false;
            // No shorter run needs trying: giving back characters would leave a letter or digit
            // after the run, not the white space it must have.
            const qsizetype e = reader.alnumRunEnd(pos);
            if (e < src.size() && isJsSpace(src.at(e).unicode()))
                end = e;
        } else {
            qsizetype e = pos;
            while (e < src.size()) {
                const char16_t c = src.at(e).unicode();
                if (!(isAsciiAlnum(c) || c == u' ' || c == u'\t'))
                    break;
                ++e;
            }
            // Backs up from the greedy end to the last letter or digit followed by white space.
            // For "foo bar*" the scan stops at 7 and k falls to 3, so only "foo" is taken. In "foo
            // \n" the end is also 3, which leaves both spaces for HardBreakRule.
            for (qsizetype k = e; k > pos; --k) {
                if (isAsciiAlnum(src.at(k - 1).unicode()) && k < src.size() && isJsSpace(src.at(k).unicode())) {
                    end = k;
                    break;
                }
            }
        }
        if (end <= pos)
            return false;
        // The run joins the pending text, which the next rule that makes a node flushes.
        reader.moveBy(end - pos);
        return true;
    }

private:
    bool m_custom;
};

class EscapeRule final : public ScannerRule {
public:
    EscapeRule() : ScannerRule(u'\\') {}
    bool tryAt(InlineReader &reader) const override
    {
        const QChar next(reader.charAt(reader.pos() + 1));
        // A backslash at the very end is refused by the size test, whatever charAt gave for the
        // position past it. A newline is not punctuation, so backslash-newline is left to
        // HardBreakRule.
        if (reader.pos() + 1 >= reader.source().size() || !isAsciiPunctuation(next))
            return false;
        reader.flushText();
        reader.addText(QStringView(&next, 1));
        reader.takeMatched(2);
        return true;
    }
};

class EntityRule final : public ScannerRule {
public:
    EntityRule() : ScannerRule(u'&') {}
    bool tryAt(InlineReader &reader) const override
    {
        const qsizetype pos = reader.pos();
        if (reader.charAt(pos - 1) == u'`')
            return false;
        const QStringView src(reader.source());
        const qsizetype length = matchEntityAt(src, pos);
        if (length == 0)
            return false;
        const QStringView match = src.sliced(pos, length);
        // Numeric references skip the name table; a named one must be in it, or the ampersand is
        // not consumed here.
        if (match[1] != u'#' && !lookupNamedEntity(match))
            return false;
        reader.flushText();
        reader.addText(decodeOne(match));
        reader.takeMatched(length);
        return true;
    }
};

// "(?:\\|  +)\n"
class HardBreakRule final : public ScannerRule {
public:
    bool mayStartWith(char16_t c) const override { return c == u'\\' || c == u' '; }
    QStringView requiredCharacters() const override { return u"\n"; }
    bool tryAt(InlineReader &reader) const override
    {
        const QString &src = reader.source();
        const qsizetype pos = reader.pos();
        qsizetype length = 0;
        if (src.at(pos) == u'\\') {
            if (reader.charAt(pos + 1) != u'\n')
                return false;
            length = 2;
        } else {
            // Needs two spaces or more before the newline, and the newline is part of the match.
            // With spaces at 1 to 3 and the newline at 4, e is 4 and the length 4. A single space
            // is left to SoftBreakRule.
            const qsizetype e = spaceRunEnd(reader, pos);
            if (e - pos < 2 || reader.charAt(e) != u'\n')
                return false;
            length = e + 1 - pos;
        }
        reader.flushText();
        reader.addNode(makeVoidElement(QStringLiteral("br")));
        reader.takeMatched(length);
        return true;
    }

private:
    // End of the run of spaces holding `pos`. Each start inside a run has the same end, so the
    // memo answers for the later ones; without it a long run with no newline after it would be
    // scanned again from each space. A run at 10 to 13 is stored as {10, 13, 14}.
    static qsizetype spaceRunEnd(InlineReader &reader, qsizetype pos)
    {
        InlineReader::ScanMemo &memo = reader.memo(MemoSpaceRun);
        if (memo.covers(pos))
            return memo.value;
        const QString &src = reader.source();
        qsizetype e = pos;
        while (e < src.size() && src.at(e) == u' ')
            ++e;
        memo = {pos, e - 1, e};
        return e;
    }
};

class CodeSpanRule final : public ScannerRule {
public:
    CodeSpanRule() : ScannerRule(u'`') {}
    bool tryAt(InlineReader &reader) const override
    {
        const qsizetype pos = reader.pos();
        const QString &src = reader.source();
        // A backtick after another backtick is refused, so a run of them can open a span only at
        // its first one.
        if (src.at(pos) != u'`' || reader.charAt(pos - 1) == u'`')
            return false;
        const qsizetype length = reader.codeSpanLengthAt(pos);
        if (length == 0)
            return false;
        qsizetype n = 0;
        while (src.at(pos + n) == u'`')
            ++n;
        reader.flushText();
        // `length` counts both backtick runs, so the content is what remains after taking n off
        // each end. A match of 9 characters with n = 2 has 5 characters of content.
        QString content = src.mid(pos + n, length - 2 * n);
        bool blank = true;
        for (QChar c : content)
            if (!isTrimSpace(c)) {
                blank = false;
                break;
            }
        auto edge = [](QChar c) { return c == u' ' || c == u'\n'; };
        // Takes off one character at each end, and only when both ends have one, so " `a` "
        // becomes "`a`" and further spaces stay. Content of white space alone is kept whole. A
        // newline counts as an edge because newlines turn into spaces only afterwards.
        if (!blank && content.size() >= 2 && edge(content.front()) && edge(content.back()))
            content = content.mid(1, content.size() - 2);
        content.replace(u'\n', u' ');
        reader.addNode(textElement(QStringLiteral("code"), content));
        reader.takeMatched(length);
        return true;
    }
};

// Drops the single space before a newline. Only the space is taken; the newline stays in the
// source for the reader to go on from.
class SoftBreakRule final : public ScannerRule {
public:
    SoftBreakRule() : ScannerRule(u' ') {}
    QStringView requiredCharacters() const override { return u"\n"; }
    bool tryAt(InlineReader &reader) const override
    {
        if (reader.charAt(reader.pos() + 1) != u'\n')
            return false;
        reader.flushText();
        reader.takeMatched(1);
        return true;
    }
};

// One class for both openers, "[" and "![". It passes an empty tag list, unlike the emphasis
// rules, and exactly one of the two predicates is true for an instance.
class LinkRule final : public DelimiterRule {
public:
    explicit LinkRule(bool image)
        : DelimiterRule(image ? u'!' : u'[', false, true, {}, image ? QStringLiteral("![") : QStringLiteral("[")),
          m_image(image)
    {
    }
    bool isLinkRule() const override { return !m_image; }
    bool isImageRule() const override { return m_image; }

private:
    bool m_image;
};

class EmojiSyntax final : public ScannerRule {
public:
    EmojiSyntax() : ScannerRule(u':') {}
    bool tryAt(InlineReader &reader) const override
    {
        const QString &src = reader.source();
        const qsizetype pos = reader.pos();
        const qsizetype n = src.size();
        qsizetype i = pos + 1;
        while (i < n) {
            const char16_t c = src.at(i).unicode();
            if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'+' || c == u'-'))
                break;
            ++i;
        }
        // Refuses an empty name ("::") and a name that no colon closes. For ":ab:" at 0, i is 3,
        // the name is the 2 characters from 1, and a known name takes 4 characters.
        if (i == pos + 1 || i >= n || src.at(i) != u':')
            return false;
        reader.flushText();
        if (auto emoji = lookupEmoji(QStringView(src).sliced(pos + 1, i - pos - 1))) {
            reader.addText(*emoji);
            reader.takeMatched(i + 1 - pos);
        } else {
            // An unknown name gives up only its first colon, so the closing colon can still open
            // another shortcode, as in ":foo:smile:".
            reader.moveBy(1);
        }
        return true;
    }
};

} // namespace

namespace {

// ASCII characters a link target keeps as they are.
constexpr std::array<bool, 128> kKeptInTarget = [] {
    std::array<bool, 128> kept{};
    // '%' is absent on purpose: it stays only before two hex digits, which needs a look at the
    // text around it.
    for (const char c : std::string_view("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                         "!#$&'()*+,-./:;=?_~@"))
        kept[std::size_t(c)] = true;
    return kept;
}();

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Index of the first character percentEncodeTarget changes, or the size when there is none.
qsizetype firstEncodedIndex(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // Must come before the table look-up, which has entries for ASCII only.
        if (c >= 0x80)
            return i;
        if (!kKeptInTarget[c] && !(c == u'%' && i + 2 < n && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])))
            return i;
    }
    return n;
}

// Copies the first `start` characters unchanged and encodes from there. Its test for kept
// characters must agree with firstEncodedIndex, or a text would come out differently depending on
// which path it took.
QString encodeFrom(QStringView text, qsizetype start)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() + 16);
    out += text.first(start);
    const qsizetype n = text.size();
    for (qsizetype i = start; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            if (kKeptInTarget[c] || (c == u'%' && i + 2 < n && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2]))) {
                out += QChar(c);
                continue;
            }
            out += u'%';
            // The high four bits give the first digit, the low four the second: a space, 0x20,
            // becomes "%20".
            out += QChar(hex[c >> 4]);
            out += QChar(hex[c & 15]);
            continue;
        }
        // A surrogate pair is one code point and has to be converted as a whole: U+1F600 gives
        // "%F0%9F%98%80". The loop's own step then skips one unit and the addition below the
        // other.
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate())
            len = 2;
        const QByteArray utf8 = text.sliced(i, len).toUtf8();
        for (const char b : utf8) {
            const auto u = static_cast<unsigned char>(b);
            out += u'%';
            out += QChar(hex[u >> 4]);
            out += QChar(hex[u & 15]);
        }
        i += len - 1;
    }
    return out;
}

} // namespace

QString percentEncodeTarget(QStringView text)
{
    const qsizetype first = firstEncodedIndex(text);
    // The view owns no string to hand back, so even an unchanged text is copied here.
    return first == text.size() ? text.toString() : encodeFrom(text, first);
}

QString percentEncodeTarget(const QString &text)
{
    const qsizetype first = firstEncodedIndex(text);
    return first == text.size() ? text : encodeFrom(text, first);
}

std::shared_ptr<const InlineRule> plainTextRule(bool customSyntaxes)
{
    static const auto custom = std::make_shared<const PlainTextRule>(true);
    static const auto plain = std::make_shared<const PlainTextRule>(false);
    return customSyntaxes ? custom : plain;
}

const std::vector<std::shared_ptr<const InlineRule>> &linkAndDefaultInlineRules()
{
    // Where rules written here share a first character, their tests exclude each other: after a
    // backslash, EscapeRule wants punctuation and HardBreakRule a newline; before a newline,
    // HardBreakRule wants two spaces and SoftBreakRule one. The number beside a tag is how many
    // delimiter characters it stands for.
    static const std::vector<std::shared_ptr<const InlineRule>> rules = {
        std::make_shared<const EscapeRule>(),
        std::make_shared<const EntityRule>(),
        std::make_shared<const LinkRule>(false),
        std::make_shared<const LinkRule>(true),
        emailAutolinkRule(),
        urlAutolinkRule(),
        std::make_shared<const HardBreakRule>(),
        std::make_shared<const DelimiterRule>(u'*', true, true,
                                             std::vector<WrapTag>{{QStringLiteral("em"), 1}, {QStringLiteral("strong"), 2}}),
        std::make_shared<const DelimiterRule>(u'_', true, false,
                                             std::vector<WrapTag>{{QStringLiteral("em"), 1}, {QStringLiteral("strong"), 2}}),
        std::make_shared<const CodeSpanRule>(),
        std::make_shared<const SoftBreakRule>(),
    };
    return rules;
}

std::shared_ptr<const InlineRule> strikethroughRule()
{
    static const auto rule =
        std::make_shared<const DelimiterRule>(u'~', true, true, std::vector<WrapTag>{{QStringLiteral("del"), 2}});
    return rule;
}

InlineSyntaxPtr emojiShortcodeSyntax()
{
    // Kept out of the default list, so shortcodes work only where a caller adds this rule.
    static const auto rule = std::make_shared<const EmojiSyntax>();
    return rule;
}

} // namespace brevane
