// velmarch-client: the stand-in world client. It listens on a local socket,
// shows every request it receives as a line of chat log on stdout and answers
// it. See docs/protocol.md.

#include "clientcore.h"
#include "complain.h"
#include "listener.h"
#include "outputwriter.h"
#include "server.h"
#include "socketpath.h"

#include <csignal>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int serve(int argc, char **argv);

} // namespace

// Whatever way the client ends, its messages get a last write that does not
// wait.
int main(int argc, char **argv)
{
    const int status = serve(argc, argv);
    velmarch::messages().finish();
    return status;
}

namespace {

int serve(int argc, char **argv)
{
    const std::string usage = velmarch::clientUsage("--socket PATH",
                                                    "listen on PATH instead of the default socket",
                                                    "");
    int exitStatus = 0;
    const std::optional<velmarch::ClientOptions> parsed =
        velmarch::clientOptionsOrUsage(argc, argv, "--socket", usage.c_str(), exitStatus);
    if (!parsed)
        return exitStatus;
    velmarch::ClientOptions options = *parsed;
    if (options.where.empty()) {
        const velmarch::SocketLocation location = velmarch::socketLocation();
        options.where = location.path;
        std::string error;
        if (!location.privateFolder.empty() &&
            !velmarch::ensurePrivateFolder(location.privateFolder, true, error)) {
            velmarch::complain(error);
            return 1;
        }
    }

    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Its terminal closed: it ends as for the others, and removes its socket.
    sigaddset(&stopSignals, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        velmarch::complain("cannot block SIGINT, SIGTERM and SIGHUP: " + velmarch::reason());
        return 1;
    }
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signalFd < 0) {
        velmarch::complain("cannot watch for SIGINT, SIGTERM and SIGHUP: " + velmarch::reason());
        return 1;
    }

    int logFd = -1;
    if (!options.logFile.empty()) {
        logFd = ::open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (logFd < 0) {
            velmarch::complain("cannot open the log " + options.logFile + ": " + velmarch::reason());
            return 1;
        }
    }

    struct stat bound
    {};
    const int listenFd = velmarch::listenOn(options.where, bound);
    if (listenFd < 0)
        return 1;
    velmarch::complain("listening on " + options.where);

    velmarch::Server server(options, logFd);
    server.run(listenFd, signalFd);

    ::close(listenFd);
    velmarch::removeSocket(options.where, bound);
    server.finishChat();
    velmarch::complain("stopped");
    return 0;
}

} // namespace
