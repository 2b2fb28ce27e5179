#include "service/views/service_button.h"

#include "data/api_client.h"
#include "data/app_data_state.h"
#include "data/run_detached.h"
#include "data/translations.h"
#include "service/restart.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/shell/shell_layers.h"

namespace brevane {

namespace {
constexpr Glyph kServiceGlyph = icons::phonelink;
constexpr Glyph kDisconnectGlyph = icons::settingsEthernet;
} // namespace

ServiceButton::ServiceButton(AppDataState &state, QWidget *parent)
    : IconActionButton(kServiceGlyph, QColor(), {}, parent), m_state(&state), m_remote(isRemoteMode()) {
    setObjectName(QStringLiteral("serviceButton"));
    setCursor(Qt::PointingHandCursor);
    if (m_remote) {
        setGlyph(kDisconnectGlyph);
        setColor(brandColor());
    }
    setOnTap([this] { onTap(); });
}

QColor ServiceButton::stateColor(bool running, bool failed) {
    if (!running)
        return QColor();
    return failed ? dangerColor() : brandColor();
}

void ServiceButton::showEvent(QShowEvent *event) {
    IconActionButton::showEvent(event);
    followPanel();
}

void ServiceButton::followPanel() {
    if (m_remote || m_panel)
        return;
    m_panel = servicePanelOf(this);
    if (m_panel)
        connect(m_panel, &ServicePanelView::serviceStateChanged, this, &ServiceButton::refresh);
    refresh();
}

void ServiceButton::refresh() {
    if (!m_remote)
        setColor(m_panel ? stateColor(m_panel->running(), m_panel->failed()) : QColor());
}

void ServiceButton::onTap() {
    if (m_remote) {
        QPointer<ServiceButton> self(this);
        std::function<void()> onConfirm = [self] {
            if (self && self->m_state)
                runDetached(self->m_state->disconnectRemote([self](const QString &address) {
                    if (self)
                        restartFrom(self, address);
                }));
        };
        const QString message = uiText(QStringLiteral("断开当前链接?"));
        openAppDialog([message, onConfirm](AppDialogRoute *) { return messagePanel(message, onConfirm); }, this);
        return;
    }
    // Permission to run a service is always granted on this platform.
    followPanel();
    if (m_panel)
        m_panel->startServicePanel(this);
    else
        showToast(uiText(QStringLiteral("Brevane互联暂不可用")), this);
}

} // namespace brevane
