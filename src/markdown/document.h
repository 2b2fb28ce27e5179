#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brevane {

class BlockSyntax;   // markdown/block_parser.h
class InlineRule;    // defined by the inline pass (see markdown/inline_pass.h)

/// Shared, immutable block syntax object.
using BlockSyntaxPtr = std::shared_ptr<const BlockSyntax>;
/// Shared, immutable inline syntax object (a rule of the inline pass); extra syntaxes such as
/// emoji shortcodes or marked text derive from `InlineRule`.
using InlineSyntaxPtr = std::shared_ptr<const InlineRule>;

/// Destination and optional title of one link reference definition.
struct LinkReference {
    QString destination;
    std::optional<QString> title;
};

/// A map from text keys that remembers the order in which keys were first inserted.
template <typename V>
class OrderedTextMap {
public:
    using Entry = std::pair<QString, V>;

    /// The value under `key`, or nullptr.
    V *find(const QString &key)
    {
        const auto it = m_index.constFind(key);
        return it == m_index.constEnd() ? nullptr : &m_entries[std::size_t(*it)].second;
    }
    const V *find(const QString &key) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.constEnd() ? nullptr : &m_entries[std::size_t(*it)].second;
    }
    bool contains(const QString &key) const { return m_index.contains(key); }
    /// Inserts `value` unless `key` is present; true when inserted.
    bool insert(const QString &key, V value)
    {
        if (contains(key))
            return false;
        m_index.insert(key, qsizetype(m_entries.size()));
        m_entries.emplace_back(key, std::move(value));
        return true;
    }
    /// The value under `key`, inserted default-constructed at the end when missing.
    V &operator[](const QString &key)
    {
        if (V *v = find(key))
            return *v;
        insert(key, V());
        return m_entries.back().second;
    }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool empty() const { return m_entries.empty(); }
    /// Entries in insertion order.
    const std::vector<Entry> &entries() const { return m_entries; }

private:
    QHash<QString, qsizetype> m_index;
    std::vector<Entry> m_entries;
};

/// A fixed set of block and inline syntaxes that a document adds to the defaults.
struct ExtensionSet {
    std::vector<BlockSyntaxPtr> blockSyntaxes;
    std::vector<InlineSyntaxPtr> inlineSyntaxes;
};

/// The GitHub Flavored Markdown extension set, built on first use and shared by all documents.
/// Block syntaxes: fenced code, table, two lists with task items, footnote definition.
/// Inline syntaxes: inline HTML, strikethrough, autolink extension.
const ExtensionSet &gfmExtensionSet();

/// State shared by all parses of one user: syntax sets and the reference maps. Nothing is
/// cleared between parses.
struct ParseDocument {
    /// Link reference definitions by normalised label; the first definition of a label wins.
    OrderedTextMap<LinkReference> linkReferences;
    /// Footnote definition labels (as written) with their reference counts.
    OrderedTextMap<int> footnoteLabels;
    /// Lower-cased footnote labels in the order of their first resolved reference.
    QStringList footnoteReferences;
    /// Block syntaxes tried before the default ones, in order, without duplicates.
    std::vector<BlockSyntaxPtr> blockSyntaxes;
    /// Inline syntaxes tried first by every inline parse, in order, without duplicates.
    std::vector<InlineSyntaxPtr> inlineSyntaxes;
    /// True when extra inline syntaxes were given or the extension set has inline syntaxes.
    bool hasCustomInlineSyntaxes = false;
};

/// A document over `extensions`: the extra inline syntaxes first, then the set's block and
/// inline syntaxes.
ParseDocument initParseDocument(const ExtensionSet &extensions,
                                const std::vector<InlineSyntaxPtr> &extraInlineSyntaxes = {});

} // namespace brevane
