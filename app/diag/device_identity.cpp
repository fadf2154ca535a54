// The device token: its file, its one shared load and its minting; and the grouped count.
#include "app/diag/device_identity.h"

#include "app/diag/diag.h"
#include "app/platform/core/secure_random.h"
#include "app/platform/files/atomic_write.h"
#include "app/platform/files/data_folder.h"

#include <QFile>
#include <QFuture>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;
namespace {

constexpr qsizetype kTokenBytes = 32;
// A token file holds 64 digits and perhaps a line end; one much longer is not read whole.
constexpr qint64 kReadLimit = 4096;
// Only the owner may read the file: the token is a credential.
constexpr unsigned kTokenFileMode = 0600;

// What the worker found and did on disk; the UI thread logs it and holds the token.
struct DiskLoad {
    QString token;
    bool invalidFile = false;  // a file was there without a valid token
    bool wrote = false;  // a write was attempted
    bool tightened = false;  // the file's mode was set back to 0600 before it was read
    QString error;  // why the token could not be read or saved; empty when it was
};

QString errnoText()
{
    return QString::fromLocal8Bit(std::error_code(errno, std::generic_category()).message());
}

// What the start's look at the token file's mode found and did.
struct ModeFix {
    bool tightened = false;
    QString error;  // why the mode could not be looked at or set; empty when it could
};

// Sets a token file that others may read or write to 0600. Opened without following a link, so the
// mode of whatever a link points at is never changed.
ModeFix tightenMode(const QString &path)
{
    ModeFix out;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            out.error = path + u": "_s + errnoText();
        }
        return out;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        out.error = path + u": "_s + errnoText();
    } else if (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
        if (::fchmod(fd, kTokenFileMode) == 0) {
            out.tightened = true;
        } else {
            out.error = path + u": "_s + errnoText();
        }
    }
    ::close(fd);
    return out;
}

// Reads the token file; when it is missing or invalid, mints a token and saves it. A file that
// cannot be read is left alone (it may be readable next run) and the minted token lives for this run.
DiskLoad loadOrMint(const QString &path)
{
    DiskLoad out;
    // Whatever set the file looser since the start (a sync tool, a restore from a backup), the
    // credential is read from a file only its owner can read.
    const ModeFix fix = tightenMode(path);
    out.tightened = fix.tightened;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            out.token = DeviceIdentity::mintToken();
            out.error = u"cannot read "_s + path + u": "_s + file.errorString();
            return out;
        }
        const QByteArray bytes = file.read(kReadLimit + 1);
        if (file.error() != QFileDevice::NoError) {
            out.token = DeviceIdentity::mintToken();
            out.error = u"cannot read "_s + path + u": "_s + file.errorString();
            return out;
        }
        const QString text = QString::fromUtf8(bytes).trimmed();
        if (bytes.size() <= kReadLimit && DeviceIdentity::isToken(text)) {
            out.token = text;
            return out;
        }
        out.invalidFile = true;
    }
    out.token = DeviceIdentity::mintToken();
    out.wrote = true;
    QString error;
    if (!atomic_write::writeFile(path, out.token.toLatin1(), &error, kTokenFileMode)) {
        out.error = error;
    }
    return out;
}

}  // namespace

DeviceIdentity &DeviceIdentity::instance()
{
    static DeviceIdentity identity;
    return identity;
}

QCoro::Task<QString> DeviceIdentity::deviceToken()
{
    if (!_token.isEmpty()) {
        co_return QString(_token);
    }
    const QString token = co_await _loads.join([this] { return _loadToken(); });
    co_return token;
}

QCoro::Task<DeviceIdentity::TokenFile> DeviceIdentity::_tokenFile()
{
    QFuture<TokenFile> work = QtConcurrent::run([]() {
        const std::optional<QString> data = data_folder::path();
        if (!data) {
            return TokenFile {{}, u"no data folder"_s};
        }
        const QString folder = *data + u"/carddata"_s;
        std::error_code ec;
        std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), ec);
        if (ec) {
            return TokenFile {{}, u"cannot create "_s + folder + u": "_s + QString::fromLocal8Bit(ec.message())};
        }
        return TokenFile {folder + u"/device_token.txt"_s, {}};
    });
    TokenFile file = co_await work;
    co_return file;
}

