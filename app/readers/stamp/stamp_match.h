// Printing stamps: the stamp templates shipped with the program, the patches cut from a frame at
// reference-card resolution and their correlation with a template, the per-frame stamp verdicts, the
// proof of a stamp over the frames of one card, and the interface through which stamp matching asks
// a frame for stamp windows.
//
// Every position is in pixels of a 672 x 936 reference card (x right, y down, from the card's top
// left); boxes are (left, top, right, bottom) with right and bottom exclusive.
#pragma once

#include "app/readers/vision/whole_card.h"

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tandrel {

inline constexpr int kStampRefWidth = 672;
inline constexpr int kStampRefHeight = 936;

enum class StampVerdict { yes, no, unsure };
enum class StampCall { yes, no, unsure, pending };
// How far settled stamp calls may narrow the candidates.
enum class StampMode { off, yes, all };
// Where The List's mark sits relative to the card's text; matching does not read it.
enum class StampAnchor { setLine, bottomLine };

// "yes", "no", "unsure"; "pending"; "off", "yes", "all"; "setLine", "bottomLine".
QString stampName(StampVerdict);
QString stampName(StampCall);
QString stampName(StampMode);
QString stampName(StampAnchor);

struct StampBars {
    double yes = 0;
    double no = 0;
    double margin = 0;
    double glareMax = 0;
    std::optional<double> noMargin;
    int needYes = 1;
    int needNo = 1;
};

struct StampKindSpec {
    QString method;  // "zncc" or "gradz"
    bool narrows = false;
    StampBars bars;
};

struct StampTemplate {
    QString kind;
    QString family;
    QString look;
    int width = 0;
    int height = 0;
    QByteArray pixels;  // width x height grey values, row by row
    int homeX = 0;
    int homeY = 0;
    int searchX = 0;
    int searchY = 0;
    std::optional<QString> set;
    // Computed when made: each grey value minus their mean, and the root of the sum of their squares.
    std::vector<float> zeroMean;
    double norm = 0;

    // Fills the zero-mean values and their norm from the pixels.
    static StampTemplate make(StampTemplate t);
};

// The parsed template file.
struct StampData {
    int version = 0;
    std::map<QString, StampKindSpec> kinds;
    std::vector<StampTemplate> templates;

    // Decodes the JSON text and validates it whole; none with `error` set on the first failed check.
    static std::optional<StampData> parse(const QString &text, QString *error = nullptr);
    static std::optional<StampData> fromJson(const nlohmann::ordered_json &value, QString *error = nullptr);

    // The first "prerelease" template whose window set equals the code lower-cased.
    const StampTemplate *prerelease(const QString &setCode) const;
    // The first "list" template of that frame family and look.
    const StampTemplate *listTemplate(const QString &family, const QString &look) const;
    const StampKindSpec *kind(const QString &kind) const;
};

// The gold test of a stamp kind; only "prerelease" has one.
struct StampGold {
    double hueLow = 30;
    double hueHigh = 65;
    double saturationMin = 0.2;
    double valueMin = 0.5;
    double glyphSigma = 0.5;
    double yesShare = 0.3;
    double noShare = 0.02;
    double nearWindow = 0.15;
};

struct StampPatch {
    int width = 0;
    int height = 0;
    std::vector<float> values;  // row by row

    // The share of values of 250 or more; 0 for an empty patch.
    double glare() const;
};

struct StampHit {
    double score = 0;
    int dx = 0;
    int dy = 0;
    bool operator==(const StampHit &) const = default;
};

// A frame's stamp windows, as stamp matching asks for them.
class StampSource {
public:
    virtual ~StampSource() = default;
    // The cut of the frame covering the box (reference-card pixels) with its geometry; none when the
    // box cannot be cut. The name ("list", "promo", "prerelease") is for the log.
    virtual std::optional<std::pair<ZoneGeom, QByteArray>> cut(
        const QString &name, int left, int top, int right, int bottom)
        = 0;
    // The share of gold among the points (card fractions) that fall inside the frame; none when none does
    // or the frame has no chroma.
    virtual std::optional<double> goldShare(const std::vector<std::pair<double, double>> &points, const StampGold &gold)
        = 0;
};

namespace StampGeom {
// A rectangle in card fractions mapped to pixels of the cut (left, top, right, bottom).
struct PxRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};
PxRect cardToPx(const ZoneGeom &geom, double left, double top, double right, double bottom);
}  // namespace StampGeom

// One kind's result on one frame.
struct StampResult {
    QString kind;
    QString look = QStringLiteral("-");
    double score = 0;
    double other = 0;
    StampVerdict verdict = StampVerdict::unsure;
    qint64 us = 0;
    int pool = 0;
    std::optional<StampPatch> patch;
    std::optional<double> gold;

