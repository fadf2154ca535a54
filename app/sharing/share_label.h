// The status text of a followed shared binder: the live label of a permanent share (red once its owner
// stopped sharing), else the countdown to its expiry (red once it has run out).
#pragma once

#include "app/share/shared_with_me.h"

#include <QColor>
#include <QFont>
#include <QLabel>

namespace tandrel::share_label {

// One line of plain text cut with an ellipsis, keyed `key` when it is not empty.
QLabel *shareLabel(
    const SharedCopy &copy, const QFont &font, QColor colour, const QString &key = {}, QWidget *parent = nullptr);

}  // namespace tandrel::share_label
