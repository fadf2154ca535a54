// The scanner page state's session members: construction, the question cooldowns, the rescan rule
// for questions and the small helpers the commit shares.
#include "app/scan_screen/scanner_page_state.h"

#include "app/platform/clock.h"
#include "app/scan_core/scan_engine.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

// ---------------------------------------------------------------- question cooldowns

void PickCooldowns::start(const QString &pickId, std::chrono::milliseconds duration, std::optional<QString> reason)
{
    until.insert(pickId, _clock.nowMs() + duration.count());
    reasons.insert(pickId, std::move(reason));
    _changed();
}

bool PickCooldowns::active(const QString &pickId) const
{
    const auto it = until.constFind(pickId);
    return it != until.constEnd() && _clock.nowMs() < *it;
}

void PickCooldowns::cardLanded(const QString &cardId)
{
    bool any = false;
    for (auto it = until.begin(); it != until.end();) {
        const std::optional<QString> reason = reasons.value(it.key());
        if (reason && *reason == cardId) {
            ++it;
            continue;
        }
        reasons.remove(it.key());
        it = until.erase(it);
        any = true;
    }
    if (any)
        _changed();
}

bool pickRescanRefuses(const QString &pickId, const QList<ScanEntry> &sessionRows, const std::vector<CardResult> &rows,
    const std::optional<QString> &answer)
{
    return pickRescanRefusesTop(pickId, TopCard::of(sessionRows), rows, answer);
}

// ---------------------------------------------------------------- the state

ScannerPageState::ScannerPageState(ScanEngine &engine, std::unique_ptr<SessionJournal> journal,
    ScanCalendar &calendar, Clock &clock)
    : pickState(clock), scanBorder([this] { return _clock.nowMs(); }), _engine(engine), _journal(std::move(journal)),
      _calendar(calendar), _clock(clock)
{
    if (!_journal)
        _journal = std::make_unique<SessionJournal>();
    hooks.borderRefusesSame = [this](const QString &family) { return scanBorder.sameCardRefused(family); };
    hooks.borderCommitLanded = [this] { scanBorder.commitLanded(); };
    rowHooks.resetBorder = [this] { scanBorder.reset(); };
    gameData.resetBorder = [this] { scanBorder.reset(); };
    _wireRowEdits();
}

std::optional<double> ScannerPageState::_desktopFrameAspect() const
{
    if (!previewSize || previewSize->width() <= 0 || previewSize->height() <= 0)
        return std::nullopt;
    return double(previewSize->height()) / double(previewSize->width());
}

ScannerPageState::~ScannerPageState()
{
    _disposeScreen();
    _alive.reset();
}

void ScannerPageState::_coach(const QString &text, CoachKind kind)
{
    // An empty line is no line: it clears rather than showing nothing for 3.6 s.
    if (text.isEmpty())
        _clearCoach();
    else
        _setCoach(text, kind);
}

void ScannerPageState::_play(const QString &sound)
{
    if (hooks.play)
        hooks.play(sound);
    else if (sfx)
        sfx->play(sound);
}

QList<CardResult> ScannerPageState::_finishRowsOf(const CardResult &card)
{
    if (const auto cached = _engine.finishFamily()[card.id()])
        return QList<CardResult>(cached->begin(), cached->end());
    if (hooks.starFamily) {
        if (auto star = hooks.starFamily(card))
            return *star;
    }
    return {};
}

std::optional<int> ScannerPageState::_releaseYear(const QString &set) { return _engine.releaseYearOf(set); }

qint64 ScannerPageState::_count() const
{
    qint64 n = 0;
    for (const ScanEntry &row : sessionRows)
        n += row.qty;
    return n;
}

double ScannerPageState::_total() const
{
    double sum = 0;
    for (const ScanEntry &row : sessionRows)
        sum += row.price().value_or(0.0) * row.qty;
    return sum;
}

}  // namespace tandrel
