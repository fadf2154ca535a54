// tandrel-dataservice: the stand-in data service for tests and local runs (see README.md beside it).
#include "tools/dataservice/data_server.h"
#include "tools/dataservice/fault_rules.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

// Turns the command line into a server configuration, starts the server and hands over to the
// event loop. The options are checked and the fault file is parsed before the server object is
// built, so a bad argument ends the run before listen is called. Those failures share one helper,
// which prints the reason to stderr and yields the exit status 2 that main returns.
int fail(const QString &message)
{
    std::fprintf(stderr, "tandrel-dataservice: %s\n", qUtf8Printable(message));
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tandrel-dataservice"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Serves a fixture folder on 127.0.0.1 with per-path fault injection."_s);
    parser.addHelpOption();
    const QCommandLineOption rootOption(u"root"_s, u"Folder to serve (required)."_s, u"DIR"_s);
    const QCommandLineOption portOption(u"port"_s, u"Port on 127.0.0.1; 0 picks a free one."_s, u"N"_s, u"0"_s);
    const QCommandLineOption faultsOption(u"faults"_s, u"Fault rules to start with (JSON)."_s, u"FILE"_s);
    const QCommandLineOption requestsOption(
        u"requests"_s, u"Append every recorded request to FILE as one JSON line."_s, u"FILE"_s);
    parser.addOptions({rootOption, portOption, faultsOption, requestsOption});
    // Ends the process itself on --help or an unknown option, so the code below sees only options
    // that parsed.
    parser.process(app);

    if (!parser.isSet(rootOption)) {
        return fail(u"--root DIR is required"_s);
    }
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // The range test has to come before the cast to quint16 below, which would turn 70000 into
    // 4464. Without --port the default "0" passes both tests.
    if (!portOk || port > 65535) {
        return fail(u"--port must be a number from 0 to 65535"_s);
    }

    tandrel::dataservice::DataServer::Config config;
    config.root = parser.value(rootOption);
    config.requestsLog = parser.value(requestsOption);
    if (parser.isSet(faultsOption)) {
        QFile file(parser.value(faultsOption));
        if (!file.open(QIODevice::ReadOnly)) {
            return fail(u"cannot read %1: %2"_s.arg(file.fileName(), file.errorString()));
        }
        QString error;
        auto rules = tandrel::dataservice::parseFaults(file.readAll(), &error);
        if (!rules) {
            return fail(u"%1: %2"_s.arg(file.fileName(), error));
        }
        config.faults = std::move(*rules);
    }

    tandrel::dataservice::DataServer server(std::move(config));
    QString error;
    if (!server.listen(static_cast<quint16>(port), &error)) {
        return fail(error);
    }
    // The first line of stdout is the contract with whoever started us: they wait for it to learn the port.
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    // Stdout is fully buffered when it is a pipe and exec() keeps running, so without the flush
    // the waiting process would not get the line.
    std::fflush(stdout);
    return app.exec();
}
