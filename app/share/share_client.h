// The one client of the share service: create, open, conditional open, stop, buy requests and the
// requests of an own share, plus the record of the shares this PC made (carddata/shares.json).
#pragma once

#include "app/platform/core/completion.h"
#include "app/share/binder_share.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

// One share made on this PC.
struct MyShare {
    QString code;
    QString binderId;
    QString binderName;
    qint64 created = 0;
    qint64 expires = 0;
    qint64 rows = 0;

    nlohmann::ordered_json toJson() const;
    // None for a non-object or a "code" that is not text; throws for a present time or count that is
    // not a number (the whole record is then unreadable).
    static std::optional<MyShare> fromJson(const nlohmann::ordered_json &value);
};

class BinderShareClient final {
public:
    struct Config {
        // The service's base address; empty: the program's setting.
        std::function<QString()> base;
        // The device token; empty: the per-install token.
        std::function<QCoro::Task<QString>()> deviceToken;
        // The application data folder; empty: the program's.
        std::function<QCoro::Task<std::optional<QString>>()> dataDir;
        // Milliseconds since the epoch; empty: the current clock.
        std::function<qint64()> now;
        // Every call ends by this deadline.
        std::chrono::milliseconds deadline {45000};
    };

    static BinderShareClient &instance();
    BinderShareClient();
    explicit BinderShareClient(Config config);
    Q_DISABLE_COPY_MOVE(BinderShareClient)

    QCoro::Task<ShareResult<MyShare>> create(Binder &binder);
    QCoro::Task<ShareResult<SharedBinder>> open(QString codeOrLink);
    // Never fails: every failure is `failed`, logged once.
    QCoro::Task<ShareFollow> openIfChanged(QString codeOrLink, std::optional<QString> etag);
    QCoro::Task<ShareResult<ShareDone>> revoke(QString code);
    QCoro::Task<ShareResult<ShareDone>> request(
        QString codeOrLink, std::vector<RequestItem> items, QString from, QString note);
    QCoro::Task<ShareResult<std::vector<ShareRequest>>> requests(QString code);
    // The shares that have not expired, in record order; expired ones leave the file. Never fails.
    QCoro::Task<std::vector<MyShare>> myShares();

    // --- the record ---
    QCoro::Task<std::vector<MyShare>> _readMine();
    QCoro::Task<void> _writeMine(std::vector<MyShare> shares);
    QCoro::Task<std::optional<QString>> _mineFile();

    // The text of an unexpected status.
    static QString _statusError(int status);

private:
    struct Call;
    QCoro::Task<ShareResult<http_request::Reply>> _with(Call call);
    // Runs one read-change-write of the record at a time, so a prune never drops a share a create added.
    QCoro::Task<void> _inTurn(std::function<QCoro::Task<void>()> step);
    QString _base() const;
    qint64 _now() const;
    QCoro::Task<QString> _token();

    Config _config;
    std::shared_ptr<Completion<Done>> _recordTail;
};

// A time or count of a stored share record (own shares, followed copies): absent reads 0; present, it
// must be a number within ±9e15 (its fraction dropped), else std::runtime_error names the key.
qint64 shareRecordNumber(const nlohmann::ordered_json &object, const char *key);

}  // namespace tandrel
