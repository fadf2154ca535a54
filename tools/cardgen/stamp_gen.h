// Synthetic printing stamps on rendered Magic cards: a list mark in the bottom-left corner, a promo
// star on the art and a gold prerelease date plate, and the stamp template file cut from them. The
// marks are invented shapes and the file's provenance a placeholder: tests only, never shipped.
#pragma once

#include <nlohmann/json.hpp>

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

namespace tandrel::cardgen {

// Where each mark is drawn on the 672 x 936 reference card.
QRect stampMarkRect(const QString &kind);
// The reference-size Magic card face in colour, with the named marks ("list", "promo", "prerelease").
QImage stampedFace(const QStringList &marks);
// The template file whose templates are the marks cut from the marked face (value channel).
nlohmann::ordered_json stampTemplatesJson();
// Writes stamp_templates.json, plain.jpg (no mark) and stamped.jpg (all three) into the folder.
bool writeStampFixtures(const QString &folder, QString *error);

}  // namespace tandrel::cardgen
