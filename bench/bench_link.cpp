// The link under load, each figure beside what it is held to:
//
// - lines a second with no pause ("None") through ClientLink, the velmarchdapi
//   library found beside this program, its socket and a velmarch-client
//   process, beside a bare request/reply exchange of the same sizes over a
//   socketpair with a forked peer, measured in the same run (goal: at least
//   0.8 of the bare exchange);
// - one line to a client that answers "6" without end, for the whole busy
//   limit: the CPU this process and the client spend meanwhile, beside the
//   wall time (goal: at most 5 % of a core), and the longest time the event
//   loop went without running a timer.
#include "goals.h"

#include "link/clientlink.h"
#include "link/dapilibrary.h"
#include "posix/writeall.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <memory>
#include <vector>
#include <string>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString Line = u"Hello everyone \u00B5"_s;
// What the library and the client put on the wire for Line, byte for byte
// in size: the request, then the status and the closing OK.
const std::string Request = "COMMUNICATE 56756465726964 0 - 48656c6c6f2065766572796f6e6520b5\n";
const std::string Reply = "STATUS 30\nOK - 48656c6c6f2065766572796f6e6520b5\n";

DapiLibrary *s_library = nullptr;
double s_linkRate = 0;
double s_bareRate = 0;

// A velmarch-client of its own socket and a started link to it, for one run
// of a benchmark.
class ClientRun
{
public:
    explicit ClientRun(const QStringList &options)
    {
        const QString socket = m_folder.filePath(u"client.sock"_s);
        m_process.setProgram(
            QDir(QCoreApplication::applicationDirPath()).filePath(u"velmarch-client"_s));
        m_process.setArguments(QStringList{u"--socket"_s, socket} + options);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted())
            return;
        qputenv("VELMARCH_SOCKET", QFile::encodeName(socket));
        // The library connects in Start(): wait until the client listens.
        for (int i = 0; i < 500 && !answers(socket); ++i)
            QThread::msleep(10);
        m_link = std::make_unique<ClientLink>(*s_library);
        m_link->Start();
        if (!m_link->callResultsReported())
            m_link.reset();
    }
    ~ClientRun()
    {
        if (m_link)
            m_link->Stop();
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

    ClientLink *link() const { return m_link.get(); }
    qint64 processId() const { return m_process.processId(); }

private:
    static bool answers(const QString &socket)
    {
        const QByteArray path = QFile::encodeName(socket);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (std::size_t(path.size()) >= sizeof(address.sun_path))
            return false;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address),
                                         sizeof(address)) == 0;
        ::close(fd);
        return connected;
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    std::unique_ptr<ClientLink> m_link;
};

