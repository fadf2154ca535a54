// The marketplace and grading-company preferences.
#include "app/market/sale/marketplace_pref.h"

#include "app/diag/diag.h"
#include "app/model/json/app_dirs.h"
#include "app/platform/files/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

using namespace Qt::Literals::StringLiterals;

namespace tandrel {
namespace {

// Keeps two user choices in memory and mirrors each as one word in a file. A save sets the memory
// before it writes, so readers see the choice at once and a failed write does not undo it. Saves
// also raise a counter, which a load notes before it waits for the file and compares afterwards,
// so that an older word from disk cannot replace a newer choice. The overloads without a folder
// find it first and then call those that take one. The file is read on a pool thread that touches
// none of this state.
struct MarketState {
    CompSource source = CompSource::tcg;
    qint64 saves = 0;
};

MarketState &market()
{
    static MarketState state;
    return state;
}

struct GradingState {
    Notifier<GradingCompany> company {GradingCompany::psa};
    qint64 saves = 0;
};

GradingState &grading()
{
    static GradingState state;
    return state;
}

// The file's trimmed text, read off the UI thread; none when it is missing or cannot be read.
QCoro::Task<std::optional<QString>> readWord(QString path)
{
    // The worker holds its own copy of the path and shares nothing with the awaiting code.
    QFuture<std::optional<QString>> work = QtConcurrent::run([path]() -> std::optional<QString> {
        QFile file(path);
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        // readAll returns whatever it got before an error, so only the error state tells a broken
        // read from a short file. An empty file still yields a word, an empty one, which loads as
        // the default.
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        return QString::fromUtf8(bytes).trimmed();
    });
    // Awaited into a named value: GCC 12 miscompiles `co_return co_await <temporary>`.
    std::optional<QString> word = co_await work;
    co_return word;
}

// The folder made when missing, then the word written over the file; the error text on failure.
std::optional<QString> writeWord(const QString &carddata, const QString &file, const QString &word)
{
    // QDir takes an empty path as the current working directory, so this must be refused before
    // any path is built.
    if (carddata.isEmpty())
        return u"no data folder"_s;
    if (!QDir().mkpath(carddata))
        return u"cannot create "_s + carddata;
    QString error;
    if (!atomic_write::writeFile(QDir(carddata).filePath(file), word.toUtf8(), &error))
        return error.isEmpty() ? u"write failed"_s : error;
    return std::nullopt;
}

// An empty string stands for no data folder: loads then do nothing and saves fail.
QCoro::Task<QString> carddataFolder()
{
    auto asking = app_dirs::appDataDir();
    const std::optional<QString> data = co_await std::move(asking);
    co_return data ? *data + u"/carddata"_s : QString();
}

// A preference's load from the card data folder; nothing without one.
template <typename Load> QCoro::Task<void> loadFromCarddata(Load load)
{
    auto finding = carddataFolder();
    const QString carddata = co_await std::move(finding);
    if (carddata.isEmpty())
        co_return;
    auto loading = load(carddata);
    co_await std::move(loading);
}

// A preference's save into the card data folder (which fails without one).
template <typename Save> QCoro::Task<bool> saveToCarddata(Save save)
{
    auto finding = carddataFolder();
    const QString carddata = co_await std::move(finding);
    // An empty folder is passed on unchecked, so that writeWord refuses it and the preference's
    // own save logs the failure.
    auto saving = save(carddata);
    const bool saved = co_await std::move(saving);
    co_return saved;
}

}  // namespace

// --- MarketplacePref ---

QString MarketplacePref::idOf(CompSource source)
{
    switch (source) {
    case CompSource::tcg:
        return u"tcg"_s;
    case CompSource::ebay:
        return u"ebay"_s;
    case CompSource::scg:
        return u"scg"_s;
    }
    // Reached only by a value outside the enumerators.
    return u"tcg"_s;
}

// Goes through idOf so that each word is spelled in one place. The match is exact, so "SCG" gives
// none. A new source has to join this list as well as the switch, or its saved word will not load.
std::optional<CompSource> MarketplacePref::fromId(const QString &id)
{
    for (CompSource source : {CompSource::tcg, CompSource::ebay, CompSource::scg}) {
        if (idOf(source) == id)
            return source;
    }
    return std::nullopt;
}

CompSource MarketplacePref::current()
{
    return market().source;
}

QCoro::Task<bool> MarketplacePref::load(QString carddata)
{
    // Taken before the first suspension, so a save made during the read shows as a changed count.
    const qint64 saves = market().saves;
    auto reading = readWord(QDir(carddata).filePath(u"marketplace.txt"_s));
    const std::optional<QString> word = co_await std::move(reading);
    // A choice saved while the file was read is newer than the file's.
    if (!word || market().saves != saves)
        co_return false;
    // Read after the wait, so the result compares with the choice in force now and not with the
    // one at the time of the call.
    const CompSource before = market().source;
    market().source = fromId(*word).value_or(CompSource::tcg);
    co_return market().source != before;
}

QCoro::Task<void> MarketplacePref::load()
{
    auto loading = loadFromCarddata([](QString carddata) { return MarketplacePref::load(std::move(carddata)); });
    co_await std::move(loading);
}

QCoro::Task<bool> MarketplacePref::save(QString carddata, CompSource source)
{
    ++market().saves;
    market().source = source;
    if (const auto error = writeWord(carddata, u"marketplace.txt"_s, idOf(source))) {
        Diag::log(u"marketplace pref save failed: "_s + *error);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> MarketplacePref::save(CompSource source)
{
    // Counted and set before the folder look-up suspends; otherwise a load finishing in between
    // would put the file's word back. The inner save repeats both, so one call can raise the count
    // by two, which is harmless because loads only test whether it moved.
    ++market().saves;
    market().source = source;
    auto saving
        = saveToCarddata([source](QString carddata) { return MarketplacePref::save(std::move(carddata), source); });
    const bool saved = co_await std::move(saving);
    co_return saved;
}

void MarketplacePref::resetForTest()
{
    market() = MarketState {};
}

// --- GradingCompanyPref ---

std::optional<GradingCompany> GradingCompanyPref::fromName(const QString &name)
{
    for (GradingCompany company : GradingCompanyInfo::all()) {
        if (GradingCompanyInfo::name(company) == name)
            return company;
    }
    return std::nullopt;
}

Notifier<GradingCompany> &GradingCompanyPref::notifier()
{
    return grading().company;
}

// The save count does not move, so a load already reading still replaces this value.
void GradingCompanyPref::value(GradingCompany company)
{
    grading().company.set(company);
}

qint64 GradingCompanyPref::saveCount()
{
    return grading().saves;
}

QCoro::Task<void> GradingCompanyPref::load(QString carddata)
{
    const qint64 saves = grading().saves;
    auto reading = readWord(QDir(carddata).filePath(u"grading_company.txt"_s));
    const std::optional<QString> word = co_await std::move(reading);
    // Returning here leaves the notifier alone, so listeners do not hear the file's older word
    // after a save.
    if (!word || grading().saves != saves)
        co_return;
    grading().company.set(fromName(*word).value_or(GradingCompany::psa));
}

QCoro::Task<void> GradingCompanyPref::load()
{
    auto loading = loadFromCarddata([](QString carddata) { return GradingCompanyPref::load(std::move(carddata)); });
    co_await std::move(loading);
}

QCoro::Task<bool> GradingCompanyPref::save(QString carddata, GradingCompany company)
{
    ++grading().saves;
    grading().company.set(company);
    if (const auto error = writeWord(carddata, u"grading_company.txt"_s, GradingCompanyInfo::name(company))) {
        Diag::log(u"grading company pref save failed: "_s + *error);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> GradingCompanyPref::save(GradingCompany company)
{
    // Done before the folder look-up for the same reason as in the marketplace save.
    ++grading().saves;
    grading().company.set(company);
    auto saving = saveToCarddata(
        [company](QString carddata) { return GradingCompanyPref::save(std::move(carddata), company); });
    const bool saved = co_await std::move(saving);
    co_return saved;
}

void GradingCompanyPref::resetForTest()
{
    grading().saves = 0;
    // Goes through the notifier instead of replacing the state, so listeners stay registered.
    grading().company.set(GradingCompany::psa);
}

}  // namespace tandrel
