// The Ripping tab: its texts, state and view.
#include "app/stage/ripping_screen.h"

#include "app/binders/binder_io.h"
#include "app/market/comps.h"
#include "app/model/money_headline.h"
#include "app/search/sealed_packs.h"
#include "app/shell/kit_colors.h"
#include "app/shell/kit_controls.h"
#include "app/shell/theme.h"
#include "app/stage/intake_screen.h"
#include "app/stage/rip_strip.h"
#include "app/stream/intake_client.h"
#include "app/stream/sealed_pick.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// ---------------------------------------------------------------- texts

namespace ripping_screen {

QString dollars(double amount) { return u"$"_s + QString::number(amount, 'f', 2); }

QString gameLabel(const QString &game) { return game == u"slab"_s ? u"Graded slabs"_s : binder_io::gameLabel(game); }

QString joinGames(const QStringList &labels)
{
    if (labels.size() < 2)
        return labels.value(0);
    return labels.mid(0, labels.size() - 1).join(u", "_s) + u" and "_s + labels.last();
}

QString countLine(const RipTotals &totals, qint64 packsInView)
{
    QString line = QString::number(totals.cards) + (totals.cards == 1 ? u" card"_s : u" cards"_s) + u" pulled"_s;
    if (packsInView >= 2)
        line += u"  ·  "_s + QString::number(packsInView) + u" packs"_s;
    if (totals.banked >= 1)
        line += u"  ·  "_s + QString::number(totals.banked) + u" out of the box"_s;
    return line;
}

QString packsTimesLine(qint64 packs, double cost) { return u"x "_s + QString::number(packs) + u" packs = "_s + dollars(cost); }

QString mixedKicker(qsizetype games)
{
    return games == 2 ? u"TWO GAMES IN THIS PACK"_s : QString::number(games) + u" GAMES IN THIS PACK"_s;
}

QString mixedText(const QStringList &labels)
{
    return joinGames(labels)
        + u" are all in the pack you're filling. Every card was kept exactly as scanned — none dropped, none "
          u"relabelled. If that's a new pack, start one; if you meant it, leave it. Saving to binders splits them "
          u"either way: a binder holds one game."_s;
}

QString perGameLine(const RipGameStats &stats)
{
    QString line = QString::number(stats.packs) + (stats.packs == 1 ? u" pack"_s : u" packs"_s) + u"  ·  "_s
        + QString::number(stats.cards) + (stats.cards == 1 ? u" card"_s : u" cards"_s) + u"  ·  "_s;
    if (stats.anyPriced && stats.packs > 0)
        line += dollars(stats.value / double(stats.packs)) + (stats.anyUnpriced ? u"+"_s : QString()) + u" a pack"_s;
    else
        line += u"no prices yet"_s;
    return line;
}

QString mixedPacksNote(qint64 mixed, qint64 packsInView)
{
    const bool one = mixed == 1;
    return QString::number(mixed) + (one ? u" pack"_s : u" packs"_s) + u" here "_s + (one ? u"holds"_s : u"hold"_s)
        + u" more than one game, so "_s + (one ? u"it is"_s : u"they are"_s)
        + u" counted under each of them — that is why the pack counts above can add up to more than "_s
        + QString::number(packsInView) + u"."_s;
}

BasisRead readBasis(const QString &text)
{
    QString cleaned = text;
    cleaned.remove(u'$');
    cleaned.remove(u',');
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty())
        return {};
    bool ok = false;
    const double value = QLocale::c().toDouble(cleaned, &ok);
    if (!ok)
        return {true, std::nullopt};
    if (!std::isfinite(value) || value < 0)
        return {};
    return {false, value};
}

std::function<QWidget *()> tabBuilder(Hooks hooks)
{
    if (!hooks.openSealedScan)
        throw std::invalid_argument("the Ripping tab needs the sealed box scan (ripping_screen::Hooks::openSealedScan)");
    return [hooks]() -> QWidget * { return new RippingScreen(RipSession::instance(), SealedPacks::instance(), hooks); };
}

}  // namespace ripping_screen

// ---------------------------------------------------------------- state

namespace {

qint64 &lastEpoch()
{
    static qint64 epoch = 0;
    return epoch;
}

}  // namespace

RippingScreenState::RippingScreenState(RipSession &rip_, SealedPacks &sealed_, ripping_screen::Hooks hooks_)
    : rip(rip_), sealed(sealed_), hooks(std::move(hooks_))
{
    if (!hooks.now)
        hooks.now = [] { return QDateTime::currentDateTime(); };
}

RippingScreenState::~RippingScreenState() = default;

bool RippingScreenState::perPack() const { return rip.basis() ? rip.basisPerPack() : perPackChoice; }

