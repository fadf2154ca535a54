// The card page on screen: the top bar, the carousel, the summary or browse bar, the top panel with
// the copies and their editors, the sold line and the printings sections.
#include "app/card_detail/page/card_detail_screen.h"
#include "app/card_detail/prices/price_panel_parts.h"

#include "app/binders/order/binder_tile_metrics.h"
#include "app/card_detail/copies/copy_kind_picker.h"
#include "app/card_detail/page/card_carousel.h"
#include "app/card_detail/page/print_controls.h"
#include "app/card_detail/page/printing_template.h"
#include "app/card_detail/prices/your_value_block.h"
#include "app/market/collector/collector_data.h"
#include "app/market/prices/spread_stack.h"
#include "app/model/card/money_headline.h"
#include "app/search/pixel_loader.h"
#include "app/search/thumb_cache.h"
#include "app/shell/kit/kit_colors.h"
#include "app/shell/kit/kit_controls.h"
#include "app/shell/kit/next_turn.h"
#include "app/shell/kit/page_stack.h"
#include "app/shell/kit/theme.h"
#include "app/shell/kit/theme_text.h"
#include "app/shell/window/tandrel_shell.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include <qcoro/qcorotimer.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

using price_panel_parts::panelLabel;

QWidget *roundedBox(const QString &key, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(key);
    box->setAttribute(Qt::WA_StyledBackground, true);
    box->setStyleSheet(u"QWidget#"_s + key + u" { background: #232532; border-radius: 12px; }"_s);
    return box;
}

}  // namespace

CardDetailScreen::CardDetailScreen(CardDetailArgs args, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"card-detail"_s);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kit::kPage);
    setPalette(palette);
    QPointer<CardDetailScreen> self(this);
    _state = std::make_unique<CardDetailScreenState>(
        std::move(args),
        [self] {
            if (self)
                self->scheduleRebuild();
        },
        [self] {
            if (self)
                self->close();
        },
        [self] {
            if (self)
                self->scheduleReopen();
        });
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _buildTopBar();
    _scroll = kit::scrollArea(this, {.seeThrough = false});
    _scroll->setObjectName(u"card-scroll"_s);
    // The pull-down to close is read from every press and move over the list's content.
    qApp->installEventFilter(this);
    auto *content = new QWidget;
    content->setObjectName(u"card-content"_s);
    // It paints nothing of its own: a change of its height (the printings in place of their room)
    // repaints what it uncovers and the parts that moved, not the whole view.
    content->setAttribute(Qt::WA_StaticContents);
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(0, 0, 0, 24);
    _column->setSpacing(0);
    _carousel = new CardCarousel([self] { return self ? self->_state->index() : 0; },
        [self](int page) {
            if (self)
                self->_state->setPage(page);
        },
        content);
    // Holding the picture does what the top bar's Tray or request pill does.
    _carousel->setOnHold([self] {
        if (self)
            self->_state->_addPageToCart(self.data());
    });
    _column->addWidget(_carousel);
    _column->addStretch(1);
    _scroll->setWidget(content);
    root->addWidget(_scroll, 1);
    _search = new PrintSearchField(
        QString(),
        [self](const QString &text) {
            if (self)
                self->_state->setQuery(text);
        },
        this);
    _search->hide();
    const auto &rows = _state->args().entries;
    _carousel->setPages(
        static_cast<int>(rows.size()),
        [self](int i) -> CardCarousel::Page {
            if (!self)
                return {};
            const auto &entries = self->_state->args().entries;
            if (i < 0 || i >= static_cast<int>(entries.size()))
                return {};
            const BinderEntry &row = *entries[static_cast<size_t>(i)];
            CardCarousel::Page page;
            page.image = theme::tdCardImageAt(row.card().img());
            if (row.gradeCo() && row.grade())
                page.slab = std::pair {*row.gradeCo(), *row.grade()};
            return page;
        },
        thumb_cache::tdDecodePx(devicePixelRatioF(), 420));
    _state->start();
    TandrelShellState::warmScanner().set(true);
    rebuild();
}

CardDetailScreen::~CardDetailScreen()
{
    if (qApp)
        qApp->removeEventFilter(this);
    _closed = true;
    _state->stop();
}

void CardDetailScreen::scheduleRebuild()
{
    if (_rebuildQueued || _closed)
        return;
    _rebuildQueued = true;
    QPointer<CardDetailScreen> self(this);
    // At a turn of its own: a change that lands just after a build (the set details the first page asks
    // for) does not add a second build to the turn that lays out and paints the first.
    kit::atNextTurn(this, [self] {
        // A build made directly since stands for the one asked for.
        if (!self || !self->_rebuildQueued)
            return;
        self->_rebuildQueued = false;
        self->rebuild();
    });
}

