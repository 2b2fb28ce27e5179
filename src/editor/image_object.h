#pragma once

// Images of the preview as text objects: a cache of loaded pictures shared by every preview
// (local files read at once, network images fetched once), and the object that sizes and
// paints them inside the text, with the error box for pictures that fail to load.

#include "editor/preview_renderer.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QTextObjectInterface>

#include <memory>

class QNetworkAccessManager;
class QSvgRenderer;
class QTextCharFormat;

namespace brevane {

/// Object type of preview images in a QTextCharFormat.
inline constexpr int kPreviewImageObject = QTextFormat::UserObject + 12;
/// Format properties of a preview image: location, kind and SVG flag.
inline constexpr int kImageLocationProperty = QTextFormat::UserProperty + 12;
inline constexpr int kImageNetworkProperty = QTextFormat::UserProperty + 13;
inline constexpr int kImageSvgProperty = QTextFormat::UserProperty + 14;

/// The character format of an image object for a resolved source.
QTextCharFormat imageCharFormat(const ResolvedImage &image);

/// Size of the box shown for a picture that cannot be loaded (width × height).
inline constexpr QSizeF kImageErrorBoxSize{200, 300};

/// Loaded pictures by location, kept across re-renders so that nothing is fetched twice.
class ImageCache : public QObject {
    Q_OBJECT
public:
    enum class State { Loading, Ready, Failed };

    /// One cached picture.
    struct Entry {
        State state = State::Loading;
        QImage image;
        std::shared_ptr<QSvgRenderer> svg;
        qint64 fileSize = -1;     ///< local files: the size and modification time read
        qint64 fileModified = -1;
    };

    /// The process-wide cache.
    static ImageCache &instance();

    /// The entry for an image; starts loading it when it is not cached yet. A local file is
    /// read again once its size or modification time changes; a local file that cannot be
    /// read is never cached, so it shows as soon as it appears.
    const Entry &lookup(const ResolvedImage &image);
    /// Drops the entry of one local file (the attachment code calls it after writing or
    /// removing a file) and tells the previews, which lay their pictures out again.
    void forgetLocalImage(const QString &path);
    /// Drops every entry (tests).
    void clear();

signals:
    /// A network picture arrived or failed, or a local file was forgotten.
    void imageLoaded(const QString &location);

private:
    explicit ImageCache(QObject *parent = nullptr);
    void fetch(const ResolvedImage &image);
    void store(const QString &location, const Entry &entry);
    static Entry decode(const QByteArray &bytes, bool isSvg);
    const Entry &lookupLocal(const ResolvedImage &image);

    static constexpr qsizetype kCacheBytes = qsizetype(256) * 1024 * 1024;
    QHash<QString, Entry> m_entries;
    const Entry m_failed{State::Failed, {}, {}, -1, -1};
    qsizetype m_bytes = 0;
    QNetworkAccessManager *m_network = nullptr;
};

/// Sizes and paints preview images: scaled down to the text width keeping the aspect ratio,
/// SVG drawn to fit, the error box for failed pictures.
class PreviewImageObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument *doc, int posInDocument, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
                    const QTextFormat &format) override;

    /// Registers an image object handler with the document's layout.
    static void install(QTextDocument *doc);
};

} // namespace brevane
