// Binders and binder rows: ownership of rows and the change stamps.
#include "app/binders/binders.h"

#include "app/diag/diag.h"

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Ties rows to their binder and counts edits. A row whose quantity changes tells its owner, which
// raises its own edit count and one process-wide stamp that readers compare to see whether derived
// data is stale.
qint64 &globalStampValue()
{
    static qint64 stamp = 0;
    return stamp;
}

}  // namespace

void BinderEntry::setQty(qint64 qty)
{
    // Setting the same count again moves no stamp, so readers have nothing to rebuild.
    if (qty == _qty)
        return;
    _qty = qty;
    if (_owner != nullptr)
        _owner->_touch();
}

Binder::Binder(QString id, QString name, Rows entries, QString game)
    : _id(std::move(id)), _name(std::move(name)), _game(std::move(game))
{
    _entries.reserve(entries.size());
    for (const auto &row : entries) {
        if (row == nullptr)
            continue;
        _entries.push_back(row);
        _adopt(row);
    }
}

Binder::~Binder()
{
    // Rows are shared and may outlive the binder, so their back pointer is cleared. A row since
    // adopted by another binder keeps that owner.
    for (const auto &row : _entries) {
        if (row->_owner == this)
            row->_owner = nullptr;
    }
}

qint64 Binder::globalStamp()
{
    return globalStampValue();
}

void Binder::_touch()
{
    ++_edits;
    ++globalStampValue();
}

void Binder::_adopt(const std::shared_ptr<BinderEntry> &row)
{
    if (row->_owner != nullptr && row->_owner != this) {
        Diag::log(u"binders: a row is in two binders (\""_s + _name + u"\", \""_s + row->_owner->name()
                  + u"\"); the newer one hears its edits"_s);
    }
    row->_owner = this;
}

}  // namespace tandrel
