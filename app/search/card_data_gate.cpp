// The "Getting card data ready" dialog: two lines with a spinner until each is done, re-read every
// 200 ms, and a button that only lets the user on once both are.
#include "app/search/card_data_gate.h"

#include "app/platform/core/completion.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace card_data_gate {

// Holds the user at a modal dialog until a polled status says that both the Magic card list and
// the game packs are in. showCardDataGate opens a GateDialog and waits on a Completion that the
// dialog's finished or destroyed signal resolves. Inside the dialog a timer calls refresh(), which
// reads one CardDataStatus and passes it on to the two LineMark widgets, the packs text and the
// button. The same reading sets _ready, which decides whether a click may close the dialog;
// reject(), closeEvent() and keyPressEvent() block the other ways out.
QString packsLine(const CardDataStatus &status)
{
    if (status.packsInstalled <= 0) {
        return u"Game packs"_s;
    }
    // The loaded count is capped at the installed one, so 5 loaded with 3 installed reads "3 of
    // 3".
    return u"Game packs: "_s + QString::number(std::min(status.packsLoaded, status.packsInstalled)) + u" of "_s
        + QString::number(status.packsInstalled);
}

}  // namespace card_data_gate

namespace {

const QColor kAccent(0x7C, 0xB3, 0xFF);
const QColor kOk(0x4C, 0xC3, 0x8A);
const QColor kDim(0x9A, 0xA3, 0xB5);

// A spinner while its line loads, a check mark once it is done.
class LineMark final : public QWidget {
public:
    explicit LineMark(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(18, 18);
    }
    void setDone(bool done)
    {
        _done = done;
        update();
    }
    // The mark has no timer of its own and turns only when refresh() calls this. At 45 degrees per
    // 200 ms poll a full turn takes eight steps, or 1.6 seconds.
    void step()
    {
        _angle = (_angle + 45) % 360;
        update();
    }
    bool done() const { return _done; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 2 leaves room for half of the 2.2 wide pen, which would otherwise be cut
        // off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (_done) {
            p.setPen(QPen(kOk, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.15, box.top() + box.height() * 0.55);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.8);
            tick.lineTo(box.right() - box.width() * 0.1, box.top() + box.height() * 0.2);
            p.drawPath(tick);
            return;
        }
        p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, counter-clockwise. The minus sign makes the
        // spinner turn clockwise, and the 270 degree span leaves a quarter open so the turning can
        // be seen.
        p.drawArc(box, -_angle * 16, 270 * 16);
    }

private:
    bool _done = false;
    int _angle = 0;
};

