// The file-open dialog of the CSV picker: the widget half of csv_picker.
#include "app/shell/parts/csv_picker.h"

#include <QFileDialog>

namespace tandrel::csv_picker {

QCoro::Task<std::optional<PickedCsv>> pickCsvFile()
{
    const QString path = QFileDialog::getOpenFileName(nullptr, QString(), QString(), nameFilter());
    if (path.isEmpty())
        co_return std::nullopt;
    co_return pickedCsvOf(path);
}

}  // namespace tandrel::csv_picker
