// Writes the licence notices the program ships into assets/legal/ from the packages it is built from:
// the card reader models' package, ONNX Runtime's licence and third-party notices, and the system's
// copy of the Apache-2.0 text. The Google-authored entries of ONNX Runtime's notices become their
// own text with a byte-offset index, so one notice can be read from its range alone.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "gather_notices: cannot read %s\n", qPrintable(path));
        return std::nullopt;
    }
    return file.readAll();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    // Written beside and renamed, so an interrupted build never leaves half a notice behind.
    const QString tmp = path + u".tmp"_s;
    QFile file(tmp);
    // Opened without the Text flag, so line ends are not translated; a translation would shift the
    // byte offsets kept in the index. The flush is tested because a buffered write can fail only
    // when it reaches the disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "gather_notices: cannot write %s\n", qPrintable(tmp));
        return false;
    }
    file.close();
    // QFile::rename refuses to replace an existing file, so the old one has to go first. The
    // temporary file is closed by then, as some platforms will not rename an open file.
    QFile::remove(path);
    if (!QFile::rename(tmp, path)) {
        std::fprintf(stderr, "gather_notices: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Start and length count bytes in the notices as read, not characters, and begin after the entry's
// leading blank lines.
struct Entry {
    std::string name;
    qsizetype start;
    qsizetype length;
};

// ONNX Runtime's notices are entries parted by a line of five underscores (its line ends may be
// CRLF); each entry's first non-empty line names its project.
std::vector<Entry> googleEntries(const QByteArray &notices)
{
    static const QRegularExpression google(u"Copyright[^\\n]*Google (Inc|LLC)"_s);
    std::vector<Entry> out;
    std::vector<qsizetype> bounds;  // the start of each entry, and one past the end of the last
    qsizetype line = 0;
    bool sawSeparator = false;
    while (line < notices.size()) {
        qsizetype eol = notices.indexOf('\n', line);
        const qsizetype next = eol < 0 ? notices.size() : eol + 1;
        // The line is taken without its newline, and the last one may have none. Dropping the
        // carriage return as well lets the comparison below work for both kinds of line end.
        QByteArray content = notices.mid(line, (eol < 0 ? notices.size() : eol) - line);
        if (content.endsWith('\r')) {
            content.chop(1);
        }
        if (content == "_____") {
            // A separator closes the entry before it and opens the next; the first one only opens,
            // so text above it belongs to no entry. For "intro\n_____\nA\n_____\nB\n" the bounds
            // become 12, 14, 20 and 22, which makes the entries [12, 14) and [20, 22).
            if (sawSeparator) {
                bounds.push_back(line);
            }
            bounds.push_back(next);
            sawSeparator = true;
        }
        line = next;
    }
    // Closes the last entry and keeps the number of bounds even, as the loop below takes them in
    // pairs. Without a separator the list stays empty and so does the result.
    if (sawSeparator) {
        bounds.push_back(notices.size());
    }
    for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) {
        const qsizetype start = bounds[i];
        const qsizetype end = bounds[i + 1];
        const QByteArray body = notices.mid(start, end - start);
        if (!google.match(QString::fromUtf8(body)).hasMatch()) {
            continue;
        }
        qsizetype skip = 0;
        while (skip < body.size() && (body[skip] == '\n' || body[skip] == '\r')) {
            ++skip;
        }
        const qsizetype lineEnd = body.indexOf('\n', skip);
        // Trimming also removes the carriage return of a CRLF line. Going through QString replaces
        // invalid UTF-8, on which the JSON dump in main would throw.
        const QString name = QString::fromUtf8(body.mid(skip, (lineEnd < 0 ? body.size() : lineEnd) - skip)).trimmed();
        if (!name.isEmpty()) {
            // Start moves forward by the skipped bytes and length shrinks by as many, so the end
            // stays put: bounds 100 and 400 with 2 skipped give start 102 and length 298.
            out.push_back({name.toStdString(), start + skip, end - start - skip});
        }
    }
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    static const char usage[]
        = "usage: gather_notices <ort package folder> <ocr models package folder> <Apache-2.0 text> "
          "<artifact names, comma-separated> <output folder>\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 6) {
        std::fputs(usage, stderr);
        return 2;
    }
    const QString ortDir = QString::fromLocal8Bit(argv[1]);
    const QString modelsDir = QString::fromLocal8Bit(argv[2]);
    const QString apachePath = QString::fromLocal8Bit(argv[3]);
    const QStringList artifacts = QString::fromLocal8Bit(argv[4]).split(u',', Qt::SkipEmptyParts);
    const QString outDir = QString::fromLocal8Bit(argv[5]);

    // The five files are all read before the test, so one run reports every file that is missing.
    const auto ortNotices = readAll(ortDir + u"/ThirdPartyNotices.txt"_s);
    const auto ortLicense = readAll(ortDir + u"/LICENSE"_s);
    const auto ortPackage = readAll(ortDir + u"/package.json"_s);
    const auto modelsPackage = readAll(modelsDir + u"/package.json"_s);
    const auto apache = readAll(apachePath);
    if (!ortNotices || !ortLicense || !ortPackage || !modelsPackage || !apache) {
        return 1;
    }
    nlohmann::json models;
    nlohmann::json ort;
    try {
        models = nlohmann::json::parse(modelsPackage->toStdString());
        ort = nlohmann::json::parse(ortPackage->toStdString());
    } catch (const nlohmann::json::exception &e) {
        std::fprintf(stderr, "gather_notices: a package.json does not read: %s\n", e.what());
        return 1;
    }
    const auto field = [](const nlohmann::json &j, const char *key) {
        // A key that is missing or holds something other than a string gives "unknown", so the
        // notice is still written.
        return j.is_object() && j.contains(key) && j[key].is_string()
            ? QByteArray::fromStdString(j[key].get<std::string>())
            : QByteArray("unknown");
    };
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "gather_notices: cannot make %s\n", qPrintable(outDir));
        return 1;
    }

    const QByteArray rule(72, '-');
    QByteArray ocr;
    ocr += "Card reader models\n" + rule + "\n";
    ocr += "The text detector and recogniser are PaddleOCR PP-OCR models by the PaddlePaddle Authors,\n"
           "published under the Apache License 2.0 (full text at the end of this notice), and shipped\n"
           "here as converted to ONNX by the package "
        + field(models, "name") + " " + field(models, "version") + " (licence: " + field(models, "license") + ").\n\n";
    ocr += "ONNX Runtime (package " + field(ort, "name") + " " + field(ort, "version") + ")\n" + rule + "\n";
    ocr += *ortLicense;
    // A licence text without a final newline would otherwise run into the sentence that follows.
    if (!ocr.endsWith('\n')) {
        ocr += '\n';
    }
    ocr += "\nThe code compiled into ONNX Runtime has its own notices, listed on their own page.\n\n";
    ocr += "Apache License 2.0\n" + rule + "\n";
    ocr += "The card reader models and the barcode decoder (zxing-cpp) are licensed under this text.\n\n";
    ocr += *apache;

    const std::vector<Entry> entries = googleEntries(*ortNotices);
    if (entries.empty()) {
        std::fprintf(stderr, "gather_notices: no Google-authored entries in ONNX Runtime's notices\n");
        return 1;
    }
    QByteArray google;
    nlohmann::ordered_json index;
    index["libraries"] = nlohmann::ordered_json::array();
    for (const Entry &entry : entries) {
        // Taken before the append, so it is the entry's offset in the joined text, not in the
        // source notices. Entries of 300 and 120 bytes start at 0 and 300.
        const qsizetype start = google.size();
        google += ortNotices->mid(entry.start, entry.length);
        index["libraries"].push_back({{"name", entry.name}, {"start", start}, {"length", entry.length}});
    }
    index["artifacts"] = nlohmann::ordered_json::array();
    for (const QString &artifact : artifacts) {
        index["artifacts"].push_back(artifact.trimmed().toStdString());
    }

    // The chain stops at the first failure, and files already written stay. The index comes last,
    // so it is replaced only after the text its offsets point into.
    const bool ok = writeAll(outDir + u"/ocr_notices.txt"_s, ocr)
        && writeAll(outDir + u"/ort_third_party_notices.txt"_s, *ortNotices)
        && writeAll(outDir + u"/mlkit_third_party_licenses.txt"_s, google)
        && writeAll(outDir + u"/mlkit_third_party_licenses.json"_s, QByteArray::fromStdString(index.dump(2) + "\n"));
    return ok ? 0 : 1;
}
