// The picture of the machine: what it draws of real processors, as their makers count cores,
// threads and caches, and that it is SVG that a reader parses and a renderer draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/info/App.h"
#include "common/MachinePicture.h"
#include "kvCpu40/cpuid/DumpFile.h"
#include "kvCpu40/machine/Pipeline.h"
#include "tests/info/Harness.h"
#include "tests/support/ServerDump.h"

namespace info {
namespace {

const std::string kData = PULSIMO_TEST_DATA;

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The number an attribute of the root element gives.
int RootSize(const std::string& svg, const std::string& attribute) {
    const size_t root = svg.find("<svg ");
    const size_t at = svg.find(" " + attribute + "=\"", root);
    return at == std::string::npos ? -1 : std::atoi(svg.c_str() + at + attribute.size() + 3);
}

std::string Picture(const std::string& dump) {
    const Outcome outcome = Run({"--svg", "--dump", dump});
    EXPECT_EQ(outcome.status, kExitOk) << outcome.error;
    return outcome.out;
}

// A text element's content, as a whole: ">P-core<".
std::string Label(const std::string& text) { return ">" + text + "</text>"; }

struct ServerDump {
    test::TempFile file;
    ServerDump() : file(Written()) {}
    static std::string Written() {
        std::ostringstream dump;
        kv::WriteDump(dump, kv::test::ServerProcessors(kData));
        return dump.str();
    }
};

TEST(SvgTest, AHybridShowsEachCoreTypeItsThreadsAndTheCachesOverTheirSharers) {
    // Core Ultra 5 125H: 4 performance cores of 2 threads with 2 MiB L2 each, 8 efficiency cores
    // in 2 modules of 4 sharing 2 MiB L2, 2 low-power efficiency cores sharing 2 MiB L2 and
    // outside the 18 MiB L3, which the 12 others share.
    const std::string svg = Picture(kData + "/libcpuid/intel/x86-64/redwood-cove/intel-core-ultra-5-125h.test");
    EXPECT_NE(svg.find(Label("Intel(R) Core(TM) Ultra 5 125H")), std::string::npos);
    EXPECT_NE(svg.find(Label("Packages: 1, cores: 14, threads: 18")), std::string::npos);
    EXPECT_EQ(Count(svg, Label("P-core")), 4u);
    EXPECT_EQ(Count(svg, Label("E-core")), 8u);
    EXPECT_EQ(Count(svg, Label("LP E-core")), 2u);
    EXPECT_EQ(Count(svg, Label("L1d 48 KiB")), 4u);
    EXPECT_EQ(Count(svg, Label("L2 2 MiB")), 7u);
    EXPECT_EQ(Count(svg, Label("L3 18 MiB")), 1u);
    EXPECT_EQ(Count(svg, "Core complex"), 0u);  // one L3: no complexes
    EXPECT_NE(svg.find(Label("Performance cores: Redwood Cove (Intel 4), cores: 4, threads: 8")), std::string::npos);
    EXPECT_NE(svg.find(Label("Efficiency cores: Crestmont (Intel 4), cores: 8, threads: 8")), std::string::npos);
    EXPECT_NE(svg.find("Low-power efficiency cores: "), std::string::npos);
    // each thread labelled with its processor; each core's processors in its tooltip
    for (int cpu = 0; cpu < 18; ++cpu) EXPECT_NE(svg.find(Label(std::to_string(cpu))), std::string::npos) << cpu;
    EXPECT_NE(svg.find("<title>Processors 0-1</title>"), std::string::npos);
    EXPECT_EQ(Count(svg, Label("NUMA node 0")), 1u);
    EXPECT_EQ(svg.find("x2"), std::string::npos);  // nothing folded
}

TEST(SvgTest, CoreComplexesAreTheCoresThatShareALastLevelCache) {
    // Ryzen 9 3950X: 16 cores of 2 threads in 4 complexes of 4 cores, each with 16 MiB L3.
    const std::string svg = Picture(kData + "/libcpuid/amd/zen2/amd-ryzen-9-3950x-16-core-processor.test");
    EXPECT_EQ(Count(svg, Label("Core complex")), 4u);
    EXPECT_EQ(Count(svg, Label("L3 16 MiB")), 4u);
    EXPECT_EQ(Count(svg, Label("Core")), 16u);  // 16 cores are drawn one by one
    EXPECT_EQ(Count(svg, Label("L2 512 KiB")), 16u);
    EXPECT_NE(svg.find(Label("Cores: Zen 2 (TSMC N7), cores: 16, threads: 32")), std::string::npos);
}

TEST(SvgTest, MoreThanSixteenCoresFoldTheirAlikeNeighbours) {
    // Core i9-13900KF: 8 performance cores with their own L2, 16 efficiency cores in 4 modules
    // of 4 sharing 4 MiB L2.
    const std::string svg = Picture(kData + "/libcpuid/intel/x86-64/raptor-cove/13th-gen-intel-core-i9-13900kf.test");
    EXPECT_EQ(Count(svg, Label("P-core x8")), 1u);
    EXPECT_EQ(Count(svg, Label("L2 2 MiB x8")), 1u);  // one each
    EXPECT_EQ(Count(svg, Label("E-core x4")), 4u);
    EXPECT_EQ(Count(svg, Label("L2 4 MiB")), 4u);  // one a module
    EXPECT_EQ(Count(svg, Label("L3 36 MiB")), 1u);
    EXPECT_NE(svg.find(Label("xn: n alike neighbours, drawn as one")), std::string::npos);

    // Opteron 6274, two sockets: 2 dies of 8 cores a package, each die with 6 MiB L3.
    const std::string dual = Picture(kData + "/libcpuid/amd/bulldozer/amd-opteron-processor-6274-dual.test");
    EXPECT_EQ(Count(dual, Label("Core complex x2")), 2u);
    EXPECT_EQ(Count(dual, Label("L3 6 MiB")), 2u);
    EXPECT_EQ(Count(dual, Label("Core")), 16u);
}

TEST(SvgTest, ATwoSocketServerOf384ThreadsStaysReadable) {
    const ServerDump dump;
    const std::string svg = Picture(dump.file.Path());
    EXPECT_NE(svg.find(Label("Packages: 2, cores: 192, threads: 384")), std::string::npos);
    EXPECT_NE(svg.find(Label("Package 0")), std::string::npos);
    EXPECT_NE(svg.find(Label("Package 1")), std::string::npos);
    EXPECT_EQ(Count(svg, Label("Core complex x12")), 2u);
    EXPECT_EQ(Count(svg, Label("Core")), 16u);  // a complex's 8 cores, in each package
    EXPECT_EQ(Count(svg, Label("L3 96 MiB")), 2u);
    // the first core of each package with its two threads
    for (const char* cpu : {"0", "192", "96", "288"}) EXPECT_NE(svg.find(Label(cpu)), std::string::npos) << cpu;
    EXPECT_GT(RootSize(svg, "width"), 0);
    EXPECT_LE(RootSize(svg, "width"), 2000);
    EXPECT_LE(RootSize(svg, "height"), 600);
}

TEST(SvgTest, NumaNodesStandUnderTheirProcessorsAndAreNeverFoldedTogether) {
    // The server with two nodes a package, of 6 complexes each (as in NPS2).
    const kv::Machine machine =
        kv::ReadMachine(std::make_shared<const std::vector<kv::LeafTable>>(kv::test::ServerProcessors(kData))).machine;
    std::vector<kv::NumaNode> nodes(4);
    for (uint32_t node = 0; node < 4; ++node) nodes[node].node = node;
    for (uint32_t cpu = 0; cpu < 384; ++cpu) {
        const uint32_t package = cpu % 192 / 96;
        const uint32_t complex = cpu % 96 / 8;
        nodes[package * 2 + (complex >= 6 ? 1 : 0)].cpus.Set(cpu);
    }
    const std::string svg = common::DrawMachine(common::PictureOf(machine, "server", nodes));
    for (const char* node : {"NUMA node 0", "NUMA node 1", "NUMA node 2", "NUMA node 3"})
        EXPECT_EQ(Count(svg, Label(node)), 1u) << node;
    EXPECT_EQ(Count(svg, Label("Core complex x6")), 4u);
    EXPECT_EQ(Count(svg, Label("Core x8")), 4u);  // 4 complexes of 8 cores are still too many
}

TEST(SvgTest, EveryPictureIsXmlThatTheRendererDraws) {
    const ServerDump server;
    const std::vector<std::string> dumps = {
        test::DumpPath("amd-k6-2-chomper-0580.txt"),
        test::DumpPath("intel-pentium3-katmai-dual-0673.txt"),
        test::DumpPath("intel-core-i7-4770-306c3.txt"),
        kData + "/libcpuid/intel/x86-64/redwood-cove/intel-core-ultra-5-125h.test",
        kData + "/libcpuid/amd/bulldozer/amd-opteron-processor-6274-dual.test",
        server.file.Path(),
    };
    std::list<test::TempFile> pictures;
    std::vector<std::string> parse = {"python3", "-c",
                                      "import sys, xml.etree.ElementTree as E\nfor f in sys.argv[1:]: E.parse(f)"};
    for (const std::string& dump : dumps) {
        pictures.emplace_back(Picture(dump));
        parse.push_back(pictures.back().Path());
    }
    const Outcome live = info::Run({"--svg"});  // and this machine's, with its NUMA nodes
    EXPECT_EQ(live.status, kExitOk) << live.error;
    pictures.emplace_back(live.out);
    parse.push_back(pictures.back().Path());
    const test::Process parsed = test::RunProgram(parse);
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    const bool renderer = test::RunProgram({"sh", "-c", "command -v rsvg-convert"}).status == 0;
    for (const test::TempFile& svg : pictures) {
        if (!renderer) break;
        SCOPED_TRACE(svg.Path());
        const test::TempFile png;
        const test::Process drawn = test::RunProgram({"rsvg-convert", "-o", png.Path(), svg.Path()});
        EXPECT_EQ(drawn.status, 0) << drawn.err;
        EXPECT_EQ(test::ReadFile(png.Path()).substr(1, 3), "PNG");
    }
    if (!renderer) GTEST_SKIP() << "rsvg-convert is not installed (scripts/install-deps.sh --test installs it)";
}

TEST(SvgTest, BytesOfTheNameThatAreNotTextAreShownEscaped) {
    std::vector<kv::LeafTable> processors = kv::ReadDumpFile(test::DumpPath("intel-core-i7-4770-306c3.txt"));
    for (kv::LeafTable& leaves : processors) leaves.at(0x80000002).Eax = 0x3C01263C;  // "<&\x01<"
    std::ostringstream written;
    kv::WriteDump(written, processors);
    const test::TempFile dump(written.str());
    const std::string svg = Picture(dump.Path());
    EXPECT_NE(svg.find(">&lt;&amp;\\x01&lt;"), std::string::npos);
}

}  // namespace
}  // namespace info
