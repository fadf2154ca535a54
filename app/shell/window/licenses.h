// The shipped licence notices: reading them from the asset bundle, the index of the Google libraries'
// notices, the 40-line blocks a long notice is shown in, and the licence list of the toolkit page.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel {

namespace licenses {

// Reads an asset such as "assets/legal/ocr_notices.txt" off the UI thread, without keeping it;
// none when it is missing or unreadable.
using AssetReader = std::function<QCoro::Task<std::optional<QByteArray>>(QString path)>;
// The asset beside the program, else in its parent folder (a build tree).
AssetReader bundleReader();

inline constexpr int kLinesPerBlock = 40;
// The text cut at its line breaks ("\n", a "\r" before it dropped with it) into blocks of 40 lines,
// the last one shorter; an empty text is one empty block.
QStringList chunks(const QString &text);

// The sentence a notices page shows in place of a text that could not be read.
QString loadFailure();

}  // namespace licenses

struct MlKitNotice {
    QString name;
    qint64 start = 0;  // byte offset in the notices text
    qint64 length = 0;  // byte length
    bool operator==(const MlKitNotice &) const = default;
};

struct MlKitNotices {
    std::vector<MlKitNotice> libraries;
    QStringList artifacts;

    static inline const QString kIndexAsset = QStringLiteral("assets/legal/mlkit_third_party_licenses.json");
    static inline const QString kTextAsset = QStringLiteral("assets/legal/mlkit_third_party_licenses.txt");

    // The index: an object with "libraries" (objects with a text "name" and whole numbers "start" and
    // "length") and "artifacts" (texts; missing counts as empty). None for any other shape.
    static std::optional<MlKitNotices> parse(const QByteArray &json);
    static QCoro::Task<std::optional<MlKitNotices>> load(licenses::AssetReader read);
    // One notice's bytes out of the whole notices text, decoded as strict UTF-8; none when the range
    // lies outside the text or the bytes are not UTF-8.
    static std::optional<QString> slice(const QByteArray &all, const MlKitNotice &notice);
    static QCoro::Task<std::optional<QString>> text(licenses::AssetReader read, MlKitNotice notice);
};

// One entry of the toolkit's licence list: the packages it covers and their notice.
struct LicenseEntry {
    QStringList packages;
    QString notice;
};

// The licences listed on the toolkit's licence page, in the order they were added.
class LicenseRegistry {
public:
    static void add(LicenseEntry entry);
    static std::vector<LicenseEntry> entries();
    // The packages named by the entries, each once, in order of first appearance.
    static QStringList packages();
    // Forgets every entry and the barcode decoder's registration (tests).
    static void resetForTest();
};

// Adds the barcode decoder's notices to the registry; nothing after the first call of a run.
void registerZxingNotice();
// Adds the toolkit's own notice once per run.
void registerToolkitNotice();

}  // namespace tandrel
