// The program itself, started as a user starts it: its command line, its site address and
// its way to the terminal when no display opens.
#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>

#include <string>
#include <vector>

namespace pulsimo {
namespace {

// status stays -1 when the program hangs or crashes, which no real exit code matches.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program with these arguments in an environment without a display; extra holds
// NAME=VALUE settings to add.
Outcome RunProgram(const QStringList& arguments, const QStringList& extra = {}) {
    // Display variables and PULSIMO_SITE are removed so the developer's session cannot change
    // which path the program takes.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PULSIMO_SITE", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    for (const QString& setting : extra) environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PULSIMO_PROGRAM), arguments);
    Outcome run;
    // After 60 s, or on a crash, the process is killed and reaped so it never outlives the test,
    // and the empty Outcome is returned.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

TEST(Program, HelpAndVersionPrintAndEndWithoutAWindow) {
    for (const char* option : {"--help", "-h"}) {
        // An offscreen platform is given so that a window, if one were opened, could not fail for
        // lack of a display.
        const Outcome help = RunProgram({QString::fromLatin1(option)}, {"QT_QPA_PLATFORM=offscreen"});
        EXPECT_EQ(help.status, 0);
        // rfind with position 0 only matches at the start, so the usage line must be the very
        // first output.
        EXPECT_EQ(help.out.rfind("Usage: pulsimo [OPTION]...\n", 0), 0u) << help.out;
        for (const char* mentioned : {"--site URL", "PULSIMO_SITE", "--terminal", "--version"})
            EXPECT_NE(help.out.find(mentioned), std::string::npos) << mentioned;
        EXPECT_EQ(help.err, "");
    }

    const Outcome version = RunProgram({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pulsimo 2.2\n");
}

struct BadRow {
    QStringList arguments;
    QStringList environment;
    std::string error;
};

// Each wrong command line or site must give status 2, exactly its one-line message on standard
// error and nothing on standard output. This includes a site given only through the environment,
// whose message names PULSIMO_SITE as the source.
TEST(Program, AWrongCommandLineOrSiteIsOneLineAndStatusTwo) {
    const BadRow rows[] = {
        {{"--bogus"},                                      {}, "pulsimo: unknown option '--bogus' (see --help)\n"      },
        {{"file.txt"},                                     {}, "pulsimo: unexpected argument 'file.txt' (see --help)\n"},
        {{"--site"},                                       {}, "pulsimo: option '--site' needs a value (see --help)\n" },
        {{"--terminal", "--site", "ftp://scores.example"},
         {},
         "pulsimo: bad site address 'ftp://scores.example' (--site): it does not start with http:// or "
         "https:// (see --help)\n"                                                                                     },
        {{"--terminal"},
         {"PULSIMO_SITE=http://"},
         "pulsimo: bad site address 'http://' (PULSIMO_SITE): it names no host (see --help)\n"                         },
    };
    // Each row runs the program afresh in its own environment.
    for (const BadRow& row : rows) {
        const Outcome run = RunProgram(row.arguments, row.environment);
        EXPECT_EQ(run.status, 2) << row.error;
        EXPECT_EQ(run.err, row.error);
        EXPECT_EQ(run.out, "");
    }
}

TEST(Program, ADisplayThatDoesNotOpenFallsBackToTheTerminalWithTheSiteFromTheEnvironment) {
    // DISPLAY names a display that does not exist, so opening it fails and the program must fall
    // back to the terminal test.
    const Outcome run = RunProgram({}, {"DISPLAY=:987", "PULSIMO_SITE=http://127.0.0.1:9/"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "pulsimo: cannot open a display (DISPLAY=:987); the test runs in the terminal\n");
    // The terminal test ran to completion and printed the submission address under the site from
    // the environment.
    EXPECT_NE(run.out.find("] 100%\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Submit your score at:\nhttp://127.0.0.1:9/pulsimo/addscore.php?macaddress="),
              std::string::npos)
        << run.out;
}

TEST(Program, TheTerminalTestTellsAWriteErrorAndEndsWithStatusOne) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("PULSIMO_SITE"));
    process.setProcessEnvironment(environment);
    // Writes to /dev/full fail with ENOSPC, so the program's first write to standard output fails.
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(PULSIMO_PROGRAM), {QStringLiteral("--terminal")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // A failed write must end the program normally with status 1 and its reason on standard error.
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardError().toStdString(),
              "pulsimo: cannot write standard output: No space left on device\n");
}

}  // namespace
}  // namespace pulsimo
