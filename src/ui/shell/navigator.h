#pragma once

#include "data/app_data_state.h"

// A stack of pages filling one area. Only the top page is shown; the pages below stay alive, so
// going back returns to them as they were. Animated changes cross-fade from a snapshot of the
// page that leaves.

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

namespace brevane {

class NavigationService;

/// One navigation stack: the window's root navigator or the content navigator of the home split.
class Navigator : public QWidget {
    Q_OBJECT
public:
    /// Which stack a navigator is.
    enum class Role { Root, Content };

    /// Duration of a page transition in milliseconds.
    static constexpr int kTransitionMs = 300;

    /// A navigator over the data state its pages read. It becomes the current navigator of its role
    /// in the NavigationService until it is retired or destroyed.
    Navigator(Role role, AppDataState &state, QWidget *parent = nullptr);
    ~Navigator() override;

    Role role() const { return m_role; }
    /// True for the content navigator (its routes come from the nested route generator).
    bool isNested() const { return m_role == Role::Content; }
    AppDataState &state() const { return *m_state; }

    /// Pushes the generated route of name on top of the stack.
    void pushNamed(const QString &name, const QVariantMap &arguments = {});
    /// Pushes the generated route of name and removes every route below it.
    void pushNamedReplacingAll(const QString &name, const QVariantMap &arguments = {});

    /// Pushes a page (owned by the navigator from then on).
    void push(QWidget *page, bool animate);
    /// Pushes a page and removes every route below it.
    void pushReplacingAll(QWidget *page, bool animate);
    /// Removes the top route; false (and nothing happens) when it is the only one.
    bool pop();

    /// Number of routes on the stack.
    int depth() const { return int(m_entries.size()); }
    bool canPop() const { return depth() > 1; }
    /// The page of the top route, or nullptr.
    QWidget *topPage() const;
    /// Pages bottom first.
    QList<QWidget *> pages() const;
    /// True when widget lies in the first route of its navigator.
    static bool isFirstRoute(const QWidget *widget);
    /// Whether the top route asked for a transition when it was pushed.
    bool topRouteAnimated() const;
    /// True while a transition is drawn.
    bool isTransitioning() const { return !m_overlay.isNull(); }

    /// Stops being the current navigator of its role (the subtree it belongs to is going away).
    void retire();
    bool isRetired() const { return m_retired; }
    /// Retires subtree when it is a navigator and every navigator inside it.
    static void retireWithin(QWidget *subtree);

    /// The nearest navigator holding widget.
    static Navigator *of(const QWidget *widget);

signals:
    /// The stack changed.
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> page;
        bool animated = false;
    };

    void place(QWidget *page, bool animate, bool replaceAll);
    void showTop(bool animate, const QPixmap &leaving);
    void dropPage(QWidget *page);

    Role m_role;
    QPointer<AppDataState> m_state;
    QList<Entry> m_entries;
    QPointer<QWidget> m_overlay;
    bool m_retired = false;
};

class IconActionButton;

/// A back button that pops the navigator holding it; hidden until its owner shows it.
IconActionButton *navigatorBackButton();

} // namespace brevane
