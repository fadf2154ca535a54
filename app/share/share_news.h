// Share news: the data service's list of changed and stopped permanent shares, applied to the followed
// copies with a retry state kept beside them, and the update poll's two share hooks.
#pragma once

#include "app/platform/core/completion.h"

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>

namespace tandrel {

class SharedWithMeStore;

class ShareNews final {
public:
    // A valid news value: the service's times (milliseconds since the epoch, fractions dropped) and,
    // by news id, the stamp of the share's content or "-" for a stopped share.
    struct Parsed {
        qint64 now = 0;
        qint64 since = 0;
        std::map<QString, QString> stamps;
    };

    // Over the one followed-shares store.
    static ShareNews &instance();
    explicit ShareNews(SharedWithMeStore &store);
    Q_DISABLE_COPY_MOVE(ShareNews)

    // Refreshes the followed copies the news says changed, marks stopped ones and keeps the retry
    // state; anything other than a valid news value changes nothing, no file included. Applications
    // run one after another in the order they were started. Never fails.
    QCoro::Task<void> apply(nlohmann::ordered_json value);
    SharedWithMeStore &store() const { return _store; }

    // None when `value` is not a valid news value; items of the wrong form are skipped, and the first
    // item of a news id wins.
    static std::optional<Parsed> _parse(const nlohmann::ordered_json &value);

private:
    QCoro::Task<void> _applyAfter(std::shared_ptr<Completion<Done>> before, Parsed news);
    QCoro::Task<void> _applyNow(Parsed news);

    SharedWithMeStore &_store;
    std::shared_ptr<Completion<Done>> _tail;
};

namespace share_news {

// Gives the card-data update poll its share hooks: whether `news`' store has a followable copy, and
// the manifest's "share_news" value handed to `news`. Call once at start with the process-wide one.
void installUpdateHooks(ShareNews &news);

}  // namespace share_news

}  // namespace tandrel
