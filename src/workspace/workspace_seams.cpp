#include "workspace/workspace_seams.h"

#include "data/translations.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/menu_popup.h"
#include "ui/kit/overlay.h"
#include "workspace/attachment_panel.h"
#include "workspace/attachment_service.h"
#include "workspace/attachment_strip.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <memory>

namespace brevane {

namespace {

WorkspaceSeams &seams() {
    static WorkspaceSeams s;
    return s;
}

void appendTree(const AppDataState &state, const std::shared_ptr<Category> &category, int depth, QSet<QString> &seen,
                QList<std::pair<std::shared_ptr<Category>, int>> &out) {
    if (seen.contains(category->id))
        return;
    seen.insert(category->id);
    out.append({category, depth});
    for (const auto &child : state.childCategoriesOf(category->id))
        appendTree(state, child, depth + 1, seen, out);
}

/// The built-ins by id, then the stored top-level categories by order, each followed by its subtree.
QList<std::pair<std::shared_ptr<Category>, int>> categoryTree(const AppDataState &state, bool withAllNotes) {
    QList<std::shared_ptr<Category>> top;
    for (const auto &category : state.categories())
        if (!category->pid)
            top.append(category);
    std::stable_sort(top.begin(), top.end(), [](const auto &a, const auto &b) { return a->order < b->order; });
    QList<std::pair<std::shared_ptr<Category>, int>> out;
    QSet<QString> seen;
    if (withAllNotes)
        if (auto all = state.findCategoryById(kAllNotesCategoryId))
            appendTree(state, all, 0, seen, out);
    if (auto fallback = state.findCategoryById(kDefaultCategoryId))
        appendTree(state, fallback, 0, seen, out);
    for (const auto &category : top)
        if (category->id != kAllNotesCategoryId && category->id != kDefaultCategoryId)
            appendTree(state, category, 0, seen, out);
    return out;
}

QString indented(const QString &name, int depth) { return QString(depth * 2, QChar(0x3000)) + name; }

} // namespace

void setWorkspaceSeams(WorkspaceSeams s) { seams() = std::move(s); }

const WorkspaceSeams &workspaceSeams() { return seams(); }

QList<std::pair<std::shared_ptr<Category>, int>> fileableCategories(const AppDataState &state) {
    return categoryTree(state, false);
}

QCoro::Task<std::optional<QString>> pickCategory(QWidget *context, AppDataState &state) {
    if (seams().pickCategory)
        co_return co_await seams().pickCategory(context, state);
    QList<Choice> choices;
    for (const auto &[category, depth] : fileableCategories(state))
        choices.append({indented(uiText(category->name), depth), category->id});
    auto picked = std::make_shared<std::optional<QString>>();
    // Arguments built before the co_await: GCC 12 destroys lambda temporaries of an awaited call twice.
    std::function<void(const QVariant &)> onConfirm = [picked](const QVariant &value) { *picked = value.toString(); };
    auto dialog = showSingleChoiceDialog(context, uiText(QStringLiteral("移动笔记")), kDefaultCategoryId, choices,
                                         std::move(onConfirm));
    co_await std::move(dialog);
    co_return *picked;
}

QCoro::Task<void> showCategoryPopup(QWidget *context, AppDataState &state, int width) {
    if (seams().showCategoryPopup) {
        co_await seams().showCategoryPopup(context, state, width);
        co_return;
    }
    // The stand-in: a menu of every category below the title (the width is the sidebar popup's).
    Q_UNUSED(width);
    QPointer<AppDataState> guard(&state);
    QList<MenuItem> items;
    for (const auto &[category, depth] : categoryTree(state, true)) {
        const QString id = category->id;
        items.append({indented(uiText(category->name), depth), [guard, id] {
                          if (guard)
                              guard->setSelectedCategory(id);
                      }});
    }
    const QPoint below = context->mapTo(context->window(), QPoint(0, context->height()));
    const double menuWidth = menuWidthFor(items);
    AppDialogRoute *route = showMenuPopup(context, QPointF(below.x() + menuWidth, below.y()), menuWidth, items);
    co_await route->answerAwaiter();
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
    if (!note)
        return;
    AttachmentsChanged saver = noteAttachmentsSaver(state, noteId);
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
