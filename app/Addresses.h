// The web and mail addresses the program opens. Every address starts with the site's base
// address (scheme and host, no closing slash): the one the program was built with, or the
// one the user names (PULSIMO_SITE, --site).
#pragma once

#include <string>
#include <string_view>

#include "app/ProcessorFacts.h"
#include "common/ScoreSubmission.h"

namespace pulsimo {

// The program's version, sent with every score.
inline constexpr const char* kProgramVersion = common::kSubmissionVersion;

// The base address this program was built with.
std::string ScoreServer();
// The base address without its scheme, as the about window shows it.
std::string ScoreServerHost(const std::string& base);

// A base address the user gave: "http://" or "https://", a host, optionally ":port" and a
// path; closing slashes are dropped. error is empty when the address is usable, else one
// line saying what is wrong with it.
struct SiteAddress {
    std::string base;
    std::string error;
};
SiteAddress ParseSiteAddress(std::string_view url);

// The speed rounded to the nearest integer, a tie going to the even one.
std::string RoundedSpeed(double mhz);

std::string ScoreSubmissionAddress(const std::string& base, const ProcessorFacts& facts, double mhz);
std::string HitCounterAddress(const std::string& base, const std::string& dottedAddress);
std::string ScoreListAddress(const std::string& base);
std::string DonationAddress(const std::string& base);
std::string HomeAddress(const std::string& base);
std::string MailFriendAddress(const std::string& base);

}  // namespace pulsimo
