// What the binder store keeps of the file a save wrote, so the next save can copy unchanged rows'
// lines out of it rather than encode them again.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace tandrel {

// A binder file as the file system named it when a save wrote it.
struct BinderFileMark {
    // Unique to one write of one file in this run.
    quint64 serial = 0;
    qint64 device = 0;
    qint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const BinderFileMark &) const = default;
};

// Where a row's line sits in the binder file a save wrote, and the row's state it was written from.
struct BinderSavedLine {
    // The serial of that file's write; 0: the row has no line on disk that this run knows of.
    quint64 file = 0;
    qint64 offset = 0;
    qint64 length = 0;
    QByteArray state;
};

}  // namespace tandrel
