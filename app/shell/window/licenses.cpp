// The shipped licence notices: assets, the Google libraries' index, blocks and the licence registry.
#include "app/shell/window/licenses.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace licenses {

namespace {

// The first candidate that opens settles the answer: a read error there gives none and the second
// place is not tried. With the program in /opt/t/bin, the path "assets/a.txt" is looked for as
// /opt/t/bin/assets/a.txt, then as /opt/t/bin/../assets/a.txt.
std::optional<QByteArray> readBeside(const QString &path)
{
    const QString base = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {base + u'/' + path, base + u"/../"_s + path}) {
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            // readAll() has no failure result of its own, so only the file's error state tells a
            // read that broke off from a complete one.
            if (file.error() != QFileDevice::NoError) {
                return std::nullopt;
            }
            // An empty file counts as found: the caller gets a present, non-null array of length
            // 0, not none.
            return bytes.isNull() ? QByteArray("") : bytes;
        }
    }
    return std::nullopt;
}

}  // namespace

AssetReader bundleReader()
{
    // The lambda captures nothing and takes the path by value, so the path lives in the
    // coroutine's frame and the task does not depend on the lambda or the caller's string staying
    // alive.
    return [](QString path) -> QCoro::Task<std::optional<QByteArray>> {
        // The file is read on a pool thread while the coroutine is suspended. The pool's job holds
        // its own copy of the path.
        QFuture<std::optional<QByteArray>> reading = QtConcurrent::run([path] { return readBeside(path); });
        co_return co_await reading;
    };
}

QStringList chunks(const QString &text)
{
    // split() keeps empty parts, so blank lines survive, an empty text gives one empty line, and a
    // text ending in "\n" gets an empty last line.
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
    }
    QStringList blocks;
    // mid() stops at the end of the list, so the last step needs no special case: 85 lines give
    // blocks starting at 0, 40 and 80, with 40, 40 and 5 lines. The "\n" between two blocks is in
    // neither of them.
    for (qsizetype i = 0; i < lines.size(); i += kLinesPerBlock) {
        blocks.append(lines.mid(i, kLinesPerBlock).join(u'\n'));
    }
    return blocks;
}

QString loadFailure()
{
    return u"The license notices could not be loaded from this build. Please report it - the app is meant to ship them."_s;
}

}  // namespace licenses

// All or nothing: a single malformed entry rejects the whole index, so a page never shows a
// shortened list as if it were complete.
std::optional<MlKitNotices> MlKitNotices::parse(const QByteArray &json)
{
    // With exceptions switched off, broken JSON comes back as a discarded value, which fails the
    // is_object() test below like any other wrong shape.
    const nlohmann::ordered_json doc
        = nlohmann::ordered_json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    // The contains() test has to come before the lookup: operator[] on a const object requires
    // that the key exists. The entry checks below keep the same order.
    if (!doc.is_object() || !doc.contains("libraries") || !doc["libraries"].is_array()) {
        return std::nullopt;
    }
    MlKitNotices out;
    for (const auto &entry : doc["libraries"]) {
        // Only types are checked here. A negative start or length passes and is turned down later
        // by slice(), which knows the size of the text.
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() || !entry.contains("start")
            || !entry["start"].is_number_integer() || !entry.contains("length")
            || !entry["length"].is_number_integer()) {
            return std::nullopt;
        }
        out.libraries.push_back({QString::fromStdString(entry["name"].get<std::string>()), entry["start"].get<qint64>(),
            entry["length"].get<qint64>()});
    }
    // A missing "artifacts" leaves the list empty, but one that is present and not an array, null
    // included, rejects the index.
    if (doc.contains("artifacts")) {
        if (!doc["artifacts"].is_array()) {
            return std::nullopt;
        }
        for (const auto &artifact : doc["artifacts"]) {
            if (!artifact.is_string()) {
                return std::nullopt;
            }
            out.artifacts.append(QString::fromStdString(artifact.get<std::string>()));
        }
    }
    return out;
}

// The reader is taken by value so that it lives in this coroutine's frame until its task is done.
// A missing asset and a malformed index both end as none.
QCoro::Task<std::optional<MlKitNotices>> MlKitNotices::load(licenses::AssetReader read)
{
    QCoro::Task<std::optional<QByteArray>> reading = read(kIndexAsset);
    const std::optional<QByteArray> bytes = co_await reading;
    if (!bytes) {
        co_return std::nullopt;
    }
    co_return parse(*bytes);
}

