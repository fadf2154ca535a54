// The golden scan cases and the screen's loop over them, shared by the end-to-end test and the scan
// benchmark: the case folders, the card data installed the way the program installs it, and one
// camera frame played through the engine in the scanner screen's order of calls.
#pragma once

#include "app/scan_core/worker/scan_engine.h"
#include "tools/cardgen/recipe.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <vector>

namespace tandrel::scan_cases {

// How long each frame of a case is shown unless its expected.json says otherwise ("frameMs").
constexpr std::chrono::milliseconds kFrameTime {1'000};
// The shortest a case runs, whatever its frames: a still card gets the vote's whole 4 s window.
constexpr std::chrono::milliseconds kShortestCase {4'000};

struct ScanCase {
    QString name;  // "<game>/<case>"
    QString folder;
    QString game;
    nlohmann::json expected;
    std::optional<cardgen::Recipe> recipe;  // none: the folder's own image files are the frames
    bool clean = false;
    std::chrono::milliseconds frameTime = kFrameTime;
};

// How long a case of `frames` frames runs: each frame once, in order, for the case's frame time, and
// at least kShortestCase (the frames then come round again).
std::chrono::milliseconds caseLength(const ScanCase &c, qsizetype frames);

// Every case folder under `root` (<game>/<case>/expected.json), sorted by name; a folder whose
// expected.json or recipe.json does not parse is an error.
std::vector<ScanCase> loadCases(const QString &root, QStringList *errors);
// The frame files of a case: its recipe rendered into `scratch`, or its own files (all but the json).
QStringList frameFilesOf(const ScanCase &c, const QString &scratch, QString *error);

// The card data of every game into `dir`: the Magic card-data pack (the --magic-pack path) adopted by
// the engine, and the game packs with their price sheets written into `dir`/games and loaded by the
// program's pack store from there. False with `error`.
bool installCardData(const QString &dir, LocalScanEngine &engine, QString *error);

// What one frame gave the screen.
struct FrameStep {
    bool admitted = false;
    std::optional<CardResult> winner;
    std::optional<CardResult> plan;  // a card (committed) or a question ("pick:" id)
    std::optional<QString> finish;  // the session entry's finish of a committed card
    std::optional<QString> error;
};

// The scanner screen's side of the loop: its facts, the session pile and the card on top of it.
class ScreenLoop {
public:
    explicit ScreenLoop(LocalScanEngine &engine)
        : _engine(engine)
    {
    }
    // A fresh pile for the next case; the engine switched to `game` and re-armed.
    void startCase(const QString &game);
    // The minimum gap between admitted frames the screen hands the engine: none (the engine's 300 ms,
    // as for a file frame source) unless set, as a camera's frame source sets its scan gap.
    void setGapMs(std::optional<qint64> gapMs) { _gapMs = gapMs; }
    // One camera frame in the screen's order: syncFacts, frameIn, stareFrame, admit, evidenceSig,
    // readFrame, landed (a card plan), completeFrame, frameCoaches, endFrame.
    FrameStep frame(const ScanFrame &frame, qint64 nowMs);

private:
    LocalScanEngine &_engine;
    QString _game;
    QList<ScanEntry> _session;
    std::optional<TopCard> _top;
    std::optional<qint64> _gapMs;
};

// How a case ended against its expected answer.
enum class Verdict { right, wrong, ask, miss };
// What the case's first plan was: a card committed, a question asked, or nothing.
enum class Planned { card, question, nothing };
struct Judged {
    Verdict verdict = Verdict::miss;
    Planned planned = Planned::nothing;
    bool failed = false;  // a wrong commit, an expected answer not met on a clean case, a refusal not logged
    QString detail;
};
// `plan` is the first plan the case gave (none: nothing committed or asked), `log` the case's log.
Judged judge(const ScanCase &c, const std::optional<CardResult> &plan, const std::optional<QString> &finish,
    const QStringList &log);

// A report line: "<label>: cases N, committed right N, asked N (N expected), missed N (N expected),
// wrong N, median X ms, p90 Y ms".
struct Tally {
    int cases = 0, committedRight = 0, asked = 0, askedAsExpected = 0, missed = 0, missedAsExpected = 0, wrong = 0;
    std::vector<double> ms;
    void add(const Judged &j, std::optional<double> msToPlan);
    QString line(const QString &label) const;
};
double percentile(std::vector<double> values, double p);

}  // namespace tandrel::scan_cases
