// Bytes from the kernel's cryptographically secure source.
#include "app/platform/core/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace tandrel::secure_random {
using namespace Qt::Literals::StringLiterals;

std::optional<QByteArray> bytes(qsizetype count, QString *error)
{
    QByteArray out(count, '\0');
    qsizetype got = 0;
    // A count of zero never enters the loop and gives an empty array, which is a value and not the
    // nullopt of a failure.
    while (got < count) {
        const ssize_t n = ::getrandom(out.data() + got, static_cast<size_t>(count - got), 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (error) {
                *error = u"getrandom: "_s + QString::fromLocal8Bit(std::strerror(errno));
            }
            return std::nullopt;
        }
        // If 256 of 1000 bytes came, the next call writes from offset 256 and asks for 744.
        got += n;
    }
    return out;
}

}  // namespace tandrel::secure_random