void CardDetailScreen::scheduleReopen()
{
    if (_reopenQueued || _rebuildQueued || _closed)
        return;
    _reopenQueued = true;
    QPointer<CardDetailScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        // A rebuild that came first drew the panels already.
        if (!self || !self->_reopenQueued)
            return;
        self->_reopenQueued = false;
        self->_showOpenPanels();
    });
}

QCoro::Task<void> CardDetailScreen::open(QWidget *context, CardDetailArgs args)
{
    if (!context || !args.store || !args.binder || args.entries.empty())
        co_return;
    PageStack *stack = PageStack::of(context);
    auto *page = new CardDetailScreen(std::move(args), context->window());
    auto pushing = stack->push(page);
    co_await std::move(pushing);
}

void CardDetailScreen::close()
{
    if (_closed)
        return;
    _closed = true;
    _state->stop();
    PageStack *stack = PageStack::find(window());
    if (stack && stack->contains(this)) {
        stack->remove(this);
        return;
    }
    hide();
    deleteLater();
}

void CardDetailScreen::_buildTopBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"card-top-bar"_s);
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 16, 4);
    row->setSpacing(8);
    QPointer<CardDetailScreen> self(this);
    auto *back = new TdButton(
        QString(),
        [self] {
            if (self)
                self->close();
        },
        TdButtonKind::ghost, 44, std::nullopt, u"arrow_back"_s, bar);
    back->setObjectName(u"card-back"_s);
    back->setAccessibleName(u"Back"_s);
    row->addWidget(back);
    _name = panelLabel(QString(), kit::screenTitle(), kit::kInk, u"card-title"_s, bar);
    _name->setMinimumWidth(40);
    row->addWidget(_name, 1);
    _counter = panelLabel(QString(), kit::font(14, 600), kit::kInk55, u"card-counter"_s, bar);
    row->addWidget(_counter);
    _topActions = new QHBoxLayout;
    _topActions->setContentsMargins(0, 0, 0, 0);
    _topActions->setSpacing(8);
    row->addLayout(_topActions);
    static_cast<QVBoxLayout *>(layout())->addWidget(bar);
}

void CardDetailScreen::rebuild()
{
    if (_closed || !_search)
        return;
    _reopenQueued = false;
    _rebuildQueued = false;
    ++_buildGen;
    QElapsedTimer clock;
    clock.start();
    CardDetailScreenState &s = *_state;
    // A page change makes the new page's body now, out of sight, shows it in place of the old one at
    // the next turn and its printings a frame after that, so that no turn holds the whole build and
    // the paint of the page together. The first build, a rebuild of the same page (an edit, a load)
    // and one while the search field is typed in make and show everything at once.
    const bool pageChange = _body && _builtIndex != s.index() && !_search->edit()->hasFocus();
    _builtIndex = s.index();
    _lastLateUs = 0;
    // A body made for a page change and not shown yet is not wanted now.
    delete _pendingBody.data();
    if (pageChange) {
        _keepRowScrolls();
        // The shown body's top panel and printings stay the ones a build starts from until it goes.
        const QPointer<PanelSlot> shownSlot = _topSlot;
        const QPointer<QWidget> shownPart = _printingsPart;
        NewBody made = _makeBody(_printingsPart ? _printingsPart->height() : 0);
        made.topSlot = std::exchange(_topSlot, shownSlot);
        made.printingsPart = std::exchange(_printingsPart, shownPart);
        _pendingBody = made.body;
        QCoro::connect(_showPageLater(std::move(made)), this, [] {});
    } else {
        _refreshTopBar();
        _buildSections();
    }
    _lastBuildUs = clock.nsecsElapsed() / 1000;
}

void CardDetailScreen::_refreshTopBar()
{
    CardDetailScreenState &s = *_state;
    const QString name = s.e()->card().name();
    _name->setText(QFontMetrics(_name->font()).elidedText(name, Qt::ElideRight, std::max(40, _name->width())));
    _name->setToolTip(name);
    const QString counter = s.counterText();
    _counter->setText(counter);
    _counter->setVisible(!counter.isEmpty());
    _refreshTopActions();
    _carousel->setFixedHeight(std::max(120, int(std::lround(window()->height() * 0.46))));
}

