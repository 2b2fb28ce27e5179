#pragma once

// Plugs the workspace's views into the shell: the list pane's header, note list, footer and
// category sidebar, the category seams, and the page of the route "/note".

namespace brevane {

/// Sets the list pane parts and the note page factory (call once at start-up, before the first view).
void registerWorkspaceViews();

} // namespace brevane
