// The measurement library's identification calls: its file version and the
// MD5 digest and size of its own file, which the program compares with the
// values it keeps.
#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>

namespace {
int Marker() { return 0; }
} // namespace

extern "C" {

__attribute__((visibility("default"))) int MU_GetFileVersion(int* major, int* minor, int* build, int* revision) {
    if (!major || !minor || !build || !revision)
        return 0;
    *major = 1;
    *minor = 0;
    *build = 0;
    *revision = 0;
    return 1;
}

// digest: at least *length bytes (in: its size, out: the digest's length);
// *size: the library file's size. 0 or an errno value.
__attribute__((visibility("default"))) int MU_GetMD5(unsigned char* digest, int* length, long* size) {
    if (!digest || !length || !size || *length < 16)
        return EINVAL;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&Marker), &info) || !info.dli_fname)
        return ENOENT;
    QFile f(QString::fromLocal8Bit(info.dli_fname));
    if (!f.open(QIODevice::ReadOnly))
        return errno ? errno : EIO;
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&f))
        return EIO;
    const QByteArray d = hash.result();
    std::memcpy(digest, d.constData(), size_t(d.size()));
    *length = int(d.size());
    *size = long(f.size());
    return 0;
}
}
