/*
 * Output and errors both go through written(), which draws on either a pipe or a file, while the
 * request log is parsed afresh from its file at each call. The options, file paths, pipe reads and
 * bounded wait come from each transport's own fixture.
 */
#include "clientfixture.h"
#include "clientfiles.h"

#include <QProcess>

using namespace Qt::StringLiterals;

// What both systems' fixtures do the same way: running the client to its end,
// and reading back its output and its request log.

int ClientFixture::runToEnd(const QStringList &options, QByteArray &errors)
{
    QProcess process;
    process.start(clientProgram(), whereOptions() + options);
    if (!endsWithin(process, 10000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    errors = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QByteArray ClientFixture::written(Stream stream)
{
    const bool output = stream == Stream::Output;
    // An empty but present result still means a pipe is in use, so no file is looked for. Bytes
    // leave the pipe once read, hence the member that gathers them.
    if (std::optional<QByteArray> now = readPipe(stream)) {
        QByteArray &given = output ? m_output : m_errors;
        given += *now;
        return given;
    }
    return contentsOf(file(output ? u"client.chat"_s : u"client.errors"_s));
}

QByteArray ClientFixture::output() { return written(Stream::Output); }

QStringList ClientFixture::chat() { return chatLinesOf(output()); }

QByteArray ClientFixture::errors() { return written(Stream::Errors); }

QList<QJsonObject> ClientFixture::requests() const { return requestsIn(file(u"client.log"_s)); }

QStringList ClientFixture::operations() const { return operationsOf(requests()); }

QList<QByteArray> ClientFixture::spokenLines() const { return spokenLinesOf(requests()); }
