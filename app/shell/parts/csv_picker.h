// Choosing a CSV file to import, the record of a picked or dropped file, and the clean-up of the
// private copies some platforms make of picked files.
#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace tandrel {

// A CSV file chosen for import. `copied`: the path is a private copy the importer deletes afterwards
// (never on the desktop, where the picked file is read in place).
struct PickedCsv {
    QString path;
    qint64 length = 0;
    bool copied = false;
};

// A failure of the platform's file services, with its stable code ("read_failed").
class PlatformError : public std::runtime_error {
public:
    PlatformError(QString code, const QString &message)
        : std::runtime_error(message.toStdString())
        , _code(std::move(code))
    {
    }
    const QString &code() const { return _code; }

private:
    QString _code;
};

namespace csv_picker {

// The open dialog's one filter.
inline constexpr auto kFilterLabel = u"CSV";
QStringList filterExtensions();
QStringList filterMimeTypes();
// "CSV (*.csv *.txt)"
QString nameFilter();

// The record of a chosen or dropped file; throws PlatformError "read_failed" when it cannot be measured.
PickedCsv pickedCsvOf(const QString &path);

// The system's file-open dialog; none when cancelled. Throws PlatformError "read_failed".
QCoro::Task<std::optional<PickedCsv>> pickCsvFile();

// Deletes a private copy; anything else is left alone. A failure is logged only.
QCoro::Task<void> discardPickedCsv(PickedCsv picked);

// A pick is never cut off by a restart on the desktop.
QCoro::Task<bool> takeInterruptedPick();

// Frees every copy of picked files under `folder`: "tandrel_import" is emptied and kept, folders named
// by a name-based UUID go whole. Answers the bytes found in them.
QCoro::Task<qint64> sweepPickerCopies(QString folder);

}  // namespace csv_picker

}  // namespace tandrel
