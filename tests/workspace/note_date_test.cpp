// Dates of notes and the first line of their content.
#include <gtest/gtest.h>

#include "workspace/note_date.h"

using namespace brevane;

namespace {

// Builds a local time, since QDateTime takes a date and a time as local unless told otherwise.
// Parts left out are zero, so at(2024, 3, 5) is midnight.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

} // namespace

// The number of letters sets the least width: for 5 March, "M" gives 3 and "dd" gives 05; for the
// year 987, "y" gives 987 and "yyyy" gives 0987. "yy" is the exception, as it cuts 2024 down to
// 24.
TEST(NoteDate, PatternLetters) {
    struct Case {
        QString pattern;
        QDateTime date;
        QString expected;
    } cases[] = {
        {"y/M/d", at(2024, 3, 5), "2024/3/5"},
        {"y/M/d", at(2024, 12, 25), "2024/12/25"},
        {"yyyy年M月dd日 HH:mm", at(2024, 3, 5, 9, 7), "2024年3月05日 09:07"},
        {"M月dd日 HH:mm", at(2024, 11, 30, 23, 59), "11月30日 23:59"},
        {"今天 HH:mm", at(2024, 1, 1, 0, 0), "今天 00:00"},
        {"yyyy", at(987, 1, 1), "0987"},
        {"y", at(987, 1, 1), "987"},
        {"yy-MM-dd H:m:ss", at(2024, 3, 5, 7, 4, 9), "24-03-05 7:4:09"},
        // Quoted text and every other character are copied; '' is one quote.
        {"'at' HH 'o''clock' ''", at(2024, 3, 5, 7), "at 07 o'clock '"},
        {"EEE / Q", at(2024, 3, 5), "EEE / Q"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatDatePattern(c.date, c.pattern), c.expected) << c.pattern.toStdString();
}

// The limits are tried from the nearest outwards, and each one needs a date strictly after it:
// today's midnight, yesterday's midnight, then 1 January of the current year. With now at 2
// January 09:00, 1 January 00:00:00 equals both yesterday's midnight and the start of the year, so
// it passes neither and gets the pattern with the year.
TEST(NoteDate, RelativePatternBoundaries) {
    const QDateTime now = at(2024, 6, 15, 12, 0);
    struct Case {
        QDateTime date;
        QDateTime now;
        const char *expected;
    } cases[] = {
        {at(2024, 6, 15, 0, 0, 1), now, "今天 HH:mm"},
        {at(2024, 6, 15, 0, 0, 0), now, "昨天 HH:mm"},       // exactly midnight is not after it
        {at(2024, 6, 14, 0, 0, 1), now, "昨天 HH:mm"},
        {at(2024, 6, 14, 0, 0, 0), now, "M月dd日 HH:mm"},
        {at(2024, 1, 1, 0, 0, 1), now, "M月dd日 HH:mm"},
        {at(2024, 1, 1, 0, 0, 0), now, "yyyy年M月dd日 HH:mm"}, // 1 January 00:00 is not after itself
        {at(2023, 12, 31, 23, 59), now, "yyyy年M月dd日 HH:mm"},
        {at(2025, 2, 1, 8, 0), now, "今天 HH:mm"},            // the future counts as today
        // On 1 January the start of the year lies within yesterday's 24 hours.
        {at(2024, 1, 1, 0, 0, 0), at(2024, 1, 2, 9, 0), "yyyy年M月dd日 HH:mm"},
        {at(2023, 12, 31, 0, 0, 1), at(2024, 1, 1, 9, 0), "昨天 HH:mm"},
        {at(2024, 1, 1, 0, 0, 0), at(2024, 1, 1, 9, 0), "昨天 HH:mm"},
    };
    // All cases share one loop, so the message names both dates; without them a failure would not
    // tell which row broke.
    for (const auto &c : cases)
        EXPECT_EQ(relativeDatePattern(c.date, c.now), QString::fromUtf8(c.expected))
            << c.date.toString(Qt::ISODate).toStdString() << " at " << c.now.toString(Qt::ISODate).toStdString();
}

TEST(NoteDate, FormatNoteDateUsesGivenPatternOrRelativeOne) {
    const QDateTime now = at(2024, 6, 15, 12, 0);
    EXPECT_EQ(formatNoteDate(at(2024, 6, 15, 8, 5), std::nullopt, now), QStringLiteral("今天 08:05"));
    EXPECT_EQ(formatNoteDate(at(2024, 6, 14, 21, 30), std::nullopt, now), QStringLiteral("昨天 21:30"));
    EXPECT_EQ(formatNoteDate(at(2024, 2, 3, 4, 5), std::nullopt, now), QStringLiteral("2月03日 04:05"));
    EXPECT_EQ(formatNoteDate(at(2019, 2, 3, 4, 5), std::nullopt, now), QStringLiteral("2019年2月03日 04:05"));
    // The same moment came out as "今天 08:05" above; a given pattern replaces the relative one
    // entirely.
    EXPECT_EQ(formatNoteDate(at(2024, 6, 15, 8, 5), QStringLiteral("y/M/d"), now), QStringLiteral("2024/6/15"));
    // A time read in UTC is shown in local time.
    const QDateTime utc = at(2024, 3, 5, 10, 0).toUTC();
    EXPECT_EQ(formatNoteDate(utc, QStringLiteral("y/M/d HH:mm")), QStringLiteral("2024/3/5 10:00"));
}

// Leading white space is skipped first, blank lines included, and only then is the text cut at the
// first line break. That is why "\n\n  third  \nx" gives "third  ": the front is trimmed, the end
// is not. "\r" and U+2028 count as breaks like "\n", and a heading mark stays in the text.
TEST(NoteDate, SummaryLine) {
    struct Case {
        QString content;
        QString expected;
    } cases[] = {
        {"  word\nsecond", "word"},
        {"  \n \r\n\t ", ""},
        {"", ""},
        {"one line", "one line"},
        {"first\r\nsecond", "first"},
        {"first\rsecond", "first"},
        {"\n\n  third  \nx", "third  "},
        {QString::fromUtf8("a\u2028b"), "a"},
        {"# 标题\n正文", "# 标题"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(noteSummaryLine(c.content), c.expected) << c.content.toStdString();
    EXPECT_EQ(firstLineOf(QStringLiteral("x\ny")), QStringLiteral("x"));
    // QString treats null and empty as equal, so this accepts either as the result for a null
    // input.
    EXPECT_EQ(firstLineOf(QString()), QString());
}
