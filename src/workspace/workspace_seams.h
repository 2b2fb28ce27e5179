#pragma once

// Views of other parts of the application that the note list and the note page embed, filled in by
// their parts with setWorkspaceSeams. An empty attachment member uses the workspace's own view.

#include "data/app_data_state.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace brevane {

/// The embedded views and dialogs; an empty member keeps its stand-in.
struct WorkspaceSeams {
    /// Asks for the category to move notes to; none when the dialog was cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *context, AppDataState &state)> pickCategory;
    /// Opens the category tree as a popup of the given width below the list title; completes when it closes.
    std::function<QCoro::Task<void>(QWidget *context, AppDataState &state, int width)> showCategoryPopup;
    /// The category chip of the note page: shows the category and hands a picked id to onPick.
    std::function<QWidget *(AppDataState &state, const QString &categoryId, std::function<void(const QString &)> onPick)>
        categoryDropdown;
    /// The strip of a note's attachments under the editor.
    std::function<QWidget *(AppDataState &state, const QString &noteId)> attachmentStrip;
    /// "上传附件" of the note page's menu.
    std::function<void(QWidget *context, AppDataState &state, const QString &noteId)> addAttachment;
    /// "附件管理" of the note page's menu.
    std::function<void(QWidget *context, AppDataState &state, const QString &noteId)> showAttachmentPanel;
    /// The service button of the list header (none: no button).
    std::function<QWidget *(AppDataState &state)> serviceButton;
    /// The remote-connect screen opened by "Brevane互联".
    std::function<void(QWidget *context)> showConnectScreen;
    /// Where the editor of a note finds its attachments.
    std::function<QString(const QString &noteId)> attachmentBase;
};

/// Replaces the seams used from now on.
void setWorkspaceSeams(WorkspaceSeams seams);
/// The seams in use.
const WorkspaceSeams &workspaceSeams();

/// The move dialog of the seam; none when cancelled or when no dialog is set.
QCoro::Task<std::optional<QString>> pickCategory(QWidget *context, AppDataState &state);
/// The category popup of the list title (the seam); completes at once when none is set.
QCoro::Task<void> showCategoryPopup(QWidget *context, AppDataState &state, int width);

/// The note's attachment strip (the seam, else AttachmentStrip).
QWidget *attachmentStrip(AppDataState &state, const QString &noteId);
/// Picks a file and adds it to the note (the seam, else the attachment service).
void addAttachment(QWidget *context, AppDataState &state, const QString &noteId);
/// Opens the note's attachment panel (the seam, else AttachmentPanel).
void showAttachmentPanel(QWidget *context, AppDataState &state, const QString &noteId);
/// The base of the note's relative images (the seam, else the note's attachment folder or address).
QString attachmentBase(const QString &noteId);

} // namespace brevane
