// Bytes from the kernel's cryptographically secure source.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tandrel::secure_random {

// `count` bytes from getrandom(2), interrupted and short reads taken up again; none with `error`
// filled when the kernel refuses.
std::optional<QByteArray> bytes(qsizetype count, QString *error = nullptr);

}  // namespace tandrel::secure_random
