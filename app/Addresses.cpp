#include "Addresses.h"

#include <cfenv>
#include <cmath>
#include <cstdio>

#ifndef PULSIMO_SCORE_SERVER
#define PULSIMO_SCORE_SERVER "http://www.brixelsoft.com"
#endif

namespace pulsimo {

namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~' || c == '(' || c == ')';
}

std::string BlanksEncoded(std::string text) {
    for (std::string::size_type at = text.find(' '); at != std::string::npos;
         at = text.find(' ', at + 3))
        text.replace(at, 1, "%20");
    return text;
}

}  // namespace

std::string ScoreServer() { return PULSIMO_SCORE_SERVER; }

std::string ScoreServerHost(const std::string& base) {
    const auto scheme = base.find("://");
    return scheme == std::string::npos ? base : base.substr(scheme + 3);
}

std::string PercentEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string RoundedSpeed(double mhz) {
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double whole = std::nearbyint(mhz);
    std::fesetround(previous);
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", whole);
    return buffer;
}

std::string ScoreSubmissionAddress(const std::string& base, const ProcessorFacts& facts,
                                   double mhz) {
    return BlanksEncoded(base) + "/pulsimo/addscore.php?macaddress=" +
           PercentEncode(facts.machineId) + "&speed=" + PercentEncode(RoundedSpeed(mhz)) +
           "&cpudesc=" + PercentEncode(facts.cpuDesc) + "&vendor=" +
           PercentEncode(facts.vendorName) + "&speedpub=" + PercentEncode(facts.speedPub) +
           "&family=" + PercentEncode(facts.family) + "&ver=" + "2.2";
}

std::string HitCounterAddress(const std::string& base, const std::string& dottedAddress) {
    return base + "/meter/hitcount.php?ip=" + dottedAddress + "&ver=" + "version.dll";
}

std::string ScoreListAddress(const std::string& base) { return base + "/pulsimo/cpulist.php"; }

std::string DonationAddress(const std::string& base) { return base + "/pulsimo/paypal.htm"; }

std::string HomeAddress(const std::string& base) { return base + "/"; }

std::string MailFriendAddress(const std::string& base) {
    return "mailto:?subject=Pulsimo Test&body=Here's a great Pulsimo test utility: " + base +
           "/pulsimo/index.htm";
}

}  // namespace pulsimo
