// The Ripping tab: what the rip of the current session pulled and what it is worth, what was paid and
// how the two compare, the sealed box, the Next pack button and the cards pack by pack.
#pragma once

#include "app/search/sealed_scan_screen.h"
#include "app/stream/rips/rip.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QDeadlineTimer;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tandrel {

class IntakeClient;
class RippingScreen;
class SealedPacks;

// The texts of the tab, from the rip's figures.
namespace ripping_screen {

// "Graded slabs" for "slab", else the game's display name.
QString gameLabel(const QString &game);
// "A", "A and B", "A, B and C"; empty for none.
QString joinGames(const QStringList &labels);
// "12 cards pulled", then "  ·  3 packs" from two packs in the view, then "  ·  2 out of the box".
QString countLine(const RipTotals &totals, qint64 packsInView);
// "x 3 packs = $30.00".
QString packsTimesLine(qint64 packs, double cost);
// "TWO GAMES IN THIS PACK", "3 GAMES IN THIS PACK".
QString mixedKicker(qsizetype games);
QString mixedText(const QStringList &labels);
// "2 packs  ·  14 cards  ·  $3.10 a pack" (or "no prices yet").
QString perGameLine(const RipGameStats &stats);
// The note under the per-game block on packs counted under more than one game.
QString mixedPacksNote(qint64 mixed, qint64 packsInView);
// "$" and two decimals.
QString dollars(double amount);

// The PRICE field's text without "$" and ",", trimmed: empty gives none; a number that is finite and
// at least 0 gives it; another number gives none (the basis is cleared); text that is no number at all
// is refused (none outside).
struct BasisRead {
    bool refused = false;
    std::optional<double> amount;
};
BasisRead readBasis(const QString &text);

// The tab for the shell, over the program's rip session and sealed catalogue.
struct Hooks {
    // The sealed box scan over the catalogue: none when backed out of. "Scan the box" is offered only
    // while the catalogue holds a product; the tab's builder refuses to start without it.
    std::function<QCoro::Task<std::optional<SealedScanResult>>(QWidget *context)> openSealedScan;
    // The suggestion form's client (the program's own when empty).
    std::function<IntakeClient()> intakeClient;
    // Opens the suggestion form over `context` and completes when it closes (the form's page when empty).
    std::function<QCoro::Task<void>(QWidget *context, IntakeClient client)> openSuggestions;
    // The clock of the sealed price's date label.
    std::function<QDateTime()> now;
};
// Throws std::invalid_argument when `hooks` has no sealed box scan.
std::function<QWidget *()> tabBuilder(Hooks hooks);

}  // namespace ripping_screen

// The tab's state, testable without painting. The PRICE field is the text held here; the view keeps
// its field in step.
class RippingScreenState final {
public:
    RippingScreenState(RipSession &rip, SealedPacks &sealed, ripping_screen::Hooks hooks);
    ~RippingScreenState();

    RipSession &rip;
    SealedPacks &sealed;
    ripping_screen::Hooks hooks;
    // The PRICE field's text and focus.
    QString basisField;
    bool basisFocus = false;
    bool suggestionsSent = false;
    // The mode chosen while no basis is stored.
    bool perPackChoice = true;
    // The sealed catalogue's date in seconds when a box was scanned; 0 when unknown.
    qint64 sealedAsOf = 0;

    // Per pack: the journal's flag with a stored basis, else the choice.
    bool perPack() const;
    // The collapsed packs and the pack epoch last seen, shared by every tab of the run; a new epoch
    // (a cleared session) opens every pack again. Called at the start of every build.
    static QSet<qint64> &collapsedPacks();
    void noteEpoch();
    void togglePack(qint64 index);

    // Reads the field into the rip's cost basis.
    void _commitBasis();
    // Unless the field has the focus: the stored basis with two decimals, or empty; true when it changed.
    bool _syncBasisField();
    void _setPerPack(bool choice);
    void _clearSealed();
    // `focusField` gives the field the focus when the user chose to enter the price instead.
    QCoro::Task<void> _openSealedScan(QWidget *context, std::function<void()> focusField);
    QCoro::Task<void> _nextPack(QWidget *context);
    // `changed` runs when the sent answer differs.
    QCoro::Task<void> _openSuggestions(QWidget *context, std::function<void()> changed);
    QCoro::Task<void> _askEverSent(std::function<void()> changed);

private:
    IntakeClient _client() const;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

// The tab's view. Listens to the rip and the sealed catalogue from its start to its end.
class RippingScreen final : public QWidget {
public:
    RippingScreen(RipSession &rip, SealedPacks &sealed, ripping_screen::Hooks hooks, QWidget *parent = nullptr);
    ~RippingScreen() override;

    RippingScreenState &state() { return *_state; }
    QLineEdit *priceField() const { return _field; }
    QScrollArea *list() const { return _scroll; }
    // Builds every lazy item now (tests and screenshots of the whole list).
    void buildAll();
    // Items of the list built so far (the header counts).
    int builtItems() const;
    // Whether more of the list is to be built on a coming turn of the loop.
    bool building() const { return _workQueued; }
    // A pack item's row widgets in the order shown (none for another widget).
    std::vector<QWidget *> packRows(const QWidget *pack) const;
    void rebuild();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _buildTitle(QVBoxLayout &column);
    void _buildHeaderTop();
    void _buildPriceBelow();
    void _buildPulled();
    void _buildHeaderBottom();
    QWidget *_buildSealed(QWidget *parent);
    // What the per-game block shows of one game.
    struct GameLook {
        QString label;
        QString value;
        QString line;
        std::optional<QString> best;
    };
    QWidget *_buildPerGame(const std::vector<GameLook> &games, const std::optional<QString> &note, QWidget *parent);
    void _syncPerGame(const RipView &view);
    // The pack items in the view's order: a pack kept from the last rebuild takes its new state in place.
    void _syncPacks(const RipView &view, const QDeadlineTimer &budget);
    void _queueWork();
    // The per-game block and the packs from the last view read, once the tab's first turn is over.
    void _syncList();
    // Builds what is in view until `deadline`, and asks for another turn while some is left.
    void _buildVisible(const QDeadlineTimer &deadline);
    void _syncField();

    std::unique_ptr<RippingScreenState> _state;
    int _ripListener = 0;
    int _sealedListener = 0;
    QAbstractButton *_suggestions = nullptr;
    QWidget *_titleRow = nullptr;
    QScrollArea *_scroll = nullptr;
    QVBoxLayout *_items = nullptr;
    QWidget *_headerTop = nullptr;
    QWidget *_priceBelow = nullptr;
    QWidget *_pulled = nullptr;
    QWidget *_headerBottom = nullptr;
    QLineEdit *_field = nullptr;
    // The rip's view and totals as the last rebuild read them.
    RipView _view;
    RipTotals _totals;
    QPointer<QWidget> _perGame;
    std::vector<QPointer<QWidget>> _packs;
    bool _workQueued = false;
    // The list below the header waits for the turn after the one that made the tab: the header is
    // laid out and painted first, the pack items after.
    bool _listWaiting = true;
    // The longest piece of building one turn of the loop is given: the layout and paint of what it
    // made take about twice as long again.
    static constexpr int kSliceMs = 3;
};

}  // namespace tandrel
