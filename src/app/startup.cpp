#include "app/startup.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMainWindow>

#include "ui/kit/fonts.h"

namespace brevane {

int runApplication(QApplication &app) {
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("com.brevane.note"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QGuiApplication::setApplicationDisplayName(QString());
    loadAppFonts();
    app.setFont(QFont(QString::fromLatin1(kTextFontFamily)));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Brevane笔记"));
    window.setMinimumSize(750, 600);
    window.resize(1080, 800);
    auto *placeholder = new QLabel(QStringLiteral("Brevane笔记"));
    placeholder->setAlignment(Qt::AlignCenter);
    QFont big = placeholder->font();
    big.setPixelSize(32);
    placeholder->setFont(big);
    window.setCentralWidget(placeholder);
    window.show();
    return app.exec();
}

} // namespace brevane
