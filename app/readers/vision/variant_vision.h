// Picture signatures: a small, brightness-independent fingerprint of a card picture, the distance
// between two of them, and the searches built on them (nearest candidate, nearest group of pictures,
// the card inside the guide area). Also the rules on pick lists that decide whether pictures can settle
// a question at all. Everything here is a pure function and may run on any thread.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace tandrel {

// A picture signature: a grid of normalised luma cell means (row by row; mean 0 and, unless the picture
// is flat, unit root-sum-of-squares) and, for pictures of varied colour, a 12-sector hue histogram
// summing to 1.
struct VariantSig {
    std::vector<float> luma;
    std::optional<std::array<float, 12>> hue;
    int width = 0;
    int height = 0;
};

// The nearest candidate: its index in the list given, its distance, and the second distance minus it.
struct VisionMatch {
    int index = -1;
    double distance = 0;
    double margin = 0;
};

// The nearest group of pictures: the group's index, the distance of its nearest member, and the margin
// to the second-nearest group.
struct ArtGroupMatch {
    int group = -1;
    double distance = 0;
    double margin = 0;
};

// A window in pixels of the image it was found in.
struct CardWindow {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const CardWindow &, const CardWindow &) = default;
};

// One guide search, copied whole into a background worker.
struct GuideJob {
    QImage image;
    QList<std::optional<VariantSig>> candidates;
};

namespace variant_vision {

inline constexpr int kGridWidth = 24;
inline constexpr int kGridHeight = 33;

// A match is clear when its distance is at most 0.5 and its margin at least 0.15.
bool isClear(const VisionMatch &match);

// The signature of a window of the image; a negative w or h stands for the image's width or height.
VariantSig signatureOf(const QImage &image, int x = 0, int y = 0, int w = -1, int h = -1);
// The signature of the whole decoded picture; none when the bytes do not decode.
std::optional<VariantSig> signatureOfBytes(const QByteArray &bytes);
// Zero mean, then unit root-sum-of-squares unless the list is flat (which stays all zeros).
void normalizeLuma(std::vector<float> &values);
// 0 for identical pictures, 0.5 for unrelated ones, up to 1. Throws std::invalid_argument when the grids
// differ in size.
double sigDistance(const VariantSig &a, const VariantSig &b);

std::optional<VisionMatch> bestVariant(const VariantSig &sig, const QList<std::optional<VariantSig>> &candidates);
// Groups hold indexes into sigs. None for fewer than two groups or when any group has no measured member.
std::optional<ArtGroupMatch> bestArtGroup(
    const VariantSig &sig, const QList<std::optional<VariantSig>> &sigs, const QList<QList<int>> &groups);

// The bright card-shaped region of the image, or the central window when there is none.
CardWindow locateCard(const QImage &image);
// The central 70 % of width and height.
CardWindow centralWindow(const QImage &image);
VariantSig frameSignature(const QImage &image);

// The nearest candidate over card-sized windows around the centre of the guide image.
std::optional<VisionMatch> bestVariantInGuide(const QImage &guide, const QList<std::optional<VariantSig>> &candidates);
std::optional<VisionMatch> bestVariantInGuideJob(const GuideJob &job);

// Background forms: the inputs are copied into a QtConcurrent worker and the result copied back.
QFuture<std::optional<VariantSig>> signBytesInWorker(QByteArray bytes);
QFuture<std::optional<VisionMatch>> searchGuideInWorker(GuideJob job);

// How many of the present signatures show different pictures (at least 0.05 apart).
int distinctPictures(const QList<std::optional<VariantSig>> &sigs);

// Whether pictures can tell the candidates of a question apart.
bool visionCanSeparate(const QString &pickId, const QStringList &setCodes, bool nameNarrowed, const QStringList &names);
// True when the question names exactly the one key that every candidate carries.
bool stickySameKey(const QString &pickId, const QStringList &keys);
// True when the match is clear and suggests the remembered answer.
bool stickyCorroborated(
    const std::optional<QString> &rememberedId, const std::optional<VisionMatch> &match, const QString &suggestedId);
// True for a pack game's variant question ("pick:<game>:..." with game in the set, not mtg or retro).
bool isGameVariantPick(const QString &pickId, const QSet<QString> &gameIds);

// Lower case, trimmed, bracketed parts in "()" or "[]" removed with the white space before them, cut at
// the first " - " after the first character, trimmed.
QString familyBase(const QString &name);
// True for at most one name; when every trimmed, lower-cased name starts with the shortest of them; else
// when the first name's family base is not empty and every name has that same base.
bool sameCardFamily(const QStringList &names);
// True when the list shows different cards rather than printings of one card.
bool pickShowsDifferentCards(const QString &pickId, const QStringList &names);
// True only for a title-near question whose names show different cards.
bool pickRescanMayMask(const QString &pickId, const QStringList &names);

}  // namespace variant_vision

}  // namespace tandrel
