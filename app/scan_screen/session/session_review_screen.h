// The session review page: the pile's worth and makeup, the destination cards and the export bar. It
// shows and answers; the session end decides what the answer does.
#pragma once

#include "app/scan_screen/session/session_review.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace tandrel {

class TdButton;
class TdScreen;

class SessionReviewScreen final : public QWidget {
public:
    // `done` is called once: the selected destination ("Export") or none ("Keep scanning", back).
    SessionReviewScreen(
        SessionReviewState &state, std::function<void(std::optional<ExportDest>)> done, QWidget *parent = nullptr);

    TdScreen *page() const { return _page; }
    TdButton *exportButton() const { return _export; }
    TdButton *keepButton() const { return _keep; }
    // The destination cards in their order, with the one each stands for.
    const QList<std::pair<ExportDest, QFrame *>> &cards() const { return _cards; }
    // The texts shown above the cards, in order (headline, line, breakdown, filed line, unpriced note).
    QStringList shownTexts() const;
    // Tapping a card.
    void choose(ExportDest dest);

private:
    QFrame *_card(const DestCard &card);
    void _restyle();
    void _finish(std::optional<ExportDest> answer);

    SessionReviewState &_state;
    std::function<void(std::optional<ExportDest>)> _done;
    TdScreen *_page = nullptr;
    TdButton *_export = nullptr;
    TdButton *_keep = nullptr;
    QList<QLabel *> _texts;
    QList<std::pair<ExportDest, QFrame *>> _cards;
};

// Opens the review over the whole window of `context` and waits for its answer; none when the context
// has gone.
QCoro::Task<std::optional<ExportDest>> openSessionReview(QPointer<QWidget> context, SessionReviewState *state);

}  // namespace tandrel
