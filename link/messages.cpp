#include "link/messages.h"

using namespace Qt::StringLiterals;

namespace clientlink::messages {

namespace {

// "5 seconds", "1 second", "0.3 seconds".
QString seconds(qint64 ms)
{
    // The limit is 950, not 1000, because one decimal would turn 960 into "1.0 seconds"; 949 still
    // gives "0.9 seconds". A negative wait counts as 0.
    if (ms < 950)
        return u"%1 seconds"_s.arg(double(qMax<qint64>(ms, 0)) / 1000.0, 0, 'f', 1);
    // Rounds to the nearest second: 1499 gives 1, 1500 gives 2. From 950 up the result is at least
    // 1.
    const qint64 whole = (ms + 500) / 1000;
    return whole == 1 ? u"1 second"_s : u"%1 seconds"_s.arg(whole);
}

const QString CannotLoad = u"The world client library cannot be loaded, so no speech can be sent "
                           u"to the world client."_s;

} // namespace

QString lineNotTaken(LinkResult result, qint64 waitedMs)
{
    using Result = LinkResult;
    switch (result) {
    case Result::Spoken:
        return u"the world client took the line"_s;
    case Result::ClientBusy:
        return u"the world client stayed busy for %1"_s.arg(seconds(waitedMs));
    case Result::NoAnswer:
        return u"the world client stopped answering after %1"_s.arg(seconds(waitedMs));
    case Result::NoClient:
        return u"no world client is running"_s;
    case Result::Dropped:
        return u"the link to the world client broke before its answer came"_s;
    case Result::Stopped:
        return u"the speech was stopped while the world client was busy"_s;
    case Result::Unavailable:
        break;
    }
    return u"the link to the world client is not available"_s;
}

QString libraryNotFound(const QString &fileName, const QString &programFolder)
{
#ifdef Q_OS_WIN
    return u"The world client library %1 was not found, so no speech can be sent to the world "
           u"client.\n\nVuderid looked for it in its own folder, %2, and in the folders of the "
           u"system search path (PATH).\n\nCopy %1 from the world client's folder into %2, then "
           u"click \"Speak Text\"."_s.arg(fileName, programFolder);
#else
    return u"The world client library %1 was not found, so no speech can be sent to the world "
           u"client.\n\nVuderid looked for it in its own folder, %2, and on the library search "
           u"path (LD_LIBRARY_PATH and the system's library folders).\n\nTo speak to the stand-in "
           u"world client, put its library %1, built with Vuderid, into %2, then click "
           u"\"Speak Text\"."_s.arg(fileName, programFolder);
#endif
}

QString libraryForOtherMachine(const QString &path, pe::Machine library)
{
    const pe::Machine program = pe::thisMachine();
    QString why;
    // Call this only when the two processors differ: equal ones would also reach the last branch,
    // which speaks of another kind of processor.
    if (library == pe::Machine::X86 && program == pe::Machine::X86_64)
        why = u"%1 is a 32-bit library; this Vuderid is 64-bit. Use the 32-bit Vuderid "
              u"(vuderid-windows-x86.zip) with it."_s.arg(path);
    else if (library == pe::Machine::X86_64 && program == pe::Machine::X86)
        why = u"%1 is a 64-bit library; this Vuderid is 32-bit. Use the 64-bit Vuderid "
              u"(vuderid-windows-x86_64.zip) with it."_s.arg(path);
    else
        why = u"%1 is a library for another kind of processor than this Vuderid is made for."_s.arg(
            path);
    return CannotLoad + u"\n\n"_s + why;
}

QString libraryNotLoadable(const QString &path, const QString &reason)
{
    // The full stop is added here, so reason should come without one. Both values go into one
    // arg() call, so a "%2" inside path stays as it is.
    return CannotLoad + u"\n\n%1 could not be loaded: %2."_s.arg(path, reason);
}

QString libraryLacksFunctions(const QString &path, const QStringList &missing,
                              const QStringList &triedNames)
{
    // One missing name gives "function InitDDE", two give "functions InitDDE, KillDDE".
    QString text = u"The world client library %1 lacks the function%2 %3, so no speech can be "
                   u"sent to the world client."_s.arg(path,
                                                      missing.size() == 1 ? QString() : u"s"_s,
                                                      missing.join(u", "_s));
    if (!triedNames.isEmpty())
        text += u"\n\nNames looked for: %1."_s.arg(triedNames.join(u"; "_s));
    return text;
}

} // namespace clientlink::messages
