#include "kvCpu40/platform/ProcessScope.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace kv {

namespace {

constexpr const char* kCpuFolder = "/sys/devices/system/cpu/";
constexpr const char* kNodeFolder = "/sys/devices/system/node/";

// The first N parts of text between separators, read in place; count says how many there
// are, up to N.
template <size_t N>
struct Parts {
    std::array<std::string_view, N> at{};
    size_t count = 0;
};

template <size_t N>
Parts<N> FirstParts(std::string_view text, char separator) {
    Parts<N> parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.at[parts.count++] = text.substr(0, at);
        if (at == std::string_view::npos || parts.count == N) return parts;
        text.remove_prefix(at + 1);
    }
}

// Whether item is one of the parts of list.
bool Lists(std::string_view list, char separator, std::string_view item) {
    for (;;) {
        const size_t at = list.find(separator);
        if (list.substr(0, at) == item) return true;
        if (at == std::string_view::npos) return false;
        list.remove_prefix(at + 1);
    }
}

// Calls each(line) for every line of text, until it returns false.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
    for (;;) {
        const size_t at = text.find('\n');
        if (!each(text.substr(0, at)) || at == std::string_view::npos) return;
        text.remove_prefix(at + 1);
    }
}

std::optional<AffinityMask> ReadList(Platform& platform, const std::string& path) {
    const std::optional<std::string> text = platform.ReadKernelFile(path);
    return text ? AffinityMask::FromList(*text) : std::nullopt;
}

template <typename T>
std::optional<T> Number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A path of mountinfo with its octal escapes ("\040" for a blank) undone.
std::string Unescape(std::string_view path) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' && i + 3 < path.size() && octal(path[i + 1]) && octal(path[i + 2]) && octal(path[i + 3])) {
            out += static_cast<char>((path[i + 1] - '0') * 64 + (path[i + 2] - '0') * 8 + (path[i + 3] - '0'));
            i += 3;
        } else {
            out += path[i];
        }
    }
    return out;
}

// One hierarchy the process belongs to: the folders, innermost first, from its cgroup up to
// the root of the mount it is seen through.
struct Hierarchy {
    CgroupVersion version = CgroupVersion::None;
    std::vector<std::string> folders;
};

// The process's cgroup in the v1 hierarchy of controller, or in the v2 one (controller
// empty), as the folders of every mount of it, innermost first.
std::vector<Hierarchy> FindHierarchies(const std::string& cgroups, const std::string& mounts,
                                       std::string_view controller) {
    // The cgroup path: "0::/path" for v2, "4:cpu,cpuacct:/path" for v1.
    std::optional<std::string> path;
    ForEachLine(cgroups, [&](std::string_view line) {
        const Parts<3> fields = FirstParts<3>(line, ':');
        if (fields.count < 3) return true;
        const bool v2 = fields.at[0] == "0" && fields.at[1].empty();
        if ((controller.empty() && v2) || (!controller.empty() && !v2 && Lists(fields.at[1], ',', controller))) {
            // the path may hold colons: the rest of the line
            path = std::string(line.substr(fields.at[0].size() + fields.at[1].size() + 2));
            return false;
        }
        return true;
    });
    std::vector<Hierarchy> found;
    if (!path) return found;
    ForEachLine(mounts, [&](std::string_view line) {
        // "30 23 0:26 /root /mount/point rw,relatime shared:4 - cgroup2 cgroup2 rw"
        const size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) return true;
        const Parts<3> tail = FirstParts<3>(line.substr(dash + 3), ' ');
        const bool v2 = tail.at[0] == "cgroup2";
        if (tail.count < 3 || controller.empty() != v2 || (tail.at[0] != "cgroup" && !v2)) return true;
        if (!v2 && !Lists(tail.at[2], ',', controller)) return true;
        const Parts<5> fields = FirstParts<5>(line.substr(0, dash), ' ');
        if (fields.count < 5) return true;
        const std::string root = Unescape(fields.at[3]);
        const std::string point = Unescape(fields.at[4]);
        // The cgroup's folder under this mount: its path below the mount's root.
        std::string below = *path;
        if (root != "/") {
            if (!below.starts_with(root) || (below.size() > root.size() && below[root.size()] != '/')) return true;
            below.erase(0, root.size());
        }
        while (!below.empty() && below.back() == '/') below.pop_back();
        Hierarchy hierarchy{v2 ? CgroupVersion::V2 : CgroupVersion::V1, {}};
        for (;;) {
            hierarchy.folders.push_back(point + below);
            if (below.empty()) break;
            below.erase(below.rfind('/'));
        }
        found.push_back(std::move(hierarchy));
        return true;
    });
    return found;
}

// The effective cpuset: v1's cpuset.effective_cpus (cpuset.cpus before 4.x kernels), v2's
// cpuset.cpus.effective in the nearest folder that has the controller.
void ReadCpuset(Platform& platform, const std::string& cgroups, const std::string& mounts, ProcessScope& scope) {
    for (const CgroupVersion version : {CgroupVersion::V1, CgroupVersion::V2}) {
        const bool v1 = version == CgroupVersion::V1;
        for (const Hierarchy& hierarchy : FindHierarchies(cgroups, mounts, v1 ? "cpuset" : "")) {
            for (const std::string& folder : hierarchy.folders) {
                const char* const names[] = {v1 ? "/cpuset.effective_cpus" : "/cpuset.cpus.effective",
                                             v1 ? "/cpuset.cpus" : nullptr};
                for (const char* name : names) {
                    if (!name) continue;
                    const std::optional<AffinityMask> cpus = ReadList(platform, folder + name);
                    if (!cpus || cpus->Empty()) continue;
                    scope.cpuset = *cpus;
                    scope.cpusetFrom = version;
                    return;
                }
            }
        }
    }
}

