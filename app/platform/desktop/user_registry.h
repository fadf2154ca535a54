// The per-user key-value store that stands in for the current user's registry: binary values under
// named keys ("Software\Tandrel" / "WindowPlacement"), kept in one text file of the user's config folder.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tandrel::user_registry {

// "<config folder>/tandrel/registry" (XDG_CONFIG_HOME is honoured).
QString storePath();

// The value's bytes; none when the store, the key or the value is missing or damaged.
std::optional<QByteArray> readBinary(const QString &key, const QString &value);
// Writes through the atomic-write helper, creating the store and its folder; other values are kept.
// False (the store untouched) on any failure.
bool writeBinary(const QString &key, const QString &value, const QByteArray &bytes);

}  // namespace tandrel::user_registry
