#include "ui/kit/file_picker.h"

#include "data/translations.h"
#include "ui/kit/toast.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QPointer>
#include <QStandardPaths>
#include <QTreeView>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace brevane {

namespace {

FilePicker &replacement() {
    static FilePicker picker;
    return picker;
}

// Reports the dialog's answer once: its result when it finishes, a rejection when it is destroyed
// unanswered (its window closed). Not a child of the dialog, so it outlives it.
class DialogAnswer : public QObject {
    Q_OBJECT
public:
    explicit DialogAnswer(QDialog *dialog) {
        connect(dialog, &QDialog::finished, this, &DialogAnswer::answer);
        connect(dialog, &QObject::destroyed, this, [this] { answer(QDialog::Rejected); });
    }
signals:
    void answered(int result);

private:
    void answer(int result) {
        if (m_answered)
            return;
        m_answered = true;
        emit answered(result);
    }
    bool m_answered = false;
};

std::optional<QByteArray> readWholeFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool canRead(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

QCoro::Task<std::optional<FileEntry>> pickWithDialog(QPointer<QWidget> context, FilePickOptions options) {
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr, options.title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(filePickerStartFolder());
    // Room for the names and the details of the files.
    QSize size(760, 500);
    if (const QScreen *screen = context ? context->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    dialog->resize(size);
    // Qt's own dialog (where the desktop has none): sizes, types and dates shown whole.
    if (auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView")))
        for (int column = 1; column < details->header()->count(); ++column)
            details->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    const auto answer = std::make_unique<DialogAnswer>(dialog.data());
    dialog->open();
    // The dialog is deleted here, after its files were read: one deleted on close would be gone
    // before the queued wake-up reached this point.
    const int result = co_await qCoro(answer.get(), &DialogAnswer::answered);
    if (!dialog)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty())
        co_return std::nullopt;
    const QString path = files.constFirst();
    FileEntry entry;
    bool readable = true;
    if (options.openStream) {
        entry = fileEntryFromPath(path);
        readable = entry.stream != nullptr;
    } else {
        entry.name = fileNameOfPath(path);
        entry.path = path;
        if (options.loadBytes) {
            const std::optional<QByteArray> bytes = co_await QtConcurrent::run(readWholeFile, path);
            readable = bytes.has_value();
            entry.bytes = bytes.value_or(QByteArray());
        } else {
            readable = canRead(path);
        }
    }
    if (!readable) {
        // Stored or imported, it would be an empty file: the user is told and nothing is picked.
        if (context)
            showToast(uiText(QStringLiteral("无法读取所选文件")), context);
        co_return std::nullopt;
    }
    entry.size = QFileInfo(path).size();
    co_return entry;
}

} // namespace

QString filePickerStartFolder() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}

QCoro::Task<std::optional<FileEntry>> pickFile(QWidget *context, FilePickOptions options) {
    if (const FilePicker picker = replacement())
        co_return co_await picker(context, std::move(options));
    auto pick = pickWithDialog(QPointer<QWidget>(context), std::move(options));
    co_return co_await std::move(pick);
}

void setFilePicker(FilePicker picker) { replacement() = std::move(picker); }

} // namespace brevane

#include "file_picker.moc"
