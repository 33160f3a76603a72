#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

// Saving, listing and loading speech files: plain text in the ANSI code page,
// CR LF line breaks, one file a speech, all in one folder (the program folder).
//
// Every function that touches the file system returns an error text instead of
// failing silently. An error text is a whole sentence for a message box: it
// names the file or folder (in native separators) and gives the reason. The
// empty text means success.
namespace speechfiles {

// Added to the name the user types, unless it ends so already (in any
// letter case); listing matches "*.TXT" in any case.
inline constexpr QLatin1StringView Extension{".txt"};

// The limits of a load, so that no speech file keeps the window from
// answering much longer than the speech box alone takes to show it. The box
// takes some microseconds for every line it is given, and lays out each line
// it shows whole, at about a microsecond a character; Format Text and undo
// cost it about as much again, and pass over the whole text several times.
// The largest file a load reads; a larger one is refused before any of it is
// read.
inline constexpr qint64 MaxLoadBytes = qint64(32) * 1024 * 1024;
// The most lines, and the longest line, a load puts into the box.
inline constexpr qsizetype MaxLoadLines = 1000000;
inline constexpr qsizetype MaxLineLength = 32 * 1024;

// Sets the process up for the speech files; the program calls it once at
// start. On Linux it makes a save that meets the system's file size limit
// fail with a message, where the system would otherwise end the program.
void setUpProcess();

// Why the user's name cannot be used for a speech file, or the empty text when
// it can. Refused: "/" or "\" anywhere, a name starting with "." (a hidden
// file, never listed; this covers "." and ".."), control characters (U+0000
// to U+001F, U+007F), a name of blanks only (before its ".txt", if it has
// one), and a file name longer than the file system takes (on Windows 255
// UTF-16 units, elsewhere 255 bytes of UTF-8); on Windows also the names it
// keeps for devices (CON, AUX, "aux.txt", ...), any of < > : " | ? *, and a
// dot or blank at the end. The empty name gives the empty text: the caller
// decides what an empty name means. Every rule a name must meet is here, so a
// platform's own rules are added in this one place; the length of the whole
// path is checked by checkSaveTarget() and saveSpeech(), which know the
// folder. Anything else the file system may refuse is reported by
// saveSpeechFile().
QString speechNameProblem(const QString &name);

// The file name of a speech named name: name and Extension, or name alone
// when it ends in Extension already, letter case ignored ("a.TXT").
QString speechFileName(const QString &name);

// folder, a separator and speechFileName(name). name must have passed
// speechNameProblem().
QString speechFilePath(const QString &folder, const QString &name);

// folder, a separator and fileName, a name as listSpeechFiles() gives it. The
// result always lies in folder, also for a name that Qt would otherwise take
// for a path of its own (":name" is a resource path to QDir).
QString listedFilePath(const QString &folder, const QString &fileName);

// How the text of a speech file is stored.
enum class Encoding {
    Ansi,              // the ANSI code page, a byte a character, no mark
    Utf8,              // UTF-8, after the mark EF BB BF or without it
    Utf16LittleEndian, // UTF-16 after the mark FF FE
    Utf16BigEndian,    // UTF-16 after the mark FE FF
};

struct EncodedSpeech
{
    QByteArray bytes; // the text, then one CR LF
    Encoding encoding = Encoding::Ansi;
};

// The file contents for a speech: in the ANSI code page, byte for byte, when
// it holds every character of text; otherwise UTF-8 after its mark, so that
// nothing is lost. UTF-8 also for the rare text whose ANSI bytes
// decodeSpeech() would take for another encoding (a text starting with the
// characters of a mark, or one whose bytes are valid UTF-8 of other
// characters), so that every save loads back as it was.
EncodedSpeech encodeSpeech(QStringView text);

struct DecodedSpeech
{
    // Every line, each followed by CR LF; empty when the bytes are refused.
    QString text;
    Encoding encoding = Encoding::Ansi;
    // Why the bytes cannot be read as they claim to be written, a reason for
    // messages::cannotLoad(); empty when they can.
    QString problem;
};

// The text of a speech file's contents. A mark at the start says how the rest
// is written: EF BB BF UTF-8, FF FE or FE FF UTF-16 in that byte order; the
// mark is not part of the text. Without one, bytes that are valid UTF-8 and
// hold at least one character of more than one byte are read as UTF-8, and
// all others in the ANSI code page (which any bytes are: a speech saved
// formatted holds gesture bytes that no valid UTF-8 has alone). Refused: a
// file marked as UTF-16 with an odd number of bytes after the mark or half a
// surrogate pair, and one marked as UTF-8 that is not valid UTF-8.
//
// A line ends at CR LF, a lone LF or a lone CR; a final line without an
// ending counts as a line. Every other character is kept, NUL included. No
// bytes (or a mark alone) give the empty text.
DecodedSpeech decodeSpeech(QByteArrayView bytes);

// What a save under a name would meet, found out before the save so that the
// user can be asked or told first.
struct SaveTarget
{
    QString path;          // speechFilePath() of the name
    bool replaces = false; // an ordinary file of that name is there
    // Why nothing is saved under this name: the empty name, speechNameProblem(),
    // a path longer than the system takes, a symbolic link or anything but an
    // ordinary file at path. Empty when the
    // save may go ahead (it can still fail, see saveSpeechFile()).
    QString problem;
};
SaveTarget checkSaveTarget(const QString &folder, const QString &name);

// Writes bytes to path as a whole: they go to a new temporary file beside it,
// which replaces the old file only after a full write, so a failed save leaves
// the old file as it was. A file replaced keeps its permissions. path must be
// a folder, "/" and a file name. A symbolic link at path is refused and never
// written through: the new file replaces entries, it never opens one. Anything
// else that is not an ordinary file is refused too. Returns the error text, or
// the empty text on success.
QString saveSpeechFile(const QString &path, const QByteArray &bytes);

// The whole save of a named speech: the name and the length of its path are
// checked first, and a refused name writes nothing. Returns
// speechNameProblem(), the path's length problem or saveSpeechFile()'s error
// text, or the empty text on success. The empty name is refused too.
QString saveSpeech(const QString &folder, const QString &name, const QByteArray &bytes);

struct SpeechList
{
    QStringList names; // file names without the folder, unsorted
    QString error;     // empty on success
};

// Every ordinary file of folder whose name ends in Extension, letter case
// ignored, in the order the file system returns them. Folders, symbolic links,
// hidden files (names starting with a dot) and special files are left out.
// A name that is not valid UTF-8 on Linux is listed too: its other bytes are
// kept as the characters U+DC80 to U+DCFF, and listedFilePath() of the name
// leads to the same file.
SpeechList listSpeechFiles(const QString &folder);

struct LoadedSpeech
{
    QString text;  // decodeSpeech() of the whole file; empty on error
    QString error; // empty on success
    Encoding encoding = Encoding::Ansi;
};

// Reads the file at path and decodes it. path must be a folder, "/" and a
// file name. The file is opened without following a symbolic link, and what
// was opened must be an ordinary file of at most MaxLoadBytes; at most the
// size it had when opened is read, so a file that grows meanwhile cannot keep
// the load going. A speech of more than MaxLoadLines lines, or with a line of
// more than MaxLineLength characters, is refused. On error no text is given,
// so the caller can keep what it shows until a load has succeeded. The limits
// on lines count the decoded text; the limit on size counts the file, so it
// bounds the text too.
LoadedSpeech loadSpeechFile(const QString &path);

} // namespace speechfiles
