// The suggestion form as a full page: who the user is, how many cards they handle, what they want to
// see while ripping and what would make it worth paying for; then the thanks panel.
#pragma once

#include "app/stream/live/intake_client.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace tandrel {

class IntakeScreen;

// The form's answers and its send, testable without painting.
class IntakeScreenState final {
public:
    explicit IntakeScreenState(IntakeClient client);

    // Segment keys in the order selected; a key selected again after being cleared goes last.
    QStringList segments;
    std::optional<QString> volume;
    QString want;
    QString worth;
    bool sending = false;
    // `sent` or `savedLocally` once the answer came: the thanks panel.
    std::optional<IntakeOutcome> finalOutcome;

    void toggleSegment(const QString &key);
    // A chosen volume is replaced, never cleared.
    void pickVolume(const QString &key);
    // At least one segment, a volume and a want that is not blank.
    bool ready() const;
    bool primaryEnabled() const { return !sending && ready(); }
    // "…" while sending, else "Send it" with uploads and "Save it" without.
    QString primaryLabel() const;
    bool uploadsEnabled() const { return _client.uploadsEnabled(); }

    // Sends the answers; `changed` runs once the answer is in (never after the state went), `toast` with
    // the message of an outcome that keeps the form.
    QCoro::Task<void> send(std::function<void()> changed, std::function<void(const QString &)> toast);
    // The page is closing: an answer still on its way shows nothing.
    void detach() { _alive = std::make_shared<int>(0); }

private:
    IntakeClient _client;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

// "Suggestions": the form until a final outcome, then the thanks panel. Closes itself with the page
// stack's back.
class IntakeScreen final : public QWidget {
public:
    explicit IntakeScreen(IntakeClient client, QWidget *parent = nullptr);
    ~IntakeScreen() override;

    IntakeScreenState &state() { return *_state; }
    // Pushes the page over the window of `context` and completes when it is closed.
    static QCoro::Task<void> open(QWidget *context, IntakeClient client);

    void refresh();
    // Closes the page.
    void close();

private:
    void _buildForm();
    void _buildThanks();
    void _buildBottom();

    std::unique_ptr<IntakeScreenState> _state;
    QVBoxLayout *_bodyColumn = nullptr;
    QWidget *_form = nullptr;
    QWidget *_thanks = nullptr;
    QWidget *_bottom = nullptr;
    QList<QWidget *> _segmentCards;
    QList<QWidget *> _volumeChips;
    QPlainTextEdit *_wantBox = nullptr;
    QPlainTextEdit *_worthBox = nullptr;
    QLabel *_wantCount = nullptr;
    QLabel *_worthCount = nullptr;
};

}  // namespace tandrel
