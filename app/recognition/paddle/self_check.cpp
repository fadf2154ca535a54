// The accelerator-against-CPU check: comparison, verdict, cancel token and verdict files.
#include "app/recognition/paddle/self_check.h"

#include "app/model/json/json_number.h"
#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tandrel::self_check {

using namespace Qt::Literals::StringLiterals;

namespace {

// Judges whether an accelerator reads the check picture as the CPU does, and keeps that judgement
// on disk. compareSelfCheck pairs the boxes of both runs by overlap, then compares texts,
// confidences, rec-only reads and bucket reads; speed decides only when nothing differed.
// VerdictStore saves the outcome as JSON and returns it only for the same key, so a new
// application build, runtime, system or model hash makes the old record unusable.
double iou(const CheckLine &a, const CheckLine &b)
{
    const double ix = std::min(a.right, b.right) - std::max(a.left, b.left);
    const double iy = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // Boxes that merely touch have a zero side here and count as not overlapping.
    if (ix <= 0 || iy <= 0) {
        return 0;
    }
    const double inter = ix * iy;
    // The shared area is in both box areas, so it is taken off once. Two 10 by 10 boxes shifted by
    // 5 share 50, giving 50 / (100 + 100 - 50) = 0.33.
    const double uni = (a.right - a.left) * (a.bottom - a.top) + (b.right - b.left) * (b.bottom - b.top) - inter;
    return uni > 0 ? inter / uni : 0;
}

QString quoted(const std::optional<QString> &t)
{
    return t ? u"\""_s + *t + u"\""_s : u"null"_s;
}

}  // namespace

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: 10, 20, 30, 40 yields 30.
qint64 medianMs(std::vector<qint64> ms)
{
    if (ms.empty()) {
        return 0;
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

SelfCheckResult compareSelfCheck(
    const CheckRun &cpu, const CheckRun &accel, const QString &label, qint64 accelMs, qint64 cpuMs)
{
    SelfCheckResult r;
    r.cpuBoxes = static_cast<int>(cpu.lines.size());
    r.accelBoxes = static_cast<int>(accel.lines.size());
    r.cpuLines = r.cpuBoxes;
    r.cpuMs = cpuMs;
    r.accelMs = accelMs;
    // Without CPU lines there is nothing to measure against, so the outcome is "error", which
    // verdictIsFinal does not treat as settled, and not "off".
    if (cpu.lines.empty()) {
        r.verdict = u"error"_s;
        r.reason = u"the CPU read of the check crop found no lines"_s;
        return r;
    }
    QString reason;
    // Keeps the first reason only. Later mismatches change nothing here, but the comparison goes
    // on so that the counters and extremes in the result cover the whole run.
    auto fail = [&reason](const QString &why) {
        if (reason.isEmpty()) {
            reason = why;
        }
    };
    if (accel.lines.size() != cpu.lines.size()) {
        fail(u"box count %1 != %2"_s.arg(accel.lines.size()).arg(cpu.lines.size()));
    }
    // Pairing is greedy in CPU order: each CPU box takes the best accelerator box still free, and
    // a taken box is not offered again.
    std::vector<bool> taken(accel.lines.size(), false);
    std::vector<int> match(cpu.lines.size(), -1);
    bool compared = false;
    for (std::size_t i = 0; i < cpu.lines.size(); ++i) {
        int best = -1;
        // Starting below zero lets a box with no overlap at all still be paired, and then fail the
        // limit below. No partner is found only when every accelerator box is taken, which the box
        // count mismatch has already reported.
        double bestIoU = -1;
        for (std::size_t k = 0; k < accel.lines.size(); ++k) {
            if (!taken[k]) {
                const double v = iou(cpu.lines[i], accel.lines[k]);
                if (v > bestIoU) {
                    bestIoU = v;
                    best = static_cast<int>(k);
                }
            }
        }
        if (best < 0) {
            continue;
        }
        taken[static_cast<std::size_t>(best)] = true;
        match[i] = best;
        r.minIoU = compared ? std::min(r.minIoU, bestIoU) : bestIoU;
        compared = true;
        // For equal boxes 100 wide, a sideways shift of 10 gives 90 / 110 = 0.82 and passes, while
        // a shift of 12 gives 88 / 112 = 0.79 and fails.
        if (bestIoU < 0.8) {
            fail(u"box %1 IoU %2 < 0.80"_s.arg(i).arg(bestIoU, 0, 'f', 2));
        }
    }
    // Runs after all boxes are paired, so a box mismatch takes precedence over a text mismatch as
    // the reported reason.
    for (std::size_t j = 0; j < cpu.lines.size(); ++j) {
        if (match[j] < 0) {
            continue;
        }
        const CheckLine &c = cpu.lines[j];
        const CheckLine &a = accel.lines[static_cast<std::size_t>(match[j])];
        const double delta = std::abs(c.confidence - a.confidence);
        r.maxConfDelta = std::max(r.maxConfDelta, delta);
        if (c.text == a.text) {
            ++r.linesAgree;
        } else {
            // Both texts are filled in by one call after the index, so a recognised text such as
            // "%3" is shown as it is and not replaced.
            fail(u"line %1 %2 vs %3"_s.arg(j).arg(quoted(c.text), quoted(a.text)));
        }
        if (delta > 0.03) {
            fail(u"line %1 confidence %2 vs %3"_s.arg(j).arg(c.confidence, 0, 'f', 3).arg(a.confidence, 0, 'f', 3));
        }
    }
    if (cpu.recOnly.size() == accel.recOnly.size()) {
        for (std::size_t j = 0; j < cpu.recOnly.size(); ++j) {
            if (cpu.recOnly[j] != accel.recOnly[j]) {
                fail(u"rec-only line %1 %2 vs %3"_s.arg(j).arg(quoted(cpu.recOnly[j]), quoted(accel.recOnly[j])));
                // Stopping loses nothing, since only the first reason is kept and rec-only lines
                // have no counter.
                break;
            }
        }
    } else {
        fail(u"rec-only count %1 != %2"_s.arg(accel.recOnly.size()).arg(cpu.recOnly.size()));
    }
    for (const int width : {320, 480, 640, 800, 960}) {
        const auto c = cpu.buckets.find(width);
        const auto a = accel.buckets.find(width);
        const bool hasC = c != cpu.buckets.end();
        const bool hasA = a != accel.buckets.end();
        if (!hasC && !hasA) {
            continue;
        }
        // A bucket missing on one side, or with another number of entries, counts as a single
        // comparison that did not agree.
        if (!hasC || !hasA || c->second.size() != a->second.size()) {
            ++r.bucketsCompared;
            fail(u"bucket %1: line count differs"_s.arg(width));
            continue;
        }
        for (std::size_t k = 0; k < c->second.size(); ++k) {
            // Absent on both sides means the width was too narrow for that rectangle, so it is
            // left out of the counts. Absent on one side only is a mismatch, shown as null.
            if (!c->second[k] && !a->second[k]) {
                continue;
            }
            ++r.bucketsCompared;
            if (c->second[k] == a->second[k]) {
                ++r.bucketsAgree;
            } else {
                fail(u"bucket %1 line %2 %3 vs %4"_s.arg(width).arg(k).arg(quoted(c->second[k]), quoted(a->second[k])));
            }
        }
    }
    if (!reason.isEmpty()) {
        r.verdict = u"off"_s;
        // Reached only when every comparison agreed. An untimed check passes 0 for both times and
        // skips this test. With a CPU time of 100 ms, 110 ms still gives "on" and 120 ms gives
        // "no-gain".
        r.reason = reason;
    } else if (cpuMs > 0 && static_cast<double>(accelMs) > static_cast<double>(cpuMs) * 1.15) {
        r.verdict = u"no-gain"_s;
        r.reason = u"%1 %2ms is more than 15% slower than the CPU %3ms"_s.arg(label).arg(accelMs).arg(cpuMs);
    } else {
        r.verdict = u"on"_s;
        r.reason = u"agrees; %1 %2ms vs CPU %3ms"_s.arg(label).arg(accelMs).arg(cpuMs);
    }
    return r;
}

}  // namespace tandrel::self_check

namespace tandrel {

using namespace Qt::Literals::StringLiterals;

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString textAt(const Json &j, const char *key)
{
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A missing field and one that yields no integer both read as 0, so an incomplete record still
// loads.
qint64 integerAt(const Json &j, const char *key)
{
    const auto it = j.find(key);
    return it == j.end() ? 0 : json_number::integerOf<qint64>(*it, json_number::Fraction::truncate).value_or(0);
}

}  // namespace

std::optional<VerdictStore> VerdictStore::forKind(const std::optional<QString> &folder, const QString &kind)
{
    if (!folder || folder->isEmpty()) {
        return std::nullopt;
    }
    const QString name = kind == u"CoreML" ? u"coreml_verdict.json"_s : u"webgpu_verdict.json"_s;
    return VerdictStore(*folder + u'/' + name);
}

QByteArray VerdictStore::encode(const CoreMlVerdict &r)
{
    // The ordered JSON type writes the fields in the order they are set here.
    Json j;
    j["key"] = utf8(r.key);
    j["verdict"] = utf8(r.verdict);
    j["reason"] = utf8(r.reason);
    j["cpuMs"] = r.cpuMs;
    j["coreMlMs"] = r.coreMlMs;
    j["config"] = utf8(r.config);
    j["partitions"] = utf8(r.partitions);
    j["at"] = r.at;
    const std::string text = j.dump(2);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<CoreMlVerdict> VerdictStore::decode(const QByteArray &bytes, const QString &key)
{
    // The last argument turns exceptions off, so a damaged file comes back as a discarded value
    // and ends as no record.
    const Json j = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    const auto k = j.find("key");
    const auto v = j.find("verdict");
    // Only the key and the verdict are required; the other fields fall back to an empty text or 0.
    if (k == j.end() || !k->is_string() || v == j.end() || !v->is_string()) {
        return std::nullopt;
    }
    CoreMlVerdict r;
    r.key = QString::fromStdString(k->get<std::string>());
    r.verdict = QString::fromStdString(v->get<std::string>());
    static const QStringList known {u"on"_s, u"off"_s, u"no-gain"_s, u"error"_s};
    if (r.key != key || !known.contains(r.verdict)) {
        return std::nullopt;
    }
    r.reason = textAt(j, "reason");
    r.cpuMs = integerAt(j, "cpuMs");
    r.coreMlMs = integerAt(j, "coreMlMs");
    r.config = textAt(j, "config");
    r.partitions = textAt(j, "partitions");
    r.at = integerAt(j, "at");
    return r;
}

std::optional<CoreMlVerdict> VerdictStore::load(const QString &key) const
{
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return decode(file.readAll(), key);
}

void VerdictStore::save(const CoreMlVerdict &record) const
{
    QDir().mkpath(QFileInfo(_path).absolutePath());
    atomic_write::writeFile(_path, encode(record));
}

namespace self_check {

QString verdictKey(const QString &appBuild, const QString &runtimeVersion, const QString &os, const QString &modelHash)
{
    return u"%1|%2|os %3|%4"_s.arg(appBuild, runtimeVersion, os, modelHash);
}

bool verdictIsFinal(const std::optional<CoreMlVerdict> &record)
{
    return record && record->verdict != u"error";
}

QString checkLine(const SelfCheckResult &r, const QString &provider, const QString &config)
{
    const QString who = provider.isEmpty() ? u"coreml"_s : provider;
    const QString accelWord = who == u"webgpu" ? u"webgpu"_s : u"coreml"_s;
    // The two halves are formatted separately before they are joined, which is why the second
    // starts again at %1. Its free texts, config and reason, go in last and together, so percent
    // signs in them are left alone.
    return u"%1: self-check %2 boxes %3/%4 minIoU %5 lines %6/%7 buckets %8/%9"_s.arg(who, r.verdict)
               .arg(r.accelBoxes)
               .arg(r.cpuBoxes)
               .arg(r.minIoU, 0, 'f', 2)
               .arg(r.linesAgree)
               .arg(r.cpuLines)
               .arg(r.bucketsAgree)
               .arg(r.bucketsCompared)
        + u" conf maxdelta %1 cpu %2 %3 %4 config %5 (%6)"_s.arg(r.maxConfDelta, 0, 'f', 3)
              .arg(r.cpuMs)
              .arg(accelWord)
              .arg(r.accelMs)
              .arg(config, r.reason);
}

}  // namespace self_check
}  // namespace tandrel
