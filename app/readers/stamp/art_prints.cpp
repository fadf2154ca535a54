/*
 * Reads, writes and searches the art-print table, and converts picture windows to and from the
 * byte signatures it stores. ArtTable::parse() passes fields through field(), which throws
 * ArtFormatError on the first misfit; loadTable() catches that and returns its text. toJson()
 * writes a table back with its codes sorted. On the picture side, lookCells() averages a window
 * into cells, encodeLook() packs the cells into bytes around 128, and decodeSig() turns such bytes
 * into a normalised signature. The table's grid ties both sides together, since a stored signature
 * must have grid times grid bytes.
 */
#include "app/readers/stamp/art_prints.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#ifndef TANDREL_ART_CHECK
// Used when the build sets no mode. A replacement must be a string literal too, because it is
// placed inside QStringLiteral below.
#define TANDREL_ART_CHECK "narrow"
#endif

namespace tandrel {

using Json = nlohmann::ordered_json;

namespace {

enum class Need { object, list, string, integer, number, boolean };

const char *needName(Need need)
{
    switch (need) {
    case Need::object:
        return "object";
    case Need::list:
        return "list";
    case Need::string:
        return "string";
    case Need::integer:
        return "integer";
    case Need::number:
        return "number";
    case Need::boolean:
        return "boolean";
    }
    return "value";
}

// Names the type found, in the same words as needName(), so 2.5 for the grid is reported as "a
// number, needs integer".
const char *typeName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::object:
        return "object";
    case Json::value_t::array:
        return "list";
    case Json::value_t::string:
        return "string";
    case Json::value_t::boolean:
        return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer";
    case Json::value_t::number_float:
        return "number";
    case Json::value_t::null:
        return "null";
    default:
        return "value";
    }
}

bool fits(const Json &value, Need need)
{
    switch (need) {
    case Need::object:
        return value.is_object();
    case Need::list:
        return value.is_array();
    case Need::string:
        return value.is_string();
    case Need::integer:
        return value.is_number_integer();
    // Integers pass as well, so a threshold may be written as 1 instead of 1.0.
    case Need::number:
        return value.is_number();
    case Need::boolean:
        return value.is_boolean();
    }
    return false;
}

// The one check every field goes through; value is null when the field is absent.
const Json &field(const Json *value, const std::string &name, Need need)
{
    // The result refers into the caller's document and is valid only as long as that document
    // lives.
    if (value && fits(*value, need))
        return *value;
    // A member that is present but null is reported as "a null", not as missing.
    std::string what = value ? std::string("a ") + typeName(*value) : std::string("missing");
    throw ArtFormatError("art table field \"" + name + "\" is " + what + ", needs " + needName(need));
}

// Gives null for an absent key, which field() then turns into the "missing" refusal.
const Json *jsonMember(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string number(qint64 v)
{
    return std::to_string(v);
}

}  // namespace

QStringList Art::ids() const
{
    QStringList out;
    for (const StoredSig &s : sigs)
        out.append(s.id);
    return out;
}

// Counts signatures, so an id stored under two arts counts twice.
int CodeArts::printingCount() const
{
    int count = 0;
    for (const Art &art : arts)
        count += static_cast<int>(art.sigs.size());
    return count;
}

// Searches from the front, so the first entry with the code wins. The pointer leads into this
// table and must not outlive it or a change to the list.
const CodeArts *ArtTable::find(const QString &code) const
{
    for (const auto &entry : codes) {
        if (entry.first == code)
            return &entry.second;
    }
    return nullptr;
}

