#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DumpFile.h"

namespace kv {
namespace {

const std::string kDumps = std::string(PULSIMO_TEST_DATA) + "/dumps/";

std::vector<LeafTable> Parse(const std::string& text, const std::string& name = "t.txt") {
    std::istringstream in(text);
    return ParseDump(in, name);
}

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    }
    catch (const DumpError& e) {
        return e.what();
    }
    return "(no error)";
}

// A file in the test's temporary folder, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string& text)
        : path_(std::filesystem::temp_directory_path() /
                ("pulsimo-dump-" + std::to_string(getpid()) + "-" + std::to_string(counter_++) + ".txt")) {
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    std::string Path() const { return path_.string(); }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

const TCpuidRegisters kA{0x00000003, 0x756E6547, 0x6C65746E, 0x49656E69};
const TCpuidRegisters kB{0x00000673, 0, 0, 0x0387FBFF};
const TCpuidRegisters kC{0xABCDEF01, 0x23456789, 0xFEDCBA98, 0x76543210};

TEST(DumpFile, ReadsBothFormats) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<LeafTable> expected;
    };
    const std::vector<Case> cases = {
        {"headers with blank lines",
         "------[ Logical CPU #0 ]------\n\n"
         "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"
         "CPUID 00000001: 00000673-00000000-00000000-0387FBFF\n\n"
         "------[ Logical CPU #1 ]------\n\n"
         "CPUID 00000001: ABCDEF01-23456789-FEDCBA98-76543210\n",
         {{{0, kA}, {1, kB}}, {{1, kC}}}},
        {"lower case, annotations, tabs, CR line ends, surrounding white space",
         "  CPUID 00000000: 00000003-756e6547-6c65746e-49656e69 [GenuineIntel]\r\n"
         "\tCPUID\t80000001:\t \tabcdef01-23456789-fedcba98-76543210[SL 01]  \r\n"
         "CPUID 00000001:00000673-00000000-00000000-0387fbff \r\n",
         {{{0, kA}, {0x80000001, kC}, {1, kB}}}},
        {"no final newline",
         "CPUID 00000001: 00000673-00000000-00000000-0387FBFF",
         {{{1, kB}}}},
        {"records before the first header belong to processor 0",
         "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"
         "------[ Logical CPU #0 ]------\n"
         "CPUID 00000001: 00000673-00000000-00000000-0387FBFF\n",
         {{{0, kA}}, {{1, kB}}}},
        {"headers without records add no processor",
         "------[ Logical CPU #0 ]------\n"
         "------[ Logical CPU #1 ]------\n"
         "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"
         "Logical CPU #2 (anything around the mark)\n"
         "CPUID 00000001: 00000673-00000000-00000000-0387FBFF\n"
         "------[ Logical CPU #3 ]------\n",
         {{{0, kA}}, {{1, kB}}}},
        {"the first record of a leaf counts",
         "CPUID 00000001: 00000673-00000000-00000000-0387FBFF [SL 00]\n"
         "CPUID 00000001: ABCDEF01-23456789-FEDCBA98-76543210 [SL 01]\n",
         {{{1, kB}}}},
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
         "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"
         "--------------------------------------------------------------------------------\n"
         "family 6\n",
         {{{0, kA}}}},
        {"the cpuid tool's raw output",
         "CPU 0:\n"
         "   0x00000000 0x00: eax=0x00000003 ebx=0x756e6547 ecx=0x6c65746e edx=0x49656e69\n"
         "   0x00000001 0x00: eax=0x00000673 ebx=0x00000000 ecx=0x00000000 edx=0x0387fbff\n"
         "   0x00000001 0x01: eax=0xabcdef01 ebx=0x23456789 ecx=0xfedcba98 edx=0x76543210\n"
         "CPU 1:\n"
         "\t0x00000001 0x00:eax=0xABCDEF01\tebx=0x23456789  ecx=0xFEDCBA98 edx=0x76543210 (note)\r\n",
         {{{0, kA}, {1, kB}}, {{1, kC}}}},
        {"the cpuid tool's raw output of one processor",
         "CPU:\n"
         "   0x80000001 0x00: eax=0xabcdef01 ebx=0x23456789 ecx=0xfedcba98 edx=0x76543210\n",
         {{{0x80000001, kC}}}},
    };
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
    const Case cases[] = {
        {good + "text\nCPUID 00000001: 00000673-00000000-00000000\n",
         "t.txt:3: malformed CPUID record: expected '-' after ECX"},
        {"CPUID 00000001: 00000673-0000000-00000000-0387FBFF\n",
         "t.txt:1: malformed CPUID record: expected 8 hexadecimal digits for EBX"},
        {"CPUID 00000001: 00000673-00000000-00000000-0387FBF\n",
         "t.txt:1: malformed CPUID record: expected 8 hexadecimal digits for EDX"},
        {"CPUID 00000001: 00000673-00000000-0000000G-0387FBFF\n",
         "t.txt:1: malformed CPUID record: expected 8 hexadecimal digits for ECX"},
        {"CPUID 00000001: 00000673-00000000-00000000-0387FBFF0\n",
         "t.txt:1: malformed CPUID record: EDX has more than 8 hexadecimal digits"},
        {good + good + "CPUID 00000001:\r\n",
         "t.txt:3: malformed CPUID record: expected 8 hexadecimal digits for EAX"},
        {"CPUID 00000001: 00000673 00000000 00000000 0387FBFF\n",
         "t.txt:1: malformed CPUID record: expected '-' after EAX"},
        {"CPU 0:\n  0x00000001 0x00: eax=0x00000673 ebx=0x00000000 ecx=0x00000000\n",
         "t.txt:2: malformed CPUID record: expected a blank before edx"},
        {"0x00000001 0x00: eax=0x00000673 ebx=0x0000000 ecx=0x00000000 edx=0x0387fbff\n",
         "t.txt:1: malformed CPUID record: expected 8 hexadecimal digits for ebx"},
        {"0x00000001 0x00: eax=0x00000673 ebx=0x00000000 ecx=0x00000000 edx=0x0387fbfg\n",
         "t.txt:1: malformed CPUID record: expected 8 hexadecimal digits for edx"},
        {"0x00000001 0x00: eax=00000673 ebx=0x00000000 ecx=0x00000000 edx=0x0387fbff\n",
         "t.txt:1: malformed CPUID record: expected eax=0x"},
        {"CPU 0:\n0x00000001 0x00: \n", "t.txt:2: malformed CPUID record: expected eax=0x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { Parse(c.text); }), c.message) << c.text;
}

TEST(DumpFile, AFileWithoutRecordsIsAnError) {
    const char* texts[] = {
        "",
        "\n\n",
        "------[ Logical CPU #0 ]------\n------[ Logical CPU #1 ]------\n",
        "CPU 0:\nCPU 1:\n",
        "CPUID Manufacturer : GenuineIntel\n",
    };
    for (const char* text : texts) EXPECT_EQ(ErrorOf([&] { Parse(text, "x.txt"); }), "x.txt: no CPUID records");
    // Control characters of the name are shown, so the message stays on one line.
    EXPECT_EQ(ErrorOf([&] { Parse("", "x\n\x1B.txt"); }), "x\\x0A\\x1B.txt: no CPUID records");
}

TEST(DumpFile, UnreadableFilesAreErrors) {
    const std::string missing = kDumps + "no-such-dump.txt";
    EXPECT_EQ(ErrorOf([&] { ReadDumpFile(missing); }), missing + ": cannot read: No such file or directory");
    EXPECT_EQ(ErrorOf([&] { ReadDumpFile(kDumps); }), kDumps + ": cannot read: Is a directory");
}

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
        {"amd-k6-2-chomper-0580.txt", 1, 0, 0x8FFFFFFF, {0x4778654E, 0x72656E65, 0x6F697461, 0x444D416E}, 9},
        {"amd-ryzen5-3600-870f10.txt", 12, 11, 0x0000000B, {0x00000001, 0x00000002, 0x00000100, 0x0000000D}, 0},
        {"amd-ryzen5-3600-870f10.txt", 12, 11, 0x00000001, {0x00870F10, 0x0D0C0800, 0x7ED8320B, 0x178BFBFF}, 0},
        {"centaur-winchip2a-0587.txt", 1, 0, 0xC0000005, {0xC0000005, 0x08800880, 0x20040120, 0x20020120}, 15},
        {"cyrix-6x86-0520.txt", 1, 0, 0x00000001, {0x00000520, 0x00530000, 0x00000000, 0x00000105}, 2},
        {"intel-celeron-coppermine-0686.txt", 1, 0, 0x00000002, {0x03020101, 0, 0, 0x0C040841}, 3},
        {"intel-core-i7-4770-306c3.txt", 8, 7, 0x00000004, {0x1C004121, 0x01C0003F, 0x0000003F, 0}, 0},
        {"intel-core-i7-4770-306c3.txt", 8, 7, 0x0000000B, {0x00000001, 0x00000002, 0x00000100, 0x00000007}, 0},
        {"intel-pentium3-katmai-dual-0673.txt", 2, 1, 0x00000003, {0, 0, 0x779D7EC9, 0x0002DE53}, 4},
        {"rise-mp6-0521.txt", 1, 0, 0x00000000, {0x00000001, 0x65736952, 0x65736952, 0x65736952}, 2},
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
        EXPECT_EQ(ParseDump(in, c.file), processors);
    }
}

