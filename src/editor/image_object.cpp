/*
 * Turns image references into text-object formats, loads the pictures they name and sizes and
 * paints them within the text. The format carries the location, network flag and SVG flag, and
 * both layout and painting rebuild the image from them and ask the shared cache again. Local files
 * are decoded during the lookup, while a network picture starts as Loading and is replaced when
 * its reply finishes, after which imageLoaded is emitted. Returned entries are references into a
 * hash table, so use them before anything else changes the cache.
 */
#include "editor/image_object.h"

#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFormat>

#include <algorithm>

namespace brevane {

QTextCharFormat imageCharFormat(const ResolvedImage &image)
{
    QTextCharFormat format;
    format.setObjectType(kPreviewImageObject);
    format.setProperty(kImageLocationProperty, image.location);
    format.setProperty(kImageNetworkProperty, image.kind == ResolvedImage::Kind::Network);
    format.setProperty(kImageSvgProperty, image.isSvg);
    return format;
}

namespace {

// Inverse of imageCharFormat: a property written there must be read back here, or layout and
// painting look up a different picture.
ResolvedImage imageOf(const QTextFormat &format)
{
    ResolvedImage image;
    image.location = format.property(kImageLocationProperty).toString();
    image.kind = format.property(kImageNetworkProperty).toBool() ? ResolvedImage::Kind::Network
                                                                   : ResolvedImage::Kind::LocalFile;
    image.isSvg = format.property(kImageSvgProperty).toBool();
    return image;
}

} // namespace

ImageCache::ImageCache(QObject *parent) : QObject(parent) {}

ImageCache &ImageCache::instance()
{
    static ImageCache *cache = new ImageCache(qApp);
    return *cache;
}

// Requests in flight are not aborted; their replies still store an entry when they finish.
void ImageCache::clear()
{
    m_entries.clear();
    m_bytes = 0;
}

// Starts from Failed and switches to Ready only after a successful parse or read, so broken data
// needs no separate error path.
ImageCache::Entry ImageCache::decode(const QByteArray &bytes, bool isSvg)
{
    Entry entry;
    entry.state = State::Failed;
    if (isSvg) {
        auto svg = std::make_shared<QSvgRenderer>(bytes);
        if (svg->isValid()) {
            entry.svg = std::move(svg);
            entry.state = State::Ready;
        }
        return entry;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file. A quarter turn swaps the sides but not the
    // longer one, so the limit below holds either way.
    reader.setAutoTransform(true);
    // Huge photos are kept at a size a preview can show, not at full resolution.
    const QSize size = reader.size();
    constexpr int kLongestSide = 4096;
    // Smaller pictures are never enlarged. An 8000 × 6000 photo is read as 4096 × 3072.
    if (size.isValid() && std::max(size.width(), size.height()) > kLongestSide)
        reader.setScaledSize(size.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (!image.isNull()) {
        entry.image = image;
        entry.state = State::Ready;
    }
    return entry;
}

void ImageCache::store(const QString &location, const Entry &entry)
{
    const qsizetype bytes = entry.image.sizeInBytes();
    if (m_bytes + bytes > kCacheBytes) {
        // Start over rather than grow without bound; pictures on screen load again on demand.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            // A Loading entry marks a request still running; erasing it would make the next lookup
            // send a second one. It holds no pixels, so the count can restart at zero.
            if (it->state == State::Loading)
                ++it;
            else
                it = m_entries.erase(it);
        }
        m_bytes = 0;
    }
    // Replaces an entry under the same key, such as the Loading one left by lookup.
    m_entries.insert(location, entry);
    m_bytes += bytes;
}

const ImageCache::Entry &ImageCache::lookup(const ResolvedImage &image)
{
    if (image.kind == ResolvedImage::Kind::LocalFile)
        return lookupLocal(image);
    const auto it = m_entries.constFind(image.location);
    if (it != m_entries.constEnd())
        return *it;
    // The Loading entry goes in before the request, so further lookups during the download find it
    // and do not fetch again.
    m_entries.insert(image.location, Entry{});
    fetch(image);
    return m_entries[image.location];
}

namespace {

// Local entries share the table with addresses; a path is stored in its clean form.
QString localKey(const QString &path)
{
    // Different spellings of a path share one entry: "a//b.png" and "a/./b.png" both give
    // "file:a/b.png".
    return QStringLiteral("file:") + QDir::cleanPath(path);
}

} // namespace

const ImageCache::Entry &ImageCache::lookupLocal(const ResolvedImage &image)
{
    if (image.location.isEmpty())
        return m_failed;
    const QFileInfo info(image.location);
    if (!info.isFile())
        return m_failed;
    const qint64 size = info.size();
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    const QString key = localKey(image.location);
    // Size and modification time must both match; otherwise the file is decoded again and the old
    // entry replaced.
    if (const auto it = m_entries.constFind(key);
        it != m_entries.constEnd() && it->fileSize == size && it->fileModified == modified)
        return *it;
    QFile file(image.location);
    if (!file.open(QIODevice::ReadOnly))
        return m_failed;
    Entry entry = decode(file.readAll(), image.isSvg);
    if (entry.state != State::Ready)
        return m_failed;
    entry.fileSize = size;
    entry.fileModified = modified;
    // Takes the replaced picture's bytes off the total before store adds the new ones. Without an
    // old entry this subtracts zero.
    m_bytes -= m_entries.value(key).image.sizeInBytes();
    store(key, entry);
    return m_entries[key];
}

void ImageCache::forgetLocalImage(const QString &path)
{
    const auto it = m_entries.find(localKey(path));
    if (it != m_entries.end()) {
        m_bytes -= it->image.sizeInBytes();
        m_entries.erase(it);
    }
    // Emitted even when nothing was cached: a file that failed to load has no entry, yet previews
    // showing its error box must look again.
    emit imageLoaded(path);
}

void ImageCache::fetch(const ResolvedImage &image)
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(image.location)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    // Copied because the caller's image may be gone by the time the reply finishes.
    const QString location = image.location;
    const bool isSvg = image.isSvg;
    connect(reply, &QNetworkReply::finished, this, [this, reply, location, isSvg] {
        reply->deleteLater();
        Entry entry;
        entry.state = State::Failed;
        if (reply->error() == QNetworkReply::NoError)
            entry = decode(reply->readAll(), isSvg);
        // Failures are stored too, so later lookups get the error box without a new request.
        store(location, entry);
        emit imageLoaded(location);
    });
}

QSizeF PreviewImageObject::intrinsicSize(QTextDocument *doc, int posInDocument, const QTextFormat &format)
{
    const ImageCache::Entry &entry = ImageCache::instance().lookup(imageOf(format));
    QSizeF natural;
    switch (entry.state) {
    case ImageCache::State::Loading:
        // A tiny placeholder keeps the object in the layout until the picture's real size is
        // known.
        return QSizeF(1, 1);
    case ImageCache::State::Failed:
        natural = kImageErrorBoxSize;
        break;
    case ImageCache::State::Ready:
        natural = entry.svg ? QSizeF(entry.svg->defaultSize()) : entry.image.deviceIndependentSize();
        break;
    }
    double available = doc->textWidth();
    const QTextBlock block = doc->findBlock(posInDocument);
    if (block.isValid())
        available -= block.blockFormat().leftMargin() + block.blockFormat().rightMargin();
    // Only loaded pictures shrink; the error box keeps its size. With 600 available, 1200 × 800
    // becomes 600 × 400. A text width that is not set is negative and leaves the natural size.
    if (available > 0 && natural.width() > available && entry.state == ImageCache::State::Ready)
        natural = QSizeF(available, natural.height() * available / natural.width());
    return natural;
}

void PreviewImageObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                                    const QTextFormat &format)
{
    const ImageCache::Entry &entry = ImageCache::instance().lookup(imageOf(format));
    painter->save();
    if (entry.state == ImageCache::State::Ready && entry.svg) {
        // Fits the drawing into the rectangle and centres it: a 100 × 50 SVG in 200 × 200 is drawn
        // 200 × 100, with 50 free above and below.
        QSizeF size = QSizeF(entry.svg->defaultSize()).scaled(rect.size(), Qt::KeepAspectRatio);
        const QRectF target(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
        entry.svg->render(painter, target);
    } else if (entry.state == ImageCache::State::Ready) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(rect, entry.image);
    } else if (entry.state == ImageCache::State::Failed) {
        painter->fillRect(rect, QColor::fromRgba(0xFFF0F0F0));
        QFont label = textFont(14, 600);
        const QFontMetricsF metrics(label);
        const double glyph = 24;
        const double gap = 20;
        const double total = glyph + gap + metrics.height();
        // Centres glyph, gap and label as one group: with a 20-high label the total is 64, so the
        // glyph starts 32 above the middle.
        const double top = rect.center().y() - total / 2;
        paintGlyph(*painter, QRectF(rect.left(), top, rect.width(), glyph), icons::faExclamationTriangle, glyph,
                   greyShade(0.3));
        painter->setFont(label);
        painter->setPen(greyShade(0.3));
        painter->drawText(QRectF(rect.left(), top + glyph + gap, rect.width(), metrics.height()), Qt::AlignCenter,
                          QStringLiteral("Failed Load Image"));
    }
    painter->restore();
}

void PreviewImageObject::install(QTextDocument *doc)
{
    // The document owns the handler as its parent, since registering it does not transfer
    // ownership. Registration belongs to the current layout, so a document given another layout
    // needs install again.
    auto *handler = new PreviewImageObject(doc);
    doc->documentLayout()->registerHandler(kPreviewImageObject, handler);
}

} // namespace brevane
