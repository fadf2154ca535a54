// Finds and loads OpenCV's codec and video module once for the process.
#include "app/diag/opencv_io.h"

#include "app/diag/diag.h"
#include "app/platform/files/library_beside.h"

#include <QFile>
#include <QString>

#ifndef TANDREL_CVIO_STATIC
#include <dlfcn.h>
#endif

using namespace Qt::Literals::StringLiterals;

#ifdef TANDREL_CVIO_STATIC
// Linked into this library itself (the builds with archive layers).
extern "C" const tandrel::opencv_io::Module *tandrel_cvio_module();
#endif

namespace tandrel::opencv_io {

namespace {

const Module *load()
{
#ifdef TANDREL_CVIO_STATIC
    return tandrel_cvio_module();
#else
    // The module sits beside the library that holds this code (data/ of a build).
    const QString path = library_beside::pathOf(reinterpret_cast<const void *>(&module), u"libtandrel_cvio.so"_s);
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = ::dlerror();
        Diag::log(u"opencv io: cannot load "_s + path + u": "_s + QString::fromLocal8Bit(why ? why : "unknown error"));
        return nullptr;
    }
    // Never unloaded: devices and their code outlive any one caller.
    using Entry = const Module *(*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "tandrel_cvio_module"));
    if (entry == nullptr) {
        Diag::log(u"opencv io: "_s + path + u" has no tandrel_cvio_module"_s);
        return nullptr;
    }
    return entry();
#endif
}

}  // namespace

const Module *module()
{
    static const Module *const loaded = load();
    return loaded;
}

bool encodeJpeg(const cv::Mat &picture, int quality, std::vector<unsigned char> &out)
{
    const Module *m = module();
    return m != nullptr && m->encodeJpeg(picture, quality, out);
}

cv::Mat decode(const QByteArray &bytes)
{
    const Module *m = module();
    cv::Mat out;
    if (m == nullptr || bytes.isEmpty()
        || !m->decode(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()), out))
        return {};
    return out;
}

}  // namespace tandrel::opencv_io
