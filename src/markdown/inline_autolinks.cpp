#include "markdown/inline_autolinks.h"

#include "markdown/inline_links.h"
#include "markdown/inline_rules.h"
#include "markdown/inline_scanner.h"
#include "markdown/text_utils.h"

#include <algorithm>

namespace brevane {

namespace {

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

} // namespace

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

std::shared_ptr<const InlineRule> emailAutolinkRule()
{
    static const auto rule = std::make_shared<const EmailAutolinkRule>();
    return rule;
}

std::shared_ptr<const InlineRule> urlAutolinkRule()
{
    static const auto rule = std::make_shared<const UrlAutolinkRule>();
    return rule;
}

std::shared_ptr<const InlineRule> autolinkExtensionRule()
{
    static const auto rule = std::make_shared<const AutolinkExtensionRule>();
    return rule;
}

} // namespace brevane
