// Per-path fault rules of the stand-in data service: which answer to give and how to break its delivery.
#include "tools/dataservice/fault_rules.h"

#include <cstdint>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace tandrel::dataservice {

namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 kMaxDelayMs = 10 * 60 * 1000;

bool intField(const Json &rule, const char *key, qint64 min, qint64 max, qint64 *out, QString *error)
{
    const Json &value = rule.at(key);
    bool ok = value.is_number_integer();
    qint64 n = 0;
    if (ok && value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // Compared before the cast, because a large unsigned value would wrap:
        // 18446744073709551615 turns into -1, which "stall_ms" would take as a hold without end.
        // The cast of max relies on max not being negative.
        ok = u <= static_cast<std::uint64_t>(max);
        n = static_cast<qint64>(u);
    } else if (ok) {
        n = value.get<std::int64_t>();
    }
    if (!ok || n < min || n > max) {
        *error = u"\"%1\" must be an integer from %2 to %3"_s.arg(QLatin1String(key)).arg(min).arg(max);
        return false;
    }
    *out = n;
    return true;
}

// Accepts ASCII letters, digits, "-" and "_" and refuses an empty name. This keeps colons, spaces
// and line breaks out of header names, and readTarget applies the same test to "method".
bool isHeaderName(const std::string &s)
{
    if (s.empty()) {
        return false;
    }
    for (const char c : s) {
        const bool ok
            = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Runs as the first step, so a misspelt "delay" is refused rather than skipped. The unnamed
// parameter is there to fit the Step signature. A new key has to be added to this list as well as
// to the step that reads it.
bool onlyKnownKeys(const Json &rule, FaultRule &, QString *error)
{
    static const QList<QByteArray> known = {"path", "prefix", "method", "status", "body", "content_type", "headers",
        "delay_ms", "stall_ms", "no_content_length", "cut_body_at", "times"};
    for (auto it = rule.begin(); it != rule.end(); ++it) {
        if (!known.contains(QByteArray::fromStdString(it.key()))) {
            *error = u"unknown key \"%1\""_s.arg(QString::fromStdString(it.key()));
            return false;
        }
    }
    return true;
}

// Which requests the rule answers: "path", "prefix" and "method".
bool readTarget(const Json &rule, FaultRule &out, QString *error)
{
    // The order of the tests matters: operator[] on a const object needs the key to exist, and
    // get<std::string>() throws on another type.
    if (!rule.contains("path") || !rule["path"].is_string()
        || !QString::fromStdString(rule["path"].get<std::string>()).startsWith(u'/')) {
        *error = u"\"path\" must be a string starting with \"/\""_s;
        return false;
    }
    out.path = QString::fromStdString(rule["path"].get<std::string>());
    if (rule.contains("prefix")) {
        if (!rule["prefix"].is_boolean()) {
            *error = u"\"prefix\" must be true or false"_s;
            return false;
        }
        out.prefix = rule["prefix"].get<bool>();
    }
    if (rule.contains("method")) {
        const Json &m = rule["method"];
        if (!m.is_string() || !isHeaderName(m.get<std::string>())) {
            *error = u"\"method\" must be a method name such as \"GET\""_s;
            return false;
        }
        // Upper-cased because matches() compares exactly: a rule with "get" then answers a "GET"
        // request.
        out.method = QByteArray::fromStdString(m.get<std::string>()).toUpper();
    }
    return true;
}

// The answer in place of the fixture's: "status", "body" and "content_type".
bool readAnswer(const Json &rule, FaultRule &out, QString *error)
{
    qint64 n = 0;
    if (rule.contains("status")) {
        // The range starts at 200, so a rule can't give an interim 1xx status as its answer.
        if (!intField(rule, "status", 200, 599, &n, error)) {
            return false;
        }
        out.status = static_cast<int>(n);
    }
    if (rule.contains("body")) {
        const Json &body = rule["body"];
        // A JSON string is sent as its bare text, without quotes. Any other value, null included,
        // is sent as compact JSON with its keys in the given order, so { "a": 1 } goes out as
        // {"a":1}.
        if (body.is_string()) {
            out.body = QByteArray::fromStdString(body.get<std::string>());
            out.contentType = "text/plain; charset=utf-8";
        } else {
            out.body = QByteArray::fromStdString(body.dump());
            out.contentType = "application/json";
        }
    }
    // Tests whether a status was given at all, so it has to come after "status" has been read. The
    // reverse is allowed: a status without a body leaves the body empty.
    if (rule.contains("body") && !out.status) {
        *error = u"\"body\" needs a \"status\""_s;
        return false;
    }
    // Read after "body" so that an explicit type replaces the one chosen there.
    if (rule.contains("content_type")) {
        const Json &type = rule["content_type"];
        if (!type.is_string() || QByteArray::fromStdString(type.get<std::string>()).contains('\n')
            || QByteArray::fromStdString(type.get<std::string>()).contains('\r')) {
            *error = u"\"content_type\" must be a one-line string"_s;
            return false;
        }
        out.contentType = QByteArray::fromStdString(type.get<std::string>());
    }
    return true;
}

bool readHeaders(const Json &rule, FaultRule &out, QString *error)
{
    if (!rule.contains("headers")) {
        return true;
    }
    const Json &headers = rule["headers"];
    if (!headers.is_object()) {
        *error = u"\"headers\" must be an object of names and string values"_s;
        return false;
    }
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        const QByteArray name = QByteArray::fromStdString(it.key());
        const QByteArray lower = name.toLower();
        // Checked before the name is compared or the value is read, as get<std::string>() throws
        // on a value that isn't a string.
        if (!isHeaderName(it.key()) || !it.value().is_string()) {
            *error = u"\"headers\" must be an object of names and string values"_s;
            return false;
        }
        // The service owns the framing; letting a rule set these would contradict the fault options.
        if (lower == "content-length" || lower == "connection" || lower == "transfer-encoding") {
            *error = u"header \"%1\" is set by the service; use no_content_length or cut_body_at"_s.arg(
                QString::fromLatin1(name));
            return false;
        }
        const QByteArray value = QByteArray::fromStdString(it.value().get<std::string>());
        // A line break would end the header line early and turn the rest of the value into a line
        // of its own.
        if (value.contains('\r') || value.contains('\n')) {
            *error = u"header \"%1\" must be one line"_s.arg(QString::fromLatin1(name));
            return false;
        }
        // The name keeps the case it was written in; the lower-case copy serves only the
        // comparison above.
        out.headers.emplaceBack(name, value);
    }
    return true;
}

// How the answer is delivered and how often: "delay_ms", "stall_ms", "no_content_length",
// "cut_body_at" and "times".
bool readDelivery(const Json &rule, FaultRule &out, QString *error)
{
    qint64 n = 0;
    if (rule.contains("delay_ms")) {
        if (!intField(rule, "delay_ms", 0, kMaxDelayMs, &n, error)) {
            return false;
        }
        out.delayMs = static_cast<int>(n);
    }
    if (rule.contains("stall_ms")) {
        // The minimum is -1 rather than 0 because -1 is the value for holding the body forever.
        if (!intField(rule, "stall_ms", -1, kMaxDelayMs, &n, error)) {
            return false;
        }
        out.stallMs = static_cast<int>(n);
    }
    if (rule.contains("no_content_length")) {
        if (!rule["no_content_length"].is_boolean()) {
            *error = u"\"no_content_length\" must be true or false"_s;
            return false;
        }
        out.noContentLength = rule["no_content_length"].get<bool>();
    }
    if (rule.contains("cut_body_at")) {
        // The limit is 2^40 bytes, which needs the 64-bit constant. 0 is valid and lets no body
        // byte through; -1 can't be written in a rule, as it is the default for not cutting.
        if (!intField(rule, "cut_body_at", 0, INT64_C(1) << 40, &n, error)) {
            return false;
        }
        out.cutBodyAt = n;
    }
    if (rule.contains("times")) {
        // Starts at 1 because a count of 0 marks a used-up rule, which matches() turns down.
        // Without the key the count stays at -1, no limit. The upper bound fits an int, so the
        // cast below loses nothing.
        if (!intField(rule, "times", 1, 1'000'000'000, &n, error)) {
            return false;
        }
        out.remaining = static_cast<int>(n);
    }
    return true;
}

// Builds one rule from the struct's defaults, which stay in place for each absent key. The steps
// fill the same object in turn, and a failing step drops it whole, so no half-read rule gets out.
std::optional<FaultRule> parseRule(const Json &rule, QString *error)
{
    if (!rule.is_object()) {
        *error = u"a rule must be an object"_s;
        return std::nullopt;
    }
    // In this order, so that a rule with several faults is refused for the first of them.
    using Step = bool (*)(const Json &, FaultRule &, QString *);
    static constexpr Step kSteps[] = {onlyKnownKeys, readTarget, readAnswer, readHeaders, readDelivery};
    FaultRule out;
    out.source = rule;
    for (const Step step : kSteps) {
        if (!step(rule, out, error)) {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

// Only tells whether the rule applies; it doesn't count the use, so the caller has to update
// "remaining" and "applied".
bool FaultRule::matches(const QByteArray &requestMethod, const QString &requestPath) const
{
    if (remaining == 0 || (!method.isEmpty() && method != requestMethod)) {
        return false;
    }
    // The prefix is compared as plain text, not by path segment: "/packs" also matches
    // "/packs2/a.json", while "/packs/" does not.
    return prefix ? requestPath.startsWith(path) : requestPath == path;
}

nlohmann::ordered_json FaultRule::toJson() const
{
    // Works on a copy, so the stored source stays as given. The two added keys aren't known to
    // onlyKnownKeys, so a listed rule can't be fed back to parseFaults unchanged.
    Json out = source;
    out["remaining"] = remaining;
    out["applied"] = applied;
    return out;
}

std::optional<QList<FaultRule>> parseFaults(const nlohmann::ordered_json &document, QString *error)
{
    const Json *rules = &document;
    if (document.is_object()) {
        // The size test refuses other keys beside "faults", in line with the strictness inside a
        // rule. An empty object is refused too.
        if (document.size() != 1 || !document.contains("faults")) {
            *error = u"a fault document is {\"faults\": [...]} or an array of rules"_s;
            return std::nullopt;
        }
        rules = &document["faults"];
    }
    if (!rules->is_array()) {
        *error = u"a fault document is {\"faults\": [...]} or an array of rules"_s;
        return std::nullopt;
    }
    QList<FaultRule> out;
    // All or nothing: the first bad rule ends the parse and its index, counted from 0, goes into
    // the message. An empty array is valid and gives an empty list, which differs from nullopt.
    for (std::size_t i = 0; i < rules->size(); ++i) {
        QString why;
        std::optional<FaultRule> rule = parseRule((*rules)[i], &why);
        if (!rule) {
            *error = u"rule %1: %2"_s.arg(i).arg(why);
            return std::nullopt;
        }
        out.append(std::move(*rule));
    }
    return out;
}

std::optional<QList<FaultRule>> parseFaults(const QByteArray &text, QString *error)
{
    // The last argument turns exceptions off, so malformed or empty text gives a discarded value
    // to test for instead of a throw.
    const Json document = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (document.is_discarded()) {
        *error = u"not valid JSON"_s;
        return std::nullopt;
    }
    return parseFaults(document, error);
}

}  // namespace tandrel::dataservice
