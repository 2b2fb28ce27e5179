#include "data/lazy_cut.h"

#include "data/app_exception.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstring>

namespace brevane {

QJsonObject cutLazyFields(QJsonObject record) {
    const QJsonValue lazy = record.value(QLatin1String("lazyFields"));
    if (!lazy.isString())
        return record;
    const QString names = lazy.toString();
    if (names.isEmpty())
        return record;
    // `record` is usually the only owner of its data here, so the inserts change it in place.
    for (const QStringView name : QStringView(names).split(QLatin1Char('|'))) {
        const auto it = record.constFind(name);
        if (it == record.constEnd() || !it->isString())
            continue;
        const QString text = it->toString();
        if (text.size() > kLazyCutLength)
            record.insert(name, text.left(kLazyCutLength));
    }
    record.insert(QLatin1String("loaded"), false);
    return record;
}

namespace {

// One top-level member of the scanned object: raw key bytes and the value's byte range.
struct Member {
    qsizetype keyBegin;
    qsizetype keyEnd;
    qsizetype valueBegin;
    qsizetype valueEnd; // one past the value (past the closing quote of a text)
    bool isText;
};

class Scanner {
public:
    explicit Scanner(const QByteArray &json)
        : m_p(reinterpret_cast<const unsigned char *>(json.constData())), m_n(json.size()) {}

    // Splits the text into its top-level members; false when it is not a plain object.
    bool scan(QList<Member> &members) {
        skipSpace();
        if (!take('{'))
            return false;
        skipSpace();
        if (take('}'))
            return finish();
        for (;;) {
            skipSpace();
            if (peek() != '"')
                return false;
            Member m{};
            m.keyBegin = m_i + 1;
            if (!skipText())
                return false;
            m.keyEnd = m_i - 1;
            for (qsizetype k = m.keyBegin; k < m.keyEnd; ++k)
                if (m_p[k] == '\\')
                    return false; // escaped keys are left to the full parser
            skipSpace();
            if (!take(':'))
                return false;
            skipSpace();
            m.valueBegin = m_i;
            m.isText = peek() == '"';
            if (!skipValue())
                return false;
            m.valueEnd = m_i;
            members.append(m);
            skipSpace();
            if (take(','))
                continue;
            if (take('}'))
                return finish();
            return false;
        }
    }

private:
    int peek() const { return m_i < m_n ? m_p[m_i] : -1; }
    bool take(char c) {
        if (peek() != static_cast<unsigned char>(c))
            return false;
        ++m_i;
        return true;
    }
    void skipSpace() {
        while (m_i < m_n && (m_p[m_i] == ' ' || m_p[m_i] == '\t' || m_p[m_i] == '\n' || m_p[m_i] == '\r'))
            ++m_i;
    }
    bool finish() {
        skipSpace();
        return m_i == m_n;
    }
    // Past a text starting at its opening quote; its content is checked later by the parser.
    bool skipText() {
        qsizetype from = m_i + 1;
        for (;;) {
            const void *hit = from < m_n ? std::memchr(m_p + from, '"', size_t(m_n - from)) : nullptr;
            if (!hit)
                return false;
            const qsizetype quote = static_cast<const unsigned char *>(hit) - m_p;
            qsizetype backslashes = 0;
            while (quote - 1 - backslashes > m_i && m_p[quote - 1 - backslashes] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0) {
                m_i = quote + 1;
                return true;
            }
            from = quote + 1;
        }
    }
    bool skipValue() {
        const int c = peek();
        if (c == '"')
            return skipText();
        if (c == '{' || c == '[') {
            int depth = 0;
            while (m_i < m_n) {
                const unsigned char d = m_p[m_i];
                if (d == '"') {
                    if (!skipText())
                        return false;
                    continue;
                }
                ++m_i;
                if (d == '{' || d == '[')
                    ++depth;
                else if ((d == '}' || d == ']') && --depth == 0)
                    return true;
            }
            return false;
        }
        const qsizetype start = m_i;
        while (m_i < m_n && m_p[m_i] != ',' && m_p[m_i] != '}' && m_p[m_i] != ' ' && m_p[m_i] != '\t' &&
               m_p[m_i] != '\n' && m_p[m_i] != '\r')
            ++m_i;
        return m_i > start;
    }

