#pragma once

// Pieces shared by the hand-written inline rules.

#include "markdown/inline_reader.h"

namespace brevane {

/// `c` lower-cased when it is an ASCII capital.
inline char16_t lowerAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

/// Whether source[pos...] starts with the lower-case ASCII `word`, in any letter case.
inline bool startsWithNoCase(const QString &src, qsizetype pos, const char *word)
{
    for (qsizetype i = 0; word[i]; ++i) {
        if (pos + i >= src.size() || lowerAscii(src.at(pos + i).unicode()) != char16_t(word[i]))
            return false;
    }
    return true;
}

/// The reader's memo slots of the built-in rules, one for each scan they remember.
enum MemoSlot { MemoSpaceRun, MemoMail, MemoWebTail, MemoWebDomain };

/// A rule that only checks its own start: the shared form of tryAt for hand-written rules.
class ScannerRule : public InlineRule {
public:
    using InlineRule::InlineRule;
    bool mayStartWithNonAscii() const override { return false; }
};

} // namespace brevane
