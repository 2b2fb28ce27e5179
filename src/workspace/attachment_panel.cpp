/*
 * Shows a note's attachments in a popup and carries each change of the list to the screen and to
 * the note. upload and confirmDeleteAttachment go through the attachment service, which stores or
 * removes the file, and the new list reaches the handler made by changeHandler; panelChanged shows
 * it, awaits the saver and shows it once more. setNames and onUploadProgress both end in refresh,
 * which brings rows, empty picture and overlay in line with m_names and m_percent. Long-running
 * steps hold QPointers and copies, because the panel can close while they wait.
 */
#include "workspace/attachment_panel.h"

#include "data/app_data_state.h"
#include "data/run_detached.h"
#include "data/translations.h"
#include "editor/audio_player.h"
#include "ui/kit/busy.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/swipe.h"
#include "ui/kit/theme.h"
#include "ui/kit/view_helpers.h"
#include "workspace/note_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace brevane {

namespace {

// Parameters are taken by value so the coroutine frame owns them after the saver's lambda returns.
// When the state or the note is gone, nothing is stored and no error is raised.
QCoro::Task<void> saveNoteAttachments(QPointer<AppDataState> state, QString noteId, QStringList names) {
    // The note is found anew: a reload may have replaced the cached record since the change began.
    if (state)
        if (const auto note = state->findNote(noteId))
            state->setNoteAttachments(note, names);
    co_return;
}

QCoro::Task<void> panelChanged(QPointer<AttachmentPanel> panel, AttachmentsChanged onChanged, QStringList names) {
    // The data part runs whether or not the panel is still open; the view part only while it is.
    if (panel)
        panel->setNames(names);
    // The panel can be destroyed during this wait, which is why the pointer is tested again below
    // rather than once at the top.
    if (onChanged) {
        auto changed = onChanged(names);
        co_await std::move(changed);
    }
    if (panel)
        panel->setNames(names);
}

/// The white layer over the body while an upload runs: a spinner and the percentage.
class UploadOverlay : public QWidget {
public:
    explicit UploadOverlay(QWidget *parent) : QWidget(parent) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(px(8));
        column->addStretch(1);
        column->addWidget(new BusySpinner, 0, Qt::AlignHCenter);
        text = smallText(QString());
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    QLabel *text = nullptr;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::white); }
};

/// The empty-state picture scaled(72) wide, centred above scaled(48) of space.
class EmptyAttachments : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        paintEmptyStatePicture(painter, QRectF(0, 0, width(), height() - scaled(48)), scaled(72));
    }
};

} // namespace

/// The body: the list, the upload button along its bottom edge and the overlay over both.
class AttachmentPanelBody : public QWidget {
public:
    explicit AttachmentPanelBody(AttachmentPanel *panel) : m_panel(panel) { setFixedHeight(px(240)); }

protected:
    // The children are placed by hand, because button and overlay overlap the list, which a plain
    // box layout does not do. buildBody must have created them all before a resize arrives, since
    // placeBody uses them without null tests.
    void resizeEvent(QResizeEvent *) override {
        if (m_panel)
            m_panel->placeBody();
    }

private:
    QPointer<AttachmentPanel> m_panel;
};

bool isAudioAttachmentName(const QString &fileName) {
    // The pattern is compiled once and anchored at the end: "a.MP3" matches, "a.mp3.txt" does not.
    static const QRegularExpression audio(QStringLiteral("\\.(mp3|wav)$"), QRegularExpression::CaseInsensitiveOption);
    return audio.match(fileName).hasMatch();
}

AttachmentsChanged noteAttachmentsSaver(AppDataState &state, const QString &noteId) {
    QPointer<AppDataState> guard(&state);
    // The lambda only forwards its captures into the coroutine's parameters; a lambda that was
    // itself the coroutine would lose its captures once the lambda object is destroyed.
    return [guard, noteId](QStringList names) { return saveNoteAttachments(guard, noteId, std::move(names)); };
}

