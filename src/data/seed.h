#pragma once

#include <QList>
#include <QString>

#include <utility>

namespace brevane {

/// Title of the first-run welcome note.
inline const QString kWelcomeNoteTitle = QStringLiteral("欢迎您使用Brevane笔记");

/// The first-run categories: name and order.
QList<std::pair<QString, int>> seedCategories();

/// The Markdown content of the welcome note.
QString welcomeNoteContent();

/// Six random digits in a random order (leading zeros possible).
QString generateServerPassword();

} // namespace brevane
