// The Search tab's screen over its engine: what each body state shows, the result rows with their
// pictures and owned copies, the game download doors, and the trade tour.
#include "app/search_tab/search_screen.h"

#include "app/binders/binder_io.h"
#include "app/collection/collection_views.h"
#include "app/index/search_core.h"
#include "app/market/cart_service.h"
#include "app/model/card_languages.h"
#include "app/model/game_profiles.h"
#include "app/model/packed_map_view.h"
#include "app/packs/game_packs.h"
#include "app/packs/magic_pack.h"
#include "app/packs/pack_printings.h"
#include "app/packs/printings_index.h"
#include "app/search/pixel_loader.h"
#include "app/search_tab/add_game_flow.h"
#include "app/shell/coach_marks_model.h"
#include "app/shell/coach_target.h"
#include "app/shell/kit_colors.h"
#include "app/shell/kit_controls.h"
#include "app/shell/reused_rows.h"
#include "app/shell/theme.h"
#include "app/shell/tours.h"
#include "app/shell/tutorial_prefs.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

enum Page { kLoading, kIntro, kEmpty, kResults };

QLabel *searchPlain(const QString &text, const QFont &font, const QColor &colour)
{
    QLabel *label = kit::textLabel(text, font, colour);
    // Card and binder names are the data's and the user's text: never markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

bool isCompanion(const QString &game) { return card_languages::languageOfPack(game).has_value(); }

QString scopeNames(const QStringList &indexedGames)
{
    QStringList out{u"Magic"_s};
    for (const QString &game : indexedGames) {
        if (!isCompanion(game) && game != u"mtg"_s)
            out << binder_io::gameLabel(game);
    }
    return out.join(u" · "_s);
}

QString searchMoney(double value) { return u"$"_s + QString::number(value, 'f', 2); }

// A result row's box: a 1 px border with corners of 10, in the accent colour for a routed hit. Drawn
// here rather than by a style sheet, which would restyle every label of every row as it is filled.
class SearchRowFrame final : public QFrame {
public:
    void setRouted(bool routed)
    {
        if (routed != _routed) {
            _routed = routed;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_routed ? kit::kAccent : kit::kHairline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    bool _routed = false;
};

}  // namespace

// ---- pure texts ----

QString SearchScreen::scopeLine(const QStringList &indexedGames, const QSet<QString> &installed, bool loadStarted)
{
    int pending = 0;
    for (const QString &game : installed) {
        if (!isCompanion(game) && !indexedGames.contains(game))
            ++pending;
    }
    const QString list = scopeNames(indexedGames);
    if (pending == 0 && loadStarted && installed.isEmpty())
        return u"Searching "_s + list + u" — checking for installed game packs…"_s;
    if (pending == 0)
        return u"Searching every card in "_s + list;
    return u"Searching "_s + list + u" — loading "_s + QString::number(pending) + (pending == 1 ? u" more game…"_s
                                                                                                  : u" more games…"_s);
}

QStringList SearchScreen::uninstalledGames(bool magicInstalled, const QStringList &loadedKeys,
    const QSet<QString> &installed)
{
    QStringList out;
    for (const GameProfile &profile : kGameProfiles) {
        const QString id = profile.id.toString();
        if (id == u"mtg"_s) {
            if (!magicInstalled)
                out << id;
        } else if (!loadedKeys.contains(id) && !installed.contains(id)) {
            out << id;
        }
    }
    return out;
}

QString SearchScreen::uninstalledLine(const QStringList &labels)
{
    if (labels.isEmpty())
        return {};
    if (labels.size() == 1)
        return labels[0] + u" isn't installed, so its cards can't be searched yet."_s;
    if (labels.size() == 2)
        return labels[0] + u" and "_s + labels[1] + u" aren't installed, so their cards can't be searched yet."_s;
    return labels[0] + u", "_s + labels[1] + u" and "_s + QString::number(labels.size() - 2)
        + u" more aren't installed, so their cards can't be searched yet."_s;
}

QString SearchScreen::ownedLine(const SearchOwned &owned)
{
    QStringList parts;
    for (const auto &[binder, rows] : owned.byBinder) {
        BinderRows list;
        for (const auto &row : rows)
            list.push_back(std::const_pointer_cast<BinderEntry>(row));
        parts << binder->name() + u" ×"_s + QString::number(BinderMoney::totalQty(list)) + u" ("_s
                + searchMoney(BinderMoney::totalValue(list)) + u')';
    }
    return parts.join(u"  ·  "_s);
}

// ---- the screen ----

SearchScreen::SearchScreen(BinderStore &store, SearchCardData data, TimerSource &timers, SearchGames games,
    QWidget *parent)
    : QWidget(parent), _data(data), _games(std::move(games))
{
    setObjectName(u"search-tab"_s);
    if (!_games.installed)
        _games.installed = [] { return GamePacks::instance().installed; };
    if (!_games.loadStarted)
        _games.loadStarted = [] { return GamePacks::instance().loadStarted(); };
    if (!_games.loadedKeys)
        _games.loadedKeys = [] { return GamePacks::instance().packs.keys(); };
    if (!_games.magicInstalled)
        _games.magicInstalled = [] { return MagicPack::instance().onDisk || MagicPack::instance().preinstalled; };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 20);
    column->setSpacing(10);

    auto *headerRow = new QHBoxLayout;
    _field = new QLineEdit;
    _field->setObjectName(u"search-field"_s);
    _field->setPlaceholderText(u"Card name, or set + number (\"fdn 3\")"_s);
    _field->setClearButtonEnabled(true);
    _field->addAction(QIcon(), QLineEdit::LeadingPosition);
    coach_target::registerTarget(u"trade.search"_s, _field);
    headerRow->addWidget(_field, 1);
    // Their actions come with the shared binders and the scan to search.
    auto *shared = new TdToolButton(u"group"_s, u"Shared binder"_s, u"Open a shared binder"_s, {});
    shared->setObjectName(u"trade-open-shared"_s);
    shared->setEnabled(false);
    coach_target::registerTarget(u"trade.shared"_s, shared);
    auto *scan = new TdToolButton(u"photo_camera"_s, u"Scan to Search"_s,
        u"Scan cards to search them; each lands in the Tray"_s, {});
    scan->setObjectName(u"trade-scan-to-tray"_s);
    scan->setEnabled(false);
    coach_target::registerTarget(u"trade.scan"_s, scan);
    headerRow->addWidget(shared);
    headerRow->addWidget(scan);
    column->addLayout(headerRow);

    auto *scopeRow = new QHBoxLayout;
    _scope = searchPlain({}, kit::body(), kit::kInk55);
    _scope->setObjectName(u"search-scope"_s);
    scopeRow->addWidget(_scope, 1);
    auto *addHolder = new QWidget;
    addHolder->setObjectName(u"trade-add-game-holder"_s);
    new QHBoxLayout(addHolder);
    addHolder->layout()->setContentsMargins(0, 0, 0, 0);
    _addGameButton = addHolder;
    coach_target::registerTarget(u"trade.addGame"_s, addHolder);
    scopeRow->addWidget(addHolder);
    column->addLayout(scopeRow);

    auto *bodyHolder = new QWidget;
    _body = new QStackedLayout(bodyHolder);
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new PixelLoader(24), 0, Qt::AlignHCenter);
    auto *loadingText = searchPlain(u"Loading the card catalog…"_s, kit::body(), kit::kInk55);
    loadingText->setObjectName(u"search-loading"_s);
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    _body->addWidget(loading);

    auto *intro = new QWidget;
    auto *introColumn = new QVBoxLayout(intro);
    introColumn->addStretch(1);
    introColumn->addWidget(searchPlain(u"⌕"_s, QFont(kit::headline().family(), 48), kit::kInk55), 0, Qt::AlignHCenter);
    auto *introTitle = searchPlain(u"Searching for a card or trading with a friend?"_s, kit::headline(), kit::kInk);
    introTitle->setObjectName(u"search-intro"_s);
    introColumn->addWidget(introTitle, 0, Qt::AlignHCenter);
    introColumn->addStretch(1);
    _body->addWidget(intro);

    auto *empty = new QWidget;
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    _noMatch = searchPlain({}, kit::headline(), kit::kInk);
    _noMatch->setObjectName(u"search-no-match"_s);
    _noMatch->setWordWrap(true);
    _noMatch->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(_noMatch);
    _missingLine = searchPlain({}, kit::body(), kit::kInk55);
    _missingLine->setObjectName(u"search-uninstalled"_s);
    _missingLine->setWordWrap(true);
    _missingLine->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(_missingLine);
    _installPlace = new QWidget;
    _installLayout = new QVBoxLayout(_installPlace);
    emptyColumn->addWidget(_installPlace, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    _body->addWidget(empty);

    auto *results = new QWidget;
    auto *resultsColumn = new QVBoxLayout(results);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    _header = searchPlain({}, kit::body(), kit::kInk55);
    _header->setObjectName(u"search-results-header"_s);
    resultsColumn->addWidget(_header);
    _scroll = new QScrollArea;
    _scroll->setObjectName(u"search-results"_s);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _rowsHolder = new QWidget;
    _rows = new QVBoxLayout(_rowsHolder);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(8);
    _rows->addStretch(1);
    _scroll->setWidget(_rowsHolder);
    _reused = new ReusedRows(_scroll, _rows,
        {.make =
                [this] {
                    _rowPool.push_back(_newRow());
                    return static_cast<QWidget *>(_rowPool.back().frame);
                },
            .fill = [this](size_t at) { _fill(_rowPool[at], _shown[at]); },
            .retire = {}},
        this);
    resultsColumn->addWidget(_scroll, 1);
    _body->addWidget(results);
    column->addWidget(bodyHolder, 1);

    _state = std::make_unique<SearchScreenState>(store, std::move(data), timers, [this] { _redraw(); });
    connect(_field, &QLineEdit::textChanged, this, [this](const QString &text) { _state->onChanged(text); });
    _state->start();
    _redraw();
    _field->setFocus();
}

SearchScreen::~SearchScreen() { _state->dispose(); }

void SearchScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _visible = true;
    // The Tray floats over the window from the Search tab too when it comes first.
    if (window())
        CartOverlay::mount(window());
    _maybeTradeTour();
}

void SearchScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    _visible = false;
}

QString SearchScreen::body() const
{
    static const QString pages[] = {u"loading"_s, u"intro"_s, u"empty"_s, u"results"_s};
    return pages[_body->currentIndex()];
}

QString SearchScreen::header() const { return _header->text(); }
QString SearchScreen::scopeText() const { return _scope->text(); }

QStringList SearchScreen::noMatchLines() const
{
    QStringList lines{_noMatch->text()};
    if (!_missingLine->text().isEmpty())
        lines << _missingLine->text();
    return lines;
}

QList<QStringList> SearchScreen::rowTexts() const
{
    QList<QStringList> out;
    for (size_t i = 0; i < _reused->filled(); ++i) {
        const Row &row = _rowPool[i];
        out << QStringList{row.name->text(), row.under->text(), row.end->text()};
    }
    return out;
}

QStringList SearchScreen::_missing() const
{
    return uninstalledGames(_games.magicInstalled(), _games.loadedKeys(), _games.installed());
}

void SearchScreen::_redraw()
{
    const SearchScreenState &s = *_state;
    _scope->setText(scopeLine(s.indexedGames(), _games.installed(), _games.loadStarted()));

    // The add-game button, or its downloading state, made again only when that changes.
    QLayout *layout = _addGameButton->layout();
    if (layout && (!_addGameMade || _addGameShows != _installing)) {
        _addGameMade = true;
        _addGameShows = _installing;
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        if (_installing) {
            layout->addWidget(new PixelLoader(16));
            auto *text = searchPlain(u"Downloading…"_s, kit::body(), kit::kInk55);
            text->setObjectName(u"trade-add-game"_s);
            layout->addWidget(text);
        } else {
            auto *button = new TdButton(u"Add a game"_s, [this] { _addGame(); }, TdButtonKind::secondary, 36,
                std::nullopt, u"add"_s);
            button->setObjectName(u"trade-add-game"_s);
            layout->addWidget(button);
        }
    }

    if (s.loading()) {
        _body->setCurrentIndex(kLoading);
        return;
    }
    if (search_core::searchTerms(s.query()).isEmpty()) {
        _body->setCurrentIndex(kIntro);
        return;
    }
    if (s.results().empty()) {
        _noMatch->setText(u"No card matches \""_s + s.query().trimmed() + u"\" in "_s + scopeNames(s.indexedGames()) + u'.');
        const QStringList missing = _missing();
        QStringList labels;
        for (const QString &game : missing)
            labels << binder_io::gameLabel(game);
        _missingLine->setText(uninstalledLine(labels));
        while (QLayoutItem *item = _installLayout->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        if (!missing.isEmpty()) {
            if (_installing) {
                _installLayout->addWidget(new PixelLoader(20), 0, Qt::AlignHCenter);
                auto *text = searchPlain(u"Downloading "_s + binder_io::gameLabel(*_installing) + u"…"_s, kit::body(),
                    kit::kInk55);
                text->setObjectName(u"search-installing"_s);
                _installLayout->addWidget(text);
            } else {
                const bool one = missing.size() == 1;
                const QString game = missing.first();
                auto *button = new TdButton(one ? u"Install "_s + labels.first() : u"Install games"_s,
                    [this, one, game] {
                        if (one)
                            _installFromSearch(game);
                        else
                            _addGame();
                    });
                button->setObjectName(u"search-install"_s);
                _installLayout->addWidget(button);
            }
        }
        _body->setCurrentIndex(kEmpty);
        return;
    }
    QString header = u"RESULTS · "_s + QString::number(s.total());
    if (qsizetype(s.results().size()) < s.total())
        header += u" · SHOWING FIRST "_s + QString::number(s.results().size());
    _header->setText(header);
    _fillRows();
    _body->setCurrentIndex(kResults);
}

void SearchScreen::_fillRows()
{
    const std::vector<SearchDoc> &results = _state->results();
    bool same = results.size() == _shown.size();
    for (std::size_t i = 0; same && i < results.size(); ++i)
        same = results[i].id() == _shown[i].id();
    // A keystroke redraws under the last run's results: the rows stay. The same results under the same
    // query (a price, Tray or binder change) are filled again.
    if (same && _reused->filled() > 0 && _state->query() != _rowsQuery)
        return;
    _rowsQuery = _state->query();
    _shown = results;
    // The rows are kept and filled again from the top (app/shell/reused_rows).
    _reused->show(_shown.size());
}

SearchScreen::Row SearchScreen::_newRow()
{
    Row row;
    row.frame = new SearchRowFrame;
    row.frame->setObjectName(u"search-row"_s);
    row.line = new QHBoxLayout(row.frame);
    row.line->setContentsMargins(10, 6, 10, 6);
    auto *texts = new QVBoxLayout;
    auto *top = new QHBoxLayout;
    row.name = searchPlain({}, kit::body(), kit::kInk);
    row.name->setObjectName(u"search-row-name"_s);
    top->addWidget(row.name, 1);
    row.tag = new GameTag(QString(), row.frame);
    top->addWidget(row.tag);
    texts->addLayout(top);
    row.under = searchPlain({}, kit::body(), kit::kInk55);
    row.under->setObjectName(u"search-row-line"_s);
    row.under->setWordWrap(true);
    texts->addWidget(row.under);
    row.line->addLayout(texts, 1);
    row.end = searchPlain({}, kit::body(), kit::kInk);
    row.end->setObjectName(u"search-row-end"_s);
    row.line->addWidget(row.end);
    return row;
}

void SearchScreen::_fill(Row &row, const SearchDoc &doc)
{
    std::optional<QString> picture;
    QString setLabel;
    int printings = 0;
    const QString game = card_languages::packGameOf(doc.game());
    if (doc.game() == u"mtg"_s) {
        const QList<Printing> prints = PrintingsIndex::forName(doc.name());
        printings = int(prints.size());
        for (const Printing &p : prints) {
            if (p.img && !p.img->isEmpty()) {
                picture = p.img;
                setLabel = p.set;
                break;
            }
        }
        if (!picture && !prints.isEmpty())
            setLabel = prints.first().set;
    } else {
        std::shared_ptr<const JsonMap> map;
        for (const auto &[key, cards] : _data.loadedPacks()) {
            if (key == doc.game()) {
                map = cards;
                break;
            }
        }
        if (map) {
            for (const QString &key : doc.keys()) {
                const ordered_json rows = (*map)[key];
                if (!rows.is_array())
                    continue;
                for (const ordered_json &r : rows) {
                    if (!r.is_array() || r.size() < 6 || !r[1].is_string() || !r[3].is_string())
                        continue;
                    const QString name = QString::fromStdString(r[1].get<std::string>());
                    const QString img = QString::fromStdString(r[3].get<std::string>());
                    if (!img.isEmpty() && search_core::searchFold(name) == doc.folded()) {
                        picture = img;
                        break;
                    }
                }
                if (picture)
                    break;
            }
            printings = int(pack_printings::packPrintingsOf(doc.game(), *map, doc).size());
        }
        if (!doc.keys().isEmpty()) {
            const QString first = doc.keys().first();
            const qsizetype slash = first.indexOf(u'/');
            setLabel = (slash > 0 ? first.left(slash) : first).toUpper();
        }
    }
    const auto owned = _state->owned().constFind(doc.id());
    const bool isOwned = owned != _state->owned().cend() && owned->quantity > 0;
    if (isOwned) {
        for (const auto &[binder, rows] : owned->byBinder) {
            for (const auto &row : rows) {
                if (row->card().img() && !row->card().img()->isEmpty()) {
                    picture = row->card().img();
                    setLabel = row->card().set();
                    break;
                }
            }
        }
    }

    row.frame->setProperty("docId", doc.id());
    static_cast<SearchRowFrame *>(row.frame)->setRouted(_state->routed(doc.id()));
    // The picture is made again only when it changes: a new one starts its download.
    const QString thumbKey = picture.value_or(QString()) + u'\n' + (picture ? u"1"_s : u"0"_s) + u'\n' + setLabel;
    if (!row.thumb || row.thumbKey != thumbKey) {
        auto *thumb = new TdCardThumb(picture, setLabel, std::nullopt, 34, 46, row.frame);
        if (row.thumb) {
            row.line->replaceWidget(row.thumb, thumb);
            row.thumb->deleteLater();
        } else {
            row.line->insertWidget(0, thumb);
        }
        row.thumb = thumb;
        row.thumbKey = thumbKey;
    }
    row.name->setText(doc.name());
    row.tag->setText(binder_io::gameLabel(game));
    row.under->setText(isOwned ? ownedLine(*owned)
                               : QString::number(printings) + (printings == 1 ? u" printing"_s : u" printings"_s)
                                     + u" — none in your binders"_s);
    row.end->setText(isOwned ? searchMoney(owned->value()) : u"›"_s);
}

void SearchScreen::_addGame()
{
    const QPointer<SearchScreen> self(this);
    QCoro::connect(add_game::addGameThroughSheet(
                       this, [self] { return self ? self->_missing() : QStringList(); },
                       [self]() -> QCoro::Task<void> {
                           if (self)
                               co_await self->_state->ensureIndex();
                       },
                       [self](std::optional<QString> game) {
                           if (self)
                               self->_onInstallBusy(std::move(game));
                       }),
        this, [](std::optional<QString>) {});
}

void SearchScreen::_installFromSearch(const QString &game)
{
    const QPointer<SearchScreen> self(this);
    QCoro::connect(add_game::addGameFlow(
                       this, game,
                       [self]() -> QCoro::Task<void> {
                           if (self)
                               co_await self->_state->ensureIndex();
                       },
                       [self](std::optional<QString> busy) {
                           if (self)
                               self->_onInstallBusy(std::move(busy));
                       }),
        this, [](bool) {});
}

void SearchScreen::_onInstallBusy(std::optional<QString> game)
{
    _installing = std::move(game);
    _redraw();
}

void SearchScreen::_maybeTradeTour()
{
    if (_tourQueued || !TutorialPrefs::instance().due(u"trade"_s) || !_visible)
        return;
    _tourQueued = true;
    const QPointer<SearchScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        if (coachShowing().value() || !self->_visible || !self->isVisible()
            || !TutorialPrefs::instance().due(u"trade"_s)) {
            self->_tourQueued = false;
            return;
        }
        QCoro::connect(runTradeTour(QPointer<QWidget>(self.data()), TutorialPrefs::instance()), self.data(),
            [self] {
                if (self)
                    self->_tourQueued = false;
            });
    });
}

namespace search_tab {

QWidget *buildSearchTab(BinderStore &store, SearchCardData data, TimerSource &timers)
{
    return new SearchScreen(store, std::move(data), timers);
}

}  // namespace search_tab
}  // namespace tandrel
