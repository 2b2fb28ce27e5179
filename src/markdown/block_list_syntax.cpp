#include "markdown/block_list_syntax.h"

#include "markdown/block_parser.h"
#include "markdown/block_patterns.h"
#include "markdown/text_utils.h"

namespace brevane {

namespace {

using Kind = BlockSyntax::Kind;

enum class TaskState { None, Open, Ticked };

// An item's lines: a range of the list's one line buffer.
struct ListItemLines {
    std::size_t begin = 0;
    std::size_t end = 0;
    TaskState task = TaskState::None;
};

// Applies the task checkbox rule to an item's first text.
TaskState takeCheckbox(QStringView &text)
{
    const std::optional<CheckboxMatch> box = matchCheckbox(text);
    if (!box)
        return TaskState::None;
    text = text.sliced(box->length);
    return box->ticked ? TaskState::Ticked : TaskState::Open;
}

bool isLeadingSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r';
}

const QString kTwoSpaces = QStringLiteral("  ");

class ListSyntax final : public BlockSyntax {
public:
    explicit ListSyntax(bool taskItems) : BlockSyntax(Kind::List), m_taskItems(taskItems) {}
    bool patternMatches(QStringView line) const override { return matchListItem(line).has_value(); }
    QLatin1StringView startCharacters() const override { return QLatin1StringView("0123456789*+-"); }
    bool canParse(const BlockParser &parser) const override
    {
        return parser.depth() < kMaxBlockNesting && parser.currentStartsListItem();
    }
    bool canInterrupt(const BlockParser &parser) const override
    {
        const std::optional<ListItemMatch> m = matchListItem(parser.current().content);
        if (!m)
            return false;
        if (!parser.insideList() && !m->number.isEmpty() && m->number != u"1")
            return false;
        return m->content && !m->content->isEmpty();
    }
    NodePtr parse(BlockParser &parser) const override;

private:
    bool m_taskItems;
};

NodePtr ListSyntax::parse(BlockParser &parser) const
{
    const bool ordered = !matchListItem(parser.current().content)->number.isEmpty();
    std::vector<SourceLine> lines;
    std::vector<ListItemLines> items;
    ListItemLines item;
    std::optional<int> contentIndent;
    QStringView previousMarker;
    bool haveMarker = false;
    std::optional<qint64> startNumber;
    std::optional<int> emptyStart;
    auto itemEmpty = [&] { return item.begin == lines.size(); };
    auto closeItem = [&] {
        if (!itemEmpty()) {
            item.end = lines.size();
            items.push_back(item);
        }
        item = ListItemLines{lines.size(), lines.size(), TaskState::None};
    };

    while (!parser.isDone()) {
        const SourceLine &line = parser.current();
        const QStringView content = line.content;
        const int indent = indentColumns(content) + line.tabRemainder;
        if (line.isBlank) {
            lines.push_back(line);
            if (emptyStart)
                ++*emptyStart;
        } else if (!contentIndent || indent < *contentIndent) {
            if (isThematicBreak(content))
                break;
            const std::optional<ListItemMatch> m = matchListItem(content);
            if (!m) {
                if (parser.interruptingSyntax())
                    break;
                if (!itemEmpty() && lines.back().isBlank) {
                    parser.setSawBlankLine(true);
                    break;
                }
                lines.push_back(line);
            } else {
                qsizetype i = 0;
                while (i < content.size() && isLeadingSpace(content[i]))
                    ++i;
                const qsizetype w = i;
                const qsizetype digits = m->number.size();
                if (digits > 0 && !startNumber)
                    startNumber = m->number.toLongLong();
                i += digits;
                ++i; // the marker character
                const QStringView marker = content.sliced(w, i - w);
                if (haveMarker && previousMarker.back() != marker.back())
                    break;
                closeItem();
                bool empty = true;
                bool tabAfter = false;
                qsizetype spaces = 0;
                QStringView text;
                if (i < content.size()) {
                    tabAfter = content[i] == u'\t';
                    ++i;
                    qsizetype j = i;
                    while (j < content.size() && (content[j] == u' ' || content[j] == u'\t'))
                        ++j;
                    spaces = j - i;
                    empty = j == content.size() && trimmedBoth(content.sliced(i)).isEmpty();
                    if (!empty)
                        text = content.sliced(i);
                }
                contentIndent = int(w + digits + 2 + ((!empty && spaces < 4) ? spaces : 0));
                emptyStart = empty ? std::optional<int>(1) : std::nullopt;
                item.task = m_taskItems ? takeCheckbox(text) : TaskState::None;
                if (text.isEmpty() && tabAfter)
                    text = kTwoSpaces;
                lines.emplace_back(text, tabAfter ? 2 : 0);
                previousMarker = marker;
                haveMarker = true;
            }
        } else {
            if (emptyStart && *emptyStart > 1)
                break;
            Dedent d = removeIndentation(content, *contentIndent);
            if (emptyStart && m_taskItems)
                item.task = takeCheckbox(d.rest);
            lines.emplace_back(d.rest, d.tabRemainder.value_or(0));
        }
        parser.advance();
    }
    closeItem();

    bool blankBetweenItems = false;
    for (std::size_t k = 0; k < items.size(); ++k) {
        ListItemLines &it = items[k];
        if (it.end > it.begin && lines[it.begin].isBlank)
            ++it.begin;
        if (it.end - it.begin > 1) {
            const std::size_t before = it.end;
            while (it.end > it.begin && lines[it.end - 1].isBlank)
                --it.end;
            if (it.end < before && k + 1 < items.size())
                blankBetweenItems = true;
        }
    }

    bool anyTask = false;
    bool childSawBlank = false;
    std::vector<NodeList> itemNodes;
    itemNodes.reserve(items.size());
    for (const ListItemLines &it : items) {
        BlockParser child(std::span<const SourceLine>(lines).subspan(it.begin, it.end - it.begin), parser);
        itemNodes.push_back(child.parseLines(this, false));
        childSawBlank = childSawBlank || child.sawBlankLine();
        anyTask = anyTask || it.task != TaskState::None;
    }
    const bool tight = !blankBetweenItems && !childSawBlank;

    auto list = makeElement(ordered ? QStringLiteral("ol") : QStringLiteral("ul"));
    for (std::size_t k = 0; k < items.size(); ++k) {
        const bool task = items[k].task != TaskState::None;
        auto li = makeElement(QStringLiteral("li"));
        li->children->reserve(itemNodes[k].size() + (task ? 1 : 0));
        if (task) {
            li->attributes.set(QStringLiteral("class"), QStringLiteral("task-list-item"));
            auto input = makeElement(QStringLiteral("input"));
            input->attributes.set(QStringLiteral("type"), QStringLiteral("checkbox"));
            if (items[k].task == TaskState::Ticked)
                input->attributes.set(QStringLiteral("checked"), QStringLiteral("true"));
            li->children->push_back(std::move(input));
        }
        NodeList &nodes = itemNodes[k];
        bool previousIsElement = false;
        for (NodePtr &node : nodes) {
            ElementNode *el = node->asElement();
            const bool isElement = el != nullptr;
            if (tight && el && el->tag == u"p" && el->children) {
                if (previousIsElement && !task)
                    li->children->push_back(makeText(QStringLiteral("\n")));
                for (NodePtr &c : *el->children)
                    li->children->push_back(std::move(c));
                el->children->clear();
            } else {
                li->children->push_back(std::move(node));
            }
            previousIsElement = isElement;
        }
        list->children->push_back(std::move(li));
    }
    if (ordered && startNumber && *startNumber != 1)
        list->attributes.set(QStringLiteral("start"), QString::number(*startNumber));
    if (anyTask)
        list->attributes.set(QStringLiteral("class"), QStringLiteral("contains-task-list"));
    return list;
}

} // namespace

BlockSyntaxPtr makeListSyntax(bool taskItems)
{
    return std::make_shared<ListSyntax>(taskItems);
}

} // namespace brevane
