// The stand-in data service: serves a fixture folder over HTTP/1.1 on 127.0.0.1, records what
// clients send and breaks answers on purpose where a fault rule says so.
#pragma once

#include "tools/dataservice/fault_rules.h"
#include "tools/dataservice/http_message.h"
#include "tools/dataservice/share_routes.h"

#include <QFile>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace tandrel::dataservice {

class Connection;

// What one connection is to send back, and how.
struct Reply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool headOnly = false;  // HEAD: announce the body's length, send none of it
    int delayMs = 0;
    int stallMs = 0;  // -1: never send the body
    bool noContentLength = false;
    qint64 cutBodyAt = -1;
};

// Control routes live under this prefix; no data path of the real service starts with it.
inline constexpr char16_t kControlPrefix[] = u"/__control";

class DataServer final : public QObject {
public:
    struct Config {
        QString root;  // folder served for GET and HEAD
        QString requestsLog;  // JSON lines of every recorded request are appended here; empty for none
        QList<FaultRule> faults;
    };

    explicit DataServer(Config config, QObject *parent = nullptr);
    ~DataServer() override;
    Q_DISABLE_COPY_MOVE(DataServer)

    // Listens on 127.0.0.1:port (0 picks a free port). False with a reason when the root is not a
    // readable folder, the log cannot be opened or the port is taken.
    bool listen(quint16 port, QString *error);
    quint16 port() const;

    // Called by a connection once its request is complete; answers through Connection::send.
    void handle(Connection *connection, const Request &request);

private:
    Reply dataReply(const Request &request) const;
    Reply fileReply(const Request &request) const;
    Reply controlReply(const Request &request);
    void record(const Request &request);

    Config _config;
    QString _rootCanonical;
    QTcpServer _server;
    std::unique_ptr<QFile> _log;
    std::vector<nlohmann::ordered_json> _requests;
    QMap<QString, int> _counts;
    qint64 _sequence = 0;
    // Held by pointer: the const answer path changes the shares it keeps.
    std::unique_ptr<ShareRoutes> _shares = std::make_unique<ShareRoutes>();
};

// A JSON reply body; shared by the error answers of the server and its connections.
Reply jsonReply(int status, const nlohmann::ordered_json &body);

}  // namespace tandrel::dataservice
