// The golden scan cases and the screen's loop over them.
#include "tests/e2e/scan_cases.h"

#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"
#include "app/packs/install/game_packs.h"
#include "tests/support/test_support.h"
#include "tools/cardgen/magic_pack_gen.h"

#include <QDir>
#include <QFile>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace tandrel::scan_cases {

using namespace Qt::Literals::StringLiterals;

namespace {

// An unreadable file and invalid JSON both come back as nullopt, since the false argument turns
// parse exceptions into a discarded value. Callers therefore test one result and need no try
// block.
std::optional<nlohmann::json> readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    nlohmann::json j = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

// Gives an empty string when the key is absent or its value is not a string, so a JSON number such
// as 12 counts as no text. Callers use isEmpty() to mean "not stated".
QString text(const nlohmann::json &j, const char *key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QCoro::Task<void> loadPacks()
{
    co_await GamePacks::instance().ensureInstalled();
}

}  // namespace

// Walks root/game/case in name order, which keeps the run order stable. A bad case adds a line to
// errors and is skipped while the rest still load, so the caller has to look at errors as well as
// the returned list. errors is written without a check and must not be null.
std::vector<ScanCase> loadCases(const QString &root, QStringList *errors)
{
    std::vector<ScanCase> cases;
    const QDir base(root);
    for (const QString &game : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir gameDir(base.filePath(game));
        for (const QString &name : gameDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            ScanCase c;
            c.name = game + u'/' + name;
            c.folder = gameDir.filePath(name);
            const auto expected = readJson(c.folder + u"/expected.json"_s);
            if (!expected || !expected->is_object()) {
                errors->append(c.name + u": expected.json is missing or not a JSON object"_s);
                continue;
            }
            c.expected = *expected;
            c.game = text(c.expected, "game");
            // The folder name stands in for the game unless expected.json names another.
            if (c.game.isEmpty())
                c.game = game;
            c.clean = c.expected.value("clean", false);
            if (const auto ms = c.expected.find("frameMs"); ms != c.expected.end()) {
                // The integer test comes first because get() throws on a string or other
                // non-number. Both bounds are allowed: 200 and 60000 pass, 199 and 250.0 are
                // refused. Without the key, frameTime keeps its default.
                if (!ms->is_number_integer() || ms->get<long long>() < 200 || ms->get<long long>() > 60'000) {
                    errors->append(c.name + u": frameMs is not a whole number of milliseconds from 200 to 60000"_s);
                    continue;
                }
                c.frameTime = std::chrono::milliseconds(ms->get<long long>());
            }
            if (QFile::exists(c.folder + u"/recipe.json"_s)) {
                QString error;
                const auto recipe = readJson(c.folder + u"/recipe.json"_s);
                // error is filled only by the parser, so the message below falls back to "not
                // JSON" when the file never got that far.
                c.recipe = recipe ? cardgen::parseRecipe(*recipe, &error) : std::nullopt;
                if (!c.recipe) {
                    errors->append(c.name + u": recipe.json: "_s + (recipe ? error : u"not JSON"_s));
                    continue;
                }
            }
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

// Zero frames count as one, and the result never drops below kShortestCase. With a frameTime of
// 500 ms, 4 frames give 2000 ms, or kShortestCase if that is longer.
std::chrono::milliseconds caseLength(const ScanCase &c, qsizetype frames)
{
    return std::max(kShortestCase, std::chrono::milliseconds(c.frameTime.count() * std::max<qsizetype>(frames, 1)));
}

// A recipe case has its frames written under scratch first; any other case uses the files in its
// own folder. Order is by plain name, so frame10.png plays before frame2.png. An empty list can
// mean a failed write or simply a folder with no frames.
QStringList frameFilesOf(const ScanCase &c, const QString &scratch, QString *error)
{
    QStringList files;
    if (c.recipe) {
        // The slash in the name is replaced so that each case gets one flat folder: "a/b" becomes
        // "a_b".
        const QString folder = scratch + u'/' + QString(c.name).replace(u'/', u'_');
        if (!cardgen::writeFrames(*c.recipe, folder, error))
            return {};
        for (const QString &f : QDir(folder).entryList(QDir::Files, QDir::Name))
            files.append(folder + u'/' + f);
        return files;
    }
    // Everything except .json files and README.md is taken as a frame, so other notes must not be
    // left in a case folder.
    for (const QString &f : QDir(c.folder).entryList(QDir::Files, QDir::Name))
        if (!f.endsWith(u".json"_s) && f != u"README.md"_s)
            files.append(c.folder + u'/' + f);
    return files;
}

bool installCardData(const QString &dir, LocalScanEngine &engine, QString *error)
{
    // Magic: the synthetic card-data pack and its set list, as `cardgen --magic-pack` writes them.
    cardgen::MagicPackSpec spec;
    spec.rows = 3000;
    const QString pack = dir + u"/mtg.json"_s, sets = dir + u"/mtg.sets.json"_s;
    if (!cardgen::writeMagicPack(pack, spec, sets, error))
        return false;
    const auto packJson = readJson(pack);
    const auto setsJson = readJson(sets);
    if (!packJson || !setsJson || !packJson->contains("rows")) {
        *error = u"the Magic pack does not read back"_s;
        return false;
    }
    // Going through text turns the parsed rows into an ordered_json. The keys arrive in sorted
    // order, because nlohmann::json has already sorted them, not in the order of the file.
    const ordered_json rows = ordered_json::parse(packJson->at("rows").dump());
    engine.adoptRows(std::make_shared<PackedMapView>(PackedJsonMap::fromMap(rows)), nullptr, spec.version);
    engine.adoptSets(ordered_json::parse(setsJson->dump()));

    // The pack games: every layout's card data in the games folder, loaded by the pack store.
    const QString games = dir + u"/games"_s;
    if (!QDir().mkpath(games)) {
        *error = u"cannot make "_s + games;
        return false;
    }
    for (const cardgen::Layout &layout : cardgen::layouts())
        if (layout.writeData && !layout.writeData(games, error))
            return false;
    // The games folder has to be filled and set here before loadPacks() asks the store to install
    // from it.
    GamePacks::setInstanceOptions({.gamesDir = games});
    test::run(loadPacks());
    return true;
}

// Drops the session and top card of the previous case so that they cannot influence this one. The
// game is entered only when it changes, while the engine is rearmed for every case.
void ScreenLoop::startCase(const QString &game)
{
    _session.clear();
    _top.reset();
    if (game != _game) {
        _engine.enterGame(game);
        _game = game;
    }
    _engine.rearmForScan();
}

// Plays one frame through the engine: facts, front door, read, commit, completion. Time comes from
// nowMs alone, so the caller controls the clock. A frame that is not admitted returns an empty
// step but still reaches endFrame().
FrameStep ScreenLoop::frame(const ScanFrame &f, qint64 nowMs)
{
    FrameStep step;
    SyncFactsArgs facts;
    facts.cameraUp = true;
    facts.lensKnown = true;
    facts.top = _top;
    facts.gapMs = _gapMs;
    _engine.syncFacts(facts);
    FrontDoor &door = _engine.frontDoor();
    door.frameIn(f, nowMs, false);
    door.stareFrame(f);
    if (door.admit().admitted) {
        step.admitted = true;
        // Taken before the read, because completeFrame() below needs the signature the read
        // started from.
        const QString sig = _engine.evidenceSig(nowMs);
        const FrameReadAnswer answer = test::run(_engine.readFrame(f, nowMs, sig));
        step.error = answer.error;
        if (answer.outcome) {
            const FrameReadOutcome &o = *answer.outcome;
            step.winner = o.winner;
            bool committed = false;
            if (o.winner && o.plan) {
                step.plan = o.plan;
                // A question would open the picker; only a card is filed and lands.
                if (!o.plan->id().startsWith(u"pick:"_s)) {
                    committed = true;
                    // The entry must be in the session before its finish and the top card are read
                    // from it. The next frame then reports this card as facts.top.
                    _session.prepend(ScanEntry(*o.plan));
                    step.finish = _session.first().finish;
                    _top = TopCard::of(_session);
                    _engine.landed({});
                }
            }
            // Runs for questions and for reads without a plan too, with committed false; only a
            // read without an outcome skips it.
            _engine.completeFrame(
                o.winner, o.lastRaw, {.committed = committed, .dup = o.dup, .evSig0 = sig, .profileWin = o.profileWin});
            _engine.frameCoaches(o.winner, o.lastRaw, o.readWorks);
        }
    }
    _engine.endFrame(true);
    return step;
}

// Compares what was planned with expected.json. A wrong card always fails, whereas a miss or an
// unexpected question fails only in a clean case. The log check and the "expects nothing" rule
// come last and can change that first result.
Judged judge(const ScanCase &c, const std::optional<CardResult> &plan, const std::optional<QString> &finish,
    const QStringList &log)
{
    const nlohmann::json &e = c.expected;
    Judged j;
    const QString wantKey = text(e, "key");
    const bool wantAsk = e.contains("ask");
    j.planned = !plan ? Planned::nothing : plan->id().startsWith(u"pick:"_s) ? Planned::question : Planned::card;
    if (!plan) {
        j.verdict = Verdict::miss;
        j.failed = c.clean;
        j.detail = u"nothing committed"_s;
    } else if (plan->id().startsWith(u"pick:"_s)) {
        j.verdict = Verdict::ask;
        const QString askId = text(e, "ask");
        // An "ask" without text accepts any question; with text, the id must match exactly.
        if (wantAsk && (askId.isEmpty() || askId == plan->id())) {
            j.verdict = Verdict::right;
            j.detail = u"asked "_s + plan->id() + u", as expected"_s;
        } else {
            j.failed = c.clean;
            j.detail = u"asked "_s + plan->id();
        }
    } else {
        QStringList off;
        // Only fields present in expected.json are compared, as strings. Expecting set "abc" and
        // getting "abd" adds "set abd (expected abc)".
        auto check = [&](const char *field, const QString &got) {
            if (e.contains(field) && text(e, field) != got)
                off.append(QString::fromLatin1(field) + u" "_s + got + u" (expected "_s + text(e, field) + u')');
        };
        if (wantKey.isEmpty())
            off.append(u"committed where nothing is expected"_s);
        check("key", plan->id());
        check("set", plan->set());
        check("number", plan->cn());
        check("language", plan->lang());
        check("finish", finish.value_or(QString()));
        j.verdict = off.isEmpty() ? Verdict::right : Verdict::wrong;
        j.failed = !off.isEmpty();
        j.detail = off.isEmpty() ? plan->id() : u"WRONG "_s + plan->id() + u": "_s + off.join(u", "_s);
    }
    // What the log must say (a refusal of bad input).
    const QString logText = text(e, "log");
    if (!logText.isEmpty() && log.filter(logText).isEmpty()) {
        j.failed = true;
        j.detail += u"; the log never says \""_s + logText + u'"';
    }
    // A case that expects nothing: a miss is its right answer.
    if (!plan && wantKey.isEmpty() && !wantAsk) {
        // The verdict turns right even if a missing log text keeps failed set, so callers must
        // look at both.
        j.verdict = Verdict::right;
        j.failed = j.failed && !logText.isEmpty();
        if (!j.failed)
            j.detail = u"nothing committed, as expected"_s;
    }
    return j;
}

// Nearest rank, with no interpolation: for 10 values and p 0.9 the rank is 9, so the ninth
// smallest is returned. With 4 values, p 0.5 gives the second. An empty list gives 0. The list is
// taken by value because it is sorted here.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// Each case lands in exactly one of committedRight, wrong, asked or missed, so those four add up
// to cases. The AsExpected counts are subsets of asked and missed.
void Tally::add(const Judged &j, std::optional<double> msToPlan)
{
    ++cases;
    const bool right = j.verdict == Verdict::right;
    switch (j.planned) {
    case Planned::card:
        ++(right ? committedRight : wrong);
        break;
    case Planned::question:
        ++asked;
        askedAsExpected += right;
        break;
    case Planned::nothing:
        ++missed;
        missedAsExpected += right;
        break;
    }
    if (msToPlan)
        ms.push_back(*msToPlan);
}

QString Tally::line(const QString &label) const
{
    // With no times recorded, both the median and p90 print as 0.
    return u"%1: cases %2, committed right %3, asked %4 (%5 expected), missed %6 (%7 expected), wrong %8, "
           u"median %9 ms, p90 %10 ms"_s.arg(label)
               .arg(cases)
               .arg(committedRight)
               .arg(asked)
               .arg(askedAsExpected)
               .arg(missed)
               .arg(missedAsExpected)
               .arg(wrong)
               .arg(percentile(ms, 0.5), 0, 'f', 0)
               .arg(percentile(ms, 0.9), 0, 'f', 0);
}

}  // namespace tandrel::scan_cases
