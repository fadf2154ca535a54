// Binders others shared, kept on this PC: the copy record and its file, and the one store of them with
// pull, refresh, stop, remove with undo and load.
#pragma once

#include "app/platform/core/completion.h"
#include "app/platform/core/notifier.h"
#include "app/share/binder_share.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tandrel {

class BinderShareClient;

// One followed share. Never changed once made: every change makes a new copy.
struct SharedCopy {
    QString code;
    QString name;
    QString game = QStringLiteral("mtg");
    qint64 created = 0;
    qint64 expires = 0;
    qint64 fetchedAt = 0;
    SharedRows rows = std::make_shared<const std::vector<SharedRow>>();
    BinderStackMode stack = BinderStackMode::name;
    bool permanent = false;
    bool stopped = false;
    std::optional<QString> news;
    std::optional<QString> newsT;
    std::optional<QString> etag;
    std::optional<qint64> updated;

    QString binderId() const { return QStringLiteral("shared:") + code; }
    qint64 cardCount() const;
    // The row under a row key (the last of several), or null.
    const SharedRow *rowFor(const QString &key) const;
    SharedCopy asStopped() const;
    // A read-only binder of the rows with copies; not in the binder store.
    std::shared_ptr<Binder> toBinder() const;

    nlohmann::ordered_json toJson() const;
    // The copy file's text: toJson()'s compact dump, made without a document of every row.
    QByteArray fileText() const;
    // None for what is not a copy; throws for a file of the wrong shape.
    static std::optional<SharedCopy> fromJson(const nlohmann::ordered_json &value);

private:
    // Every member but "rows".
    nlohmann::ordered_json _headJson() const;
    mutable std::shared_ptr<std::unordered_map<QString, std::size_t>> _byKey;
};
using SharedCopyPtr = std::shared_ptr<const SharedCopy>;

// A pending retry of one followed share's news refresh.
struct NewsTry {
    // The target: a 12-character news stamp, or "*" for a refresh whose target is unknown.
    QString t;
    // Tries made for this target.
    qint64 n = 0;
    // The service's time ("now" of the news value) at the last try.
    qint64 at = 0;
    bool operator==(const NewsTry &) const = default;
};
// By canonical share code.
using NewsTries = std::map<QString, NewsTry>;

// What undoing a removal needs: the copy and its request file's text as it stood.
struct SharedRemoval {
    SharedCopyPtr copy;
    std::optional<QByteArray> picks;
};

class SharedWithMeStore final {
public:
    struct Config {
        // Empty: the program's data folder.
        std::function<QCoro::Task<std::optional<QString>>()> dataDir;
        // Null: the one client.
        BinderShareClient *client = nullptr;
        // Empty: the current clock.
        std::function<qint64()> now;
    };

    static SharedWithMeStore &instance();
    SharedWithMeStore();
    explicit SharedWithMeStore(Config config);
    Q_DISABLE_COPY_MOVE(SharedWithMeStore)

    QCoro::Task<void> load();
    SharedCopyPtr byCode(const QString &code) const;
    std::vector<SharedCopyPtr> copies() const { return _copies; }
    QCoro::Task<ShareResult<SharedCopyPtr>> pull(QString code);
    QCoro::Task<std::optional<ShareFollowKind>> refresh(QString code);
    QCoro::Task<bool> markStopped(QString code);
    QCoro::Task<void> remove(QString code);
    QCoro::Task<std::optional<SharedRemoval>> removeForUndo(QString code);
    QCoro::Task<bool> restore(SharedRemoval removal);
    QCoro::Task<bool> hasFollowable();
    // The share news files of the folder (news_applied.txt, news_retry.txt), each written whole.
    // The "now" of the last news value applied; none when missing, unreadable or not an integer.
    QCoro::Task<std::optional<qint64>> appliedNewsNow();
    // False (logged) when it could not be kept.
    QCoro::Task<bool> setAppliedNewsNow(qint64 now);
    // The pending retries; none when the file is missing, unreadable or not an object. Members whose
    // name is not a share code or whose value is not a well-formed try are skipped.
    QCoro::Task<NewsTries> newsTries();
    // Writes them all, or deletes the file when there are none. False (logged) on failure.
    QCoro::Task<bool> setNewsTries(NewsTries tries);

    // The shared_with_me folder, made when missing; none without a data folder.
    QCoro::Task<std::optional<QString>> dir();

    qint64 addListener(std::function<void()> listener);
    void removeListener(qint64 handle);
    BinderShareClient &client();
    // Whether load() has begun.
    bool loadStarted() const { return _loading.has_value(); }

private:
    QCoro::Task<void> _load();
    QCoro::Task<std::optional<ShareFollowKind>> _refresh(QString code);
    QCoro::Task<void> _replace(SharedCopyPtr copy);
    QCoro::Task<void> _replaceNow(SharedCopyPtr copy, std::shared_ptr<Completion<Done>> before);
    QCoro::Task<void> _waitReplacing(const QString &code);
    QCoro::Task<bool> _writeCopy(const SharedCopy &copy);
    void _notify();
    qint64 _now() const;

    Config _config;
    std::vector<SharedCopyPtr> _copies;
    std::optional<Completion<Done>> _loading;
    std::map<QString, std::shared_ptr<Completion<std::optional<ShareFollowKind>>>> _refreshing;
    std::map<QString, std::shared_ptr<Completion<Done>>> _replacing;
    Listeners<> _listeners;
};

namespace shared_with_me {

QString timeLeftLabel(qint64 expires, qint64 now);
QString shortAgo(qint64 age);
QString shareLiveLabel(const SharedCopy &copy, qint64 now);

}  // namespace shared_with_me

}  // namespace tandrel
