/*
 * Turns route names into pages for both navigators. generateRoute() chooses between a bare page
 * and a RootPage that builds its content later, and buildRoutePage() takes the page from a
 * process-wide factory table or falls back to a placeholder. Arguments travel as a dynamic
 * property on the page, where descendants find them by walking up their parents.
 */
#include "ui/shell/routes.h"

#include "ui/kit/theme.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/root_page.h"

#include <QHash>
#include <QPainter>

namespace brevane {

namespace {

const char *const kArgumentsProperty = "brevaneRouteArguments";

QHash<QString, PageFactory> &factories() {
    static QHash<QString, PageFactory> table;
    return table;
}

bool isKnownPage(const QString &route) {
    return route == kNoteRoute || route == kSettingRoute || route == kLoginRoute;
}

} // namespace

void setPageFactory(const QString &route, PageFactory factory) {
    if (factory)
        factories().insert(route, std::move(factory));
    else
        factories().remove(route);
}

// Narrower than isKnownPage(): "/login" can be built but does not count here, so a nested
// generateRoute() for it gives the note page.
bool routeHasPage(const QString &route) { return route == kNoteRoute || route == kSettingRoute; }

QWidget *buildRoutePage(const QString &route, const QVariantMap &arguments) {
    if (!isKnownPage(route))
        return nullptr;
    QWidget *page = nullptr;
    if (const auto it = factories().constFind(route); it != factories().constEnd() && *it)
        page = (*it)(arguments);
    // Also reached when a factory returns nullptr, so a known route always yields a page.
    if (!page)
        page = new PlaceholderPage(route, arguments);
    // Set after the factory has returned; code running inside the factory has to use its
    // parameter, not routeArguments().
    setRouteArguments(page, arguments);
    return page;
}

void setRouteArguments(QWidget *page, const QVariantMap &arguments) {
    if (page)
        page->setProperty(kArgumentsProperty, arguments);
}

QVariantMap routeArguments(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kArgumentsProperty);
        // An empty map is still a valid value, so a page without arguments ends the search and
        // hides those of the pages around it.
        if (value.isValid())
            return value.toMap();
    }
    return {};
}

bool routeAnimates(const QVariantMap &arguments) {
    const auto it = arguments.constFind(QStringLiteral("animate"));
    return it == arguments.constEnd() || it->toBool();
}

PlaceholderPage::PlaceholderPage(QString route, QVariantMap arguments, QWidget *parent)
    : QWidget(parent), m_route(std::move(route)), m_arguments(std::move(arguments)) {
    setObjectName(QStringLiteral("placeholder:") + m_route);
    setAutoFillBackground(false);
}

void PlaceholderPage::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), m_route == kNoteRoute ? QColor(Qt::white) : greyShade(0.96));
}

GeneratedRoute generateRoute(const QString &name, const QVariantMap &arguments, bool nested, AppDataState &state) {
    if (nested) {
        QWidget *page = buildRoutePage(routeHasPage(name) ? name : kNoteRoute, arguments);
        return {page, routeAnimates(arguments)};
    }
    if (name == kLoginRoute)
        return {buildRoutePage(kLoginRoute, {}), false};
    const QString pageName = routeHasPage(name) ? name : QString();
    // Runs later, from RootPage::refresh(). The reference to state holds then, because refresh()
    // first checks its guarded pointer to the same object.
    auto *root = new RootPage(state, [pageName, arguments, &state](QWidget *parent) -> QWidget * {
        if (pageName.isEmpty())
            return new HomeScreen(state, parent);
        return buildRoutePage(pageName, arguments);
    });
    // HomeScreen is not handed the arguments, but widgets inside it can reach them here through
    // routeArguments().
    setRouteArguments(root, arguments);
    return {root, true};
}

} // namespace brevane
