#include "editor/document_releaser.h"

#include "editor/background_work.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace brevane {

namespace {

// The time one cut is aimed at (a step makes several).
constexpr qint64 kCutNs = 2'000'000;
// The lines of one cut.
constexpr int kFirstCutLines = 2048;
constexpr int kMinimumCutLines = 64;
constexpr int kMaximumCutLines = 1 << 16;
// A document with no more lines than this is simply deleted.
constexpr int kRestLines = 512;

QPointer<DocumentReleaser> &applicationReleaser()
{
    static QPointer<DocumentReleaser> releaser;
    return releaser;
}

// Runs while the application is being destroyed, before its fonts go.
void deleteApplicationPending()
{
    if (DocumentReleaser *releaser = applicationReleaser())
        releaser->deletePending();
}

} // namespace

DocumentReleaser::DocumentReleaser(QObject *parent, std::chrono::nanoseconds stepTime)
    : QObject(parent), m_stepNs(stepTime.count()), m_cutNs(std::min(kCutNs, m_stepNs / 4)),
      m_linesPerCut(kFirstCutLines)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &DocumentReleaser::step);
}

DocumentReleaser::~DocumentReleaser() = default;

DocumentReleaser &DocumentReleaser::instance()
{
    QPointer<DocumentReleaser> &releaser = applicationReleaser();
    if (!releaser) {
        releaser = new DocumentReleaser(QCoreApplication::instance());
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, releaser.data(),
                &DocumentReleaser::deletePending);
        qAddPostRoutine(deleteApplicationPending);
    }
    return *releaser;
}

bool DocumentReleaser::worthReleasing(const QTextDocument &document)
{
    return document.characterCount() >= kMinimumCharacters;
}

void DocumentReleaser::release(QTextDocument *document)
{
    if (!document)
        return;
    std::unique_ptr<QTextDocument> owned(document);
    if (QCoreApplication::closingDown())
        return;
    // Cuts need no undo steps (disabling it also drops those the document has).
    owned->setUndoRedoEnabled(false);
    m_pending.push_back(std::move(owned));
    m_timer.start();
}

void DocumentReleaser::deletePending()
{
    m_timer.stop();
    m_pending.clear();
    returnFreedMemory();
}

void DocumentReleaser::step()
{
    if (m_pending.empty()) {
        m_timer.stop();
        return;
    }
    ++m_steps;
    QElapsedTimer clock;
    clock.start();
    do {
        QTextDocument *doc = m_pending.front().get();
        const int lines = doc->blockCount();
        if (lines <= kRestLines) {
            m_pending.pop_front();
            continue;
        }
        // The last lines go, from the line break before the first of them to the end; each cut
        // is sized to take about kCutNs after how long the one before took.
        const int cut = std::min(m_linesPerCut, lines - kRestLines);
        QElapsedTimer cutClock;
        cutClock.start();
        QTextCursor cursor(doc);
        cursor.setPosition(doc->findBlockByNumber(lines - cut).position() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        const qint64 took = std::max<qint64>(cutClock.nsecsElapsed(), 1);
        m_linesPerCut = int(std::clamp<qint64>(qint64(cut) * m_cutNs / took, kMinimumCutLines, kMaximumCutLines));
    } while (!m_pending.empty() && clock.nsecsElapsed() < m_stepNs);
    if (m_pending.empty()) {
        m_timer.stop();
        // The pages of the document go back to the system, beside the window.
        editorWorkPool().start(returnFreedMemory);
    }
}

} // namespace brevane
