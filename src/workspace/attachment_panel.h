#pragma once

// The attachment manager of a note ("附件管理"): a popup panel listing the note's files with
// open, download and swipe-to-delete, an upload button and the upload's progress overlay.

#include "ui/kit/action_buttons.h"
#include "ui/kit/icons.h"
#include "ui/kit/popup_panel.h"
#include "workspace/attachment_service.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QPointer>
#include <QStringList>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brevane {

class AppDataState;
class SwipeRow;

/// The strip's leading glyph ("attach_file" of the bundled Material Icons).
inline constexpr Glyph kAttachGlyph{IconFont::Material, 0xE226, "attach_file"};

/// True for names that the audio player plays: ending in ".mp3" or ".wav", any case.
bool isAudioAttachmentName(const QString &fileName);

/// Stores a changed attachment list in the note noteId and saves it; keeps working after the view
/// that started a change is gone.
AttachmentsChanged noteAttachmentsSaver(AppDataState &state, const QString &noteId);

/// A glyph at scaled(24) in a scaled(40) square with an ink ripple, corners of scaled(8) and the click cursor.
IconActionButton *smallIconButton(const Glyph &glyph, const QColor &color, std::function<void()> onTap);

/// One attachment's entry: the audio player for audio files, else the file glyph and the name that
/// opens the file.
QWidget *buildAttachmentEntry(const QString &fileName, const QString &noteId);

/// The panel body and its state.
class AttachmentPanel : public PopupPanel {
    Q_OBJECT
public:
    /// A panel over the note's names; onChanged receives every changed list.
    AttachmentPanel(QString noteId, QStringList names, AttachmentsChanged onChanged, QWidget *parent = nullptr);

    const QString &noteId() const { return m_noteId; }
    const QStringList &names() const { return m_names; }
    /// None while no upload runs, else the last reported percentage.
    std::optional<int> uploadPercent() const { return m_percent; }

    /// The rows in list order.
    QList<SwipeRow *> rows() const;
    /// The row of a name, or nullptr.
    SwipeRow *rowOf(const QString &name) const { return m_rows.value(name); }
    bool showsEmptyState() const;
    QWidget *uploadButton() const { return m_upload; }
    QWidget *closeButton() const { return m_close; }
    /// The white layer over the body while uploading.
    QWidget *uploadOverlay() const { return m_overlay; }
    QLabel *uploadText() const { return m_overlayText; }

    /// An upload's progress: the overlay until done equals total.
    void onUploadProgress(int done, int total);
    /// The upload button: picks, stores and lists a file.
    QCoro::Task<void> upload();
    /// The swipe action: asks, removes the file and lists the rest.
    QCoro::Task<void> confirmDeleteAttachment(QString name);
    /// Takes a list (the change handler's view part).
    void setNames(const QStringList &names);

private:
    QWidget *buildBody();
    QWidget *buildRow(const QString &name);
    void refresh();
    void placeBody();
    AttachmentsChanged changeHandler();

    QString m_noteId;
    QStringList m_names;
    AttachmentsChanged m_onChanged;
    std::optional<int> m_percent;

    QWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_upload = nullptr;
    QWidget *m_close = nullptr;
    QWidget *m_overlay = nullptr;
    QLabel *m_overlayText = nullptr;
    QHash<QString, SwipeRow *> m_rows;

    friend class AttachmentPanelBody;
};

/// Opens the attachment panel of the note over the window of context.
void openAttachmentPanel(QWidget *context, AppDataState &state, const QString &noteId);

} // namespace brevane
