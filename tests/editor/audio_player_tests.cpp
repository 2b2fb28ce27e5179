// The audio attachment player: its texts and slider against a scripted player, and the real Qt
// Multimedia backend playing a generated wav and mp3 file.
#include "editor/audio_player.h"

#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace brevane;

namespace {

/// A player the test drives: it records what the view asks and reports what the test says.
class ScriptedPlayer : public AudioPlayer {
public:
    void setSource(const QString &source) override { calls.append("source " + source); }
    void resume() override { calls.append("resume"); }
    void pause() override { calls.append("pause"); }
    void seek(qint64 ms) override { calls.append("seek " + QString::number(ms)); }
    AudioPlayerState state() const override { return AudioPlayerState::Stopped; }
    std::optional<qint64> duration() const override { return std::nullopt; }
    std::optional<qint64> position() const override { return std::nullopt; }

    void reportDuration(qint64 ms) { emit durationChanged(ms); }
    void reportPosition(qint64 ms) { emit positionChanged(ms); }
    void reportCompleted() { emit completed(); }
    void reportState(AudioPlayerState state) { emit stateChanged(state); }

    QStringList calls;
};

struct ScriptedView {
    ScriptedPlayer *player = new ScriptedPlayer;
    std::unique_ptr<AudioPlayerView> view;
    ScriptedView() {
        view = std::make_unique<AudioPlayerView>(QStringLiteral("/data/uploads/n1/song.mp3"), QStringLiteral("song.mp3"),
                                                 std::unique_ptr<AudioPlayer>(player));
    }
    double slider() const { return double(view->slider()->value()) / AudioPlayerView::kSliderSteps; }
};

QByteArray le32(quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}
QByteArray le16(quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

/// A mono 16-bit 8 kHz wav with a 440 Hz tone.
QByteArray toneWav(int ms) {
    const int rate = 8000;
    QByteArray samples;
    for (int i = 0; i < rate * ms / 1000; ++i)
        samples += le16(quint16(qint16(8000 * std::sin(i * 2 * M_PI * 440 / rate))));
    return "RIFF" + le32(36 + samples.size()) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(rate) +
           le32(rate * 2) + le16(2) + le16(16) + "data" + le32(samples.size()) + samples;
}

/// MPEG-1 layer III frames (128 kbit/s, 44.1 kHz, mono) whose side information and data are zero:
/// each decodes to 26 ms of silence.
QByteArray silentMp3(int frames) {
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0xC4);
    return frame.repeated(frames);
}

} // namespace

TEST(AudioPlayer, TextsAndSliderValues) {
    EXPECT_EQ(audioDurationText(205000), QStringLiteral("0:03:25"));
    EXPECT_EQ(audioDurationText(205999), QStringLiteral("0:03:25"));
    EXPECT_EQ(audioDurationText(3 * 3600000 + 61000), QStringLiteral("3:01:01"));
    EXPECT_EQ(audioTimeText(std::nullopt, std::nullopt), QStringLiteral("00:00:00"));
    EXPECT_EQ(audioTimeText(5000, std::nullopt), QStringLiteral("00:00:00"));
    EXPECT_EQ(audioTimeText(std::nullopt, 205000), QStringLiteral("0:03:25"));
    EXPECT_EQ(audioTimeText(10000, 205000), QStringLiteral("0:03:15"));
    struct Case {
        std::optional<qint64> position, duration;
        double value;
    };
    for (const Case &c : {Case{std::nullopt, 200000, 0}, Case{5000, std::nullopt, 0}, Case{0, 200000, 0},
                          Case{50000, 200000, 0.25}, Case{200000, 200000, 0}, Case{250000, 200000, 0}})
        EXPECT_DOUBLE_EQ(audioSliderValue(c.position, c.duration), c.value);
    EXPECT_EQ(audioDisplayName(QStringLiteral("song.mp3")), QStringLiteral("song"));
    EXPECT_EQ(audioDisplayName(QStringLiteral("a.b.mp3")), QStringLiteral("ab"));
    EXPECT_EQ(audioDisplayName(QStringLiteral("song")), QString());
}

