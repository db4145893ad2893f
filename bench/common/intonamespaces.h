#ifndef INTONAMESPACES_H
#define INTONAMESPACES_H

// Benchmarks that talk to the decoder simulator start bare and run themselves again inside a
// private HOME and the two network namespaces of the tests (tests/decoder/decoder-net.sh).

#include <QByteArray>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace IntoNamespaces {

// Replaces this process with the same program under the namespaces script; returns only on
// failure (with the reason printed), so main() returns 1 after it.
inline void reexec(int argc, char *argv[], const char *name)
{
    std::vector<char *> args;
    QByteArray isolated = QByteArrayLiteral(LAPVANE_SOURCE_DIR "/tests/run-isolated.sh");
    QByteArray net = QByteArrayLiteral(LAPVANE_SOURCE_DIR "/tests/decoder/decoder-net.sh");
    args.push_back(isolated.data());
    args.push_back(net.data());
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::fprintf(stderr, "%s: cannot run the namespaces script\n", name);
}

} // namespace IntoNamespaces

#endif // INTONAMESPACES_H
