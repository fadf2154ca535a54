// The install id: its file, its one shared load, its minting and its stepped atomic write.
#include "app/diag/install_identity.h"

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

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <unistd.h>

namespace tandrel {
using namespace Qt::Literals::StringLiterals;
namespace {

constexpr qsizetype kInstallIdBytes = 6;
// An id file holds 12 digits and perhaps a line end; one much longer is not read whole.
constexpr qint64 kIdReadLimit = 4096;

std::mutex &idHookLock()
{
    static std::mutex lock;
    return lock;
}
InstallIdentity::StepHook &idStepHook()
{
    static InstallIdentity::StepHook hook;
    return hook;
}

bool idStep(const QString &what, QString *error)
{
    const std::lock_guard<std::mutex> held(idHookLock());
    if (idStepHook() && !idStepHook()(what)) {
        *error = what + u": injected failure"_s;
        return false;
    }
    return true;
}

// The atomic write in two named steps, so a kill can also come between a finished ".tmp" and its
// rename: whatever point a kill hits, the next start finds no file or the whole one.
bool writeId(const QString &path, const QByteArray &bytes, QString *error)
{
    const QString tmp = atomic_write::tmpSibling(path);
    if (!idStep(u"write "_s + tmp, error)) {
        return false;
    }
    const int fd = atomic_write::openTmp(path, 0644, error);
    if (fd < 0) {
        return false;
    }
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    bool written = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            *error = u"write "_s + tmp + u": "_s
                + QString::fromLocal8Bit(std::error_code(errno, std::generic_category()).message());
            written = false;
            break;
        }
        data += n;
        left -= n;
    }
    if (::close(fd) != 0 && written) {
        *error = u"close "_s + tmp;
        written = false;
    }
    if (!written || !idStep(u"rename "_s + tmp + u" -> "_s + path, error)) {
        ::unlink(QFile::encodeName(tmp).constData());
        return false;
    }
    return atomic_write::commitTmp(path, error);
}

// What the worker found and did on disk; the UI thread logs it and holds the id.
struct IdDiskLoad {
    QString id;
    bool invalidFile = false;  // a file was there without a valid id
    bool wrote = false;  // a write was attempted
    QString error;  // why the id could not be read or saved; empty when it was
};

IdDiskLoad loadOrMintId()
{
    IdDiskLoad out;
    const std::optional<QString> data = data_folder::path();
    if (!data) {
        out.id = InstallIdentity::mintId();
        out.error = u"no data folder"_s;
        return out;
    }
    const QString folder = *data + u"/carddata"_s;
    std::error_code ec;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), ec);
    if (ec) {
        out.id = InstallIdentity::mintId();
        out.error = u"cannot create "_s + folder + u": "_s + QString::fromLocal8Bit(ec.message());
        return out;
    }
    const QString path = folder + u"/install_id.txt"_s;
    QFile file(path);
    if (file.exists()) {
        const bool opened = file.open(QIODevice::ReadOnly);
        const QByteArray bytes = opened ? file.read(kIdReadLimit + 1) : QByteArray();
        if (!opened || file.error() != QFileDevice::NoError) {
            // Left alone: it may be readable next run.
            out.id = InstallIdentity::mintId();
            out.error = u"cannot read "_s + path + u": "_s + file.errorString();
            return out;
        }
        const QString text = QString::fromUtf8(bytes).trimmed();
        if (bytes.size() <= kIdReadLimit && InstallIdentity::isInstallId(text)) {
            out.id = text;
            return out;
        }
        out.invalidFile = true;
    }
    out.id = InstallIdentity::mintId();
    out.wrote = true;
    QString error;
    if (!writeId(path, out.id.toLatin1(), &error)) {
        out.error = error;
    }
    return out;
}

}  // namespace

InstallIdentity &InstallIdentity::instance()
{
    static InstallIdentity identity;
    return identity;
}

QCoro::Task<QString> InstallIdentity::installId()
{
    if (!_id.isEmpty()) {
        co_return QString(_id);
    }
    const QString id = co_await _loads.join([this] { return _load(); });
    co_return id;
}

QCoro::Task<QString> InstallIdentity::_load()
{
    const quint64 generation = _loads.generation();
    QFuture<IdDiskLoad> work = QtConcurrent::run(&loadOrMintId);
    const IdDiskLoad disk = co_await work;
    // A reset while the disk was busy: answer this load's callers, hold nothing.
    if (generation != _loads.generation()) {
        co_return disk.id;
    }
    if (disk.wrote) {
        ++_writes;
    }
    if (disk.invalidFile) {
        Diag::log(u"install id: file invalid, minted a new one"_s);
    } else if (disk.wrote && disk.error.isEmpty()) {
        Diag::log(u"install id: minted"_s);
    }
    if (!disk.error.isEmpty()) {
        Diag::log(u"install id: could not be saved ("_s + disk.error + u"), using one for this run"_s);
    }
    if (_id.isEmpty()) {
        _id = disk.id;
    }
    co_return QString(_id);
}

QString InstallIdentity::mintId()
{
    std::optional<QByteArray> raw = secure_random::bytes(kInstallIdBytes);
    if (!raw) {
        // Qt's system generator draws on the same kernel source.
        raw = QByteArray(kInstallIdBytes, '\0');
        for (char &b : *raw) {
            b = static_cast<char>(QRandomGenerator::system()->bounded(256));
        }
    }
    return QString::fromLatin1(raw->toHex());
}

bool InstallIdentity::isInstallId(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"[0-9a-f]{12}"_s));
    return pattern.match(text).hasMatch();
}

void InstallIdentity::setStepHookForTest(StepHook hook)
{
    const std::lock_guard<std::mutex> held(idHookLock());
    idStepHook() = std::move(hook);
}

void InstallIdentity::resetForTest()
{
    _id.clear();
    _loads.reset();
    _writes = 0;
}

void InstallIdentity::setIdForTest(const QString &id)
{
    resetForTest();
    _id = id;
}

}  // namespace tandrel
