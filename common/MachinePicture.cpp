/*
 * Draws a machine's topology as an SVG picture: packages as boxes, core complexes as inner boxes,
 * and cores as coloured columns with one box per thread. Caches appear as labelled bars in rows
 * beneath the cores, followed by NUMA node bars and a legend of core types. PictureOf flattens a
 * kv::Machine and its NUMA nodes into a MachinePictureInput. DrawMachine hands that input to a
 * single-use Drawing, whose Draw runs Gather, ChooseGroups, Arrange, Fold, Rows and Paint in that
 * order; each step fills the members the next one reads. Cache sharing is decided by instance
 * numbers. When more than kMaxDrawnCores cores would be drawn, alike complexes and then alike
 * neighbouring cores are folded into one drawing with a count.
 */
#include "common/MachinePicture.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "common/MachineWords.h"

namespace common {

namespace {

// The picture's measures, in pixels.
constexpr int kMargin = 12;
// The width of one column, whether it draws a single core or several folded ones; the thread boxes
// and cache bars are cut from this width.
constexpr int kColumn = 92;  // a core's width
constexpr int kColumnGap = 6;
constexpr int kGroupPad = 6;
constexpr int kGroupGap = 8;
constexpr int kPackagePad = 8;
constexpr int kPackageGap = 16;
constexpr int kHeading = 44;      // title and summary
constexpr int kPackageHead = 24;  // a package's label
constexpr int kGroupHead = 22;    // a core complex's label
constexpr int kCoreHeight = 42;
constexpr int kRow = 18;
constexpr int kRowGap = 4;
constexpr int kLegendLine = 18;

// Marks a core that is in no complex; in Sign it also marks a cache that counts as the core's own.
constexpr uint64_t kNoGroup = std::numeric_limits<uint64_t>::max();
// Sorts after any processor number. It is the key of a core that is in no complex, and the
// starting value of FirstCpu's minimum.
constexpr uint32_t kLast = std::numeric_limits<uint32_t>::max();

// Core types in the order they are drawn, that of their enumeration.
int TypeRank(kv::CoreType type) { return static_cast<int>(type); }

// A level and type of cache: the caches of one key stand on one row.
using RowKey = std::pair<uint32_t, kv::CacheType>;

// One physical core, built from the processors that share its package and core numbers.
struct Core {
    std::vector<uint32_t> cpus;
    uint32_t package = 0;
    kv::CoreType coreType = kv::CoreType::None;
    uint32_t node = 0;
    std::vector<PictureCache> caches;  // those of its first thread
    uint64_t group = kNoGroup;         // its instance of the cache that forms core complexes
};

// Cores drawn as one: one core, or several alike.
struct Column {
    std::vector<const Core*> cores;
    int x = 0;
};

// Consecutive cores of one package that belong to the same complex. The group is drawn unboxed
// when no complex row was chosen or when its cores have no complex. After folding, a count above 1
// means the cores are only those of the first of the alike complexes.
struct Group {
    std::vector<const Core*> cores;
    bool boxed = false;  // a core complex: drawn as a box
    uint32_t count = 1;  // alike complexes it stands for
    std::vector<Column> columns;
    int left = 0;
    int right = 0;
};

struct Package {
    uint32_t ordinal = 0;
    std::vector<Group> groups;
    int left = 0;
    int right = 0;
};

// Replaces %1, %2 and so on with the values in order. The search resumes after each inserted
// value, so a value that contains the mark is not replaced again. Fill("%1 of %2", {"3", "4"})
// gives "3 of 4".
std::string Fill(std::string format, std::initializer_list<std::string> values) {
    int n = 1;
    for (const std::string& value : values) {
        const std::string mark = "%" + std::to_string(n++);
        for (size_t at = format.find(mark); at != std::string::npos; at = format.find(mark, at + value.size()))
            format.replace(at, mark.size(), value);
    }
    return format;
}

// Escapes the characters that are special in XML text and in the double-quoted attributes that Svg
// writes.
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Characters of UTF-8 text.
size_t Length(const std::string& text) {
    // Counts every byte that is not a continuation byte (10xxxxxx), so a two-byte é counts as one
    // character.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// About how wide text is drawn at size pixels.
int TextWidth(const std::string& text, int size) { return static_cast<int>(Length(text) * size * 62 / 100); }

// Processor numbers as a list with ranges: "0-3,8".
std::string CpuList(std::vector<uint32_t> cpus) {
    // Sorting a copy here makes ranges come out whole whatever order the cores gave: {8, 0, 1, 2,
    // 3} gives "0-3,8", and an empty list gives "".
    std::sort(cpus.begin(), cpus.end());
    std::string text;
    for (size_t i = 0; i < cpus.size();) {
        size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
        if (!text.empty()) text += ",";
        text += std::to_string(cpus[i]);
        if (j > i) text += "-" + std::to_string(cpus[j]);
        i = j + 1;
    }
    return text;
}

std::string CacheLabel(const PictureCache& cache) {
    const std::string size =
        cache.type == kv::CacheType::Trace ? std::to_string(cache.sizeKiB) + " K-uops" : KibText(cache.sizeKiB);
    return CacheName(cache.level, cache.type) + " " + size;
}

// Deeper levels are filled with darker shades; level 4 and above share one shade.
const char* CacheFill(uint32_t level) {
    switch (level) {
        case 1: return "#eef1f5";
        case 2: return "#dde3ea";
        case 3: return "#c9d1db";
        default: return "#b6c0cc";
    }
}

// Accumulates SVG elements as text in the order they are drawn, so later elements paint over
// earlier ones.
class Svg {
public:
    void Rect(int x, int y, int w, int h, const char* fill, const char* stroke, int radius,
              const std::string& title = {}) {
        out_ += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(w) +
                "\" height=\"" + std::to_string(h) + "\" rx=\"" + std::to_string(radius) + "\" fill=\"" + fill +
                "\" stroke=\"" + stroke + "\"";
        // A title becomes a child element, which SVG viewers show as a tooltip; without a title
        // the rect closes itself.
        if (title.empty()) {
            out_ += "/>\n";
            return;
        }
        out_ += "><title>" + Escape(title) + "</title></rect>\n";
    }
    enum class Anchor { Start, Middle };
    void Text(int x, int y, int size, const std::string& text, Anchor anchor = Anchor::Start, bool bold = false,
              const char* fill = "#1d2733") {
        out_ += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" font-size=\"" +
                std::to_string(size) + "\" fill=\"" + fill + "\"";
        if (anchor == Anchor::Middle) out_ += " text-anchor=\"middle\"";
        if (bold) out_ += " font-weight=\"bold\"";
        out_ += ">" + Escape(text) + "</text>\n";
    }
    // Emits the header, then a white background of the full size, then everything drawn. The
    // viewBox equals the size, so one unit stays one pixel.
    std::string Document(int width, int height) const {
        const std::string w = std::to_string(width);
        const std::string h = std::to_string(height);
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
               w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
               "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n"
               "<rect x=\"0\" y=\"0\" width=\"" +
               w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n" + out_ + "</svg>\n";
    }

private:
    std::string out_;
};

class Drawing {
public:
    Drawing(const MachinePictureInput& machine, const PictureWords& words) : machine_(machine), words_(words) {}

    // Gather appends to cores_ and Arrange to packages_, so each Drawing is meant to be drawn
    // once.
    std::string Draw() {
        Gather();
        ChooseGroups();
        Arrange();
        Fold();
        Rows();
        return Paint();
    }

private:
    // Every core with its threads, in the order of their first processors.
    void Gather() {
        std::map<std::pair<uint32_t, uint32_t>, size_t> index;  // package and core: position
        for (const PictureProcessor& p : machine_.processors) {
            // The first processor of a core creates it and supplies its caches; later threads of
            // the core only add their processor numbers.
            const auto [at, fresh] = index.try_emplace({p.package, p.core}, cores_.size());
            if (fresh) cores_.push_back({{}, p.package, p.coreType, p.node, p.caches, kNoGroup});
            cores_[at->second].cpus.push_back(p.cpu);
        }
        // Maps every instance to the cores that list it and to its level and type. If one instance
        // came with two rows, the later one would stand.
        for (size_t c = 0; c < cores_.size(); ++c)
            for (const PictureCache& cache : cores_[c].caches) {
                coresOf_[cache.instance].insert(c);
                rowOf_[cache.instance] = {cache.level, cache.type};
            }
    }

    // Sharing is counted in cores, so the threads of a single core never make a cache shared.
    bool Shared(uint64_t instance) const { return coresOf_.at(instance).size() > 1; }

    // The lowest first processor among the cores that share the instance, used as a stable name
    // for that instance when sorting.
    uint32_t FirstCpu(uint64_t instance) const {
        uint32_t first = kLast;
        for (const size_t c : coresOf_.at(instance)) first = std::min(first, cores_[c].cpus.front());
        return first;
    }

    // Core complexes are the cores that share a last-level cache (level 3 or above) where a
    // package has several of it.
    void ChooseGroups() {
        // Ordered highest first, so level 4 is tried before level 3, and the first row that
        // qualifies wins.
        std::set<RowKey, std::greater<>> candidates;
        for (const auto& [instance, row] : rowOf_)
            if (row.first >= 3) candidates.insert(row);
        for (const RowKey& row : candidates) {
            std::map<uint32_t, std::set<uint64_t>> perPackage;
            bool shared = false;
            for (const auto& [instance, cores] : coresOf_) {
                if (rowOf_.at(instance) != row) continue;
                for (const size_t c : cores) perPackage[cores_[c].package].insert(instance);
                shared = shared || cores.size() > 1;
            }
            const bool several =
                std::any_of(perPackage.begin(), perPackage.end(), [](const auto& p) { return p.second.size() > 1; });
            // A row qualifies only if some instance is shared by several cores and some package
            // holds more than one instance. A single package-wide L3 forms no complexes, while two
            // L3s each covering 8 cores do.
            if (!shared || !several) continue;
            groupRow_ = row;
            // Every core that has an instance of the chosen row takes that instance as its group;
            // all other cores keep kNoGroup.
            for (Core& core : cores_)
                for (const PictureCache& cache : core.caches)
                    if (RowKey{cache.level, cache.type} == row) core.group = cache.instance;
            return;
        }
    }

    // Packages in order, each's cores by complex, core type, the caches they share and number.
    void Arrange() {
        // Packages keep the order in which they first appear. Their ordinals are numbered 0, 1 and
        // so on in that order, not by package number.
        std::map<uint32_t, std::vector<const Core*>> byPackage;
        std::vector<uint32_t> order;
        for (const Core& core : cores_) {
            if (byPackage.find(core.package) == byPackage.end()) order.push_back(core.package);
            byPackage[core.package].push_back(&core);
        }
        using SortKey = std::tuple<uint32_t, int, std::vector<uint32_t>, uint32_t>;
        // The sort key is the complex (named by its first processor, or kLast for none), then the
        // core type, then the first processors of the shared caches below the complex level,
        // largest level first, then the core's own first processor. This keeps the cores of one L2
        // cluster together: a cluster starting at processor 16 sorts before one starting at 20.
        auto keyOf = [&](const Core* core) {
            std::vector<std::pair<uint32_t, uint32_t>> shared;  // level, first processor
            for (const PictureCache& cache : core->caches)
                if (Shared(cache.instance) && (!groupRow_ || cache.level < groupRow_->first))
                    shared.emplace_back(cache.level, FirstCpu(cache.instance));
            std::sort(shared.begin(), shared.end(), std::greater<>());
            std::vector<uint32_t> chain;
            for (const auto& [level, first] : shared) chain.push_back(first);
            const uint32_t group = core->group == kNoGroup ? kLast : FirstCpu(core->group);
            return SortKey{group, TypeRank(core->coreType), chain, core->cpus.front()};
        };
        uint32_t ordinal = 0;
        for (const uint32_t key : order) {
            std::vector<const Core*>& cores = byPackage[key];
            // The sort is stable, so cores with equal keys keep Gather's order. The keys are
            // recomputed at each comparison.
            std::stable_sort(cores.begin(), cores.end(),
                             [&](const Core* a, const Core* b) { return keyOf(a) < keyOf(b); });
            Package package;
            package.ordinal = ordinal++;
            for (const Core* core : cores) {
                // Because the complex leads the sort key, each complex's cores are contiguous, and
                // a new group starts wherever the complex changes.
                if (package.groups.empty() || package.groups.back().cores.front()->group != core->group) {
                    package.groups.emplace_back();
                    package.groups.back().boxed = groupRow_.has_value() && core->group != kNoGroup;
                }
                package.groups.back().cores.push_back(core);
            }
            packages_.push_back(std::move(package));
        }
    }

    // What makes a core alike another: its type, threads, node and caches, with the instances it
    // shares as given (within one complex) or as the position of the first core of the
    // complex that has them (across complexes).
    using CacheSign = std::tuple<uint32_t, kv::CacheType, uint32_t, uint64_t>;
    using CoreSign = std::tuple<kv::CoreType, size_t, uint32_t, std::vector<CacheSign>>;
    // A cache shared by several cores, other than the complex row, keeps its instance; any other
    // cache gets kNoGroup. With within given, the instance becomes the position of the first core
    // in the group that has it, so complexes with the same inner layout match even though their
    // instance numbers differ. With within null the raw instance is kept, so neighbouring cores
    // match only if they share the very same caches.
    CoreSign Sign(const Core* core, const std::vector<const Core*>* within) const {
        std::vector<CacheSign> caches;
        for (const PictureCache& cache : core->caches) {
            uint64_t instance = kNoGroup;  // its own
            if (Shared(cache.instance) && RowKey{cache.level, cache.type} != groupRow_) {
                instance = cache.instance;
                if (within) {
                    const auto first = std::find_if(within->begin(), within->end(), [&](const Core* other) {
                        return std::any_of(other->caches.begin(), other->caches.end(),
                                           [&](const PictureCache& c) { return c.instance == cache.instance; });
                    });
                    // For example, L2 instance 7 shared by a group's first four cores gives
                    // position 0 to each of them, and instance 9 in a like complex gives 0 too.
                    instance = static_cast<uint64_t>(first - within->begin());
                }
            }
            caches.emplace_back(cache.level, cache.type, cache.sizeKiB, instance);
        }
        return {core->coreType, core->cpus.size(), core->node, caches};
    }

    std::vector<CoreSign> Sign(const Group& group) const {
        std::vector<CoreSign> signs;
        for (const Core* core : group.cores) signs.push_back(Sign(core, &group.cores));
        return signs;
    }

    size_t DrawnCores() const {
        size_t count = 0;
        for (const Package& package : packages_)
            for (const Group& group : package.groups) count += group.cores.size();
        return count;
    }

    // Both passes run only while more than kMaxDrawnCores cores would be drawn. The first pass
    // merges neighbouring boxed complexes with equal signatures into one group with a count. The
    // second pass puts neighbouring alike cores of a group into one column.
    void Fold() {
        if (DrawnCores() > kMaxDrawnCores)
            for (Package& package : packages_) {
                std::vector<Group> groups;
                for (Group& group : package.groups) {
                    // The merged group's own cores are dropped, so from here on only the first
                    // complex's cores are drawn and counted.
                    if (!groups.empty() && group.boxed && groups.back().boxed && Sign(groups.back()) == Sign(group)) {
                        ++groups.back().count;
                        folded_ = true;
                    } else {
                        groups.push_back(std::move(group));
                    }
                }
                package.groups = std::move(groups);
            }
        // The cores are counted again after complexes merge, so cores are folded only if merging
        // complexes was not enough.
        const bool foldCores = DrawnCores() > kMaxDrawnCores;
        for (Package& package : packages_)
            for (Group& group : package.groups)
                for (const Core* core : group.cores) {
                    if (foldCores && !group.columns.empty() &&
                        Sign(group.columns.back().cores.front(), nullptr) == Sign(core, nullptr)) {
                        group.columns.back().cores.push_back(core);
                        folded_ = true;
                    } else {
                        // Without folding, each core gets its own column; Paint sets x later.
                        group.columns.push_back({{core}, 0});
                    }
                }
    }

    // The rows of caches: those under one complex inside its box, those across complexes
    // below the boxes.
    void Rows() {
        // A row is inner when each of its instances stays within one complex, or when there are no
        // complexes at all. Once complexes exist, an instance spanning two complexes, or a complex
        // and cores outside any complex, makes its row outer.
        std::set<RowKey> inner, outer;
        for (const auto& [instance, cores] : coresOf_) {
            std::set<uint64_t> groups;
            for (const size_t c : cores) groups.insert(cores_[c].group);
            (groupRow_ && groups.size() > 1 ? outer : inner).insert(rowOf_.at(instance));
        }
        // A row found both ways is drawn only below the boxes, so it appears once.
        for (const RowKey& row : outer) inner.erase(row);
        // The sets give rows ordered by level, then by cache type.
        inner_.assign(inner.begin(), inner.end());
        outer_.assign(outer.begin(), outer.end());
    }

    // The bars of one row under one complex: columns with the same single instance side by side
    // make one bar; a column of several instances has a bar of its own that counts them.
    void PaintRow(Svg& svg, const Group& group, const RowKey& row, int y) const {
        struct Bar {
            int left, right;
            std::set<uint64_t> instances;
            const PictureCache* cache;
        };
        std::vector<Bar> bars;
        for (const Column& column : group.columns) {
            std::set<uint64_t> instances;
            const PictureCache* any = nullptr;
            for (const Core* core : column.cores)
                for (const PictureCache& cache : core->caches)
                    if (RowKey{cache.level, cache.type} == row) {
                        instances.insert(cache.instance);
                        // Any cache of the row can supply the label, so the last one met decides
                        // the size shown.
                        any = &cache;
                    }
            // A column with no cache of this row leaves a gap instead of a bar.
            if (!any) continue;
            // A single instance that equals the previous bar's, in the column right after it,
            // widens that bar. Columns at x 30 and 128 sharing one L2 give one bar from 30 to 220.
            if (!bars.empty() && instances.size() == 1 && bars.back().instances == instances &&
                bars.back().right + kColumnGap == column.x) {
                bars.back().right = column.x + kColumn;
                continue;
            }
            bars.push_back({column.x, column.x + kColumn, std::move(instances), any});
        }
        for (const Bar& bar : bars) {
            std::string label = CacheLabel(*bar.cache);
            // A folded column whose cores have several instances appends their count, such as x4.
            if (bar.instances.size() > 1) label += " x" + std::to_string(bar.instances.size());
            svg.Rect(bar.left, y, bar.right - bar.left, kRow, CacheFill(row.first), "#8a96a3", 2);
            svg.Text((bar.left + bar.right) / 2, y + 13, 10, label, Svg::Anchor::Middle);
        }
    }

    // A row of caches across complexes: one bar over the columns of each instance.
    void PaintWideRow(Svg& svg, const Package& package, const RowKey& row, int y) const {
        // Each instance spans from the leftmost to the rightmost column that holds it in the
        // package, crossing complex boxes.
        std::map<uint64_t, std::pair<int, int>> spans;
        std::map<uint64_t, const PictureCache*> caches;
        for (const Group& group : package.groups)
            for (const Column& column : group.columns)
                for (const Core* core : column.cores)
                    for (const PictureCache& cache : core->caches) {
                        if (RowKey{cache.level, cache.type} != row) continue;
                        auto [at, fresh] = spans.try_emplace(cache.instance, column.x, column.x + kColumn);
                        at->second.first = std::min(at->second.first, column.x);
                        at->second.second = std::max(at->second.second, column.x + kColumn);
                        caches[cache.instance] = &cache;
                    }
        // The bars are drawn in instance order.
        for (const auto& [instance, span] : spans) {
            svg.Rect(span.first, y, span.second - span.first, kRow, CacheFill(row.first), "#8a96a3", 2);
            svg.Text((span.first + span.second) / 2, y + 13, 10, CacheLabel(*caches.at(instance)), Svg::Anchor::Middle);
        }
    }

    std::string CoreName(kv::CoreType type) const {
        switch (type) {
            case kv::CoreType::Performance: return words_.performanceCore;
            case kv::CoreType::Efficiency: return words_.efficiencyCore;
            case kv::CoreType::LowPowerEfficiency: return words_.lowPowerCore;
            case kv::CoreType::None: break;
        }
        return words_.core;
    }

    std::string CoresName(kv::CoreType type) const {
        switch (type) {
            case kv::CoreType::Performance: return words_.performanceCores;
            case kv::CoreType::Efficiency: return words_.efficiencyCores;
            case kv::CoreType::LowPowerEfficiency: return words_.lowPowerCores;
            case kv::CoreType::None: break;
        }
        return words_.cores;
    }

    void PaintColumn(Svg& svg, const Column& column, int top) const {
        // A folded column is drawn from its first core, since folding required its cores to share
        // type, thread count and node.
        const Core& first = *column.cores.front();
        std::vector<uint32_t> cpus;
        // The tooltip lists every processor of all the cores in the column.
        for (const Core* core : column.cores) cpus.insert(cpus.end(), core->cpus.begin(), core->cpus.end());
        std::string label = CoreName(first.coreType);
        if (column.cores.size() > 1) label += " x" + std::to_string(column.cores.size());
        const std::string colour = CoreTypeColour(first.coreType);
        svg.Rect(column.x, top, kColumn, kCoreHeight, colour.c_str(), "#1d2733", 3,
                 Fill(words_.processors, {CpuList(cpus)}));
        svg.Text(column.x + kColumn / 2, top + 14, 11, label, Svg::Anchor::Middle, true, "#ffffff");
        const int threads = static_cast<int>(first.cpus.size());
        const int gap = 3;
        // The thread boxes share the column's 84 inner pixels, less 3-pixel gaps: two threads get
        // (84 - 3) / 2 = 40 pixels each, and one thread gets 84. Every core is created with a
        // processor, so threads is never 0.
        const int width = (kColumn - 8 - (threads - 1) * gap) / threads;
        for (int t = 0; t < threads; ++t) {
            const int x = column.x + 4 + t * (width + gap);
            svg.Rect(x, top + 20, width, 17, "#ffffff", "#1d2733", 2);
            // Processor numbers are shown only for an unfolded core whose boxes are at least 14
            // pixels wide.
            if (column.cores.size() == 1 && width >= 14)
                svg.Text(x + width / 2, top + 33, 10, std::to_string(first.cpus[static_cast<size_t>(t)]),
                         Svg::Anchor::Middle);
        }
    }

    std::string Paint() {
        Svg svg;
        // All packages share one vertical layout: every complex has the same inner rows, so all
        // boxes have the same height.
        const int rowsHeight = [](size_t n) { return static_cast<int>(n) * (kRow + kRowGap); }(inner_.size());
        // The vertical bands follow each other: heading, package label, complex label, cores,
        // inner cache rows, the bottom of the complex boxes, the outer rows, and then the package
        // padding.
        const int top = kMargin + kHeading;
        const int groupTop = top + kPackageHead;
        const int coreTop = groupTop + kGroupHead;
        const int rowTop = coreTop + kCoreHeight + kRowGap + 2;
        const int groupBottom = rowTop + rowsHeight + 2;
        const int outerTop = groupBottom + kRowGap + 2;
        const int packageBottom = outerTop + static_cast<int>(outer_.size()) * (kRow + kRowGap) + kPackagePad - 4;

        // Places first, from left to right.
        int x = kMargin;
        // x walks from left to right, giving each package, group and column its left edge before
        // anything is painted.
        for (Package& package : packages_) {
            package.left = x;
            x += kPackagePad;
            for (Group& group : package.groups) {
                group.left = x;
                x += kGroupPad;
                for (Column& column : group.columns) {
                    column.x = x;
                    x += kColumn + kColumnGap;
                }
                // The gap after the last column is replaced by the group padding.
                x += kGroupPad - kColumnGap;
                if (group.boxed) {
                    const std::string label = GroupLabel(group);
                    // A boxed group is widened to fit its label, including any count from folding.
                    x = std::max(x, group.left + TextWidth(label, 11) + 2 * kGroupPad);
                }
                group.right = x;
                x += kGroupGap;
            }
            x += kPackagePad - kGroupGap;
            // A package is made at least as wide as its label, estimated with the ordinal 0.
            x = std::max(x, package.left + TextWidth(Fill(words_.package, {"0"}), 12) + 2 * kPackagePad);
            package.right = x;
            x += kPackageGap;
        }
        // The trailing package gap is taken back and the margin added.
        int width = x - kPackageGap + kMargin;

        svg.Text(kMargin, kMargin + 16, 15, Display(machine_.title), Svg::Anchor::Start, true);
        svg.Text(kMargin, kMargin + 34, 12,
                 Fill(words_.summary, {std::to_string(machine_.packages), std::to_string(machine_.cores),
                                       std::to_string(machine_.threads)}));
        // The summary is measured from its unfilled template, an estimate like every TextWidth.
        width = std::max(
            {width, TextWidth(Display(machine_.title), 15) + 2 * kMargin, TextWidth(words_.summary, 12) + 2 * kMargin});

        for (const Package& package : packages_) {
            svg.Rect(package.left, top, package.right - package.left, packageBottom - top, "#fafbfc", "#4a5563", 6);
            svg.Text(package.left + kPackagePad, top + 17, 12, Fill(words_.package, {std::to_string(package.ordinal)}),
                     Svg::Anchor::Start, true);
            for (const Group& group : package.groups) {
                if (group.boxed) {
                    svg.Rect(group.left, groupTop, group.right - group.left, groupBottom - groupTop, "#f0f2f5",
                             "#9aa4b1", 4);
                    svg.Text(group.left + kGroupPad, groupTop + 15, 11, GroupLabel(group));
                }
                for (const Column& column : group.columns) PaintColumn(svg, column, coreTop);
                int y = rowTop;
                // Inner rows are drawn for every group, boxed or not, at the same heights.
                for (const RowKey& row : inner_) {
                    PaintRow(svg, group, row, y);
                    y += kRow + kRowGap;
                }
            }
            int y = outerTop;
            for (const RowKey& row : outer_) {
                // Outer rows span complexes, so they are drawn once per package.
                PaintWideRow(svg, package, row, y);
                y += kRow + kRowGap;
            }
        }

        const int nodeTop = packageBottom + 8;
        // The NUMA bars come below all packages, followed by the legend with one line per core
        // type.
        PaintNodes(svg, nodeTop);
        int y = nodeTop + kRow + 2 + 24;
        for (const kv::MachineCoreType& type : machine_.coreTypes) {
            std::string text = CoresName(type.coreType);
            // The microarchitecture is shown only when it is known, and the process only together
            // with it.
            if (!type.microarchitecture.empty()) {
                text += ": " + Display(type.microarchitecture);
                if (!type.process.empty()) text += " (" + Display(type.process) + ")";
            }
            text += ", " + Fill(words_.counts, {std::to_string(type.cores), std::to_string(type.threads)});
            svg.Rect(kMargin, y - 11, 12, 12, CoreTypeColour(type.coreType).c_str(), "#1d2733", 2);
            svg.Text(kMargin + 18, y, 11, text);
            width = std::max(width, TextWidth(text, 11) + 18 + 2 * kMargin);
            y += kLegendLine;
        }
        if (folded_) {
            const std::string text = Fill(words_.folded, {"n"});
            svg.Text(kMargin, y, 11, text);
            width = std::max(width, TextWidth(text, 11) + 2 * kMargin);
            y += kLegendLine;
        }
        // y has moved one legend line past the last baseline; stepping back and adding the margin
        // plus 4 leaves room below the last text.
        return svg.Document(width, y - kLegendLine + kMargin + 4);
    }

    std::string GroupLabel(const Group& group) const {
        return words_.coreComplex + (group.count > 1 ? " x" + std::to_string(group.count) : "");
    }

    // A bar for each NUMA node under the columns of its processors, one for each run of them.
    void PaintNodes(Svg& svg, int y) const {
        struct Run {
            uint32_t node;
            int left, right;
        };
        std::vector<Run> runs;
        for (const Package& package : packages_)
            for (const Group& group : package.groups)
                for (const Column& column : group.columns) {
                    // A column's node is that of its first core, which the cores folded with it
                    // share. Neighbouring columns on one node form one run, even across group and
                    // package gaps, so a node interrupted by another node gets two bars.
                    const uint32_t node = column.cores.front()->node;
                    if (!runs.empty() && runs.back().node == node)
                        runs.back().right = column.x + kColumn;
                    else
                        runs.push_back({node, column.x, column.x + kColumn});
                }
        for (const Run& run : runs) {
            svg.Rect(run.left, y, run.right - run.left, kRow + 2, "#e9e2f5", "#7a68a6", 3);
            svg.Text((run.left + run.right) / 2, y + 14, 11, Fill(words_.numaNode, {std::to_string(run.node)}),
                     Svg::Anchor::Middle);
        }
    }

    const MachinePictureInput& machine_;
    const PictureWords& words_;
    std::vector<Core> cores_;
    std::map<uint64_t, std::set<size_t>> coresOf_;  // each cache instance: the cores that share it
    std::map<uint64_t, RowKey> rowOf_;              // each cache instance: its row
    std::optional<RowKey> groupRow_;                // the caches that form core complexes
    std::vector<Package> packages_;
    std::vector<RowKey> inner_, outer_;
    bool folded_ = false;
};

}  // namespace

MachinePictureInput PictureOf(const kv::Machine& machine, const std::string& title,
                              const std::vector<kv::NumaNode>& nodes) {
    MachinePictureInput input;
    input.title = title;
    input.coreTypes = machine.coreTypes;
    input.packages = machine.packages;
    input.cores = machine.cores;
    input.threads = machine.threads;
    for (const kv::MachineProcessor& processor : machine.processors) {
        // Copies each processor with its package, core, type and caches, starting with node 0.
        PictureProcessor p{processor.cpu, processor.machinePackage, processor.machineCore, processor.coreType, 0, {}};
        // A processor takes the node whose set contains it, or the last such node if several do; a
        // processor in no node keeps node 0.
        for (const kv::NumaNode& node : nodes)
            if (node.cpus.Test(processor.cpu)) p.node = node.node;
        for (const kv::ProcessorCache& cache : processor.caches)
            p.caches.push_back({cache.level, cache.type, cache.sizeKiB, cache.instance});
        input.processors.push_back(std::move(p));
    }
    return input;
}

std::string DrawMachine(const MachinePictureInput& machine, const PictureWords& words) {
    // A fresh Drawing is built for each call and used once; it holds references to machine and
    // words only for the duration of the call.
    return Drawing(machine, words).Draw();
}

// These colours serve both the core columns and the legend. CoreType::None, like any value the
// switch does not name, gets the default colour.
std::string CoreTypeColour(kv::CoreType coreType) {
    switch (coreType) {
        case kv::CoreType::Performance: return "#3b6fb6";
        case kv::CoreType::Efficiency: return "#3f9a5a";
        case kv::CoreType::LowPowerEfficiency: return "#b07a2a";
        case kv::CoreType::None: break;
    }
    return "#5a6f8c";
}

}  // namespace common
