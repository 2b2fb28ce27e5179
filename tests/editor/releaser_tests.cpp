// Large documents taken apart in steps between events rather than deleted at once.
#include <gtest/gtest.h>

#include "editor/background_work.h"
#include "editor/document_releaser.h"
#include "editor/highlight_controller.h"
#include "editor/markdown_editor.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <memory>

using namespace brevane;

namespace {

QString largeText(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("第 %1 行 **粗体** 与 `代码`\n").arg(i);
    return text;
}

QTextDocument *largeDocument()
{
    auto *doc = new QTextDocument;
    doc->setPlainText(largeText(20000));
    return doc;
}

} // namespace

TEST(DocumentReleaser, TakesALargeDocumentApartInStepsBetweenEvents)
{
    // Steps of one short cut each.
    DocumentReleaser releaser(nullptr, std::chrono::nanoseconds(0));
    QPointer<QTextDocument> doc = largeDocument();
    ASSERT_TRUE(DocumentReleaser::worthReleasing(*doc));
    releaser.release(doc);
    EXPECT_TRUE(doc);
    // Another timer of the loop sees the steps go by one by one.
    QSet<int> stepsSeen;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { stepsSeen.insert(releaser.stepCount()); });
    ticker.start();
    QCoreApplication::processEvents();
    EXPECT_TRUE(doc) << "taken apart in one go";
    QElapsedTimer clock;
    clock.start();
    while (doc && clock.elapsed() < 60000)
        QCoreApplication::processEvents();
    EXPECT_FALSE(doc);
    EXPECT_EQ(releaser.pendingCount(), 0);
    EXPECT_GT(releaser.stepCount(), 2);
    EXPECT_GT(stepsSeen.size(), 2);
}

TEST(DocumentReleaser, PendingDocumentsAreDeletedWhenItFinishes)
{
    // Through deletePending (the application's quit) and through the releaser's end.
    for (const bool byQuit : {true, false}) {
        SCOPED_TRACE(byQuit);
        auto releaser = std::make_unique<DocumentReleaser>();
        QPointer<QTextDocument> first = largeDocument(), second = largeDocument();
        releaser->release(first);
        releaser->release(second);
        QCoreApplication::processEvents();
        ASSERT_TRUE(second);
        if (byQuit) {
            releaser->deletePending();
            EXPECT_EQ(releaser->pendingCount(), 0);
        } else {
            releaser.reset();
        }
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
    }
}

TEST(DocumentReleaser, ClosingTheEditorHandsOverOnlyALargeSourceDocument)
{
    // A small note goes with its editor; a large one, closed while it still loads, goes to the
    // application's releaser and is gone once the loop has run.
    for (const int lines : {10, 40000}) {
        SCOPED_TRACE(lines);
        MarkdownEditorOptions options;
        options.text = largeText(lines);
        auto editor = std::make_unique<MarkdownEditor>(std::move(options));
        editor->resize(600, 400);
        editor->show();
        QPointer<QTextDocument> doc = editor->sourceEdit()->document();
        const bool large = lines > 1000;
        if (large) {
            ASSERT_TRUE(editor->isLoading());
            ASSERT_TRUE(QTest::qWaitFor([&] { return DocumentReleaser::worthReleasing(*doc); }, 60000));
        }
        editor.reset();
        EXPECT_EQ(bool(doc), large);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !doc; }, 60000));
        EXPECT_EQ(DocumentReleaser::instance().pendingCount(), 0);
    }
    // The parse of the closed text may still run on the worker.
    editorWorkPool().waitForDone();
}

namespace {
const char kQuitChild[] = "BREVANE_QUIT_DURING_PARSE_CHILD";
}

// Runs only in the child the test below starts: a large note's parse is still on the worker
// when the test, and with it the process, ends.
TEST(EditorWorkChild, EndsWhileALargeParseRuns)
{
    if (qEnvironmentVariableIsEmpty(kQuitChild))
        GTEST_SKIP() << "started by EditorWork only";
    MarkdownEditorOptions options;
    options.text = largeText(80000);
    auto editor = std::make_unique<MarkdownEditor>(std::move(options));
    editor->show();
    // The parse starts from the loop; the text goes in while it runs.
    QPointer<QTextDocument> doc = editor->sourceEdit()->document();
    ASSERT_TRUE(QTest::qWaitFor([&] { return DocumentReleaser::worthReleasing(*doc); }, 60000));
    ASSERT_TRUE(editor->isLoading());
    editor.reset();
}

TEST(EditorWork, TheApplicationEndingWaitsForTheWorker)
{
    // The worker's job must not read statics being torn down: the sanitizers of this build
    // stop the child with an error if it does.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kQuitChild), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=EditorWorkChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QLatin1String("runtime error"))) << errors.toStdString();
    EXPECT_TRUE(QString::fromUtf8(child.readAllStandardOutput()).contains(QLatin1String("[  PASSED  ] 1 test")));
}
