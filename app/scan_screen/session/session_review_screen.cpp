/*
 * Lays out the session review as one scrolling column over a fixed bar with two buttons, and turns
 * the user's choice into a single answer. The texts and cards are read from the SessionReviewState
 * once, while the page is built. A tap on a card writes the choice back into that state and
 * redraws the marks, so the page keeps no selection of its own. Export, Keep scanning and the back
 * button all end in _finish, which lets one answer through. openSessionReview wraps this in a
 * coroutine that shows the page over a window and waits for the answer.
 */
#include "app/scan_screen/session/session_review_screen.h"

#include "app/platform/core/completion.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/kit_label.h"
#include "app/shell/kit/theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tandrel {

namespace {

QLabel *pointLabel(const QString &text, int pointSize, const QColor &colour, bool bold = false)
{
    return kit::label(text, {.colour = colour, .pointSize = pointSize, .bold = bold, .wrap = true});
}

// A tap anywhere on a card chooses it.
class TapFilter final : public QObject {
public:
    TapFilter(std::function<void()> tap, QObject *parent)
        : QObject(parent)
        , _tap(std::move(tap))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The release is used up here, so it does not travel on to the column and scroll area
        // behind the card. Everything else goes the normal way.
        if (event->type() == QEvent::MouseButtonRelease) {
            _tap();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _tap;
};

}  // namespace

// The page holds `state` by reference, so the state must outlive it.
SessionReviewScreen::SessionReviewScreen(
    SessionReviewState &state, std::function<void(std::optional<ExportDest>)> done, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _done(std::move(done))
{
    auto *column = new QWidget;
    auto *list = new QVBoxLayout(column);
    list->setContentsMargins(16, 16, 16, 16);
    list->setSpacing(10);

    // Labels added here are also kept in _texts, in order, since shownTexts reads them back from
    // there.
    const auto addText = [&](const QString &text, int size, const QColor &colour, bool bold = false) {
        QLabel *label = pointLabel(text, size, colour, bold);
        _texts.append(label);
        list->addWidget(label);
    };
    addText(_state.headline(), 28, kit::kInk, true);
    addText(_state._line(), 11, kit::kInk55);
    // An empty line gets no label at all, so the places in shownTexts shift: the filed line is at
    // 3 with a breakdown and at 2 without one.
    if (const QString breakdown = _state._breakdown(); !breakdown.isEmpty())
        addText(breakdown, 11, kit::kInk55);
    if (const QString filed = _state._filedLine(); !filed.isEmpty())
        addText(filed, 11, kit::kInk55);
    if (const std::optional<QString> note = _state.unpricedNote())
        addText(*note, 10, kit::kInk42);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    list->addWidget(divider);
    list->addWidget(new TdKicker(u"SEND IT WHERE"_s));
    for (const DestCard &card : _state._dests())
        list->addWidget(_card(card));

    const SessionReviewState::SellSection sell = _state._sellCards();
    list->addWidget(new TdKicker(u"SELL IT"_s));
    for (const DestCard &card : sell.sell)
        list->addWidget(_card(card));
    if (sell.sell.isEmpty()) {
        QLabel *line = pointLabel(sell.noFileLine, 10, kit::kInk42);
        // This line and the closing note below join _texts too, so shownTexts goes on past the
        // unpriced note.
        _texts.append(line);
        list->addWidget(line);
    }
    if (sell.priceCheck) {
        list->addWidget(new TdKicker(u"PRICE-CHECK"_s));
        list->addWidget(_card(*sell.priceCheck));
    }
    QLabel *foot = pointLabel(u"Nothing is exported until you pick one. The pile stays until you clear it — saving and "
                              u"exporting don't delete."_s,
        10, kit::kInk42);
    _texts.append(foot);
    list->addWidget(foot);
    list->addStretch(1);

    auto *scroll = kit::scrollArea(nullptr, {.seeThrough = false, .sideways = true});
    // The scroll area takes ownership of the column, which was made without a parent.
    scroll->setWidget(column);
    // The column lies on the page colour, whatever window it is shown in.
    QPalette page = column->palette();
    page.setColor(QPalette::Window, kit::kPage);
    column->setAutoFillBackground(true);
    column->setPalette(page);
    // The viewport is filled as well, for the space the column does not cover.
    scroll->viewport()->setAutoFillBackground(true);
    scroll->viewport()->setPalette(page);

    auto *bottom = new QWidget;
    auto *bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(16, 10, 16, 14);
    bar->setSpacing(10);
    _keep = new TdButton(
        u"Keep scanning"_s, [this] { _finish(std::nullopt); }, TdButtonKind::secondary);
    // The selection is read at the click, so the last tapped card is the one answered; with no tap
    // it is the state's starting choice, csv.
    _export = new TdButton(
        u"Export"_s, [this] { _finish(_state.selected()); }, TdButtonKind::primary);
    // Setting this once is enough, because the state's rows never change after it is built.
    _export->setEnabled(_state.canExport());
    bar->addWidget(_keep, 1);
    bar->addWidget(_export, 1);

    _page = new TdScreen(u"Session review"_s, scroll, bottom, {}, this);
    QObject::connect(_page->backButton(), &QAbstractButton::clicked, this, [this] { _finish(std::nullopt); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_page);
    // Must come after the cards are made: until then each card shows its check mark and has no
    // border.
    _restyle();
}

QStringList SessionReviewScreen::shownTexts() const
{
    QStringList out;
    for (const QLabel *label : _texts)
        out.append(label->text());
    return out;
}

void SessionReviewScreen::choose(ExportDest dest)
{
    _state.select(dest);
    _restyle();
}

// Builds one card and enters it in _cards, which _restyle walks; a card missing there would never
// show as selected.
QFrame *SessionReviewScreen::_card(const DestCard &card)
{
    auto *box = new QFrame;
    box->setObjectName(u"destCard"_s);
    box->setAccessibleName(card.title);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    auto *texts = new QVBoxLayout;
    texts->addWidget(pointLabel(card.title, 12, kit::kInk, true));
    texts->addWidget(pointLabel(card.subtitle, 10, kit::kInk55));
    row->addLayout(texts, 1);
    // Each card gets a check mark, and _restyle finds it by its object name and hides it on the
    // cards not chosen.
    auto *check = pointLabel(u"✓"_s, 14, kit::kAccent, true);
    check->setObjectName(u"destCheck"_s);
    row->addWidget(check, 0, Qt::AlignVCenter);
    // The destination is copied into the tap because `card` is only a reference to the caller's
    // item. The filter is a child of the box and goes with it.
    box->installEventFilter(new TapFilter([this, dest = card.dest] { choose(dest); }, box));
    _cards.append({card.dest, box});
    return box;
}

void SessionReviewScreen::_restyle()
{
    for (const auto &[dest, box] : _cards) {
        const bool selected = dest == _state.selected();
        const QColor border = selected ? kit::kAccent : kit::kInk42;
        // The #destCard selector keeps the border on the box alone; a QLabel is a QFrame too, so a
        // rule by type would frame the texts as well. HexArgb keeps the colour's alpha, which the
        // plain name() drops.
        box->setStyleSheet(u"#destCard { border: %1px solid %2; border-radius: 8px; }"_s.arg(selected ? 2 : 1)
                               .arg(border.name(QColor::HexArgb)));
        if (auto *check = box->findChild<QLabel *>(u"destCheck"_s))
            check->setVisible(selected);
    }
}

void SessionReviewScreen::_finish(std::optional<ExportDest> answer)
{
    if (!_done)
        return;
    // The callback is emptied before it runs, so a second click, or one arriving during the call,
    // finds nothing to do. The local copy also keeps the callable alive if the call destroys the
    // page.
    auto done = std::exchange(_done, nullptr);
    done(answer);
}

// `state` is used without a null check and must stay alive as long as the page is up.
QCoro::Task<std::optional<ExportDest>> openSessionReview(QPointer<QWidget> context, SessionReviewState *state)
{
    if (!context)
        co_return std::nullopt;
    QWidget *root = context->window();
    Completion<std::optional<ExportDest>> answered;
    QPointer<SessionReviewScreen> screen = new SessionReviewScreen(
        *state, [answered](std::optional<ExportDest> answer) mutable { answered.resolve(answer); }, root);
    // A page torn down unanswered answers none.
    QObject::connect(screen.data(), &QObject::destroyed, [answered]() mutable { answered.resolve(std::nullopt); });
    // A child widget paints no background by default, so without this the window's own content
    // would show between the page's parts.
    screen->setAutoFillBackground(true);
    QPalette palette = screen->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    screen->setPalette(palette);
    screen->setGeometry(root->rect());
    screen->show();
    screen->raise();
    const std::optional<ExportDest> answer = co_await answered;
    // The pointer is null when the window took the page down with it. deleteLater leaves the
    // deletion to the event loop, so a click handler still on the stack does not lose its button.
    if (screen)
        screen->deleteLater();
    co_return answer;
}

}  // namespace tandrel
