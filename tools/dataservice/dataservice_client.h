// Test harness for the stand-in data service: starts tandrel-dataservice on a fixture folder as a
// child process, gives its base address and drives its control routes (faults, request log, counts).
//
//     using Json = nlohmann::ordered_json;
//     tandrel::test::DataService service({.root = fixtures});
//     ASSERT_TRUE(service.isRunning()) << qPrintable(service.error());
//     const QString base = service.baseAddress();  // what TANDREL_DATA_SERVICE would hold
//     service.setFaults(Json::parse(R"([{"path": "/packs/a.json", "status": 503, "times": 2}])"));
//     ... fetch service.url(u"/packs/a.json"_s) ...
//     EXPECT_EQ(service.count(u"/packs/a.json"_s), 3);
//
// Every call blocks (at most a few seconds) and spins no event loop, so it is safe between the steps
// of a coroutine under test. The process is killed when the object goes, and also if the test
// process dies first.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <optional>

namespace tandrel::test {

class DataService final {
public:
    struct Options {
        QString root = {};  // folder to serve
        nlohmann::ordered_json faults = {};  // rules to install before the constructor returns; null for none
        QString faultsFile = {};  // fault document read by the service at start (--faults)
        QString requestsLog = {};  // the service appends every recorded request here (--requests)
    };

    // Starts the service and waits (up to 10 s) for its port. Check isRunning().
    explicit DataService(Options options);
    ~DataService();
    DataService(const DataService &) = delete;
    DataService &operator=(const DataService &) = delete;

    // The built program this harness starts.
    static QString program();

    bool isRunning() const;
    // Why the last start or control call failed; empty after success.
    QString error() const { return _error; }

    quint16 port() const { return _port; }
    // "http://127.0.0.1:PORT", no trailing slash: the value for TANDREL_DATA_SERVICE.
    QString baseAddress() const;
    QUrl baseUrl() const { return QUrl(baseAddress()); }
    // Base address followed by `pathAndQuery`, which starts with "/".
    QUrl url(const QString &pathAndQuery) const;

    // Replaces all fault rules: an array of rules or {"faults": [...]} (README.md has the format).
    // False when the service rejects the document; error() says why.
    bool setFaults(const nlohmann::ordered_json &rules);
    bool clearFaults();
    // The installed rules, each with "remaining" and "applied".
    std::optional<nlohmann::ordered_json> faults();

    // Every request recorded since the start or the last clear, oldest first: objects with "seq",
    // "method", "path", "query", "headers" (lower-case names) and "body" (or "body_base64").
    std::optional<nlohmann::ordered_json> requests();
    // Requests received per decoded path (any method), or -1 when the service did not answer.
    int count(const QString &path);
    std::optional<QMap<QString, int>> counts();
    // Forgets recorded requests and counts.
    bool clearRequests();
    // Forgets requests, counts and fault rules.
    bool reset();

    struct Answer {
        int status = 0;
        QByteArray body;
    };
    // One request on its own connection, for what the helpers above do not cover (such as exact bytes
    // a URL class would normalise away). `raw` is sent as is; the answer is read until the close.
    std::optional<Answer> sendRaw(const QByteArray &raw);

private:
    std::optional<nlohmann::ordered_json> control(
        const QByteArray &method, const char *route, const QByteArray &body = {});

    QProcess _process;
    quint16 _port = 0;
    QString _error;
};

}  // namespace tandrel::test
