// Test entry for widget layers: a QApplication (offscreen platform) with the application's fonts loaded.
#include <QApplication>
#include <gtest/gtest.h>

#include "ui/kit/fonts.h"

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    brevane::loadAppFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