void CardDetailScreen::_keepRowScrolls()
{
    // Each row is its block's: no walk of the old body's tree.
    for (const BlockRef &block : _blocks) {
        const QString section = block.row ? block.row->property("section").toString() : QString();
        if (!section.isEmpty())
            _rowScrolls.insert(section, block.row->list()->horizontalScrollBar()->value());
    }
    _blocks.clear();
}

namespace {

void deleteAfter(QWidget *old, int ms)
{
    QTimer::singleShot(ms, old, [old] { old->deleteLater(); });
}

}  // namespace

QPointer<QWidget> CardDetailScreen::_takeOutBody(std::optional<int> deleteAfterMs)
{
    if (!_body)
        return nullptr;
    _column->removeWidget(_body);
    _body->hide();
    // Out of the page at once, so that nothing finds the old panels; deleted later, once the events
    // at hand (perhaps a tap on one of its buttons) are done, so that a build with its paint and the
    // old page's teardown never fall in one frame.
    QWidget *old = _body;
    old->setParent(nullptr);
    if (deleteAfterMs)
        deleteAfter(old, *deleteAfterMs);
    _body = nullptr;
    return old;
}

void CardDetailScreen::_showBody(QWidget *body)
{
    _body = body;
    _column->insertWidget(1, _body);
    _body->show();
}

void CardDetailScreen::_buildSections()
{
    const bool searching = _search->edit()->hasFocus();
    _search->setParent(this);
    _search->hide();
    _keepRowScrolls();
    _takeOutBody();
    _showBody(_makeBody(std::nullopt).body);
    if (searching)
        _search->edit()->setFocus();
}

