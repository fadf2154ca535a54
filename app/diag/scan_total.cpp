// The count of cards scanned by everyone and its report timer; and the thousands grouping the counts
// are written with.
#include "app/diag/scan_total.h"

namespace tandrel {

namespace scan_total {

QString groupThousands(qint64 n)
{
    // The magnitude as unsigned: the negation of the smallest qint64 does not fit the signed type.
    const quint64 magnitude = n < 0 ? 0 - static_cast<quint64>(n) : static_cast<quint64>(n);
    const QString digits = QString::number(magnitude);
    QString out;
    const qsizetype lead = digits.size() % 3;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (i - lead) % 3 == 0) {
            out += u',';
        }
        out += digits[i];
    }
    return n < 0 ? u'-' + out : out;
}

}  // namespace scan_total

ScanTotal &ScanTotal::instance()
{
    static ScanTotal total;
    return total;
}

void ScanTotal::start()
{
    if (_running) {
        return;
    }
    _running = true;
    ++_starts;
}

void ScanTotal::stop() { _running = false; }

void ScanTotal::resetForTest() { *this = ScanTotal(); }

}  // namespace tandrel
