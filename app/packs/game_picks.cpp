// Game picks: the onboarding picks and the active game read back from their files.
#include "app/packs/game_picks.h"

#include "app/model/app_dirs.h"

#include <QFile>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::game_picks {

QStringList parseOnboardedPicks(const QString &text)
{
    QStringList picks;
    for (const QString &part : text.split(u',')) {
        const QString pick = part.trimmed();
        if (!pick.isEmpty()) {
            picks.append(pick);
        }
    }
    return picks;
}

// The match is exact and case-sensitive: "MTG" would not count.
bool collectsMagic(const QStringList &picks, bool activeIsMagic) { return activeIsMagic || picks.contains(u"mtg"_s); }

QCoro::Task<bool> collectsMagicOnDisk(bool hasMagicBinder)
{
    // A Magic binder settles the answer before the data folder is looked up or a file is opened.
    if (hasMagicBinder) {
        co_return true;
    }
    auto dataTask = app_dirs::appDataDir();
    const std::optional<QString> data = co_await dataTask;
    if (!data) {
        co_return true;
    }
    bool failed = false;
    // nullopt alone doesn't tell a missing file from an unreadable one; the failed flag, set just
    // for the second, does.
    auto readText = [&failed](const QString &path) -> std::optional<QString> {
        QFile file(path);
        if (!file.exists()) {
            return std::nullopt;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            failed = true;
            return std::nullopt;
        }
        return QString::fromUtf8(file.readAll());
    };
    const std::optional<QString> onboarded = readText(*data + u"/carddata/onboarded.txt"_s);
    const std::optional<QString> active = readText(*data + u"/carddata/active_game.txt"_s);
    // Tested after both reads, so one unreadable file decides the answer even if the other was
    // read.
    if (failed) {
        co_return true;
    }
    // A missing file counts as no picks or an empty active game, so with both missing the answer
    // is false.
    const QStringList picks = onboarded ? parseOnboardedPicks(*onboarded) : QStringList();
    co_return collectsMagic(picks, active.value_or(QString()).trimmed() == u"mtg"_s);
}

}  // namespace tandrel::game_picks
