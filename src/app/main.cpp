/*
 * Creates the application object and returns runApplication's result as exit status.
 */
#include "app/guarded_application.h"
#include "app/startup.h"

int main(int argc, char **argv) {
    brevane::GuardedApplication app(argc, argv);
    return brevane::runApplication(app);
}