IconActionButton *smallIconButton(const Glyph &glyph, const QColor &color, std::function<void()> onTap) {
    auto *button = new IconActionButton(glyph, color, std::move(onTap));
    button->setGlyphSize(scaled(24));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// ---- Entries -------------------------------------------------------------------------------------

QWidget *buildAttachmentEntry(const QString &fileName, const QString &noteId) {
    const QString location = attachmentService().attachmentLocation(fileName, noteId);
    if (isAudioAttachmentName(fileName))
        return new AudioPlayerView(location, fileName);
    auto *entry = new QWidget;
    auto *row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(px(8));
    row->addWidget(new IconGlyph(icons::description, scaled(24), greyShade(0.3)), 0, Qt::AlignVCenter);
    auto *name = restyleText(new ElidedLabel(fileName), bodyStyle(15));
    name->setMaximumWidth(px(240));
    name->setObjectName(QStringLiteral("attachmentName"));
    QPointer<QWidget> context(entry);
    withMouseCursor(onTapGesture(name, [fileName, noteId, context] {
        runDetached(attachmentService().openAttachment(fileName, noteId, context));
    }), QStringLiteral("click"));
    row->addWidget(name, 1, Qt::AlignVCenter);
    return entry;
}

// ---- AttachmentPanel -----------------------------------------------------------------------------

AttachmentPanel::AttachmentPanel(QString noteId, QStringList names, AttachmentsChanged onChanged, QWidget *parent)
    : PopupPanel(parent), m_noteId(std::move(noteId)), m_names(std::move(names)), m_onChanged(std::move(onChanged)) {
    PopupPanelConfig config;
    config.title = dialogTitle(uiText(QStringLiteral("附件管理")));
    auto *close = smallIconButton(icons::close, greyShade(0.5), [this] { closeRoute(this, std::nullopt); });
    m_close = close;
    config.headerActions = {close};
    // An empty footer: the panel has no confirm or cancel button.
    config.footer = new QWidget;
    config.footer->setFixedHeight(px(8));
    config.onEscape = [this] { closeRoute(this, std::nullopt); };
    auto *content = new QWidget;
    auto *inset = new QVBoxLayout(content);
    inset->setContentsMargins(px(16), 0, px(16), 0);
    inset->addWidget(buildBody());
    config.content = content;
    setup(std::move(config));
    // refresh needs the widgets made by buildBody, so it comes last; it also builds the first rows
    // from m_names.
    refresh();
}

QWidget *AttachmentPanel::buildBody() {
    m_body = new AttachmentPanelBody(this);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = withSwipeGroup(new QWidget);
    m_list->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_list);
    // The bottom margin lets the last row scroll clear of the button, which overlaps the scroll
    // area. In px units with a body of 240, the list ends at 224, so the last row can rise to 176
    // while the button starts at 198.
    m_column->setContentsMargins(0, 0, 0, px(48));
    m_column->setSpacing(px(8));
    // The stretch stays the last item: refresh inserts rows in front of it, so a short list sits
    // at the top.
    m_column->addStretch(1);
    m_scroll->setWidget(m_list);

    m_empty = new EmptyAttachments(m_body);

    auto *button = panelButton(uiText(QStringLiteral("上传")), Qt::white, [this] { runDetached(upload()); }, false,
                               brandColor());
    button->setRadius(scaled(20));
    button->setParent(m_body);
    m_upload = button;

    auto *overlay = new UploadOverlay(m_body);
    m_overlay = overlay;
    m_overlayText = overlay->text;
    m_overlay->hide();
    return m_body;
}

void AttachmentPanel::placeBody() {
    const int w = m_body->width();
    const int h = m_body->height();
    m_scroll->setGeometry(0, 0, w, std::max(0, h - px(16)));
    m_empty->setGeometry(0, 0, w, std::max(0, h - px(16)));
    const int buttonHeight = px(40);
    m_upload->setGeometry(0, h - px(2) - buttonHeight, w, buttonHeight);
    m_overlay->setGeometry(0, 0, w, h);
    // The order of the two raises matters: the button must lie above the list, and the overlay
    // above the button so that it covers it during an upload.
    m_upload->raise();
    m_overlay->raise();
}

QWidget *AttachmentPanel::buildRow(const QString &name) {
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(px(16), 0, px(8), 0);
    row->setSpacing(0);
    row->addWidget(buildAttachmentEntry(name, m_noteId), 1);
    QPointer<QWidget> context(content);
    const QString noteId = m_noteId;
    row->addWidget(smallIconButton(icons::download, greyShade(0.3), [name, noteId, context] {
        runDetached(attachmentService().downloadAttachmentWithToast(name, noteId, context));
    }), 0, Qt::AlignVCenter);
    auto *box = withDecoration(content, Decoration{greyShade(0.92), QColor(), 0, scaled(8), {}});
    box->setFixedHeight(px(40));
    QPointer<AttachmentPanel> self(this);
    SwipeAction remove{QColor::fromRgba(0xFFFF5252), icons::deleteOutline, [self, name] {
                           if (self)
                               runDetached(self->confirmDeleteAttachment(name));
                       }};
    SwipeRow *swipe = withSwipeActions(box, {remove}, 0.2);
    withRoundedClip(swipe, CornerRadii{scaled(8)});
    return swipe;
}

// Equal names share one row, so a list of a, b, a gives two rows, not three.
QList<SwipeRow *> AttachmentPanel::rows() const {
    QList<SwipeRow *> out;
    for (const QString &name : m_names)
        if (SwipeRow *row = m_rows.value(name))
            if (!out.contains(row))
                out.append(row);
    return out;
}

