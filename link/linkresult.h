#pragma once

// How a command to the world client ended (ClientLink::Result). A header of
// its own, so that code which only hands results on (the speak run, the
// link's texts) needs neither ClientLink nor its library. Only Spoken means
// the client took the line.
enum class LinkResult {
    Spoken,      // the client reported a status other than "6" during the last
                 // attempt, even if the call then failed to complete
    ClientBusy,  // the client kept answering "6" for BusyLimitMs; given up
    NoAnswer,    // an attempt waited out the library's answer bound, whatever
                 // part of the answer had come before
    NoClient,    // no world client could be reached: none was there, or the one
                 // the line went to has gone without answering
    Dropped,     // the line was handed over, then the link failed (the client
                 // closed the connection, sent garbage, or answered without
                 // a status)
    Stopped,     // Abort() or Stop() ended the waiting on a busy client
    Unavailable, // nothing was sent: no library, not started, stopped, or
                 // asked for while another command was in progress
};
