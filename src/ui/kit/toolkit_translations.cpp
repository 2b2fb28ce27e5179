/*
 * Swaps Qt's own widget translations for those of another language, with installed() owning the
 * one active translator between calls.
 */
#include "ui/kit/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace brevane {

namespace {

std::unique_ptr<QTranslator> &installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

QString toolkitTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool loadToolkitTranslations(const QString &localeName, const QString &folder) {
    auto translator = std::make_unique<QTranslator>();
    const QString from = folder.isEmpty() ? toolkitTranslationsFolder() : folder;
    // Loading into a fresh object comes first, so a failed load leaves the earlier translator and
    // the default locale as they were.
    if (!translator->load(QLocale(localeName), QStringLiteral("qtbase"), QStringLiteral("_"), from))
        return false;
    if (installed())
        QCoreApplication::removeTranslator(installed().get());
    QCoreApplication::installTranslator(translator.get());
    // The application holds only a raw pointer, so the static owner must keep the object alive.
    // The old one was removed above before it is destroyed here.
    installed() = std::move(translator);
    // Dates and file types in Qt's dialogs follow the default locale.
    QLocale::setDefault(QLocale(localeName));
    return true;
}

QString interfaceLocaleName(bool tableLoaded, const QString &platformLocale) {
    return tableLoaded ? platformLocale : QStringLiteral("zh_CN");
}

} // namespace brevane
