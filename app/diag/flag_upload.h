// The misread flag upload: the install id its uploads carry and the slug rule of their path parts.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace tandrel {

// The install id, or why there is none.
struct InstallId {
    QString id;  // 12 lower-case hex digits when ok()
    QString error;  // empty when ok()
    bool ok() const { return error.isEmpty(); }
};

// What one upload request came to: the status, or the error when there is no answer.
struct FlagPost {
    int status = 0;
    QString error;  // set when the request failed (network, time-out): status is then meaningless
    bool failed() const { return !error.isEmpty(); }
};

class FlagUpload final {
public:
    // Misread sending is on; on until tester.txt says otherwise.
    bool enabled = true;
    // The install id once loaded; empty until then (bundles then go as "anon").
    QString tester;
    // How a retry of the report waits; empty: a real timer. Tests put one that only records the wait.
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> retryWait;

    // The whole-request deadline of one upload.
    static constexpr std::chrono::milliseconds kPostDeadline {45'000};
    // The text report gets this many tries in all; a picture gets one.
    static constexpr int kTraceAttempts = 3;
    // The wait after try n of the report is n times this.
    static constexpr std::chrono::milliseconds kRetryStep {2'000};

    // Reads the opt-in from carddata/tester.txt ("1" on, anything else off; a missing file keeps
    // `enabled`), then the install id. Never fails.
    QCoro::Task<void> load();
    // The opt-in half of load(), done at once: the first line of tester.txt, trimmed, "1" or not; a
    // missing or unreadable file keeps `enabled`.
    void loadOptIn();
    // The install id half of load(): the id, or none after logging why. Keeps nothing of any object,
    // so an owner that may go before the install id is in can take the answer only while it lives.
    static QCoro::Task<std::optional<QString>> loadTester();
    // Writes "1" or "0"; a failure logs "tester prefs save failed: <error>". Never fails.
    QCoro::Task<void> save();
    // Posts the files of one bundle to "/flag/<tester>/<stamp>/<name>", the text report first (up to 3
    // tries), the pictures once each; answers how many were sent. `onTraceLanded` runs once the report
    // landed. 0 at once when sending is off or the stamp is malformed; 0 without a data service key
    // (one line says so). Both read this object only before they first wait: it may go while they run.
    QCoro::Task<int> send(QString stamp, QStringList files, std::function<void()> onTraceLanded);
    QCoro::Task<int> sendBundle(QString tester, QString stamp, QStringList files, std::function<void()> onTraceLanded);
    // Whether `name`, in lower case, ends with ".txt".
    static bool isTrace(const QString &name);
    // The files whose last path segment is a trace, in their order, then all the others in theirs.
    static QStringList traceFirst(const QStringList &files);
    // The name a file is posted under: its last path segment (split at every backslash and "/"), in lower case.
    static QString uploadName(const QString &file);
    // The content type of a posted file, by the ending of its name.
    static QByteArray contentTypeOf(const QString &name);
    // Whether `stamp` is a bundle stamp ("2026-03-01T09-05-03-000") and `tester` a usable path part.
    static bool isStamp(const QString &stamp);
    static bool isTester(const QString &tester);

    // Posts `body` to `address` with exactly `headers`, within kPostDeadline; a status other than 200
    // logs the reply's body.
    static QCoro::Task<FlagPost> _post(
        QString address, QList<std::pair<QByteArray, QByteArray>> headers, QByteArray body);
    // carddata/tester.txt for writing, the carddata folder made when missing; none with `error` filled when there
    // is no data folder or it cannot be made.
    static std::optional<QString> _prefsFile(QString *error);

    // `text` in lower case, every run of characters outside a-z and 0-9 turned into one "-", leading
    // and trailing "-" removed, then at most its first 24 characters.
    static QString slug(const QString &text);

    // The install id of this installation: the random id of carddata/install_id.txt, never any part of
    // the device token. Fails with "install id is not 12 hex" when the held id is not 12 lower-case hex
    // digits. Offered to the suggestion form, which names uploads by it.
    static QCoro::Task<InstallId> installId() { return _installId(); }

    // The install id, or "anon" when there is none: what an upload sends.
    static QCoro::Task<QString> installIdOrAnon();

    // `id` as an install id, by the rule of installId().
    static InstallId installIdOf(const QString &id);

private:
    static QCoro::Task<InstallId> _installId();
};

}  // namespace tandrel
