/*
 * Tests how number separators are reduced to plain ASCII and what a real French locale yields.
 * AsciiSeparator keeps a single ASCII character, maps the listed multi-byte spaces and quote to
 * their ASCII look-alike, and otherwise returns the fallback. The locale test compiles fr_FR into
 * a private folder and points LOCPATH and LC_ALL at it only while NumberFormatFromLocale runs. It
 * then deletes the folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "kvCpu40/Strings.h"

namespace kv {
namespace {

// fromLocale holds the raw bytes a locale reports; fallback is the answer when they have no ASCII
// look-alike.
struct SeparatorCase {
    std::string fromLocale;
    std::string fallback;
    std::string expected;
};

TEST(AsciiSeparator, OneAsciiCharacterStaysAndEverythingElseBecomesItsLookAlike) {
    const SeparatorCase cases[] = {
        {".",            ".", "."},
        {",",            "",  ","},
        {"'",            "",  "'"},
        {"",             ".", "."},
        {"",             "",  "" },
        {"\xE2\x80\xAF", "",  " "}, // narrow no-break space (fr_FR, ru_RU)
        {"\xC2\xA0",     "",  " "}, // no-break space
        {"\xA0",         "",  " "}, // no-break space in a Latin-1 locale
        {"\xE2\x80\x89", "",  " "}, // thin space
        {"\xE2\x80\x99", "",  "'"}, // right single quotation mark (de_CH)
        {"\xD9\xAC",     "",  "" }, // Arabic thousands separator (ps_AF): none
        {"\xD9\xAB",     ".", "."}, // Arabic decimal separator (ps_AF)
        {"\xE2\x80",     "",  "" }, // a cut UTF-8 sequence
        {"ab",           ".", "."},
    };
    // The raw input is printed on failure, so a failing case can be identified.
    for (const SeparatorCase& c : cases)
        EXPECT_EQ(AsciiSeparator(c.fromLocale, c.fallback), c.expected) << "'" << c.fromLocale << "'";
}

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    // The old value is saved before it is overwritten, so the destructor can put it back.
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that did not exist before is removed again rather than left set to an empty
    // value.
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; both callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(NumberFormatFromLocale, TheNarrowNoBreakSpaceOfFrenchBecomesABlank) {
    namespace fs = std::filesystem;
    if (!fs::exists("/usr/share/i18n/locales/fr_FR") || std::system("command -v localedef >/dev/null") != 0)
        GTEST_SKIP() << "needs localedef and the locale sources (Debian package locales)";
    // The process number in the folder name keeps concurrent test runs from sharing one locale
    // folder.
    const fs::path dir = fs::temp_directory_path() / ("kvcpu-locale-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string build = "localedef -i fr_FR -f UTF-8 '" + (dir / "fr_FR.UTF-8").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << build;
    NumberFormat format;
    {
        // These scopes end before the folder is removed, so LC_ALL and LOCPATH are restored first.
        ScopedVariable path("LOCPATH", dir.string());
        ScopedVariable all("LC_ALL", "fr_FR.UTF-8");
        format = NumberFormatFromLocale();
    }
    fs::remove_all(dir);
    EXPECT_EQ(format.Decimal, ",");
    EXPECT_EQ(format.Thousands, " ") << "one byte per character";
}

}  // namespace
}  // namespace kv
