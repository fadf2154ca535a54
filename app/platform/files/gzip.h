// Whole-buffer gzip: the program's compressed files (deflate level 6, memory level 8, window 15, a
// standard gzip header) and their reading back.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tandrel::gzip {

// True when `head` starts with the gzip magic 0x1F 0x8B.
bool hasMagic(QByteArrayView head);

// The gzip stream of `bytes`; none (and `error` filled) when zlib fails.
std::optional<QByteArray> compress(QByteArrayView bytes, QString *error = nullptr);

// The bytes of a gzip stream (concatenated members included); none with `error` filled for what is not
// gzip, is damaged or ends early. `limit` bounds the decompressed size.
std::optional<QByteArray> decompress(QByteArrayView bytes, QString *error = nullptr, qint64 limit = qint64(1) << 32);

}  // namespace tandrel::gzip
