// The installation's random identity (the device token in carddata/device_token.txt) and the grouped
// count the screens show.
#pragma once

#include "app/platform/core/load_once.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace tandrel {

// One process-wide instance, used from the UI thread only. The token is a bearer credential of the
// sharing client: it is never written into a log line, and its file is readable by the user alone.
class DeviceIdentity final {
public:
    static DeviceIdentity &instance();

    // The device token: 64 lower-case hex digits. Loaded from the token file on the first request
    // (minted and saved when the file is missing or invalid, kept in memory for this run when it
    // cannot be saved), then held for the whole run. Requests made while a load runs share that load.
    // Never fails.
    QCoro::Task<QString> deviceToken();

    // At start: a token file others may read or write (any group or other permission bit) is set to
    // 0600, logged once as "device token: file mode tightened to 0600". A missing file and one already
    // that tight are left alone; a link is not followed, and that or any failure is logged. Never fails.
    static QCoro::Task<void> tightenTokenFile();

    // 32 bytes from the system's secure random source as 64 lower-case hex digits.
    static QString mintToken();

    // True when `text` is exactly 64 lower-case hex digits.
    static bool isToken(const QString &text);

    // Loads the token file has read and written since the last reset (tests).
    int fileReadsForTest() const { return _reads; }
    int fileWritesForTest() const { return _writes; }
    // Forgets the token as if the program had restarted; a load still running answers its own
    // callers but no longer sets the token (tests).
    void resetForTest();
    // Holds `token` as if it had been loaded, valid or not (tests of what callers do with a bad one).
    void setTokenForTest(const QString &token);

private:
    DeviceIdentity() = default;
    Q_DISABLE_COPY_MOVE(DeviceIdentity)

    // Where the token file lives, or why it cannot be had.
    struct TokenFile {
        QString path;
        QString error;
    };

    // device_token.txt in the carddata folder of the data folder, creating carddata when missing.
    static QCoro::Task<TokenFile> _tokenFile();
    // Reads, or mints and saves, the token and holds it; never fails.
    QCoro::Task<QString> _loadToken();

    QString _token;
    // The load every caller awaits while it runs.
    LoadOnce<QString> _loads;
    int _reads = 0;
    int _writes = 0;
};

}  // namespace tandrel

namespace tandrel::device_identity {

// The decimal digits of |n| with "," between groups of three from the right, "-" in front when negative.
QString groupedInt(qint64 n);

}  // namespace tandrel::device_identity
