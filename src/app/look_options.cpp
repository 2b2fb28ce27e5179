/*
 * Turns hidden command-line options into actions on a running window. Parsing only records what
 * was asked for; applying happens later, because notes can be looked up only once the data state
 * is ready. If it is not ready yet, a one-time listener on its change signal does the work. The
 * interface list is the exception and is installed at once, as it needs no data.
 */
#include "app/look_options.h"

#include "app/main_window.h"
#include "data/app_data_state.h"
#include "data/records.h"
#include "data/run_detached.h"
#include "ui/kit/gallery.h"
#include "service/addresses.h"
#include "service/views/service_panel.h"
#include "ui/shell/navigation_service.h"
#include "ui/shell/root_page.h"
#include "workspace/attachment_panel.h"

#include <QPointer>
#include <QScrollArea>
#include <QTimer>

namespace brevane {

LookOptions parseLookOptions(const QStringList &arguments) {
    LookOptions options;
    // Starts at 1 to skip the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // An option that lacks its value at the end of the line matches no branch and is ignored.
        // Otherwise the next argument is taken as it is: "--open-note --kit-gallery" asks for a
        // note with the id "--kit-gallery".
        const bool hasValue = i + 1 < arguments.size();
        if (arg == QLatin1String("--kit-gallery"))
            options.kitGallery = true;
        else if (arg == QLatin1String("--open-note") && hasValue)
            options.openNote = arguments.at(++i);
        else if (arg == QLatin1String("--editor-mode") && hasValue)
            options.editorMode = arguments.at(++i).toInt();
        else if (arg == QLatin1String("--open-route") && hasValue)
            options.openRoute = arguments.at(++i);
        else if (arg == QLatin1String("--start-service"))
            options.startService = true;
        else if (arg == QLatin1String("--attachments") && hasValue)
            options.attachments = arguments.at(++i).split(u',', Qt::SkipEmptyParts);
        else if (arg == QLatin1String("--attachment-panel"))
            options.attachmentPanel = true;
        else if (arg == QLatin1String("--look-interfaces") && hasValue)
            options.interfaces = arguments.at(++i);
    }
    return options;
}

namespace {

// Ids pass through unchecked; "welcome" becomes the first pinned note, or the first note when none
// is pinned. With no notes the result is empty, and the caller then opens nothing.
QString resolveNoteId(const AppDataState &state, const QString &wanted) {
    if (wanted != QLatin1String("welcome"))
        return wanted;
    for (const auto &note : state.notes())
        if (note->onTop)
            return note->id;
    return state.notes().isEmpty() ? QString() : state.notes().first()->id;
}

} // namespace

void applyLookOptions(MainWindow &mainWindow, const LookOptions &options) {
    if (!options.interfaces.isEmpty()) {
        QList<InterfaceAddresses> interfaces;
        // "A,B;C" gives two interfaces, with two addresses and one. Empty addresses are dropped,
        // but an empty group stays as an interface without addresses.
        for (const QString &group : options.interfaces.split(QLatin1Char(';'))) {
            InterfaceAddresses addresses;
            for (const QString &text : group.split(QLatin1Char(','), Qt::SkipEmptyParts))
                addresses.append(QHostAddress(text.trimmed()));
            interfaces.append(addresses);
        }
        setInterfaceLister([interfaces] { return interfaces; });
    }
    // The attachment options do not count here, since they act only on a note opened through
    // openNote.
    if (options.openNote.isEmpty() && options.editorMode < 0 && options.openRoute.isEmpty() && !options.startService)
        return;
    AppDataState *state = mainWindow.state();
    if (!state)
        return;
    // The work may run long after this function returns, from a signal or a timer, so it holds
    // pointers that turn null when their object is destroyed.
    QPointer<AppDataState> guard(state);
    QPointer<MainWindow> window(&mainWindow);
    auto apply = [guard, options, window] {
        if (options.editorMode >= 0)
            guard->setEditorMode(options.editorMode);
        if (!options.openRoute.isEmpty())
            NavigationService::instance().navigateTo(options.openRoute, {{QStringLiteral("animate"), false}});
        // The state is the timer's context object, so the call is dropped if the state goes first;
        // the window can go separately and is checked inside.
        if (options.startService)
            QTimer::singleShot(300, guard, [guard, window] {
                if (RootPage *root = guard && window ? window->findChild<RootPage *>() : nullptr)
                    runDetached(ServicePanelScope::of(root)->startServicePanel(root));
            });
        const QString id = options.openNote.isEmpty() ? QString() : resolveNoteId(*guard, options.openNote);
        if (id.isEmpty())
            return;
        // Set before the navigation, so the note already has its attachments when its page is
        // opened.
        if (const auto note = guard->findNote(id); note && !options.attachments.isEmpty())
            guard->setNoteAttachments(note, options.attachments);
        NavigationService::instance().navigateTo(QStringLiteral("/note"),
                                                 {{QStringLiteral("id"), id}, {QStringLiteral("animate"), false}});
        if (options.attachmentPanel)
            QTimer::singleShot(300, guard, [guard, window, id] {
                if (guard && window)
                    openAttachmentPanel(window, *guard, id);
            });
    };
    if (state->ready()) {
        apply();
        return;
    }
    // The slot has to disconnect itself, but its handle exists only once connect has returned.
    // Both share this object, so the slot sees the handle assigned afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(state, &AppDataState::changed, state, [guard, apply, connection] {
        if (!guard || !guard->ready())
            return;
        // Before applying: applying changes the state, which would land here again.
        QObject::disconnect(*connection);
        apply();
    });
}

// The window has no parent, so the caller owns it; the scroll area owns the gallery.
QWidget *makeKitGalleryWindow() {
    auto *scroll = new QScrollArea;
    scroll->setWindowTitle(QStringLiteral("Brevane笔记"));
    scroll->setWidgetResizable(true);
    scroll->setWidget(new KitGallery);
    scroll->resize(1080, 800);
    return scroll;
}

} // namespace brevane
