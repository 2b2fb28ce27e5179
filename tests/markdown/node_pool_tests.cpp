#include "markdown/ast.h"
#include "markdown/node_pool.h"
#include "markdown/parse.h"
#include "markdown/test_tree_printer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brevane {
namespace {

using test::printTree;

const QString &sampleText()
{
    static const QString text = QStringLiteral("# h\n\n- a\n- *b*\n\n> q `c`\n\n|x|y|\n|-|-|\n|1|2|\n\n[l]: /u\n").repeated(40);
    return text;
}

NodeList parseSample()
{
    ParseDocument doc = initParseDocument(gfmExtensionSet());
    return parseMarkdownLines(doc, sampleText(), true);
}

// Trees handed from one thread to another, one at a time.
class TreeQueue {
public:
    void push(NodeList nodes)
    {
        std::lock_guard lock(m_mutex);
        m_trees.push_back(std::move(nodes));
        m_ready.notify_one();
    }
    NodeList pop()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return !m_trees.empty(); });
        NodeList nodes = std::move(m_trees.front());
        m_trees.erase(m_trees.begin());
        return nodes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<NodeList> m_trees;
};

// Two threads parse at the same time and each frees the trees the other made, so the blocks of
// one pool land on the other's free lists while both keep allocating. Every parse, including
// those laid out in blocks the other thread gave back, reads the same.
TEST(NodePool, TreesFreedOnAnotherThreadWhileBothParse)
{
    const std::string expected = printTree(parseSample());
    constexpr int kRounds = 30;
    TreeQueue toA;
    TreeQueue toB;
    std::atomic<int> mismatches{0};
    auto run = [&](TreeQueue &mine, TreeQueue &theirs) {
        for (int round = 0; round < kRounds; ++round) {
            NodeList nodes = parseSample();
            if (printTree(nodes) != expected)
                ++mismatches;
            theirs.push(std::move(nodes));
            NodeList foreign = mine.pop();
            if (printTree(foreign) != expected)
                ++mismatches;
            foreign.clear();
        }
    };
    std::thread a([&] { run(toA, toB); });
    std::thread b([&] { run(toB, toA); });
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);

    // The threads are gone; what they freed of each other's stays usable, and their trees still
    // free here.
    std::optional<NodeList> kept;
    std::thread c([&] { kept = parseSample(); });
    c.join();
    EXPECT_EQ(printTree(*kept), expected);
    kept.reset();
    EXPECT_EQ(printTree(parseSample()), expected);
}

// A thread's pool grows for a large tree and gives the chunks past its first few back once the
// tree is freed; the next parse, laid out in chunks taken anew, reads the same.
TEST(NodePool, ChunksOfALargeTreeGoBackWhenItIsFreed)
{
    const QString large = sampleText().repeated(60);
    std::size_t grown = 0, left = 0;
    std::string first, second;
    std::thread worker([&] {
        ParseDocument doc = initParseDocument(gfmExtensionSet());
        NodeList nodes = parseMarkdownLines(doc, large, true);
        grown = detail::poolChunkCount();
        first = printTree(nodes);
        nodes.clear();
        nodes.shrink_to_fit();
        left = detail::poolChunkCount();
        ParseDocument again = initParseDocument(gfmExtensionSet());
        second = printTree(parseMarkdownLines(again, large, true));
    });
    worker.join();
    EXPECT_GT(grown, left);
    EXPECT_LE(left, 32u);
    EXPECT_EQ(second, first);
}

#if defined(BREVANE_POOL_ASAN)
// The pool keeps nodes out of the sanitizer's own heap, so it tells the sanitizer which of its
// blocks are free: reading a node after it was freed is reported, not read from a recycled block.
TEST(NodePoolDeathTest, ReadingAFreedNodeIsReported)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto node = makeText(QStringLiteral("gone"));
            const MarkdownNode *stale = node.get();
            node.reset();
            volatile bool text = stale->isText();
            (void)text;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            NodeList nodes = parseSample();
            const MarkdownNode *stale = nodes.back().get();
            nodes.clear();
            volatile bool element = stale->isElement();
            (void)element;
        },
        "use-after-poison");
}
#endif

} // namespace
} // namespace brevane