// Times this process gave up its core to wait, so far.
double waitsSoFar()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_nvcsw);
}

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// User and system time of another process so far, from /proc.
double processCpuSeconds(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

void BM_SpeakLineNone(benchmark::State &state)
{
    ClientRun client({});
    if (!client.link()) {
        state.SkipWithError("velmarch-client did not start");
        return;
    }
    qint64 notTaken = 0;
    const double clientBefore = processCpuSeconds(client.processId());
    const double waitsBefore = waitsSoFar();
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        QString line = Line;
        if (client.link()->SpeakLine(line) != ClientLink::Result::Spoken)
            ++notTaken;
        benchmark::DoNotOptimize(line);
    }
    s_linkRate = double(state.iterations()) * 1e9 / double(clock.nsecsElapsed());
    state.counters["peer_cpu_us_per_line"] = 1e6 *
                                             (processCpuSeconds(client.processId()) - clientBefore) /
                                             double(state.iterations());
    state.counters["waits_per_line"] = (waitsSoFar() - waitsBefore) / double(state.iterations());
    if (notTaken)
        state.SkipWithError("the client did not take every line");
    state.counters["lines_per_second"] = benchmark::Counter(double(state.iterations()),
                                                            benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpeakLineNone)->MinTime(2.0)->UseRealTime();

bool writeAll(int fd, const std::string &bytes)
{
    return posix::writeAll(fd, bytes.data(), bytes.size()) == 0;
}

// Reads until size bytes have come; false at the end of the stream.
bool readSize(int fd, char *buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// The floor: a forked peer answering each request at once, one write and one
// read on each side a line, no parsing, no callbacks, no text conversion.
class BarePeer
{
public:
    BarePeer()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ends[0]);
            char buffer[4096];
            while (readSize(ends[1], buffer, Request.size()) && writeAll(ends[1], Reply)) {
            }
            ::_exit(0);
        }
        ::close(ends[1]);
        m_fd = ends[0];
    }
    ~BarePeer() { end(); }

    bool isReady() const { return m_fd >= 0 && m_pid > 0; }
    bool exchange()
    {
        char buffer[4096];
        return writeAll(m_fd, Request) && readSize(m_fd, buffer, Reply.size());
    }
    // Ends the peer; returns the CPU seconds it used.
    double end()
    {
        if (m_fd < 0)
            return 0;
        ::close(m_fd);
        m_fd = -1;
        rusage usage{};
        ::wait4(m_pid, nullptr, 0, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

private:
    int m_fd = -1;
    pid_t m_pid = -1;
};

void BM_BareSocketpairPingPong(benchmark::State &state)
{
    BarePeer peer;
    if (!peer.isReady()) {
        state.SkipWithError("no socketpair or no peer");
        return;
    }
    const double waitsBefore = waitsSoFar();
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        if (!peer.exchange()) {
            state.SkipWithError("the peer went away");
            break;
        }
    }
    s_bareRate = double(state.iterations()) * 1e9 / double(clock.nsecsElapsed());
    state.counters["waits_per_line"] = (waitsSoFar() - waitsBefore) / double(state.iterations());
    state.counters["peer_cpu_us_per_line"] = 1e6 * peer.end() / double(state.iterations());
    state.counters["lines_per_second"] = benchmark::Counter(double(state.iterations()),
                                                            benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareSocketpairPingPong)->MinTime(2.0)->UseRealTime();

// One line to a client that is always busy: the command waits out the busy
// limit while the event loop runs; a timer every 10 ms shows how usable the
// loop stays.
void BM_AlwaysBusyClient(benchmark::State &state)
{
    ClientRun client({u"--busy"_s, u"2000000000"_s});
    if (!client.link()) {
        state.SkipWithError("velmarch-client did not start");
        return;
    }
    double ownCpu = 0, clientCpu = 0, wall = 0;
    qint64 longestGapMs = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longestGapMs = qMax(longestGapMs, sinceTick.restart()); });
        const double ownBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double clientBefore = processCpuSeconds(client.processId());
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        ticker.start(10);
        QString line = Line;
        const ClientLink::Result result = client.link()->SpeakLine(line);
        ticker.stop();
        wall += double(clock.nsecsElapsed()) / 1e9;
        ownCpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - ownBefore;
        clientCpu += processCpuSeconds(client.processId()) - clientBefore;
        if (result != ClientLink::Result::ClientBusy)
            state.SkipWithError("the line did not end as ClientBusy");
    }
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = ownCpu;
    goals::hold(state, "BM_AlwaysBusyClient", "cpu_percent", 100.0 * ownCpu / wall, "goal_percent",
                5);
    state.counters["client_cpu_percent"] = 100.0 * clientCpu / wall;
    state.counters["longest_event_gap_ms"] = double(longestGapMs);
    std::printf("busy client: this process %.2f %% of a core, the client %.2f %%, over %.2f s "
                "(goal at most 5 %%); the event loop went at most %lld ms without a 10 ms timer\n",
                100.0 * ownCpu / wall, 100.0 * clientCpu / wall, wall, qlonglong(longestGapMs));
}
BENCHMARK(BM_AlwaysBusyClient)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The two side by side in short turns, so that both meet the same load on a
// shared machine: the median of the rounds' ratios.
double pairedRatio()
{
    ClientRun client({});
    BarePeer peer;
    if (!client.link() || !peer.isReady())
        return 0;
    constexpr int Rounds = 15;
    constexpr int LinesARound = 3000;
    std::vector<double> ratios;
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < LinesARound; ++i) {
            QString line = Line;
            if (client.link()->SpeakLine(line) != ClientLink::Result::Spoken)
                return 0;
        }
        const double linkNs = double(clock.nsecsElapsed());
        clock.restart();
        for (int i = 0; i < LinesARound; ++i) {
            if (!peer.exchange())
                return 0;
        }
        ratios.push_back(double(clock.nsecsElapsed()) / linkNs);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    DapiLibrary library;
    if (!library.load(QCoreApplication::applicationDirPath())) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 1;
    }
    s_library = &library;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (s_linkRate > 0 && s_bareRate > 0) {
        std::printf("lines a second with None: link %.0f, bare exchange %.0f: %.2f of the bare "
                    "exchange (goal at least 0.80)\n",
                    s_linkRate, s_bareRate, s_linkRate / s_bareRate);
        if (s_linkRate / s_bareRate < 0.8)
            std::fprintf(stderr,
                         "OVER GOAL: lines a second with None: %.2f of the bare exchange, "
                         "goal at least 0.80\n",
                         s_linkRate / s_bareRate);
        std::printf("in alternating rounds of 3000 lines: the link makes %.2f of the bare "
                    "exchange's lines a second (median of 15)\n",
                    pairedRatio());
    }
    s_library = nullptr;
    return 0;
}
