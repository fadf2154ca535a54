// The scanner page's card-data object: reference pictures of candidate printings for the picture
// matcher, with their signatures kept by image address, and the rarity of a Magic printing read
// from the index.
#pragma once

#include "app/model/card/card_result.h"
#include "app/model/json/packed_map_view.h"
#include "app/readers/vision/variant_vision.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QUrl;

namespace tandrel {

class CardDataUpdates;
class LangPacks;
class ScanEngine;

namespace card_data {

// The limits of one reference-picture fetch: each phase (the request going out, the answer's
// head, the whole body) has its own deadline, and a body over `maxBytes` is refused unread.
struct FetchLimits {
    std::chrono::milliseconds open {900};
    std::chrono::milliseconds response {900};
    std::chrono::milliseconds body {900};
    qint64 maxBytes = 4 * 1024 * 1024;
};

// The body of a 200 answer within the limits; none for any other status, a failure, a phase past
// its deadline or a body over the cap. Sends the data service's User-Agent. Never throws.
QCoro::Task<std::optional<QByteArray>> fetchPicture(QNetworkAccessManager *client, QUrl url, FetchLimits limits);

// The set names of rows (the third cell of every row that is a list of at least three cells whose
// third cell is text), each once.
QSet<QString> setNamesOf(const JsonMap &rows);
QSet<QString> setNamesOf(const ordered_json &rows);

// The set names of the delta rows that the index does not have, sorted.
QStringList newSetsIn(const JsonMap &index, const ordered_json &delta);

// Hands the engine the page's Magic language packs and price sheets: the rows of a loaded pack
// (packed once per pack revision, none when that pack is not loaded), the loaded languages in the
// language table's order, and the price-sheet lookup. The engine hears of every pack change. The
// returned connection is what `takeEngineCardData` undoes.
QMetaObject::Connection giveEngineCardData(ScanEngine &engine, LangPacks *langs, CardDataUpdates *updates);
// Takes the hooks back (no packs, no prices) and stops the change listener.
void takeEngineCardData(ScanEngine &engine, const QMetaObject::Connection &listener);

}  // namespace card_data

class ScanCardData final {
public:
    using IndexReader = std::function<std::shared_ptr<const JsonMap>()>;
    // Picture bytes to a signature (none when they do not decode), off the UI thread.
    using SignatureMaker = std::function<QCoro::Task<std::optional<VariantSig>>(QByteArray bytes)>;

    // A null client: the process's own (connection time-out 3 s). An empty maker: the picture is
    // decoded and measured in a worker.
    explicit ScanCardData(IndexReader index, QNetworkAccessManager *client = nullptr, SignatureMaker signatures = {},
        card_data::FetchLimits limits = {});
    Q_DISABLE_COPY_MOVE(ScanCardData)

    // The signatures of the candidates' pictures in their order, each none when the candidate has no
    // picture or it could not be had. The fetches run at once; found signatures are kept by address.
    QCoro::Task<QList<std::optional<VariantSig>>> visionRefs(std::vector<CardResult> candidates);

    // The rarity of the printing "<set in lower case>/<number>": the row's eighth cell when it is
    // non-empty text; none otherwise.
    std::optional<QString> rarityFromIndex(const QString &set, const QString &number) const;
    // The marketplace product number of the printing "<set in lower case>/<number>" in the finish
    // (card_lookup::tcgplayerIdFromIndexRow of its row); none without the index or the row.
    std::optional<qint64> tcgplayerIdFromIndex(const QString &set, const QString &number, const QString &finish) const;

    qsizetype cachedSignatures() const { return _cache->size(); }

    // The maker that decodes and measures in a worker.
    static SignatureMaker workerSignatures();

private:
    IndexReader _index;
    QNetworkAccessManager *_client;
    SignatureMaker _signatures;
    card_data::FetchLimits _limits;
    // Shared with the fetches in flight, so that a page gone meanwhile leaves them nothing to touch.
    std::shared_ptr<QHash<QString, VariantSig>> _cache = std::make_shared<QHash<QString, VariantSig>>();
};

}  // namespace tandrel
