#include "markdown/definition_scanner.h"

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
    const qsizetype start = m_pos;
    qsizetype count = 0;
    for (;;) {
        if (atEnd())
            return false;
        const QChar c = peekChar();
        if (count == kMaxLabelLength && c != u']')
            return false;
        if (c == u'\\') {
            m_pos += 2;
            ++count;
            continue;
        }
        if (c == u'[')
            return false;
        if (c == u']') {
            m_label = m_source.sliced(start, m_pos - start);
            ++m_pos;
            return !trimmedBoth(m_label).isEmpty();
        }
        ++m_pos;
        ++count;
    }
}

bool DefinitionScanner::readDestination()
{
    skipWhitespace(true);
    if (atEnd())
        return false;
    if (peekChar() == u'<') {
        ++m_pos;
        const qsizetype start = m_pos;
        while (!atEnd()) {
            const QChar c = peekChar();
            if (c == u'\\') {
                m_pos += 2;
                continue;
            }
            if (c == u'\n' || c == u'\f' || c == u'\r')
                return false;
            if (c == u'>') {
                m_destination = m_source.sliced(start, m_pos - start);
                ++m_pos;
                return true;
            }
            ++m_pos;
        }
        return false;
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
    const qsizetype openPos = m_pos;
    ++m_pos;
    const qsizetype start = m_pos;
    while (!atEnd()) {
        const QChar c = peekChar();
        if (c == u'\\') {
            m_pos += 2;
            continue;
        }
        if (c == close) {
            m_title = m_source.sliced(start, m_pos - start);
            ++m_pos;
            return true;
        }
        ++m_pos;
    }
    m_pos = openPos;
    return false;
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