// isHidden reads the explicit show or hide state, so the answer holds even before the panel itself
// is on screen, when isVisible would be false.
bool AttachmentPanel::showsEmptyState() const { return m_empty && !m_empty->isHidden(); }

void AttachmentPanel::setNames(const QStringList &names) {
    m_names = names;
    refresh();
}

void AttachmentPanel::refresh() {
    // Rows are kept by name, so that a playing audio entry survives a change of the list.
    QHash<QString, SwipeRow *> kept;
    for (const QString &name : std::as_const(m_names)) {
        if (kept.contains(name))
            continue;
        // take moves a reused row out of m_rows, so what remains there afterwards belongs to names
        // that left the list. With rows a and b and the new list b, c: b is reused, c is built and
        // a is deleted below.
        SwipeRow *row = m_rows.take(name);
        if (!row)
            row = static_cast<SwipeRow *>(buildRow(name));
        kept.insert(name, row);
    }
    for (SwipeRow *gone : std::as_const(m_rows))
        delete gone;
    m_rows = kept;
    int at = 0;
    QSet<QString> placed;
    for (const QString &name : std::as_const(m_names)) {
        if (placed.contains(name))
            continue;
        placed.insert(name);
        SwipeRow *row = m_rows.value(name);
        // The row may already sit in the layout at another place; taking it out first avoids a
        // second entry for the same widget. Counting at up from 0 gives the order of m_names.
        m_column->removeWidget(row);
        m_column->insertWidget(at++, row);
        row->show();
    }
    m_empty->setVisible(m_names.isEmpty());
    m_scroll->setVisible(!m_names.isEmpty());
    // A set m_percent shows the overlay even at 0; the text stays hidden until the first figure
    // above 0, so the start shows the spinner alone.
    m_overlay->setVisible(m_percent.has_value());
    if (m_percent)
        m_overlayText->setText(*m_percent == 0 ? QString()
                                               : uiText(QStringLiteral("正在上传中") + QString::number(*m_percent) +
                                                        QStringLiteral("%")));
    m_overlayText->setVisible(m_percent.value_or(0) != 0);
}

void AttachmentPanel::onUploadProgress(int done, int total) {
    // done is stored as the percentage itself, so callers have to report out of 100: 40 of 100
    // shows 40%, and 100 of 100 clears the value and hides the overlay.
    m_percent = done == total ? std::nullopt : std::optional<int>(done);
    refresh();
}

AttachmentsChanged AttachmentPanel::changeHandler() {
    QPointer<AttachmentPanel> self(this);
    // A copy, because the saver must still be callable when the panel and its m_onChanged no
    // longer exist.
    AttachmentsChanged onChanged = m_onChanged;
    return [self, onChanged](QStringList names) { return panelChanged(self, onChanged, std::move(names)); };
}

QCoro::Task<void> AttachmentPanel::upload() {
    QPointer<AttachmentPanel> self(this);
    AttachmentsChanged handler = changeHandler();
    UploadProgress progress = [self](int done, int total) {
        if (self)
            self->onUploadProgress(done, total);
    };
    auto add = attachmentService().addAttachment(m_names, this, std::move(handler), m_noteId, std::move(progress));
    co_await std::move(add);
}

QCoro::Task<void> AttachmentPanel::confirmDeleteAttachment(QString name) {
    QPointer<AttachmentPanel> self(this);
    const QString question = uiText(QStringLiteral("确认删除此附件？"));
    auto ask = showMessageDialog(question, this);
    const DialogResult answer = co_await std::move(ask);
    // Anything but an explicit yes keeps the file. The panel's members are read below only after
    // self is known to be alive; names, noteId and handler are then local, so later steps need no
    // panel.
    if (answer != true || !self)
        co_return;
    QStringList names = m_names;
    names.removeOne(name);
    const QString noteId = m_noteId;
    AttachmentsChanged handler = changeHandler();
    // The name leaves the list only once the file is gone (a refused removal keeps it).
    auto removal = attachmentService().removeAttachment(name, noteId, kUploadsFolder);
    co_await std::move(removal);
    auto changed = handler(names);
    co_await std::move(changed);
}

void openAttachmentPanel(QWidget *context, AppDataState &state, const QString &noteId) {
    const auto note = state.findNote(noteId);
    if (!note || !context)
        return;
    const QStringList names = note->attachments;
    // The dialog gets values only: the names are a copy, and the saver looks the note up by noteId
    // at each change, so no note record is held while the panel is open.
    AttachmentsChanged saver = noteAttachmentsSaver(state, noteId);
    openAppDialog([noteId, names, saver](AppDialogRoute *) { return new AttachmentPanel(noteId, names, saver); },
                  context);
}

} // namespace brevane
