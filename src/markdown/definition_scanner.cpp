#include "markdown/definition_scanner.h"

#include "markdown/link_escapes.h"
#include "markdown/text_utils.h"

namespace brevane {

namespace {

bool isDefinitionSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r';
}

constexpr qsizetype kMaxLabelLength = 999;

} // namespace

qsizetype DefinitionScanner::skipWhitespace(bool newlines)
{
    const qsizetype start = m_pos;
    while (!atEnd() && (isDefinitionSpace(peekChar()) || (newlines && peekChar() == u'\n')))
        ++m_pos;
    return m_pos - start;
}

bool DefinitionScanner::readLabel()
{
    skipWhitespace(true);
    if (m_source.size() - m_pos < 2 || peekChar() != u'[')
        return false;
    ++m_pos;
    const qsizetype close = unescapedCloseAt(m_source, m_pos, u']', u"[", kMaxLabelLength);
    if (close < 0)
        return false;
    m_label = m_source.sliced(m_pos, close - m_pos);
    m_pos = close + 1;
    return !trimmedBoth(m_label).isEmpty();
}

bool DefinitionScanner::readDestination()
{
    skipWhitespace(true);
    if (atEnd())
        return false;
    if (peekChar() == u'<') {
        ++m_pos;
        const qsizetype close = unescapedCloseAt(m_source, m_pos, u'>', u"\n\f\r");
        if (close < 0)
            return false;
        m_destination = m_source.sliced(m_pos, close - m_pos);
        m_pos = close + 1;
        return true;
    }
    // A bare destination runs to the next space or line end; parentheses inside it (balanced
    // or not) are part of it, as in ".../wiki/Foo_(bar)_baz".
    const qsizetype start = m_pos;
    while (!atEnd()) {
        const QChar c = peekChar();
        if (c == u'\\') {
            m_pos = std::min(m_pos + 2, m_source.size());
            continue;
        }
        if (c == u'\n' || c == u'\f' || c == u'\r' || c == u' ')
            break;
        ++m_pos;
    }
    m_destination = m_source.sliced(start, m_pos - start);
    return true;
}

bool DefinitionScanner::readTitle()
{
    const QChar open = peekChar();
    QChar close;
    if (open == u'"' || open == u'\'')
        close = open;
    else if (open == u'(')
        close = u')';
    else
        return false;
    const qsizetype start = m_pos + 1;
    const qsizetype end = unescapedCloseAt(m_source, start, close.unicode());
    if (end < 0)
        return false;
    m_title = m_source.sliced(start, end - start);
    m_pos = end + 1;
    return true;
}

bool DefinitionScanner::scan()
{
    if (!readLabel())
        return false;
    if (atEnd() || peekChar() != u':')
        return false;
    ++m_pos;
    if (!readDestination())
        return false;
    m_pos = std::min(m_pos, m_source.size());
    qsizetype ws = skipWhitespace(false);
    if (atEnd())
        return true;
    const bool destinationEndsLine = peekChar() == u'\n';
    ws += skipWhitespace(true);
    if (ws == 0 || atEnd())
        return atEnd();
    const qsizetype titleStart = m_pos;
    if (!readTitle()) {
        m_title.reset();
        return destinationEndsLine;
    }
    skipWhitespace(false);
    if (!atEnd() && peekChar() != u'\n') {
        if (!destinationEndsLine)
            return false;
        // The title line is not part of the definition; it is parsed again later.
        m_title.reset();
        m_pos = titleStart;
    }
    return true;
}

} // namespace brevane
