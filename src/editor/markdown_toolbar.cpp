/*
 * Builds a horizontally scrolling row of Markdown buttons from a static item table and turns their
 * clicks into edits of the source field. A plain entry becomes a button that runs trigger, while a
 * group entry becomes a two-page stack whose sub-buttons come from the same makeButton and so end
 * in trigger too. The wrap, link and image paths meet in toggleWrapSelection, which applies the
 * result of toggleWrap through the controller. The horizontal scroll bar alone holds the scroll
 * position: the wheel and the edge fades set its value, and its signals drive updateFades.
 */
#include "editor/markdown_toolbar.h"

#include "editor/highlight_controller.h"
#include "editor/toolbar_edit.h"
#include "data/translations.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace brevane {

namespace {

constexpr QRgb kLabelColor = 0xDD000000;
constexpr QRgb kCloseColor = 0xFFF44336;
constexpr int kFadeMs = 300;

// The action stays at its default, Wrap, so trigger sends these items to toggleWrapSelection.
ToolbarItem wrapItem(QString key, std::optional<Glyph> glyph, QString prefix, QString suffix, QString text = {})
{
    ToolbarItem item;
    item.key = std::move(key);
    item.glyph = glyph;
    item.text = std::move(text);
    item.prefix = std::move(prefix);
    item.suffix = std::move(suffix);
    return item;
}

ToolbarItem actionItem(QString key, Glyph glyph, ToolbarItem::Action action)
{
    ToolbarItem item;
    item.key = std::move(key);
    item.glyph = glyph;
    item.action = action;
    return item;
}

ToolbarItem groupItem(QString key, Glyph glyph, std::vector<ToolbarItem> subItems)
{
    ToolbarItem item = actionItem(std::move(key), glyph, ToolbarItem::Action::Group);
    item.subItems = std::move(subItems);
    return item;
}

// fromRgba keeps the alpha that QColor's plain QRgb constructor would drop: 0xDD000000 becomes
// rgba(0,0,0,221).
QString colorCss(QRgb argb)
{
    const QColor c = QColor::fromRgba(argb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// A flat button showing a glyph (or a bold text) in the label colour.
QToolButton *labelButton(const QString &key, const std::optional<Glyph> &glyph, const QString &text, QRgb color,
                         double inset, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(key);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An icon button's tap target: 48 wide, or the label with its insets when that is wider.
    const auto fitWidth = [button, inset] {
        // Measures the current font and text, so fitWidth must run after both are set. Where
        // px(48) is 48 and the inset 8, a label 30 wide gets 48 and one 40 wide gets 56.
        const int label = QFontMetrics(button->font()).horizontalAdvance(button->text());
        button->setFixedWidth(std::max(px(48), label + 2 * int(std::ceil(inset))));
    };
    if (glyph) {
        button->setFont(iconFont(glyph->font, scaled(14)));
        button->setText(glyphText(*glyph));
    } else {
        button->setFont(textFont(scaled(14), 900));
        button->setText(text);
    }
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none; padding: %2px; }")
                              .arg(colorCss(color))
                              .arg(qRound(inset)));
    fitWidth();
    return button;
}

} // namespace