QCoro::Task<QString> DeviceIdentity::_loadToken()
{
    if (!_token.isEmpty()) {
        co_return QString(_token);
    }
    const quint64 generation = _loads.generation();
    const TokenFile file = co_await _tokenFile();
    DiskLoad disk;
    if (file.error.isEmpty()) {
        QFuture<DiskLoad> work = QtConcurrent::run(&loadOrMint, file.path);
        disk = co_await work;
    } else {
        disk.token = mintToken();
        disk.error = file.error;
    }
    // A reset while the disk was busy: answer this load's callers, hold nothing.
    if (generation != _loads.generation()) {
        co_return disk.token;
    }
    if (file.error.isEmpty()) {
        ++_reads;
    }
    if (disk.wrote) {
        ++_writes;
    }
    // The lines name what happened, never the token nor any part of it.
    if (disk.tightened) {
        Diag::log(u"device token: file mode tightened to 0600"_s);
    }
    if (disk.invalidFile) {
        Diag::log(u"device token: file invalid, minted a new one"_s);
    } else if (disk.wrote && disk.error.isEmpty()) {
        Diag::log(u"device token: minted"_s);
    }
    if (!disk.error.isEmpty()) {
        Diag::log(u"device token: could not be saved ("_s + disk.error + u"), using one for this run"_s);
    }
    if (_token.isEmpty()) {
        _token = disk.token;
    }
    co_return QString(_token);
}

QCoro::Task<void> DeviceIdentity::tightenTokenFile()
{
    QFuture<ModeFix> work = QtConcurrent::run([]() {
        const std::optional<QString> data = data_folder::path();
        return data ? tightenMode(*data + u"/carddata/device_token.txt"_s) : ModeFix {};
    });
    const ModeFix fix = co_await work;
    if (fix.tightened) {
        Diag::log(u"device token: file mode tightened to 0600"_s);
    } else if (!fix.error.isEmpty()) {
        Diag::log(u"device token: file mode not checked ("_s + fix.error + u")"_s);
    }
}

QString DeviceIdentity::mintToken()
{
    std::optional<QByteArray> raw = secure_random::bytes(kTokenBytes);
    if (!raw) {
        // Without getrandom (a kernel too old for it) the bytes come from Qt's system generator, which
        // draws on the same kernel source.
        raw = QByteArray(kTokenBytes, '\0');
        for (char &b : *raw) {
            b = static_cast<char>(QRandomGenerator::system()->bounded(256));
        }
    }
    return QString::fromLatin1(raw->toHex());
}

bool DeviceIdentity::isToken(const QString &text)
{
    // Anchored at the very end: "$" alone would also accept a trailing line end.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"[0-9a-f]{64}"_s));
    return pattern.match(text).hasMatch();
}

void DeviceIdentity::resetForTest()
{
    _token.clear();
    _loads.reset();
    _reads = 0;
    _writes = 0;
}

void DeviceIdentity::setTokenForTest(const QString &token)
{
    resetForTest();
    _token = token;
}

}  // namespace tandrel

namespace tandrel::device_identity {

QString groupedInt(qint64 n)
{
    // The magnitude as unsigned: the negation of the smallest qint64 does not fit the signed type.
    const quint64 magnitude = n < 0 ? 0 - static_cast<quint64>(n) : static_cast<quint64>(n);
    const QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    if (n < 0) {
        out += u'-';
    }
    const qsizetype lead = digits.size() % 3;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (i - lead) % 3 == 0) {
            out += u',';
        }
        out += digits[i];
    }
    return out;
}

}  // namespace tandrel::device_identity
