#include "service/views/remote_views.h"

#include "service/views/connect_screen.h"
#include "service/views/connection_banner.h"
#include "service/views/login_page.h"
#include "service/views/service_button.h"
#include "ui/shell/routes.h"
#include "ui/shell/shell_layers.h"
#include "workspace/workspace_seams.h"

namespace brevane {

void registerRemoteViews() {
    setPageFactory(kLoginRoute, [](const QVariantMap &) -> QWidget * { return new LoginPage; });

    // Other parts fill the other members: only these are replaced.
    ShellLayerFactories layers = shellLayerFactories();
    layers.connectionBanner = [](AppDataState &state) -> QWidget * { return new ConnectionBanner(state); };
    setShellLayerFactories(std::move(layers));

    WorkspaceSeams seams = workspaceSeams();
    seams.serviceButton = [](AppDataState &state) -> QWidget * { return new ServiceButton(state); };
    seams.showConnectScreen = [](QWidget *context) { showConnectScreen(context); };
    setWorkspaceSeams(std::move(seams));
}

} // namespace brevane