// A quota of one folder in processors, nullopt where it sets none.
std::optional<double> FolderQuota(Platform& platform, const std::string& folder, CgroupVersion version) {
    std::optional<int64_t> quota;
    std::optional<uint64_t> period;
    if (version == CgroupVersion::V2) {
        const std::optional<std::string> max = platform.ReadKernelFile(folder + "/cpu.max");  // "max 100000"
        if (!max) return std::nullopt;
        const Parts<3> fields = FirstParts<3>(*max, ' ');
        if (fields.count != 2) return std::nullopt;
        quota = Number<int64_t>(fields.at[0]);
        period = Number<uint64_t>(fields.at[1]);
    } else {
        const std::optional<std::string> q = platform.ReadKernelFile(folder + "/cpu.cfs_quota_us");  // -1: none
        const std::optional<std::string> p = platform.ReadKernelFile(folder + "/cpu.cfs_period_us");
        if (!q || !p) return std::nullopt;
        quota = Number<int64_t>(*q);
        period = Number<uint64_t>(*p);
    }
    if (!quota || !period || *quota <= 0 || *period == 0) return std::nullopt;
    return static_cast<double>(*quota) / static_cast<double>(*period);
}

// The tightest quota along the path to the root, in whichever hierarchy holds the cpu controller.
void ReadQuota(Platform& platform, const std::string& cgroups, const std::string& mounts, ProcessScope& scope) {
    for (const CgroupVersion version : {CgroupVersion::V1, CgroupVersion::V2}) {
        for (const Hierarchy& hierarchy : FindHierarchies(cgroups, mounts, version == CgroupVersion::V1 ? "cpu" : "")) {
            for (const std::string& folder : hierarchy.folders) {
                const std::optional<double> quota = FolderQuota(platform, folder, version);
                if (quota && (!scope.quotaCpus || *quota < *scope.quotaCpus)) {
                    scope.quotaCpus = quota;
                    scope.quotaFrom = version;
                }
            }
            if (scope.quotaCpus) return;
        }
    }
}

void ReadNumaNodes(Platform& platform, ProcessScope& scope) {
    const std::optional<AffinityMask> nodes = ReadList(platform, std::string(kNodeFolder) + "online");
    if (!nodes) return;
    for (const uint32_t node : nodes->Members()) {
        const std::optional<AffinityMask> cpus =
            ReadList(platform, kNodeFolder + ("node" + std::to_string(node)) + "/cpulist");
        if (cpus) scope.numaNodes.push_back({node, *cpus});
    }
}

}  // namespace

bool ProcessScope::Limited() const {
    return allowed.Count() < online.Count() || (quotaCpus && *quotaCpus < static_cast<double>(allowed.Count()));
}

std::string ProcessScope::WhyNotReadable(uint32_t processor) const {
    if (!online.Test(processor)) return "offline";
    if (cpuset && !cpuset->Test(processor)) return "outside this process's cpuset";
    return {};
}

uint32_t UsableProcessors(uint32_t allowed, std::optional<double> quota) {
    uint32_t usable = allowed;
    // A quota is above 0, so that the conversion rounds down.
    if (quota && *quota < static_cast<double>(usable)) usable = static_cast<uint32_t>(*quota + 0.5);
    return std::max<uint32_t>(usable, 1);
}

ProcessScope ReadProcessScope(Platform& platform) {
    ProcessScope scope;
    const std::string cpu = kCpuFolder;
    scope.online = ReadList(platform, cpu + "online").value_or(AffinityMask{});
    if (scope.online.Empty()) scope.online = AffinityMask::FirstN(platform.ProcessorCount());
    scope.present = ReadList(platform, cpu + "present").value_or(scope.online);
    scope.possible = ReadList(platform, cpu + "possible").value_or(scope.present);
    scope.affinity = platform.ReadAffinity();

    const std::string cgroups = platform.ReadKernelFile("/proc/self/cgroup").value_or("");
    const std::string mounts = platform.ReadKernelFile("/proc/self/mountinfo").value_or("");
    ReadCpuset(platform, cgroups, mounts, scope);
    ReadQuota(platform, cgroups, mounts, scope);
    ReadNumaNodes(platform, scope);

    scope.allowed = scope.online;
    if (!scope.affinity.Empty()) scope.allowed = scope.allowed.And(scope.affinity);
    if (scope.cpuset) scope.allowed = scope.allowed.And(*scope.cpuset);
    scope.usable = UsableProcessors(scope.allowed.Count(), scope.quotaCpus);
    return scope;
}

std::optional<KernelProcessor> KernelPlaceOf(Platform& platform, uint32_t processor) {
    const std::string folder = kCpuFolder + ("cpu" + std::to_string(processor)) + "/topology/";
    const std::optional<std::string> package = platform.ReadKernelFile(folder + "physical_package_id");
    const std::optional<std::string> core = platform.ReadKernelFile(folder + "core_id");
    if (!package || !core) return std::nullopt;
    // An unknown package reads -1 on some machines: no place then.
    const std::optional<uint32_t> p = Number<uint32_t>(*package);
    const std::optional<uint32_t> c = Number<uint32_t>(*core);
    if (!p || !c) return std::nullopt;
    return KernelProcessor{*p, *c};
}

}  // namespace kv
