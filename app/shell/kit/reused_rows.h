// A scrolled list of result rows made once and filled again for every answer: a new answer fills the
// rows from the top and hides the rest, so no answer waits for rows to be made, laid out or torn down.
// The rows within reach (the view and two screens more) are filled at once, a few milliseconds a turn;
// the others once the answers pause, or sooner when a scroll nears them.
#pragma once

#include <QFont>
#include <QLabel>
#include <QObject>
#include <QString>

#include <functional>

class QScrollArea;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace tandrel {

class ReusedRows final : public QObject {
public:
    // Rows filled per turn of the event loop stop after this long (at least one each turn): each row
    // filled costs about as much again in the layout and paint that follow the slice.
    static constexpr qint64 kSliceMs = 4;
    // The rows out of reach are filled this long after the last answer.
    static constexpr int kRestAfterMs = 200;

    struct Hooks {
        // A new row, the next one down; the owner keeps what it needs to fill it again.
        std::function<QWidget *()> make;
        // Fills row `at` with the answer's item `at`.
        std::function<void(size_t at)> fill;
        // Row `at` no longer shows an item (may be unset).
        std::function<void(size_t at)> retire;
    };

    // `rows` is the scrolled widget's column, ending in a stretch; the rows go above it. A list whose
    // fills make new widgets (whose first layout and paint come after the slice) takes a shorter slice.
    ReusedRows(QScrollArea *scroll, QVBoxLayout *rows, Hooks hooks, QObject *parent, qint64 sliceMs = kSliceMs);

    // A new answer of `count` items, shown from the top of the list.
    void show(size_t count);
    // The rows filled so far for the answer; the first `filled()` rows show its first items.
    size_t filled() const { return _filled; }
    size_t count() const { return _count; }
    size_t made() const { return _made.size(); }
    QWidget *row(size_t at) const { return _made[at]; }
    // Makes rows, hidden, until there are `rows`, a slice a turn, for the answers to come.
    void prepare(size_t rows);

private:
    // Fills the rows wanted now, for at most a slice; with `inViewOnly` only those the view shows.
    void _more(bool inViewOnly = false);
    // Fills the next row of the answer, made first when there is none.
    void _fillNext();
    void _retire(size_t at);

    QScrollArea *_scroll;
    QVBoxLayout *_rows;
    Hooks _hooks;
    qint64 _sliceMs;
    std::vector<QWidget *> _made;
    size_t _count = 0;
    size_t _filled = 0;
    // The rows the running answer fills before the list waits (for the rest timer or a scroll).
    size_t _wanted = 0;
    bool _all = false;
    size_t _prepareTo = 0;
    QTimer *_rest;
    // The next slice: the answer's rows first, then the rows still to prepare.
    QTimer *_next;
};

// A wrapped line of plain text in a reused row. A list of rows asks each row's labels their height for
// its width whenever any row changes, and a wrapped label lays its text out anew for every ask: this one
// answers again from the last two widths it laid out while its text and font stay the same.
class RowLabel final : public QLabel {
public:
    RowLabel(const QFont &font, const QColor &colour, QWidget *parent = nullptr);
    int heightForWidth(int width) const override;

private:
    struct Known {
        int width = -1;
        int height = 0;
    };
    mutable Known _known[2];
    mutable int _nextKnown = 0;
    mutable QString _text;
    mutable QFont _font;
};

}  // namespace tandrel
