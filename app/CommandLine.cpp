/*
 * Reads pulsimo's command line with QCommandLineParser and settles which site it opens. Any fault
 * ends in a CommandLineError with one line of English. FirstFault repeats the parser's walk over
 * the arguments to name the first one it refused. The site, from --site or else PULSIMO_SITE, is
 * checked by ParseSiteAddress before use. The help and version texts are built here too, the help
 * naming the built-in site.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>

#include "app/Addresses.h"
#include "kvCpu40/Strings.h"

namespace pulsimo {

namespace {

// from names where the address came from, so the message says "(--site)" or "(PULSIMO_SITE)".
std::string CheckedSite(const std::string& url, const char* from) {
    const SiteAddress site = ParseSiteAddress(url);
    if (!site.error.empty())
        throw CommandLineError("bad site address '" + kv::OneLine(url) + "' (" + from + "): " + site.error);
    return site.base;
}

std::string Quoted(const QString& text) { return "'" + kv::OneLine(text.toStdString()) + "'"; }

// The option names the parser knows ("-platform" is read as a long name, so that Qt's own
// options are refused whole); only --site takes a value.
const QCommandLineOption kHelp(QStringList{QStringLiteral("h"), QStringLiteral("help")});
const QCommandLineOption kVersion(QStringLiteral("version"));
const QCommandLineOption kTerminal(QStringLiteral("terminal"));
const QCommandLineOption kSite(QStringLiteral("site"), QString(), QStringLiteral("URL"));

// The first argument that the parser refused, named in one line. The parser tells what it
// refused (its error text is for people, in their language); the arguments are walked as it
// walked them to find which came first.
std::string FirstFault(const QCommandLineParser& parser, const QStringList& arguments) {
    const QStringList unknown = parser.unknownOptionNames();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // After "--" the parser takes everything as positional, so no later option can be at
        // fault.
        if (argument == QLatin1String("--")) break;
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) continue;
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        // left(-1) gives the whole text, so an argument without '=' keeps its full name:
        // "--site=x" gives typed "--site", and "-h" gives name "h".
        const QString typed = argument.left(equals);
        const QString name = typed.mid(typed.startsWith(QLatin1String("--")) ? 2 : 1);
        if (unknown.contains(name)) return "unknown option " + Quoted(typed);
        if (kSite.names().contains(name)) {
            // --site is the only option with a value. "--site=URL" carries it; "--site URL" takes
            // the next argument, which is skipped so it is not read as an option.
            if (equals >= 0) continue;
            if (i + 1 == arguments.size()) return "option " + Quoted(typed) + " needs a value";
            ++i;
        } else if (equals >= 0) {
            return "option " + Quoted(typed) + " takes no value";
        }
    }
    // Reached when the walk finds no fault of the kinds it looks for; the parser's own text is
    // used then.
    return kv::OneLine(parser.errorText().toStdString());
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments, const char* environmentSite) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({kHelp, kVersion, kTerminal, kSite});
    // The parser drops its first element as the program name, so a name is put in front of the
    // arguments.
    if (!parser.parse(QStringList{QStringLiteral("pulsimo")} + arguments))
        throw CommandLineError(FirstFault(parser, arguments));
    if (const QStringList stray = parser.positionalArguments(); !stray.isEmpty())
        throw CommandLineError("unexpected argument " + Quoted(stray.first()));
    const QStringList sites = parser.values(kSite);
    // A second --site is refused rather than one of them winning.
    if (sites.size() > 1) throw CommandLineError("option '--site' is given more than once");

    CommandLine line;
    line.help = parser.isSet(kHelp);
    line.version = parser.isSet(kVersion);
    line.terminal = parser.isSet(kTerminal);
    // --site wins over PULSIMO_SITE, and an empty PULSIMO_SITE counts as unset; only the built-in
    // address is taken unchecked.
    if (!sites.isEmpty())
        line.site = CheckedSite(sites.first().toStdString(), "--site");
    else if (environmentSite && *environmentSite)
        line.site = CheckedSite(environmentSite, "PULSIMO_SITE");
    else
        line.site = ScoreServer();
    return line;
}

std::string UsageText() {
    return "Usage: pulsimo [OPTION]...\n"
           "Measure how fast the processor really runs and compare the score with other people's.\n"
           "\n"
           "      --terminal   run the test in the terminal, not in a window\n"
           "      --site URL   the score site that every link and the score submission open:\n"
           "                   http:// or https://, a host, optionally :PORT and a path\n"
           "                   (default " +
           ScoreServer() +
           "; PULSIMO_SITE in the\n"
           "                   environment names one too, --site wins)\n"
           "  -h, --help       show this help and exit\n"
           "      --version    show the version and exit\n"
           "\n"
           "Without a display (DISPLAY and WAYLAND_DISPLAY unset, or a display that cannot be\n"
           "opened) the test runs in the terminal.\n"
           "\n"
           "Exit status: 0 when the program ends, 2 for a wrong command line or site address.\n";
}

std::string VersionText() { return std::string("pulsimo ") + kProgramVersion + "\n"; }

}  // namespace pulsimo
