// The Gundam name-plate and effect-text passes.
#include "app/readers/gundam/gundam_passes.h"

#include "app/camera/device/cam_zoom.h"
#include "app/model/profiles/game_profiles_gundam.h"
#include "app/recognition/core/ocr_text.h"

#include <QElapsedTimer>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

// Turns a name plate or effect text into a card, a question among printings, or nothing.
// maybeGundamEffectPass arms the lane, runs the name pass and falls back to the effect pass;
// filterGundamAsk narrows a question already raised and may hand over to a strict name pass. Both
// passes get text through readEffectText, have the host score it, and build results with
// spCardResult or gundamArtPick. The effect index is shared state that ensureGdTextIndex must fill
// before use. The card may change during a wait, so a CardWatch is checked before the host's trace
// or questions are touched.
constexpr qint64 kZoomGapMs = 2000;
// The comparison is inclusive: a share of exactly 0.02 is enough, while a missing share counts as
// too little.
constexpr double kLeastStrongShare = 0.02;

QString quoted(const QString &text)
{
    return u"\""_s + text + u"\""_s;
}

// Missing and non-text cells read as an empty string, so callers need not check the row's size
// first.
QString cellText(const ordered_json &row, size_t index)
{
    if (!row.is_array() || index >= row.size() || !row[index].is_string())
        return {};
    return QString::fromStdString(row[index].get<std::string>());
}

// Seven cells is the shortest row that answers, which also guarantees that cells 0 to 5, read by
// spCardResult, exist.
bool isAnswerRow(const ordered_json &row)
{
    return row.is_array() && row.size() > 6;
}

// The first row of a code's pack entry when the entry is a non-empty list whose first row can answer.
std::optional<ordered_json> firstAnswerRow(const JsonMap &cards, const QString &code)
{
    // Only row 0 is tested: an entry with a short first row is rejected even if a later row could
    // answer.
    const ordered_json entry = cards[code];
    if (!entry.is_array() || entry.empty() || !isAnswerRow(entry[0]))
        return std::nullopt;
    return entry[0];
}

// The card a pass began on. After a wait the pass goes on only while the engine lives, is open and
// still looks at that card.
class CardWatch final {
public:
    // The epoch is taken here, so a watch must be built before the first wait it is meant to
    // guard.
    explicit CardWatch(const GundamPassHost &host)
        : _life(host.life())
        , _epoch(host.cardEpoch())
    {
    }
    bool holds(const GundamPassHost &host) const
    {
        // The life token is tested first, so an expired one ends the check before open() or
        // cardEpoch() is asked.
        return !_life.expired() && host.open() && host.cardEpoch() == _epoch;
    }

private:
    std::weak_ptr<const int> _life;
    int _epoch;
};

// The answer rows the pack holds under `code`, as card results, after `out`'s.
void appendAnswers(const GundamPasses &passes, const JsonMap &pack, const QString &code, std::vector<CardResult> &out)
{
    const ordered_json entry = pack[code];
    if (!entry.is_array())
        return;
    // Short rows are dropped one by one, so a code may give fewer answers than it has rows, or
    // none; callers must handle an empty list.
    for (const ordered_json &row : entry) {
        if (isAnswerRow(row))
            out.push_back(passes.spCardResult(SpRow {code, row}));
    }
}

// What an effect pass reads with: the host, its Gundam pack and the card the pass began on.
struct EffectGround {
    // Shared ownership keeps the host and the pack alive while a pass is suspended, even if the
    // engine swaps its pack meanwhile.
    std::shared_ptr<GundamPassHost> host;
    std::shared_ptr<const JsonMap> pack;
    CardWatch watch;
};

// None without a host, its Gundam pack, a kept frame or the effect spine.
std::optional<EffectGround> effectGround(const std::shared_ptr<GundamPassHost> &host)
{
    if (!host)
        return std::nullopt;
    std::shared_ptr<const JsonMap> pack = host->gundamPack();
    if (!pack || !host->hasKeptFrame() || !host->hasEffectSpine())
        return std::nullopt;
    return EffectGround {host, std::move(pack), CardWatch(*host)};
}

// The question borrows the first choice's name, set and image but carries the ask id as its own
// id. It has no price, since one choice's price would not speak for the others.
CardResult questionFrom(const CardResult &first, const QString &askId, const QString &tells)
{
    return CardResult(first.name(), first.set(), first.setName(), first.cn(), askId, tells, first.matched(),
        first.img(), std::nullopt, CardResult::defaultFinishes(), u"en"_s, QString());
}

}  // namespace

