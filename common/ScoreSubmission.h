// A score as it travels from the program to the score site: the address addscore.php with
// seven parameters in a fixed order, each value percent-encoded. The program writes it, the
// site reads it; both take the names, the order and the encoding from here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace common {

inline constexpr std::string_view kSubmissionPath = "/pulsimo/addscore.php";
// The version a submission carries in its last parameter.
inline constexpr char kSubmissionVersion[] = "2.2";

// The parameter names, and the order the program sends them in.
namespace submission {
inline constexpr std::string_view kMachineId = "macaddress";
inline constexpr std::string_view kSpeed = "speed";
inline constexpr std::string_view kCpuDesc = "cpudesc";
inline constexpr std::string_view kVendor = "vendor";
inline constexpr std::string_view kSpeedPub = "speedpub";
inline constexpr std::string_view kFamily = "family";
inline constexpr std::string_view kVersion = "ver";
inline constexpr std::array kOrder = {kMachineId, kSpeed, kCpuDesc, kVendor, kSpeedPub, kFamily, kVersion};
}  // namespace submission

// The values of one submission as text, before encoding.
struct ScoreSubmission {
    std::string machineId;
    std::string speed;
    std::string cpuDesc;
    std::string vendor;
    std::string speedPub;
    std::string family;
    std::string version = kSubmissionVersion;
};

// What a query value of a submission carries as it is besides letters, digits and - . _ ~,
// without changing what the site reads: a '+' is not among them, because the site reads a
// '+' as a plus.
inline constexpr std::string_view kSubmissionKept = "@:/,'!*;()";

// Letters, digits, - . _ ~ and the bytes of `kept` stay as they are; every other byte (the
// blank, & + # % = ?, control and non-ASCII bytes, ...) becomes %XX (upper-case hexadecimal).
std::string PercentEncode(std::string_view value, std::string_view kept = kSubmissionKept);
// Every %XX as its byte, every other byte (a '+' too) as it is; nothing for a broken escape.
std::optional<std::string> PercentDecode(std::string_view text);

// "macaddress=...&speed=...&...&ver=2.2", the parameters in their order.
std::string SubmissionQuery(const ScoreSubmission& submission);

}  // namespace common
