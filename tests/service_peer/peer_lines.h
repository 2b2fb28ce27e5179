#pragma once

// Texts on the test peer's command and report lines: a line break is written "\n", a backslash "\\".

#include <QString>

namespace brevane::test {

inline QString escapedLine(QString text) {
    return text.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

inline QString unescapedLine(const QString &text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size()) {
            ++i;
            out += text.at(i) == QLatin1Char('n') ? QChar(u'\n') : text.at(i);
        } else {
            out += text.at(i);
        }
    }
    return out;
}

} // namespace brevane::test