GundamPasses::GundamPasses(std::shared_ptr<GundamPassHost> host)
    : _host(std::move(host))
{
}

// The code appears three times: upper-cased as the set, unchanged as the cn, and prefixed as the
// matched key, so GD01-010 gives "gundam:GD01-010". filterGundamAsk later hands these matched keys
// to the planner.
CardResult GundamPasses::spCardResult(const SpRow &sp) const
{
    const ordered_json &row = sp.row;
    const QString label = cellText(row, 0);
    const QString image = cellText(row, 3);
    std::optional<QString> price;
    if (row.is_array() && row.size() > 4 && row[4].is_number()) {
        // The cell holds cents: 1250 becomes "12.50". Zero leaves the price unset instead of
        // showing "0.00".
        const double cents = row[4].get<double>();
        if (cents != 0)
            price = QString::number(cents / 100.0, 'f', 2);
    }
    return CardResult(cellText(row, 1), sp.code.toUpper(), cellText(row, 2), sp.code, cellText(row, 5),
        label.isEmpty() ? u"Standard"_s : label, u"gundam:"_s + sp.code,
        image.isEmpty() ? std::nullopt : std::optional<QString>(image), price, CardResult::defaultFinishes(), u"en"_s,
        QString());
}

CardResult GundamPasses::gundamArtPick(const QString &askId, std::vector<CardResult> choices)
{
    // The count and the first choice are taken before the vector is moved into the host, after
    // which it can no longer be read.
    const int count = int(choices.size());
    const QString tells = _host ? _host->tells(GundamTells::artGroup, count) : QString();
    std::optional<CardResult> first;
    if (!choices.empty())
        first = choices.front();
    if (_host)
        _host->setAskRows(askId, std::move(choices));
    if (!first)
        return CardResult(
            QString(), QString(), QString(), QString(), askId, tells, QString(), std::nullopt, std::nullopt);
    return questionFrom(*first, askId, tells);
}

// Fills the parallel code and row lists once per pack object. Identity decides, not content: an
// equal pack loaded as a new object is indexed again.
void GundamPasses::ensureGdTextIndex(const std::shared_ptr<const JsonMap> &cards)
{
    if (!_host || !cards)
        return;
    // Two pointers share an owner when neither orders before the other. The member is weak so that
    // the index does not keep a replaced pack alive.
    const bool same = _effectIndexBuilt && !_effectIndexPack.expired() && !_effectIndexPack.owner_before(cards)
        && !cards.owner_before(_effectIndexPack);
    if (same)
        return;
    // Both lists and the pack tag are replaced together, because a verdict on row i is turned into
    // a card through code i.
    auto [codes, rows] = _host->effectIndexOf(cards);
    _effectCodes = std::move(codes);
    _effectRows = std::move(rows);
    _effectIndexPack = cards;
    _effectIndexBuilt = true;
    _host->log(u"gundam effect index: "_s + QString::number(_effectCodes.size()) + u" codes carry a txt mask of "_s
        + QString::number(cards->length()));
}

// The result may be an empty function, so it has to be tested before it is called.
std::function<QCoro::Task<std::optional<QString>>()> GundamPasses::cardReadEffect()
{
    if (!_host)
        return {};
    return _host->cardReadEffect();
}

// Takes the whole-card text at once if `refusal` has no objection, which saves the crop read.
// Otherwise the crop's text wins, and if the crop gives none, the refused whole-card text comes
// back as a last resort. Callers must therefore score the returned text again. None also means
// that the card changed during a wait. A host is required; both callers get here only after
// effectGround succeeded.
QCoro::Task<std::optional<QString>> GundamPasses::readEffectText(
    QString lane, std::function<std::optional<QString>(const QString &joined)> refusal)
{
    const std::shared_ptr<GundamPassHost> host = _host;
    const CardWatch watch(*host);
    std::optional<QString> first;
    std::optional<QString> remembered;
    if (auto reader = cardReadEffect()) {
        auto reading = reader();
        first = co_await std::move(reading);
        if (!watch.holds(*host))
            co_return std::nullopt;
        if (first) {
            remembered = refusal(*first);
            if (!remembered)
                co_return first;
        }
    }
    // Set only when a whole-card text was read and refused; a missing text moves on to the crop
    // without a log line.
    if (remembered)
        host->log(
            lane + u"the card-read plate did not commit ("_s + *remembered + u") -- the plate crop reads it again"_s);
    auto cropping = host->readEffectCrop();
    std::optional<QString> text = co_await std::move(cropping);
    if (!watch.holds(*host))
        co_return std::nullopt;
    if (!text)
        co_return first;
    co_return text;
}