// Built on the first call and shared from then on; table order is button order. The keys checkbox
// and uncheckbox each occur in two groups, so a sub-item's key identifies it only within its
// group.
const std::vector<ToolbarItem> &markdownToolbarItems()
{
    using A = ToolbarItem::Action;
    static const std::vector<ToolbarItem> items = {
        wrapItem(QStringLiteral("toolbar_bold_action"), icons::faBold, QStringLiteral("**"), QStringLiteral("**")),
        wrapItem(QStringLiteral("toolbar_italic_action"), icons::faItalic, QStringLiteral("*"), QStringLiteral("*")),
        wrapItem(QStringLiteral("toolbar_strikethrough_action"), icons::faStrikethrough, QStringLiteral("~~"),
                 QStringLiteral("~~")),
        groupItem(QStringLiteral("toolbar_heading_action"), icons::faHeading,
                  {wrapItem(QStringLiteral("h1"), std::nullopt, QStringLiteral("# "), QString(), QStringLiteral("H1")),
                   wrapItem(QStringLiteral("h2"), std::nullopt, QStringLiteral("## "), QString(), QStringLiteral("H2")),
                   wrapItem(QStringLiteral("h3"), std::nullopt, QStringLiteral("### "), QString(), QStringLiteral("H3"))}),
        groupItem(QStringLiteral("toolbar_unorder_list_action"), icons::faListUl,
                  {wrapItem(QStringLiteral("checkbox"), icons::faListUl, QStringLiteral("* "), QString()),
                   wrapItem(QStringLiteral("uncheckbox"), icons::faListOl, QStringLiteral("1. "), QString())}),
        groupItem(QStringLiteral("toolbar_checkbox_list_action"), icons::faTasks,
                  {wrapItem(QStringLiteral("checkbox"), icons::faCheckSquare, QStringLiteral("- [x] "), QString()),
                   wrapItem(QStringLiteral("uncheckbox"), icons::faSquareRegular, QStringLiteral("- [ ] "), QString())}),
        actionItem(QStringLiteral("toolbar_link_action"), icons::faLink, A::Link),
        actionItem(QStringLiteral("toolbar_file_action"), icons::faFileImageRegular, A::Image),
        wrapItem(QStringLiteral("toolbar_blockquote_action"), icons::faQuoteLeft, QStringLiteral("> "), QString()),
        wrapItem(QStringLiteral("toolbar_code_action"), icons::faCode, QStringLiteral("```\n"), QStringLiteral("\n```")),
        wrapItem(QStringLiteral("toolbar_line_action"), icons::faRulerHorizontal, QStringLiteral("\n___\n"), QString()),
    };
    return items;
}

// Page 0 is the collapsed button and page 1 the sub-items; isExpanded and setExpanded rely on that
// order. makeButton is called only during construction and is not stored, so it may refer to a
// temporary.
ToolbarGroup::ToolbarGroup(const ToolbarItem &item,
                           const std::function<QWidget *(const ToolbarItem &, QWidget *)> &makeButton, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(item.key);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    QToolButton *collapsed = labelButton(item.key + QStringLiteral("_toggle"), item.glyph, item.text, kLabelColor,
                                         scaled(8), this);
    connect(collapsed, &QToolButton::clicked, this, [this] { setExpanded(true); });
    m_stack->addWidget(collapsed);

    auto *expanded = new QWidget(this);
    expanded->setObjectName(QStringLiteral("list_button"));
    expanded->setAttribute(Qt::WA_StyledBackground);
    expanded->setStyleSheet(QStringLiteral("#list_button { background: white; }"));
    auto *row = new QHBoxLayout(expanded);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const ToolbarItem &sub : item.subItems)
        row->addWidget(makeButton(sub, expanded));
    QToolButton *close = labelButton(QStringLiteral("list_button_close"), icons::faTimesCircle, QString(), kCloseColor,
                                     scaled(8), expanded);
    connect(close, &QToolButton::clicked, this, [this] { setExpanded(false); });
    row->addWidget(close);
    m_stack->addWidget(expanded);
    // A stacked layout sizes itself to its largest page but counts an Ignored page as zero.
    // Without this the collapsed group would be as wide as its hidden sub-items.
    expanded->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

bool ToolbarGroup::isExpanded() const
{
    return m_stack->currentIndex() == 1;
}

