/*
 * Checks the query parameters of a score submission and of the list pages, and turns each fault
 * into a BadRequest with a one-line reason. ParseSubmission parses the query with only the
 * submission's keys allowed. It then passes each value through Required and one of CheckMachineId,
 * CheckWhole or CheckText, in a fixed order, so the first failing parameter in that order is the
 * one reported. CheckText walks the value one UTF-8 sequence at a time with CharacterLength, and
 * also refuses format characters through ICU's u_charType. The list-page helpers reuse the same
 * checks on optional or required parameters.
 */
#include "server/Validation.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cstdio>
#include <set>

#include "server/Processor.h"

namespace scores {

namespace {

// Length of the UTF-8 sequence at text[at], or 0 if it is not a valid one (overlong
// forms, surrogates and code points above U+10FFFF are not), and its code point. Control
// characters (U+0000 to U+001F, U+007F to U+009F) count as invalid too.
size_t CharacterLength(std::string_view text, size_t at, uint32_t& code) {
    // The cast to unsigned char keeps comparisons such as lead < 0x80 correct where char is
    // signed.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // C0 controls and DEL are refused before the one-byte ASCII return.
    if (lead < 0x20 || lead == 0x7F) return 0;
    code = lead;
    if (lead < 0x80) return 1;
    size_t length;
    // Leads 0xC0 and 0xC1 only ever encode code points below 0x80, so they are refused here and
    // two-byte sequences need no overlong test later.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off at the end of the text
    // gives 0 instead of reading past it.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // For example, C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // E0 80 80, for example, decodes to 0, which is below 0x800 and so is overlong.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // C1 controls can only arrive as two-byte sequences, C2 80 to C2 9F.
    const bool c1Control = code >= 0x80 && code <= 0x9F;
    // A lead of F4 can still decode above 0x10FFFF, so the upper limit is tested on the decoded
    // value.
    if (overlong || surrogate || c1Control || code > 0x10FFFF) return 0;
    return length;
}

// An empty value counts as present and is returned as is. The reference points into the map, so it
// stays valid only as long as parameters does.
const std::string& Required(const Parameters& parameters, std::string_view name) {
    const auto found = parameters.find(std::string(name));
    if (found == parameters.end()) throw BadRequest("parameter '" + std::string(name) + "' is missing");
    return found->second;
}

}  // namespace

// An empty value passes. Lower-case a to f are raised to upper case, so "0050ba" and "0050BA" give
// the same id.
std::string CheckMachineId(const std::string& value) {
    if (value.size() > kMachineIdMax || value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw BadRequest("macaddress is not 0 to 12 hexadecimal digits");  // not quoted: it may be an address
    std::string upper = value;
    for (char& c : upper)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

const std::string& CheckText(const std::string& name, const std::string& value) {
    // The length is measured in bytes, not characters, and is checked before the scan, so the loop
    // below is bounded by kTextMax.
    if (value.size() > kTextMax)
        throw BadRequest(name + " is " + std::to_string(value.size()) + " bytes long, more than " +
                         std::to_string(kTextMax));
    // at moves by each sequence's length, so every reported position is the byte offset of a
    // sequence's first byte.
    for (size_t at = 0; at < value.size();) {
        uint32_t code = 0;
        const size_t length = CharacterLength(value, at, code);
        if (length == 0)
            throw BadRequest(name + " has a control character or invalid UTF-8 at byte " + std::to_string(at));
        // Zero-width and direction marks make a text look like another one.
        if (u_charType(static_cast<UChar32>(code)) == U_FORMAT_CHAR) {
            char shown[16];
            // %04X pads to at least four digits, so code 0x200B is shown as "U+200B". Sixteen
            // bytes also hold "U+10FFFF".
            std::snprintf(shown, sizeof shown, "U+%04X", static_cast<unsigned>(code));
            throw BadRequest(name + " has an invisible format or direction character (" + shown + ") at byte " +
                             std::to_string(at));
        }
        at += length;
    }
    // The same reference that was passed in is returned, so a call can be nested in an assignment
    // or in TakenText.
    return value;
}

int64_t CheckWhole(const std::string& name, const std::string& value, int64_t low, int64_t high, Bound bound) {
    int64_t number = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    // from_chars alone would accept a leading '-', so this test allows decimal digits only. It
    // also refuses "+5" and an empty value. Leading zeros pass: "007" gives 7.
    const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    if (digits && error == std::errc() && stop == end && number >= low && number <= high) return number;
    const std::string what = name + " " + Quoted(value);
    if (bound == Bound::Documented)
        throw BadRequest(what + " is not a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    // With an internal bound, "99999999999999999999" overflows and is called too large. "-5" fails
    // the digit test and falls through to the last reason, as does "0" when low is 1.
    if (digits && (error == std::errc::result_out_of_range || number > high)) throw BadRequest(what + " is too large");
    throw BadRequest(what + " is not a whole number of at least " + std::to_string(low));
}

Submission ParseSubmission(std::string_view query) {
    namespace names = common::submission;
    const Parameters parameters = ParseQuery(query, std::set<std::string>(names::kOrder.begin(), names::kOrder.end()),
                                             Unknown::Refused, Plus::Plus);
    Submission s;
    s.machine = CheckMachineId(Required(parameters, names::kMachineId));
    s.speed = CheckWhole("speed", Required(parameters, names::kSpeed), kSpeedMin, kSpeedMax);
    s.cpudesc = TakenText(CheckText("cpudesc", Required(parameters, names::kCpuDesc)));
    s.vendor = TakenText(CheckText("vendor", Required(parameters, names::kVendor)));
    s.speedpub = CheckText("speedpub", Required(parameters, names::kSpeedPub));
    s.family = CheckText("family", Required(parameters, names::kFamily));
    // ver gets no text check; anything but an exact match with kKnownVersion is refused, with the
    // value quoted.
    s.ver = Required(parameters, names::kVersion);
    if (s.ver != kKnownVersion)
        throw BadRequest("ver " + Quoted(s.ver) + " is not a version this site knows (" + std::string(kKnownVersion) +
                         ")");
    return s;
}

int64_t OptionalWhole(const Parameters& parameters, const std::string& name, int64_t fallback, int64_t low,
                      int64_t high) {
    const auto found = parameters.find(name);
    // A fallback is returned without any range check. A parameter that is present but empty fails,
    // because CheckWhole needs at least one digit.
    return found == parameters.end() ? fallback : CheckWhole(name, found->second, low, high, Bound::Internal);
}

int64_t RequiredId(const Parameters& parameters, const std::string& name) {
    return CheckWhole(name, Required(parameters, name), 1, kIdMax, Bound::Internal);
}

std::string VendorParameter(const Parameters& parameters) {
    const auto found = parameters.find("vendor");
    // A missing vendor and "vendor=" both mean no filter.
    if (found == parameters.end() || found->second.empty()) return {};
    return VendorKey(TakenText(CheckText("vendor", found->second)));
}

std::string SearchParameter(const Parameters& parameters) {
    const auto found = parameters.find("q");
    if (found == parameters.end()) return {};
    std::string q;
    // A q that has no words gives an empty string, the same as a missing q.
    for (const std::string& word : Words(TakenText(CheckText("q", found->second)))) q += (q.empty() ? "" : " ") + word;
    return q;
}

}  // namespace scores
