#include "markdown/entities.h"

#include "markdown/entities_table.h"
#include "markdown/text_utils.h"

#include <algorithm>
#include <string_view>

namespace brevane {

namespace {

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

std::u16string_view viewOf(QStringView s)
{
    return {reinterpret_cast<const char16_t *>(s.utf16()), std::size_t(s.size())};
}

} // namespace

std::optional<QString> lookupNamedEntity(QStringView reference)
{
    if (reference.size() < 3 || reference.front() != u'&' || reference.back() != u';')
        return std::nullopt;
    const std::u16string_view key = viewOf(reference.mid(1));
    const EntityRow *begin = kEntityRows;
    const EntityRow *end = kEntityRows + kEntityRowCount;
    const EntityRow *it = std::lower_bound(begin, end, key, [](const EntityRow &row, std::u16string_view k) {
        return std::u16string_view(row.name) < k;
    });
    if (it == end || std::u16string_view(it->name) != key)
        return std::nullopt;
    return QString::fromUtf16(it->value);
}

qsizetype matchEntityAt(QStringView text, qsizetype pos)
{
    const qsizetype n = text.size();
    if (pos >= n || text[pos] != u'&')
        return 0;
    qsizetype i = pos + 1;
    if (i < n && text[i] == u'#') {
        ++i;
        const bool hex = i < n && (text[i] == u'x' || text[i] == u'X');
        if (hex)
            ++i;
        const qsizetype digitsStart = i;
        const qsizetype maxDigits = hex ? 6 : 7;
        while (i < n && i - digitsStart < maxDigits
               && (hex ? hexValue(text[i].unicode()) >= 0 : (text[i] >= u'0' && text[i] <= u'9')))
            ++i;
        if (i == digitsStart || i >= n || text[i] != u';')
            return 0;
        return i + 1 - pos;
    }
    const qsizetype nameStart = i;
    while (i < n && isAsciiAlnum(text[i].unicode()))
        ++i;
    if (i == nameStart || i >= n || text[i] != u';')
        return 0;
    return i + 1 - pos;
}

QString decodeOne(QStringView reference)
{
    if (reference.size() >= 4 && reference[1] == u'#') {
        const bool hex = reference[2] == u'x' || reference[2] == u'X';
        const QStringView digits = reference.mid(hex ? 3 : 2, reference.size() - (hex ? 4 : 3));
        char32_t value = 0;
        for (QChar c : digits)
            value = value * (hex ? 16 : 10) + char32_t(hexValue(c.unicode()));
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            value = 0xFFFD;
        return QString::fromUcs4(&value, 1);
    }
    if (auto named = lookupNamedEntity(reference))
        return *named;
    return reference.toString();
}

QString decodeEntities(QStringView text)
{
    QString out;
    qsizetype copied = 0;
    qsizetype i = text.indexOf(u'&');
    if (i < 0)
        return text.toString();
    out.reserve(text.size());
    while (i >= 0 && i < text.size()) {
        const qsizetype len = matchEntityAt(text, i);
        if (len == 0) {
            i = text.indexOf(u'&', i + 1);
            continue;
        }
        out += text.mid(copied, i - copied);
        out += decodeOne(text.mid(i, len));
        copied = i + len;
        i = text.indexOf(u'&', copied);
    }
    out += text.mid(copied);
    return out;
}

} // namespace brevane