    const unsigned char *m_p;
    qsizetype m_n;
    qsizetype m_i = 0;
};

bool isHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

enum class CutResult { Unchanged, Cut, Refuse };

// Where a JSON text's content [begin, end) reaches kLazyCutLength UTF-16 units. The dropped part is
// never seen by the parser, so it is checked here. Refuses a cut that would split a surrogate pair.
CutResult findCut(const unsigned char *p, qsizetype begin, qsizetype end, qsizetype &cutAt) {
    int units = 0;
    bool cut = false;
    qsizetype i = begin;
    while (i < end) {
        const unsigned char c = p[i];
        int length = 1;
        int charUnits = 1;
        bool highSurrogateEscape = false;
        if (c == '\\') {
            if (i + 1 >= end)
                return CutResult::Refuse;
            const unsigned char e = p[i + 1];
            if (e == 'u') {
                if (i + 6 > end)
                    return CutResult::Refuse;
                for (int k = 2; k < 6; ++k)
                    if (!isHex(p[i + k]))
                        return CutResult::Refuse;
                const QByteArray hex(reinterpret_cast<const char *>(p + i + 2), 4);
                const int code = hex.toInt(nullptr, 16);
                highSurrogateEscape = code >= 0xD800 && code <= 0xDBFF;
                length = 6;
            } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                       e == 't') {
                length = 2;
            } else {
                return CutResult::Refuse;
            }
        } else if (c < 0x20) {
            return CutResult::Refuse;
        } else if (c < 0x80) {
            length = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            charUnits = 2;
        } else {
            return CutResult::Refuse;
        }
        if (i + length > end)
            return CutResult::Refuse;
        if (c >= 0x80) {
            for (int k = 1; k < length; ++k)
                if (!isContinuation(p[i + k]))
                    return CutResult::Refuse;
            const unsigned char second = p[i + 1];
            if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
                (c == 0xF4 && second > 0x8F))
                return CutResult::Refuse; // overlong forms, surrogates, beyond U+10FFFF
        }
        if (!cut) {
            if (units + charUnits > kLazyCutLength) {
                // The 50th unit would be the first half of a pair.
                if (units < kLazyCutLength)
                    return CutResult::Refuse;
                cut = true;
                cutAt = i;
                break;
            } else if (units + charUnits == kLazyCutLength && highSurrogateEscape) {
                units += charUnits;
                i += length;
                // An escaped high surrogate as the last kept unit: leave this record to the parser.
                if (i < end)
                    return CutResult::Refuse;
                continue;
            }
        }
        units += charUnits;
        i += length;
    }
    if (!cut)
        return CutResult::Unchanged;
    // The dropped part: valid UTF-8 and escapes the parser takes (an ASCII character after the
    // backslash, four hex digits after \\u).
    if (!QByteArrayView(p + i, end - i).isValidUtf8())
        return CutResult::Refuse;
    for (qsizetype k = i; k < end;) {
        const void *hit = std::memchr(p + k, '\\', size_t(end - k));
        if (!hit)
            break;
        const qsizetype at = static_cast<const unsigned char *>(hit) - p;
        if (at + 1 >= end || p[at + 1] >= 0x80)
            return CutResult::Refuse;
        if (p[at + 1] == 'u') {
            if (at + 6 > end)
                return CutResult::Refuse;
            for (int d = 2; d < 6; ++d)
                if (!isHex(p[at + d]))
                    return CutResult::Refuse;
        }
        k = at + 2;
    }
    return CutResult::Cut;
}

bool rawEquals(const QByteArray &json, qsizetype begin, qsizetype end, QByteArrayView text) {
    return QByteArrayView(json.constData() + begin, end - begin) == text;
}

} // namespace

std::optional<LazyCutText> cutLazyFieldsInText(const QByteArray &json) {
    QList<Member> members;
    if (!Scanner(json).scan(members))
        return std::nullopt;
    for (qsizetype a = 0; a < members.size(); ++a)
        for (qsizetype b = a + 1; b < members.size(); ++b)
            if (rawEquals(json, members[a].keyBegin, members[a].keyEnd,
                          QByteArrayView(json.constData() + members[b].keyBegin,
                                         members[b].keyEnd - members[b].keyBegin)))
                return std::nullopt;

    const Member *lazy = nullptr;
    for (const Member &m : members)
        if (rawEquals(json, m.keyBegin, m.keyEnd, "lazyFields"))
            lazy = &m;
    if (!lazy || !lazy->isText)
        return LazyCutText{json, false};
    const QByteArrayView names(json.constData() + lazy->valueBegin + 1, lazy->valueEnd - lazy->valueBegin - 2);
    if (names.isEmpty())
        return LazyCutText{json, false};
    if (names.contains('\\'))
        return std::nullopt;

    // Cut points in text order.
    QList<std::pair<qsizetype, qsizetype>> cuts; // (cut position, end of the value)
    const auto *p = reinterpret_cast<const unsigned char *>(json.constData());
    for (const Member &m : members) {
        if (!m.isText)
            continue;
        const QByteArrayView key(json.constData() + m.keyBegin, m.keyEnd - m.keyBegin);
        bool named = false;
        for (qsizetype start = 0; start <= names.size();) {
            qsizetype bar = names.indexOf('|', start);
            if (bar < 0)
                bar = names.size();
            if (names.sliced(start, bar - start) == key) {
                named = true;
                break;
            }
            start = bar + 1;
        }
        if (!named)
            continue;
        qsizetype cutAt = 0;
        switch (findCut(p, m.valueBegin + 1, m.valueEnd - 1, cutAt)) {
        case CutResult::Refuse:
            return std::nullopt;
        case CutResult::Unchanged:
            break;
        case CutResult::Cut:
            cuts.append({cutAt, m.valueEnd});
            break;
        }
    }
    if (cuts.isEmpty())
        return LazyCutText{json, true};
    QByteArray out;
    out.reserve(json.size());
    qsizetype from = 0;
    for (const auto &[cutAt, valueEnd] : cuts) {
        out.append(json.constData() + from, cutAt - from);
        out.append('"');
        from = valueEnd;
    }
    out.append(json.constData() + from, json.size() - from);
    return LazyCutText{out, true};
}

QJsonObject decodeListRecord(const QByteArray &json) {
    const std::optional<LazyCutText> cut = cutLazyFieldsInText(json);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(cut ? cut->json : json, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppException(QStringLiteral("stored value is not JSON: ") + error.errorString());
    if (!doc.isObject())
        throw AppException(QStringLiteral("stored value is not a JSON object"));
    QJsonObject record = doc.object();
    if (!cut)
        return cutLazyFields(std::move(record));
    if (cut->cut)
        record.insert(QLatin1String("loaded"), false);
    return record;
}

} // namespace brevane
