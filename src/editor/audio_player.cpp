/*
 * Drives a row of button, name, time and slider from an audio player, with Qt Multimedia behind
 * the player interface. Taps and slider changes become calls on the player; its signals come back,
 * update the view's copies of state, duration and position, and end in refresh(), which redraws
 * glyph, time and thumb from those copies. The view owns its player, which may be null, and then
 * stays an inert row. Position and duration are optional throughout, since a player may not know
 * them yet.
 */
#include "editor/audio_player.h"

#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/kit/view_helpers.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSignalBlocker>
#include <QSlider>
#include <QUrl>

#include <cmath>

namespace brevane {

namespace {

// The Material Icons code points of the bundled font.
constexpr Glyph kPlayGlyph{IconFont::Material, 0xE037, "play_arrow"};
constexpr Glyph kPauseGlyph{IconFont::Material, 0xE034, "pause"};

// A static inside the function is built on first use, so the factory can be set at any point of
// the start. It is asked again for each new view; existing views keep their player.
AudioPlayerFactory &playerFactory() {
    static AudioPlayerFactory factory;
    return factory;
}

std::unique_ptr<AudioPlayer> makePlayer() {
    if (playerFactory())
        return playerFactory()();
    return std::make_unique<QtAudioPlayer>();
}

// Never gives Completed: Qt reports a finished track as stopped, and the end itself travels
// through the completed() signal.
AudioPlayerState stateOf(QMediaPlayer::PlaybackState state) {
    switch (state) {
    case QMediaPlayer::PlayingState: return AudioPlayerState::Playing;
    case QMediaPlayer::PausedState: return AudioPlayerState::Paused;
    case QMediaPlayer::StoppedState: break;
    }
    return AudioPlayerState::Stopped;
}

QString twoDigits(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

// ---- QtAudioPlayer -------------------------------------------------------------------------------

struct QtAudioPlayer::Impl {
    QMediaPlayer player;
    QAudioOutput output;
    // QMediaPlayer::position() is 0 both before any report and at the start of a track; this flag
    // tells the two apart for position().
    bool positionReported = false;
};

QtAudioPlayer::QtAudioPlayer(QObject *parent) : AudioPlayer(parent), d(std::make_unique<Impl>()) {
    // Qt 6 plays nothing without an output; without a device the backend plays into a null sink.
    d->player.setAudioOutput(&d->output);
    // A length of 0 means not known yet, so it is not passed on, in line with duration() returning
    // nothing for it.
    connect(&d->player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
        if (ms > 0)
            emit durationChanged(ms);
    });
    connect(&d->player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        d->positionReported = true;
        emit positionChanged(ms);
    });
    connect(&d->player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) { emit stateChanged(stateOf(state)); });
    connect(&d->player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            emit completed();
    });
}

QtAudioPlayer::~QtAudioPlayer() {
    // Disposal reports nothing.
    d->player.disconnect(this);
    d->player.stop();
}

void QtAudioPlayer::setSource(const QString &source) {
    // Cleared before the new source is set, so a position reported during setSource() already
    // counts for the new source.
    d->positionReported = false;
    d->player.setSource(source.startsWith(QLatin1String("http")) ? QUrl(source) : QUrl::fromLocalFile(source));
}

void QtAudioPlayer::resume() { d->player.play(); }

void QtAudioPlayer::pause() { d->player.pause(); }

void QtAudioPlayer::seek(qint64 ms) { d->player.setPosition(ms); }

AudioPlayerState QtAudioPlayer::state() const { return stateOf(d->player.playbackState()); }

std::optional<qint64> QtAudioPlayer::duration() const {
    const qint64 ms = d->player.duration();
    return ms > 0 ? std::optional<qint64>(ms) : std::nullopt;
}

std::optional<qint64> QtAudioPlayer::position() const {
    return d->positionReported ? std::optional<qint64>(d->player.position()) : std::nullopt;
}

int QtAudioPlayer::mediaStatus() const { return int(d->player.mediaStatus()); }

void setAudioPlayerFactory(AudioPlayerFactory factory) { playerFactory() = std::move(factory); }

// ---- Formatting ----------------------------------------------------------------------------------

QString audioDurationText(qint64 ms) {
    // Negative lengths count as 0. 3725999 ms gives 3725 whole seconds: 1 hour, 62 % 60 = 2
    // minutes and 5 seconds, so "1:02:05".
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QString::number(seconds / 3600) + u':' + twoDigits(seconds / 60 % 60) + u':' + twoDigits(seconds % 60);
}

// With 50000 of 200000 ms played, 150000 ms are left: "0:02:30". A position past the end gives a
// negative rest, which audioDurationText() turns into "0:00:00".
QString audioTimeText(std::optional<qint64> position, std::optional<qint64> duration) {
    if (!duration)
        return QStringLiteral("00:00:00");
    if (!position)
        return audioDurationText(*duration);
    return audioDurationText(*duration - *position);
}

// Positions at or past the end give 0, not 1, so the thumb returns to the start when a track
// finishes. The check on the duration also keeps the division away from 0.
double audioSliderValue(std::optional<qint64> position, std::optional<qint64> duration) {
    if (!position || !duration || *duration <= 0 || *position < 1 || *position >= *duration)
        return 0;
    return double(*position) / double(*duration);
}

QString audioDisplayName(const QString &fileName) {
    QStringList parts = fileName.split(u'.');
    parts.removeLast();
    return parts.join(QString());
}

// ---- AudioPlayerView -----------------------------------------------------------------------------

