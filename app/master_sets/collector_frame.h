// The frame every Master Sets page is drawn in, with its loading and message views, the progress bar,
// the pill chips of the filters and sorts, and the column that makes only the rows in view.
#pragma once

#include "app/shell/kit/next_turn.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QFont;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tandrel::collector_frame {

// Runs a task nobody waits for to its end.
void runDetached(QCoro::Task<void> task);
// Runs `next` at a later turn of the event loop (the kit's, through a 0 ms timer).
using kit::atNextTurn;
// Marks a full page pushed over the window as covering it (filled with the page colour; its backdrop
// paints over that): the window then skips what lies under the page at each paint of it, instead of
// painting the whole tab beneath every frame.
void coverWindow(QWidget *page);
void setInk(QWidget *widget, const QColor &colour);
// A plain-text label (outside names never become rich text) keyed `key`.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &colour, const QString &key = {});
// A search field 40 high with a search icon in front; the line edit keyed `key` is handed back.
QWidget *searchField(const QString &key, const QString &hint, QLineEdit **edit);

// A full page on the dark backdrop: a title row (back button "collector-back", the title
// "collector-title", the subtitle "collector-subtitle" when given, then the actions), the header
// controls and the body, which fills the rest.
class CollectorScaffold final : public QWidget {
public:
    CollectorScaffold(const QString &title, std::optional<QString> subtitle, std::vector<QWidget *> actions,
        QWidget *header, QWidget *body, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSubtitle(std::optional<QString> subtitle);
    // The old header or body is deleted; null leaves none.
    void setHeader(QWidget *header);
    void setBody(QWidget *body);
    QWidget *body() const { return _body; }
    QWidget *header() const { return _header; }
    QLabel *titleLabel() const { return _title; }
    QLabel *subtitleLabel() const { return _subtitle; }
    QAbstractButton *backButton() const { return _back; }

private:
    QVBoxLayout *_column = nullptr;
    QAbstractButton *_back = nullptr;
    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    QWidget *_header = nullptr;
    QWidget *_body = nullptr;
};

// Closes the page `inside` lies in: the nearest ancestor (or itself) the window's page stack holds.
// False when none is stacked.
bool closePageOf(QWidget *inside);

// The pixel spinner (28, 4 by 4) centred with the text under it.
QWidget *loading(const QString &text);
// The text centred in a dimmed tone with 32 of side margin, and the button under it when given.
QWidget *message(const QString &text, QWidget *button = nullptr);

// A bar `thickness` high with round ends: a grey track and a fill from the left over `fraction`
// (clamped to 0..1) of the width.
class Bar final : public QWidget {
public:
    Bar(double fraction, QColor colour, int thickness, QWidget *parent = nullptr);
    void set(double fraction, QColor colour);
    double fraction() const { return _fraction; }
    QColor colour() const { return _colour; }
    QSize sizeHint() const override { return {48, _thickness}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double _fraction;
    QColor _colour;
    int _thickness;
};

// A pill 30 high with 8 of side padding: accent fill, border and label when selected, grey and dim
// otherwise; when selected and `descending` is given, an arrow after the label (down when true).
class RailChip final : public QAbstractButton {
public:
    RailChip(const QString &label, std::function<void()> onTap, bool selected, std::optional<bool> descending,
        QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool selected() const { return _selected; }
    // The arrow drawn: none, or whether it points down.
    std::optional<bool> arrowDown() const { return _selected ? _descending : std::nullopt; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool _selected;
    std::optional<bool> _descending;
};

// The chip keyed `key`, with 5 of space to its right, in a holder widget.
QWidget *railChip(const QString &key, const QString &label, std::function<void()> onTap, bool selected,
    std::optional<bool> descending = std::nullopt);
// The chip inside a holder made by railChip (or the chip itself).
RailChip *chipOf(QWidget *holder);

// A scrolled column of rows of known heights of which only those in view (and a screen beyond)
// exist, made while it is shown, a slice of a few ms per turn: those in view first, top down; rows
// scrolled far away are deleted and made again when they come back.
class LazyColumn final : public QWidget {
public:
    struct Source {
        std::function<int()> count;
        std::function<int(int at, int width)> height;
        // A new widget for row `at`, `width` wide; the column places and owns it.
        std::function<QWidget *(int at, int width)> make;
    };
    explicit LazyColumn(Source source, QWidget *parent = nullptr);

    // Heights, count or contents changed: every row made again, the scroll kept where it can be. With
    // `rowsLater` and shown, none is made in this turn: those in view come from the next turn on (the
    // turn that asked has its own paint to give).
    void reload(bool rowsLater = false);
    QScrollArea *scroll() const { return _scroll; }
    // The widget of row `at` when it exists now.
    QWidget *rowWidget(int at) const;
    int rowTop(int at) const;
    // Scrolls so that row `at` is in view and makes it.
    void ensureVisible(int at);
    // Whether rows are still being made at later turns, a slice a turn: those in view first (after a
    // first build or a long jump), then a screen below and one above.
    bool makingAhead() const { return _aheadQueued; }
    // Whether rows in view are still to be made.
    bool fillingView() const { return _inViewLeft; }
    // Tests: the stopwatch of the slices, in milliseconds (unset: a steady clock).
    static std::function<qint64()> &aheadClockForTest();

protected:
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _layOut(bool rowsLater = false);
    void _fill();
    // Makes the missing rows between the two content heights; with `due`, stops once it answers true
    // (asked from the second row of the slice on: `madeInSlice` counts across calls) and says whether
    // rows were left.
    bool _make(int from, int to, const std::function<bool()> &due = {}, int *madeInSlice = nullptr);
    // Asks the stopwatch whether `budgetMs` went by since this call.
    static std::function<bool()> _due(qint64 budgetMs);
    // `inView`: rows in view are still to be made.
    void _queueAhead(bool inView = false);
    void _makeAhead();

    // How long rows are made in one turn: those in view (a first build, a long jump: about a row of
    // tiles a turn, the turn also lays out and paints them), those beyond.
    static constexpr qint64 kViewSliceMs = 1;
    static constexpr qint64 kAheadSliceMs = 4;

    Source _source;
    QScrollArea *_scroll;
    QWidget *_content;
    std::vector<int> _tops;  // count + 1 entries
    std::vector<QPointer<QWidget>> _made;
    int _width = -1;
    bool _aheadQueued = false;
    bool _inViewLeft = false;
    bool _layingOut = false;
};

}  // namespace tandrel::collector_frame
