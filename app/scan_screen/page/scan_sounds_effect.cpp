/*
 * Makes sound players from files: the maker turns away a path that is no readable file with a
 * reason and a null player, and otherwise returns an EffectPlayer that sets its source once and is
 * replayed by each restart.
 */
#include "app/scan_screen/page/scan_sounds_effect.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace tandrel {

namespace {

class EffectPlayer final : public SfxPlayer {
public:
    EffectPlayer(const QString &id, const QString &file)
    {
        _effect.setObjectName(id);
        _effect.setLoopCount(1);
        _effect.setSource(QUrl::fromLocalFile(file));
    }

    std::optional<QString> restart() override
    {
        // The maker checks only that the file can be read, so a decoding failure first reaches the
        // caller here.
        if (_effect.status() == QSoundEffect::Error)
            return QStringLiteral("the sound could not be decoded or no audio device is open");
        _effect.stop();
        _effect.play();
        return std::nullopt;
    }

private:
    QSoundEffect _effect;
};

}  // namespace

SfxPlayerMaker soundEffectPlayers()
{
    return [](const QString &id, const QString &file, QString &error) -> std::unique_ptr<SfxPlayer> {
        const QFileInfo info(file);
        if (!info.isFile() || !info.isReadable()) {
            error = QStringLiteral("cannot read %1").arg(file);
            return nullptr;
        }
        return std::make_unique<EffectPlayer>(id, file);
    };
}

}  // namespace tandrel
