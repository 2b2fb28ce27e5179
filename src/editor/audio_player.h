#pragma once

// The inline player of an audio attachment: a play/pause button, the file's name, the time left
// and a position slider, over a small player interface with a Qt Multimedia implementation.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QSlider;

namespace brevane {

class IconGlyph;

/// What a player reports it is doing.
enum class AudioPlayerState { Stopped, Playing, Paused, Completed };

/// The platform player an AudioPlayerView drives; deleting it disposes it.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// An "http" address, else a local file path.
    virtual void setSource(const QString &source) = 0;
    /// Starts or continues playing.
    virtual void resume() = 0;
    virtual void pause() = 0;
    /// Moves to a position in milliseconds.
    virtual void seek(qint64 ms) = 0;
    virtual AudioPlayerState state() const = 0;
    /// The length, or none until it is known.
    virtual std::optional<qint64> duration() const = 0;
    /// The position, or none until one was reported.
    virtual std::optional<qint64> position() const = 0;

signals:
    void durationChanged(qint64 ms);
    void positionChanged(qint64 ms);
    /// The audio played to its end.
    void completed();
    void stateChanged(brevane::AudioPlayerState state);
};

/// An AudioPlayer over QMediaPlayer with a QAudioOutput of the default device.
class QtAudioPlayer : public AudioPlayer {
    Q_OBJECT
public:
    explicit QtAudioPlayer(QObject *parent = nullptr);
    ~QtAudioPlayer() override;

    void setSource(const QString &source) override;
    void resume() override;
    void pause() override;
    void seek(qint64 ms) override;
    AudioPlayerState state() const override;
    std::optional<qint64> duration() const override;
    std::optional<qint64> position() const override;

    /// The media status of the underlying player, for diagnostics.
    int mediaStatus() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

/// Makes the player of each new view.
using AudioPlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;
/// Replaces the factory (tests); an empty one restores QtAudioPlayer.
void setAudioPlayerFactory(AudioPlayerFactory factory);

/// H:MM:SS of a length in milliseconds, hours without a leading zero ("0:03:25"); fractions dropped.
QString audioDurationText(qint64 ms);
/// "00:00:00" without a duration, the duration without a position, else the time left.
QString audioTimeText(std::optional<qint64> position, std::optional<qint64> duration);
/// position / duration; 0 when either is unknown, the position is below 1 ms or at or past the end.
double audioSliderValue(std::optional<qint64> position, std::optional<qint64> duration);
/// The name split at every "." with the last part dropped and the rest joined ("a.b.mp3" gives "ab").
QString audioDisplayName(const QString &fileName);

/// The player row of one audio file.
class AudioPlayerView : public QWidget {
    Q_OBJECT
public:
    /// A view for source (an address or a path) named fileName, with a player from the factory.
    AudioPlayerView(const QString &source, const QString &fileName, QWidget *parent = nullptr);
    /// A view over the given player.
    AudioPlayerView(const QString &source, const QString &fileName, std::unique_ptr<AudioPlayer> player,
                    QWidget *parent = nullptr);
    ~AudioPlayerView() override;

    AudioPlayer *player() const { return m_player.get(); }
    AudioPlayerState state() const { return m_state; }
    std::optional<qint64> duration() const { return m_duration; }
    std::optional<qint64> position() const { return m_position; }

    QWidget *playButton() const { return m_button; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *timeLabel() const { return m_time; }
    QSlider *slider() const { return m_slider; }
    /// Number of slider steps from 0 to 1.
    static constexpr int kSliderSteps = 10000;

    /// The button while not playing: seek to a known position above 0, then resume.
    void play();
    /// The button while playing.
    void pause();
    /// A slider change to v (0 to 1): seek to v × duration when the duration is known.
    void seekToFraction(double v);

private:
    void listenToPlayer();
    void refresh();

    std::unique_ptr<AudioPlayer> m_player;
    AudioPlayerState m_state = AudioPlayerState::Stopped;
    std::optional<qint64> m_duration;
    std::optional<qint64> m_position;
    IconGlyph *m_glyph = nullptr;
    QWidget *m_button = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_time = nullptr;
    QSlider *m_slider = nullptr;
};

} // namespace brevane
