// The Search tab's screen as the shell builds it on first use: the query field over the catalogue's
// loading state, the intro, the no-match line or the results with their count.
#include "app/search/search_screen.h"

#include "app/binders/binder_io.h"
#include "app/model/card_languages.h"
#include "app/search/pixel_loader.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// The values are page indexes of _body: the constructor must add its pages in this order, and the
// names in body() follow it too.
enum Body { kLoading, kIntro, kEmpty, kResults };

// The label is made without a parent; the layout it is added to gives it one, and that parent then
// deletes it.
QLabel *plainLabel(const QString &text, int px, int weight = 400)
{
    auto *label = new QLabel(text);
    // Card and game names come from downloaded data: never read as markup.
    label->setTextFormat(Qt::PlainText);
    QFont f(u"Inter"_s);
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    label->setFont(f);
    return label;
}

}  // namespace

// Builds the widgets first and the engine last, because the engine's redraw hook writes to the
// labels, the list and the page stack.
SearchScreen::SearchScreen(BinderStore &store, SearchCardData data, TimerSource &timers, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"search-tab"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(12);
    _field = new QLineEdit;
    _field->setObjectName(u"search-field"_s);
    _field->setPlaceholderText(u"Card name, or set + number (\"fdn 3\")"_s);
    _field->setClearButtonEnabled(true);
    column->addWidget(_field);

    auto *bodyHolder = new QWidget;
    _body = new QStackedLayout(bodyHolder);
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new PixelLoader(24), 0, Qt::AlignHCenter);
    loadingColumn->addWidget(plainLabel(u"Loading the card catalog…"_s, 14), 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    _body->addWidget(loading);
    auto *intro = plainLabel(u"Searching for a card or trading with a friend?"_s, 17, 500);
    intro->setObjectName(u"search-intro"_s);
    intro->setAlignment(Qt::AlignCenter);
    _body->addWidget(intro);
    _empty = plainLabel({}, 14);
    _empty->setWordWrap(true);
    _empty->setAlignment(Qt::AlignCenter);
    _body->addWidget(_empty);
    auto *results = new QWidget;
    auto *resultsColumn = new QVBoxLayout(results);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    _header = plainLabel({}, 11, 600);
    _header->setObjectName(u"search-results-header"_s);
    resultsColumn->addWidget(_header);
    _rows = new QListWidget;
    _rows->setObjectName(u"search-results"_s);
    resultsColumn->addWidget(_rows, 1);
    _body->addWidget(results);
    column->addWidget(bodyHolder, 1);

    // _state must be set before start() runs: start() can adopt a catalogue that is already cached
    // and call the hook before it returns, and _redraw() reads through _state.
    _state = std::make_unique<SearchScreenState>(store, std::move(data), timers, [this] { _redraw(); });
    connect(_field, &QLineEdit::textChanged, this, [this](const QString &text) { _state->onChanged(text); });
    _state->start();
    _redraw();
}

// Stops the listeners and timers while the widgets still exist. The engine's own destructor calls
// dispose() again, which then returns at once.
SearchScreen::~SearchScreen() { _state->dispose(); }

QString SearchScreen::body() const
{
    static const QString names[] = {u"loading"_s, u"intro"_s, u"empty"_s, u"results"_s};
    return names[_body->currentIndex()];
}

QString SearchScreen::header() const { return _header->text(); }

QStringList SearchScreen::rowTexts() const
{
    QStringList texts;
    for (int i = 0; i < _rows->count(); ++i) {
        texts << _rows->item(i)->text();
    }
    return texts;
}

// Picks one page from the engine's state, the first match winning: no catalogue yet, no search
// terms, no results, then the rows.
void SearchScreen::_redraw()
{
    const SearchScreenState &s = *_state;
    if (s.loading()) {
        _body->setCurrentIndex(kLoading);
        return;
    }
    // This tests the typed query, not the answered one, so clearing the field brings the intro
    // back at once instead of after the 150 ms delay.
    if (search_core::searchTerms(s.query()).isEmpty()) {
        _body->setCurrentIndex(kIntro);
        return;
    }
    if (s.results().empty()) {
        // Magic is put in by hand because indexedGames() lists only the packs. Packs that belong
        // to a card language are left out of the sentence.
        QStringList names{u"Magic"_s};
        for (const QString &game : s.indexedGames()) {
            if (!card_languages::languageOfPack(game)) {
                names << binder_io::gameLabel(game);
            }
        }
        _empty->setText(u"No card matches \""_s + s.query().trimmed() + u"\" in "_s + names.join(u" · "_s) + u'.');
        _body->setCurrentIndex(kEmpty);
        return;
    }
    // The engine keeps at most 100 results but counts every match: 250 matches give "RESULTS · 250
    // · SHOWING FIRST 100", while 40 give just "RESULTS · 40".
    const qsizetype shown = qsizetype(s.results().size());
    QString header = u"RESULTS · "_s + QString::number(s.total());
    if (shown < s.total()) {
        header += u" · SHOWING FIRST "_s + QString::number(shown);
    }
    _header->setText(header);
    // Clearing deletes the old items, so no item pointer may be kept across a redraw; price and
    // cart changes cause one too.
    _rows->clear();
    for (const SearchDoc &doc : s.results()) {
        QString text = doc.name() + u"  ·  "_s + binder_io::gameLabel(card_languages::packGameOf(doc.game()));
        // The amount covers all copies: three at 1.50 show "$4.50". An owned card without a price
        // shows "$0.00", and a card not owned shows no amount.
        if (const auto owned = s.owned().constFind(doc.id()); owned != s.owned().cend()) {
            text += u"  ·  $"_s + QString::number(owned->value(), 'f', 2);
        }
        _rows->addItem(text);
    }
    _body->setCurrentIndex(kResults);
}

}  // namespace tandrel
