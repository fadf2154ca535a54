// The reused result rows: filled from the top for each answer, the rest hidden, those within reach first.
#include "app/shell/kit/reused_rows.h"

#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <stdexcept>

namespace tandrel {

ReusedRows::ReusedRows(QScrollArea *scroll, QVBoxLayout *rows, Hooks hooks, QObject *parent, qint64 sliceMs)
    : QObject(parent)
    , _scroll(scroll)
    , _rows(rows)
    , _hooks(std::move(hooks))
    , _sliceMs(sliceMs)
    , _rest(new QTimer(this))
    , _next(new QTimer(this))
{
    if (!_scroll || !_rows || !_hooks.make || !_hooks.fill)
        throw std::invalid_argument("reused rows need their scroll area, their column, and make and fill hooks");
    _rest->setSingleShot(true);
    _rest->setInterval(kRestAfterMs);
    connect(_rest, &QTimer::timeout, this, [this] {
        _all = true;
        _more();
    });
    _next->setSingleShot(true);
    _next->setInterval(0);
    connect(_next, &QTimer::timeout, this, [this] {
        if (_filled < _wanted)
            _more();
        else if (_made.size() < _prepareTo)
            prepare(_prepareTo);
    });
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Rows are filled as the list nears its end.
        if (value + _scroll->viewport()->height() * 2 >= _scroll->verticalScrollBar()->maximum())
            _more();
    });
}

void ReusedRows::show(size_t count)
{
    const size_t before = _filled;
    _count = count;
    _all = false;
    _rest->stop();
    _filled = 0;
    // This turn fills only the rows in view: the answer's turn already has the window's layout and paint
    // to come; the rest of those within reach follow a slice a turn.
    _more(true);
    _scroll->verticalScrollBar()->setValue(0);
    // Rows beyond this answer's end are hidden. The others stay shown: those out of reach keep the last
    // answer until they are filled (a scroll fills them before they come into view), so an answer
    // hides and shows no row it fills again, which would cost far more than filling it.
    for (size_t i = std::max(_filled, _count); i < before; ++i)
        _retire(i);
}

void ReusedRows::prepare(size_t rows)
{
    // A few rows a turn, hidden, so the first answers fill rows rather than make them.
    _prepareTo = std::max(_prepareTo, rows);
    QElapsedTimer slice;
    slice.start();
    while (_made.size() < _prepareTo && slice.elapsed() < _sliceMs) {
        QWidget *row = _hooks.make();
        row->hide();
        // Styled now rather than when first shown, which would be in the turn of an answer.
        row->ensurePolished();
        _made.push_back(row);
        _rows->insertWidget(_rows->count() - 1, row);
    }
    if (_made.size() < _prepareTo && !_next->isActive())
        _next->start();
}

void ReusedRows::_retire(size_t at)
{
    _made[at]->hide();
    if (_hooks.retire)
        _hooks.retire(at);
}

void ReusedRows::_fillNext()
{
    if (_filled == _made.size()) {
        _made.push_back(_hooks.make());
        _rows->insertWidget(_rows->count() - 1, _made.back());
    }
    _hooks.fill(_filled);
    _made[_filled]->show();
    ++_filled;
}

void ReusedRows::_more(bool inViewOnly)
{
    size_t wanted = _count;
    if (!_all) {
        const int spacing = std::max(0, _rows->spacing());
        const int rowHeight = _made.empty() ? 60 : std::max(40, _made.front()->sizeHint().height() + spacing);
        const int reach = _scroll->verticalScrollBar()->value() + 3 * std::max(_scroll->viewport()->height(), 600);
        wanted = std::min(wanted, size_t(reach / rowHeight + 1));
        if (wanted < _count)
            _rest->start();
    }
    QElapsedTimer slice;
    slice.start();
    // Rows out of reach are not waited for: their slices are shorter, as a row shown for the first
    // time costs its layout after the slice.
    // The answer's own turn lays out and paints the list after it: it fills for half a slice, the rest in
    // view follow in the next turns, each with the paint of the rows it filled.
    const qint64 budget = _all ? std::max<qint64>(1, _sliceMs / 3)
        : inViewOnly           ? std::max<qint64>(1, _sliceMs / 2)
                               : _sliceMs;
    size_t now = wanted;
    if (inViewOnly) {
        const int spacing = std::max(0, _rows->spacing());
        const int rowHeight = _made.empty() ? 60 : std::max(40, _made.front()->sizeHint().height() + spacing);
        now = std::min(wanted, size_t(_scroll->viewport()->height() / rowHeight + 1));
    }
    while (_filled < now && (slice.elapsed() < budget || _filled == 0))
        _fillNext();
    // The rest come a slice at a time, each after the window had its turn: a zero timer waits for
    // the next turn of the loop, where a queued call would run in this one's pass over posted events.
    _wanted = wanted;
    if ((_filled < wanted || _made.size() < _prepareTo) && !_next->isActive())
        _next->start();
}

RowLabel::RowLabel(const QFont &font, const QColor &colour, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour);
    setPalette(pal);
}

int RowLabel::heightForWidth(int width) const
{
    if (text() != _text || font() != _font) {
        _text = text();
        _font = font();
        _known[0] = _known[1] = {};
    }
    for (const Known &known : _known) {
        if (known.width == width)
            return known.height;
    }
    const int height = QLabel::heightForWidth(width);
    _known[_nextKnown] = {width, height};
    _nextKnown = 1 - _nextKnown;
    return height;
}

}  // namespace tandrel