QSet<qint64> &RippingScreenState::collapsedPacks()
{
    static QSet<qint64> collapsed;
    return collapsed;
}

void RippingScreenState::noteEpoch()
{
    const qint64 epoch = rip.packEpoch();
    if (epoch != lastEpoch()) {
        lastEpoch() = epoch;
        collapsedPacks().clear();
    }
}

void RippingScreenState::togglePack(qint64 index)
{
    QSet<qint64> &collapsed = collapsedPacks();
    if (!collapsed.remove(index))
        collapsed.insert(index);
}

void RippingScreenState::_commitBasis()
{
    const ripping_screen::BasisRead read = ripping_screen::readBasis(basisField);
    if (read.refused) {
        // Not a number at all: the field goes back to what is stored, nothing else changes.
        const bool focus = basisFocus;
        basisFocus = false;
        _syncBasisField();
        basisFocus = focus;
        return;
    }
    if (read.amount != rip.basis())
        rip.setCostBasis(read.amount, perPack());
    const bool focus = basisFocus;
    basisFocus = false;
    _syncBasisField();
    basisFocus = focus;
}

bool RippingScreenState::_syncBasisField()
{
    if (basisFocus)
        return false;
    const std::optional<double> basis = rip.basis();
    const QString text = basis ? QString::number(*basis, 'f', 2) : QString();
    if (text == basisField)
        return false;
    basisField = text;
    return true;
}

void RippingScreenState::_setPerPack(bool choice)
{
    _commitBasis();
    const std::optional<double> basis = rip.basis();
    if (!basis) {
        perPackChoice = choice;
        rip.notifyListeners();
        return;
    }
    if (rip.basisPerPack() != choice)
        rip.setCostBasis(basis, choice);
}

void RippingScreenState::_clearSealed()
{
    sealedAsOf = 0;
    rip.setSealedBox(nullptr);
    rip.stampProduct(std::nullopt);
}

QCoro::Task<void> RippingScreenState::_openSealedScan(QWidget *context, std::function<void()> focusField)
{
    _commitBasis();
    if (!hooks.openSealedScan)
        co_return;
    const std::weak_ptr<int> alive = _alive;
    const QPointer<QWidget> shown(context);
    auto scanning = hooks.openSealedScan(context);
    const std::optional<SealedScanResult> result = co_await scanning;
    // A tab closed meanwhile keeps nothing of the answer.
    if (alive.expired() || !shown || !result)
        co_return;
    if (result->product) {
        const SealedProduct product = *result->product;
        sealedAsOf = sealed.asOf();
        rip.setSealedBox(std::make_shared<const SealedProduct>(product));
        rip.stampProduct(RipProductStamp {product.game, product.name, product.set});
    } else if (result->manual && focusField) {
        focusField();
    }
}

QCoro::Task<void> RippingScreenState::_nextPack(QWidget *context)
{
    _commitBasis();
    co_await rip_strip::ripNextPack(context, rip);
}

IntakeClient RippingScreenState::_client() const
{
    return hooks.intakeClient ? hooks.intakeClient() : IntakeClient::program();
}

QCoro::Task<void> RippingScreenState::_askEverSent(std::function<void()> changed)
{
    const std::weak_ptr<int> alive = _alive;
    IntakeClient client = _client();
    const bool sent = co_await client.everSent();
    if (alive.expired())
        co_return;
    if (sent != suggestionsSent) {
        suggestionsSent = sent;
        changed();
    }
}

QCoro::Task<void> RippingScreenState::_openSuggestions(QWidget *context, std::function<void()> changed)
{
    const std::weak_ptr<int> alive = _alive;
    if (hooks.openSuggestions)
        co_await hooks.openSuggestions(context, _client());
    else
        co_await IntakeScreen::open(context, _client());
    if (alive.expired())
        co_return;
    co_await _askEverSent(std::move(changed));
}

// ---------------------------------------------------------------- view pieces

