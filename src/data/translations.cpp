/*
 * Turns Chinese interface texts into the platform's language through one process-wide hash keyed
 * by the Chinese texts themselves. loadTranslations() looks in the asset manifest for a file
 * matching the locale, parses it and swaps the result in whole; uiText() then looks texts up in
 * it. A text fetched before loading comes back as it was given, so loading belongs before the
 * interface is built. An unreadable manifest throws, while a missing or damaged locale file ends
 * in an empty table and a return value.
 */
#include "data/translations.h"

#include "data/app_exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <optional>

namespace brevane {

namespace {
QHash<QString, QString> &table() {
    static QHash<QString, QString> value;
    return value;
}

// Manifest keys carry this prefix, but assetsFolder already is that folder, so the prefix is cut
// before opening: "assets/locale_en.json" becomes "locale_en.json".
const QString kAssetPrefix = QStringLiteral("assets/");

// The JSON object in a file, or nothing when it cannot be read or parsed as an object.
std::optional<QJsonObject> readJsonObject(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A locale name without its encoding ("zh_CN.UTF-8" → "zh_CN").
QString withoutEncoding(QString name) {
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name;
}
} // namespace

QString uiText(const QString &text) {
    const auto &t = table();
    const auto it = t.constFind(text);
    return it == t.constEnd() ? text : it.value();
}

const QHash<QString, QString> &translationTable() { return table(); }

void setTranslationTable(QHash<QString, QString> value) { table() = std::move(value); }

QString assetDir() {
    const QString env = qEnvironmentVariable("BREVANE_ASSET_DIR");
    if (!env.isEmpty())
        return env;
    // applicationDirPath() needs the application object, so this step is skipped without one. The
    // folder counts only if it holds the manifest.
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
        if (QFile::exists(QDir(beside).filePath(QStringLiteral("AssetManifest.json"))))
            return beside;
    }
    return QStringLiteral(BREVANE_ASSET_DIR);
}

QString platformLocaleName() { return withoutEncoding(QLocale::system().name()); }

// When the manifest throws, the table keeps its previous contents; every other outcome replaces
// it.
TranslationLoad loadTranslations(const QString &assetsFolder, const QString &localeName) {
    const QDir assets(assetsFolder);
    const auto manifest = readJsonObject(assets.filePath(QStringLiteral("AssetManifest.json")));
    if (!manifest)
        throw AppException(QStringLiteral("无法读取资源清单：") +
                           QDir::toNativeSeparators(assets.filePath(QStringLiteral("AssetManifest.json"))));

    const QString name = withoutEncoding(localeName);

    const auto isLocaleAsset = [&](const QString &key) {
        return key.startsWith(QStringLiteral("assets/locale")) && manifest->contains(key);
    };
    // "en_US.UTF-8" arrives here as "en_US": "assets/locale_en_US.json" is tried first, then
    // "assets/locale_en.json" from the part before the underscore.
    QString chosen = QStringLiteral("assets/locale_") + name + QStringLiteral(".json");
    if (!isLocaleAsset(chosen)) {
        chosen = QStringLiteral("assets/locale_") + name.section(QLatin1Char('_'), 0, 0) + QStringLiteral(".json");
        if (!isLocaleAsset(chosen)) {
            setTranslationTable({});
            return TranslationLoad::NoLocale;
        }
    }

    // A damaged translation file leaves the interface in Chinese rather than stopping the start.
    const auto object = readJsonObject(assets.filePath(chosen.mid(kAssetPrefix.size())));
    if (!object) {
        setTranslationTable({});
        return TranslationLoad::BadFile;
    }
    // Filled aside and moved in at the end, so one value that is not a text rejects the whole file
    // and no half-loaded table is ever visible.
    QHash<QString, QString> loaded;
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (!it.value().isString()) {
            setTranslationTable({});
            return TranslationLoad::BadFile;
        }
        loaded.insert(it.key(), it.value().toString());
    }
    setTranslationTable(std::move(loaded));
    return TranslationLoad::Loaded;
}

TranslationLoad loadTranslations() { return loadTranslations(assetDir(), platformLocaleName()); }

} // namespace brevane
