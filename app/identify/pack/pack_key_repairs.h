// Small key tests and repairs of read preparation: the Japanese key shape, the Riftbound key whose
// trailing letter the pack lacks, and a Pokemon set code read with one letter too many.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tandrel {

class JsonMap;

namespace pack_key_repairs {

// Letters before the last "/" (not the first character) and only digits after it.
bool jpPackClaims(const QString &key);

// Riftbound only: "SET/012a" without its one lower-case trailing letter, when the pack holds rows
// under the shorter key.
std::optional<QString> bareNumberTwin(const QString &game, const QString &key, const JsonMap &pack);

// A four-letter set code that is one known three-letter code with one letter too many, confirmed by a
// row root shared with the frame's number pair read.
std::optional<QString> repairExtraCodeLetter(
    const QString &key, const QString &ocrText, const std::shared_ptr<const JsonMap> &pack);

// The Pokemon set codes the repair accepts: those of the loaded Pokemon pack, or else the codes of
// the given map's keys (worked out once per map object and held without keeping the map alive).
QStringList pokemonSetCodesFor(const std::shared_ptr<const JsonMap> &pack);

// The first two ":"-parts of the row id (value 5) of each row under the key, empty roots dropped.
QStringList rowRootsOf(const JsonMap &pack, const QString &key);

}  // namespace pack_key_repairs
}  // namespace tandrel
