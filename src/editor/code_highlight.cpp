/*
 * Turns the text of a code block into runs of theme classes, and supplies the styles those classes
 * stand for. A request first goes to a cache shared between threads and reaches the highlighter
 * only on a miss, all under one mutex. The adapter picks a definition file for the language name,
 * feeds the source to source-highlight line by line and collects the pieces through formatter
 * objects. Pieces are measured in UTF-8 bytes of their line, so they are mapped to UTF-16
 * positions in the whole source before they become tokens. Library errors while highlighting end
 * in one unstyled run.
 */
#include "editor/code_highlight.h"

#include <QMutex>

#include <srchilite/formatter.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/instances.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/langmap.h>
#include <srchilite/settings.h>
#include <srchilite/sourcehighlighter.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <boost/make_shared.hpp>

#include <string>

namespace brevane {

namespace {

// Italic is written only when asked for; otherwise the style keeps its default.
PreviewTextStyle colored(QRgb argb, bool italic = false)
{
    PreviewTextStyle s;
    s.color = QColor::fromRgba(argb);
    if (italic)
        s.italic = true;
    return s;
}

// Element names of source-highlight's definitions and the theme class each stands for.
const QHash<QString, QString> &elementClasses()
{
    // Each value has to be a key of codeTheme() to get a style. run() registers one formatter per
    // key, so an element missing here comes out unstyled.
    static const QHash<QString, QString> map{
        {QStringLiteral("keyword"), QStringLiteral("keyword")},
        {QStringLiteral("type"), QStringLiteral("type")},
        {QStringLiteral("usertype"), QStringLiteral("type")},
        {QStringLiteral("classname"), QStringLiteral("title")},
        {QStringLiteral("function"), QStringLiteral("title")},
        {QStringLiteral("string"), QStringLiteral("string")},
        {QStringLiteral("specialchar"), QStringLiteral("string")},
        {QStringLiteral("regexp"), QStringLiteral("regexp")},
        {QStringLiteral("comment"), QStringLiteral("comment")},
        {QStringLiteral("todo"), QStringLiteral("comment")},
        {QStringLiteral("number"), QStringLiteral("number")},
        {QStringLiteral("preproc"), QStringLiteral("meta")},
        {QStringLiteral("variable"), QStringLiteral("variable")},
        {QStringLiteral("predef_var"), QStringLiteral("built_in")},
        {QStringLiteral("predef_func"), QStringLiteral("built_in")},
        {QStringLiteral("url"), QStringLiteral("link")},
        {QStringLiteral("label"), QStringLiteral("symbol")},
        {QStringLiteral("selector"), QStringLiteral("selector-tag")},
        {QStringLiteral("property"), QStringLiteral("attribute")},
        {QStringLiteral("attribute"), QStringLiteral("attr")},
        {QStringLiteral("value"), QStringLiteral("string")},
        {QStringLiteral("oldfile"), QStringLiteral("deletion")},
        {QStringLiteral("newfile"), QStringLiteral("addition")},
        {QStringLiteral("difflines"), QStringLiteral("meta")},
        {QStringLiteral("italics"), QStringLiteral("emphasis")},
        {QStringLiteral("bold"), QStringLiteral("strong")},
    };
    return map;
}

// Names the bundled lang.map lacks or maps elsewhere.
const QHash<QString, QString> &languageAliases()
{
    // langFile() searches with a trimmed, lower-case name, so keys must be lower case. An entry
    // here wins over lang.map.
    static const QHash<QString, QString> map{
        {QStringLiteral("rust"), QStringLiteral("rust.lang")},
        {QStringLiteral("ts"), QStringLiteral("javascript.lang")},
        {QStringLiteral("typescript"), QStringLiteral("javascript.lang")},
        {QStringLiteral("jsx"), QStringLiteral("javascript.lang")},
        {QStringLiteral("tsx"), QStringLiteral("javascript.lang")},
        {QStringLiteral("c++"), QStringLiteral("cpp.lang")},
        {QStringLiteral("cc"), QStringLiteral("cpp.lang")},
        {QStringLiteral("hpp"), QStringLiteral("cpp.lang")},
        {QStringLiteral("shell"), QStringLiteral("sh.lang")},
        {QStringLiteral("console"), QStringLiteral("sh.lang")},
        {QStringLiteral("zsh"), QStringLiteral("zsh.lang")},
        {QStringLiteral("perl"), QStringLiteral("perl.lang")},
        {QStringLiteral("pl"), QStringLiteral("perl.lang")},
    };
    return map;
}

// Chosen in highlight() when langFile() finds nothing; hasLanguage() does not count it, so such a
// name is still reported as unknown.
const char *const kFallbackLang = "nohilite.lang";

// Collects the pieces of one line as (element, byte offset, byte length).
struct PieceSink {
    struct Piece {
        std::string element;
        // Counted in UTF-8 bytes from the start of the line, or -1 when the formatter was given no
        // position.
        int start;
        int length;
    };
    std::vector<Piece> pieces;
};

// format() is not told which element it is called for, so each element gets its own instance that
// carries the name. The sink is not owned and must outlive the formatter.
class CollectingFormatter final : public srchilite::Formatter {
public:
    CollectingFormatter(std::string element, PieceSink *sink) : m_element(std::move(element)), m_sink(sink) {}
    void format(const std::string &s, const srchilite::FormatterParams *params) override
    {
        if (s.empty())
            return;
        const int start = params && params->start >= 0 ? params->start : -1;
        m_sink->pieces.push_back({m_element, start, int(s.size())});
    }

private:
    std::string m_element;
    PieceSink *m_sink;
};

class SourceHighlightAdapter final : public CodeHighlighter {
public:
    SourceHighlightAdapter()
    {
        QString dir = QString::fromStdString(srchilite::Settings::retrieveDataDir());
        // The directory the library reports is used only if it really holds lang.map.
        if (!QFileInfo::exists(QDir(dir).filePath(QStringLiteral("lang.map"))))
            dir = QStringLiteral("/usr/share/source-highlight");
        m_dataDir = dir.toStdString();
        try {
            m_langMap = std::make_unique<srchilite::LangMap>(m_dataDir, "lang.map");
            m_langMap->open();
        } catch (...) {
            // Without a map langFile() still resolves the aliases; other names then go to the
            // fallback definition.
            m_langMap.reset();
        }
    }