// Scores the text against the family; `pick` and `survivors` are positions in `family`. `scored`
// stays false when no verdict was reached, and the caller then shows the trace without timing or
// note.
EffectDecision GundamPasses::decideEffect(const QString &text, const QList<SpRow> &family, bool strict)
{
    EffectDecision decision;
    // Text with CJK characters is treated as having no mask, so it is not scored.
    const std::optional<ClueMask> mask = ocr_text::hasCjk(text) ? std::nullopt : ocr_mask::ocrMask(text);
    if (!mask) {
        decision.trace = text.trimmed().isEmpty() ? u"effect text unread"_s : u"effect text under 3 tokens"_s;
        return decision;
    }
    std::vector<ordered_json> rows;
    rows.reserve(size_t(family.size()));
    // Rows keep the family's order, so an index in the verdict is also an index into the family.
    for (const SpRow &sp : family)
        rows.push_back(sp.row);
    const std::optional<GundamEffectVerdict> verdict = _host->verifyEffect(text, *mask, rows);
    if (!verdict) {
        decision.trace = u"effect text unread"_s;
        return decision;
    }
    decision.pick = verdict->card;
    if (decision.pick && (*decision.pick < 0 || *decision.pick >= family.size()))
        decision.pick.reset();
    // A family of one has no rival to beat, so its pick proves little until it also wins the whole
    // pack. A strict pass asks this of a family of any size; a non-strict pass over three codes
    // skips it.
    if (decision.pick && (family.size() == 1 || strict)) {
        const std::shared_ptr<const JsonMap> pack = _host->gundamPack();
        ensureGdTextIndex(pack);
        // A raw pointer is enough, because the verifier is called only inside the confirm call
        // below, while _host keeps the object alive.
        GundamPassHost *host = _host.get();
        const GundamVerify verify = [host](const QString &t, const ClueMask &m, const std::vector<ordered_json> &r) {
            return host->verifyEffect(t, m, r);
        };
        const PackWideConfirm confirm = gundam_name::confirmFamilyPackWide(
            verify, family[*decision.pick].code, _effectCodes, _effectRows, text, *mask);
        // The note is kept even when the pick is dropped next, so that the trace can tell why.
        decision.note = u" · "_s + confirm.note;
        if (!confirm.wins)
            decision.pick.reset();
    }
    // Choices matter only if they shrink the family: 2 of 5 leave two survivors, while 5 of 5
    // leave the family as it was. This also runs after the pack-wide check has dropped a pick.
    if (!decision.pick && !verdict->choices.isEmpty() && verdict->choices.size() < family.size()) {
        for (int index : verdict->choices) {
            if (index >= 0 && index < family.size())
                decision.survivors.append(index);
        }
    }
    decision.scored = true;
    decision.trace = verdict->note;
    return decision;
}