CardDetailScreen::NewBody CardDetailScreen::_makeBody(std::optional<int> printingsRoom)
{
    CardDetailScreenState &s = *_state;
    NewBody made;
    auto *body = new QWidget(_scroll->widget());
    made.body = body;
    body->setObjectName(u"card-body"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    const card_detail::ShownPile pile = s.pile();
    if (s.request()) {
        const BinderRows &stack = s.stack();
        auto *box = roundedBox(u"card-stack-summary"_s, body);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(14, 10, 14, 10);
        row->addWidget(panelLabel(u"This stack"_s, kit::body(), kit::kInk, u"card-stack-label"_s, box));
        row->addStretch(1);
        const QString headline = money_headline::tdMoneyHeadline(
            BinderMoney::anyPriced(stack), BinderMoney::anyUnpriced(stack), BinderMoney::totalValue(stack));
        row->addWidget(panelLabel(card_detail::stackSummary(BinderMoney::totalQty(stack), headline), kit::font(14, 600),
            kit::kInk, u"card-stack-total"_s, box));
        auto *wrap = new QHBoxLayout;
        wrap->setContentsMargins(16, 4, 16, 8);
        wrap->addWidget(box);
        column->addLayout(wrap);
    } else if (s.args().browsing && pile.groups.isEmpty() && s.tally().value(s.copyKey(*s.e()), 0) == 0) {
        auto *box = roundedBox(u"card-browse-bar"_s, body);
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(14, 10, 14, 10);
        auto *icon = panelLabel(u"shopping_basket"_s, kit::icons(18), kit::kInk55, u"card-browse-icon"_s, box);
        row->addWidget(icon);
        auto *text
            = panelLabel(card_detail::browseText(s.canAdd()), kit::body(), kit::kInk, u"card-browse-text"_s, box);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        auto *wrap = new QHBoxLayout;
        wrap->setContentsMargins(16, 4, 16, 8);
        wrap->addWidget(box);
        column->addLayout(wrap);
    }
    const Printing hero = s.heroPrinting();
    const QString current = s.currentKey();
    column->addWidget(
        _printingRow(hero, current, s.tally().value(s.copyKey(*s.e()), 0), pile.groups, pile.valueCopies, body));
    const QList<double> &sold = s.e()->sold();
    if (!sold.isEmpty()) {
        auto *rule = new QWidget(body);
        rule->setFixedHeight(1);
        rule->setAutoFillBackground(true);
        QPalette palette = rule->palette();
        palette.setColor(QPalette::Window, kit::kHairline);
        rule->setPalette(palette);
        auto *wrapRule = new QHBoxLayout;
        wrapRule->setContentsMargins(16, 8, 16, 0);
        wrapRule->addWidget(rule);
        column->addLayout(wrapRule);
        auto *line = new QWidget(body);
        line->setObjectName(u"detail-sold"_s);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(16, 8, 16, 8);
        row->addWidget(panelLabel(u"Sold for"_s, kit::body(), kit::kInk55, u"detail-sold-label"_s, line));
        row->addStretch(1);
        row->addWidget(
            panelLabel(card_detail::soldText(sold), kit::font(14, 600), kit::kInk, u"detail-sold-prices"_s, line));
        column->addWidget(line);
    }
    if (printingsRoom) {
        auto *room = new QWidget(body);
        room->setObjectName(u"card-printings-room"_s);
        room->setFixedHeight(*printingsRoom);
        _printingsPart = room;
        column->addWidget(room);
        made.laterPile = pile.members;
    } else {
        _printingsPart = _printingsSlivers(pile.members, body);
        column->addWidget(_printingsPart);
    }
    column->addSpacing(24);
    _drawnOpenKey = s.openKey();
    return made;
}

QWidget *CardDetailScreen::_printingsSlivers(const BinderRows &pileMembers, QWidget *parent)
{
    CardDetailScreenState &s = *_state;
    auto *holder = new QWidget(parent);
    holder->setObjectName(u"card-printings"_s);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!s.printingsReady()) {
        column->addSpacing(20);
        auto *spinner = new PixelLoader(20, holder);
        spinner->setObjectName(u"print-spinner"_s);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        return holder;
    }
    const CardDetailScreenState::Sections sections = s.sections(pileMembers);
    const QHash<QString, qint64> tally = s.tally();
    const QString current = s.currentKey();
    const auto kicker = [&](const QString &text, const QString &key) {
        auto *k = new TdKicker(text, std::nullopt, holder);
        k->setObjectName(key);
        k->setAccessibleName(text);
        auto *wrap = new QHBoxLayout;
        wrap->setContentsMargins(16, 12, 16, 8);
        wrap->addWidget(k);
        wrap->addStretch(1);
        column->addLayout(wrap);
    };
    if (!sections.mine.isEmpty()) {
        kicker(card_detail::mineKicker(sections.mine.size(), s.request()), u"print-kicker-mine"_s);
        column->addWidget(_printBlock(sections.mine, current, tally, holder, u"mine"_s));
        column->addSpacing(10);
    }
    if (!sections.others.isEmpty()) {
        kicker(card_detail::othersKicker(sections.others.size()), u"print-kicker-others"_s);
        column->addWidget(_printControls(sections.others.size(), sections.visibleOthers.size(), holder));
        if (!sections.visibleOthers.isEmpty()) {
            column->addWidget(_printBlock(sections.visibleOthers, current, tally, holder, u"others"_s));
        } else {
            auto *row = new QWidget(holder);
            row->setObjectName(u"print-no-match-row"_s);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(16, 4, 16, 4);
            auto *text = panelLabel(
                card_detail::noSetMatches(s.query()), kit::font(11 * 4.0 / 3.0), kit::kInk55, u"print-no-match"_s, row);
            text->setWordWrap(true);
            text->setMaximumHeight(2 * QFontMetrics(text->font()).lineSpacing() + 2);
            line->addWidget(text, 1);
            QPointer<CardDetailScreen> self(this);
            auto *clear = new TdButton(
                u"Clear"_s,
                [self] {
                    if (!self)
                        return;
                    self->_search->setQuery(QString());
                    self->state().setQuery(QString());
                },
                TdButtonKind::ghost, 32, std::nullopt, QString(), row);
            clear->setObjectName(u"print-no-match-clear"_s);
            line->addWidget(clear);
            column->addWidget(row);
        }
    }
    column->addSpacing(6);
    const auto [lang, finish] = std::pair {s.e()->card().lang(), s.e()->finish()};
    auto *asOf = new TdSpreadAsOf(s.e()->card().id(), lang, finish, holder);
    asOf->setObjectName(u"print-as-of"_s);
    auto *wrap = new QHBoxLayout;
    wrap->setContentsMargins(16, 0, 16, 0);
    wrap->addWidget(asOf);
    column->addLayout(wrap);
    return holder;
}

QCoro::Task<void> CardDetailScreen::_showPageLater(NewBody made)
{
    QPointer<CardDetailScreen> self(this);
    const qint64 build = _buildGen;
    const QPointer<QWidget> body = made.body;
    auto turn = collector_data::yieldTurn();
    co_await std::move(turn);
    // Another build came first (an edit, another page change; it deleted this body), or the page
    // closed: nothing to show.
    if (!self || self->_closed || self->_buildGen != build || !body)
        co_return;
    QElapsedTimer clock;
    clock.start();
    self->_pendingBody = nullptr;
    self->_refreshTopBar();
    self->_search->setParent(self);
    self->_search->hide();
    // The old body goes a frame after the printings come in, not in their frame.
    const QPointer<QWidget> old = self->_takeOutBody(std::nullopt);
    self->_topSlot = made.topSlot;
    self->_printingsPart = made.printingsPart;
    self->_showBody(body);
    QCoro::connect(self->_printingsInRoom(self->_printingsPart, std::move(made.laterPile), old), self.data(), [] {});
    self->_lastBuildUs += clock.nsecsElapsed() / 1000;
}