std::optional<QString> MlKitNotices::slice(const QByteArray &all, const MlKitNotice &notice)
{
    // The order keeps the arithmetic in range: start is known to lie within 0..size before it is
    // subtracted, whereas start + length could overflow. For 100 bytes, start 90 with length 10
    // passes, length 11 fails, and start 100 with length 0 is a valid empty notice.
    if (notice.start < 0 || notice.length < 0 || notice.start > all.size()
        || notice.length > all.size() - notice.start) {
        return std::nullopt;
    }
    // Stateless makes a character cut off at the end of the range an error; a stateful decoder
    // would hold its bytes back for a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoding happens in the conversion to QString, so hasError() means something only after
    // this line.
    QString text = decoder.decode(QByteArrayView(all).sliced(notice.start, notice.length));
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// Each call reads the whole notices text again and keeps just the slice.
QCoro::Task<std::optional<QString>> MlKitNotices::text(licenses::AssetReader read, MlKitNotice notice)
{
    QCoro::Task<std::optional<QByteArray>> reading = read(kTextAsset);
    const std::optional<QByteArray> bytes = co_await reading;
    if (!bytes) {
        co_return std::nullopt;
    }
    co_return slice(*bytes, notice);
}

namespace {

// Guards the entries and both flags below. It is not recursive, so no function may call another
// one that locks while holding it.
std::mutex gRegistryLock;
std::vector<LicenseEntry> gEntries;
bool gZxingRegistered = false;
bool gToolkitRegistered = false;

// Points the reader to "Card reader models", the title of a row in LicensesScreen; rename the two
// together.
const char kApacheNotice[]
    = "Licensed under the Apache License, Version 2.0 (the \"License\"); you may not use this file except in\n"
      "compliance with the License. The full text of the License is reproduced under \"Card reader models\"\n"
      "in these open-source licenses.\n"
      "\n"
      "Unless required by applicable law or agreed to in writing, software distributed under the License is\n"
      "distributed on an \"AS IS\" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or\n"
      "implied. See the License for the specific language governing permissions and limitations under the\n"
      "License.";

// Whether a notice marked by `registered` is registered for the first time; marks it.
bool firstRegistration(bool &registered)
{
    // Test and mark share one lock, so of two simultaneous callers only one gets true. The lock is
    // released on return, before the caller's add() takes it again.
    const std::lock_guard lock(gRegistryLock);
    return !std::exchange(registered, true);
}

}  // namespace

void LicenseRegistry::add(LicenseEntry entry)
{
    const std::lock_guard lock(gRegistryLock);
    gEntries.push_back(std::move(entry));
}

// Returns a copy, so callers walk the list without the lock and later additions do not disturb
// them.
std::vector<LicenseEntry> LicenseRegistry::entries()
{
    const std::lock_guard lock(gRegistryLock);
    return gEntries;
}

QStringList LicenseRegistry::packages()
{
    // No lock here: entries() takes it, and holding it already would deadlock.
    QStringList out;
    for (const LicenseEntry &entry : entries()) {
        for (const QString &package : entry.packages) {
            if (!out.contains(package)) {
                out.append(package);
            }
        }
    }
    return out;
}

void LicenseRegistry::resetForTest()
{
    const std::lock_guard lock(gRegistryLock);
    gEntries.clear();
    // The flags go with the entries; left set, they would make the register functions return early
    // and the list stay empty.
    gZxingRegistered = false;
    gToolkitRegistered = false;
}

void registerZxingNotice()
{
    if (!firstRegistration(gZxingRegistered)) {
        return;
    }
    // The decoder as the system's package ships it: its own code, the text codecs it took from the
    // toolkit, and the writer code that came from Barcode4J.
    LicenseRegistry::add({{u"zxing-cpp"_s},
        u"Copyright 2007-2016 ZXing authors\n"
        u"Copyright 2016-2022 Nu-book Inc.\n"
        u"Copyright 2017-2022 Axel Waggershauser\n"
        u"Copyright 2016 Huy Cuong Nguyen\n"
        u"Copyright 2006 Jeremias Maerki\n"
        u"\n"_s
            + QString::fromUtf8(kApacheNotice)});
    LicenseRegistry::add({{u"zxing-cpp text codecs"_s},
        u"Copyright (C) 2015 The Qt Company Ltd.\n"
        u"\n"
        u"The Big5, GB, JP and KR text codecs of zxing-cpp come from Qt and are licensed under the GNU Lesser\n"
        u"General Public License version 2.1 or version 3, each with the Qt LGPL Exception version 1.1.\n"
        u"\n"
        u"This library is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without\n"
        u"even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU\n"
        u"Lesser General Public License for more details."_s});
    LicenseRegistry::add({{u"Barcode4J"_s},
        u"Copyright 2002-2010 Jeremias M\u00e4rki\n"
        u"Copyright 2005-2006 Dietmar B\u00fcrkle\n"
        u"\n"
        u"Portions of this software were contributed under section 5 of the Apache License.\n"
        u"\n"_s
            + QString::fromUtf8(kApacheNotice)});
}

void registerToolkitNotice()
{
    if (!firstRegistration(gToolkitRegistered)) {
        return;
    }
    // qVersion() is the version of the Qt library loaded at run time, which can differ from the
    // one compiled against.
    LicenseRegistry::add({{u"Qt"_s},
        u"Qt %1\n"
        u"Copyright (C) The Qt Company Ltd. and other contributors.\n"
        u"\n"
        u"Qt is used under the GNU Lesser General Public License version 3, as published by the Free\n"
        u"Software Foundation. Its libraries are linked dynamically and can be replaced by the user.\n"
        u"\n"
        u"Qt is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the\n"
        u"implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE."_s.arg(
            QString::fromLatin1(qVersion()))});
}

}  // namespace tandrel
