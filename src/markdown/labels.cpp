/*
 * Builds the key under which link labels compare equal, by trimming, collapsing white space and
 * folding case in one pass plus a final step.
 */
#include "markdown/labels.h"

#include "markdown/text_utils.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace brevane {

QString normalizeLabel(QStringView label)
{
    const QStringView trimmed = trimmedBoth(label);
    QString collapsed;
    collapsed.reserve(trimmed.size());
    bool inRun = false;
    bool ascii = true;
    for (QChar c : trimmed) {
        if (c == u' ' || c == u'\n' || c == u'\r' || c == u'\t') {
            // Only the first character of a run writes a space, so "a \n\tb" becomes "a b".
            if (!inRun)
                collapsed += u' ';
            inRun = true;
            continue;
        }
        inRun = false;
        ascii = ascii && c.unicode() < 0x80;
        collapsed += c;
    }
    // For ASCII, lower-casing and case folding agree, so the ICU call is spared.
    if (ascii)
        return collapsed.toLower();
    // Full case folding may lengthen the text (for example U+1E9E becomes "ss").
    QString folded(collapsed.size() * 3 + 4, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len = u_strFoldCase(reinterpret_cast<UChar *>(folded.data()), int32_t(folded.size()),
                                      reinterpret_cast<const UChar *>(collapsed.constData()),
                                      int32_t(collapsed.size()), U_FOLD_CASE_DEFAULT, &status);
    // Falls back to Qt's own folding when ICU reports an error, so a key is still returned.
    if (U_FAILURE(status))
        return collapsed.toCaseFolded();
    folded.truncate(len);
    return folded;
}

} // namespace brevane