// The dialog lets nothing close it but its own button.
class GateDialog final : public QDialog {
public:
    GateDialog(QWidget *parent, std::function<CardDataStatus()> status)
        : QDialog(parent)
        , _status(std::move(status))
    {
        setObjectName(u"card-data-gate"_s);
        setWindowTitle(u"Getting card data ready"_s);
        setModal(true);
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        setMinimumWidth(380);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 22, 24, 18);
        column->setSpacing(12);
        auto *title = new QLabel(u"Getting card data ready"_s, this);
        title->setObjectName(u"card-data-gate-title"_s);
        title->setTextFormat(Qt::PlainText);
        QFont big = title->font();
        big.setPointSizeF(big.pointSizeF() * 1.25);
        big.setWeight(QFont::DemiBold);
        title->setFont(big);
        column->addWidget(title);
        auto *text = new QLabel(
            u"Tandrel is loading its card lists. This takes a few seconds after an install or a card data update."_s,
            this);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        QPalette dim = text->palette();
        dim.setColor(QPalette::WindowText, kDim);
        text->setPalette(dim);
        column->addWidget(text);
        _indexMark = addLine(column, u"card-data-gate-index"_s, &_indexText);
        _packsMark = addLine(column, u"card-data-gate-packs"_s, &_packsText);
        _indexText->setText(u"Magic card list"_s);
        _button = new QPushButton(this);
        _button->setObjectName(u"card-data-gate-continue"_s);
        // With auto-default on, Enter could press the button while the focus is elsewhere in the
        // dialog.
        _button->setAutoDefault(false);
        column->addWidget(_button, 0, Qt::AlignRight);
        connect(_button, &QPushButton::clicked, this, [this] {
            if (_ready) {
                // Must be set before accept(), because closing can send a close event, and
                // closeEvent() ignores it while this is false.
                _leaving = true;
                accept();
            }
        });
        _poll.setInterval(card_data_gate::kPollMs);
        connect(&_poll, &QTimer::timeout, this, &GateDialog::refresh);
        _poll.start();
        // Fills in the marks, the packs text and the button before the dialog is first shown, and
        // not one poll later. It needs all the widgets, so it comes last.
        refresh();
    }

    void refresh()
    {
        // Without a status function everything counts as loaded, so the user is not held at a gate
        // that could never open.
        const CardDataStatus now = _status ? _status() : CardDataStatus {.packsDone = true, .indexLoaded = true};
        _indexMark->setDone(now.indexLoaded);
        _packsMark->setDone(now.packsDone);
        _packsText->setText(card_data_gate::packsLine(now));
        if (!now.indexLoaded) {
            _indexMark->step();
        }
        if (!now.packsDone) {
            _packsMark->step();
        }
        // Follows the latest reading in both directions: if a later status is no longer ready, the
        // button is disabled again.
        _ready = now.ready();
        _button->setEnabled(_ready);
        _button->setText(_ready ? u"Continue"_s : u"Loading…"_s);
    }

    // QDialog's own ways of dismissing a dialog go through reject(), so the empty body keeps them
    // from finishing it.
    void reject() override { }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (!_leaving) {
            event->ignore();
            return;
        }
        QDialog::closeEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            // Accepting the event ends it here, so Escape reaches neither QDialog nor the parent
            // widget.
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }

private:
    // Hands back the mark as the result and the label through `text`. The dialog owns both through
    // the row, so the stored pointers last as long as the dialog does.
    LineMark *addLine(QVBoxLayout *column, const QString &key, QLabel **text)
    {
        auto *row = new QWidget(this);
        row->setObjectName(key);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto *mark = new LineMark(row);
        line->addWidget(mark);
        *text = new QLabel(row);
        (*text)->setObjectName(key + u"-text"_s);
        (*text)->setTextFormat(Qt::PlainText);
        line->addWidget(*text, 1);
        column->addWidget(row);
        return mark;
    }

    std::function<CardDataStatus()> _status;
    LineMark *_indexMark = nullptr;
    LineMark *_packsMark = nullptr;
    QLabel *_indexText = nullptr;
    QLabel *_packsText = nullptr;
    QPushButton *_button = nullptr;
    QTimer _poll;
    bool _ready = false;
    bool _leaving = false;
};

}  // namespace

QCoro::Task<void> showCardDataGate(QWidget *context, std::function<CardDataStatus()> status)
{
    if (!context) {
        co_return;
    }
    // The dialog is a child of the window and can be deleted during the wait below. The QPointer
    // then turns null, which the check after the wait relies on.
    QPointer<GateDialog> dialog = new GateDialog(context->window(), std::move(status));
    Completion<bool> closed(ResumeWaiters::atOnce);
    QObject::connect(dialog, &QDialog::finished, dialog, [closed](int) mutable { closed.resolve(true); });
    // The window going away takes the dialog with it; the gate is then over too.
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable { closed.resolve(false); });
    // Returns at once and starts no nested event loop, so the waiting is done by the co_await.
    dialog->open();
    co_await closed;
    if (dialog) {
        // The coroutine may resume from within the dialog's own finished signal, so the dialog
        // must not be deleted directly here.
        dialog->deleteLater();
    }
}

}  // namespace tandrel
