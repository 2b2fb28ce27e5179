#include "app/look_options.h"

#include "app/main_window.h"
#include "data/app_data_state.h"
#include "data/records.h"
#include "ui/kit/gallery.h"
#include "ui/shell/navigation_service.h"

#include <QPointer>
#include <QScrollArea>

namespace brevane {

LookOptions parseLookOptions(const QStringList &arguments) {
    LookOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        if (arg == QLatin1String("--kit-gallery"))
            options.kitGallery = true;
        else if (arg == QLatin1String("--open-note") && hasValue)
            options.openNote = arguments.at(++i);
        else if (arg == QLatin1String("--editor-mode") && hasValue)
            options.editorMode = arguments.at(++i).toInt();
    }
    return options;
}

namespace {

QString resolveNoteId(const AppDataState &state, const QString &wanted) {
    if (wanted != QLatin1String("welcome"))
        return wanted;
    for (const auto &note : state.notes())
        if (note->onTop)
            return note->id;
    return state.notes().isEmpty() ? QString() : state.notes().first()->id;
}

} // namespace

void applyLookOptions(MainWindow &window, const LookOptions &options) {
    if (options.openNote.isEmpty() && options.editorMode < 0)
        return;
    AppDataState *state = window.state();
    if (!state)
        return;
    QPointer<AppDataState> guard(state);
    auto apply = [guard, options] {
        if (options.editorMode >= 0)
            guard->setEditorMode(options.editorMode);
        const QString id = resolveNoteId(*guard, options.openNote);
        if (!id.isEmpty())
            NavigationService::instance().navigateTo(QStringLiteral("/note"),
                                                     {{QStringLiteral("id"), id}, {QStringLiteral("animate"), false}});
    };
    if (state->ready()) {
        apply();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(state, &AppDataState::changed, state, [guard, apply, connection] {
        if (!guard || !guard->ready())
            return;
        // Before applying: applying changes the state, which would land here again.
        QObject::disconnect(*connection);
        apply();
    });
}

QWidget *makeKitGalleryWindow() {
    auto *scroll = new QScrollArea;
    scroll->setWindowTitle(QStringLiteral("Brevane笔记"));
    scroll->setWidgetResizable(true);
    scroll->setWidget(new KitGallery);
    scroll->resize(1080, 800);
    return scroll;
}

} // namespace brevane
