#pragma once

// Route names, the page factories that other layers plug in, route arguments and the route
// generator shared by the root and the content navigator.

#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>

namespace brevane {

class AppDataState;

inline const QString kHomeRoute = QStringLiteral("/");
inline const QString kNoteRoute = QStringLiteral("/note");
inline const QString kSettingRoute = QStringLiteral("/setting");
inline const QString kLoginRoute = QStringLiteral("/login");

/// Builds the page of a route from its arguments (the note page reads "id").
using PageFactory = std::function<QWidget *(const QVariantMap &arguments)>;

/// Sets the page of kNoteRoute, kSettingRoute or kLoginRoute; an empty factory restores the placeholder.
void setPageFactory(const QString &route, PageFactory factory);

/// True for the names that give a page in either navigator ("/note" and "/setting").
bool routeHasPage(const QString &route);

/// The page of "/note", "/setting" or "/login" built by its factory, or its placeholder; nullptr for
/// any other name.
QWidget *buildRoutePage(const QString &route, const QVariantMap &arguments);

/// Places the route arguments on a route's page.
void setRouteArguments(QWidget *page, const QVariantMap &arguments);

/// The arguments of the route that holds widget (the nearest page carrying them); an empty map when none.
QVariantMap routeArguments(const QWidget *widget);

/// The "animate" argument: true unless it is given as false.
bool routeAnimates(const QVariantMap &arguments);

/// A plain page standing in for a page that another part of the application provides.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(QString route, QVariantMap arguments, QWidget *parent = nullptr);

    const QString &route() const { return m_route; }
    const QVariantMap &arguments() const { return m_arguments; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_route;
    QVariantMap m_arguments;
};

/// A route ready to be pushed: its page and whether it enters with a transition.
struct GeneratedRoute {
    QWidget *page = nullptr;
    bool animate = true;
};

/// The route for a name. Nested (the content navigator): the page of the name, else the note page
/// without a note, animated unless arguments["animate"] is false. Root: "/login" is the login page
/// without transition or arguments; every other name is a RootPage around its page, or around the
/// HomeScreen when it has none, always animated.
GeneratedRoute generateRoute(const QString &name, const QVariantMap &arguments, bool nested, AppDataState &state);

} // namespace brevane
