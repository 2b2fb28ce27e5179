#pragma once

#include <QNetworkReply>
#include <QObject>

namespace brevane {

/// Emits fired() once, at the first of two signals of a reply; a child of the reply. Made anew for
/// every wait: the signal awaiter of QCoro resumes from a queued call and must not see a second
/// emission.
class ReplyOnce : public QObject {
    Q_OBJECT
public:
    template <typename First, typename Second>
    ReplyOnce(QNetworkReply *reply, First first, Second second) : QObject(reply) {
        connect(reply, first, this, &ReplyOnce::fire);
        connect(reply, second, this, &ReplyOnce::fire);
    }
signals:
    void fired();

private:
    void fire() {
        if (m_fired)
            return;
        m_fired = true;
        emit fired();
    }
    bool m_fired = false;
};

} // namespace brevane
