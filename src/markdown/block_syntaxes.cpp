#include "markdown/block_syntaxes.h"

#include "markdown/block_parser.h"
#include "markdown/text_utils.h"

namespace brevane {

namespace {

class BlankLineSyntax final : public BlockSyntax {
public:
    BlankLineSyntax() : BlockSyntax(Kind::BlankLine) {}
    bool patternMatches(QStringView line) const override { return isBlankText(line); }
    bool hasTrivialPattern() const override { return true; }
    bool canParse(const BlockParser &parser) const override { return parser.current().isBlank; }
    bool canInterrupt(const BlockParser &) const override { return true; }
    NodePtr parse(BlockParser &parser) const override
    {
        parser.setSawBlankLine(true);
        parser.advance();
        return nullptr;
    }
};

class ParagraphSyntax final : public BlockSyntax {
public:
    ParagraphSyntax() : BlockSyntax(Kind::Paragraph) {}
    bool patternMatches(QStringView) const override { return true; }
    bool hasTrivialPattern() const override { return true; }
    bool canParse(const BlockParser &) const override { return true; }
    NodePtr parse(BlockParser &parser) const override
    {
        QString text = parser.current().content.toString();
        parser.advance();
        while (!parser.isDone()) {
            const BlockSyntax *other = parser.interruptingSyntax();
            if (other) {
                if (other->kind() == Kind::SetextHeading)
                    return nullptr;
                break;
            }
            text += u'\n';
            text += parser.current().content;
            parser.advance();
        }
        text.truncate(trimmedEnd(text).size());
        auto p = makeElement(QStringLiteral("p"));
        p->children->push_back(makeUnparsedInline(std::move(text)));
        return p;
    }
};

} // namespace

std::vector<BlockSyntaxPtr> gfmBlockSyntaxes()
{
    return {};
}

const std::vector<BlockSyntaxPtr> &defaultBlockSyntaxes()
{
    static const std::vector<BlockSyntaxPtr> list = {
        std::make_shared<BlankLineSyntax>(),
        std::make_shared<ParagraphSyntax>(),
    };
    return list;
}

} // namespace brevane
