// One step of a tour on screen: the window dimmed but for a rounded hole over the target control, and a
// caption card beside it with a skip button and a button to go on.
#pragma once

#include "app/platform/core/completion.h"
#include "app/shell/coach/coach_marks_model.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QScrollArea;

namespace tandrel {

// The page of one step over the whole window. It measures its target on every frame it is up (about
// 60 a second) and rebuilds only when the hole moved by half a pixel or more. The first answer closes
// it; a page torn down unanswered answers skip.
class CoachMarkOverlay final : public QWidget {
public:
    CoachMarkOverlay(
        CoachStep step, std::optional<int> index, std::optional<int> of, QString skipLabel, QWidget *window);
    ~CoachMarkOverlay() override;
    Q_DISABLE_COPY_MOVE(CoachMarkOverlay)

    Completion<CoachAnswer> result() const { return _result; }
    // The hole in the overlay's coordinates, none without one.
    const std::optional<QRectF> &target() const { return _target; }
    // Takes a measured target rectangle in window coordinates; true when the hole changed and the
    // overlay was rebuilt.
    bool measureWith(const std::optional<QRectF> &windowRect);
    int rebuilds() const { return _rebuilds; }
    QWidget *caption() const { return _card; }
    // The step's page over `window`, or null.
    static CoachMarkOverlay *showingOn(const QWidget *window);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _measure();
    void _rebuild();
    void _placeCaption();
    void _answer(CoachAnswerKind kind);

    CoachStep _step;
    std::optional<QRectF> _target;
    bool _answered = false;
    int _rebuilds = 0;
    QWidget *_card = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_hole = nullptr;
    QTimer _frames;
    Completion<CoachAnswer> _result;
};

// Shows the step over the context's window and answers how the user left it: the primary button
// (next), the skip button, Escape or the mouse's back button (skip), or a tap on the highlighted control
// (target, only when the step allows it). `coachShowing` is true while it is up. Without a window it
// shows nothing and answers skip.
QCoro::Task<CoachAnswer> showCoachStep(QWidget *context, CoachStep step, std::optional<int> index = std::nullopt,
    std::optional<int> of = std::nullopt, QString skipLabel = QStringLiteral("Skip tour"));

}  // namespace tandrel