namespace {

QLabel *ripText(const QString &text, const QFont &font, const QColor &colour, const QString &name = {}, bool wrap = true)
{
    QLabel *label = kit::textLabel(text, font, colour);
    label->setWordWrap(wrap);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Empties a container for a fresh fill: its widgets go once the loop is back (one of them may be the
// button whose tap asked for the rebuild).
QVBoxLayout *refill(QWidget *box)
{
    for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    delete box->layout();
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    return column;
}

// A choice of the basis mode.
class ModeChip final : public QAbstractButton {
public:
    ModeChip(const QString &label, bool chosen, std::function<void()> onTap, QWidget *parent)
        : QAbstractButton(parent), _chosen(chosen)
    {
        setText(label);
        setProperty("chosen", chosen);
        setCursor(Qt::PointingHandCursor);
        setFont(kit::font(12, 500));
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(text()) + 22, 28}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_chosen ? kit::kAccent : kit::kHairline, 1));
        p.setBrush(_chosen ? kit::alpha(kit::kAccent, 30) : QColor(Qt::transparent));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.setPen(_chosen ? kit::kInk : kit::kInk55);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool _chosen;
};

// A list item built the first time it scrolls into view; until then it holds its estimated height.
class LazyItem final : public QWidget {
public:
    LazyItem(std::function<QWidget *(QWidget *)> build, int estimate, QWidget *parent)
        : QWidget(parent), _build(std::move(build)), _estimate(estimate)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        setMinimumHeight(estimate);
    }
    bool built() const { return !_build; }
    void ensureBuilt()
    {
        if (!_build)
            return;
        auto build = std::move(_build);
        _build = nullptr;
        QWidget *content = build(this);
        layout()->addWidget(content);
        setMinimumHeight(0);
        content->show();
    }

private:
    std::function<QWidget *(QWidget *)> _build;
    int _estimate;
};

QWidget *sessionRowView(const ScanEntry &row, bool mixed, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(u"ripping-row"_s);
    auto *h = new QHBoxLayout(line);
    h->setContentsMargins(10, 6, 10, 6);
    h->setSpacing(10);
    h->addWidget(new TdCardThumb(row.result.img(), row.result.set(), row.result.cn(), 34, 48, line));
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(ripText(row.result.name(), kit::rowTitle(), kit::kInk, u"ripping-row-name"_s, false));
    QString second = mixed ? ripping_screen::gameLabel(row.game) + u" · "_s : QString();
    second += row.result.set().toUpper() + u" · "_s + row.result.cn();
    if (row.qty >= 2)
        second += u" · ×"_s + QString::number(row.qty);
    text->addWidget(ripText(second, kit::caption(), kit::kInk55, u"ripping-row-line"_s, false));
    h->addLayout(text, 1);
    if (const QString finish = row.shownFinish(); finish != u"nonfoil"_s)
        h->addWidget(new TdTag(finish, false, line));
    const std::optional<double> unit = row.price();
    h->addWidget(unit ? ripText(ripping_screen::dollars(*unit * row.qty), kit::rowTitle(), kit::kInk, u"ripping-row-price"_s, false)
                      : ripText(u"—"_s, kit::rowTitle(), kit::kInk42, u"ripping-row-price"_s, false));
    return line;
}

QWidget *bankedRowView(const RipBanked &row, QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(u"ripping-banked-row"_s);
    auto *h = new QHBoxLayout(line);
    h->setContentsMargins(10, 6, 10, 6);
    h->setSpacing(10);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(ripText(row.n, kit::rowTitle(), kit::kInk, u"ripping-row-name"_s, false));
    QString second = ripping_screen::gameLabel(row.g) + u" · "_s + row.s.toUpper() + u" · "_s + row.cn;
    if (row.q >= 2)
        second += u" · ×"_s + QString::number(row.q);
    text->addWidget(ripText(second, kit::caption(), kit::kInk55, u"ripping-row-line"_s, false));
    h->addLayout(text, 1);
    h->addWidget(new TdTag(u"filed"_s, false, line));
    const bool priced = row.u && *row.u != 0.0;
    h->addWidget(priced ? ripText(ripping_screen::dollars(*row.u * double(row.q)), kit::rowTitle(), kit::kInk,
                              u"ripping-row-price"_s, false)
                        : ripText(u"—"_s, kit::rowTitle(), kit::kInk42, u"ripping-row-price"_s, false));
    return line;
}

// The header row of a pack: a tap opens or collapses it.
class PackHeader final : public QAbstractButton {
public:
    PackHeader(std::function<void()> onTap, QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(36);
        connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint().expandedTo({0, 36}) : QSize(0, 36); }

protected:
    void paintEvent(QPaintEvent *) override {}
};

QWidget *rule(QWidget *parent)
{
    auto *line = new TdRule(kit::kHairline, parent);
    line->setFixedHeight(1);
    return line;
}

}  // namespace

// ---------------------------------------------------------------- view

