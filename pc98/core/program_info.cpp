/*
 * Answers --version and --help from texts compiled into the program; boot calls it before it makes
 * the machine. answer_version_or_help looks at the first argument alone, and program_help picks
 * the table row whose name equals the last part of argv[0]. An answer goes to standard output and
 * ends the process, while any other first argument simply returns to the caller.
 */
#include "pc98/core/program_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "suite_version.h"

namespace pc98 {

namespace {

// A row of kPrograms. program_help reads through all four pointers, so a part that does not apply
// is an empty string, never null.
struct ProgramUsage {
  const char* name;
  const char* arguments;  // after the name on the usage line
  // Has no newline of its own; program_help adds it.
  const char* summary;    // one line, also the manual page's NAME
  // A non-empty text must end in a newline, because kOptions is joined straight onto it.
  const char* details;    // paragraphs and argument lines, may be empty
};

// The second line is the summary; help2man builds the manual pages from
// this text.
constexpr ProgramUsage kPrograms[] = {
    {"tx5", "[/O] [/D] [d:] [IMAGE...]", "The file manager for DOS drives and SK floppies.",
     "It starts on the drive selection: a drive that holds an SK floppy opens the\n"
     "SK file list, any other drive the directory tree and the DOS file list.  The\n"
     "conversions, copies between SK floppies, counting and undelete are done by\n"
     "the other programs of the suite, which TX5 starts itself.\n"
     "\n"
     "Arguments (later ones win):\n"
     "  /O          show the opening title whatever TX.ENV says\n"
     "  /D          skip the opening title\n"
     "  d:          open the file list of drive d:'s current directory at once\n"
     "  IMAGE       an SK floppy image file: it goes into the first floppy drive\n"
     "              without a floppy (or a new one) and the drive selection\n"
     "              starts on it\n"
     "\n"
     "Exit status: 0, or 2 for an unknown option or an IMAGE that is no file.\n"},
    {"txsk2pc", "S: NAME OUTFILE [LIMIT]", "Converts an SK text file into a Shift-JIS DOS text.",
     "Converts the SK file NAME (as the SK list shows it, e.g. MANU0001-01) on the\n"
     "floppy in drive S: into the DOS text OUTFILE, ended by one 1Ah, through the\n"
     "code table TX.ENV names.  With three arguments the run is interactive: it\n"
     "asks before overwriting and writes at most 4,000,000 bytes.  With LIMIT it\n"
     "runs quietly and writes at most LIMIT bytes.  Without a terminal it never\n"
     "waits: messages go to standard error, every question is given up, and a\n"
     "code table that does not load fails the run (no file is written).  Any\n"
     "other number of arguments prints a banner.\n"
     "\n"
     "Exit status: 0 the whole text was written, 1 the user gave up an unreadable\n"
     "sector (the file holds the text up to it), 255 nothing was converted or the\n"
     "output could not be written whole.\n"},
    {"txpc2sk", "PATH D: NAME", "Adds a Shift-JIS DOS text to an SK floppy.",
     "Converts the DOS text PATH into SK codes through the code table TX.ENV\n"
     "names and adds it to the floppy in drive D: as NAME, by the adding rules.\n"
     "A TAB becomes blanks up to the next stop of eight columns; a character the\n"
     "table has no SK code for is named with its line, and nothing is added.\n"},
    {"txsk2sk", "S: NAME D:", "Copies an SK file to another SK floppy.",
     "Copies the SK file NAME from the floppy in drive S: to the floppy in\n"
     "drive D:.\n"},
    {"txcnt", "", "Counts characters, lines and manuscript sheets.",
     "Counts the files TX5 listed in its work file: characters (an external\n"
     "character is one), lines, and 400-character manuscript sheets (20 rows of\n"
     "20, each line starting a row, each file its own sheets).  TX5 starts it.\n"},
    {"txundel", "S:", "Brings deleted files back on an SK floppy.",
     "Finds deleted files on the floppy in drive S: - over the whole data area,\n"
     "the floppy's last file included - and brings them back.\n"},
    {"txformat", "", "Formats an SK floppy.",
     "Formats an SK floppy: logically, or physically when it has no SK layout.\n"},
    {"txvcopy", "", "Copies an SK floppy track by track.",
     "Copies an SK floppy track by track to the floppy in another drive.\n"},
    {"txtbl", "", "Shows and edits the JIS/SK code table.",
     "Shows and edits the code correspondence table that the converters use\n"
     "(by default SK78A.TBL in the installation directory).\n"},
    {"txenv", "", "Edits the settings in TX.ENV.",
     "Edits the settings of the suite in TX.ENV in the installation directory,\n"
     "among them the code table file and the editor.\n"},
    {"txmenu", "", "The application menu.",
     "Runs the programs entered in TXMENU.DAT in the installation directory;\n"
     "leaving it starts TX5 again with /D.\n"},
    {"txcolset", "", "Adapts the attribute table of TXCOLOR.COM.",
     "Adapts the attribute table of a TXCOLOR.COM in the current directory.\n"},
    {"txinst", "", "Installs the suite into a directory.", "Installs the suite's files into a directory.\n"},
};

// The leading newline makes the blank line before "Options:", provided the text in front has ended
// its own line.
constexpr const char* kOptions =
    "\n"
    "Options:\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n";

// "/usr/bin/tx5" gives "tx5", and a bare "tx5" stays as it is. A null or empty argv[0] gives
// "program", which matches no row and so gets the general help text.
std::string base_name(const char* path) {
  if (!path || !*path) return "program";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The flush comes before the status is chosen: buffered output may fail only when it is really
// written, for instance to a full disk, and the status is then 1 instead of 0.
void print_and_exit(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1);
}

}  // namespace

// For "txundel" the result is "Usage: txundel S:", the summary line, a blank line, the details,
// and the options. The match is exact, including case, so a program started through a link with
// another name gets the general text at the end.
std::string program_help(const std::string& name) {
  for (const ProgramUsage& p : kPrograms) {
    if (name != p.name) continue;
    std::string text = "Usage: " + name;
    // Without this test a program that takes no arguments would have a trailing blank on its usage
    // line.
    if (*p.arguments) text += std::string(" ") + p.arguments;
    text += std::string("\n") + p.summary + "\n";
    if (*p.details) text += std::string("\n") + p.details;
    return text + kOptions;
  }
  // Keeps the layout of a table answer, with a usage line, a one-line summary and the options, so
  // an unlisted name still gets complete help.
  return "Usage: " + name + " [ARGUMENTS]\nA program of the Typrex suite.\n" + kOptions;
}

// With "txsk2pc S: --help" the first argument is "S:", so this returns and the program sees --help
// as an ordinary argument.
void answer_version_or_help(int argc, char** argv) {
  if (argc < 2 || !argv || !argv[1]) return;
  // The name comes from how the program was started, and both answers use it.
  const std::string name = base_name(argv[0]);
  // SUITE_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
  if (std::strcmp(argv[1], "--version") == 0) print_and_exit(name + " " SUITE_VERSION "\n");
  if (std::strcmp(argv[1], "--help") == 0) print_and_exit(program_help(name));
}

}  // namespace pc98
