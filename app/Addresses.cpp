/*
 * Builds and checks the site addresses. A base address the user gives is checked piece by piece:
 * scheme, characters, query, user name, host and port. It is then rebuilt with a lower-case scheme
 * and no closing slashes. Every link, the hit counter and the score submission are formed by
 * appending a fixed path or query to that base. RoundedSpeed turns a measured clock into the whole
 * number sent with a score.
 */
#include "app/Addresses.h"

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace pulsimo {

namespace {

bool AsciiLetterOrDigit(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

// host, a name or an address in brackets, then an optional ":port" (1 to 65535).
std::string AuthorityError(std::string_view authority) {
    // Returns an empty string when the authority is usable, else one line naming the first problem
    // found.
    std::string_view host = authority;
    std::optional<std::string_view> port;
    // A bracketed host may hold hex digits, ':' and '.' only, and after ']' only ':' and a port
    // may follow. "[::1]:8080" gives host "[::1]" and port "8080", while "[]" and "[::1]x" are
    // refused.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        const std::string_view after = close == std::string_view::npos ? "" : authority.substr(close + 1);
        if (close == std::string_view::npos || close == 1 ||
            authority.substr(1, close - 1).find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos ||
            (!after.empty() && after.front() != ':'))
            return "its host is not an address in brackets";
        host = authority.substr(0, close + 1);
        if (!after.empty()) port = after.substr(1);
    } else {
        if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (host.empty()) return "it names no host";
        for (char ch : host)
            if (!AsciiLetterOrDigit(static_cast<unsigned char>(ch)) && ch != '-' && ch != '.')
                return "its host may hold letters, digits, '-' and '.' only";
    }
    if (port) {
        unsigned number = 0;
        const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), number);
        // from_chars must consume the whole text, so "80x", "", "-1" and "70000" are each refused.
        if (port->empty() || ec != std::errc() || end != port->data() + port->size() || number < 1 || number > 65535)
            return "its port is not a number from 1 to 65535";
    }
    return "";
}

}  // namespace

std::string ScoreServer() { return PULSIMO_SCORE_SERVER; }

SiteAddress ParseSiteAddress(std::string_view url) {
    std::string_view rest;
    std::string scheme;
    if (StartsWithNoCase(url, "http://"))
        scheme = "http://";
    else if (StartsWithNoCase(url, "https://"))
        scheme = "https://";
    else
        return {"", "it does not start with http:// or https://"};
    rest = url.substr(scheme.size());
    for (char ch : rest) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c >= 0x7F) return {"", "it holds a blank, a control or a non-ASCII character"};
    }
    if (rest.find_first_of("?#") != std::string_view::npos) return {"", "it carries a query or a fragment"};
    // An '@' before the first '/', or anywhere when there is no '/', is read as a user name; an
    // '@' in the path is allowed.
    if (rest.find('@') != std::string_view::npos && rest.find('@') < rest.find('/'))
        return {"", "it carries a user name"};
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (std::string error = AuthorityError(authority); !error.empty()) return {"", error};
    return {scheme + std::string(rest), ""};
}

std::string ScoreServerHost(const std::string& base) {
    const auto scheme = base.find("://");
    return scheme == std::string::npos ? base : base.substr(scheme + 3);
}

std::string RoundedSpeed(double mhz) {
    const int previous = std::fegetround();
    // The mode is set to nearest for nearbyint and then put back, so 2.5 gives "2", 3.5 gives "4",
    // and the caller's mode is unchanged.
    std::fesetround(FE_TONEAREST);
    const double whole = std::nearbyint(mhz);
    std::fesetround(previous);
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", whole);
    return buffer;
}

// The speed goes in as RoundedSpeed gives it; the other fields are taken straight from facts.
std::string ScoreSubmissionAddress(const std::string& base, const ProcessorFacts& facts, double mhz) {
    return base + std::string(common::kSubmissionPath) + "?" +
           common::SubmissionQuery({.machineId = facts.machineId,
                                    .speed = RoundedSpeed(mhz),
                                    .cpuDesc = facts.cpuDesc,
                                    .vendor = facts.vendorName,
                                    .speedPub = facts.speedPub,
                                    .family = facts.family});
}

std::string HitCounterAddress(const std::string& base, const std::string& dottedAddress) {
    return base + "/meter/hitcount.php?ip=" + dottedAddress + "&ver=" + "version.dll";
}

std::string ScoreListAddress(const std::string& base) { return base + "/pulsimo/cpulist.php"; }

std::string DonationAddress(const std::string& base) { return base + "/pulsimo/paypal.htm"; }

std::string HomeAddress(const std::string& base) { return base + "/"; }

std::string MailFriendAddress(const std::string& base) {
    return "mailto:?subject=Pulsimo Test&body=Here's a great Pulsimo test utility: " + base + "/pulsimo/index.htm";
}

}  // namespace pulsimo