RippingScreen::RippingScreen(RipSession &rip, SealedPacks &sealed, ripping_screen::Hooks hooks, QWidget *parent)
    : QWidget(parent), _state(std::make_unique<RippingScreenState>(rip, sealed, std::move(hooks)))
{
    setObjectName(u"ripping-tab"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _buildTitle(*column);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(u"ripping-list"_s);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(u"QScrollArea{background:transparent;}"_s);
    auto *inner = new QWidget(_scroll);
    inner->setObjectName(u"ripping-items"_s);
    inner->setStyleSheet(u"QWidget#ripping-items{background:transparent;}"_s);
    _items = new QVBoxLayout(inner);
    _items->setContentsMargins(32, 8, 32, 32);
    _items->setSpacing(14);

    // The header block: its PRICE field stays put across rebuilds, so typing is never interrupted.
    auto *header = new QWidget(inner);
    header->setObjectName(u"ripping-header"_s);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(10);
    _headerTop = new QWidget(header);
    headerColumn->addWidget(_headerTop);
    auto *metrics = new QWidget(header);
    auto *metricsRow = new QHBoxLayout(metrics);
    metricsRow->setContentsMargins(0, 4, 0, 4);
    metricsRow->setSpacing(24);
    auto *price = new QWidget(metrics);
    auto *priceColumn = new QVBoxLayout(price);
    priceColumn->setContentsMargins(0, 0, 0, 0);
    priceColumn->setSpacing(6);
    priceColumn->addWidget(new TdKicker(u"PRICE"_s, std::nullopt, price));
    auto *fieldBox = new QFrame(price);
    fieldBox->setObjectName(u"ripping-price-box"_s);
    fieldBox->setStyleSheet(u"QFrame#ripping-price-box{background:%1;border:1px solid %2;border-radius:10px;}"_s.arg(
        kit::kSurface.name(), kit::kHairline.name(QColor::HexArgb)));
    auto *fieldRow = new QHBoxLayout(fieldBox);
    fieldRow->setContentsMargins(10, 2, 6, 2);
    fieldRow->addWidget(ripText(u"$"_s, kit::font(15, 500), kit::kInk55, {}, false));
    _field = new QLineEdit(fieldBox);
    _field->setObjectName(u"ripping-price"_s);
    _field->setPlaceholderText(u"0.00"_s);
    _field->setFrame(false);
    _field->setFont(kit::font(15, 500));
    _field->setStyleSheet(u"background:transparent;color:%1;"_s.arg(kit::kInk.name()));
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    static const QRegularExpression allowed(u"[0-9.,$]*"_s);
    _field->setValidator(new QRegularExpressionValidator(allowed, _field));
    _field->installEventFilter(this);
    connect(_field, &QLineEdit::textEdited, this, [this](const QString &text) { _state->basisField = text; });
    connect(_field, &QLineEdit::returnPressed, this, [this] {
        _state->basisField = _field->text();
        _state->_commitBasis();
        _syncField();
    });
    fieldRow->addWidget(_field, 1);
    fieldBox->setFixedWidth(200);
    priceColumn->addWidget(fieldBox);
    _priceBelow = new QWidget(price);
    priceColumn->addWidget(_priceBelow);
    priceColumn->addStretch(1);
    metricsRow->addWidget(price);
    _pulled = new QWidget(metrics);
    metricsRow->addWidget(_pulled, 1);
    headerColumn->addWidget(metrics);
    _headerBottom = new QWidget(header);
    headerColumn->addWidget(_headerBottom);
    _items->addWidget(header);
    _items->addStretch(1);
    _scroll->setWidget(inner);
    column->addWidget(_scroll, 1);

    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _buildVisible(); });

    RippingScreenState &state = *_state;
    _ripListener = state.rip.addListener([this] {
        _syncField();
        rebuild();
    });
    _sealedListener = state.sealed.addListener([this] { rebuild(); });
    _syncField();
    rebuild();
    const QPointer<RippingScreen> self(this);
    QCoro::connect(state._askEverSent([self] { if (self) self->rebuild(); }), this, [] {});
}

RippingScreen::~RippingScreen()
{
    _state->rip.removeListener(_ripListener);
    _state->sealed.removeListener(_sealedListener);
}

