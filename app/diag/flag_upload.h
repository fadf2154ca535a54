// The misread flag upload: the install id its uploads carry and the slug rule of their path parts.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

namespace tandrel {

// The install id, or why there is none.
struct InstallId {
    QString id;  // 12 lower-case hex digits when ok()
    QString error;  // empty when ok()
    bool ok() const { return error.isEmpty(); }
};

class FlagUpload final {
public:
    // Misread sending is on; on until tester.txt says otherwise.
    bool enabled = true;
    // The install id once loaded; empty until then (bundles then go as "anon").
    QString tester;

    // Reads the opt-in from carddata/tester.txt ("1" on, anything else off; a missing file keeps
    // `enabled`), then the install id. Never fails.
    QCoro::Task<void> load();
    // Writes "1" or "0"; a failure logs "tester prefs save failed: <error>". Never fails.
    QCoro::Task<void> save();
    // Posts the files of one bundle to "/flag/<tester>/<stamp>/<name>", the text report first (up to 3
    // tries), the pictures once each; answers how many were sent. `onTraceLanded` runs once the report
    // landed. 0 at once when sending is off or the stamp is malformed.
    QCoro::Task<int> send(QString stamp, QStringList files, std::function<void()> onTraceLanded);
    QCoro::Task<int> sendBundle(QString tester, QString stamp, QStringList files,
                                std::function<void()> onTraceLanded);
    static bool isTrace(const QString &name);
    static QStringList traceFirst(const QStringList &files);

    // `text` in lower case, every run of characters outside a-z and 0-9 turned into one "-", leading
    // and trailing "-" removed, then at most its first 24 characters.
    static QString slug(const QString &text);

    // The install id of this installation: the slug of the device token's first 12 digits. Fails with
    // "device token is not 64 hex" when the token is not 64 lower-case hex digits. Offered to the
    // suggestion form, which names uploads by it.
    static QCoro::Task<InstallId> installId() { return _installId(); }

    // The install id, or "anon" when there is none: what an upload sends.
    static QCoro::Task<QString> installIdOrAnon();

    // The install id `token` gives, by the rule of installId().
    static InstallId installIdOf(const QString &token);

private:
    static QCoro::Task<InstallId> _installId();
};

}  // namespace tandrel