// Fills a local table and returns it only after the last check, so a caller never gets a partly
// read one.
ArtTable ArtTable::parse(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // The last argument turns off parser exceptions; a syntax error comes back as a discarded
    // value and is reported as an ArtFormatError like the other refusals.
    const Json doc = Json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (doc.is_discarded())
        throw ArtFormatError("art table is not JSON");
    const Json &top = field(&doc, "file", Need::object);

    const Json *schema = jsonMember(top, "schema");
    // Checked before the other members, so a table in another schema is refused for its schema and
    // not for some field that differs. The comparison is numeric, so 2.0 passes as 2.
    if (!schema || !schema->is_number() || *schema != Json(kSchema)) {
        throw ArtFormatError("art table schema " + (schema ? schema->dump() : std::string("missing"))
            + ", this build reads " + number(kSchema));
    }

    ArtTable table;
    const Json &grid = field(jsonMember(top, "grid"), "grid", Need::integer);
    // A grid must have cells; the signature sizes below are counted in 64 bits.
    if (!grid.is_number_integer() || grid.get<qint64>() < 1 || grid.get<qint64>() > 4096)
        throw ArtFormatError("art table grid " + grid.dump() + " is not a size from 1 to 4096");
    // The range check above ensures that the value fits an int.
    table.grid = grid.get<int>();

    const Json &box = field(jsonMember(top, "box"), "box", Need::list);
    if (box.size() != 4 || !std::all_of(box.begin(), box.end(), [](const Json &v) { return v.is_number(); }))
        throw ArtFormatError("art table field \"box\" needs four numbers");

    const Json &codes = field(jsonMember(top, "codes"), "codes", Need::object);
    table.game = QString::fromStdString(field(jsonMember(top, "game"), "game", Need::string).get<std::string>());

    // One byte per cell: a grid of 32 needs 1024 bytes.
    const qint64 sigBytes = static_cast<qint64>(table.grid) * table.grid;
    // Json is the ordered variant, so this loop sees the codes in file order and table.codes keeps
    // it.
    for (auto it = codes.begin(); it != codes.end(); ++it) {
        const std::string path = "codes." + it.key();
        const Json &entry = field(&it.value(), path, Need::object);
        const Json &arts = field(jsonMember(entry, "arts"), path + ".arts", Need::list);
        CodeArts code;
        for (const Json &artValue : arts) {
            const Json &artList = field(&artValue, path + ".arts", Need::list);
            Art art;
            for (const Json &sigValue : artList) {
                const Json &stored = field(&sigValue, path + ".arts", Need::object);
                const std::string sigText
                    = field(jsonMember(stored, "sig"), path + ".sig", Need::string).get<std::string>();
                // Without the abort option Qt skips characters outside the alphabet, and damaged
                // text could still yield bytes.
                const auto decoded = QByteArray::fromBase64Encoding(
                    QByteArray::fromStdString(sigText), QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded)
                    throw ArtFormatError(path + ".sig: not Base64");
                if (decoded.decoded.size() != sigBytes) {
                    throw ArtFormatError(path + ".sig: a " + number(table.grid) + " x " + number(table.grid)
                        + " signature is " + number(sigBytes) + " bytes, got " + number(decoded.decoded.size()));
                }
                StoredSig sig;
                sig.sig = decoded.decoded;
                sig.id = QString::fromStdString(
                    field(jsonMember(stored, "id"), path + ".id", Need::string).get<std::string>());
                art.sigs.append(std::move(sig));
            }
            code.arts.append(std::move(art));
        }
        code.ask = field(jsonMember(entry, "ask"), path + ".ask", Need::boolean).get<bool>();
        table.codes.append({QString::fromStdString(it.key()), std::move(code)});
    }

    // The four elements were checked to be numbers above, so the conversion can't throw.
    for (size_t i = 0; i < 4; ++i)
        table.box[i] = box[i].get<double>();
    table.oneArt = field(jsonMember(top, "oneArt"), "oneArt", Need::number).get<double>();
    table.twoArts = field(jsonMember(top, "twoArts"), "twoArts", Need::number).get<double>();
    return table;
}

// Members are written in the order they are assigned here, so moving an assignment changes the
// text of the file.
QString ArtTable::toJson() const
{
    Json out = Json::object();
    out["schema"] = kSchema;
    out["game"] = game.toStdString();
    out["grid"] = grid;
    Json boxJson = Json::array();
    for (double v : box)
        boxJson.push_back(v);
    out["box"] = boxJson;
    out["oneArt"] = oneArt;
    out["twoArts"] = twoArts;
    // Sorts pointers, which spares copying the signatures. Two tables that differ only in the
    // order of distinct codes give the same text.
    std::map<QString, const CodeArts *> sorted;
    for (const auto &entry : codes)
        sorted[entry.first] = &entry.second;
    Json codesJson = Json::object();
    for (const auto &[code, arts] : sorted) {
        Json entry = Json::object();
        entry["ask"] = arts->ask;
        Json artsJson = Json::array();
        for (const Art &art : arts->arts) {
            Json artJson = Json::array();
            for (const StoredSig &s : art.sigs) {
                Json sigJson = Json::object();
                sigJson["id"] = s.id.toStdString();
                sigJson["sig"] = s.sig.toBase64().toStdString();
                artJson.push_back(std::move(sigJson));
            }
            artsJson.push_back(std::move(artJson));
        }
        entry["arts"] = std::move(artsJson);
        codesJson[code.toStdString()] = std::move(entry);
    }
    out["codes"] = std::move(codesJson);
    return QString::fromStdString(out.dump());
}

