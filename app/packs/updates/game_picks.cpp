// The Magic collector question, answered from two small preference files.
#include "app/packs/updates/game_picks.h"

#include "app/model/json/app_dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::game_picks {

namespace {

// The file's text; empty when it does not exist; none when it exists and cannot be read.
std::optional<QString> readIfPresent(const QString &path)
{
    // Asked before opening, because a failed open alone would not tell a missing file, which
    // counts as empty, from one that cannot be read.
    if (!QFileInfo::exists(path)) {
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

}  // namespace

QStringList parseOnboardedPicks(const QString &text)
{
    QStringList picks;
    for (const QString &part : text.split(u',')) {
        const QString id = part.trimmed();
        if (!id.isEmpty()) {
            picks.append(id);
        }
    }
    return picks;
}

bool collectsMagic(const QStringList &picks, bool activeIsMagic)
{
    // The match is exact and case-sensitive, so the picks must already be trimmed, as
    // parseOnboardedPicks leaves them.
    return activeIsMagic || picks.contains(u"mtg"_s);
}

QCoro::Task<bool> collectsMagicOnDisk(bool hasMagicBinder, QString cardDataFolder)
{
    // A known binder settles the question before any folder is looked up or file read.
    if (hasMagicBinder) {
        co_return true;
    }
    if (cardDataFolder.isEmpty()) {
        auto finding = app_dirs::appDataDir();
        const std::optional<QString> data = co_await std::move(finding);
        if (!data) {
            co_return true;
        }
        cardDataFolder = QDir(*data).filePath(u"carddata"_s);
    }
    const QDir dir(cardDataFolder);
    const std::optional<QString> onboarded = readIfPresent(dir.filePath(u"onboarded.txt"_s));
    const std::optional<QString> active = readIfPresent(dir.filePath(u"active_game.txt"_s));
    // Either file being unreadable is enough for true, even when the other one was read and names
    // different games.
    if (!onboarded || !active) {
        co_return true;
    }
    // Trimming lets " mtg\n" count as Magic; a missing file gives empty text, which does not
    // match.
    co_return collectsMagic(parseOnboardedPicks(*onboarded), active->trimmed() == u"mtg"_s);
}

}  // namespace tandrel::game_picks
