// The two consent sheets of the settings screen: sending misread reports and sending picker stats.
// Each asks over a dimmed barrier that a tap outside does not close; an answer sets the opt-in, saves
// it and logs it, no answer changes nothing.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel {

class FlagUpload;
class TelemetryUpload;

// What a sheet shows.
struct ConsentSheet {
    QString name;  // the dialog's object name
    QString title;
    QStringList paragraphs;
    QString no = QStringLiteral("Keep them on my PC");
    QString yes = QStringLiteral("Send them");
};

namespace flag_consent {

ConsentSheet flagUploadSheet();
ConsentSheet telemetrySheet();

// How an answered sheet stores its opt-in (tests count the saves); empty: the upload's own save.
extern std::function<QCoro::Task<void>(FlagUpload &)> saveFlagUpload;
extern std::function<QCoro::Task<void>(TelemetryUpload &)> saveTelemetry;

// Answers the sheets instead of showing them (tests): true, false or none for a dismissal. Empty: the
// real dialog.
extern std::function<QCoro::Task<std::optional<bool>>(ConsentSheet sheet)> answerSheet;

// Shows the sheet over the window of `context`: the answer, none when closed without one.
QCoro::Task<std::optional<bool>> askConsent(QPointer<QWidget> context, ConsentSheet sheet);

// The sheets. `upload` / `telemetry` are looked up again after the answer (null: the page went away,
// nothing changes). They answer the answer given.
QCoro::Task<std::optional<bool>> _askFlagUpload(QPointer<QWidget> context, std::function<FlagUpload *()> upload);
QCoro::Task<std::optional<bool>> _askTelemetry(QPointer<QWidget> context, std::function<TelemetryUpload *()> telemetry);

}  // namespace flag_consent
}  // namespace tandrel
