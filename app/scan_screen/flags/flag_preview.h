// The misread preview: what a flag will send, the reason chips and the approval, over a dimmed
// backdrop.
#pragma once

#include "app/scan_screen/flags/flag_flow.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;

namespace tandrel {

// What the preview shows, without painting.
class FlagPreviewState final {
public:
    explicit FlagPreviewState(FlagPreviewInput input);

    static QString title() { return QStringLiteral("Report this as a misread?"); }
    // Each picture present, with its caption, in the order full frame, crop, read crop.
    struct Thumb {
        QByteArray jpeg;
        QString caption;
    };
    std::vector<Thumb> thumbs() const;
    // The OCR text, or "The last frame read nothing." when it is empty.
    QString ocrText() const;
    bool ocrEmpty() const { return _input.ocrText.trimmed().isEmpty(); }
    // The bullet lines, each with its middle dot and two spaces.
    QStringList bullets() const;
    static QString reasonsPrompt() { return QStringLiteral("What went wrong? Pick any that fit (optional)"); }
    static QString noLabel() { return QStringLiteral("Not now"); }
    QString yesLabel() const;

    // The chips: a tap toggles one reason.
    void toggle(const QString &reason);
    bool selected(const QString &reason) const { return _selected.contains(reason); }
    // The joined reasons, empty when none is picked.
    QString reasons() const;

private:
    FlagPreviewInput _input;
    QStringList _selected;
};

// The first `maxLines` lines of `text` as laid out at `width`, the last one cut with an ellipsis when
// more would follow.
QString elideLines(const QString &text, const QFont &font, int width, int maxLines);

// Seven chips in wrapping rows; each tap toggles its reason and reports the joined selection.
class FlagReasonChips final : public QWidget {
public:
    FlagReasonChips(std::function<void(const QString &joined)> onChanged, QWidget *parent = nullptr);
    // The chip of a reason (object name "flag-reason-<n>", n its place from 0).
    QAbstractButton *chip(const QString &reason) const;
    const QStringList &selected() const { return _selected; }

private:
    std::function<void(const QString &)> _onChanged;
    QStringList _selected;
    std::vector<QAbstractButton *> _chips;
};

namespace flag_preview {

// An answer a test hands to the next preview instead of the user: the chips it taps in order, then
// its button ("Send" taps the primary button, "Not now" the other, "Dismiss" closes it without one).
struct ScriptedAnswer {
    enum class Button { send, notNow, dismiss };
    QStringList taps;
    Button button = Button::send;
};
// While it holds answers, each preview takes the first one (after it is shown) instead of waiting.
std::deque<ScriptedAnswer> &scriptedAnswers();

// Shows the preview over the page's window: the joined reasons when approved, none otherwise.
QCoro::Task<std::optional<QString>> showFlagPreview(QPointer<QWidget> page, FlagPreviewInput input);

}  // namespace flag_preview
}  // namespace tandrel
