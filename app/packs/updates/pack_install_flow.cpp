// The add-card-data flow: its question, progress lines and the one install call.
#include "app/packs/updates/pack_install_flow.h"

#include "app/model/card/card_languages.h"
#include "app/model/profiles/game_profiles.h"
#include "app/packs/install/game_packs.h"
#include "app/packs/install/price_status.h"

#include <QPointer>
#include <QScopeGuard>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::pack_install_flow {

Notifier<int> kPacksRefreshed {0};
// Starts empty, and calling an empty std::function throws, so installPack tests it before the
// call.
std::function<void(const QString &game)> cardLanesInstalled;
// The default looks up the price status only when it is called, not while globals are being
// initialized.
std::function<void(ScreenContext &screen)> pricesLanded
    = [](ScreenContext &screen) { PriceStatus::instance().pricesLanded(screen); };

namespace {

// Views over string literals, which last for the whole program; this lets the table below be
// constexpr.
struct SizeRow {
    QStringView game;
    QStringView size;
};

constexpr SizeRow kDownloadSizes[] = {
    {u"mtg", u"31 MB"},
    {u"lorcana", u"0.9 MB"},
    {u"yugioh", u"9 MB"},
    {u"pokemon", u"9.8 MB"},
    {u"onepiece", u"1.7 MB"},
    {u"gundam", u"0.9 MB"},
    {u"fab", u"4.3 MB"},
    {u"dbzmasters", u"4.5 MB"},
    {u"fusionworld", u"1.4 MB"},
    {u"riftbound", u"0.6 MB"},
    {u"pokemonjp", u"6.5 MB"},
};

}  // namespace

std::optional<QString> gameDownloadSize(const QString &game)
{
    for (const auto &row : kDownloadSizes) {
        if (row.game == game) {
            return row.size.toString();
        }
    }
    return std::nullopt;
}

QString gameName(const QString &game)
{
    // The game table answers Magic for an unknown id; a question about another pack must not read
    // "Download Magic cards?".
    const GameProfile &profile = game_profiles::gameProfile(game);
    // Comparing the ids is what tells a real match from the fallback profile.
    if (profile.id == game) {
        return profile.name.toString();
    }
    if (const auto language = card_languages::languageOfPack(game)) {
        return language->label();
    }
    return game;
}

// For "lorcana" the body reads "About 0.9 MB — one time, kept on the PC. You can remove it later."
// A game without a size row says "a few MB" instead.
PackDownloadQuestion downloadQuestion(const QString &game)
{
    const QString name = gameName(game);
    const bool magic = game == u"mtg"_s;
    PackDownloadQuestion q;
    q.title = u"Download "_s + name + u" cards?"_s;
    q.body = u"About "_s + gameDownloadSize(game).value_or(u"a few MB"_s) + u" — one time, kept on the PC."_s;
    if (!magic) {
        q.body += u" You can remove it later."_s;
        q.note = name + u" scanning is still learning — some cards may scan slower or ask you to pick."_s;
    }
    q.cancelLabel = u"Cancel"_s;
    q.confirmLabel = u"Download"_s;
    return q;
}

// The prompts are taken as a shared pointer by value, so the coroutine keeps them alive while the
// question is open.
QCoro::Task<bool> confirmPackDownload(std::shared_ptr<PackInstallPrompts> prompts, QString game)
{
    if (!prompts) {
        co_return false;
    }
    auto asked = prompts->askDownload(downloadQuestion(game));
    const bool chosen = co_await asked;
    co_return chosen;
}

QString packDownloadStartLine(const QString &label)
{
    return u"Downloading "_s + label + u" cards now"_s;
}

QString packDownloadFailedLine(const QString &game, const QString &label)
{
    // Reads the outcome left by the latest Magic install, so call this right after the failed
    // attempt.
    if (game == u"mtg"_s && MagicPack::instance().lastOutcome == MagicPackOutcome::unavailable) {
        return u"Magic isn't available to download yet"_s;
    }
    return u"Couldn't download "_s + label + u" — check the connection"_s;
}

int packDownloadStep(double progress)
{
    // NaN fails the comparison and counts as unknown, like the download's own -1.
    if (!(progress >= 0.0)) {
        return -1;
    }
    // Tenths rounded down: 0.47 gives 4, and anything from 1.0 up gives 10. The full step is
    // therefore shown only when the download has reached its end.
    return static_cast<int>(std::floor(std::min(progress, 1.0) * 10.0));
}

// The percentage moves in steps of ten, so 0.47 shows as "40%" and the text stays the same until
// 0.5.
QString packDownloadCoachLine(const QString &label, double progress)
{
    const int step = packDownloadStep(progress);
    if (step < 0) {
        return u"Downloading "_s + label + u" cards…"_s;
    }
    return u"Downloading "_s + label + u" cards — "_s + QString::number(step * 10) + u'%';
}

QCoro::Task<bool> installPack(GamePacks &packs, QString game, std::function<void(double)> onProgress)
{
    bool ok = false;
    if (game == u"mtg"_s) {
        auto task = MagicPack::instance().install(std::nullopt, std::move(onProgress));
        ok = co_await task;
    } else {
        auto task = packs.install(game, std::nullopt, std::nullopt, std::move(onProgress));
        ok = co_await task;
    }
    if (!ok) {
        co_return false;
    }
    if (cardLanesInstalled) {
        // Told before the counter rises, so the price files hear of the new game ahead of the
        // counter's listeners.
        cardLanesInstalled(game);
    }
    kPacksRefreshed.set(kPacksRefreshed.value() + 1);
    co_return true;
}

QCoro::Task<QStringList> refreshPacksAnnounced(GamePacks &packs, std::shared_ptr<ScreenContext> screen)
{
    // The packs come in by reference and may be destroyed during the refresh; this pointer turns
    // null then and is checked before they are used again.
    QPointer<GamePacks> store(&packs);
    // Asked anew before each toast, because the screen can go away while the refresh runs. The
    // lambda holds its own share of the screen.
    const auto shown = [screen] { return screen && screen->mounted(); };
    // Set before refreshStale is called, so the hook is in place for the whole refresh.
    packs.onRefreshStart = [screen, shown](const StaleLanes &lanes) {
        const std::optional<QString> line = game_packs::refreshStartLine(lanes);
        if (line && shown()) {
            theme::tdToast(*screen, *line);
        }
    };
    // The announcement belongs to this refresh only, however it ends.
    const auto clear = qScopeGuard([store] {
        // The guard also runs when the packs are already gone, and then there is no hook left to
        // clear.
        if (store) {
            store->onRefreshStart = {};
        }
    });
    auto refreshing = packs.refreshStale();
    const QStringList refreshed = co_await std::move(refreshing);
    // With nothing refreshed the counter stays put, so listeners do not reload for no reason.
    if (refreshed.isEmpty() || !store) {
        co_return refreshed;
    }
    kPacksRefreshed.set(kPacksRefreshed.value() + 1);
    if (const std::optional<QString> line = game_packs::refreshDoneLine(packs.news); line && shown()) {
        theme::tdToast(*screen, *line);
    }
    // The hook can be replaced, even by an empty one, so it is tested along with the screen.
    if (game_packs::newPricesLanded(packs.news) && shown() && pricesLanded) {
        pricesLanded(*screen);
    }
    co_return refreshed;
}

}  // namespace tandrel::pack_install_flow
