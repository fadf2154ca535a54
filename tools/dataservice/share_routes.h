// The share routes of the stand-in service: shares kept in memory under made-up codes, entity tags
// and 304 for permanent shares, the device token checked on the owner's calls, buy requests.
#pragma once

#include "tools/dataservice/http_message.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <vector>

namespace tandrel::dataservice {

struct Reply;

class ShareRoutes final {
public:
    // The answer of a request to "/share" or below it; none for any other path.
    std::optional<Reply> answer(const Request &request);
    // "/share/<code>/permanent" (POST, optional JSON {"news", "news_t", "updated"}) makes a share
    // permanent; "/share/<code>/payload" (PUT, the payload bytes) replaces its rows and its tag.
    std::optional<Reply> control(const QString &route, const Request &request);
    void reset();

private:
    struct Share {
        QByteArray payload;
        QByteArray device;
        qint64 expires = 0;
        bool permanent = false;
        QByteArray news;
        QByteArray newsT;
        qint64 updated = 0;
        int version = 1;
        std::vector<nlohmann::ordered_json> requests;
    };
    QString _mint();

    std::map<QString, Share> _shares;
    qint64 _minted = 0;
    qint64 _requests = 0;
};

}  // namespace tandrel::dataservice