    // Answers from the names alone: the definition file itself is not opened.
    bool hasLanguage(const QString &language) const override { return !langFile(language).empty(); }

    std::vector<CodeToken> highlight(const QString &source, const QString &language) const override
    {
        std::string file = langFile(language);
        if (file.empty())
            file = kFallbackLang;
        std::vector<CodeToken> tokens;
        try {
            tokens = run(source, file);
        } catch (...) {
            tokens.clear();
        }
        // Reached with no tokens after an exception: one run without a class then spans the whole
        // source, so no text is lost to the caller. An empty source gives an empty list.
        if (tokens.empty() && !source.isEmpty())
            tokens.push_back({QString(), 0, source.size()});
        return tokens;
    }

private:
    // Returns an empty string for a name that is blank or cannot be resolved. For example " TS "
    // becomes "ts" and gives javascript.lang without asking the map.
    std::string langFile(const QString &language) const
    {
        const QString lang = language.trimmed().toLower();
        if (lang.isEmpty())
            return {};
        if (const auto it = languageAliases().constFind(lang); it != languageAliases().constEnd())
            return it->toStdString();
        if (!m_langMap)
            return {};
        try {
            return m_langMap->getMappedFileName(lang.toStdString());
        } catch (...) {
            return {};
        }
    }

    std::vector<CodeToken> run(const QString &source, const std::string &file) const
    {
        // The definition manager is a single instance shared across the library, one reason why
        // highlightCode() holds its mutex around this work. A definition that cannot be loaded
        // throws, which highlight() catches.
        srchilite::HighlightStatePtr state =
            srchilite::Instances::getLangDefManager()->getHighlightState(m_dataDir, file);
        // Declared before the manager, so it outlives the formatters that point to it.
        PieceSink sink;
        // The default formatter takes elements that have none of their own; its empty name finds
        // no class later.
        srchilite::FormatterManager manager(boost::make_shared<CollectingFormatter>(std::string(), &sink));
        for (auto it = elementClasses().cbegin(); it != elementClasses().cend(); ++it) {
            const std::string element = it.key().toStdString();
            manager.addFormatter(element, boost::make_shared<CollectingFormatter>(element, &sink));
        }
        srchilite::FormatterParams params;
        srchilite::SourceHighlighter highlighter(state);
        // With optimizing off, pieces arrive as they are found, each with its own start; append()
        // does the joining instead.
        highlighter.setOptimize(false);
        highlighter.setFormatterManager(&manager);
        highlighter.setFormatterParams(&params);

        std::vector<CodeToken> tokens;
        // Extends the last token when the class is equal and nothing lies between: a keyword run
        // at 0 of length 3 followed by one at 3 of length 2 becomes one run of length 5.
        auto append = [&tokens](const QString &cls, qsizetype start, qsizetype length) {
            if (length <= 0)
                return;
            if (!tokens.empty() && tokens.back().cls == cls && tokens.back().start + tokens.back().length == start)
                tokens.back().length += length;
            else
                tokens.push_back({cls, start, length});
        };

        qsizetype lineStart = 0;
        const qsizetype n = source.size();
        // Equality is allowed so that a source ending in a newline still gets its empty last line:
        // for "a\n" the second round starts at 2, which is n, and leaves through the break.
        while (lineStart <= n) {
            qsizetype lineEnd = source.indexOf(u'\n', lineStart);
            if (lineEnd < 0)
                lineEnd = n;
            const QString line = source.mid(lineStart, lineEnd - lineStart);
            const QByteArray utf8 = line.toUtf8();
            // UTF-16 index of the character that holds each byte (and one past the end).
            std::vector<qsizetype> unitOf(std::size_t(utf8.size()) + 1, line.size());
            {
                // For "aé😀" the bytes take 1, 2 and 4 places, so the table reads 0, 1, 1, 2, 2, 2,
                // 2, and the entry past the end is 4, the line's length in UTF-16 units.
                qsizetype byte = 0;
                for (qsizetype u = 0; u < line.size(); ++u) {
                    const char32_t c = line.at(u).unicode();
                    int bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
                    if (line.at(u).isHighSurrogate() && u + 1 < line.size() && line.at(u + 1).isLowSurrogate()) {
                        bytes = 4;
                        for (int k = 0; k < bytes && byte < utf8.size(); ++k)
                            unitOf[std::size_t(byte++)] = u;
                        // The low surrogate was counted with its high half.
                        ++u;
                        continue;
                    }
                    for (int k = 0; k < bytes && byte < utf8.size(); ++k)
                        unitOf[std::size_t(byte++)] = u;
                }
            }
            sink.pieces.clear();
            // The same highlighter object serves all lines in order and keeps its state between
            // calls, so a block comment opened on one line still applies on the next.
            highlighter.highlightParagraph(std::string(utf8.constData(), std::size_t(utf8.size())));
            int cursor = 0;
            for (const PieceSink::Piece &p : sink.pieces) {
                // A piece without a position follows directly on the one before it.
                const int start = p.start >= 0 ? p.start : cursor;
                const int end = std::min<int>(start + p.length, int(utf8.size()));
                cursor = end;
                const qsizetype u0 = unitOf[std::size_t(std::clamp(start, 0, int(utf8.size())))];
                const qsizetype u1 = unitOf[std::size_t(std::clamp(end, 0, int(utf8.size())))];
                const QString cls = elementClasses().value(QString::fromStdString(p.element));
                append(cls, lineStart + u0, u1 - u0);
            }
            // Text the definition left unreported keeps the base colour.
            if (tokens.empty() || tokens.back().start + tokens.back().length < lineStart + line.size()) {
                // If a line starts at 10, has 7 units and its pieces end at 13, the run added here
                // starts at 13 and is 4 long.
                const qsizetype covered = tokens.empty() ? 0 : tokens.back().start + tokens.back().length;
                const qsizetype from = std::max(covered, lineStart);
                append(QString(), from, lineStart + line.size() - from);
            }
            // The line break was not passed to the highlighter, so it gets its own unstyled run.
            // The last line has none.
            if (lineEnd < n)
                append(QString(), lineEnd, 1);
            lineStart = lineEnd + 1;
            if (lineEnd == n)
                break;
        }
        return tokens;
    }

