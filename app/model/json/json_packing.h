// Packing large JSON tables on a short-lived worker, so that only four arrays per table reach the caller.
#pragma once

#include "app/model/json/packed_json_map.h"
#include "app/model/json/packed_map_view.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tandrel::json_packing {

// Told the reason when a packing fails, so that the caller can log its own one line.
using ErrorSink = std::function<void(const QString &error)>;

// A document's packed field and the document without that field.
struct PackedField {
    PackedJsonMap field;
    ordered_json rest;
};

// On a worker ("json-pack"): reads `file` as UTF-8 JSON, which must be an object, takes `field` out
// of it and packs the field's value when it is an object (the shared empty map when it is absent or
// anything else). None when the file cannot be read or is not a JSON object; `onError` then gets
// the reason once.
QCoro::Task<std::optional<PackedField>> readPackedJsonField(QString file, QString field, ErrorSink onError = {});

// On a worker ("index-read"): decodes `text`, which must be a JSON object, and packs it as card
// tables without an ids map. None (and `onError` once) for text that is not a JSON object.
QCoro::Task<std::optional<PackedCards>> packJsonTextOffThread(QString text, ErrorSink onError = {});

}  // namespace tandrel::json_packing