void ToolbarGroup::setExpanded(bool expanded)
{
    if (expanded == isExpanded())
        return;
    m_stack->setCurrentIndex(expanded ? 1 : 0);
    // Only the shown view takes room in the row.
    for (int i = 0; i < m_stack->count(); ++i)
        m_stack->widget(i)->setSizePolicy(i == m_stack->currentIndex() ? QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed)
                                                                        : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    QWidget *shown = m_stack->currentWidget();
    // Only the incoming page fades; the other vanishes at once with the switch. Installing an
    // effect deletes the page's previous one, and the animation is a child of its effect, so a
    // page shown again within the 300 ms drops its old fade and starts anew.
    auto *effect = new QGraphicsOpacityEffect(shown);
    shown->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(kFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, shown, [shown] { shown->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    updateGeometry();
}

MarkdownToolbar::MarkdownToolbar(ToolbarTarget target, InsertFileHandler insertFile, QWidget *parent)
    : QFrame(parent), m_target(std::move(target)), m_insertFile(std::move(insertFile))
{
    setObjectName(QStringLiteral("zmarkdowntoolbar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#zmarkdowntoolbar { background: white; border-radius: %1px; }").arg(scaled(4)));
    setFixedHeight(px(36));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new ToolbarScrollArea(this);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    // A click on a button would otherwise give the scroll area the focus and take it from the field.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *rowWidget = new QWidget(scroll);
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const ToolbarItem &item : markdownToolbarItems())
        row->addWidget(makeButton(item, rowWidget));
    row->addStretch(1);
    scroll->setWidget(rowWidget);
    outer->addWidget(scroll);

    // The fades are children of the toolbar, outside its layout and the scroll area, so they stay
    // at the ends while the row moves beneath them. updateFades places them by hand.
    m_leftFade = new ToolbarEdgeFade(Qt::LeftEdge, this);
    m_rightFade = new ToolbarEdgeFade(Qt::RightEdge, this);
    QScrollBar *bar = scroll->horizontalScrollBar();
    for (ToolbarEdgeFade *fade : {m_leftFade, m_rightFade})
        connect(fade, &ToolbarEdgeFade::clicked, this, [bar, fade] {
            // Half a visible page for each click: a page step of 300 moves the row by 150. The
            // scroll bar clamps the result to its range.
            const int step = std::max(bar->pageStep() / 2, 1);
            bar->setValue(bar->value() + (fade->edge() == Qt::LeftEdge ? -step : step));
        });
    connect(bar, &QScrollBar::rangeChanged, this, &MarkdownToolbar::updateFades);
    connect(bar, &QScrollBar::valueChanged, this, &MarkdownToolbar::updateFades);
    updateFades();
}

void MarkdownToolbar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    updateFades();
}

void MarkdownToolbar::updateFades()
{
    // Null until the constructor has made the fades, and a resize may be handled before that.
    if (!m_leftFade)
        return;
    const QScrollBar *bar = m_scroll->horizontalScrollBar();
    // At most a third of the width, so the two fades never meet: where px(40) is 40, a toolbar 90
    // wide gets fades of 30 and keeps 30 clear between them.
    const int w = std::min(px(40), width() / 3);
    m_leftFade->setGeometry(0, 0, w, height());
    m_rightFade->setGeometry(width() - w, 0, w, height());
    // With a range of 0 to 200, value 0 shows only the right fade, 80 both and 200 only the left.
    // When the row fits, minimum equals maximum and both are hidden.
    m_leftFade->setVisible(bar->value() > bar->minimum());
    m_rightFade->setVisible(bar->value() < bar->maximum());
    m_leftFade->raise();
    m_rightFade->raise();
}

void ToolbarScrollArea::wheelEvent(QWheelEvent *event)
{
    // Whichever way the wheel or the swipe goes, the row moves sideways.
    QScrollBar *bar = horizontalScrollBar();
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    int delta = 0;
    // Pixel deltas are used as they come when the event has them; otherwise an angle of 120, one
    // notch of a usual wheel, becomes px(40). The axis with the larger movement wins, and a tie
    // goes to the vertical one.
    if (!pixels.isNull())
        delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
    else
        delta = (std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y()) * px(40) / 120;
    if (delta == 0 || bar->maximum() == bar->minimum()) {
        event->ignore();
        return;
    }
    // A positive delta moves left. At either end the value is clamped but the event is still
    // accepted, so the parent does not start scrolling.
    bar->setValue(bar->value() - delta);
    event->accept();
}

ToolbarEdgeFade::ToolbarEdgeFade(Qt::Edge edge, QWidget *parent) : QWidget(parent), m_edge(edge)
{
    setObjectName(edge == Qt::LeftEdge ? QStringLiteral("toolbar_fade_left") : QStringLiteral("toolbar_fade_right"));
    setCursor(Qt::PointingHandCursor);
    hide();
}

void ToolbarEdgeFade::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool left = m_edge == Qt::LeftEdge;
    QLinearGradient fade(left ? QPointF(width(), 0) : QPointF(0, 0), left ? QPointF(0, 0) : QPointF(width(), 0));
    fade.setColorAt(0, QColor(255, 255, 255, 0));
    fade.setColorAt(0.55, QColor(255, 255, 255, 235));
    fade.setColorAt(1, Qt::white);
    painter.fillRect(rect(), fade);
    const double glyph = scaled(14);
    // The arrow sits at the outer end, where the fade is nearly opaque. With a width of 40 and
    // unscaled sizes, the right arrow spans 22 to 40 and the 0.55 stop also falls at 22.
    const QRectF arrow(left ? 0 : width() - glyph - scaled(4), 0, glyph + scaled(4), height());
    paintGlyph(painter, arrow, left ? icons::arrowBackIos : icons::arrowForwardIos, glyph * 0.8,
               QColor::fromRgba(kLabelColor));
}

