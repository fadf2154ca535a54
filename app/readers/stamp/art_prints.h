// The art-print table: per card code, its arts and the stored picture signatures of the printings
// that use each art. Parsed whole; a table that fails any check is refused with a message naming the
// field.
#pragma once

#include "app/readers/vision/variant_vision.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tandrel {

// A table or signature that breaks the table format; what() names the field.
class ArtFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StoredSig {
    QString id;
    QByteArray sig;
    friend bool operator==(const StoredSig &, const StoredSig &) = default;
};

struct Art {
    QList<StoredSig> sigs;
    QStringList ids() const;
    friend bool operator==(const Art &, const Art &) = default;
};

struct CodeArts {
    QList<Art> arts;
    bool ask = false;
    int printingCount() const;
    friend bool operator==(const CodeArts &, const CodeArts &) = default;
};

struct ArtTable {
    static constexpr int kSchema = 2;

    QString game;
    int grid = 0;
    std::array<double, 4> box {};
    double oneArt = 0;
    double twoArts = 0;
    // In file order.
    QList<std::pair<QString, CodeArts>> codes;

    // Throws ArtFormatError.
    static ArtTable parse(const QString &text);
    // Codes in ascending order of their text; parsing it gives the same table.
    QString toJson() const;
    const CodeArts *find(const QString &code) const;
    friend bool operator==(const ArtTable &, const ArtTable &) = default;
};

// How far the art check may act.
enum class ArtMode { off, watch, narrow };

// A table read from a file, or the reason it was refused (a missing file is refused like a bad one).
struct ArtTableLoad {
    std::optional<ArtTable> table;
    QString error;
};

namespace art_prints {

// The stored bytes as a normalised width x height luma signature without colour. Throws ArtFormatError
// when the byte count is not width x height.
VariantSig decodeSig(const QByteArray &bytes, int width, int height);
// Trimmed, lower-cased: "watch", "narrow", anything else off.
ArtMode parseArtMode(const QString &text);
// "ArtMode.off", "ArtMode.watch", "ArtMode.narrow".
QString artModeText(ArtMode mode);
// The mode this program was built with.
extern const ArtMode kArtMode;
// The stored form of a look: grid x grid cell means minus their mean, scaled so that the largest
// magnitude is 127, rounded, plus 128; a flat look is all 128.
QByteArray encodeLook(const std::vector<float> &cellMeans);
// The cell means of a look: grid x grid cells over the window, each the mean of 4 x 4 luma samples.
std::vector<float> lookCells(const QImage &image, int x, int y, int w, int h, int grid);
// Reads and parses a table file.
ArtTableLoad loadTable(const QString &path);

}  // namespace art_prints

}  // namespace tandrel