    std::string m_dataDir;
    std::unique_ptr<srchilite::LangMap> m_langMap;
};

} // namespace

const CodeHighlighter &sourceHighlighter()
{
    // Built once, on the first call. Its fixed address also lets highlightCode() recognise it as
    // the owner of the cache.
    static const SourceHighlightAdapter adapter;
    return adapter;
}

const QHash<QString, PreviewTextStyle> &codeTheme()
{
    static const QHash<QString, PreviewTextStyle> theme = [] {
        QHash<QString, PreviewTextStyle> t;
        PreviewTextStyle root = colored(0xFF383A42);
        root.background = QColor::fromRgba(0xFFFAFAFA);
        t.insert(QStringLiteral("root"), root);
        // Gives every listed class the same style; a name listed twice would keep the later one.
        auto put = [&t](std::initializer_list<const char *> names, const PreviewTextStyle &style) {
            for (const char *name : names)
                t.insert(QString::fromLatin1(name), style);
        };
        put({"comment", "quote"}, colored(0xFFA0A1A7, true));
        put({"doctag", "keyword", "formula"}, colored(0xFFA626A4));
        put({"section", "name", "selector-tag", "deletion", "subst"}, colored(0xFFE45649));
        put({"literal"}, colored(0xFF0184BB));
        put({"string", "regexp", "addition", "attribute", "meta-string"}, colored(0xFF50A14F));
        put({"built_in"}, colored(0xFFC18401));
        put({"attr", "variable", "template-variable", "type", "selector-class", "selector-attr", "selector-pseudo",
             "number"},
            colored(0xFF986801));
        put({"symbol", "bullet", "link", "meta", "selector-id", "title"}, colored(0xFF4078F2));
        // Emphasis and strong set no colour of their own.
        PreviewTextStyle emphasis;
        emphasis.italic = true;
        t.insert(QStringLiteral("emphasis"), emphasis);
        PreviewTextStyle strong;
        strong.weight = 700;
        t.insert(QStringLiteral("strong"), strong);
        return t;
    }();
    return theme;
}

QColor codeBaseColor(const QHash<QString, PreviewTextStyle> &theme)
{
    const auto it = theme.constFind(QStringLiteral("root"));
    if (it != theme.constEnd() && it->color)
        return *it->color;
    // Black at about 90 percent opacity: alpha 0xE6 is 230 of 255.
    return QColor::fromRgba(0xE6000000);
}

HighlightedCode highlightCode(const QString &source, const QString &language, const CodeHighlighter &highlighter)
{
    // Every re-render while typing highlights the same blocks again: keep recent results.
    struct Cache {
        // Compared by address only and never dereferenced.
        const CodeHighlighter *owner = nullptr;
        QHash<QString, std::vector<CodeToken>> tokens;
        qsizetype units = 0;
    };
    static Cache cache;
    // Copies of long notes are written on worker threads too; the highlighter's own state is
    // shared as well, so one highlights at a time.
    static QMutex guard;
    const QMutexLocker locked(&guard);
    constexpr qsizetype kCacheUnits = 4 * 1024 * 1024;
    // Tokens of another highlighter may differ for the same text, so a change of highlighter
    // empties the cache.
    if (cache.owner != &highlighter) {
        cache = Cache{&highlighter, {}, 0};
    }
    // The null character keeps language and source apart: "a" with "bc" and "ab" with "c" give
    // different keys.
    const QString key = language + QChar(0) + source;
    if (const auto it = cache.tokens.constFind(key); it != cache.tokens.constEnd())
        return HighlightedCode{codeBaseColor(), *it};
    std::vector<CodeToken> tokens = highlighter.highlight(source, language);
    // The limit counts UTF-16 units of the keys, not the tokens. When the new key would exceed it,
    // everything is dropped instead of choosing single entries. A key longer than the limit is
    // still stored, and the next miss clears it.
    if (cache.units + key.size() > kCacheUnits) {
        cache.tokens.clear();
        cache.units = 0;
    }
    cache.tokens.insert(key, tokens);
    cache.units += key.size();
    return HighlightedCode{codeBaseColor(), std::move(tokens)};
}

} // namespace brevane
