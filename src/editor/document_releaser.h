#pragma once

// Taking large text documents apart without stalling the window: a document of a million lines
// takes several hundred milliseconds to delete, and its layouts may only be freed on the UI
// thread (the font engines they hold belong to it).

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>

class QTextDocument;

namespace brevane {

/// Takes the documents handed to it apart on the UI thread, in steps of a few milliseconds
/// between events: lines are cut from the end until a small rest is left, which is deleted.
/// What is still pending when the application quits (or the releaser goes) is deleted at once.
class DocumentReleaser : public QObject {
    Q_OBJECT
public:
    /// Documents from this many characters on are worth taking apart in steps.
    static constexpr int kMinimumCharacters = 256 * 1024;

    /// The time one step may take.
    static constexpr std::chrono::nanoseconds kStepTime = std::chrono::milliseconds(8);

    /// Each step takes up to `stepTime`, and cuts at least a few lines.
    explicit DocumentReleaser(QObject *parent = nullptr, std::chrono::nanoseconds stepTime = kStepTime);
    ~DocumentReleaser() override;

    /// The application's releaser (a child of the application, finishing at its quit).
    static DocumentReleaser &instance();

    /// Whether deleting `document` at once would stall the window.
    static bool worthReleasing(const QTextDocument &document);

    /// Takes `document` over, no longer shown anywhere and without a parent, to delete it.
    void release(QTextDocument *document);

    /// Deletes every pending document now.
    void deletePending();

    qsizetype pendingCount() const { return qsizetype(m_pending.size()); }
    /// The steps taken so far: each ran from the event loop on its own.
    int stepCount() const { return m_steps; }

private:
    void step();

    std::deque<std::unique_ptr<QTextDocument>> m_pending;
    QTimer m_timer;
    qint64 m_stepNs;
    qint64 m_cutNs;
    int m_steps = 0;
    int m_linesPerCut;
};

} // namespace brevane
