/*
 * Turns note dates into text and picks the line of a note's content that a list row shows.
 * formatNoteDate converts to local time, chooses a pattern unless one is given, and passes it to
 * formatDatePattern, which walks it once and gives each run of equal letters to field. The
 * functions keep no state.
 */
#include "workspace/note_date.h"

#include "data/translations.h"

namespace brevane {

namespace {

// Pads but never cuts: 7 at width 2 gives "07", 2024 at width 1 stays "2024".
QString padded(qint64 value, int width) { return QString::number(value).rightJustified(width, QLatin1Char('0')); }

QString field(QChar letter, int count, const QDateTime &date) {
    const QDate d = date.date();
    const QTime t = date.time();
    switch (letter.unicode()) {
    case 'y':
        // "yy" is the two-digit year; every other count pads the full year to that width.
        if (count == 2)
            return padded(d.year() % 100, 2);
        return padded(d.year(), count);
    case 'M':
        // More than two letters count as two, so March is "3" for "M" and "03" for "MM" or "MMMM".
        return padded(d.month(), std::min(count, 2));
    case 'd':
        return padded(d.day(), std::min(count, 2));
    case 'H':
        return padded(t.hour(), std::min(count, 2));
    case 'm':
        return padded(t.minute(), std::min(count, 2));
    case 's':
        return padded(t.second(), std::min(count, 2));
    default:
        // A letter without a meaning here is copied as often as it stood: "EEE" stays "EEE".
        return QString(count, letter);
    }
}

} // namespace

QString formatDatePattern(const QDateTime &date, const QString &pattern) {
    QString out;
    out.reserve(pattern.size() + 8);
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            if (i + 1 < n && pattern.at(i + 1) == QLatin1Char('\'')) {
                out += QLatin1Char('\'');
                i += 2;
                continue;
            }
            // Quoted literal up to the closing quote ("''" inside stands for one quote).
            ++i;
            // A quote that is never closed takes the rest of the pattern as literal text. For
            // example 'o''clock' in quotes gives o'clock.
            while (i < n) {
                if (pattern.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < n && pattern.at(i + 1) == QLatin1Char('\'')) {
                        out += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += pattern.at(i++);
            }
            continue;
        }
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))) {
            qsizetype j = i;
            while (j < n && pattern.at(j) == c)
                ++j;
            // The length of the run sets the width, so "M月dd日" on 5 March gives "3月05日".
            out += field(c, int(j - i), date);
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

QString relativeDatePattern(const QDateTime &date, const QDateTime &now) {
    const QDateTime local = date.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const QDateTime midnight(localNow.date(), QTime(0, 0));
    // The tests run from the latest boundary to the earliest, so the first match is the narrowest.
    // At noon on 10 March, 00:01 that day gives "今天", 23:00 on the 9th "昨天", and 23:00 on the 8th
    // the pattern with month and day.
    if (local > midnight)
        return QStringLiteral("今天 HH:mm");
    if (local > midnight.addSecs(-24 * 3600))
        return QStringLiteral("昨天 HH:mm");
    if (local > QDateTime(QDate(localNow.date().year(), 1, 1), QTime(0, 0)))
        return QStringLiteral("M月dd日 HH:mm");
    return QStringLiteral("yyyy年M月dd日 HH:mm");
}

QString formatNoteDate(const QDateTime &date, const std::optional<QString> &pattern, const std::optional<QDateTime> &now) {
    const QDateTime local = date.toLocalTime();
    if (pattern)
        return formatDatePattern(local, *pattern);
    // The pattern is translated before it is filled in. Latin words in a translation therefore
    // need single quotes, or their y, M, d, H, m and s turn into numbers.
    return formatDatePattern(local, uiText(relativeDatePattern(local, now.value_or(QDateTime::currentDateTime()))));
}

QString firstLineOf(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029))
            return text.left(i).toString();
    }
    return text.toString();
}

QString noteSummaryLine(const QString &content) {
    // Only the shown line is copied out of a possibly long text.
    qsizetype start = 0;
    // Leading blank lines are skipped too: "\n\n  Milk\nEggs" gives "Milk".
    while (start < content.size() && content.at(start).isSpace())
        ++start;
    if (start == content.size())
        return QString();
    return firstLineOf(QStringView(content).mid(start));
}

} // namespace brevane
