// The scan core's context, questions and reports as the Magic lookups use them.
#include "app/scan_core/scan_core.h"

#include "app/index/magic_lookup.h"

namespace tandrel {

ScanCore::ScanCore() = default;
ScanCore::~ScanCore() = default;

MagicIndex &ScanCore::magic()
{
    if (!_magic)
        _magic = std::make_unique<MagicIndex>(*this);
    return *_magic;
}

MagicLookup &ScanCore::lookup()
{
    if (!_lookup)
        _lookup = std::make_unique<MagicLookup>(*this);
    return *_lookup;
}

QString joinTitleBand(const QStringList &lines)
{
    return lines.join(QLatin1Char(' '));
}

}  // namespace tandrel
