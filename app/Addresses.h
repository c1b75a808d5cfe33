// The web and mail addresses the program opens. Every address starts with the score
// server's base address (scheme and host, no closing slash), fixed at build time.
#pragma once

#include <string>
#include <string_view>

#include "ProcessorFacts.h"

namespace pulsimo {

// The base address this program was built with.
std::string ScoreServer();
// The base address without its scheme, as the about window shows it.
std::string ScoreServerHost(const std::string& base);

// Every byte outside A-Z a-z 0-9 - . _ ~ ( ) as %XX (upper-case hexadecimal).
std::string PercentEncode(std::string_view value);
// The speed rounded to the nearest integer, a tie going to the even one.
std::string RoundedSpeed(double mhz);

std::string ScoreSubmissionAddress(const std::string& base, const ProcessorFacts& facts,
                                   double mhz);
std::string HitCounterAddress(const std::string& base, const std::string& dottedAddress);
std::string ScoreListAddress(const std::string& base);
std::string DonationAddress(const std::string& base);
std::string HomeAddress(const std::string& base);
std::string MailFriendAddress(const std::string& base);

}  // namespace pulsimo
