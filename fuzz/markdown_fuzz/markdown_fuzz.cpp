// Parses arbitrary bytes with the Markdown parser: as UTF-8 text and as raw UTF-16 code units
// (which may hold lone surrogates), blocks only and in full, once with a fresh document and
// once more with the same document so that definitions from the first parse are reused, then
// with a fresh document that also has the emoji shortcodes.
#include "markdown/inline_pass.h"
#include "markdown/parse.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

void parseAll(const QString &text)
{
    using namespace brevane;
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    parseMarkdownLines(doc, text, true);
    parseMarkdownLines(doc, text, false);
    // As the editor and the preview set it up: with the emoji shortcodes.
    ParseDocument fresh = initParseDocument(gfmExtensionSet(), {emojiShortcodeSyntax()});
    parseMarkdownLines(fresh, text, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const auto *chars = reinterpret_cast<const char *>(data);
    parseAll(QString::fromUtf8(chars, qsizetype(size)));
    if (size >= 2 && size % 2 == 0)
        parseAll(QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)));
    return 0;
}
