// The kit's modal layers over the window: confirm dialogs, sheets shown as centred dialogs, and the
// ask popup with two coloured answers. Each lies over a barrier of the page colour at 66%.
#pragma once

#include "app/recognition/core/async.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace tandrel {

namespace theme {
// Sheets open as centred dialogs (start-up sets it; nothing clears it).
extern bool sheetsAsDialogs;
}  // namespace theme

// One modal layer: the barrier over the whole window and a panel. Closing it with a value (or none,
// when dismissed) resolves `result()`; a layer torn down unanswered resolves none.
class KitModal final : public QWidget {
public:
    struct Look {
        int maxWidth = 560;
        int sideMargin = 24;
        int topMargin = 24;
        // A tap on the barrier closes it with none.
        bool barrierDismisses = true;
        // Escape (the back keys) may close it.
        bool refusesPop = false;
        // Rests on the window's bottom edge instead of its middle, at most this share of its height.
        bool atBottom = false;
        double maxHeightShare = 1.0;
    };

    KitModal(QWidget *root, Look look);
    ~KitModal() override;

    QVBoxLayout *body() const { return _body; }
    QWidget *panel() const { return _panel; }
    // Anchored layers: the panel's box for the window's size, in the window's coordinates; the panel
    // then paints nothing of its own (its body draws the box).
    void placeAt(std::function<QRect(const QSize &window)> place);
    void finish(std::optional<QVariant> value);
    Completion<std::optional<QVariant>> result() const { return _result; }
    // A pop of the top route (Escape): closes with none unless the layer refuses. True when closed.
    bool maybePop();
    // Fits the panel again to what its body asks for now (a body that grew or shrank since it opened).
    void refit() { _place(); }

    // The open layers of a window, bottom first.
    static std::vector<KitModal *> openOn(const QWidget *root);
    static KitModal *topOn(const QWidget *root);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _place();
    Look _look;
    std::function<QRect(const QSize &)> _placeAt;
    QWidget *_panel;
    QVBoxLayout *_body;
    Completion<std::optional<QVariant>> _result;
    bool _done = false;
};

namespace theme {

// Title, message, "Cancel" (ghost) and the action (primary); true only for the action.
QCoro::Task<bool> tdConfirm(QWidget *context, QString message, QString actionLabel, QString title);

// The body is built into the given layout of a centred dialog (24 px from the edges, at most 560 px
// wide, scrolling). The value the body closes it with, or none when dismissed.
QCoro::Task<std::optional<QVariant>> showTdSheet(std::function<void(KitModal &sheet, QVBoxLayout &body)> body,
    QWidget *context, std::function<void(QVBoxLayout &header)> header = {});

}  // namespace theme

template <typename T> struct AskAnswer {
    QString label;
    T value;
    QString key;
};

template <typename T> struct AskPopup {
    QString title;
    std::vector<QWidget *> body;  // handed over to the popup
    AskAnswer<T> first;  // the refusing answer, tinted danger
    AskAnswer<T> second;  // the agreeing answer, tinted ok
};

namespace theme {
// The popup's layer and its two answer buttons (keyed); the index of the chosen answer.
KitModal *openAskPopup(QWidget *context, const QString &title, std::vector<QWidget *> body, const QString &firstLabel,
    const QString &firstKey, const QString &secondLabel, const QString &secondKey);
}  // namespace theme

// The chosen answer's value, or none when the popup was closed without one.
template <typename T> QCoro::Task<std::optional<T>> showAskPopup(QWidget *context, AskPopup<T> popup)
{
    KitModal *modal = theme::openAskPopup(context, popup.title, std::move(popup.body), popup.first.label,
        popup.first.key, popup.second.label, popup.second.key);
    if (!modal) {
        co_return std::nullopt;
    }
    const auto answer = co_await modal->result();
    if (!answer) {
        co_return std::nullopt;
    }
    co_return answer->toInt() == 0 ? std::optional<T>(popup.first.value) : std::optional<T>(popup.second.value);
}

}  // namespace tandrel