// Gathers the rows of the codes the plate names, lets the effect text choose, and returns a card,
// or a question when the text or the printings leave a choice. None lets the caller try another
// lane.
QCoro::Task<std::optional<GundamPassResult>> GundamPasses::gundamNamePass(
    std::optional<GundamNameRead> read, bool strict)
{
    const std::optional<EffectGround> ground = effectGround(_host);
    if (!ground)
        co_return std::nullopt;
    const std::shared_ptr<GundamPassHost> host = ground->host;
    const std::shared_ptr<const JsonMap> pack = ground->pack;
    const CardWatch watch = ground->watch;
    if (!read) {
        auto plating = host->readPlate();
        read = co_await std::move(plating);
        if (!watch.holds(*host) || !read)
            co_return std::nullopt;
    }
    const QString name = read->name.value_or(QString());

    QList<SpRow> family;
    // Codes without an answer row drop out here, but the width test below counts the codes as
    // named: nine codes with two usable rows are still too wide.
    for (const QString &code : std::as_const(read->codes)) {
        if (std::optional<ordered_json> row = firstAnswerRow(*pack, code))
            family.append(SpRow {code, std::move(*row)});
    }
    if (family.isEmpty())
        co_return std::nullopt;
    if (gundam_name::gundamNameFamilyTooWide(read->codes.size())) {
        host->log(u"gundam name pass: "_s + quoted(name) + u" names "_s + QString::number(read->codes.size())
            + u" printings -- too wide for a name, the number decides (no picker, no effect read)"_s);
        co_return std::nullopt;
    }

    QElapsedTimer timer;
    timer.start();
    // The refusal runs the full decision, so a whole-card text that picks no code sends the read
    // on to the crop.
    auto reading = readEffectText(u"gundam name pass: "_s, [this, family, strict](const QString &joined) {
        const EffectDecision d = decideEffect(joined, family, strict);
        return d.pick ? std::nullopt : std::optional<QString>(d.trace);
    });
    const std::optional<QString> text = co_await std::move(reading);
    if (!watch.holds(*host))
        co_return std::nullopt;
    // Covers both reads and the scoring done by the refusal, not just the OCR of the text finally
    // used.
    const qint64 ms = timer.elapsed();

    std::optional<int> pick;
    QString summary = u"effect text unread"_s;
    if (text) {
        // Decided afresh, because only the text comes back and it may be the crop's or the refused
        // one.
        const EffectDecision decision = decideEffect(*text, family, strict);
        pick = decision.pick;
        summary = decision.scored ? decision.trace + u" (ocr="_s + QString::number(ms) + u"ms)"_s + decision.note
                                  : decision.trace;
        // Survivors exist only without a pick, so replacing the family here cannot shift the
        // position that `pick` refers to.
        if (!decision.survivors.isEmpty()) {
            QList<SpRow> cut;
            for (int index : decision.survivors)
                cut.append(family[index]);
            family = std::move(cut);
        }
    }

    const auto answersOf
        = [this, &pack](const QString &code, std::vector<CardResult> &out) { appendAnswers(*this, *pack, code, out); };

    // Without a pick the remaining family is offered as a question, even if just one code is left,
    // as when the pack-wide check turned down a lone code.
    if (!pick) {
        std::vector<CardResult> answers;
        QStringList codes;
        for (const SpRow &sp : std::as_const(family)) {
            codes.append(sp.code);
            answersOf(sp.code, answers);
        }
        if (answers.empty())
            co_return std::nullopt;
        const qsizetype n = codes.size();
        host->setTrace(u"name: "_s + quoted(name) + u" → "_s + QString::number(n) + u" printing"_s
            + (n == 1 ? QString() : u"s"_s) + u", tap to choose · "_s + summary);
        // The id spells out the codes, for example "pick:spv:gdname:GD01-010|ST02-005", so another
        // set of codes gets another id.
        co_return GundamPassResult {
            gundamArtPick(u"pick:spv:gdname:"_s + codes.join(u'|'), std::move(answers)), read->line};
    }

    const QString code = family[*pick].code;
    std::vector<CardResult> answers;
    answersOf(code, answers);
    if (answers.empty())
        co_return std::nullopt;
    // One row is a final answer. With more rows the code is settled but the printing is not, so
    // the art question follows.
    if (answers.size() == 1) {
        host->setTrace(u"name: "_s + quoted(name) + u" · "_s + summary + u" → "_s + code);
        co_return GundamPassResult {answers.front(), read->line};
    }
    host->setTrace(u"name: "_s + quoted(name) + u" · "_s + summary + u" → "_s + code + u" ("_s
        + QString::number(answers.size()) + u" printings — checking the art)"_s);
    co_return GundamPassResult {gundamArtPick(u"pick:spv:gdname:"_s + code, std::move(answers)), read->line};
}