    // The elapsed time in whole milliseconds, rounded.
    qint64 ms() const;
};

// A candidate printing as stamp matching sees it: its name, set code and collector number, and its
// stamp kind ("list", "promo", "prerelease", "star") or none for a plain printing.
struct StampCandidate {
    QString name;
    QString set;
    QString number;
    std::optional<QString> kind;
};

// The yes/no looks of each stamp kind over the frames of the card in view, and the calls announced.
struct StampProof {
    // (commit count, change count) of the card in view; none at first.
    std::optional<std::pair<qint64, qint64>> key;
    QMap<QString, QList<StampVerdict>> looks;
    QMap<QString, StampCall> calls;

    // A new card or a commit starts the looks over.
    void see(qint64 commits, qint64 changes);
    void reset();
    // The call of a kind from its looks: mixed looks are unsure, enough yes or no looks decide, fewer
    // than 3 looks wait.
    StampCall call(const QString &kind, const StampBars &bars) const;
};

// One look of The List's mark.
struct StampWindow {
    QString family;
    QString look;
    StampAnchor anchor;
};

namespace stamp_windows {
// 2015 mb, 2015 list, 2003 mb, 2003 list, 1997 mb, 1997 list.
const std::vector<StampWindow> &stampListLooks();
struct Box {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Box &) const = default;
};
// (-20, 796, 134, 964), and its control box just right of it.
Box stampListBoxPx();
Box stampListControlBoxPx();
}  // namespace stamp_windows

namespace stamp_match {

// The mode of the build switch TANDREL_STAMP_MATCH: "yes", "all", else off.
StampMode parseStampMode(const QString &text);
StampMode parseStampMode();
extern const StampMode kStampMode;
bool stampMatchOn();

// "stamp match: <mode> (TANDREL_STAMP_MATCH) templates v<v> n=<n> list=... promo=... prerelease=...
// patches=off", or "templates not loaded" without templates.
QString stampSettingsLine(StampMode mode, const StampData *data);

struct StampLoad {
    std::optional<StampData> data;
    // The settings line, with " -- templates refused: <error>" when the file was refused.
    QString line;
};
// Reads and validates the template file; a missing or unreadable file is refused like a bad one.
StampLoad loadStampTemplates(const QString &path, StampMode mode);

// Whether the box lies within the cut, give or take one pixel.
bool stampWindowFits(const ZoneGeom &geom, int cutWidth, int cutHeight, int left, int top, int right, int bottom);
// The box resampled from the cut at one value per reference pixel.
StampPatch stampCut(const QByteArray &bytes, int cutWidth, int cutHeight, const ZoneGeom &geom, int left, int top,
    int right, int bottom);
// Sobel gradient magnitudes, edges reflected.
StampPatch stampGradient(const StampPatch &patch);
// The best fit of the template inside the patch by zero-mean normalised cross-correlation.
StampHit stampZncc(const StampPatch &patch, const StampTemplate &t);
// Card points of the template's bright pixels placed at (x, y).
std::vector<std::pair<double, double>> _glyphPoints(const StampTemplate &t, int x, int y);
// "stamp cut: <name> <w>x<h> from <W>x<H> <ms> ms", the milliseconds with one decimal.
QString stampCutLine(const QString &name, const ZoneGeom &geom, qint64 elapsedUs);

// Search box of a template: its home widened by its search on each side.
stamp_windows::Box _searchBox(int hx, int hy, int sx, int sy, int w, int h);
stamp_windows::Box _homeSearchBox(const StampTemplate &t);

StampVerdict stampGoldVerdict(
    std::optional<double> gold, const StampBars &bars, const StampGold &spec, double score, double glare);
// One result for each twin kind the candidates call for that the templates have a spec of, in the order
// list, promo, prerelease. `twinKinds` are the kinds shared by twins among the candidates.
std::vector<StampResult> stampMatchFrame(const StampData &data, const std::vector<StampCandidate> &candidates,
    const QStringList &twinKinds, StampSource &source);
// The settled calls that may narrow: kind -> true for a yes call of a narrowing kind; -> false for a no
// call only in mode all; empty in mode off.
QMap<QString, bool> stampNarrowCalls(
    const StampProof &proof, const StampData &data, StampMode mode, const QStringList &kinds);

// "stamp: <kind> look=<look> score=<s> other=<o> verdict=<v> ms=<ms> pool=<n>".
QString stampLogLine(const StampResult &r);
// "stamp: <kind> gold=<g|-> score=<s> near=<yes|no> verdict=<v>"; none for a kind without a gold test
// or a result without a patch.
std::optional<QString> stampGoldLine(const StampResult &r);
// Three decimals.
QString fixed3(double v);

}  // namespace stamp_match

}  // namespace tandrel