AudioPlayerView::AudioPlayerView(const QString &source, const QString &fileName, QWidget *parent)
    : AudioPlayerView(source, fileName, makePlayer(), parent) {}

AudioPlayerView::AudioPlayerView(const QString &source, const QString &fileName, std::unique_ptr<AudioPlayer> player,
                                 QWidget *parent)
    : QWidget(parent), m_player(std::move(player)) {
    setFixedHeight(px(40));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(px(4));

    m_glyph = new IconGlyph(kPlayGlyph, scaled(24), greyShade(0.3));
    // The choice is made at tap time from m_state, the same field refresh() picks the glyph from,
    // so the tap does what the glyph shows.
    m_button = withMouseCursor(onTapGesture(m_glyph, [this] {
        if (m_state == AudioPlayerState::Playing)
            pause();
        else
            play();
    }), QStringLiteral("click"));
    row->addWidget(m_button, 0, Qt::AlignVCenter);

    const TextStyle style = bodyStyle(15);
    m_name = restyleText(new ElidedLabel(audioDisplayName(fileName)), style);
    m_name->setFixedWidth(px(60));
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    m_time = styledText(QString(), style);
    m_time->setFixedWidth(px(60));
    row->addWidget(m_time, 0, Qt::AlignVCenter);

    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setRange(0, kSliderSteps);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setCursor(Qt::PointingHandCursor);
    // A thin dark slider: a 2-pixel track, a round thumb, a darker thumb while pressed.
    const int track = std::max(1, px(2));
    // The negative margin lets the 12-pixel thumb stand out of the thin track: with a track of 2
    // it is (12 - 2) / 2 = 5 on each side. Colours are written with alpha first, so these are
    // translucent blacks.
    m_slider->setStyleSheet(QStringLiteral(
        "QSlider { background: transparent; }"
        "QSlider::groove:horizontal { height: %1px; background: #42000000; border-radius: %2px; }"
        "QSlider::sub-page:horizontal { background: #8F000000; border-radius: %2px; }"
        "QSlider::add-page:horizontal { background: #42000000; border-radius: %2px; }"
        "QSlider::handle:horizontal { width: 12px; height: 12px; margin: -%3px 0; border-radius: 6px;"
        " background: #8A000000; }"
        "QSlider::handle:horizontal:pressed { background: #61000000; border: 1px solid #8A000000; }")
                                .arg(track)
                                .arg(std::max(1, track / 2))
                                .arg((12 - track) / 2));
    // Fires for user changes only, because refresh() blocks the slider's signals. Step 2500 of
    // 10000 asks for fraction 0.25.
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { seekToFraction(double(value) / kSliderSteps); });
    row->addWidget(m_slider, 1, Qt::AlignVCenter);

    // Loading the source: the player's own view of things first, then its reports.
    if (m_player) {
        // Signals sent during setSource() reach nobody here, since listening starts last; the
        // three getters pick up what they would have told. The widgets exist by now, as every
        // report ends in refresh().
        m_player->setSource(source);
        m_state = m_player->state();
        m_duration = m_player->duration();
        m_position = m_player->position();
        listenToPlayer();
    }
    refresh();
}

AudioPlayerView::~AudioPlayerView() {
    // The player's reports stop before it is disposed.
    if (m_player)
        m_player->disconnect(this);
    m_player.reset();
}

void AudioPlayerView::listenToPlayer() {
    AudioPlayer *p = m_player.get();
    // The view is the context of every connection: nothing arrives once it is gone.
    connect(p, &AudioPlayer::durationChanged, this, [this](qint64 ms) {
        m_duration = ms;
        refresh();
    });
    connect(p, &AudioPlayer::positionChanged, this, [this](qint64 ms) {
        m_position = ms;
        refresh();
    });
    connect(p, &AudioPlayer::completed, this, [this] {
        m_state = AudioPlayerState::Stopped;
        // Back to 0, so the time shows the full length again and the next play() skips its seek
        // and starts from the beginning.
        m_position = 0;
        refresh();
    });
    connect(p, &AudioPlayer::stateChanged, this, [this](AudioPlayerState state) {
        m_state = state;
        refresh();
    });
}

void AudioPlayerView::play() {
    if (!m_player)
        return;
    if (m_position && *m_position > 0)
        m_player->seek(*m_position);
    m_player->resume();
    // Set at once, so the button changes without waiting for the player; a later stateChanged()
    // report overrides it.
    m_state = AudioPlayerState::Playing;
    refresh();
}

void AudioPlayerView::pause() {
    if (!m_player)
        return;
    m_player->pause();
    m_state = AudioPlayerState::Paused;
    refresh();
}

// Without a duration a fraction cannot be turned into milliseconds, so the change is dropped. With
// 200000 ms, 0.25 seeks to 50000. m_position is left alone here and follows from the player's next
// position report.
void AudioPlayerView::seekToFraction(double v) {
    if (!m_player || !m_duration)
        return;
    m_player->seek(std::llround(std::clamp(v, 0.0, 1.0) * double(*m_duration)));
}

void AudioPlayerView::refresh() {
    m_glyph->setGlyph(m_state == AudioPlayerState::Playing ? kPauseGlyph : kPlayGlyph);
    m_time->setText(audioTimeText(m_position, m_duration));
    // Reports move the thumb without seeking, and never while the user drags it.
    if (!m_slider->isSliderDown()) {
        // Without the block, setValue() would emit valueChanged and seek the player to its own
        // position rounded to a slider step. For a 200000 ms track one step is 20 ms, so every
        // report could nudge playback.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(int(std::lround(audioSliderValue(m_position, m_duration) * kSliderSteps)));
    }
}

} // namespace brevane
