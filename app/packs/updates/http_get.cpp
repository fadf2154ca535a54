// The in-memory GET of the updates and the card service, on the program's one request helper.
#include "app/packs/updates/http_get.h"

#include <qcoro/qcorofuture.h>

namespace tandrel::http_get {

QByteArray Answer::charset() const
{
    // A reply holding nothing but the content type is enough here, and it keeps the parsing of the
    // charset in http_request alone.
    http_request::Reply reply;
    reply.contentType = contentType;
    return reply.charset();
}

QCoro::Task<Answer> get(QNetworkAccessManager *client, QUrl url, Headers headers, Limits limits, bool skipNon200Body)
{
    QFuture<http_request::Reply> sending
        = http_request::get(client, url, headers, {.limits = limits, .skipNon200Body = skipNon200Body});
    const http_request::Reply reply = co_await sending;
    Answer answer {reply.status, reply.body, reply.contentType, reply.error};
    // Answer::failed looks at the error text alone, so a failed reply without a text needs one, or
    // callers would take it for an answer.
    if (reply.failed() && answer.error.isEmpty()) {
        answer.error = QStringLiteral("the request failed");
    }
    co_return answer;
}

QCoro::Task<Answer> getJson(
    QNetworkAccessManager *client, QUrl url, Headers headers, Limits limits, bool skipNon200Body)
{
    auto asking = get(client, std::move(url), std::move(headers), limits, skipNon200Body);
    Answer answer = co_await std::move(asking);
    // Other statuses keep their raw bytes, so an error body is not decoded.
    if (!answer.failed() && answer.status == 200) {
        const QByteArray charset = answer.charset();
        if (std::optional<QByteArray> utf8 = http_request::jsonUtf8(answer.body, charset)) {
            answer.body = std::move(*utf8);
        } else {
            // The status stays 200 in this case, so callers must ask failed() before they trust
            // the status; the undecoded body is dropped.
            answer.body.clear();
            answer.error = http_request::unknownCharset(charset);
        }
    }
    co_return answer;
}

}  // namespace tandrel::http_get
