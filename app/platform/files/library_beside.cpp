// Where a library that ships beside one of ours lives, asked of the dynamic loader.
#include "app/platform/files/library_beside.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace tandrel::library_beside {

QString pathOf(const void *anchor, const QString &fileName)
{
    Dl_info info {};
    if (::dladdr(anchor, &info) == 0 || info.dli_fname == nullptr)
        return fileName;
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + u'/' + fileName;
}

}  // namespace tandrel::library_beside
