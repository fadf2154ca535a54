// Gundam artwork matched against the art prints: every read frame's art window is sampled as a look,
// the last looks are scored against the stored signatures of every art of the question's code, and a
// proven art narrows the question to the printings that carry it; an open art marks an art ask.
#pragma once

#include "app/identify/narrow/narrow_fields.h"
#include "app/index/magic_index.h"
#include "app/readers/stamp/art_prints.h"
#include "app/readers/vision/frame_rect.h"
#include "app/scan_core/worker/scan_frames.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tandrel {

class ScanCore;

// One art of one code: the art's index within its code, from 0.
struct ArtPair {
    int art = 0;
    QString code;
    bool operator==(const ArtPair &) const = default;
};

// The decoded reference signatures of one code, one list per art in table order.
struct ArtRefs {
    std::vector<std::vector<VariantSig>> arts;
    // Throws ArtFormatError for a stored signature that is not grid x grid bytes.
    static ArtRefs of(const CodeArts &code, int grid);
};

// The arts a question's rows carry under their one code; `artOf` none for an ask without an art map.
struct PooledArts {
    std::optional<QList<std::pair<QString, int>>> artOf;
    QString code;
};

struct ArtScore {
    int art = -1;
    double dist = 0;
    // Infinite when the code has one art.
    double margin = 0;
};

struct ArtLook {
    int no = 0;
    qint64 sampleMicros = 0;
    VariantSig sig;
    std::optional<QString> code;
    std::optional<ArtScore> score;
    qint64 scoreMicros = 0;

    // Scores the look for the code unless it already was; true when it scored anew.
    bool scoreFor(const QString &forCode, const ArtRefs &refs);
    std::optional<ArtScore> bigFor(const QString &forCode) const;
};

// The looks of the card in view and the looks of the card committed last.
class ArtProof final {
public:
    static constexpr int kLooks = 3;

    // True when a new card began (either count moved); a moved commit count keeps the held looks as
    // the landed card's.
    bool see(int commitCount, int changeCount);
    const ArtLook &take(std::vector<float> grid, qint64 sampleMicros);
    std::optional<int> proven(const QString &code) const;
    bool near(const QString &code) const;
    std::optional<double> landedDist() const;

    std::vector<ArtLook> looks;
    int changes = -1;
    int commits = -1;
    int taken = 0;
    std::vector<VariantSig> landed;

private:
    std::vector<ArtScore> scoresFor(const QString &code) const;
};

// One loaded table, with its printings by product and the decoded references of the codes used last.
class ArtIndex final {
public:
    static constexpr int kCachedCodes = 4;
    using FamilyLookup = std::function<std::optional<std::vector<CardResult>>(const QString &id)>;

    explicit ArtIndex(ArtTable table);

    // Pooled arts, or the reason the pool cannot be scored.
    std::variant<PooledArts, QString> mapPool(const std::vector<CardResult> &pool, const FamilyLookup &family) const;
    const ArtRefs &refsOf(const QString &code);
    std::optional<int> artOfCard(const QString &code, const QString &cardId) const;

    ArtTable table;
    QHash<QString, QList<ArtPair>> byProduct;
    // Least recently used first.
    std::vector<std::pair<QString, ArtRefs>> refs;
};

struct ArtFrameNote {
    ArtMode mode = ArtMode::off;
    std::optional<int> onTop;
    std::optional<QString> code;
    QString verdict = QStringLiteral("unsure");
    std::optional<bool> near;
    std::optional<QStringList> pool;
    std::optional<QStringList> keep;
    std::vector<ArtLook> looks;
    std::optional<double> landed;
};

class ArtState final {
public:
    // The text of an asset such as "assets/art/art_prints_gundam.json", or none with the reason in
    // `error`. Replaceable; by default the asset beside the program (or in its parent folder).
    using TableText = std::function<std::optional<QString>(const QString &asset, QString *error)>;
    static TableText tableText;

    explicit ArtState(ScanCore &core, ArtMode mode = art_prints::kArtMode)
        : _core(core)
        , mode(mode)
    {
    }

    // Loads the game's art-print table once while this state lives, logging its settings line, or its
    // refusal after which the game runs without art checks.
    void gameEntered(const QString &game);
    // Told of every frame that reached the proofs; none when the frame made no note.
    std::optional<ArtFrameNote> artFrame(const std::optional<CardResult> &result, const ScanFrame &frame, bool counts);
    // This frame's proven art, in narrow mode only.
    std::optional<ArtField> narrowField() const;
    // The code whose art the question's rows leave open, in narrow mode only.
    std::optional<QString> askCode(const std::vector<CardResult> &rows) const;

    // The loaded table of the game, or none when it has none or it was refused.
    const ArtTable *tableOf(const QString &game) const;
    // The table asset of a game; empty for games without one.
    static QString assetOf(const QString &game);
    // The art window of a game's cards (left, top, right, bottom of the card), or none.
    static std::optional<std::array<double, 4>> artWindowOf(const QString &game);

private:
    void lookAndProve(const std::optional<CardResult> &result, const ScanFrame &frame, ArtFrameNote &note);
    void skipUnscored(const QString &reason, const CardResult &result, ArtFrameNote &note);
    void prove(ArtIndex &index, const PooledArts &pooled, std::optional<int> onTop, ArtFrameNote &note);
    void once(const QString &key, const QString &line);
    QString codeOf(const std::optional<CardResult> &result) const;

    ScanCore &_core;

public:
    ArtMode mode;
    QHash<QString, ArtIndex> indexes;
    QSet<QString> tried;
    ArtProof proof;
    QSet<QString> said;
    std::optional<ArtField> field;
    std::optional<PooledArts> ask;
};

// The best art of a look against a code's references.
ArtScore scoreLook(const VariantSig &sig, const ArtRefs &refs);
// The art the scores (oldest first) prove, or none.
std::optional<int> provenArt(const std::vector<ArtScore> &scores);
// Whether a proven art lies near enough to narrow.
bool proofIsNear(const std::vector<ArtScore> &scores);
// 32 x 32 normalised luma cells of the rectangle (fractions of the upright frame) of the first plane.
std::vector<float> artGridOf(const ScanFrame &frame, int rotation, const FrameRect &rect);
// "not-y-plane", "off-frame", or none when a look can be taken.
std::optional<QString> artLookRefusal(const ScanFrame &frame, const FrameRect &rect);
// "<code>#<art + 1>".
QString artLabel(const QString &code, int art);
// The art rectangle of a card rectangle under a window (left, top, right, bottom of the card).
FrameRect artRectOf(const FrameRect &card, const std::array<double, 4> &window);

}  // namespace tandrel
