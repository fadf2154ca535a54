// The Search tab: the query field with its two tool buttons, the scope line with "Add a game", and a
// body that is the catalogue loading, the intro, the no-match block with the games not installed, or
// the results with one row per card.
#pragma once

#include "app/search/search_screen_state.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedLayout;
class QTimer;
class QVBoxLayout;

namespace tandrel {

class GameTag;
class ReusedRows;
class TdCardThumb;

// What the screen reads of the installed games besides the catalogue; an empty member takes the
// program's own (the game packs and the Magic pack).
struct SearchGames {
    // The installed set of the game packs, and whether their load has started.
    std::function<QSet<QString>()> installed;
    std::function<bool()> loadStarted;
    // Keys of the loaded packs.
    std::function<QStringList()> loadedKeys;
    // The Magic card data counts as installed.
    std::function<bool()> magicInstalled;
};

class SearchScreen final : public QWidget {
public:
    SearchScreen(BinderStore &store, SearchCardData data, TimerSource &timers, SearchGames games = {},
        QWidget *parent = nullptr);
    ~SearchScreen() override;

    SearchScreenState &state() { return *_state; }
    QLineEdit *field() const { return _field; }
    // The body shown now: "loading", "intro", "empty" or "results".
    QString body() const;
    QString header() const;
    QString scopeText() const;
    // The no-match block's lines.
    QStringList noMatchLines() const;
    // Each built row's texts: name, line under it, end text.
    QList<QStringList> rowTexts() const;
    const std::optional<QString> &installing() const { return _installing; }

    // The scope line's text for these inputs.
    static QString scopeLine(const QStringList &indexedGames, const QSet<QString> &installed, bool loadStarted);
    // The games not installed, in table order.
    static QStringList uninstalledGames(bool magicInstalled, const QStringList &loadedKeys, const QSet<QString> &installed);
    static QString uninstalledLine(const QStringList &labels);
    // "Trade ×2 ($3.00)  ·  Bulk ×1 ($0.50)".
    static QString ownedLine(const SearchOwned &owned);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void _redraw();
    void _fillRows();
    // One result row's widgets, made once and filled again for each answer.
    struct Row {
        QFrame *frame = nullptr;
        QHBoxLayout *line = nullptr;
        TdCardThumb *thumb = nullptr;
        QString thumbKey;
        QLabel *name = nullptr;
        GameTag *tag = nullptr;
        QLabel *under = nullptr;
        QLabel *end = nullptr;
    };
    Row _newRow();
    void _fill(Row &row, const SearchDoc &doc);
    QStringList _missing() const;
    void _addGame();
    void _installFromSearch(const QString &game);
    void _onInstallBusy(std::optional<QString> game);
    void _maybeTradeTour();

    SearchCardData _data;
    SearchGames _games;
    std::unique_ptr<SearchScreenState> _state;
    QLineEdit *_field = nullptr;
    QLabel *_scope = nullptr;
    QWidget *_addGameButton = nullptr;
    QStackedLayout *_body = nullptr;
    QLabel *_header = nullptr;
    QLabel *_noMatch = nullptr;
    QLabel *_missingLine = nullptr;
    QWidget *_installPlace = nullptr;
    QVBoxLayout *_installLayout = nullptr;
    QScrollArea *_scroll = nullptr;
    QVBoxLayout *_rows = nullptr;
    QWidget *_rowsHolder = nullptr;
    std::vector<SearchDoc> _shown;
    // Rows made so far, in list order; the first `_reused->filled()` show `_shown`, the others are hidden.
    std::vector<Row> _rowPool;
    ReusedRows *_reused = nullptr;
    // What the add-game holder shows now: the download's game, or the button.
    bool _addGameMade = false;
    std::optional<QString> _addGameShows;
    std::optional<QString> _installing;
    bool _visible = false;
    bool _tourQueued = false;
    QString _rowsQuery;
};

namespace search_tab {
// The Search tab as the shell builds it on first use.
QWidget *buildSearchTab(BinderStore &store, SearchCardData data, TimerSource &timers);
}

}  // namespace tandrel
