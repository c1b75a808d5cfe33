/*
 * Checks the dump reader and writer: ParseDump reads a stream and ReadDumpFile a path, or standard
 * input for "-", into one LeafTable per processor, from records of several text formats with their
 * processor headers. Failures throw DumpError, whose message names the file and, for a bad record
 * or an overlong line, the line. ReadNumberedDumpFile keeps the numbers the headers give beside
 * the processors, WriteDump writes the header-and-record format that parses back to equal tables,
 * and MachineFromDump turns the tables into a SimulatedMachine. Sample dumps come from the dumps
 * and libcpuid folders under PULSIMO_TEST_DATA.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/platform/SimulatedMachine.h"

namespace kv {
namespace {

// Folder of sample dumps; UnreadableFilesAreErrors also passes the folder itself as a path to
// read.
const std::string kDumps = std::string(PULSIMO_TEST_DATA) + "/dumps/";

// The name appears only in error messages, which is why the expected messages begin with t.txt.
std::vector<LeafTable> Parse(const std::string& text, const std::string& name = "t.txt") {
    std::istringstream in(text);
    return ParseDump(in, name);
}

// Returns the DumpError's message, or "(no error)" when the action returns, so both outcomes
// compare as strings; any other exception escapes and fails the test.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DumpError& e) {
        return e.what();
    }
    return "(no error)";
}

// A file in the test's temporary folder, removed at the end.
class TempFile {
public:
    // The process id and a per-process counter keep names apart between runs and between files of
    // one run; binary mode writes CR characters and a missing final newline exactly as given.
    explicit TempFile(const std::string& text)
        : path_(std::filesystem::temp_directory_path() /
                ("pulsimo-dump-" + std::to_string(getpid()) + "-" + std::to_string(counter_++) + ".txt")) {
        std::ofstream(path_, std::ios::binary) << text;
    }
    // The file goes when the object does; a TempFile made inside a call, as in
    // ReadDumpFile(TempFile(good).Path()), lasts until that full expression ends, so the read
    // still finds the file.
    ~TempFile() { std::filesystem::remove(path_); }
    std::string Path() const { return path_.string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

// Three register sets reused by many cases; kC's four registers all differ, so a register read
// into the wrong place shows.
const TCpuidRegisters kA{0x00000003, 0x756E6547, 0x6C65746E, 0x49656E69};
const TCpuidRegisters kB{0x00000673, 0, 0, 0x0387FBFF};
const TCpuidRegisters kC{0xABCDEF01, 0x23456789, 0xFEDCBA98, 0x76543210};

// Every expected value holds one table per processor, and a key written as a bare leaf stands for
// sub-leaf 0. The layouts read are CPUID records under Logical CPU headers or affinity-mask
// headers, records without a colon under register headers, the cpuid tool's eax= lines under CPU
// n: or CPU: headers, and the library's name[index]=values lines. Records before any header make
// up processor 0 of their own, so the fourth case has two processors.
TEST(DumpFile, ReadsBothFormats) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<LeafTable> expected;
    };
    // A header opens a processor only when records follow it: in the headers-only case the records
    // under #1 and under the free-form Logical CPU #2 line make processors 0 and 1, while #0 and
    // #3 add none. Within a processor the first record of a leaf and sub-leaf stays and a later
    // duplicate is dropped, such as the second [SL 0B]; a repeat of a leaf without a note takes
    // that leaf's next sub-leaf, counted afresh for each processor.
    const std::vector<Case> cases = {
        {"headers with blank lines",
         "------[ Logical CPU #0 ]------\n\n"
         "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"
         "CPUID 00000001: 00000673-00000000-00000000-0387FBFF\n\n"
         "------[ Logical CPU #1 ]------\n\n"
         "CPUID 00000001: ABCDEF01-23456789-FEDCBA98-76543210\n",                                                                                   {{{0, kA}, {1, kB}}, {{1, kC}}}                                                            },
        {"lower case, annotations, tabs, CR line ends, surrounding white space",
         "  CPUID 00000000: 00000003-756e6547-6c65746e-49656e69 [GenuineIntel]\r\n"
         "\tCPUID\t80000001:\t \tabcdef01-23456789-fedcba98-76543210[SL 01]  \r\n"
         "CPUID 00000001:00000673-00000000-00000000-0387fbff \r\n",                                                                                 {{{0, kA}, {{0x80000001, 1}, kC}, {1, kB}}}                                                },
        {"no final newline",                                                                 "CPUID 00000001: 00000673-00000000-00000000-0387FBFF", {{{1, kB}}}                                                                                },
        {"records before the first header belong to processor 0",
         "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"
         "------[ Logical CPU #0 ]------\n"
         "CPUID 00000001: 00000673-00000000-00000000-0387FBFF\n",                                                                                   {{{0, kA}}, {{1, kB}}}                                                                     },
        {"headers without records add no processor",
         "------[ Logical CPU #0 ]------\n"
         "------[ Logical CPU #1 ]------\n"
         "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"
         "Logical CPU #2 (anything around the mark)\n"
         "CPUID 00000001: 00000673-00000000-00000000-0387FBFF\n"
         "------[ Logical CPU #3 ]------\n",                                                                                                        {{{0, kA}}, {{1, kB}}}                                                                     },
        {"sub-leaf notes; the first record of a leaf and sub-leaf counts",
         "CPUID 00000004: 00000673-00000000-00000000-0387FBFF [SL 00]\n"
         "CPUID 00000004: ABCDEF01-23456789-FEDCBA98-76543210 [SL 0B]\n"
         "CPUID 00000004: 00000003-756E6547-6C65746E-49656E69 [SL 0B]\n"
         "CPUID 00000007: 00000003-756E6547-6C65746E-49656E69 [note] [SL 1]\n",                                                                     {{{4, kB}, {{4, 0xB}, kC}, {{7, 1}, kA}}}                                                  },
        {"repeated records without notes are sub-leaves 0, 1, 2, ...",
         "CPUID 00000004: 00000673-00000000-00000000-0387FBFF\n"
         "CPUID 00000004: ABCDEF01-23456789-FEDCBA98-76543210\n"
         "CPUID 8000001D: 00000003-756E6547-6C65746E-49656E69\n"
         "CPUID 00000004: 00000003-756E6547-6C65746E-49656E69\n"
         "CPUID 8000001D: ABCDEF01-23456789-FEDCBA98-76543210\n"
         "------[ Logical CPU #1 ]------\n"
         "CPUID 00000004: ABCDEF01-23456789-FEDCBA98-76543210\n",                                                                                   {{{4, kB}, {{4, 1}, kC}, {{4, 2}, kA}, {0x8000001D, kA}, {{0x8000001D, 1}, kC}}, {{4, kC}}}},
        {"leaf 0xD's repeated records are the state components of its bitmap from 2 upward",
         "CPUID 0000000D: 00000007-00000340-00000340-00000000\n"
         "CPUID 0000000D: 00000100-00000240-00000000-00000000\n"
         "CPUID 0000000D: ABCDEF01-23456789-FEDCBA98-76543210\n"
         "------[ Logical CPU #1 ]------\n"
         "CPUID 0000000D: 00000205-00000000-00000000-00000001\n"  // components 0, 2, 9 and 32
         "CPUID 0000000D: 00000673-00000000-00000000-0387FBFF\n"
         "CPUID 0000000D: 00000003-756E6547-6C65746E-49656E69\n"
         "CPUID 0000000D: ABCDEF01-23456789-FEDCBA98-76543210\n",                                                                                   {{{0xD, {7, 0x340, 0x340, 0}}, {{0xD, 2}, {0x100, 0x240, 0, 0}}, {{0xD, 3}, kC}},
          {{0xD, {0x205, 0, 0, 1}}, {{0xD, 2}, kB}, {{0xD, 9}, kA}, {{0xD, 32}, kC}}}                                                                                         },
        {"other lines are skipped",
         "Program Version : EVEREST v5.30.1900\n"
         "CPUID Manufacturer : GenuineIntel\n"
         "CPUID Revision     : 00000686h\n"
         "CPUID 000000001: 00000673-00000000-00000000-0387FBFF\n"
         "CPUID  00000001: 00000673-00000000-00000000-0387FBFF\n"
         "cpuid 00000001: 00000673-00000000-00000000-0387FBFF\n"
         "XCPUID 00000001: 00000673-00000000-00000000-0387FBFF\n"
         "MSR 0000001B: 0000-0000-FEE0-0100\n"
         "0x00000001: eax=0x00000673\n"
         "CPU 0: something\n"
         "CPUID 0000000X  00000673-00000000-00000000-0387FBFF\n"
         "CPUID 00000001  none\n"
         "basic_cpuid 00000673 00000000 00000000 0387fbff\n"
         "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"
         "--------------------------------------------------------------------------------\n"
         "family 6\n",                                                                                                                              {{{0, kA}}}                                                                                },
        {"the cpuid tool's raw output",
         "CPU 0:\n"
         "   0x00000000 0x00: eax=0x00000003 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
         "   0x00000001 0x00: eax=0x00000673 ebx=0x00000000 ecx=0x00000000 edx=0x0387fbff\n"
         "   0x00000001 0x01: eax=0xabcdef01 ebx=0x23456789 ecx=0xfedcba98 edx=0x76543210\n"
         "CPU 1:\n"
         "\t0x00000001 0x00:eax=0xABCDEF01\tebx=0x23456789  ecx=0xFEDCBA98 edx=0x76543210 (note)\r\n",                                              {{{0, kA}, {1, kB}, {{1, 1}, kC}}, {{1, kC}}}                                              },
        {"the cpuid tool's raw output of one processor",
         "CPU:\n"
         "   0x80000001 0x00: eax=0xabcdef01 ebx=0x23456789 ecx=0xfedcba98 edx=0x76543210\n",                                                       {{{0x80000001, kC}}}                                                                       },
        {"the cpuid tool's raw output with a wide sub-leaf",
         "   0x0000000d 0x3f: eax=0xabcdef01 ebx=0x23456789 ecx=0xfedcba98 edx=0x76543210\n"
         "   0x00000004 0x102: eax=0xabcdef01 ebx=0x23456789 ecx=0xfedcba98 edx=0x76543210\n",                                                      {{{{0xD, 0x3F}, kC}, {{4, 0x102}, kC}}}                                                    },
        {"affinity-mask headers",
         "CPU#000 AffMask: 0x0000000000000001\n"
         "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69 [GenuineIntel]\n"
         "CPUID 00000004: 00000673-00000000-00000000-0387FBFF [SL 00]\n"
         "CPU#001 AffMask: 0x0000000000000002\n"
         "CPUID 00000001: ABCDEF01-23456789-FEDCBA98-76543210\n",                                                                                   {{{0, kA}, {4, kB}}, {{1, kC}}}                                                            },
        {"register headers and records without a colon",
         "CPUID Registers (CPU #1):\n"
         "CPUID 00000000  \t00000003-756E6547-6C65746E-49656E69\n"
         "CPUID 00000004 00000673-00000000-00000000-0387FBFF\n"
         "CPUID 00000004\t\tABCDEF01-23456789-FEDCBA98-76543210\n"
         "\n"
         "CPUID Registers (CPU #2):\n"
         "CPUID 00000001  \tABCDEF01-23456789-FEDCBA98-76543210\n",                                                                                 {{{0, kA}, {4, kB}, {{4, 1}, kC}}, {{1, kC}}}                                              },
        {"the C identification library's raw files",
         "_________________ Logical CPU #0 _________________\n"
         "basic_cpuid[0]=00000003 756e6547 6c65746e 49656e69\n"
         "basic_cpuid[4]=00000673 00000000 00000000 0387fbff\n"
         "ext_cpuid[1]=ABCDEF01\t23456789  fedcba98 76543210\n"
         "intel_fn4[0]=abcdef01 23456789 fedcba98 76543210\n"  // the first record of 4.0 counts
         "intel_fn4[1]=abcdef01 23456789 fedcba98 76543210\n"
         "intel_fn11[2]=abcdef01 23456789 fedcba98 76543210\n"
         "intel_fn12h[3]=abcdef01 23456789 fedcba98 76543210\n"
         "intel_fn14h[1]=abcdef01 23456789 fedcba98 76543210\n"
         "amd_fn8000001dh[10]=abcdef01 23456789 fedcba98 76543210\n"
         "other_fn[0]=00000000 00000000 00000000 00000000\n"
         "_________________ Logical CPU #1 _________________\n"
         "basic_cpuid[1]=00000673 00000000 00000000 0387fbff\n",                                                                                    {{{0, kA},
           {4, kB},
           {0x80000001, kC},
           {{4, 1}, kC},
           {{0xB, 2}, kC},
           {{0x12, 3}, kC},
           {{0x14, 1}, kC},
           {{0x8000001D, 10}, kC}},
          {{1, kB}}}                                                                                                                                                           },
    };
    // For leaf 0xD the repeats take the set bits of EDX:EAX from bit 2 upward: EAX 0x205 with EDX
    // 1 gives 2, 9 and 32, while EAX 7 gives only 2, after which the next record takes 3. In the
    // library's files basic_cpuid[4] is leaf 4, ext_cpuid[1] leaf 0x80000001, and fn names give
    // the leaf in decimal as in fn11 or in hexadecimal with h as in fn12h, the bracket giving the
    // sub-leaf; intel_fn4[0] loses to the earlier basic_cpuid[4].
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Parse(c.text), c.expected);
    }
}

TEST(DumpFile, MalformedRecordsNameFileAndLine) {
    struct Case {
        std::string text;
        const char* message;
    };
    const std::string good = "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n";
    // For the library's lines the index must be decimal, at most 6 digits, and followed at once by
    // ']=' with no blank before the values.
    const Case cases[] = {
        {good + "text\nCPUID 00000001: 00000673-00000000-00000000\n",
         "t.txt:3: malformed CPUID record: expected '-' after ECX"                                                                                                 },
        {"CPUID 00000001: 00000673-0000000-00000000-0387FBFF\n",
         "t.txt:1: malformed CPUID record: expected 8 hexadecimal digits for EBX"                                                                                  },
        {"CPUID 00000001: 00000673-00000000-00000000-0387FBF\n",
         "t.txt:1: malformed CPUID record: expected 8 hexadecimal digits for EDX"                                                                                  },
        {"CPUID 00000001: 00000673-00000000-0000000G-0387FBFF\n",
         "t.txt:1: malformed CPUID record: expected 8 hexadecimal digits for ECX"                                                                                  },
        {"CPUID 00000001: 00000673-00000000-00000000-0387FBFF0\n",
         "t.txt:1: malformed CPUID record: EDX has more than 8 hexadecimal digits"                                                                                 },
        {good + good + "CPUID 00000001:\r\n",                                              "t.txt:3: malformed CPUID record: expected 8 hexadecimal digits for EAX"},
        {"CPUID 00000001: 00000673 00000000 00000000 0387FBFF\n",
         "t.txt:1: malformed CPUID record: expected '-' after EAX"                                                                                                 },
        {"CPU 0:\n  0x00000001 0x00: eax=0x00000673 ebx=0x00000000 ecx=0x00000000\n",
         "t.txt:2: malformed CPUID record: expected a blank before edx"                                                                                            },
        {"0x00000001 0x00: eax=0x00000673 ebx=0x0000000 ecx=0x00000000 edx=0x0387fbff\n",
         "t.txt:1: malformed CPUID record: expected 8 hexadecimal digits for ebx"                                                                                  },
        {"0x00000001 0x00: eax=0x00000673 ebx=0x00000000 ecx=0x00000000 edx=0x0387fbfg\n",
         "t.txt:1: malformed CPUID record: expected 8 hexadecimal digits for edx"                                                                                  },
        {"0x00000001 0x00: eax=00000673 ebx=0x00000000 ecx=0x00000000 edx=0x0387fbff\n",
         "t.txt:1: malformed CPUID record: expected eax=0x"                                                                                                        },
        {"CPU 0:\n0x00000001 0x00: \n",                                                    "t.txt:2: malformed CPUID record: expected eax=0x"                      },
        {"CPUID Registers (CPU #1):\nCPUID 00000001\t00000673-00000000-00000000\n",
         "t.txt:2: malformed CPUID record: expected '-' after ECX"                                                                                                 },
        {"basic_cpuid[1]=00000673 00000000 00000000\n",                                    "t.txt:1: malformed CPUID record: expected a blank before EDX"          },
        {"basic_cpuid[1]=00000673 00000000 00000000 0387fbff0\n",
         "t.txt:1: malformed CPUID record: EDX has more than 8 hexadecimal digits"                                                                                 },
        {"ext_cpuid[]=00000673 00000000 00000000 0387fbff\n",
         "t.txt:1: malformed CPUID record: expected a decimal index"                                                                                               },
        {"intel_fn4[1234567]=00000673 00000000 00000000 0387fbff\n",
         "t.txt:1: malformed CPUID record: index has more than 6 digits"                                                                                           },
        {"intel_fn4[1] = 00000673 00000000 00000000 0387fbff\n",
         "t.txt:1: malformed CPUID record: expected ']=' after the index"                                                                                          },
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { Parse(c.text); }), c.message) << c.text;
}

// Empty text, blank lines, headers alone in either format and free text all leave no record and
// fail with the file name but no line number.
TEST(DumpFile, AFileWithoutRecordsIsAnError) {
    const char* texts[] = {
        "",
        "\n\n",
        "------[ Logical CPU #0 ]------\n------[ Logical CPU #1 ]------\n",
        "CPU 0:\nCPU 1:\n",
        "CPUID Manufacturer : GenuineIntel\n",
    };
    // Control characters of the name are written as \x with two upper-case hexadecimal digits, a
    // newline becoming \x0A.
    for (const char* text : texts) EXPECT_EQ(ErrorOf([&] { Parse(text, "x.txt"); }), "x.txt: no CPUID records");
    // Control characters of the name are shown, so the message stays on one line.
    EXPECT_EQ(ErrorOf([&] { Parse("", "x\n\x1B.txt"); }), "x\\x0A\\x1B.txt: no CPUID records");
}

// Each processor under the number its header gives, as the operating system numbered it;
// under its place in the file where the headers number nothing, count from 1, or give a
// number twice.
TEST(DumpFile, ProcessorsKeepTheNumbersOfTheirHeaders) {
    // Each header format once, with leaf0 for the CPUID-record formats and raw0 for the tool's.
    // The register headers' #1 and #2 come out as 0 and 1, and so do the doubled #4 and a header
    // that follows headerless records.
    const std::string leaf0 = "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n";
    const std::string raw0 = "   0x00000000 0x00: eax=0x00000001 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n";
    const struct {
        std::string text;
        std::vector<uint32_t> numbers;
    } cases[] = {
        {"------[ Logical CPU #3 ]------\n" + leaf0 + "------[ Logical CPU #7 ]------\n" + leaf0, {3, 7}},
        {"CPU#012 AffMask: 0x0000000000001000\n" + leaf0,                                         {12}  },
        {"CPU 5:\n" + raw0 + "CPU 9:\n" + raw0,                                                   {5, 9}},
        {"CPUID Registers (CPU #1):\n" + leaf0 + "CPUID Registers (CPU #2):\n" + leaf0,           {0, 1}},
        {"------[ Logical CPU #4 ]------\n" + leaf0 + "------[ Logical CPU #4 ]------\n" + leaf0, {0, 1}},
        {leaf0 + "------[ Logical CPU #1 ]------\n" + leaf0,                                      {0, 1}},
    };
    for (const auto& c : cases) {
        // ReadNumberedDumpFile takes a path, so each text is first written to a temporary file.
        const TempFile file(c.text);
        const NumberedDump dump = ReadNumberedDumpFile(file.Path());
        // numbers runs parallel to processors, one entry for each.
        EXPECT_EQ(dump.processors.size(), c.numbers.size()) << c.text;
        EXPECT_EQ(dump.numbers, c.numbers) << c.text;
    }
}

// The system's error text follows "cannot read:"; opening the folder as a file fails as a
// directory.
TEST(DumpFile, UnreadableFilesAreErrors) {
    const std::string missing = kDumps + "no-such-dump.txt";
    EXPECT_EQ(ErrorOf([&] { ReadDumpFile(missing); }), missing + ": cannot read: No such file or directory");
    EXPECT_EQ(ErrorOf([&] { ReadDumpFile(kDumps); }), kDumps + ": cannot read: Is a directory");
}

// Each case checks one leaf of one processor, and the processor's leaf count only where
// leavesOfProcessor is not 0; the one-processor dump's leaf 0x8FFFFFFF is kept as written.
TEST(DumpFile, ReadsTheSampleDumps) {
    struct Case {
        const char* file;
        size_t processors;
        uint32_t processor;
        uint32_t leaf;
        TCpuidRegisters registers;
        size_t leavesOfProcessor;
    };
    const Case cases[] = {
        {"amd-k6-2-chomper-0580.txt",           1,  0,  0x8FFFFFFF, {0x4778654E, 0x72656E65, 0x6F697461, 0x444D416E}, 9 },
        {"amd-ryzen5-3600-870f10.txt",          12, 11, 0x0000000B, {0x00000001, 0x00000002, 0x00000100, 0x0000000D}, 0 },
        {"amd-ryzen5-3600-870f10.txt",          12, 11, 0x00000001, {0x00870F10, 0x0D0C0800, 0x7ED8320B, 0x178BFBFF}, 0 },
        {"centaur-winchip2a-0587.txt",          1,  0,  0xC0000005, {0xC0000005, 0x08800880, 0x20040120, 0x20020120}, 15},
        {"cyrix-6x86-0520.txt",                 1,  0,  0x00000001, {0x00000520, 0x00530000, 0x00000000, 0x00000105}, 2 },
        {"intel-celeron-coppermine-0686.txt",   1,  0,  0x00000002, {0x03020101, 0, 0, 0x0C040841},                   3 },
        {"intel-core-i7-4770-306c3.txt",        8,  7,  0x00000004, {0x1C004121, 0x01C0003F, 0x0000003F, 0},          0 },
        {"intel-core-i7-4770-306c3.txt",        8,  7,  0x0000000B, {0x00000001, 0x00000002, 0x00000100, 0x00000007}, 0 },
        {"intel-pentium3-katmai-dual-0673.txt", 2,  1,  0x00000003, {0, 0, 0x779D7EC9, 0x0002DE53},                   4 },
        {"rise-mp6-0521.txt",                   1,  0,  0x00000000, {0x00000001, 0x65736952, 0x65736952, 0x65736952}, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<LeafTable> processors = ReadDumpFile(kDumps + c.file);
        ASSERT_EQ(processors.size(), c.processors);
        ASSERT_TRUE(processors[c.processor].contains(c.leaf));
        EXPECT_EQ(processors[c.processor].at(c.leaf), c.registers);
        if (c.leavesOfProcessor != 0) {
            EXPECT_EQ(processors[c.processor].size(), c.leavesOfProcessor);
        }
        // The stream reader gives the same.
        std::ifstream in(kDumps + c.file, std::ios::binary);
        // The stream reader gets the file in binary mode and must match the path reader table for
        // table.
        EXPECT_EQ(ParseDump(in, c.file), processors);
    }
}

// Each record puts its own leaf in EAX, so the last one can be checked by value; the free text
// follows the record of leaf 2500.
TEST(DumpFile, ReadsFilesLongerThanOneReadBlock) {
    // Lines that straddle the reader's blocks, one of them far longer than a block.
    std::string text;
    for (uint32_t leaf = 0; leaf < 5000; ++leaf) {
        char line[80];
        std::snprintf(line, sizeof line, "CPUID %08X: %08X-00000000-00000000-00000000 [padding]\n", leaf, leaf);
        text += line;
        if (leaf == 2500) text += "free text " + std::string(200'000, 'x') + "\n";
    }
    // Kept before the bad line is appended, so the first read sees only valid records.
    const std::string good = text;
    // The temporary file lives until this statement ends, long enough for the read.
    const std::vector<LeafTable> processors = ReadDumpFile(TempFile(good).Path());
    ASSERT_EQ(processors.size(), 1u);
    EXPECT_EQ(processors[0].size(), 5000u);
    EXPECT_EQ(processors[0].at(4999).Eax, 4999u);

    text += "CPUID 00000001: 00000001\n";  // line 5002
    const TempFile bad(text);
    EXPECT_EQ(ErrorOf([&] { ReadDumpFile(bad.Path()); }),
              bad.Path() + ":5002: malformed CPUID record: expected '-' after EAX");
}

TEST(DumpFile, AnOverlongLineIsAnErrorBeforeItIsReadWhole) {
    const std::string good = "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n";
    const std::string expected = ":2: line longer than 1048576 bytes";
    const std::string longLine(1'048'577, 'x');
    EXPECT_EQ(ErrorOf([&] { Parse(good + longLine + "\n" + good); }), "t.txt" + expected);
    const TempFile unended(good + longLine);
    EXPECT_EQ(ErrorOf([&] { ReadDumpFile(unended.Path()); }), unended.Path() + expected);
    EXPECT_EQ(ReadDumpFile(TempFile(good + std::string(1'048'576, 'x')).Path()).size(), 1u);  // at the limit
}

// Descriptor 0 is pointed at the file with dup2 after saving a copy; closing the FILE leaves
// descriptor 0 open on the file, and ErrorOf catches a DumpError, so standard input is always put
// back from the copy before any expectation is checked.
TEST(DumpFile, DashReadsStandardInput) {
    const TempFile file("CPUID 00000001: 00000673-00000000-00000000-0387FBFF\n");
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    std::FILE* in = std::fopen(file.Path().c_str(), "rb");
    ASSERT_NE(in, nullptr);
    dup2(fileno(in), STDIN_FILENO);
    std::fclose(in);
    std::vector<LeafTable> processors;
    const std::string error = ErrorOf([&] { processors = ReadDumpFile("-"); });
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_EQ(error, "(no error)");
    EXPECT_EQ(processors, (std::vector<LeafTable>{{{1, kB}}}));
}

// Records come out in leaf then sub-leaf order although the tables list them otherwise. A leaf
// with any sub-leaf other than 0 notes each of its records with [SL nn] in two hexadecimal digits,
// so leaf 4 shows [SL 00], while leaves 0 and 0x80000001 carry no note. A blank line follows each
// header and each processor but the last.
TEST(DumpFile, WritesTheCollectionsFormat) {
    const std::vector<LeafTable> processors = {
        {{0x80000001, kC}, {0, kA}, {{4, 1}, kB}, {4, kA}, {{7, 0x12}, kC}},
        {{1, kB}}
    };
    std::ostringstream out;
    WriteDump(out, processors);
    EXPECT_EQ(out.str(),
              "------[ Logical CPU #0 ]------\n\n"
              "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"
              "CPUID 00000004: 00000003-756E6547-6C65746E-49656E69 [SL 00]\n"
              "CPUID 00000004: 00000673-00000000-00000000-0387FBFF [SL 01]\n"
              "CPUID 00000007: ABCDEF01-23456789-FEDCBA98-76543210 [SL 12]\n"
              "CPUID 80000001: ABCDEF01-23456789-FEDCBA98-76543210\n\n"
              "------[ Logical CPU #1 ]------\n\n"
              "CPUID 00000001: 00000673-00000000-00000000-0387FBFF\n");
    // Parsing the output gives the tables back, the written notes turning into the same
    // sub-leaves.
    EXPECT_EQ(Parse(out.str()), processors);
}

// Every dump of the C identification library's tests reads, each of its processors has
// records, and what is written of it reads back the same.
TEST(DumpFile, ReadsEveryDumpOfTheLibraryCollection) {
    // Walks the library folder recursively and reads every .test file; a nonzero EBX in each
    // processor's leaf 0 shows that processor got records, and the count of 147 shows a folder
    // that lost or gained dumps.
    size_t files = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(PULSIMO_TEST_DATA) + "/libcpuid")) {
        if (entry.path().extension() != ".test") continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        std::vector<LeafTable> processors;
        ASSERT_EQ(ErrorOf([&] { processors = ReadDumpFile(entry.path().string()); }), "(no error)");
        for (const LeafTable& leaves : processors) EXPECT_NE(ReadLeaf(leaves, 0).Ebx, 0u);
        std::ostringstream out;
        WriteDump(out, processors);
        EXPECT_EQ(Parse(out.str()), processors);
    }
    EXPECT_EQ(files, 147u);
}

// One dump for each library layout, each checked at one key of one processor.
TEST(DumpFile, ReadsSubLeavesOfTheLibraryCollection) {
    struct Case {
        const char* file;
        size_t processors;
        uint32_t processor;
        LeafKey key;
        TCpuidRegisters registers;
    };
    const Case cases[] = {
  // Leaf 0xD twice without notes: sub-leaves 0 and 2.
        {"intel/x86-64/haswell/intel-core-i7-4500u-cpu.test",  4,  3,  {0xD, 2},        {0x100, 0x240, 0, 0}              },
        {"intel/x86-64/haswell/intel-core-i7-4500u-cpu.test",  4,  0,  {4, 3},          {0x1C03C163, 0x03C0003F, 0xFFF, 6}},
        {"amd/bulldozer/amd-opteron-processor-6274-dual.test", 32, 31, {0xD, 2},        {0x100, 0x240, 0, 0}              },
 // Affinity-mask headers with notes.
        {"amd/k10/amd-phenom-ii-x2-b55-processor.test",
         2,                                                        1,
         {0x80000001, 0},
         {0x00100F43, 0x10005B76, 0x000837FF, 0xEFD3FBFF}                                                                 },
 // Register headers, records without a colon.
        {"amd/k10/amd-processor-model-unknown.test",           3,  2,  {0x80000008, 0}, {0x3030, 0, 0x2002, 0}            },
 // The raw files, with and without processor lines.
        {"amd/k10/amd-athlon-x2-250-processor.test",
         1,                                                        0,
         {0x80000000, 0},
         {0x8000001B, 0x68747541, 0x444D4163, 0x69746E65}                                                                 },
        {"intel/x86-64/nehalem/intel-core-i5-cpu-750.test",    4,  3,  {0xB, 1},        {4, 4, 0x201, 6}                  },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<LeafTable> processors = ReadDumpFile(std::string(PULSIMO_TEST_DATA) + "/libcpuid/" + c.file);
        ASSERT_EQ(processors.size(), c.processors);
        EXPECT_EQ(ReadLeaf(processors[c.processor], c.key.leaf, c.key.subLeaf), c.registers);
    }
}

// The 12-processor sample, written and parsed again, must give equal tables.
TEST(DumpFile, WrittenSampleReadsBackTheSame) {
    const std::vector<LeafTable> processors = ReadDumpFile(kDumps + "amd-ryzen5-3600-870f10.txt");
    std::ostringstream out;
    WriteDump(out, processors);
    EXPECT_EQ(Parse(out.str()), processors);
}

// The machine has one processor per table, all of them in its initial mask, and allows binding.
// Unbound it answers from processor 0, after WriteAffinity(Single(1)) from processor 1, a leaf
// missing from the dump answers zero registers, and the frequency is the real platform's.
TEST(DumpFile, MachineFromDumpReplaysEachProcessor) {
    const std::shared_ptr<SimulatedMachine> machine =
        MachineFromDump(ReadDumpFile(kDumps + "intel-pentium3-katmai-dual-0673.txt"));
    EXPECT_EQ(machine->ProcessorCount(), 2u);
    EXPECT_EQ(machine->ReadAffinity(), AffinityMask::FirstN(2));
    EXPECT_TRUE(machine->CanSetAffinity());
    EXPECT_EQ(machine->ExecuteCpuid(3, 0).Ecx, 0x4CECC782u);  // unbound: processor 0
    machine->WriteAffinity(AffinityMask::Single(1));
    EXPECT_EQ(machine->ExecuteCpuid(3, 0).Ecx, 0x779D7EC9u);
    EXPECT_EQ(machine->ExecuteCpuid(0x80000000, 0), TCpuidRegisters{});
    EXPECT_EQ(machine->PerformanceFrequency(), RealPlatform()->PerformanceFrequency());
}

}  // namespace
}  // namespace kv
