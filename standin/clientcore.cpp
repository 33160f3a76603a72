/*
 * Turns the command line into options, then answers the requests of any number of peers without
 * doing any transport work itself. The caller gets a Peer, feeds received bytes to its splitter
 * and calls next(), which cuts out a line, parses it and has answer() build the reply, show a chat
 * line and log the request. Busy and stalled states belong to each peer, while the counts of
 * received and fully answered COMMUNICATE requests are shared by all peers. The line and request
 * buffers are shared too, so calls on one core must not overlap.
 */
#include "clientcore.h"

#include "chatlog.h"

#include <algorithm>
#include <cstdio>

namespace velmarch {

// Each option except help takes the next argument as its value, whatever it looks like: in "--busy
// --log", "--log" is read as the number and refused. A repeated option overwrites the earlier
// value.
std::optional<ClientOptions> parseClientOptions(int argc, char **argv, const char *whereOption,
                                                bool &help, std::string &error)
{
    ClientOptions options;
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            // The result is non-empty here even though parsing stopped early, so a caller must
            // look at help before using the options.
            return options;
        }
        const bool counted = arg == "--busy" || arg == "--stall" || arg == "--trickle";
        const bool ordinal = arg == "--no-answer" || arg == "--status-only";
        if (!counted && !ordinal && arg != "--log" && arg != whereOption) {
            error = "unknown option \"" + arg + "\"";
            return std::nullopt;
        }
        if (i + 1 >= argc) {
            error = "option " + arg + " needs a value";
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (ordinal) {
            std::int32_t number = 0;
            // Zero is refused because these two fields use it for "none"; the first request is
            // number 1.
            if (decodeNumber(value, number) != ParseError::None || number < 1) {
                error = arg + " needs a whole number of 1 or more, not \"" + value + "\"";
                return std::nullopt;
            }
            if (arg == "--no-answer")
                options.noAnswerAt = number;
            else
                options.statusOnlyAt = number;
        } else if (counted) {
            std::int32_t count = 0;
            // Zero is a real value here: --stall 0 stalls from the first line on, unlike the
            // default of -1.
            if (decodeNumber(value, count) != ParseError::None || count < 0) {
                error = arg + " needs a whole number of 0 or more, not \"" + value + "\"";
                return std::nullopt;
            }
            if (arg == "--busy")
                options.busy = count;
            else if (arg == "--stall")
                options.stallAfter = count;
            else
                options.trickleMs = count;
        } else if (arg == "--log") {
            options.logFile = value;
        } else {
            options.where = value;
        }
    }
    return options;
}

std::string clientUsage(const std::string &whereSyntax, const std::string &whereHelp,
                        const std::string &over)
{
    const auto option = [](std::string syntax, const std::string &help) {
        // Pads to 17 columns, so "--busy N" (8 characters) lines up with the fixed lines below.
        // Longer syntax still gets one space before its help.
        syntax.resize(std::max<std::size_t>(syntax.size() + 1, 17), ' ');
        return "  " + syntax + help + "\n";
    };
    return "Usage: velmarch-client [--busy N] [--log FILE] [" + whereSyntax +
           "]\n"
           "                       [--stall N] [--trickle MS]\n"
           "                       [--no-answer N] [--status-only N]\n"
           "\n"
           "Stands in for the world client: shows the chat lines it receives\n"
           "and answers every request" +
           over +
           ".\n"
           "\n" +
           option("--busy N", "answer N attempts with status 6 before each status 0") +
           option("--log FILE", "append one JSON object a line for every request") +
           option(whereSyntax, whereHelp) +
           "  --stall N        answer N lines in full; then report status 0 for\n"
           "                   each line and never finish its answer\n"
           "  --trickle MS     send each line's answer one byte every MS milliseconds\n"
           "  --no-answer N    never answer the Nth line received (counted from 1,\n"
           "                   busy attempts included), nor show it; answer the rest\n"
           "  --status-only N  report the status of the Nth line received and show\n"
           "                   it, but never finish its answer; answer the rest\n"
           "  --help           show this text\n";
}

std::optional<ClientOptions> clientOptionsOrUsage(int argc, char **argv, const char *whereOption,
                                                  const char *usage, int &exitStatus)
{
    bool help = false;
    std::string error;
    std::optional<ClientOptions> options = parseClientOptions(argc, argv, whereOption, help, error);
    // Must come before the test of options, which are set when help was asked for.
    if (help) {
        std::fputs(usage, stdout);
        exitStatus = 0;
        return std::nullopt;
    }
    if (!options) {
        std::fprintf(stderr, "velmarch-client: %s\n%s", error.c_str(), usage);
        exitStatus = 2;
    }
    return options;
}

ClientCore::ClientCore(const ClientOptions &options, Output &output)
    : m_busy(options.busy)
    , m_stallAfter(options.stallAfter)
    , m_noAnswerAt(options.noAnswerAt)
    , m_statusOnlyAt(options.statusOnlyAt)
    , m_output(output)
    , m_started(std::chrono::steady_clock::now())
{
}

