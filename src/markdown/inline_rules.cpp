#include "markdown/inline_rules.h"

#include "markdown/emoji.h"
#include "markdown/entities.h"
#include "markdown/inline_links.h"
#include "markdown/inline_pass.h"
#include "markdown/text_utils.h"

#include <array>
#include <string_view>

namespace brevane {

namespace {

char16_t lowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Whether source[pos...] starts with the lower-case ASCII `word`, in any letter case.
bool startsWithNoCase(const QString &src, qsizetype pos, const char *word)
{
    for (qsizetype i = 0; word[i]; ++i) {
        if (pos + i >= src.size() || lowerAscii(src.at(pos + i).unicode()) != char16_t(word[i]))
            return false;
    }
    return true;
}

// Memo slots of the reader used by the rules below.
enum MemoSlot { MemoSpaceRun, MemoMail, MemoWebTail, MemoWebDomain };

// A rule that only checks its own start: the shared form of tryAt for hand-written rules.
class ScannerRule : public InlineRule {
public:
    using InlineRule::InlineRule;
    bool mayStartWithNonAscii() const override { return false; }
};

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
        if (match[1] != u'#' && !lookupNamedEntity(match))
            return false;
        reader.flushText();
        reader.addText(decodeOne(match));
        reader.takeMatched(length);
        return true;
    }
};

// "<local@domain>"
class EmailAutolinkRule final : public ScannerRule {
public:
    EmailAutolinkRule() : ScannerRule(u'<') {}
    bool tryAt(InlineReader &reader) const override
    {
        const QString &src = reader.source();
        const qsizetype pos = reader.pos();
        const qsizetype n = src.size();
        qsizetype i = pos + 1;
        static const QString localExtra = QStringLiteral(".!#$%&'*+/=?^_`{|}~-");
        while (i < n && (isAsciiAlnum(src.at(i).unicode()) || localExtra.contains(src.at(i))))
            ++i;
        if (i == pos + 1 || i >= n || src.at(i) != u'@')
            return false;
        ++i;
        // Labels of 1 to 63 letters, digits and hyphens, starting and ending with a letter or digit.
        for (;;) {
            const qsizetype labelStart = i;
            while (i < n && (isAsciiAlnum(src.at(i).unicode()) || src.at(i) == u'-'))
                ++i;
            const qsizetype len = i - labelStart;
            if (len == 0 || len > 63 || !isAsciiAlnum(src.at(labelStart).unicode()) || !isAsciiAlnum(src.at(i - 1).unicode()))
                return false;
            if (i < n && src.at(i) == u'.') {
                ++i;
                continue;
            }
            break;
        }
        if (i >= n || src.at(i) != u'>')
            return false;
        const QString address = src.mid(pos + 1, i - pos - 1);
        reader.flushText();
        auto a = makeElement(QStringLiteral("a"));
        a->children->push_back(makeText(address));
        a->attributes.set(QStringLiteral("href"), percentEncodeTarget(QStringLiteral("mailto:") + address));
        reader.addNode(std::move(a));
        reader.takeMatched(i + 1 - pos);
        return true;
    }
};

// "<scheme:...>"
class UrlAutolinkRule final : public ScannerRule {
public:
    UrlAutolinkRule() : ScannerRule(u'<') {}
    bool tryAt(InlineReader &reader) const override
    {
        const QString &src = reader.source();
        const qsizetype pos = reader.pos();
        const qsizetype n = src.size();
        if (src.at(pos) != u'<' || pos + 1 >= n || !isAsciiLetter(src.at(pos + 1).unicode()))
            return false;
        qsizetype i = pos + 2;
        while (i < n) {
            const char16_t c = src.at(i).unicode();
            if (!(isAsciiLetter(c) || c == u'-' || c == u'+' || c == u'.'))
                break;
            ++i;
        }
        if (i == pos + 2 || i >= n || src.at(i) != u':')
            return false;
        const qsizetype stop = reader.nextSpaceOr(i + 1, u'>');
        if (stop >= n || src.at(stop) != u'>')
            return false;
        const QString target = src.mid(pos + 1, stop - pos - 1);
        reader.flushText();
        auto a = makeElement(QStringLiteral("a"));
        a->children->push_back(makeText(target));
        a->attributes.set(QStringLiteral("href"), normalizeDestination(target));
        reader.addNode(std::move(a));
        reader.takeMatched(stop + 1 - pos);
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
        if (src.at(pos) != u'`' || reader.charAt(pos - 1) == u'`')
            return false;
        const qsizetype length = reader.codeSpanLengthAt(pos);
        if (length == 0)
            return false;
        qsizetype n = 0;
        while (src.at(pos + n) == u'`')
            ++n;
        reader.flushText();
        QString content = src.mid(pos + n, length - 2 * n);
        bool blank = true;
        for (QChar c : content)
            if (!isTrimSpace(c)) {
                blank = false;
                break;
            }
        auto edge = [](QChar c) { return c == u' ' || c == u'\n'; };
        if (!blank && content.size() >= 2 && edge(content.front()) && edge(content.back()))
            content = content.mid(1, content.size() - 2);
        content.replace(u'\n', u' ');
        reader.addNode(textElement(QStringLiteral("code"), content));
        reader.takeMatched(length);
        return true;
    }
};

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

