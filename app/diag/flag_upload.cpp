// The install id of the flag upload and its slug rule.
#include "app/diag/flag_upload.h"

#include "app/diag/device_identity.h"

#include <QRegularExpression>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;
namespace {

constexpr qsizetype kSlugLength = 24;
// The install id shows this much of the token and no more: uploads must not carry the whole token.
constexpr qsizetype kInstallIdDigits = 12;

}  // namespace

QString FlagUpload::slug(const QString &text)
{
    static const QRegularExpression outside(u"[^a-z0-9]+"_s);
    QString out = text.toLower();
    out.replace(outside, u"-"_s);
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && out[begin] == u'-') {
        ++begin;
    }
    while (end > begin && out[end - 1] == u'-') {
        --end;
    }
    return out.mid(begin, std::min(end - begin, kSlugLength));
}

InstallId FlagUpload::installIdOf(const QString &token)
{
    if (!DeviceIdentity::isToken(token)) {
        return {{}, u"device token is not 64 hex"_s};
    }
    return {slug(token.left(kInstallIdDigits)), {}};
}

QCoro::Task<InstallId> FlagUpload::_installId()
{
    const QString token = co_await DeviceIdentity::instance().deviceToken();
    co_return installIdOf(token);
}

QCoro::Task<QString> FlagUpload::installIdOrAnon()
{
    const InstallId id = co_await _installId();
    co_return id.ok() ? id.id : u"anon"_s;
}

}  // namespace tandrel
