// The pieces every screen uses when the user adds a game's card data: the download question, the
// lines shown while a download starts, runs and fails, the one install call for every game, and the
// counter that tells listeners installed card data changed.
#pragma once

#include "app/model/card/screen_context.h"
#include "app/packs/magic/magic_pack.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class GamePacks;

// The download question as the dialog shows it.
struct PackDownloadQuestion {
    QString title;
    QString body;
    // A second, smaller and dimmed line; none for Magic.
    std::optional<QString> note;
    QString cancelLabel;
    QString confirmLabel;
};

// What the install flow shows; the shell implements it over its dialogs.
class PackInstallPrompts {
public:
    virtual ~PackInstallPrompts() = default;
    // A modal dialog with the two actions; true only when the confirm action was chosen. Any other
    // way of closing it (Escape, a click outside, the screen going away) answers false.
    virtual QCoro::Task<bool> askDownload(PackDownloadQuestion question) = 0;
};

namespace pack_install_flow {

// Rises by 1 whenever a game's card data was installed or refreshed; the scanner listens to it.
extern Notifier<int> kPacksRefreshed;

// Told after a game was installed, so that the per-card price files can follow; not awaited. Empty
// until the price files install it.
extern std::function<void(const QString &game)> cardLanesInstalled;

// "31 MB" for Magic, ...; none for an id outside the table.
std::optional<QString> gameDownloadSize(const QString &game);

// The display name from the game table; a companion pack's label; any other id as it is.
QString gameName(const QString &game);

PackDownloadQuestion downloadQuestion(const QString &game);

// True only when the user chose "Download"; no prompts answers false.
QCoro::Task<bool> confirmPackDownload(std::shared_ptr<PackInstallPrompts> prompts, QString game);

// "Downloading <label> cards now"
QString packDownloadStartLine(const QString &label);

// Magic's own line while the manifest offers no Magic pack yet; otherwise the connection line.
QString packDownloadFailedLine(const QString &game, const QString &label);

// 0..10 for a known progress (clamped, rounded down); -1 for an unknown size (negative or not a number).
int packDownloadStep(double progress);

// "Downloading <label> cards — 40%", or "Downloading <label> cards…" while the size is unknown.
QString packDownloadCoachLine(const QString &label, double progress);

// Magic goes to its own pack, every other id to the game packs. On success the price files are told
// and kPacksRefreshed rises by 1.
QCoro::Task<bool> installPack(GamePacks &packs, QString game, std::function<void(double)> onProgress = {});

// Told, with the screen, when a refresh brought new prices: the price status records the landing
// (the process-wide price status unless replaced).
extern std::function<void(ScreenContext &screen)> pricesLanded;

// Refreshes the stale packs, announcing on the screen what is about to arrive and then what arrived.
// The games refreshed.
QCoro::Task<QStringList> refreshPacksAnnounced(GamePacks &packs, std::shared_ptr<ScreenContext> screen);

}  // namespace pack_install_flow

}  // namespace tandrel
