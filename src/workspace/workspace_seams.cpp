/*
 * Entry points for category picking and attachments, each of which can be replaced by a callable
 * from one shared WorkspaceSeams. Without a replacement, the two category functions do nothing,
 * while the attachment functions use the strip, panel and service of the workspace.
 */
#include "workspace/workspace_seams.h"

#include "data/run_detached.h"
#include "workspace/attachment_panel.h"
#include "workspace/attachment_service.h"
#include "workspace/attachment_strip.h"

namespace brevane {

namespace {

WorkspaceSeams &seams() {
    static WorkspaceSeams s;
    return s;
}

} // namespace

// Replaces the whole set: a member left empty in s returns to its fallback.
void setWorkspaceSeams(WorkspaceSeams s) { seams() = std::move(s); }

const WorkspaceSeams &workspaceSeams() { return seams(); }

QCoro::Task<std::optional<QString>> pickCategory(QWidget *context, AppDataState &state) {
    if (!seams().pickCategory)
        co_return std::nullopt;
    // The local copy keeps the callable, and whatever it captured, alive while the coroutine is
    // suspended, even if setWorkspaceSeams replaces the set meanwhile.
    auto pick = seams().pickCategory;
    co_return co_await pick(context, state);
}

QCoro::Task<void> showCategoryPopup(QWidget *context, AppDataState &state, int width) {
    if (!seams().showCategoryPopup)
        co_return;
    auto show = seams().showCategoryPopup;
    co_await show(context, state, width);
}

QWidget *attachmentStrip(AppDataState &state, const QString &noteId) {
    if (seams().attachmentStrip)
        return seams().attachmentStrip(state, noteId);
    return new AttachmentStrip(state, noteId);
}

void addAttachment(QWidget *context, AppDataState &state, const QString &noteId) {
    if (seams().addAttachment) {
        seams().addAttachment(context, state, noteId);
        return;
    }
    const auto note = state.findNote(noteId);
    // An id without a cached note adds nothing; a replacement above is called without this check.
    if (!note)
        return;
    AttachmentsChanged saver = noteAttachmentsSaver(state, noteId);
    // Returns without waiting for the add to finish; the saver is handed over for the changed
    // attachments.
    runDetached(attachmentService().addAttachment(note->attachments, context, std::move(saver), noteId));
}

void showAttachmentPanel(QWidget *context, AppDataState &state, const QString &noteId) {
    if (seams().showAttachmentPanel) {
        seams().showAttachmentPanel(context, state, noteId);
        return;
    }
    openAttachmentPanel(context, state, noteId);
}

QString attachmentBase(const QString &noteId) {
    if (seams().attachmentBase)
        return seams().attachmentBase(noteId);
    return attachmentService().attachmentLocation(QString(), noteId);
}

} // namespace brevane
