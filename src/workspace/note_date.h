#pragma once

// Dates of notes as the list and the note page show them, and the first line of a note's text.

#include <QDateTime>
#include <QString>

#include <optional>

namespace brevane {

/// Formats a date with Unicode date-pattern letters (y, yyyy, M, MM, d, dd, H, HH, m, mm, s, ss);
/// text between single quotes and every other character is copied ("''" gives one quote).
QString formatDatePattern(const QDateTime &date, const QString &pattern);

/// The pattern formatNoteDate picks for a date seen at now: "今天 HH:mm" after today's midnight,
/// "昨天 HH:mm" within the 24 hours before it, "M月dd日 HH:mm" within the current year, else
/// "yyyy年M月dd日 HH:mm" (each boundary excluded).
QString relativeDatePattern(const QDateTime &date, const QDateTime &now);

/// The date with the given pattern as it is; without one, with the relative pattern (through
/// uiText) for the local clock at now (the current time when none is given).
QString formatNoteDate(const QDateTime &date, const std::optional<QString> &pattern = std::nullopt,
                       const std::optional<QDateTime> &now = std::nullopt);

/// The text up to the first line terminator ("\n", "\r", U+2028 or U+2029).
QString firstLineOf(QStringView text);

/// The line a note row shows under its title: the first line of the trimmed content; empty when
/// the content is only white space.
QString noteSummaryLine(const QString &content);

} // namespace brevane