bool RippingScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _field) {
        if (event->type() == QEvent::FocusIn) {
            _state->basisFocus = true;
        } else if (event->type() == QEvent::FocusOut) {
            // Losing the focus commits what was typed.
            _state->basisFocus = false;
            _state->basisField = _field->text();
            _state->_commitBasis();
            _syncField();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RippingScreen::_syncField()
{
    _state->basisFocus = _field->hasFocus();
    _state->_syncBasisField();
    if (!_state->basisFocus && _field->text() != _state->basisField)
        _field->setText(_state->basisField);
}

void RippingScreen::_buildTitle(QVBoxLayout &column)
{
    _titleRow = new QWidget(this);
    _titleRow->setObjectName(u"ripping-title-row"_s);
    auto *row = new QHBoxLayout(_titleRow);
    row->setContentsMargins(32, 24, 32, 8);
    row->addWidget(ripText(u"Ripping"_s, kit::screenTitle(), kit::kInk, u"ripping-title"_s, false));
    row->addStretch(1);
    column.addWidget(_titleRow);
}

void RippingScreen::rebuild()
{
    RippingScreenState &state = *_state;
    state.noteEpoch();

    // The title row's button follows the form's answer.
    if (_suggestions) {
        _suggestions->hide();
        _suggestions->deleteLater();
    }
    const QPointer<RippingScreen> self(this);
    auto *suggest = new TdButton(state.suggestionsSent ? u"Sent — send another?"_s : u"Suggestions"_s, [self] {
        if (!self)
            return;
        QCoro::connect(self->_state->_openSuggestions(self, [self] { if (self) self->rebuild(); }), self.data(), [] {});
    }, TdButtonKind::ghost, 36, std::nullopt, {}, _titleRow);
    suggest->setObjectName(u"ripping-suggestions"_s);
    static_cast<QHBoxLayout *>(_titleRow->layout())->addWidget(suggest);
    _suggestions = suggest;

    _buildHeaderTop();
    _buildPriceBelow();
    _buildPulled();
    _buildHeaderBottom();

    // The per-game block and the packs: one lazy item each, after the header.
    for (const QPointer<QWidget> &item : _lazy) {
        if (item) {
            item->hide();
            item->deleteLater();
        }
    }
    _lazy.clear();
    const RipView view = state.rip.view();
    QWidget *inner = _scroll->widget();
    int at = 1;
    if (view.games.size() >= 2) {
        const int estimate = 40 + int(view.games.size()) * 64;
        auto *item = new LazyItem([this, view](QWidget *parent) { return _buildPerGame(view, parent); }, estimate, inner);
        item->setObjectName(u"ripping-per-game"_s);
        _items->insertWidget(at++, item);
        // Shown now, not on the layout's queued show: a second rebuild in the same turn would otherwise
        // have its items placed as hidden (at the top, all "in view") and every one of them built.
        item->show();
        _lazy.push_back(item);
    }
    const QSet<qint64> &collapsed = RippingScreenState::collapsedPacks();
    for (const RipPack &pack : view.packs) {
        const bool open = !collapsed.contains(pack.index);
        const int rows = int(pack.rows.size() + qsizetype(pack.banked.size()));
        const int estimate = 44 + (pack.product ? 22 : 0) + (open ? rows * 61 + 12 : 0);
        auto *item = new LazyItem([this, pack](QWidget *parent) { return _buildPack(pack, parent); }, estimate, inner);
        item->setObjectName(u"ripping-pack-"_s + QString::number(pack.number));
        _items->insertWidget(at++, item);
        item->show();
        _lazy.push_back(item);
    }
    // What is in view is built once the layout has placed the new items.
    if (!_rebuildQueued) {
        _rebuildQueued = true;
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            self->_rebuildQueued = false;
            self->_buildVisible();
        });
    }
}

void RippingScreen::_buildVisible()
{
    QWidget *inner = _scroll->widget();
    if (!inner)
        return;
    // The list is made tall enough for every item's estimate before the items are placed; until the
    // scroll area catches up, the layout would squeeze them all into the old height and build them all.
    QLayout *items = inner->layout();
    items->activate();
    const int width = _scroll->viewport()->width();
    const int tall = items->hasHeightForWidth() ? items->totalHeightForWidth(width)
                                                : items->totalMinimumSize().height();
    if (inner->height() < tall)
        inner->resize(width, tall);
    const int top = _scroll->verticalScrollBar()->value();
    const int bottom = top + std::max(_scroll->viewport()->height(), 200) + 400;
    for (const QPointer<QWidget> &item : _lazy) {
        auto *lazy = static_cast<LazyItem *>(item.data());
        if (!lazy || lazy->built())
            continue;
        const QRect box = lazy->geometry();
        if (box.bottom() >= top && box.top() <= bottom)
            lazy->ensureBuilt();
    }
}

void RippingScreen::buildAll()
{
    for (const QPointer<QWidget> &item : _lazy)
        if (item)
            static_cast<LazyItem *>(item.data())->ensureBuilt();
}

int RippingScreen::builtItems() const
{
    int built = 1;
    for (const QPointer<QWidget> &item : _lazy)
        if (item && static_cast<LazyItem *>(item.data())->built())
            ++built;
    return built;
}

void RippingScreen::_buildHeaderTop()
{
    QVBoxLayout *column = refill(_headerTop);
    const RipTotals totals = _state->rip.totals();
    const RipView view = _state->rip.view();
    column->addWidget(new TdKicker(u"PULLED THIS SESSION"_s, std::nullopt, _headerTop));
    column->addWidget(ripText(money_headline::tdMoneyHeadline(totals.anyPriced, totals.anyUnpriced, totals.value),
        kit::font(34, 600), kit::kInk, u"ripping-headline"_s, false));
    column->addWidget(ripText(ripping_screen::countLine(totals, qint64(view.packs.size())), kit::body(), kit::kInk55,
        u"ripping-count"_s));
}

