// The Search tab: the query field with its two tool buttons, the scope line with "Add a game", and a
// body that is the catalogue loading, the intro, the no-match block with the games not installed, or
// the results with one row per card.
#pragma once

#include "app/search/search_screen_state.h"
#include "app/search_tab/open_shared_sheet.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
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
class SharedWithMeStore;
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

// What the screen hands to screens built elsewhere.
struct SearchActions {
    // The share QR scan screen of the "Open a shared binder" sheet. Required.
    ScanShareQr scanShareQr;
    // The followed shares a code opens into; null: the program's own.
    SharedWithMeStore *shares = nullptr;

    // Throws std::invalid_argument naming the first missing member.
    void require() const;
};

class SearchScreen final : public QWidget {
public:
    // Throws std::invalid_argument when `actions` lacks a required member.
    SearchScreen(BinderStore &store, SearchCardData data, TimerSource &timers, SearchGames games, SearchActions actions,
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
    // The built row of a card name, and its Tray check box; null when no row shows it.
    QWidget *rowOf(const QString &name) const;
    QAbstractButton *cartCheckOf(const QString &name) const;

    // The scope line's text for these inputs.
    static QString scopeLine(const QStringList &indexedGames, const QSet<QString> &installed, bool loadStarted);
    // The games not installed, in table order.
    static QStringList uninstalledGames(
        bool magicInstalled, const QStringList &loadedKeys, const QSet<QString> &installed);
    static QString uninstalledLine(const QStringList &labels);
    // "Trade ×2 ($3.00)  ·  Bulk ×1 ($0.50)".
    static QString ownedLine(const SearchOwned &owned);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The constructor's steps: the games' default hooks, the header row with its tools, the scope row,
    // and the body's four views.
    void _fillDefaultGames();
    void _buildHeader(QVBoxLayout *column);
    void _buildScope(QVBoxLayout *column);
    QWidget *_buildLoading();
    QWidget *_buildIntro();
    QWidget *_buildEmpty();
    QWidget *_buildResults();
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
        QAbstractButton *cart = nullptr;
    };
    bool _rowsPrepared = false;
    Row _newRow(int index);
    void _fill(Row &row, const SearchDoc &doc);
    QStringList _missing() const;
    void _addGame();
    void _installFromSearch(const QString &game);
    void _onInstallBusy(std::optional<QString> game);
    void _maybeTradeTour();

    // --- what a result and the tool buttons do ---
    // The game a result's copies and binders belong to.
    static QString _gameOf(const SearchDoc &doc);
    bool _isOwned(const SearchDoc &doc) const;
    void _toggleCart(const SearchDoc &doc);
    std::shared_ptr<BinderEntry> _cartEntry(const SearchDoc &doc);
    std::shared_ptr<BinderEntry> _unownedFaceEntry(
        const SearchDoc &doc, const std::optional<QList<Printing>> &printings);
    QList<Printing> _packPrintings(const SearchDoc &doc) const;
    static QCoro::Task<void> _open(QPointer<SearchScreen> self, SearchDoc doc);
    static QCoro::Task<std::shared_ptr<Binder>> _addTargetBinder(QPointer<SearchScreen> self, QString game);
    static QCoro::Task<void> _openSharedBinder(QPointer<SearchScreen> self);
    static QCoro::Task<void> _pullAndOpenShared(QPointer<SearchScreen> self, QString code);
    void _scanIntoCart();

    BinderStore &_store;
    SearchCardData _data;
    SearchGames _games;
    SearchActions _actions;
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
using TabBuilder = std::function<QWidget *(BinderStore &store, SearchCardData data, TimerSource &timers)>;
// The Search tab as the shell builds it on first use. Throws std::invalid_argument at once when
// `actions` lacks a required member, so a program without the QR scan screen fails at start.
TabBuilder tabBuilder(SearchActions actions);
}  // namespace search_tab

}  // namespace tandrel
