// Test harness for the stand-in data service (see dataservice_client.h).
#include "tools/dataservice/dataservice_client.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/prctl.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::test {

namespace {

using Json = nlohmann::ordered_json;

// Applied twice: to the start of the process, then afresh to the wait for its port line.
constexpr int kStartTimeoutMs = 10'000;
constexpr int kControlTimeoutMs = 5'000;

}  // namespace

QString DataService::program()
{
    return QString::fromUtf8(TANDREL_DATASERVICE_EXE);
}

// Every failure path leaves _port at 0 with the reason in _error, which isRunning() and sendRaw()
// rely on.
DataService::DataService(Options options)
{
    // Port 0 lets the system choose a free one, so services of parallel tests do not collide; the
    // real number is read from the first output line.
    QStringList arguments {u"--root"_s, options.root, u"--port"_s, u"0"_s};
    if (!options.faultsFile.isEmpty()) {
        arguments << u"--faults"_s << options.faultsFile;
    }
    if (!options.requestsLog.isEmpty()) {
        arguments << u"--requests"_s << options.requestsLog;
    }
    // A crashed or killed test must not leave a server behind holding its port and fixtures.
    _process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Keeps warnings on stderr out of stdout, whose first line has to be the port report.
    _process.setProcessChannelMode(QProcess::SeparateChannels);
    _process.start(program(), arguments);
    if (!_process.waitForStarted(kStartTimeoutMs)) {
        _error = u"cannot start %1: %2"_s.arg(program(), _process.errorString());
        return;
    }

    static const QRegularExpression listening(u"^listening on 127\\.0\\.0\\.1:(\\d+)$"_s);
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // A wake-up may bring only part of a line, so wait until a full one is there, the process ends
    // or time runs out.
    while (!_process.canReadLine()) {
        if (_process.state() != QProcess::Running || deadline.hasExpired()) {
            break;
        }
        // At least 1 ms, because a negative timeout would mean waiting without limit.
        _process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    const QString line = QString::fromUtf8(_process.readLine()).trimmed();
    const QRegularExpressionMatch match = listening.match(line);
    if (!match.hasMatch()) {
        // Gives a failing service time to exit, so its reason on stderr is complete when it is
        // read below.
        _process.waitForFinished(1000);
        _error = u"the service did not report its port (first line \"%1\"): %2"_s.arg(
            line, QString::fromUtf8(_process.readAllStandardError()).trimmed());
        _process.kill();
        _process.waitForFinished(1000);
        return;
    }
    _port = static_cast<quint16>(match.captured(1).toUInt());

    // Needs _port to be set, since the rules travel over HTTP. setFaults leaves its reason in
    // _error, which is then prefixed.
    if (!options.faults.is_null() && !setFaults(options.faults)) {
        _error = u"fault rules refused: "_s + _error;
        _process.kill();
        _process.waitForFinished(1000);
        _port = 0;
    }
}

DataService::~DataService()
{
    if (_process.state() != QProcess::NotRunning) {
        // Killed without a shutdown step; the request log loses nothing by it because the service
        // flushes each entry.
        _process.kill();
        _process.waitForFinished(3000);
    }
    // The service is quiet on stderr unless something went wrong (a sanitizer report, a Qt warning);
    // pass that on so it shows in the test's output.
    const QByteArray errors = _process.readAllStandardError();
    if (!errors.isEmpty()) {
        std::fprintf(stderr, "tandrel-dataservice stderr:\n%s\n", errors.constData());
    }
}

// The port rules out a failed start, the process state a service that died later.
bool DataService::isRunning() const
{
    return _port != 0 && _process.state() == QProcess::Running;
}

QString DataService::baseAddress() const
{
    return u"http://127.0.0.1:%1"_s.arg(_port);
}

QUrl DataService::url(const QString &pathAndQuery) const
{
    return QUrl(baseAddress() + pathAndQuery);
}

// Relies on the service closing after one answer: the close, not Content-Length, marks the end. An
// answer still held back when the 5 s deadline passes is reported as an error.
std::optional<DataService::Answer> DataService::sendRaw(const QByteArray &raw)
{
    if (_port == 0) {
        _error = u"the service is not running"_s;
        return std::nullopt;
    }
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, _port);
    if (!socket.waitForConnected(kControlTimeoutMs)) {
        _error = u"cannot connect to the service: "_s + socket.errorString();
        return std::nullopt;
    }
    // Only queued here; the bytes go out while waitForReadyRead runs below.
    socket.write(raw);
    const QDeadlineTimer deadline(kControlTimeoutMs);
    QByteArray bytes;
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        bytes += socket.readAll();
    }
    // Picks up whatever arrived together with the close.
    bytes += socket.readAll();
    // Still connected means the deadline ended the loop, so the partial answer is discarded.
    if (socket.state() == QAbstractSocket::ConnectedState) {
        _error = u"the service did not finish its answer in time"_s;
        return std::nullopt;
    }
    static const QRegularExpression statusLine(u"^HTTP/1\\.[01] (\\d{3}) "_s);
    // Latin-1 turns each byte into one character, so even a binary answer can be matched without
    // loss.
    const QRegularExpressionMatch match = statusLine.match(QString::fromLatin1(bytes.left(64)));
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (!match.hasMatch() || headEnd < 0) {
        _error = u"not an HTTP answer: "_s + QString::fromLatin1(bytes.left(200));
        return std::nullopt;
    }
    _error.clear();
    // The 4 skips the blank line's CR LF CR LF, leaving just the body.
    return Answer {match.captured(1).toInt(), bytes.mid(headEnd + 4)};
}