// Inline HTML: open and closing tags, comments, processing instructions, declarations, CDATA.
class InlineHtmlRule final : public ScannerRule {
public:
    InlineHtmlRule() : ScannerRule(u'<') {}

    bool tryAt(InlineReader &reader) const override
    {
        const qsizetype length = matchLength(reader);
        if (length <= 0)
            return false;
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
            qsizetype i = pos + 3;
            while (i < n && isNameChar(src.at(i).unicode()))
                ++i;
            i = skipSpace(src, i);
            return i < n && src.at(i) == u'>' ? i + 1 - pos : 0;
        }
        if (c1 == u'?') {
            const qsizetype close = reader.nextOccurrence(pos + 2, u"?>");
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
            const qsizetype close = reader.nextOccurrence(i, u">");
            if (close < 0 || reader.nextLineTerminator(i) < close)
                return 0;
            return close + 1 - pos;
        }
        if (c2 == u'[' && startsWithNoCase(src, pos + 3, "cdata") && reader.charAt(pos + 8) == u'[') {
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
        for (;;) {
            const qsizetype j = skipSpace(src, i);
            if (j < n && src.at(j) == u'>')
                return j + 1 - pos;
            if (j + 1 < n && src.at(j) == u'/' && src.at(j + 1) == u'>')
                return j + 2 - pos;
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
            if (k < n && src.at(k) == u'=') {
                k = skipSpace(src, k + 1);
                if (k >= n)
                    return 0;
                const char16_t q = src.at(k).unicode();
                if (q == u'"' || q == u'\'') {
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
            if (len == 0)
                return 0;
            ++runs;
            if (i >= n || src.at(i) != u'-')
                return 0;
            if (i + 2 < n && src.at(i + 1) == u'-' && src.at(i + 2) == u'>')
                return i + 3 - pos;
            if (i + 1 < n && src.at(i + 1) == u'-')
                return 0;
            // A single hyphen: the run just read must be able to end one piece and begin the next.
            if (runs > 1 && len < 2)
                return 0;
            ++i;
        }
    }
};

// Bare "http://", "https://", "ftp://", "www." addresses and mail addresses.
class AutolinkExtensionRule final : public ScannerRule {
public:
    bool mayStartWith(char16_t c) const override
    {
        return isAsciiAlnum(c) || c == u'-' || c == u'_' || c == u'.' || c == u'+';
    }
    // "www.", a scheme's "://" or a mail address's "@".
    QStringView requiredCharacters() const override { return u".:@"; }

    bool tryAt(InlineReader &reader) const override
    {
        const QString &src = reader.source();
        const qsizetype pos = reader.pos();
        const qsizetype n = src.size();
        bool prevOk = true;
        if (pos > 0) {
            const char16_t p = src.at(pos - 1).unicode();
            prevOk = p == u'\n' || p == u' ' || p == u'*' || p == u'_' || p == u'~' || p == u'(' || p == u'>';
        }
        qsizetype webEnd = -1;
        qsizetype mailEnd = -1;
        if (prevOk) {
            webEnd = webMatchEnd(reader, pos);
        } else {
            // A web address here is refused outright, so only a mail address can match.
            mailEnd = mailMatchEnd(reader, pos);
            if (mailEnd < 0 || webMatchEnd(reader, pos) >= 0)
                return false;
        }
        if (webEnd < 0) {
            if (mailEnd < 0)
                mailEnd = mailMatchEnd(reader, pos);
            if (mailEnd < 0)
                return false;
            if (mailEnd < n && (src.at(mailEnd) == u'_' || src.at(mailEnd) == u'-'))
                return false;
        }
        reader.flushText();
        QString text;
        QString target;
        if (webEnd >= 0) {
            const QStringView match = QStringView(src).sliced(pos, webEnd - pos);
            text = match.first(trailingCut(match)).toString();
            target = text.startsWith(u'w') ? QStringLiteral("http://") + text : text;
        } else {
            text = src.mid(pos, mailEnd - pos);
            target = QStringLiteral("mailto:") + text;
        }
        auto a = makeElement(QStringLiteral("a"));
        a->children->push_back(makeText(text));
        a->attributes.set(QStringLiteral("href"), percentEncodeTarget(target));
        reader.addNode(std::move(a));
        reader.takeMatched(text.size());
        return true;
    }

private:
    static bool isDomainChar(char16_t c) { return isAsciiAlnum(c) || c == u'-' || c == u'_'; }

    static bool isTailExcluded(char16_t c)
    {
        switch (c) {
        case u'?': case u'!': case u'.': case u',': case u':': case u'*': case u'_': case u'~': case u'<':
            return true;
        default:
            return isJsSpace(c);
        }
    }

    // End of the shortest "(?:[-_a-z0-9]+\.)*[-a-z0-9]+\.[-a-z0-9]+" from `from`, or -1.
    static qsizetype shortestDomainEnd(const QString &src, qsizetype from, qsizetype &stop)
    {
        const qsizetype n = src.size();
        qsizetype segStart = from;
        bool underscore = false;
        for (qsizetype i = from; i < n; ++i) {
            const char16_t c = src.at(i).unicode();
            stop = i;
            if (c == u'.') {
                if (i == segStart)
                    return -1;
                if (!underscore && i + 1 < n) {
                    const char16_t b = src.at(i + 1).unicode();
                    if (isAsciiAlnum(b) || b == u'-')
                        return i + 2;
                }
                segStart = i + 1;
                underscore = false;
                continue;
            }
            if (c == u'_')
                underscore = true;
            else if (!(isAsciiAlnum(c) || c == u'-'))
                return -1;
        }
        stop = n;
        return -1;
    }

    static qsizetype webMatchEnd(InlineReader &reader, qsizetype pos)
    {
        const QString &src = reader.source();
        const char16_t first = lowerAscii(src.at(pos).unicode());
        if (first != u'w' && first != u'h' && first != u'f')
            return -1;
        qsizetype from = -1;
        if (startsWithNoCase(src, pos, "www."))
            from = pos + 4;
        else if (startsWithNoCase(src, pos, "http://"))
            from = pos + 7;
        else if (startsWithNoCase(src, pos, "https://"))
            from = pos + 8;
        else if (startsWithNoCase(src, pos, "ftp://"))
            from = pos + 6;
        if (from < 0)
            return -1;
        const qsizetype runEnd = reader.nextSpaceOr(pos, u'<');
        InlineReader::ScanMemo &tail = reader.memo(MemoWebTail);
        qsizetype last;
        if (tail.covers(runEnd)) {
            last = tail.value;
        } else {
            last = runEnd - 1;
            while (last >= pos && isTailExcluded(src.at(last).unicode()))
                --last;
            tail = {runEnd, runEnd, last};
        }
        if (last < from)
            return -1;
        InlineReader::ScanMemo &domain = reader.memo(MemoWebDomain);
        qsizetype domainEnd;
        if (domain.covers(from)) {
            domainEnd = domain.value;
        } else {
            qsizetype stop = from;
            domainEnd = shortestDomainEnd(src, from, stop);
            domain = {from, stop, domainEnd};
        }
        if (domainEnd < 0 || domainEnd > last)
            return -1;
        return last + 1;
    }

    static qsizetype mailMatchEnd(InlineReader &reader, qsizetype pos)
    {
        InlineReader::ScanMemo &memo = reader.memo(MemoMail);
        if (memo.covers(pos))
            return memo.value;
        const QString &src = reader.source();
        const qsizetype n = src.size();
        qsizetype i = pos;
        while (i < n) {
            const char16_t c = src.at(i).unicode();
            if (!(isAsciiAlnum(c) || c == u'-' || c == u'_' || c == u'.' || c == u'+'))
                break;
            ++i;
        }
        qsizetype end = -1;
        if (i > pos && i < n && src.at(i) == u'@') {
            // Longest "(?:[-_a-z0-9]+\.)+[-_a-z0-9]*[a-z0-9]" after the at sign: labels up to the
            // first empty one, ending at the last letter or digit that has a dot before it.
            qsizetype j = i + 1;
            qsizetype segStart = j;
            qsizetype lastAlnum = -1;
            while (j < n) {
                const char16_t c = src.at(j).unicode();
                if (c == u'.') {
                    if (j == segStart)
                        break;
                    segStart = j + 1;
                } else if (isAsciiAlnum(c)) {
                    lastAlnum = j;
                } else if (!isDomainChar(c)) {
                    break;
                }
                ++j;
            }
            if (lastAlnum > i + 1) {
                const qsizetype dot = QStringView(src).sliced(i + 1, lastAlnum - i - 1).lastIndexOf(u'.');
                if (dot >= 0)
                    end = lastAlnum + 1;
            }
        }
        memo = {pos, std::max(i, pos + 1) - 1, end};
        return end;
    }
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
        if (i == pos + 1 || i >= n || src.at(i) != u':')
            return false;
        reader.flushText();
        if (auto emoji = lookupEmoji(QStringView(src).sliced(pos + 1, i - pos - 1))) {
            reader.addText(*emoji);
            reader.takeMatched(i + 1 - pos);
        } else {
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
        if (c >= 0x80)
            return i;
        if (!kKeptInTarget[c] && !(c == u'%' && i + 2 < n && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])))
            return i;
    }
    return n;
}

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
            out += QChar(hex[c >> 4]);
            out += QChar(hex[c & 15]);
            continue;
        }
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
    return first == text.size() ? text.toString() : encodeFrom(text, first);
}

