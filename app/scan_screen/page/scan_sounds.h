// The scanner's six short sounds: a pip for a read that added nothing, three pings by price tier for
// an added card, a tick when the engine locks evidence and a buzz for a refused repeat. Each sound
// has one player, prepared once; a sound without a player stays silent and is counted as failed.
#pragma once

#include <QHash>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tandrel {

class Clock;

// One prepared sound.
class SfxPlayer {
public:
    virtual ~SfxPlayer() = default;
    // Stops the sound and starts it again from the beginning; the error when that fails.
    virtual std::optional<QString> restart() = 0;
};

// Makes the player of one sound file; none with the error when it cannot be made.
using SfxPlayerMaker
    = std::function<std::unique_ptr<SfxPlayer>(const QString &playerId, const QString &file, QString &error)>;

class Sfx final {
public:
    static constexpr std::array<const char *, 6> kSounds {"pip", "ping", "ping_mid", "ping_high", "tick", "buzz"};
    static constexpr std::chrono::milliseconds kPipGap {900};
    static constexpr std::chrono::milliseconds kTickGap {350};
    static constexpr std::chrono::milliseconds kFailureLogInterval {60'000};

    // Empty members take the real ones (the application log, the real clock); without a maker no
    // sound loads.
    explicit Sfx(SfxPlayerMaker maker = {}, Clock *clock = nullptr, std::function<void(const QString &)> log = {});
    ~Sfx();
    Q_DISABLE_COPY_MOVE(Sfx)

    // Prepares one player per sound from <assetsDir>/sfx/<name>.wav.
    void init(const QString &assetsDir);
    void dispose();

    void pip();
    // "high", "median" or "common" (the default): ping_high, ping_mid or ping.
    void success(const QString &tier = QStringLiteral("common"));
    void buzz();
    void tick();
    // By sound name, as the commit asks: pip and tick keep their rate limits.
    void play(const QString &sound);

    bool muted() const { return _muted; }
    void setMuted(bool muted);
    int number() const { return _number; }
    int played() const { return _played; }
    int failed() const { return _failed; }
    // "sfxReady=6/6 sfxMuted=false sfxPlayed=0 sfxFailed=0"
    QString stateLine() const;

private:
    void _play(const QString &name);
    void _logPlayFailure(const QString &name, const QString &kind, const QString &detail);
    bool _passes(std::optional<std::chrono::nanoseconds> &last, std::chrono::milliseconds gap);
    void _log(const QString &line) const;

    SfxPlayerMaker _maker;
    Clock *_clock;
    std::function<void(const QString &)> _logTo;
    int _number;
    std::map<QString, std::unique_ptr<SfxPlayer>> _players;
    bool _muted = false;
    int _played = 0;
    int _failed = 0;
    std::optional<std::chrono::nanoseconds> _lastPip;
    QHash<QString, std::chrono::nanoseconds> _failureLogged;
    std::optional<std::chrono::nanoseconds> _lastTick;
};

}  // namespace tandrel
