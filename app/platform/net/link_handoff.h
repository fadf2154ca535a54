// Links handed from a second start of the program to the one already running: a local socket of the
// user's own, one link a line.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QLockFile>

#include <functional>
#include <memory>

class QLocalServer;

namespace tandrel {

class LinkHandOff final : public QObject {
public:
    // The socket's name, per user and data folder: a second start over the same folder hands its links
    // to the program running there; a program over another folder (TANDREL_DATA) is another one.
    static QString serverName();

    // Sends the links to a running program; true when one took them (this start can then end).
    static bool handToRunning(const QStringList &links, const QString &name = serverName(), int timeoutMs = 1000);

    explicit LinkHandOff(QObject *parent = nullptr);
    ~LinkHandOff() override;

    // Listens for links sent by later starts; each arrives at `onLink` on this thread. False when the
    // socket cannot be had (another program holds it).
    bool listen(std::function<void(const QString &)> onLink, const QString &name = serverName());

private:
    std::unique_ptr<QLockFile> _lock;
    QLocalServer *_server = nullptr;
    std::function<void(const QString &)> _onLink;
};

}  // namespace tandrel