std::optional<nlohmann::ordered_json> DataService::control(
    const QByteArray &method, const char *route, const QByteArray &body)
{
    QByteArray request = method + " /__control/" + route + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // POST and PUT state a length even when it is zero, as in the call made by reset().
    if (!body.isEmpty() || method == "POST" || method == "PUT") {
        request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    request += "Connection: close\r\n\r\n" + body;
    const std::optional<Answer> answer = sendRaw(request);
    if (!answer) {
        return std::nullopt;
    }
    // With exceptions off, malformed text gives a discarded value, which the next test turns into
    // an error.
    Json json = Json::parse(answer->body.constBegin(), answer->body.constEnd(), nullptr, false);
    if (answer->status != 200 || json.is_discarded()) {
        // Prefers the service's own "error" text and falls back to the raw body, which may not be
        // JSON at all.
        const std::string why = json.is_object() && json.contains("error") && json["error"].is_string()
            ? json["error"].get<std::string>()
            : answer->body.toStdString();
        _error = u"control route answered %1: %2"_s.arg(answer->status).arg(QString::fromStdString(why));
        return std::nullopt;
    }
    return json;
}

bool DataService::setFaults(const nlohmann::ordered_json &rules)
{
    return control("POST", "faults", QByteArray::fromStdString(rules.dump())).has_value();
}

bool DataService::clearFaults()
{
    return control("DELETE", "faults").has_value();
}

std::optional<nlohmann::ordered_json> DataService::faults()
{
    std::optional<Json> answer = control("GET", "faults");
    if (!answer || !answer->contains("faults")) {
        return std::nullopt;
    }
    return (*answer)["faults"];
}

std::optional<nlohmann::ordered_json> DataService::requests()
{
    return control("GET", "requests");
}

std::optional<QMap<QString, int>> DataService::counts()
{
    const std::optional<Json> answer = control("GET", "counts");
    if (!answer || !answer->is_object()) {
        return std::nullopt;
    }
    QMap<QString, int> out;
    for (auto it = answer->begin(); it != answer->end(); ++it) {
        out.insert(QString::fromStdString(it.key()), it.value().get<int>());
    }
    return out;
}

int DataService::count(const QString &path)
{
    const std::optional<QMap<QString, int>> all = counts();
    // Keeps "never requested" (0) apart from "could not ask" (-1).
    return all ? all->value(path, 0) : -1;
}

bool DataService::clearRequests()
{
    return control("DELETE", "requests").has_value();
}

bool DataService::reset()
{
    return control("POST", "reset").has_value();
}

}  // namespace tandrel::test