QCoro::Task<void> CardDetailScreen::_printingsInRoom(
    QPointer<QWidget> room, BinderRows pileMembers, QPointer<QWidget> old)
{
    QPointer<CardDetailScreen> self(this);
    const qint64 build = _buildGen;
    // However this ends (the printings in, another build, the page closed), the old body is deleted a
    // frame later.
    const auto retire = qScopeGuard([old] {
        if (old)
            deleteAfter(old, kFrameMs);
    });
    // A frame after the body is shown, which lays out and paints the page's top in its own turn.
    auto frame = QCoro::sleepFor(std::chrono::milliseconds(kFrameMs));
    co_await std::move(frame);
    // A new build (an edit, another page change) or the page's close took the room with its body.
    if (!self || self->_closed || self->_buildGen != build || !room || !self->_body)
        co_return;
    QElapsedTimer clock;
    clock.start();
    QWidget *part = self->_printingsSlivers(pileMembers, self->_body);
    auto *column = static_cast<QVBoxLayout *>(self->_body->layout());
    delete column->replaceWidget(room, part);
    delete room.data();
    self->_printingsPart = part;
    part->show();
    self->_lastLateUs = std::max<qint64>(1, clock.nsecsElapsed() / 1000);
}

QWidget *CardDetailScreen::_printControls(qsizetype total, qsizetype shown, QWidget *parent)
{
    CardDetailScreenState &s = *_state;
    auto *holder = new QWidget(parent);
    holder->setObjectName(u"print-controls"_s);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(16, 0, 16, 10);
    column->setSpacing(8);
    _search->setQuery(s.query());
    _search->setParent(holder);
    _search->show();
    column->addWidget(_search);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    QPointer<CardDetailScreen> self(this);
    const auto chip = [&](PrintSort sort, const QString &word, const QString &label, const QString &forward,
                          const QString &reverse) {
        return new PrintSortChip(
            {word, label, forward, reverse}, s.printSort() == sort, s.sortReversed(),
            [self, sort] {
                if (self)
                    self->state().tapSort(sort);
            },
            [self] {
                if (self)
                    self->state().flipSort();
            },
            holder);
    };
    if (s.printSets().hasDates())
        row->addWidget(chip(PrintSort::date, u"date"_s, u"Date"_s, u"Newest"_s, u"Oldest"_s));
    row->addWidget(chip(PrintSort::price, u"price"_s, u"Price"_s, u"Highest"_s, u"Lowest"_s));
    row->addStretch(1);
    if (!s.query().trimmed().isEmpty())
        row->addWidget(panelLabel(card_detail::showingText(shown, total), kit::font(11 * 4.0 / 3.0), kit::kInk55,
            u"print-showing"_s, holder));
    column->addLayout(row);
    return holder;
}

void CardDetailScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        _carousel->animateTo(_state->index() + (event->key() == Qt::Key_Right ? 1 : -1));
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CardDetailScreen::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Wheel) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && _scroll && (widget == _scroll->viewport() || _scroll->viewport()->isAncestorOf(widget)))
            _wheelAt = QDateTime::currentMSecsSinceEpoch();
        return QWidget::eventFilter(watched, event);
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    QWidget *viewport = _scroll ? _scroll->viewport() : nullptr;
    if (!widget || !viewport || (widget != viewport && !viewport->isAncestorOf(widget)))
        return QWidget::eventFilter(watched, event);
    // The list at its top pulled down by the pointer: past 96 px while held, the page closes. A wheel
    // or a fling has no finger down and never closes it.
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress) {
        _dragging = mouse->button() == Qt::LeftButton && _scroll->verticalScrollBar()->value() == 0;
        _pressY = mouse->globalPosition().y();
    } else if (type == QEvent::MouseMove) {
        if (_dragging && (mouse->buttons() & Qt::LeftButton)
            && _state->scrollUpdate(-(mouse->globalPosition().y() - _pressY), true))
            return true;
    } else {
        _dragging = false;
    }
    return QWidget::eventFilter(watched, event);
}

void CardDetailScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_carousel)
        _carousel->setFixedHeight(std::max(120, int(std::lround(height() * 0.46))));
}

}  // namespace tandrel
