// The suggestion form's checks, body, post and local file.
#include "app/stream/live/intake_client.h"

#include "app/diag/diag.h"
#include "app/diag/flag_upload.h"
#include "app/diag/service_settings.h"
#include "app/platform/files/atomic_write.h"
#include "app/platform/net/http_request.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSet>

#include <qcoro/qcorofuture.h>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

namespace tandrel {

namespace {

// QChar::isSpace() does not cover U+FEFF, the byte order mark, so it is tested separately; a text
// made only of those would otherwise pass as an answer. Empty text is blank too.
bool blank(const QString &text)
{
    for (const QChar c : text)
        if (!c.isSpace() && c != QChar(0xFEFF))
            return false;
    return true;
}

// Keeps the first of each key and the order they came in: a, b, a gives a, b.
QStringList distinct(const QStringList &keys)
{
    QStringList out;
    for (const QString &key : keys)
        if (!out.contains(key))
            out << key;
    return out;
}

// Compares the key only, exactly and with case, so passing the text shown to the user does not
// match.
template <std::size_t N> bool known(const std::array<IntakeChoice, N> &choices, const QString &key)
{
    for (const IntakeChoice &c : choices)
        if (c.key == key)
            return true;
    return false;
}

QString bodyText(const QByteArray &body)
{
    return QString::fromUtf8(body).trimmed();
}

// Made on the first call, shared by all later posts and never deleted. A QNetworkAccessManager
// belongs to the thread that created it, so posts have to come from that thread.
QNetworkAccessManager *network()
{
    // A redirect is the service's answer, not a place to go: a 302 counts as unreachable.
    static QNetworkAccessManager *client = [] {
        auto *made = new QNetworkAccessManager;
        made->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return made;
    }();
    return client;
}

// The arguments are taken by value because the coroutine is suspended during the request, when
// references to the caller's temporaries could already be dead.
QCoro::Task<IntakeClient::Posted> programPost(
    QUrl url, IntakeClient::Headers headers, QByteArray body, std::chrono::milliseconds deadline)
{
    const http_request::Options options {.limits = {.whole = deadline}};
    QFuture<http_request::Reply> sending = http_request::post(network(), url, headers, body, options);
    const http_request::Reply reply = co_await sending;
    // send() tells failure from an answer by the error text alone, so a failed reply without one
    // is given a text here. With an empty error, its status 0 would be handled as an HTTP answer.
    if (reply.failed())
        co_return IntakeClient::Posted {0, {}, reply.error.isEmpty() ? u"request failed"_s : reply.error};
    co_return IntakeClient::Posted {reply.status, reply.body, {}};
}

// The pair is the id and an error text; send() uses the id only when the error is empty.
QCoro::Task<std::pair<QString, QString>> programInstallId()
{
    auto asking = FlagUpload::installId();
    const InstallId id = co_await asking;
    co_return std::pair {id.id, id.error};
}

// Moves an unreadable pending file out of the way under a name nothing else uses.
bool setAside(const QString &path)
{
    // Tries ".corrupt", then ".corrupt-1", ".corrupt-2" and so on until a name is free, so files
    // set aside earlier are kept. QFile::rename() does not overwrite either: it returns false if
    // the name has been taken meanwhile.
    QString aside = path + u".corrupt"_s;
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = path + u".corrupt-"_s + QString::number(n);
    return QFile::rename(path, aside);
}

}  // namespace

namespace intake {

// The second text of each row is the key that validateIntake() accepts and the request carries.
// The first is only for display and can be reworded without changing what is sent.
const std::array<IntakeChoice, 5> &segmentChoices()
{
    static const std::array<IntakeChoice, 5> table {{
        {u"Casual — I grab a pack here and there"_s, u"casual"_s},
        {u"Player — I play at shops or with friends"_s, u"player"_s},
        {u"Collector — I'm chasing sets, specific cards, or high-value pieces"_s, u"collector"_s},
        {u"Flipper — I buy sealed or singles to resell for profit"_s, u"flipper"_s},
        {u"Business — I run a shop, booth, or storefront"_s, u"business"_s},
    }};
    return table;
}

const std::array<IntakeChoice, 5> &volumeChoices()
{
    static const std::array<IntakeChoice, 5> table {{
        {u"Under 100"_s, u"under-100"_s},
        {u"100–500"_s, u"100-500"_s},
        {u"500–2,000"_s, u"500-2000"_s},
        {u"2,000–5,000"_s, u"2000-5000"_s},
        {u"5,000+"_s, u"5000-plus"_s},
    }};
    return table;
}

QString outcomeMessage(IntakeOutcome outcome)
{
    // There is no default case, so a compiler that warns about unhandled enum values points here
    // when an outcome is added. Without a case it would show an empty message.
    switch (outcome) {
    case IntakeOutcome::sent:
        return u"Thank you — it landed. Answers like yours decide what gets built next."_s;
    case IntakeOutcome::savedLocally:
        return u"Saved on this PC. This build has no upload key, so nothing was sent anywhere."_s;
    case IntakeOutcome::saveFailed:
        return u"Couldn't save it on this PC — nothing was kept. Sorry; that one's on us."_s;
    case IntakeOutcome::invalid:
        return u"Something in the form didn't pass the checks — nothing was sent."_s;
    case IntakeOutcome::unauthorized:
        return u"This build can't send suggestions any more — its key was retired. Grab the newest build and try again."_s;
    case IntakeOutcome::tooLarge:
        return u"That's more than the server will take — trim the long answers and try again."_s;
    case IntakeOutcome::rateLimited:
        return u"The suggestion box is full for today — send it tomorrow."_s;
    case IntakeOutcome::closed:
        return u"Suggestions are closed right now — hold that thought."_s;
    case IntakeOutcome::unreachable:
        return u"Couldn't reach the host — nothing was sent. Your answers are still here; try again in a moment."_s;
    }
    return {};
}

// Accepts 1 to 24 characters of lower-case letters, digits and hyphens, not starting with a
// hyphen. "ab-12" passes; "AB" becomes "anon", and so does the empty id left by a failed lookup.
QString testerOf(const QString &installId)
{
    static const QRegularExpression shape(u"^[a-z0-9][a-z0-9-]{0,23}$"_s);
    return shape.match(installId).hasMatch() ? installId : u"anon"_s;
}

// Checks nothing itself: validateIntake() has to come first. Repeated segments are sent once, and
// a blank `worth` leaves its key out instead of sending empty text.
Json requestBody(const QString &tester, const QStringList &segments, const QString &volume, const QString &want,
    const QString &worth)
{
    Json body = Json::object();
    body["tester"] = tester.toStdString();
    Json list = Json::array();
    for (const QString &key : distinct(segments))
        list.push_back(key.toStdString());
    body["segments"] = list;
    body["volume"] = volume.toStdString();
    body["want"] = want.toStdString();
    if (!blank(worth))
        body["worth"] = worth.toStdString();
    return body;
}

}  // namespace intake

// Returns the reason of the first check that fails, or nothing when the form passes. The reason is
// short text for the log; users see outcomeMessage() instead.
std::optional<QString> validateIntake(
    const QStringList &segments, const std::optional<QString> &volume, const QString &want, const QString &worth)
{
    const QStringList keys = distinct(segments);
    // Repeats are dropped before counting, so six ticks with one double still pass this test. The
    // limit equals the number of segment choices.
    if (keys.isEmpty() || keys.size() > 5)
        return u"bad segments"_s;
    for (const QString &key : keys)
        if (!known(intake::segmentChoices(), key))
            return u"bad segments"_s;
    if (!volume || !known(intake::volumeChoices(), *volume))
        return u"bad volume"_s;
    if (blank(want))
        return u"bad want"_s;
    // size() counts UTF-16 units, so an emoji outside the basic plane counts as two. The text is
    // measured untrimmed, as it will be sent.
    if (want.size() > intake::kMaxText)
        return u"want too long"_s;
    // `worth` is optional: blank is fine, and only its length is checked.
    if (worth.size() > intake::kMaxText)
        return u"worth too long"_s;
    return std::nullopt;
}

// Fills in only the hooks the caller left empty, so send() can call all three without testing
// them.
IntakeClient::IntakeClient(Options options)
    : _options(std::move(options))
{
    if (!_options.post)
        _options.post = programPost;
    if (!_options.installId)
        _options.installId = programInstallId;
    if (!_options.nowUtc)
        _options.nowUtc = [] { return QDateTime::currentDateTimeUtc(); };
}

// Having a key is what turns uploads on. Without one, send() writes to the local file and never
// posts.
IntakeClient IntakeClient::program()
{
    const std::optional<QByteArray> key = service_settings::dataServiceKey();
    Options options;
    options.uploadsEnabled = key.has_value();
    options.key = key.value_or(QByteArray());
    options.base = service_settings::dataServiceBase();
    return IntakeClient(std::move(options));
}

// Converted to UTC first, so the text ends in Z whatever time zone the value came with.
QString IntakeClient::stamp(const QDateTime &utc)
{
    return utc.toUTC().toString(Qt::ISODateWithMs);
}

QCoro::Task<IntakeOutcome> IntakeClient::send(QStringList segments, QString volume, QString want, QString worth)
{
    // The screen may go (and this client with it) while the answer is on its way: nothing of `this`
    // is read after the first wait.
    const Options options = _options;
    // Checked before anything is awaited, so a refused form costs no id lookup and no request.
    if (const std::optional<QString> reason = validateIntake(segments, volume, want, worth)) {
        Diag::log(u"intake: refused locally: "_s + *reason);
        co_return IntakeOutcome::invalid;
    }
    // Stays empty when the lookup reports an error or throws. The suggestion then goes out as
    // "anon"; a missing id does not stop it.
    QString installId;
    try {
        auto asking = options.installId();
        const auto [id, error] = co_await asking;
        if (error.isEmpty())
            installId = id;
        else
            Diag::log(u"intake: tester id unavailable: "_s + error);
    } catch (const std::exception &error) {
        Diag::log(u"intake: tester id unavailable: "_s + QString::fromUtf8(error.what()));
    }
    const Json body = intake::requestBody(intake::testerOf(installId), segments, volume, want, worth);

    if (!options.uploadsEnabled) {
        // The time is added to a copy for the local list only; the posted body carries none.
        Json entry = body;
        entry["at"] = stamp(options.nowUtc()).toStdString();
        const bool saved = co_await _saveLocally(options.dataDir, entry);
        co_return saved ? IntakeOutcome::savedLocally : IntakeOutcome::saveFailed;
    }

    // An exception from the post is turned into the same error form as a failed request, so both
    // take the one path below.
    Posted answer;
    try {
        const Headers headers {
            {QByteArray(service_settings::kDataServiceKeyHeader), options.key}, {"content-type", "application/json"}};
        auto posting = options.post(
            QUrl(options.base + u"/intake"_s), headers, QByteArray::fromStdString(body.dump()), options.deadline);
        answer = co_await posting;
    } catch (const std::exception &error) {
        answer = Posted {0, {}, QString::fromUtf8(error.what())};
    }
    if (!answer.error.isEmpty()) {
        Diag::log(u"intake: send failed: "_s + answer.error);
        co_return IntakeOutcome::unreachable;
    }
    // Only 200 counts as sent. Any status without a case, such as 201, 302 or 500, is logged and
    // reported as unreachable.
    switch (answer.status) {
    case 200:
        // The result is sent even if the marker cannot be written: _markSent() only logs that,
        // since the server already has the suggestion.
        co_await _markSent(options.dataDir, options.nowUtc());
        co_return IntakeOutcome::sent;
    case 400:
        // The user sees the same outcome as for a local refusal, so this log line is what tells
        // the two apart.
        Diag::log(u"intake: server 400 past the local mirror: "_s + bodyText(answer.body));
        co_return IntakeOutcome::invalid;
    case 401:
        co_return IntakeOutcome::unauthorized;
    case 413:
        co_return IntakeOutcome::tooLarge;
    case 429:
        co_return IntakeOutcome::rateLimited;
    case 503:
        co_return IntakeOutcome::closed;
    default:
        Diag::log(u"intake: HTTP "_s + QString::number(answer.status) + u" "_s + bodyText(answer.body));
        co_return IntakeOutcome::unreachable;
    }
}

// Works from its own copies of the arguments and reads no member, which send() relies on because
// the client may be gone by now.
QCoro::Task<bool> IntakeClient::_saveLocally(carddata_file::DataDir dataDir, Json entry)
{
    auto locating = carddata_file::pathOf(std::move(dataDir), QString::fromLatin1(intake::kPendingFile));
    const std::optional<QString> path = co_await locating;
    if (!path) {
        Diag::log(u"intake: local save failed: no data folder"_s);
        co_return false;
    }
    // With no file yet, the list starts empty.
    Json pending = Json::array();
    QFile file(*path);
    if (file.exists()) {
        std::optional<Json> read;
        if (file.open(QIODevice::ReadOnly)) {
            // The last argument turns parse exceptions off, so broken text gives a discarded
            // value. If the file cannot be opened, `read` stays empty; both cases are handled as
            // unreadable below.
            read = Json::parse(file.readAll().toStdString(), nullptr, false);
            file.close();
        }
        // Valid JSON that is not a list is refused as well, because the new entry has to be
        // appended to an array.
        if (read && read->is_array() && !read->is_discarded()) {
            pending = std::move(*read);
        } else if (!setAside(*path)) {
            // Never write over answers that could not be moved out of the way.
            Diag::log(u"intake: local save failed: "_s + *path + u" is unreadable and could not be set aside"_s);
            co_return false;
        } else {
            Diag::log(u"intake: "_s + *path + u" was unreadable; set aside, a new list takes its place"_s);
        }
    }
    // New entries go to the end, and the whole list is written again each time.
    pending.push_back(std::move(entry));
    QString error;
    if (!atomic_write::writeFile(*path, QByteArray::fromStdString(pending.dump()), &error)) {
        Diag::log(u"intake: local save failed: "_s + error);
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> IntakeClient::_markSent(carddata_file::DataDir dataDir, QDateTime now)
{
    auto locating = carddata_file::pathOf(std::move(dataDir), QString::fromLatin1(intake::kSentFile));
    const std::optional<QString> path = co_await locating;
    // This text is logged when there is no path. If the write is tried and fails, writeFile() is
    // given the variable to put its own reason in.
    QString error = u"no data folder"_s;
    if (path && atomic_write::writeFile(*path, stamp(now).toUtf8(), &error))
        co_return;
    Diag::log(u"intake: sent-marker write failed AFTER a 200 — the submission landed, but the \"send one\" label "
              u"may re-offer and a re-send would file a benign duplicate: "_s
        + error);
}

// Only the marker's existence counts; its content is not read. With no data folder, or when the
// lookup throws, the answer is false.
QCoro::Task<bool> IntakeClient::everSent()
{
    // Copied before the wait so that nothing of the client is needed afterwards, as in send().
    const carddata_file::DataDir dataDir = _options.dataDir;
    try {
        auto locating = carddata_file::dataFolder(dataDir);
        const std::optional<QString> folder = co_await locating;
        // The path is put together by hand here, so it must keep naming the same file that
        // _markSent() writes.
        co_return folder &&QFileInfo::exists(*folder + u"/carddata/"_s + QString::fromLatin1(intake::kSentFile));
    } catch (...) {
        co_return false;
    }
}

}  // namespace tandrel
