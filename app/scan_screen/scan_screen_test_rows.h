// Small pieces the scanner screen's tests share: a data folder answered at once, and a session row of
// a plain card keyed "<game>:<id>" with a given number of copies.
#pragma once

#include "app/model/model.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <optional>

namespace tandrel::test {

inline QCoro::Task<std::optional<QString>> folderNow(QString path) { co_return path; }

inline ScanEntry plainRow(const QString &key, int qty)
{
    using namespace Qt::Literals::StringLiterals;
    const QString id = key.section(u':', -1);
    ScanEntry e(CardResult(u"Card "_s + id, u"S"_s, u"Set"_s, u"1"_s, id, {}, key, std::nullopt, std::nullopt));
    e.qty = qty;
    return e;
}

}  // namespace tandrel::test