QString percentEncodeTarget(const QString &text)
{
    const qsizetype first = firstEncodedIndex(text);
    return first == text.size() ? text : encodeFrom(text, first);
}

qsizetype trailingCut(QStringView t)
{
    const qsizetype count = t.size();
    if (count == 0)
        return 0;
    if (t.back() == u')') {
        if (!t.contains(u'(')) {
            qsizetype run = 0;
            while (run < count && t[count - 1 - run] == u')')
                ++run;
            return count - run;
        }
        qsizetype sum = 0;
        for (QChar c : t) {
            if (c == u'(')
                ++sum;
            else if (c == u')')
                --sum;
        }
        return sum < 0 ? count + sum : count;
    }
    if (t.back() == u';') {
        qsizetype i = count - 1;
        while (i > 0) {
            const char16_t c = t[i - 1].unicode();
            if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
                break;
            --i;
        }
        if (i < count - 1 && i > 0 && t[i - 1] == u'&')
            return i - 1;
        return count;
    }
    return count;
}

std::shared_ptr<const InlineRule> plainTextRule(bool customSyntaxes)
{
    static const auto custom = std::make_shared<const PlainTextRule>(true);
    static const auto plain = std::make_shared<const PlainTextRule>(false);
    return customSyntaxes ? custom : plain;
}

const std::vector<std::shared_ptr<const InlineRule>> &linkAndDefaultInlineRules()
{
    static const std::vector<std::shared_ptr<const InlineRule>> rules = {
        std::make_shared<const EscapeRule>(),
        std::make_shared<const EntityRule>(),
        std::make_shared<const LinkRule>(false),
        std::make_shared<const LinkRule>(true),
        std::make_shared<const EmailAutolinkRule>(),
        std::make_shared<const UrlAutolinkRule>(),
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

std::shared_ptr<const InlineRule> inlineHtmlRule()
{
    static const auto rule = std::make_shared<const InlineHtmlRule>();
    return rule;
}

std::shared_ptr<const InlineRule> strikethroughRule()
{
    static const auto rule =
        std::make_shared<const DelimiterRule>(u'~', true, true, std::vector<WrapTag>{{QStringLiteral("del"), 2}});
    return rule;
}

std::shared_ptr<const InlineRule> autolinkExtensionRule()
{
    static const auto rule = std::make_shared<const AutolinkExtensionRule>();
    return rule;
}

InlineSyntaxPtr emojiShortcodeSyntax()
{
    static const auto rule = std::make_shared<const EmojiSyntax>();
    return rule;
}

} // namespace brevane