Peer ClientCore::newPeer()
{
    Peer peer;
    peer.id = m_nextId++;
    // Every peer starts with a full busy series of its own, whatever other peers have used up.
    peer.busyLeft = m_busy;
    return peer;
}

ClientCore::Next ClientCore::next(Peer &peer, std::string &answerBytes, std::string &why)
{
    // Checked before the splitter is touched, so whatever a stalled peer still sends is never
    // parsed, shown or logged.
    if (peer.stalled)
        return Next::NeedMore;
    const auto next = peer.splitter.next(m_line);
    if (next == LineSplitter::Result::NeedMore)
        return Next::NeedMore;
    if (next == LineSplitter::Result::TooLong) {
        why = "a line longer than 1 MiB";
        return Next::Fault;
    }
    if (const auto error = parseRequest(m_line, m_request); error != ParseError::None) {
        why = std::string("malformed request (") + errorName(error) + ")";
        return Next::Fault;
    }
    // The only place answerBytes is written; on NeedMore and Fault it keeps what the caller had in
    // it.
    answer(peer, m_request, answerBytes);
    // Room for a long line is not kept for the short ones that follow.
    if (m_line.capacity() > (std::size_t{64} << 10)) {
        m_line = std::string();
        m_request = Request();
    }
    return Next::Answer;
}

void ClientCore::answer(Peer &peer, const Request &request, std::string &out)
{
    out.clear();
    switch (request.verb) {
    case RequestVerb::Register:
        m_output.chat(joinedLine(request.app));
        log(request, std::nullopt);
        appendAnswer(out, AnswerKind::Ok, {}, 0, {});
        return;
    case RequestVerb::Unregister:
        m_output.chat(leftLine(request.app));
        log(request, std::nullopt);
        appendAnswer(out, AnswerKind::Ok, {}, 0, {});
        return;
    case RequestVerb::Communicate:
        break;
    }
    // Counted before the comparisons, so the first request is 1 and a setting of 0 never matches.
    ++m_received;
    // Taken and dropped: not shown, not answered, and no attempt of a busy
    // series used up.
    if (m_received == m_noAnswerAt) {
        log(request, std::nullopt);
        return;
    }
    // With m_busy at 2, a peer's attempts get 6, 6, 0, 6, 6, 0: the attempt that finds nothing
    // left gets status 0 and refills the series.
    const bool busy = peer.busyLeft > 0;
    if (busy)
        --peer.busyLeft;
    else
        peer.busyLeft = m_busy;
    const int status = busy ? 6 : 0;
    m_output.chat(communicateLine(request.app, request.code, request.text1, request.text2, busy));
    log(request, status);
    // The status goes out ahead of the closing answer. A busy attempt is not cut short here: it
    // also gets its texts and counts as answered in full.
    appendAnswer(out, AnswerKind::Status, busy ? "6" : "0", 0, {});
    // Leaves before the stall test and the count, so this request uses up none of the --stall
    // allowance and the peer goes on being served.
    if (m_received == m_statusOnlyAt)
        return;
    // With m_stallAfter at 2, two requests are answered in full and the third gets only its
    // status. m_answered then stays at 2, so another peer also stalls at its next request that
    // gets this far.
    if (m_stallAfter >= 0 && m_answered >= m_stallAfter) {
        peer.stalled = true;
        return;
    }
    ++m_answered;
    // The request's own texts are sent back unchanged.
    appendAnswer(out, AnswerKind::OkTexts, request.text1, 0, request.text2);
}

void ClientCore::log(const Request &request, std::optional<int> status)
{
    if (!m_output.logging())
        return;
    // Measured on the steady clock from construction, so a change of the system time cannot make
    // the logged times jump.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    m_output.log(logLine(seconds, request, status));
}

std::string logLine(double seconds, const Request &request, std::optional<int> status)
{
    char t[32];
    std::snprintf(t, sizeof(t), "%.6f", seconds);
    // Hex fields need no escaping; the empty text is the empty string here.
    const auto hex = [](const std::string &text) {
        return text.empty() ? std::string() : encodeText(text);
    };
    // Opens the "op" string; each case below closes it and leaves its last field complete, so that
    // the status can follow. A registration at 1.5 seconds starts {"t":1.500000,"op":"REGISTER".
    std::string line = std::string("{\"t\":") + t + ",\"op\":\"";
    switch (request.verb) {
    case RequestVerb::Register:
        line += "REGISTER\",\"app\":\"" + hex(request.app) + '"';
        break;
    case RequestVerb::Unregister:
        line += "UNREGISTER\",\"app\":\"" + hex(request.app) + '"';
        break;
    case RequestVerb::Communicate:
        line += "COMMUNICATE\",\"app\":\"" + hex(request.app) +
                "\",\"code\":" + std::to_string(request.code) + ",\"text1\":\"" +
                hex(request.text1) + "\",\"text2\":\"" + hex(request.text2) + '"';
        break;
    }
    // Tests whether a status is present, not its value: status 0 is written as 0, and null marks
    // requests that were given none.
    line += ",\"status\":" + (status ? std::to_string(*status) : std::string("null")) + "}";
    return line;
}

} // namespace velmarch
