// The ledger of files imported at start, and one file's import, save and ledger line in that order.
#include "app/binders/csv/csv_import.h"
#include "app/binders/store/binder_store.h"
#include "app/binders/store/binders.h"
#include "app/diag/diag.h"
#include "app/platform/files/append_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {

namespace {

DesktopImportLedger::StepHook &appendHook()
{
    static DesktopImportLedger::StepHook hook;
    return hook;
}

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

}  // namespace

bool pathHasControl(const QString &path)
{
    return std::any_of(path.begin(), path.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

void DesktopImportLedger::setAppendHook(StepHook hook)
{
    appendHook() = std::move(hook);
}

QSet<QString> DesktopImportLedger::_read() const
{
    QSet<QString> lines;
    // Read as it is appended to: never through a link, and only a regular file. A ledger read through
    // a link it can never append to would let every start import the same files again.
    const int fd = ::open(QFile::encodeName(_file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // No ledger yet: also when a folder on its path is missing or is a file (the append then
        // fails after the first import's save and ends the run).
        if (err == ENOENT || err == ENOTDIR)
            return lines;
        if (err == ELOOP)
            fail(_file + u" is a symbolic link, not the store file"_s);
        fail(_file + u": "_s + QString::fromLocal8Bit(std::strerror(err)));
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(_file + u" is not a regular file"_s);
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail(_file + u": "_s + file.errorString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(_file + u": "_s + file.errorString());
    for (const QString &line : QString::fromUtf8(bytes).split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines.insert(line);
    }
    return lines;
}

void DesktopImportLedger::append(const QString &signature) const
{
    // A line break inside the signature would write a second, forged line.
    if (pathHasControl(signature))
        fail(u"the ledger line holds a control character"_s);
    const QString folder = QFileInfo(_file).absolutePath();
    if (!QDir().mkpath(folder))
        fail(u"could not create "_s + folder);
    if (appendHook() && !appendHook()(u"append "_s + _file))
        fail(u"injected failure"_s);
    const QByteArray line = signature.toUtf8() + '\n';
    // Never through a link standing for the ledger; a line that fails is taken back whole.
    QString error;
    if (!append_file::appendLines(_file, line, &error))
        fail(error);
}

std::optional<QString> DesktopImportLedger::signatureOf(const QString &path)
{
    if (pathHasControl(path))
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    return path + u"|"_s + QString::number(info.size()) + u"|"_s + QString::number(modified.toMSecsSinceEpoch());
}

QString DesktopImportLedger::fileIn(const QString &carddata)
{
    return carddata + u"/desktop_imports.txt"_s;
}

bool settleImportRecords(const std::vector<std::shared_ptr<Binder>> &binders, const DesktopImportLedger &ledger)
{
    const bool any = std::any_of(binders.begin(), binders.end(), [](const auto &b) { return !b->imports().isEmpty(); });
    if (!any)
        return true;
    try {
        QSet<QString> seen = ledger._read();
        for (const auto &b : binders) {
            for (const QString &signature : b->imports()) {
                if (seen.contains(signature))
                    continue;
                // A record that could forge a second ledger line is not copied (append refuses it).
                if (pathHasControl(signature))
                    continue;
                ledger.append(signature);
                seen.insert(signature);
                Diag::log(u"desktop import: \""_s + b->name() + u"\" already holds "_s + signature
                    + u"; its ledger line, cut off by a stop after the save, is written now"_s);
            }
        }
        return true;
    } catch (const std::exception &e) {
        Diag::log(u"desktop import: could not complete the ledger from the binders ("_s
            + QString::fromStdString(e.what()) + u"); the next start tries again"_s);
        return false;
    }
}

QCoro::Task<ImportAndRecord> importAndRecord(QString path, std::shared_ptr<Binder> binder, BinderStore &store,
    const DesktopImportLedger &ledger, std::optional<QString> signature, ImportPriceLookup priceFor,
    ImportMagicResolver mtgResolve, CsvImportPacks packs, ImportProgress onProgress)
{
    ImportAndRecord out;
    // Taken before the file is read, so the record never names a version newer than the rows.
    const std::optional<QString> version = signature ? signature : DesktopImportLedger::signatureOf(path);
    const qint64 size = QFileInfo(path).size();
    ImportChunks chunks = fileChunks(path);
    auto importing = importCsvStream(std::move(chunks), size, binder, std::move(priceFor), std::move(mtgResolve),
        std::move(onProgress), std::move(packs));
    out.result = co_await importing;
    // A file that stopped being text imported nothing: nothing to save, and it must be tried again.
    if (out.result.failure)
        co_return out;
    // No turn of the event loop since the rows joined: a save in flight writes both or neither.
    if (version && binder)
        binder->noteImport(*version);
    auto saving = store.save();
    out.saved = co_await saving;
    // Only a save that ran to its end is recorded; otherwise the file is imported again next start.
    if (out.saved && signature) {
        ledger.append(*signature);
        out.recorded = true;
    }
    co_return out;
}

}  // namespace tandrel