void RippingScreen::_buildPriceBelow()
{
    QVBoxLayout *column = refill(_priceBelow);
    RippingScreenState &state = *_state;
    auto *choices = new QHBoxLayout;
    choices->setSpacing(6);
    const bool perPack = state.perPack();
    auto *each = new ModeChip(u"Per pack"_s, perPack, [this] { _state->_setPerPack(true); }, _priceBelow);
    each->setObjectName(u"ripping-per-pack"_s);
    auto *whole = new ModeChip(u"All together"_s, !perPack, [this] { _state->_setPerPack(false); }, _priceBelow);
    whole->setObjectName(u"ripping-all-together"_s);
    choices->addWidget(each);
    choices->addWidget(whole);
    choices->addStretch(1);
    column->addLayout(choices);
    const RipTotals totals = state.rip.totals();
    if (state.rip.basis() && state.rip.basisPerPack() && totals.packs > 1) {
        if (const std::optional<double> cost = state.rip.effectiveCost(totals))
            column->addWidget(ripText(ripping_screen::packsTimesLine(totals.packs, *cost), kit::caption(), kit::kInk55,
                u"ripping-packs-line"_s));
    }
}

void RippingScreen::_buildPulled()
{
    QVBoxLayout *column = refill(_pulled);
    const RipTotals totals = _state->rip.totals();
    column->addWidget(new TdKicker(u"PULLED VS PAID"_s, std::nullopt, _pulled));
    const std::optional<QString> delta
        = rip::ripDeltaLine(_state->rip.effectiveCost(totals), totals.anyPriced, totals.anyUnpriced, totals.value);
    if (!delta) {
        column->addWidget(ripText(u"Enter what you paid to see what you pulled against it."_s, kit::body(), kit::kInk55,
            u"ripping-delta"_s));
    } else {
        column->addWidget(ripText(*delta, kit::font(22, 600), kit::kInk, u"ripping-delta"_s, false));
        column->addWidget(ripText(u"Pulled value is TCGplayer Market for singles — what you'd actually clear selling them "
                                u"is lower."_s,
            kit::caption(), kit::kInk42, u"ripping-delta-note"_s));
    }
    column->addStretch(1);
}

QWidget *RippingScreen::_buildSealed(QWidget *parent)
{
    RippingScreenState &state = *_state;
    auto *box = new QWidget(parent);
    box->setObjectName(u"ripping-sealed"_s);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QPointer<RippingScreen> self(this);
    const auto scan = [self] {
        if (!self)
            return;
        QCoro::connect(self->_state->_openSealedScan(self, [self] { if (self) self->_field->setFocus(Qt::OtherFocusReason); }),
            self.data(), [] {});
    };
    const std::shared_ptr<const SealedProduct> &held = state.rip.sealedBox();
    auto *head = new QHBoxLayout;
    head->addWidget(new TdKicker(u"SEALED PRODUCT"_s, std::nullopt, box));
    head->addStretch(1);
    if (!held) {
        column->addLayout(head);
        // Offered only with a product on file and a scan screen to find it with.
        const bool offered = state.sealed.ready() && bool(state.hooks.openSealedScan);
        auto *button = new TdButton(u"Scan the box"_s, offered ? std::function<void()>(scan) : std::function<void()>(),
            TdButtonKind::secondary, 40, std::nullopt, u"qr_code_scanner"_s, box);
        button->setObjectName(u"ripping-scan-box"_s);
        button->setEnabled(offered);
        column->addWidget(button, 0, Qt::AlignLeft);
        column->addWidget(ripText(state.sealed.ready() ? sealed_scan_screen::sealedSupportBlurb(state.sealed.games())
                                                     : u"Sealed prices arrive with the daily update."_s,
            kit::caption(), kit::kInk55, u"ripping-sealed-blurb"_s));
        return box;
    }
    auto *rescan = new TdButton(u"Rescan"_s, scan, TdButtonKind::ghost, 32, std::nullopt, {}, box);
    rescan->setObjectName(u"ripping-sealed-rescan"_s);
    rescan->setEnabled(bool(state.hooks.openSealedScan));
    auto *clear = new TdButton(u"Clear"_s, [this] { _state->_clearSealed(); }, TdButtonKind::ghost, 32, std::nullopt, {}, box);
    clear->setObjectName(u"ripping-sealed-clear"_s);
    head->addWidget(rescan);
    head->addWidget(clear);
    column->addLayout(head);
    column->addWidget(ripText(held->name, kit::rowTitle(), kit::kInk, u"ripping-sealed-name"_s));
    column->addWidget(ripText(held->set, kit::caption(), kit::kInk55, u"ripping-sealed-set"_s));
    if (!held->priceCents) {
        column->addWidget(ripText(u"No market price for this one yet."_s, kit::body(), kit::kInk55, u"ripping-sealed-price"_s));
        return box;
    }
    auto *priceRow = new QHBoxLayout;
    priceRow->setSpacing(8);
    priceRow->addWidget(ripText(ripping_screen::dollars(double(*held->priceCents) / 100.0), kit::font(18, 600), kit::kInk,
        u"ripping-sealed-price"_s, false));
    priceRow->addWidget(new TdTag(held->pcPriced ? u"PriceCharting"_s : u"TCG Market"_s, false, box));
    if (state.sealedAsOf >= 1)
        priceRow->addWidget(ripText(comps::asOfLabel(QDateTime::fromSecsSinceEpoch(state.sealedAsOf), state.hooks.now()),
            kit::caption(), kit::kInk55, u"ripping-sealed-date"_s, false));
    priceRow->addStretch(1);
    column->addLayout(priceRow);
    if (const std::optional<QString> line = sealed_pick::sealedBoxLine(*held, state.rip.totals())) {
        column->addWidget(rule(box));
        column->addWidget(ripText(*line, kit::body(), kit::kInk, u"ripping-sealed-box-line"_s));
    }
    column->addWidget(ripText(state.sealedAsOf >= 1
            ? u"That is the market price on the date shown — not a suggested retail price, and not what you paid."_s
            : u"That is a market price from the sealed sheet — not a suggested retail price, and not what you paid."_s,
        kit::caption(), kit::kInk42, u"ripping-sealed-note"_s));
    return box;
}

