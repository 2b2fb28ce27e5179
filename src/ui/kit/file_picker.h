#pragma once

// The one file picker of the application: the desktop's file dialog for one existing file, shown
// window-modal without a nested event loop. Attachments, the editor's file button and the import
// of a backup all pick through it.

#include "data/local_files.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace brevane {

/// What a pick asks for: the dialog's title and the form of the entry handed back.
struct FilePickOptions {
    QString title;
    /// The whole content as bytes (ignored when openStream is set).
    bool loadBytes = true;
    /// A read stream of the file and no bytes.
    bool openStream = false;
};

/// Picks one file: none when cancelled.
using FilePicker = std::function<QCoro::Task<std::optional<FileEntry>>(QWidget *context, FilePickOptions options)>;

/// Opens the file dialog over context's window, titled options.title and starting in
/// filePickerStartFolder(). The entry has the file's name, path and size, and its bytes or a read
/// stream as asked; none when the user cancels or the window goes away meanwhile, and none with
/// the toast "无法读取所选文件" when the picked file cannot be read.
QCoro::Task<std::optional<FileEntry>> pickFile(QWidget *context, FilePickOptions options);

/// The Downloads folder when it exists, else the home folder.
QString filePickerStartFolder();

/// Replaces the dialog (tests); an empty picker restores it.
void setFilePicker(FilePicker picker);

} // namespace brevane