// Returns the result unchanged unless the plan says to cut the question or to switch to the name
// lane. The text in `result.second` is carried along when the question is cut or the lane finds
// nothing.
QCoro::Task<GundamPassResult> GundamPasses::filterGundamAsk(GundamPassResult result, GundamNameRead read)
{
    if (!_host || !result.first)
        co_return result;
    const std::shared_ptr<GundamPassHost> host = _host;
    const QString askId = result.first->id();
    // A result with no rows stored under its id is not an open question and passes through.
    const std::optional<std::vector<CardResult>> choices = host->askRows(askId);
    if (!choices || choices->empty())
        co_return result;
    QStringList matched;
    // One entry per choice, in order, because the plan's indices are applied to the stored choices
    // below.
    for (const CardResult &choice : *choices)
        matched.append(choice.matched());
    const GundamAskPlan plan = gundam_name::planGundamAsk(matched, read);
    const QString name = read.name.value_or(QString());

    if (plan.action == GundamAskAction::cut) {
        std::vector<CardResult> kept;
        for (qsizetype index : plan.choiceIndices) {
            if (index >= 0 && size_t(index) < choices->size())
                kept.push_back((*choices)[size_t(index)]);
        }
        if (kept.empty())
            co_return result;
        // The stored set must not name choices that were cut, so it is reduced to the kept ids; if
        // none was stored, none is created.
        if (const std::optional<QSet<QString>> asRead = host->asReadOf(askId)) {
            QSet<QString> keptIds;
            for (const CardResult &choice : kept) {
                if (asRead->contains(choice.id()))
                    keptIds.insert(choice.id());
            }
            host->setAsRead(askId, std::move(keptIds));
        }
        const QString offered = QString::number(plan.askCodes.size());
        const QString left = QString::number(plan.keptCodes.size());
        host->log(u"gundam name plate "_s + quoted(name) + u" cuts the ask "_s + askId + u" from "_s + offered
            + u" to "_s + left + u" code(s)"_s);
        host->setTrace(host->trace() + u" · name plate "_s + quoted(name) + u" cut the ask "_s + offered + u" → "_s
            + left + u" code(s)"_s);
        // Built before `kept` is moved into the host. The ask id stays the same, so the shorter
        // list replaces the old one.
        const CardResult question
            = questionFrom(kept.front(), askId, host->tells(GundamTells::versions, int(kept.size())));
        host->setAskRows(askId, std::move(kept));
        co_return GundamPassResult {question, result.second};
    }
    if (plan.action != GundamAskAction::nameLane)
        co_return result;

    host->log(u"gundam name plate "_s + quoted(name) + u" names none of the codes the ask "_s + askId + u" offers ("_s
        + plan.askCodes.join(u", "_s) + u") — the name lane answers"_s);
    const CardWatch watch(*host);
    // Saved first because the name pass writes its own trace; the two are joined afterwards.
    const QString before = host->trace();
    // The plate contradicts the printed code's question, so the pass is strict and a pick must win
    // the whole pack.
    auto passing = gundamNamePass(read, true);
    const std::optional<GundamPassResult> answered = co_await std::move(passing);
    if (!watch.holds(*host))
        co_return GundamPassResult {std::nullopt, result.second};
    host->setTrace(
        u"name plate "_s + quoted(name) + u" named none of the ask ["_s + before + u"] · "_s + host->trace());
    if (answered && answered->first)
        co_return *answered;
    // The earlier question is not brought back: without a name-lane answer the result holds no
    // card, only the text.
    co_return GundamPassResult {std::nullopt, result.second};
}

QCoro::Task<std::optional<GundamPassResult>> GundamPasses::maybeGundamEffectPass(std::optional<QString> codeText)
{
    if (!_host)
        co_return std::nullopt;
    const std::shared_ptr<GundamPassHost> host = _host;
    const std::optional<double> share = host->keptStrongShare();
    // The count goes in and comes back changed; it is stored before the armed test so that an
    // unarmed frame still passes it on to the next call.
    const game_profiles::CodelessArm arm = game_profiles::armCodelessEffect(host->game() == u"gundam"_s,
        !codeText.value_or(QString()).trimmed().isEmpty(), host->frameText(), codelessFrames,
        share && *share >= kLeastStrongShare);
    codelessFrames = arm.count;
    if (!arm.armed)
        co_return std::nullopt;

    const CardWatch watch(*host);
    // This frame's own plate comes first. One kept from an earlier frame is weaker evidence and
    // makes the name pass strict.
    std::optional<GundamNameRead> plate = host->framePlate();
    bool keptPlate = false;
    if (!plate) {
        plate = host->keptPlate();
        keptPlate = plate.has_value();
    }
    std::optional<GundamPassResult> answered;
    if (!plate) {
        auto passing = gundamNamePass();
        answered = co_await std::move(passing);
    } else {
        auto passing = gundamNamePass(plate, keptPlate);
        answered = co_await std::move(passing);
    }
    if (!watch.holds(*host))
        co_return std::nullopt;
    if (answered) {
        if (keptPlate)
            host->setTrace(host->trace() + u" · plate "_s + quoted(plate->name.value_or(QString()))
                + u" kept from an earlier frame"_s);
        co_return answered;
    }
    // Reached when the name pass gave none, for example for a name with nine codes. The effect
    // pass then reads the text itself and needs no name.
    auto effect = gundamEffectPass();
    co_return co_await std::move(effect);
}