void RippingScreen::_buildHeaderBottom()
{
    QVBoxLayout *column = refill(_headerBottom);
    column->setSpacing(12);
    RippingScreenState &state = *_state;
    column->addWidget(_buildSealed(_headerBottom));
    const bool canClose = state.rip.canCloseCurrentPack();
    const QPointer<RippingScreen> self(this);
    const std::function<void()> next = [self] {
        if (self)
            QCoro::connect(self->_state->_nextPack(self), self.data(), [] {});
    };
    auto *button = new TdButton(u"Next pack"_s, canClose ? next : std::function<void()>(), TdButtonKind::primary, 44,
        std::nullopt, {}, _headerBottom);
    button->setObjectName(u"ripping-next-pack"_s);
    button->setEnabled(canClose);
    column->addWidget(button, 0, Qt::AlignLeft);
    column->addWidget(ripText(u"Groups whatever you've scanned since the last press into one pack — a pack is whatever you "
                            u"say it is. Nothing else ends a pack: not a card count, not a rare, not a game."_s,
        kit::caption(), kit::kInk55, u"ripping-help"_s));
    // The open pack's games, from its rows.
    QStringList open;
    for (const RipPack &pack : state.rip.view().packs)
        if (pack.index == state.rip.currentPackIndex())
            for (const QString &game : pack.games)
                if (!open.contains(game))
                    open << game;
    if (open.size() >= 2) {
        auto *notice = new QFrame(_headerBottom);
        notice->setObjectName(u"ripping-mixed-notice"_s);
        notice->setStyleSheet(u"QFrame#ripping-mixed-notice{background:%1;border-radius:12px;}"_s.arg(kit::kSurface.name()));
        auto *box = new QVBoxLayout(notice);
        box->setContentsMargins(14, 12, 14, 12);
        auto *head = new QHBoxLayout;
        head->addWidget(new TdKicker(ripping_screen::mixedKicker(open.size()), std::nullopt, notice));
        head->addWidget(new TdTag(u"mixed"_s, true, notice));
        head->addStretch(1);
        box->addLayout(head);
        QStringList labels;
        for (const QString &game : open)
            labels << ripping_screen::gameLabel(game);
        box->addWidget(ripText(ripping_screen::mixedText(labels), kit::body(), kit::kInk, u"ripping-mixed-text"_s));
        auto *start = new TdButton(u"Start a new pack"_s, canClose ? next : std::function<void()>(), TdButtonKind::secondary,
            36, std::nullopt, {}, notice);
        start->setObjectName(u"ripping-start-new-pack"_s);
        start->setEnabled(canClose);
        box->addWidget(start, 0, Qt::AlignLeft);
        column->addWidget(notice);
    }
    column->addWidget(rule(_headerBottom));
    if (state.rip.view().empty())
        column->addWidget(ripText(u"Nothing pulled yet. Open your product and scan while you rip — every card lands here with "
                                u"its value, pack by pack."_s,
            kit::body(), kit::kInk55, u"ripping-empty"_s));
}

