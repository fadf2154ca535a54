// The suggestion form's answers: their checks, the request body, the post to the data service's
// "/intake" (or the local file when this build has no upload key) and the marker of a landed send.
#pragma once

#include "app/model/json/carddata_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace tandrel {

// What a send came to, in the order the screen knows them.
enum class IntakeOutcome {
    sent,
    savedLocally,
    saveFailed,
    invalid,
    unauthorized,
    tooLarge,
    rateLimited,
    closed,
    unreachable
};

// One choice of a question: the label shown and the key sent.
struct IntakeChoice {
    QString label;
    QString key;
};

namespace intake {

inline constexpr qsizetype kMaxText = 2000;
inline constexpr char kPendingFile[] = "intake_pending.json";
inline constexpr char kSentFile[] = "intake_sent.txt";

const std::array<IntakeChoice, 5> &segmentChoices();
const std::array<IntakeChoice, 5> &volumeChoices();

// The line the screen shows for an outcome.
QString outcomeMessage(IntakeOutcome outcome);

// The install id as sent: itself when it matches ^[a-z0-9][a-z0-9-]{0,23}$, else "anon".
QString testerOf(const QString &installId);

// "tester", "segments" (distinct, in the order given), "volume", "want" and, only when it is not
// blank, "worth"; the texts as typed.
nlohmann::ordered_json requestBody(const QString &tester, const QStringList &segments, const QString &volume,
    const QString &want, const QString &worth);

}  // namespace intake

// A reason ("bad segments", "bad volume", "bad want", "want too long", "worth too long"), or none when
// the answers may go.
std::optional<QString> validateIntake(
    const QStringList &segments, const std::optional<QString> &volume, const QString &want, const QString &worth);

// UI thread only. Each call reads the options as they are when it starts.
class IntakeClient final {
public:
    // What one post came to: the status and body, or the error when there was no answer.
    struct Posted {
        int status = 0;
        QByteArray body;
        QString error;  // set when there is no answer (network, time-out)
    };
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    using Post = std::function<QCoro::Task<Posted>(
        QUrl url, Headers headers, QByteArray body, std::chrono::milliseconds deadline)>;

    struct Options {
        // Empty: the program's own HTTP client (redirects are answers, never followed).
        Post post;
        // False keeps every answer in intake_pending.json.
        bool uploadsEnabled = false;
        // Sent as "x-tandrel-key"; never logged.
        QByteArray key;
        // The data service's base address, without a trailing "/".
        QString base;
        // The install id, or an error text.
        std::function<QCoro::Task<std::pair<QString, QString>>()> installId;
        // The application's data folder (empty: the program's own).
        carddata_file::DataDir dataDir;
        std::function<QDateTime()> nowUtc;
        std::chrono::milliseconds deadline {30'000};
    };

    explicit IntakeClient(Options options);

    // Uploads on when the configuration holds a valid key, with that key, the configured data service
    // and the install id of the misread uploads.
    static IntakeClient program();

    QCoro::Task<IntakeOutcome> send(QStringList segments, QString volume, QString want, QString worth);
    // Whether intake_sent.txt exists; any error answers false.
    QCoro::Task<bool> everSent();

    bool uploadsEnabled() const { return _options.uploadsEnabled; }
    // ISO-8601 in UTC with milliseconds and "Z".
    static QString stamp(const QDateTime &utc);

private:
    static QCoro::Task<bool> _saveLocally(carddata_file::DataDir dataDir, nlohmann::ordered_json entry);
    static QCoro::Task<void> _markSent(carddata_file::DataDir dataDir, QDateTime now);

    Options _options;
};

}  // namespace tandrel
