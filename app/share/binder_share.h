// What travels between this program and the share service: share codes and links, the rows of a
// shared binder, the gzip payload they travel in, the reply headers of a fetched share, buy requests,
// and the texts a failed share call shows.
#pragma once

#include "app/binders/store/binders.h"
#include "app/platform/net/http_request.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

// A failure meant for the user: `message` is the exact text a screen shows.
struct ShareError {
    QString message;
};

// The value of a share call, or the error it failed with.
template <typename T> struct ShareResult {
    std::optional<T> value;
    std::optional<ShareError> error;

    bool ok() const { return !error; }
    static ShareResult fail(QString message) { return {std::nullopt, ShareError {std::move(message)}}; }
    static ShareResult of(T v) { return {std::move(v), std::nullopt}; }
};
struct ShareDone { };

// One card row of a share. A row read from outside never holds a picture address the program would
// not fetch anyway (https on a known card-picture host).
struct SharedRow {
    QString id;
    QString set;
    QString setName;
    QString cn;
    QString name;
    QString finish = QStringLiteral("nonfoil");
    QString lang = QStringLiteral("en");
    qint64 qty = 1;
    std::optional<double> price;
    std::optional<QString> img;
    QString cond = QStringLiteral("nm");
    std::optional<QString> gradeCo;
    std::optional<QString> grade;

    static SharedRow of(BinderEntry &entry);
    nlohmann::ordered_json toJson() const;
    // None for what is not a readable row (see the reading rules in binder_share.cpp).
    static std::optional<SharedRow> fromJson(const nlohmann::ordered_json &value);
    // The binder row key of the row (no reprint mark).
    QString key() const;
};
using SharedRows = std::shared_ptr<const std::vector<SharedRow>>;

namespace binder_share {
// The rows as a shared list whose last owner may be anywhere: when that is the application's thread
// and the list is large, it is freed on a worker, so dropping a share of 200,000 rows does not hold
// the window (freeing them takes tens of milliseconds).
SharedRows keepRows(std::vector<SharedRow> rows);
}  // namespace binder_share

// A fetched share: the payload's binder and the reply's headers.
struct SharedBinder {
    QString name = QStringLiteral("Shared binder");
    QString game = QStringLiteral("mtg");
    qint64 created = 0;
    SharedRows rows = std::make_shared<const std::vector<SharedRow>>();
    BinderStackMode stackMode = BinderStackMode::name;
    qint64 skipped = 0;
    std::optional<qint64> expires;
    bool permanent = false;
    std::optional<QString> newsId;
    std::optional<QString> newsTime;
    std::optional<QString> etag;
    std::optional<qint64> updated;

    // A copy with the header fields taken from a reply (names in lower case).
    SharedBinder withHeaders(const http_request::Headers &headers) const;
};

enum class ShareFollowKind { unchanged, changed, gone, failed };

struct ShareFollow {
    ShareFollowKind kind = ShareFollowKind::failed;
    std::optional<SharedBinder> binder;  // only for changed
};

// One line of a buy request.
struct RequestItem {
    QString id;
    QString set;
    QString cn;
    QString finish = QStringLiteral("nonfoil");
    QString lang = QStringLiteral("en");
    QString name;
    qint64 qty = 1;
    QString cond = QStringLiteral("nm");
    std::optional<QString> gradeCo;
    std::optional<QString> grade;

    nlohmann::ordered_json toJson() const;
    static std::optional<RequestItem> fromJson(const nlohmann::ordered_json &value);
};

// One buy request someone sent to a share of ours.
struct ShareRequest {
    QString id;
    qint64 at = 0;
    QString from;
    QString note;
    std::vector<RequestItem> items;

    static std::optional<ShareRequest> fromJson(const nlohmann::ordered_json &value);
    qint64 cardCount() const;
};

namespace binder_share {

inline constexpr qint64 kMaxRows = 200000;
inline constexpr qint64 kMaxPayloadBytes = 67108864;
inline constexpr qint64 kMaxValues = 3204096;
inline constexpr qint64 kMaxRowQty = 1000000;

// The canonical 8-character code of a typed code, a code with blanks or hyphens, or a text ending in
// a share link; none otherwise.
std::optional<QString> parseShareCode(const QString &text);
// "ABCD-EFGH" for an 8-character code; any other text as it is.
QString formatShareCode(const QString &code);
// The public link: the service's base address + "/s/" + code.
QString shareLink(const QString &code);
// One row per entry with copies, in binder order.
std::vector<SharedRow> shareRowsOf(Binder &binder);
// The same in slices of about `sliceMs` on the calling thread, the event loop served between them
// (prices are read on this thread). Rows added or removed meanwhile start the reading again, so the
// rows are the binder's list as one moment saw it; the binder must outlive the call.
QCoro::Task<std::vector<SharedRow>> shareRowsOfSliced(Binder &binder, qint64 sliceMs = 8);
// "1 different card", "12 different cards".
QString shareRowsLabel(qint64 n);

// Adds the copy-kind members of a row or request line: "gco" and "gr" for a valid grade, else
// "cond" for a valid condition other than "nm", else nothing.
void shareKindJson(nlohmann::ordered_json &object, const QString &cond, const std::optional<QString> &gradeCo,
    const std::optional<QString> &grade);
// The copy kind read from a row object: (cond, gradeCo, grade).
struct ShareKind {
    QString cond = QStringLiteral("nm");
    std::optional<QString> gradeCo;
    std::optional<QString> grade;
};
ShareKind shareKindOf(const nlohmann::ordered_json &object);

// An entity tag as the service sends it ("W/" and quotes allowed), or none when it has another form.
std::optional<QString> parseShareEtag(const QString &text);
// The picture address a shared row may carry: https, on a card-picture host of the program's sources,
// never a literal IP address. None otherwise.
std::optional<QString> sharedImageUrl(const QString &url);
// UTF-8 percent-encoding of a URI component: letters, digits and - _ . ! ~ * ' ( ) stay.
QByteArray encodeUriComponent(const QString &text);

// The payload bytes (gzip level 6 of the JSON object), built on the calling thread.
QByteArray encodeSharePayload(
    const QString &name, const QString &game, qint64 created, const std::vector<SharedRow> &rows, bool stackByPrint);
// The same, built in a background worker; the rows are handed over (moved), the rest copied.
QCoro::Task<QByteArray> encodeSharePayloadAsync(Binder &binder, std::vector<SharedRow> rows, qint64 created);

// The gunzipped bytes, fed in 16384-byte slices; none once the output passes kMaxPayloadBytes or the
// stream is broken.
std::optional<QByteArray> boundedGunzip(const QByteArray &bytes);
// The share of payload bytes, on the calling thread; none when it cannot be read.
std::optional<SharedBinder> decodeSharePayload(const QByteArray &bytes);
// The same in a background worker; fails with "That share could not be read.".
QCoro::Task<ShareResult<SharedBinder>> decodeSharePayloadInBackground(QByteArray bytes);

inline const QString kUnreadable = QStringLiteral("That share could not be read.");
inline const QString kNotACode = QStringLiteral("That is not a share code.");

}  // namespace binder_share

}  // namespace tandrel