QWidget *RippingScreen::_buildPerGame(const RipView &view, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new TdKicker(u"PER GAME"_s, std::nullopt, block));
    bool first = true;
    for (const RipGameStats &stats : view.games) {
        if (!first)
            column->addWidget(rule(block));
        first = false;
        auto *head = new QHBoxLayout;
        head->addWidget(ripText(ripping_screen::gameLabel(stats.game), kit::rowTitle(), kit::kInk, u"ripping-game-label"_s, false));
        head->addStretch(1);
        head->addWidget(ripText(money_headline::tdMoneyHeadline(stats.anyPriced, stats.anyUnpriced, stats.value),
            kit::rowTitle(), kit::kInk, u"ripping-game-value"_s, false));
        column->addLayout(head);
        column->addWidget(ripText(ripping_screen::perGameLine(stats), kit::caption(), kit::kInk55, u"ripping-game-line"_s));
        if (const std::optional<QString> best = rip::bestPullLine(stats))
            column->addWidget(ripText(*best, kit::caption(), kit::kInk55, u"ripping-game-best"_s));
    }
    if (const qint64 mixed = view.mixedPacks(); mixed > 0)
        column->addWidget(ripText(ripping_screen::mixedPacksNote(mixed, qint64(view.packs.size())), kit::caption(),
            kit::kInk42, u"ripping-mixed-note"_s));
    return block;
}

QWidget *RippingScreen::_buildPack(const RipPack &pack, QWidget *parent)
{
    RippingScreenState &state = *_state;
    const bool open = !RippingScreenState::collapsedPacks().contains(pack.index);
    const bool mixed = pack.games.size() >= 2;
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const qint64 index = pack.index;
    const QPointer<RippingScreen> self(this);
    auto *header = new PackHeader([self, index] {
        if (!self)
            return;
        self->_state->togglePack(index);
        self->rebuild();
    }, block);
    header->setObjectName(u"ripping-pack-header"_s);
    auto *headRow = new QHBoxLayout(header);
    headRow->setContentsMargins(4, 0, 4, 0);
    headRow->setSpacing(8);
    QLabel *caret = ripText(open ? u"expand_more"_s : u"chevron_right"_s, kit::icons(18), kit::kInk55, u"ripping-pack-caret"_s, false);
    caret->setAttribute(Qt::WA_TransparentForMouseEvents);
    headRow->addWidget(caret);
    auto *kicker = new TdKicker(u"PACK "_s + QString::number(pack.number), std::nullopt, header);
    kicker->setAttribute(Qt::WA_TransparentForMouseEvents);
    headRow->addWidget(kicker);
    if (mixed) {
        auto *tag = new TdTag(u"mixed"_s, true, header);
        tag->setObjectName(u"ripping-pack-mixed"_s);
        tag->setAttribute(Qt::WA_TransparentForMouseEvents);
        headRow->addWidget(tag);
    } else if (!pack.games.isEmpty()) {
        QLabel *game = ripText(ripping_screen::gameLabel(pack.game()).toUpper(), kit::tag(), kit::kInk55, u"ripping-pack-game"_s, false);
        game->setAttribute(Qt::WA_TransparentForMouseEvents);
        headRow->addWidget(game);
    }
    headRow->addStretch(1);
    QLabel *value = ripText(money_headline::tdMoneyHeadline(pack.anyPriced(), pack.anyUnpriced(), pack.value()),
        kit::rowTitle(), kit::kInk, u"ripping-pack-value"_s, false);
    value->setAttribute(Qt::WA_TransparentForMouseEvents);
    headRow->addWidget(value);
    column->addWidget(header);
    if (pack.product) {
        QString line = pack.product->n;
        if (state.rip.basis() && state.rip.basisPerPack())
            line += u"  ·  you paid "_s + ripping_screen::dollars(*state.rip.basis());
        column->addWidget(ripText(line, kit::caption(), kit::kInk55, u"ripping-pack-product"_s));
    }
    if (!open)
        return block;
    if (mixed) {
        QStringList labels;
        for (const QString &game : pack.games)
            labels << ripping_screen::gameLabel(game);
        column->addWidget(ripText(ripping_screen::joinGames(labels)
                + u" were scanned into this one pack. Kept as they came — a pack holds whatever you put in it."_s,
            kit::caption(), kit::kInk55, u"ripping-pack-games"_s));
    }
    auto *panel = new QFrame(block);
    panel->setObjectName(u"ripping-pack-panel"_s);
    panel->setStyleSheet(u"QFrame#ripping-pack-panel{background:%1;border-radius:12px;}"_s.arg(kit::kSurface.name()));
    auto *rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    bool first = true;
    for (const ScanEntry &row : pack.rows) {
        if (!first)
            rows->addWidget(rule(panel));
        first = false;
        rows->addWidget(sessionRowView(row, mixed, panel));
    }
    for (const RipBanked &row : pack.banked) {
        if (!first)
            rows->addWidget(rule(panel));
        first = false;
        rows->addWidget(bankedRowView(row, panel));
    }
    column->addWidget(panel);
    return block;
}

}  // namespace tandrel