void ToolbarEdgeFade::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    emit clicked();
}

QWidget *MarkdownToolbar::makeButton(const ToolbarItem &item, QWidget *parent)
{
    if (item.action == ToolbarItem::Action::Group)
        return new ToolbarGroup(
            item, [this](const ToolbarItem &sub, QWidget *p) { return makeButton(sub, p); }, parent);
    QToolButton *button = labelButton(item.key, item.glyph, item.text, kLabelColor, scaled(8), parent);
    // The item is captured by value because the click comes after the reference passed in may have
    // ended.
    connect(button, &QToolButton::clicked, this, [this, item] { trigger(item); });
    return button;
}

void MarkdownToolbar::trigger(const ToolbarItem &item)
{
    switch (item.action) {
    case ToolbarItem::Action::Wrap:
        toggleWrapSelection(item.prefix, item.suffix);
        break;
    case ToolbarItem::Action::Link:
        onLinkAction();
        break;
    case ToolbarItem::Action::Image:
        // The returned task is dropped: a QCoro task starts at once and runs on by itself after
        // its first suspension, so trigger may return before anything is inserted.
        onImageAction();
        break;
    case ToolbarItem::Action::Group:
        // A click on the group's own button does not come through here; it calls setExpanded
        // directly.
        if (auto *group = findChild<ToolbarGroup *>(item.key))
            group->setExpanded(true);
        break;
    }
}

void MarkdownToolbar::toggleWrapSelection(const QString &prefix, const QString &suffix)
{
    MarkdownHighlightController *controller = m_target.controller;
    if (!controller || !controller->textEdit())
        return;
    QPlainTextEdit *edit = controller->textEdit();
    if (!edit->hasFocus()) {
        if (m_target.refresh)
            m_target.refresh();
        edit->setFocus();
    }
    // Read only now, since the refresh and the focus change above may affect the selection. Base
    // and extent are passed on as they are, not sorted.
    const TextSelection sel = controller->selection();
    controller->applyEdit(toggleWrap(controller->text(), sel.base, sel.extent, prefix, suffix));
}

void MarkdownToolbar::onLinkAction()
{
    if (!m_target.controller)
        return;
    // A selected x gives [链接描述](x). With no selection the placeholder address is part of the
    // prefix, so the caret gets the whole template [链接描述](链接地址).
    if (!m_target.controller->selection().isCollapsed())
        toggleWrapSelection(QStringLiteral("[链接描述]("), QStringLiteral(")"));
    else
        toggleWrapSelection(QStringLiteral("[链接描述](链接地址"), QStringLiteral(")"));
}

QCoro::Task<> MarkdownToolbar::onImageAction()
{
    if (!m_target.controller)
        co_return;
    if (!m_target.controller->selection().isCollapsed()) {
        toggleWrapSelection(QStringLiteral("![图片描述]("), QStringLiteral(")"));
        co_return;
    }
    if (!m_insertFile)
        co_return;
    // The toolbar may be destroyed while the handler is suspended, so its members are touched
    // after the wait only once self has been checked.
    QPointer<MarkdownToolbar> self(this);
    // The handler's captures must outlive its suspended call, also when the toolbar goes.
    const InsertFileHandler handler = m_insertFile;
    std::optional<InsertedFile> file;
    try {
        file = co_await handler();
    } catch (const std::exception &) {
        if (self)
            showToast(uiText(QStringLiteral("插入文件失败")), self);
        co_return;
    }
    if (!self || !file)
        co_return;
    // A file named a.png and stored as 7.png gives ![a.png](7.png). The call reads the
    // controller's selection afresh, so the image goes where the caret stands when the handler
    // finishes.
    toggleWrapSelection(QStringLiteral("![") + file->name + QStringLiteral("](") + file->storedName, QStringLiteral(")"));
}

} // namespace brevane