TEST(AudioPlayer, ViewFollowsThePlayerAndSeeks) {
    ScriptedView v;
    EXPECT_EQ(v.player->calls, QStringList{"source /data/uploads/n1/song.mp3"});
    EXPECT_EQ(v.view->nameLabel()->text(), QStringLiteral("song"));
    EXPECT_EQ(v.view->timeLabel()->text(), QStringLiteral("00:00:00"));
    // No duration yet: the slider seeks nothing.
    v.view->seekToFraction(0.5);
    EXPECT_EQ(v.player->calls.size(), 1);

    v.player->reportDuration(200000);
    EXPECT_EQ(v.view->timeLabel()->text(), QStringLiteral("0:03:20"));
    v.player->reportPosition(10000);
    EXPECT_EQ(v.view->timeLabel()->text(), QStringLiteral("0:03:10"));
    EXPECT_DOUBLE_EQ(v.slider(), 0.05);
    // A report moves the thumb without seeking.
    EXPECT_EQ(v.player->calls.size(), 1);

    // Dragging to the middle seeks to the middle.
    v.view->slider()->setValue(AudioPlayerView::kSliderSteps / 2);
    EXPECT_EQ(v.player->calls.constLast(), QStringLiteral("seek 100000"));
    // While the thumb is held, reports do not move it.
    v.view->slider()->setSliderDown(true);
    v.player->reportPosition(150000);
    EXPECT_DOUBLE_EQ(v.slider(), 0.5);
    v.view->slider()->setSliderDown(false);
}

TEST(AudioPlayer, PlayPauseResumeAndCompletion) {
    ScriptedView v;
    v.player->reportDuration(205000);
    v.player->calls.clear();
    // From the start: no seek.
    v.view->play();
    EXPECT_EQ(v.player->calls, QStringList{"resume"});
    EXPECT_EQ(v.view->state(), AudioPlayerState::Playing);
    v.player->reportPosition(10000);
    EXPECT_EQ(v.view->timeLabel()->text(), QStringLiteral("0:03:15"));
    v.view->pause();
    EXPECT_EQ(v.view->state(), AudioPlayerState::Paused);
    // Play after pause seeks to the paused position, then resumes.
    v.player->calls.clear();
    v.view->play();
    EXPECT_EQ(v.player->calls, (QStringList{"seek 10000", "resume"}));
    // The end: stopped at 0, so the next play starts over without a seek.
    v.player->reportCompleted();
    EXPECT_EQ(v.view->state(), AudioPlayerState::Stopped);
    EXPECT_EQ(v.view->position(), std::optional<qint64>(0));
    EXPECT_DOUBLE_EQ(v.slider(), 0);
    v.player->calls.clear();
    QTest::mouseClick(v.view->playButton(), Qt::LeftButton);
    EXPECT_EQ(v.player->calls, QStringList{"resume"});
    v.player->reportState(AudioPlayerState::Paused);
    EXPECT_EQ(v.view->state(), AudioPlayerState::Paused);

    // Leaving the page disposes the player; nothing reaches the view afterwards.
    QPointer<AudioPlayer> player(v.player);
    v.view.reset();
    EXPECT_TRUE(player.isNull());
}

TEST(AudioPlayer, QtMultimediaPlaysWavAndMp3) {
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray bytes;
    } files[] = {{"tone.wav", toneWav(1500)}, {"silence.mp3", silentMp3(60)}};
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        const QString path = dir.filePath(QString::fromUtf8(f.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.bytes);
        file.close();
        QList<AudioPlayerState> states;
        qint64 lastPosition = 0;
        QtAudioPlayer player;
        QObject::connect(&player, &AudioPlayer::stateChanged, [&](AudioPlayerState s) { states.append(s); });
        QObject::connect(&player, &AudioPlayer::positionChanged, [&](qint64 ms) { lastPosition = ms; });
        player.setSource(path);
        player.resume();
        ASSERT_TRUE(QTest::qWaitFor([&] { return states.contains(AudioPlayerState::Playing); }, 5000));
        EXPECT_EQ(player.state(), AudioPlayerState::Playing);
        // The decoder really runs: the length is known and the position moves (into a null sink without a device).
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.duration().has_value() && lastPosition > 100; }, 5000))
            << "media status " << player.mediaStatus();
        EXPECT_GT(*player.duration(), 1000);
    }
}
