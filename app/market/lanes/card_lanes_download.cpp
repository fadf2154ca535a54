// The download of a lane's bundle or delta from the data service into the card-files folder. The
// transfer itself is the composition root's (CardLanes::fetch, the pack download); this side checks
// the path, names the file and judges what arrived.
#include "app/market/lanes/card_lanes.h"

#include "app/diag/diag.h"
#include "app/diag/service_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

QCoro::Task<std::optional<QString>> CardLanes::_download(
    QString folder, QString lane, QString kind, QString path, qint64 bytes)
{
    static const QRegularExpression kLanePath(u"\\Adata/cards/[A-Za-z0-9_./-]+\\z"_s);
    const QString prefix = u"card lanes: "_s + lane + u' ' + kind;
    if (!kLanePath.match(path).hasMatch() || path.contains(u".."_s) || !card_lanes::_isLaneName(lane)) {
        Diag::log(prefix + u": refused the path "_s + path);
        co_return std::nullopt;
    }
    if (!fetch) {
        Diag::log(prefix + u" download failed: no download step"_s);
        co_return std::nullopt;
    }
    // No query: the index's path names the version already.
    const QUrl address(service_settings::dataServiceBase() + u'/' + path);
    // The fetch streams into "<target>.tmp": "<lane>.<kind>.tmp", which the sweep knows.
    const QString target = folder + u'/' + lane + u'.' + kind;
    const CardLaneFetched fetched = co_await fetch(address, target);
    if (!fetched) {
        if (fetched.fileFailure) {
            throw NotTaken(u"this computer could not write it: "_s + fetched.error);
        }
        Diag::log(prefix + u" download failed: "_s + fetched.error);
        co_return std::nullopt;
    }
    if (bytes > 0 && card_lanes::_gzipped(fetched.path)) {
        const qint64 length = QFileInfo(fetched.path).size();
        if (length != bytes) {
            QFile::remove(fetched.path);
            throw NotTaken(QString::number(length) + u" bytes, the index names "_s + QString::number(bytes));
        }
    }
    co_return fetched.path;
}

}  // namespace tandrel
