#include "data/lazy_cut.h"

#include "data/app_exception.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>
#include <QVarLengthArray>
#include <QString>
#include <QStringView>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
using Members = QVarLengthArray<Member, 16>;

class Scanner {
public:
    explicit Scanner(const QByteArray &json)
        : m_p(reinterpret_cast<const unsigned char *>(json.constData())), m_n(json.size()) {}

    // Splits the text into its top-level members; false when it is not a plain object.
    bool scan(Members &members) {
        skipSpace();
        m_openBrace = m_i;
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

    // Where the opening brace is, once scan() succeeded.
    qsizetype openBrace() const { return m_openBrace; }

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
    qsizetype m_openBrace = 0;
};

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of the four hex digits at p, or -1.
int hex4(const unsigned char *p) {
    int value = 0;
    for (int k = 0; k < 4; ++k) {
        const int digit = hexValue(p[k]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence of a non-ASCII character at i, or 0 (a stray or
// truncated sequence, an overlong form, a surrogate, beyond U+10FFFF).
int utf8Length(const unsigned char *p, qsizetype i, qsizetype end) {
    const unsigned char c = p[i];
    // Most non-ASCII text in notes is CJK: three bytes, lead E1-EC or EE-EF.
    if (c >= 0xE1 && c != 0xED && c <= 0xEF && i + 3 <= end && isContinuation(p[i + 1]) && isContinuation(p[i + 2]))
        return 3;
    int length = 0;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF)
        length = 3;
    else if (c >= 0xF0 && c <= 0xF4)
        length = 4;
    else
        return 0;
    if (i + length > end)
        return 0;
    for (int k = 1; k < length; ++k)
        if (!isContinuation(p[i + k]))
            return 0;
    const unsigned char second = p[i + 1];
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

// The part of a text that the cut drops is never seen by the parser, so it is checked here: valid
// UTF-8, and escapes the parser takes (an ASCII character after the backslash, four hex digits
// after \u). Runs of plain ASCII are passed 16 bytes at a time.
bool droppedPartIsReadable(const unsigned char *p, qsizetype i, qsizetype end) {
    while (i < end) {
#ifdef __SSE2__
        if (end - i >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const int special =
                _mm_movemask_epi8(bytes) | _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
            if (special == 0) {
                i += 16;
                continue;
            }
            i += __builtin_ctz(unsigned(special));
        }
#endif
        const unsigned char c = p[i];
        if (c == '\\') {
            if (i + 1 >= end || p[i + 1] >= 0x80)
                return false;
            if (p[i + 1] == 'u' && (i + 6 > end || hex4(p + i + 2) < 0))
                return false;
            i += 2;
        } else if (c < 0x80) {
            ++i;
        } else {
            const int length = utf8Length(p, i, end);
            if (length == 0)
                return false;
            i += length;
        }
    }
    return true;
}

enum class CutResult { Unchanged, Cut, Refuse };

// Where a JSON text's content [begin, end) reaches kLazyCutLength UTF-16 units, and whether the
// dropped part is readable. Refuses a cut that would split a surrogate pair.
CutResult findCut(const unsigned char *p, qsizetype begin, qsizetype end, qsizetype &cutAt) {
    int units = 0;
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
                const int code = i + 6 <= end ? hex4(p + i + 2) : -1;
                if (code < 0)
                    return CutResult::Refuse;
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
        } else if (c >= 0x80) {
            length = utf8Length(p, i, end);
            if (length == 0)
                return CutResult::Refuse;
            charUnits = length == 4 ? 2 : 1;
        }
        if (units + charUnits > kLazyCutLength) {
            // The 50th unit would be the first half of a pair.
            if (units < kLazyCutLength)
                return CutResult::Refuse;
            cutAt = i;
            return droppedPartIsReadable(p, i, end) ? CutResult::Cut : CutResult::Refuse;
        }
        units += charUnits;
        i += length;
        // An escaped high surrogate as the last kept unit: leave this record to the parser.
        if (units == kLazyCutLength && highSurrogateEscape && i < end)
            return CutResult::Refuse;
    }
    return CutResult::Unchanged;
}

QByteArrayView keyOf(const QByteArray &json, const Member &m) {
    return QByteArrayView(json.constData() + m.keyBegin, m.keyEnd - m.keyBegin);
}

// Byte equality (QByteArrayView's operator== compares as UTF-8 text, which is slower).
bool sameBytes(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

// Whether `key` is one of the names of a `lazyFields` text ("a|b|c").
bool isNamed(QByteArrayView names, QByteArrayView key) {
    for (qsizetype start = 0; start <= names.size();) {
        qsizetype bar = names.indexOf('|', start);
        if (bar < 0)
            bar = names.size();
        if (sameBytes(names.sliced(start, bar - start), key))
            return true;
        start = bar + 1;
    }
    return false;
}

// One change to the text: [begin, end) becomes `text`.
struct Edit {
    qsizetype begin;
    qsizetype end;
    QByteArrayView text;
};

} // namespace

std::optional<LazyCutText> cutLazyFieldsInText(const QByteArray &json) {
    Members members;
    Scanner scanner(json);
    if (!scanner.scan(members))
        return std::nullopt;
    for (qsizetype a = 0; a < members.size(); ++a)
        for (qsizetype b = a + 1; b < members.size(); ++b)
            if (sameBytes(keyOf(json, members[a]), keyOf(json, members[b])))
                return std::nullopt;

    const Member *lazy = nullptr;
    const Member *loaded = nullptr;
    for (const Member &m : members) {
        const QByteArrayView key = keyOf(json, m);
        if (sameBytes(key, "lazyFields"))
            lazy = &m;
        else if (sameBytes(key, "loaded"))
            loaded = &m;
    }
    if (!lazy || !lazy->isText)
        return LazyCutText{json, false};
    const QByteArrayView names(json.constData() + lazy->valueBegin + 1, lazy->valueEnd - lazy->valueBegin - 2);
    if (names.isEmpty())
        return LazyCutText{json, false};
    if (names.contains('\\'))
        return std::nullopt;

    // The changes in text order: each long lazy text closed after its cut, and `loaded` false.
    QVarLengthArray<Edit, 8> edits;
    static constexpr QByteArrayView kFalse("false");
    static constexpr QByteArrayView kLoadedFalse("\"loaded\":false,");
    if (!loaded)
        edits.append({scanner.openBrace() + 1, scanner.openBrace() + 1, kLoadedFalse});
    const auto *p = reinterpret_cast<const unsigned char *>(json.constData());
    for (const Member &m : members) {
        if (&m == loaded) {
            const QByteArrayView value(json.constData() + m.valueBegin, m.valueEnd - m.valueBegin);
            if (!sameBytes(value, kFalse))
                edits.append({m.valueBegin, m.valueEnd, kFalse});
            continue;
        }
        if (!m.isText || !isNamed(names, keyOf(json, m)))
            continue;
        qsizetype cutAt = 0;
        switch (findCut(p, m.valueBegin + 1, m.valueEnd - 1, cutAt)) {
        case CutResult::Refuse:
            return std::nullopt;
        case CutResult::Unchanged:
            break;
        case CutResult::Cut:
            edits.append({cutAt, m.valueEnd - 1, {}}); // the closing quote stays
            break;
        }
    }
    if (edits.isEmpty())
        return LazyCutText{json, true};
    qsizetype size = json.size();
    for (const Edit &edit : edits)
        size += edit.text.size() - (edit.end - edit.begin);
    QByteArray out(size, Qt::Uninitialized);
    char *o = out.data();
    qsizetype from = 0;
    for (const Edit &edit : edits) {
        std::memcpy(o, json.constData() + from, size_t(edit.begin - from));
        o += edit.begin - from;
        if (!edit.text.isEmpty())
            std::memcpy(o, edit.text.data(), size_t(edit.text.size()));
        o += edit.text.size();
        from = edit.end;
    }
    std::memcpy(o, json.constData() + from, size_t(json.size() - from));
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
    if (!cut)
        return cutLazyFields(doc.object());
    return doc.object();
}

} // namespace brevane