TEST(DumpFile, ReadsFilesLongerThanOneReadBlock) {
    // Lines that straddle the reader's blocks, one of them far longer than a block.
    std::string text;
    for (uint32_t leaf = 0; leaf < 5000; ++leaf) {
        char line[80];
        std::snprintf(line, sizeof line, "CPUID %08X: %08X-00000000-00000000-00000000 [padding]\n", leaf, leaf);
        text += line;
        if (leaf == 2500) text += "free text " + std::string(200'000, 'x') + "\n";
    }
    const std::string good = text;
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

TEST(DumpFile, WritesTheCollectionsFormat) {
    const std::vector<LeafTable> processors = {{{0x80000001, kC}, {0, kA}}, {{1, kB}}};
    std::ostringstream out;
    WriteDump(out, processors);
    EXPECT_EQ(out.str(),
              "------[ Logical CPU #0 ]------\n\n"
              "CPUID 00000000: 00000003-756E6547-6C65746E-49656E69\n"
              "CPUID 80000001: ABCDEF01-23456789-FEDCBA98-76543210\n\n"
              "------[ Logical CPU #1 ]------\n\n"
              "CPUID 00000001: 00000673-00000000-00000000-0387FBFF\n");
    EXPECT_EQ(Parse(out.str()), processors);
}

TEST(DumpFile, WrittenSampleReadsBackTheSame) {
    const std::vector<LeafTable> processors = ReadDumpFile(kDumps + "amd-ryzen5-3600-870f10.txt");
    std::ostringstream out;
    WriteDump(out, processors);
    EXPECT_EQ(Parse(out.str()), processors);
}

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