// Fills the index on demand. The verdict's positions refer to effectCodes() and hold only until
// the index is rebuilt for another pack.
std::optional<GundamEffectVerdict> GundamPasses::gdEffectVerdict(
    const QString &text, const std::shared_ptr<const JsonMap> &cards)
{
    if (!_host || ocr_text::hasCjk(text))
        return std::nullopt;
    const std::optional<ClueMask> mask = ocr_mask::ocrMask(text);
    if (!mask)
        return std::nullopt;
    ensureGdTextIndex(cards);
    if (_effectRows.empty())
        return std::nullopt;
    return _host->verifyEffect(text, *mask, _effectRows);
}

// Reads the effect text and scores it against the whole index. One code gives its card or an art
// question, several give a text question, and a text too short to score gives a zoom hint.
QCoro::Task<std::optional<GundamPassResult>> GundamPasses::gundamEffectPass()
{
    const std::optional<EffectGround> ground = effectGround(_host);
    if (!ground)
        co_return std::nullopt;
    const std::shared_ptr<GundamPassHost> host = ground->host;
    const std::shared_ptr<const JsonMap> pack = ground->pack;
    const CardWatch watch = ground->watch;

    QElapsedTimer timer;
    timer.start();
    // A whole-card text stands only if it names a single card; one that merely yields choices is
    // refused, and the crop gets its turn.
    auto reading = readEffectText(u"gundam effect pass: "_s, [this, pack](const QString &joined) {
        const std::optional<GundamEffectVerdict> verdict = gdEffectVerdict(joined, pack);
        if (verdict && verdict->card)
            return std::optional<QString>();
        return std::optional<QString>(verdict ? verdict->note : u"not scored"_s);
    });
    const std::optional<QString> read = co_await std::move(reading);
    if (!watch.holds(*host) || !read)
        co_return std::nullopt;
    const qint64 ms = timer.elapsed();
    const QString joined = *read;

    // Tested before the mask, or such text could end up in the branch below and ask for a needless
    // zoom.
    if (ocr_text::hasCjk(joined)) {
        host->setTrace(u"silver-ink: Japanese effect text — not this lane"_s);
        co_return std::nullopt;
    }
    const std::optional<ClueMask> mask = ocr_mask::ocrMask(joined);
    const QString trimmed = joined.trimmed();
    host->log(u"gundam effect pass: ocr="_s + QString::number(ms) + u"ms chars="_s + QString::number(trimmed.size())
        + u" mask="_s + (mask ? u"ok"_s : u"under 3 tokens"_s));

    // An empty text and a cut-off one get different hints. A zoom request goes out only with a
    // stop to zoom to, a running camera and enough time since the last request.
    if (!mask) {
        QString trace = trimmed.isEmpty()
            ? u"silver code: zoom out so the whole card, effect text included, is in frame"_s
            : u"silver code: the effect text is cut off, zoom out so the whole card is in frame"_s;
        const std::optional<double> stop = cam_zoom::silverZoomOutStop(host->cameraZoom());
        if (stop && host->cameraUp()) {
            const qint64 now = host->nowMs();
            // After a request at 10000 ms the next may go at 12000. A time set ahead through
            // setLastZoomAt makes the difference negative, which holds requests back until 2000 ms
            // past that time.
            if (!_lastZoomAt || now - *_lastZoomAt >= kZoomGapMs) {
                _lastZoomAt = now;
                trace += u" (zooming out to "_s + QString::number(*stop, 'f', 1) + u"x)"_s;
                host->setTrace(trace);
                host->sendZoom(*stop, u"silver effect text cut off"_s);
                co_return std::nullopt;
            }
        }
        host->setTrace(trace);
        co_return std::nullopt;
    }

    ensureGdTextIndex(pack);
    // Positions are used across both lists, so unequal lengths are handled like a pack without
    // effect text.
    if (_effectCodes.isEmpty() || _effectRows.size() != size_t(_effectCodes.size())) {
        host->setTrace(u"silver-ink: this Gundam pack carries no effect text"_s);
        co_return std::nullopt;
    }
    const std::optional<GundamEffectVerdict> verdict = host->verifyEffect(joined, *mask, _effectRows);
    if (!verdict)
        co_return std::nullopt;

    const auto answersOf
        = [this, &pack](const QString &code, std::vector<CardResult> &out) { appendAnswers(*this, *pack, code, out); };

    // A single card takes precedence over choices; an index outside the code list ends the pass
    // without an answer.
    if (verdict->card) {
        if (*verdict->card < 0 || *verdict->card >= _effectCodes.size())
            co_return std::nullopt;
        const QString code = _effectCodes[*verdict->card];
        std::vector<CardResult> answers;
        answersOf(code, answers);
        if (answers.empty())
            co_return std::nullopt;
        if (answers.size() == 1) {
            host->setTrace(u"silver-ink: "_s + verdict->note + u" → "_s + code);
            co_return GundamPassResult {answers.front(), joined};
        }
        host->setTrace(u"silver-ink: "_s + verdict->note + u" → "_s + code + u" ("_s + QString::number(answers.size())
            + u" printings — checking the art)"_s);
        co_return GundamPassResult {gundamArtPick(u"pick:spv:gdtxt:"_s + code, std::move(answers)), joined};
    }

    if (!verdict->choices.isEmpty()) {
        QStringList codes;
        std::vector<CardResult> answers;
        // The rows of all listed codes go into one question; positions outside the index are
        // skipped.
        for (int index : verdict->choices) {
            if (index < 0 || index >= _effectCodes.size())
                continue;
            codes.append(_effectCodes[index]);
            answersOf(_effectCodes[index], answers);
        }
        if (answers.empty())
            co_return std::nullopt;
        const QString askId = u"pick:gdtxt:"_s + codes.join(u'|');
        // The wording counts codes, not rows: two codes with three rows each are announced as 2,
        // although six choices are stored.
        const CardResult question
            = questionFrom(answers.front(), askId, host->tells(GundamTells::textPrint, int(codes.size())));
        host->setAskRows(askId, std::move(answers));
        host->setTrace(u"silver-ink: "_s + verdict->note + u" ("_s + codes.join(u", "_s) + u")"_s);
        co_return GundamPassResult {question, joined};
    }

    // Neither a card nor choices: the trace keeps the verifier's reason and the pass gives none.
    host->setTrace(u"silver-ink: "_s + verdict->note);
    if (verdict->fits > 0)
        host->log(u"gundam effect pass: refused a group of "_s + QString::number(verdict->fits)
            + u" — too generic to state completely"_s);
    co_return std::nullopt;
}

