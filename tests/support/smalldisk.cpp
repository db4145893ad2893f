/*
 * Moves the process into a mount namespace, mounts a tmpfs of limited size there and points HOME
 * and XDG_RUNTIME_DIR into it. enter() comes first: it sets g_root on success or g_why on failure,
 * and active(), fill() and mountSmall() rest on that. fill() writes filler files until the disk
 * takes no more, and their paths wait in g_fillers for release().
 */
#include "smalldisk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SmallDisk {

namespace {
QByteArray g_root;
QString g_why = QStringLiteral("not entered");

// The kernel takes an id map in one write() only, so a short write counts as failure and is not
// continued.
bool writeProc(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

QList<QByteArray> g_fillers;
} // namespace

bool enter(int sizeKb)
{
    // Read before unshare(): in a new user namespace without a map both calls give the overflow
    // id.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const QByteArray base = qgetenv("HOME").isEmpty() ? QByteArray("/tmp") : qgetenv("HOME");
    if (::unshare(CLONE_NEWNS | (uid != 0 ? CLONE_NEWUSER : 0)) != 0) {
        g_why = QStringLiteral("unshare: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (uid != 0) {
        // The kernel refuses gid_map from an unprivileged process until setgroups is denied.
        writeProc("/proc/self/setgroups", "deny");
        // For user 1000 the line reads "0 1000 1": id 0 inside is id 1000 outside, for one id.
        if (!writeProc("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !writeProc("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")) {
            g_why = QStringLiteral("cannot map the user into the namespace");
            return false;
        }
    }
    // The tmpfs stays in this process's namespace and never shows on the host.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        g_why = QStringLiteral("mount --make-rprivate /: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QByteArray dir = base + "/smalldisk.XXXXXX";
    if (!::mkdtemp(dir.data())) {
        g_why = QStringLiteral("mkdtemp: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QByteArray options = "size=" + QByteArray::number(sizeKb) + "k,mode=0700";
    if (::mount("tmpfs", dir.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        g_why = QStringLiteral("mount tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::rmdir(dir.constData());
        return false;
    }
    // Set only once the tmpfs is mounted, since active() takes a non-empty root as success.
    g_root = dir;
    const QByteArray home = g_root + "/home";
    ::mkdir(home.constData(), 0700);
    const QByteArray runtime = home + "/runtime";
    ::mkdir(runtime.constData(), 0700);
    qputenv("HOME", home);
    qputenv("XDG_RUNTIME_DIR", runtime);
    g_why.clear();
    return true;
}

QString why()
{
    return g_why;
}

bool active()
{
    return !g_root.isEmpty();
}

bool fill(QString *error, const QString &dir)
{
    if (!active()) {
        if (error)
            *error = g_why;
        return false;
    }
    const QByteArray filler = (dir.isEmpty() ? g_root : QFile::encodeName(dir)) + "/.filler";
    // Noted before the open, so release() also covers a file whose filling ended early.
    g_fillers.append(filler);
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Large blocks fill quickly but can leave a rest smaller than a block, which the single-byte
    // loop takes.
    const QByteArray block(64 * 1024, '\0');
    // Bounded by the disk's own size: the loop ends at ENOSPC.
    for (;;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // The last partial block: byte by byte until not one more fits.
    while (::write(fd, block.constData(), 1) == 1) {
    }
    ::close(fd);
    return true;
}

void release()
{
    for (const QByteArray &filler : qAsConst(g_fillers))
        ::unlink(filler.constData());
    g_fillers.clear();
}

bool mountSmall(const QString &dir, int sizeKb)
{
    if (!active() || !QDir().mkpath(dir))
        return false;
    const QByteArray options = "size=" + QByteArray::number(sizeKb) + "k,mode=0700";
    // The mount lands in the namespace enter() made, hence the active() check before it.
    return ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
}

} // namespace SmallDisk
