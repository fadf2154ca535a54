// The game and text context one scan engine works in: the adopted Magic index and its name tables,
// the frame's text and border shade, and the trace of the current resolve.
#pragma once

#include "app/index/magic_name_indexes.h"
#include "app/model/json/packed_map_view.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

// What the lookups need of the installed Magic language packs: which languages are installed and
// whether an installed pack lists a set code.
struct MagicLangPacksView {
    std::function<bool(const QString &lang)> installed = [](const QString &) { return false; };
    std::function<bool(const QString &lang, const QString &setCode)> listsSet
        = [](const QString &, const QString &) { return false; };
};

struct ScanContext {
    QString game = QStringLiteral("mtg");
    int epoch = 0;
    QString trace;
    QString ocrText;
    std::optional<QString> borderShade;

    // Magic rows ("<set>/<cn>" -> row) and the set table; never null.
    std::shared_ptr<const JsonMap> index = std::make_shared<PackedMapView>(PackedJsonMap::empty());
    ordered_json sets = ordered_json::object();

    PackedNameIndex titleIndex = PackedNameIndex::empty();
    PackedNameIndex lookAlikeTitles = PackedNameIndex::empty();
    // Classic and modern legacy name indexes, and the classic names printed only from 2004.
    PackedNameIndex legacyNames = PackedNameIndex::empty();
    PackedNameIndex legacyPrintings = PackedNameIndex::empty();
    magic_name_indexes::LateNames legacyVocabulary;

    MagicLangPacksView langPacks;
};

}  // namespace tandrel