namespace gundam_name {

// The limit is inclusive: 8 codes may still be asked about, 9 may not.
bool gundamNameFamilyTooWide(qsizetype codes)
{
    return codes > 8;
}

PackWideConfirm confirmFamilyPackWide(const GundamVerify &verify, const QString &code, const QStringList &codes,
    const std::vector<ordered_json> &rows, const QString &text, const ClueMask &mask)
{
    // Without a usable index or verifier nothing can be confirmed, so the answer is no win and the
    // pick falls back to a question.
    if (codes.isEmpty() || size_t(codes.size()) != rows.size() || !verify)
        return {false, std::nullopt, u"pack-wide: no effect index to check against → ask"_s};
    const std::optional<GundamEffectVerdict> verdict = verify(text, mask, rows);
    if (!verdict || !verdict->card || *verdict->card < 0 || *verdict->card >= codes.size())
        return {false, std::nullopt, u"pack-wide: "_s + (verdict ? verdict->note : u"no effect text"_s) + u" → ask"_s};
    const QString &winner = codes[*verdict->card];
    // Codes compare as exact text. On a mismatch the winning code is returned too, but the pick is
    // only withdrawn, not replaced by it.
    if (winner == code)
        return {true, std::nullopt, u"pack-wide: "_s + code + u" wins the pack"_s};
    return {false, winner, u"pack-wide: the text is "_s + winner + u", not "_s + code + u" → ask"_s};
}

}  // namespace gundam_name
}  // namespace tandrel
