#include "ui/kit/fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>

namespace brevane {

QStringList appFontFiles() {
    return {QStringLiteral("NotoSansCJK-Regular.ttc"), QStringLiteral("NotoSansCJK-Bold.ttc"),
            QStringLiteral("MaterialIcons-Regular.ttf"), QStringLiteral("fa-solid-900.ttf"),
            QStringLiteral("fa-regular-400.ttf"), QStringLiteral("fa-brands-400.ttf"),
            QStringLiteral("Roboto-Regular.ttf")};
}

QStringList optionalAppFontFiles() { return {QStringLiteral("NotoSansCJK-Medium.ttc")}; }

QString appFontDir() {
    const QString fromEnv = qEnvironmentVariable("BREVANE_FONT_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/fonts");
    if (QFile::exists(beside + QStringLiteral("/MaterialIcons-Regular.ttf")))
        return beside;
    return QStringLiteral(BREVANE_FONT_DIR);
}

namespace {

// The style each bundled text-font collection gives the text family.
QString textFontStyle(const QString &file) {
    if (file == QLatin1String("NotoSansCJK-Regular.ttc"))
        return QStringLiteral("Regular");
    if (file == QLatin1String("NotoSansCJK-Bold.ttc"))
        return QStringLiteral("Bold");
    if (file == QLatin1String("NotoSansCJK-Medium.ttc"))
        return QStringLiteral("Medium");
    return QString();
}

// Reading a CJK collection takes tens of milliseconds at start-up; where the system already offers
// the text family in that style (the same package the bundled copies come from), it is not added twice.
bool systemHasTextFontStyle(const QString &file) {
    const QString style = textFontStyle(file);
    return !style.isEmpty() && QFontDatabase::styles(QString::fromLatin1(kTextFontFamily)).contains(style);
}

} // namespace

QStringList loadAppFonts() {
    static QStringList failed;
    static bool loaded = false;
    if (loaded)
        return failed;
    loaded = true;
    const QDir dir(appFontDir());
    for (const QString &file : appFontFiles()) {
        if (systemHasTextFontStyle(file))
            continue;
        if (QFontDatabase::addApplicationFont(dir.filePath(file)) < 0)
            failed << file;
    }
    for (const QString &file : optionalAppFontFiles()) {
        if (!systemHasTextFontStyle(file) && QFile::exists(dir.filePath(file)))
            QFontDatabase::addApplicationFont(dir.filePath(file));
    }
    return failed;
}

} // namespace brevane
