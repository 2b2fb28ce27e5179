#pragma once

#include <QStringList>

class QWidget;

namespace brevane {

class MainWindow;

/// Hidden options for looking at the application (screenshots, manual checks):
///   --kit-gallery          show the widget kit's gallery instead of the notes
///   --open-note ID         open a note once the data is ready ("welcome": the pinned welcome note)
///   --editor-mode N        editor mode of the opened note (0 editor, 1 preview, 2 side by side)
///   --open-route ROUTE     open a route once the data is ready ("/setting")
///   --start-service        start the service panel once the data is ready
///   --attachments A,B      attachment names given to the opened note (no files are written)
///   --attachment-panel     open the attachment panel of the opened note
///   --look-interfaces L    list these interface addresses instead of the machine's
///                          (interfaces separated by ";", addresses by ",")
struct LookOptions {
    bool kitGallery = false;
    QString openNote;
    int editorMode = -1;
    QString openRoute;
    bool startService = false;
    QString interfaces;
    QStringList attachments;
    bool attachmentPanel = false;
};

/// Reads the hidden options from the command line; unknown arguments are ignored.
LookOptions parseLookOptions(const QStringList &arguments);

/// Applies openNote and editorMode to the window's data state once it is ready.
void applyLookOptions(MainWindow &window, const LookOptions &options);

/// A top-level window showing the kit gallery.
QWidget *makeKitGalleryWindow();

} // namespace brevane
