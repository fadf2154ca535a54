// The printing pickers of the scanner page: the variant picker over the engine's candidate rows (the
// confirm screen for one candidate, the picker sheet for several), the art pick that compares the live
// picture with a finish family after a landing, and the version switch of a session row. The screens
// themselves come in through hooks; everything here runs on the UI thread except the picture match.
#pragma once

#include "app/diag/pick_telemetry.h"
#include "app/index/numberless_sets.h"
#include "app/model/card/card_result.h"
#include "app/model/card/model.h"
#include "app/readers/vision/variant_vision.h"
#include "app/scan_screen/page/settling.h"
#include "app/scan_screen/sheets/variant_confirm_state.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel {

class ScanEngine;
class ScannerPageState;
class VisionStats;

// "PickOutcome.chose", "PickOutcome.dismissed".
QString pickOutcomeText(PickOutcome outcome);

// Where answered questions are reported (the misread flags read them). Empty: nothing is recorded.
struct PickTelemetryHook {
    // The chosen row's reading position (none when nothing was chosen), the rows offered, the outcome,
    // the question, and the suggested row's reading position.
    std::function<void(std::optional<int> position, int offered, PickOutcome outcome, const QString &pickId,
        std::optional<int> suggested)>
        record;
};

namespace pick_log {
// "pick shown: <id> n=<count> [<set>/<cn>, ...]" with at most 12 pairs, then " +<k> more".
QString shown(const QString &pickId, const std::vector<CardResult> &rows);
// One row: "pick dismissed: <id> offered=1"; more: " offered=<n> [<id>,<id>]".
QString dismissed(const QString &pickId, const std::vector<CardResult> &rows);
// "pick: <id> chose=<card>[ visionAgree=<bool>] row=<row>".
QString chose(const QString &pickId, const QString &chosenId, std::optional<bool> visionAgree, int row);
}  // namespace pick_log

// The prefixes whose lone candidate may commit without asking: none, so a lone candidate is always asked.
bool oneRowAutoCommits(const QString &pickId);
bool oneRowAutoCommitNow(const QString &pickId, bool topAgain, bool nameAgreed, bool namePins, bool settledNewCard);

// The confirm screen's body for a question, or none.
std::optional<QString> rowConfirmBody(const QString &pickId, const std::vector<CardResult> &rows, bool nameNarrowed,
    bool truncation, std::optional<int> poolCount = std::nullopt);

// "<Language> printing: the pictures show the English card" for the first row whose game shares the
// English row for its language; none otherwise.
std::optional<QString> pickerLangNote(const std::vector<CardResult> &rows);
// "$1.50" or "—".
QString pickerPriceText(std::optional<double> price);
// Why a candidate has no price: over the Magic price-sheet record of its id (none without the price
// hook) and its default printing finish, "no Foil price on file" when only that finish lacks one,
// else "no price on file".
QString pickerUnpricedReason(const CardResult &card);

// The texts of one candidate row of the picker sheet, under its name.
struct VariantRowText {
    // "#" and the number, the tells, the set name unless the tells hold it, and the set's year, joined
    // by "  ·  " (empty parts left out).
    QString caption;
    // The pale notes of at most two lines each: the old set's look, then the finishes behind the card.
    QStringList notes;
    // With number variants: "the number as the camera read it" or "the same number with one more digit".
    std::optional<QString> numberLine;
    // "your pick last time" (with " · camera agrees" when the camera suggests it too) or "camera thinks
    // it's this one".
    std::optional<QString> pickLine;
};
struct VariantRowFacts {
    // The engine's set table (its "meta" entries give the years).
    const nlohmann::ordered_json *sets = nullptr;
    std::optional<QString> hiddenFinishNote;
    bool numberVariants = false;
    bool asRead = false;
    std::optional<QString> rememberedId;
    std::optional<QString> suggestedId;
};
VariantRowText variantRowText(const CardResult &row, const VariantRowFacts &facts);

// One showing of the picker sheet: its texts, its fold and the reading order.
class PickerSheetModel final {
public:
    struct Inputs {
        QString pickId;
        std::vector<CardResult> rows;
        bool nameNarrowed = false;
        std::optional<QString> borderShade;
        std::optional<int> printedTotal;
        std::function<int(const QString &set)> maxPlainCn;
        std::optional<QString> hint;
        QSet<QString> asRead;
        std::optional<QString> suggestedId;
        std::optional<QString> rememberedId;
    };
    explicit PickerSheetModel(Inputs inputs);