namespace art_prints {

VariantSig decodeSig(const QByteArray &bytes, int width, int height)
{
    const qint64 cells = static_cast<qint64>(width) * height;
    // The signs need their own test: -2 x -2 makes 4 cells and would match four bytes.
    if (width < 1 || height < 1 || bytes.size() != cells) {
        throw ArtFormatError("a " + number(width) + " x " + number(height) + " signature is " + number(cells)
            + " bytes, got " + number(bytes.size()));
    }
    VariantSig sig;
    sig.width = width;
    sig.height = height;
    sig.luma.reserve(static_cast<size_t>(cells));
    // A plain char may be signed, so the byte goes through unsigned char first: 0xff becomes 255 -
    // 128 = 127 on every platform.
    for (const char byte : bytes)
        sig.luma.push_back(static_cast<float>(static_cast<int>(static_cast<unsigned char>(byte)) - 128));
    variant_vision::normalizeLuma(sig.luma);
    return sig;
}

ArtMode parseArtMode(const QString &text)
{
    const QString mode = text.trimmed().toLower();
    if (mode == QLatin1String("watch"))
        return ArtMode::watch;
    if (mode == QLatin1String("narrow"))
        return ArtMode::narrow;
    return ArtMode::off;
}

QString artModeText(ArtMode mode)
{
    switch (mode) {
    case ArtMode::off:
        return QStringLiteral("ArtMode.off");
    case ArtMode::watch:
        return QStringLiteral("ArtMode.watch");
    case ArtMode::narrow:
        return QStringLiteral("ArtMode.narrow");
    }
    return QStringLiteral("ArtMode.off");
}

// The extern declaration in the header gives this const external linkage. It is set during static
// initialisation, so static initialisers in other source files must not rely on its value.
const ArtMode kArtMode = parseArtMode(QStringLiteral(TANDREL_ART_CHECK));

QByteArray encodeLook(const std::vector<float> &cellMeans)
{
    // Starts out as the flat look, so the early returns below already hold the right answer for
    // empty and for even input.
    QByteArray out(static_cast<qsizetype>(cellMeans.size()), char(128));
    if (cellMeans.empty())
        return out;
    double mean = 0;
    for (float v : cellMeans)
        mean += v;
    mean /= static_cast<double>(cellMeans.size());
    double largest = 0;
    for (float v : cellMeans)
        largest = std::max(largest, std::abs(v - mean));
    // When all cells are equal there is nothing to scale by, and going on would divide by zero.
    if (largest <= 0)
        return out;
    for (size_t i = 0; i < cellMeans.size(); ++i) {
        // For cells 10, 20, 30, 20 the mean is 20 and the largest distance 10, so they scale to
        // -127, 0, 127, 0 and are stored as 1, 128, 255, 128. Byte 0 is never written.
        const long scaled = std::lround((cellMeans[i] - mean) / largest * 127.0);
        out[static_cast<qsizetype>(i)]
            = static_cast<char>(static_cast<unsigned char>(std::clamp(scaled + 128, 1L, 255L)));
    }
    return out;
}

std::vector<float> lookCells(const QImage &image, int x, int y, int w, int h, int grid)
{
    std::vector<float> cells;
    if (grid < 1)
        return cells;
    // Sized before the image is checked, so a null image or an empty window still gives a full
    // grid of zeros; only a grid below 1 gives no cells.
    cells.assign(static_cast<size_t>(grid) * static_cast<size_t>(grid), 0.0F);
    if (image.isNull() || w < 1 || h < 1)
        return cells;
    const QImage grey
        = image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    const int maxX = grey.width() - 1;
    const int maxY = grey.height() - 1;
    for (int i = 0; i < grid; ++i) {
        for (int j = 0; j < grid; ++j) {
            double sum = 0;
            for (int a = 0; a < 4; ++a) {
                // Samples sit at 1/8, 3/8, 5/8 and 7/8 of the cell. With y 0, h 128 and grid 32,
                // the first sample of cell row 1 is at 4.5, which is pixel row 4. Clamping repeats
                // the edge pixels where the window reaches past the image.
                const int yy = std::clamp(static_cast<int>(y + (i + (a + 0.5) / 4.0) * h / grid), 0, maxY);
                const uchar *line = grey.constScanLine(yy);
                for (int b = 0; b < 4; ++b) {
                    const int xx = std::clamp(static_cast<int>(x + (j + (b + 0.5) / 4.0) * w / grid), 0, maxX);
                    sum += line[xx];
                }
            }
            // Cells are stored row by row, and 16 is the number of samples in a cell.
            cells[static_cast<size_t>(i) * grid + j] = static_cast<float>(sum / 16.0);
        }
    }
    return cells;
}

// Either the table is set or the error has text. Only ArtFormatError is caught; other exceptions,
// such as running out of memory, pass through to the caller.
ArtTableLoad loadTable(const QString &path)
{
    ArtTableLoad load;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        load.error = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString();
        return load;
    }
    try {
        load.table = ArtTable::parse(QString::fromUtf8(file.readAll()));
    } catch (const ArtFormatError &e) {
        load.error = QString::fromStdString(e.what());
    }
    return load;
}

}  // namespace art_prints

}  // namespace tandrel
