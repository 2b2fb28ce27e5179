#pragma once

// The serving instance of the remote-mode tests: a second process (tests/service_peer) with its own
// data folder, driven over its stdin.

#include "remote/remote_test_support.h"
#include "service_peer/peer_lines.h"

#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

namespace brevane::test {

/// A serving instance on 127.0.0.1.
class Peer {
public:
    /// password: the service password; saveDelayMs: the peer's save debounce.
    explicit Peer(const QString &password = QString(), int saveDelayMs = 0) {
        m_process.setProgram(QStringLiteral(BREVANE_SERVICE_PEER));
        m_process.setArguments({m_folder.path(), password, QString::number(saveDelayMs)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
                if (line.startsWith(QLatin1String("port ")))
                    port = line.mid(5).toInt();
                else if (line.startsWith(QLatin1String("notes "))) {
                    notes = line.mid(6);
                    texts.clear();
                } else if (line.startsWith(QLatin1String("text ")))
                    texts.insert(line.section(QLatin1Char(' '), 1, 1), unescapedLine(line.section(QLatin1Char(' '), 2)));
            }
        });
        m_process.start();
        waitUntil([this] { return port > 0; }, 15000);
    }
    ~Peer() {
        send("quit");
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    void send(const QString &line) {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(1000);
    }
    /// Saves the note's text on the serving side (the note is made when missing).
    void setContent(const QString &id, const QString &text) { send(QStringLiteral("content ") + id + QLatin1Char(' ') + escapedLine(text)); }
    QString base() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port); }
    /// The serving instance's data folder.
    QString folder() const { return m_folder.path(); }
    bool hasNote(const QString &id, const QString &title) const {
        return (QLatin1Char(';') + notes + QLatin1Char(';')).contains(QLatin1Char(';') + id + QLatin1Char('=') + title + QLatin1Char(';'));
    }
    bool lacksNote(const QString &id) const {
        return !(QLatin1Char(';') + notes).contains(QLatin1Char(';') + id + QLatin1Char('='));
    }
    /// Ids of the notes with that title.
    QStringList idsTitled(const QString &title) const {
        QStringList ids;
        for (const QString &entry : notes.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (entry.section(QLatin1Char('='), 1) == title)
                ids << entry.section(QLatin1Char('='), 0, 0);
        return ids;
    }

    int port = 0;
    QString notes;
    /// The text of every note, by id, as last reported.
    QHash<QString, QString> texts;

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};

} // namespace brevane::test
