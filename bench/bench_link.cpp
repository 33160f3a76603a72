// Lines a second through the link: ClientLink, the velmarchdapi library found
// beside this program, its socket, and a velmarch-client process, with no
// pause between lines ("None").
#include "link/clientlink.h"
#include "link/dapilibrary.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

ClientLink *s_link = nullptr;

void BM_SpeakLine(benchmark::State &state)
{
    const QString text = u"Hello everyone \u00B5"_s;
    qint64 notTaken = 0;
    for (auto _ : state) {
        QString line = text;
        if (s_link->SpeakLine(line) != ClientLink::Result::Spoken)
            ++notTaken;
        benchmark::DoNotOptimize(line);
    }
    if (notTaken)
        state.SkipWithError("the client did not take every line");
    state.counters["lines_per_second"] =
            benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpeakLine)->MinTime(2.0)->UseRealTime();

bool waitForSocket(const QString &path, QProcess &client)
{
    const QDeadlineTimer deadline(5000);
    while (!QFileInfo(path).exists()) {
        if (deadline.hasExpired() || client.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder: %s\n", qPrintable(folder.errorString()));
        return 1;
    }
    const QString socket = folder.filePath(u"client.sock"_s);
    qputenv("VELMARCH_SOCKET", QFile::encodeName(socket));

    QProcess client;
    client.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(u"velmarch-client"_s));
    client.setArguments({u"--socket"_s, socket});
    client.setStandardOutputFile(QProcess::nullDevice());
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start();
    if (!client.waitForStarted() || !waitForSocket(socket, client)) {
        std::fprintf(stderr, "velmarch-client did not start: %s\n", qPrintable(client.errorString()));
        return 1;
    }

    DapiLibrary library;
    if (!library.load(QCoreApplication::applicationDirPath())) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 1;
    }
    auto link = std::make_unique<ClientLink>(library.functions());
    link->Start();
    s_link = link.get();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    s_link = nullptr;
    link->Stop();
    client.terminate();
    client.waitForFinished(5000);
    return 0;
}