    const Inputs &inputs() const { return _in; }
    const std::vector<CardResult> &rows() const { return _in.rows; }
    bool severalNames() const { return _severalNames; }
    bool oneNumber() const { return _oneNumber; }
    bool truncation() const { return _truncation; }
    bool nameQuestion() const { return _nameQuestion; }
    bool showsDifferentCards() const { return _differentCards; }

    QString title() const;
    QString body() const;
    std::optional<QString> langNote() const { return pickerLangNote(_in.rows); }
    // The row indexes on the sheet, in their order (the folded ones follow once expanded).
    std::vector<int> visibleRows() const;
    // The expander's label while folded rows are hidden; none otherwise.
    std::optional<QString> expanderLabel() const;
    bool expanded() const { return _expanded; }
    void expand();
    std::vector<int> readingOrder() const { return visibleRows(); }
    // The position of a row index in the reading order; none when it is not in it.
    std::optional<int> readingPosition(int index) const;
    static QString skipLabel() { return QStringLiteral("Neither — skip this card"); }
    // The confirm body when a variant row is tapped (the pool is every candidate).
    std::optional<QString> tappedConfirmBody() const;

    // Called whenever `expanded` changes, so the sheet rebuilds.
    std::function<void()> changed;

private:
    Inputs _in;
    bool _severalNames = false;
    bool _oneNumber = false;
    bool _truncation = false;
    bool _nameQuestion = false;
    bool _differentCards = false;
    numberless_sets::SheetFold _fold;
    bool _expanded = false;
};

// The art pick's match is clear at a distance of at most 0.5 with a margin of at least 0.15.
bool artMatchIsClear(std::optional<double> distance, std::optional<double> margin);

class VariantPicker final {
public:
    struct Hooks {
        // The confirm screen: the index added, -1 when refused, none when left.
        std::function<QCoro::Task<std::optional<int>>(VariantConfirmState)> confirm;
        // The picker sheet: the chosen card, none when skipped or closed.
        std::function<QCoro::Task<std::optional<CardResult>>(std::shared_ptr<PickerSheetModel>)> sheet;
        // The options of the confirm screen for candidate rows; empty: the page's.
        std::function<QList<VariantOption>(const std::vector<CardResult> &, const std::optional<QString> &hint)>
            options;
        // The live frame's picture, none without one; the engine's current frame unless replaced.
        std::function<QCoro::Task<std::optional<QImage>>()> grabFrame;
        // The reference pictures of rows; the page's card data unless replaced.
        std::function<QCoro::Task<QList<std::optional<VariantSig>>>(std::vector<CardResult>)> references;
        // The match over the live picture; empty: the background job of the vision readers.
        std::function<QCoro::Task<std::optional<VisionMatch>>(GuideJob)> match;
        // The page is still shown; empty: the page state says.
        std::function<bool()> shown;
        // The largest plain collector number of a set; empty: the engine's.
        std::function<int(const QString &)> maxPlainCn;
        std::function<void(const QString &)> log;
    };

    VariantPicker(ScannerPageState &page, ScanEngine &engine);
    ~VariantPicker();
    Q_DISABLE_COPY_MOVE(VariantPicker)

    Hooks hooks;
    PickTelemetryHook telemetry;
    VisionStats *visionStats = nullptr;
    // Art question pick id -> the session row's number it is about.
    QHash<QString, qint64> artPicks;

    QCoro::Task<void> openVariantPicker(PickerRequest request);
    QCoro::Task<void> artPickInFamily(ScanEntry entry);
    void askArtPick(const ScanEntry &entry, const QList<CardResult> &family, const QString &bestId);
    bool answerArtPick(const QString &pickId, const CardResult &chosen);
    void switchVersion(qint64 seq, const nlohmann::ordered_json &versionRow);

    // Fills the settler's picker and art-pick hooks where they are empty; `uninstall` empties those.
    void install(PickSettler &settler);
    void uninstall(PickSettler &settler);

private:
    QCoro::Task<void> _confirmOne(PickerRequest request, std::vector<CardResult> rows);
    QCoro::Task<void> _sheetMany(PickerRequest request, std::vector<CardResult> rows);
    void _afterShowing(bool chose);
    void _afterChoice(const PickerRequest &request, const CardResult &chosen, int row);
    bool _shown() const;
    void _log(const QString &line) const;
    QList<VariantOption> _options(const std::vector<CardResult> &rows, const std::optional<QString> &hint) const;
    ScanEntry *_row(qint64 seq);
    int _generation() const;

    ScannerPageState &_page;
    ScanEngine &_engine;
    PickSettler *_settler = nullptr;
    bool _ownsOpen = false;
    bool _ownsArt = false;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    QObject _context;
};

}  // namespace tandrel
