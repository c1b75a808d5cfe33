// Microarchitecture and process by maker, family, model and stepping, from the 486 to the
// processors on sale in 2026. A signature missing here is not known: the decoder answers
// empty texts rather than a near guess, and so does a row for what it does not know.
//
// Names. A row names the design of the processor's cores:
// - Intel names its cores apart from its processors from Ice Lake on ("Sunny Cove",
//   "Golden Cove", "Gracemont"); those core names are used. A hybrid processor's row names
//   the performance core and, in its last column, the efficiency core; the capture's own
//   core type (leaf 0x1A, AMD's 0x80000026) chooses between them. Server processors are named after their
//   cores the same way (Sapphire Rapids: "Golden Cove", Sierra Forest: "Crestmont").
// - Before that a core carried the name of its processor generation ("Nehalem", "Haswell").
//   The 14 nm generations after Skylake are split by stepping where one model number served
//   several of them, as the Linux kernel's intel-family.h splits them; a later product line
//   on an earlier die carries the die's name (0x8E stepping 9 also serves Amber Lake,
//   stepping 12 also Amber Lake and Comet Lake U).
// - Atoms by core ("Bonnell" to "Darkmont"); AMD by core family ("K7", "Zen 3+"), its dense
//   cores apart ("Zen 4c", "Zen 5c": the efficiency cores of its hybrid parts, and every core
//   of Bergamo, Siena and Turin Dense); VIA and
//   Centaur by core ("Samuel 2", "Ezra", "Esther"), the Isaiah design by its product name
//   "Nano"; Zhaoxin by its processor codenames.
//
// Process. The node the maker names for the die that holds the cores, per die where the
// cores of one processor sit on two (Meteor Lake's low-power efficiency cores are on its TSMC
// N6 die, its others on Intel 4). Foundry nodes from the FinFET generations on carry the
// foundry's name and its own name for the node ("TSMC N7", "TSMC N3B", "GlobalFoundries
// 14LPP"); Intel's nodes are named as Intel names them ("Intel 7", "Intel 4", "Intel 18A"),
// and those it named by their length, like every older node, are "N nm" (0.18 um: "180 nm";
// Intel's 14 nm+ and 10 nm SuperFin: "14 nm", "10 nm"). Empty where one model number spans
// several nodes.
#include "kvCpu40/modern/MicroarchitectureTable.h"

#include "kvCpu40/cpuid/Fields.h"

namespace kv::modern {

namespace {

using enum Maker;

constexpr MicroarchitectureRow kRows[] = {
  // ---- Intel ----
    {Intel, 4, 0x0, 0x5, "80486", ""},
    {Intel, 4, 0x7, 0x7, "80486", ""},
    {Intel, 4, 0x8, 0x9, "80486", "600 nm"}, // DX4
    {Intel, 5, 0x0, 0x1, "P5", "800 nm"},
    {Intel, 5, 0x2, 0x3, "P5", ""}, // P54C and the OverDrive moved from 600 nm to 350 nm
    {Intel, 5, 0x4, 0x4, "P5", "350 nm"}, // P55C
    {Intel, 5, 0x7, 0x7, "P5", "350 nm"},
    {Intel, 5, 0x8, 0x8, "P5", "250 nm"}, // Tillamook
    {Intel, 5, 0x9, 0x9, "Lakemont", "32 nm"}, // Quark X1000
    {Intel, 6, 0x01, 0x01, "P6", ""}, // Pentium Pro: 500 nm and 350 nm
    {Intel, 6, 0x03, 0x03, "P6", ""}, // Klamath, and the Pentium II OverDrive at 250 nm
    {Intel, 6, 0x05, 0x07, "P6", "250 nm"}, // Deschutes, Mendocino, Katmai
    {Intel, 6, 0x08, 0x08, "P6", "180 nm"}, // Coppermine
    {Intel, 6, 0x09, 0x09, "Pentium M", "130 nm"}, // Banias
    {Intel, 6, 0x0A, 0x0A, "P6", "180 nm"}, // Coppermine T
    {Intel, 6, 0x0B, 0x0B, "P6", "130 nm"}, // Tualatin
    {Intel, 6, 0x0D, 0x0D, "Pentium M", "90 nm"}, // Dothan
    {Intel, 6, 0x0E, 0x0E, "Pentium M", "65 nm"}, // Yonah
    {Intel, 6, 0x0F, 0x0F, "Core", "65 nm"},
    {Intel, 6, 0x16, 0x16, "Core", "65 nm"},
    {Intel, 6, 0x17, 0x17, "Penryn", "45 nm"},
    {Intel, 6, 0x1A, 0x1A, "Nehalem", "45 nm"},
    {Intel, 6, 0x1C, 0x1C, "Bonnell", "45 nm"},
    {Intel, 6, 0x1D, 0x1D, "Penryn", "45 nm"}, // Dunnington
    {Intel, 6, 0x1E, 0x1F, "Nehalem", "45 nm"},
    {Intel, 6, 0x25, 0x25, "Westmere", "32 nm"},
    {Intel, 6, 0x26, 0x26, "Bonnell", "45 nm"},
    {Intel, 6, 0x27, 0x27, "Saltwell", "32 nm"},
    {Intel, 6, 0x2A, 0x2A, "Sandy Bridge", "32 nm"},
    {Intel, 6, 0x2C, 0x2C, "Westmere", "32 nm"},
    {Intel, 6, 0x2D, 0x2D, "Sandy Bridge", "32 nm"},
    {Intel, 6, 0x2E, 0x2E, "Nehalem", "45 nm"},
    {Intel, 6, 0x2F, 0x2F, "Westmere", "32 nm"},
    {Intel, 6, 0x35, 0x36, "Saltwell", "32 nm"},
    {Intel, 6, 0x37, 0x37, "Silvermont", "22 nm"},
    {Intel, 6, 0x3A, 0x3A, "Ivy Bridge", "22 nm"},
    {Intel, 6, 0x3C, 0x3C, "Haswell", "22 nm"},
    {Intel, 6, 0x3D, 0x3D, "Broadwell", "14 nm"},
    {Intel, 6, 0x3E, 0x3E, "Ivy Bridge", "22 nm"},
    {Intel, 6, 0x3F, 0x3F, "Haswell", "22 nm"},
    {Intel, 6, 0x45, 0x46, "Haswell", "22 nm"},
    {Intel, 6, 0x47, 0x47, "Broadwell", "14 nm"},
    {Intel, 6, 0x4A, 0x4A, "Silvermont", "22 nm"},
    {Intel, 6, 0x4C, 0x4C, "Airmont", "14 nm"},
    {Intel, 6, 0x4D, 0x4D, "Silvermont", "22 nm"},
    {Intel, 6, 0x4E, 0x4E, "Skylake", "14 nm"},
    {Intel, 6, 0x4F, 0x4F, "Broadwell", "14 nm"},
    {Intel, 6, 0x55, 0x55, "Skylake", "14 nm", 0, 4},
    {Intel, 6, 0x55, 0x55, "Cascade Lake", "14 nm", 5, 7},
    {Intel, 6, 0x55, 0x55, "Cooper Lake", "14 nm", 10, 11},
    {Intel, 6, 0x56, 0x56, "Broadwell", "14 nm"},
    {Intel, 6, 0x57, 0x57, "Knights Landing", "14 nm"},
    {Intel, 6, 0x5A, 0x5A, "Silvermont", "22 nm"},
    {Intel, 6, 0x5C, 0x5C, "Goldmont", "14 nm"},
    {Intel, 6, 0x5E, 0x5E, "Skylake", "14 nm"},
    {Intel, 6, 0x5F, 0x5F, "Goldmont", "14 nm"},
    {Intel, 6, 0x66, 0x66, "Palm Cove", "10 nm"}, // Cannon Lake
    {Intel, 6, 0x6A, 0x6A, "Sunny Cove", "10 nm"},
    {Intel, 6, 0x6C, 0x6C, "Sunny Cove", "10 nm"},
    {Intel, 6, 0x75, 0x75, "Airmont", ""},
    {Intel, 6, 0x7A, 0x7A, "Goldmont Plus", "14 nm"},
    {Intel, 6, 0x7D, 0x7E, "Sunny Cove", "10 nm"}, // Ice Lake
    {Intel, 6, 0x85, 0x85, "Knights Mill", "14 nm"},
    {Intel, 6, 0x86, 0x86, "Tremont", "10 nm"},
    {Intel, 6, 0x8A, 0x8A, "Sunny Cove", "10 nm", 0, 15, "Tremont"}, // Lakefield
    {Intel, 6, 0x8C, 0x8D, "Willow Cove", "10 nm"}, // Tiger Lake
    {Intel, 6, 0x8E, 0x8E, "Kaby Lake", "14 nm", 0, 9},
    {Intel, 6, 0x8E, 0x8E, "Coffee Lake", "14 nm", 10, 10},
    {Intel, 6, 0x8E, 0x8E, "Whiskey Lake", "14 nm", 11, 12},
    {Intel, 6, 0x8F, 0x8F, "Golden Cove", "Intel 7"}, // Sapphire Rapids
    {Intel, 6, 0x96, 0x96, "Tremont", "10 nm"},
    {Intel, 6, 0x97, 0x97, "Golden Cove", "Intel 7", 0, 15, "Gracemont"}, // Alder Lake
    {Intel, 6, 0x9A, 0x9A, "Golden Cove", "Intel 7", 0, 15, "Gracemont"},
    {Intel, 6, 0x9C, 0x9C, "Tremont", "10 nm"},
    {Intel, 6, 0x9D, 0x9D, "Sunny Cove", "10 nm"},
    {Intel, 6, 0x9E, 0x9E, "Kaby Lake", "14 nm", 0, 9},
    {Intel, 6, 0x9E, 0x9E, "Coffee Lake", "14 nm", 10, 13},
    {Intel, 6, 0xA5, 0xA6, "Comet Lake", "14 nm"},
    {Intel, 6, 0xA7, 0xA7, "Cypress Cove", "14 nm"}, // Rocket Lake
    {Intel, 6, 0xAA, 0xAA, "Redwood Cove", "Intel 4", 0, 15, "Crestmont", "TSMC N6"}, // Meteor Lake
    {Intel, 6, 0xAC, 0xAC, "Redwood Cove", "Intel 4", 0, 15, "Crestmont", "TSMC N6"},
    {Intel, 6, 0xAD, 0xAE, "Redwood Cove", "Intel 3"}, // Granite Rapids
    {Intel, 6, 0xAF, 0xAF, "Crestmont", "Intel 3"}, // Sierra Forest
    {Intel, 6, 0xB5, 0xB5, "Redwood Cove", "Intel 3", 0, 15, "Crestmont", "TSMC N6"}, // Arrow Lake U
    {Intel, 6, 0xB6, 0xB6, "Crestmont", ""}, // Grand Ridge
    {Intel, 6, 0xB7, 0xB7, "Raptor Cove", "Intel 7", 0, 15, "Gracemont"}, // Raptor Lake
    {Intel, 6, 0xBA, 0xBA, "Raptor Cove", "Intel 7", 0, 15, "Gracemont"},
    {Intel, 6, 0xBD, 0xBD, "Lion Cove", "TSMC N3B", 0, 15, "Skymont"}, // Lunar Lake
    {Intel, 6, 0xBE, 0xBE, "Gracemont", "Intel 7"}, // Alder Lake N, Twin Lake
  // Model 0xBF also serves parts cut from the Alder Lake die (the i5-13400 and i5-13500 of
  // stepping C0): their performance cores have the 1.25 MiB level-2 cache of Golden Cove,
  // Raptor Cove's have 2 MiB.
    {Intel, 6, 0xBF, 0xBF, "Golden Cove", "Intel 7", 0, 15, "Gracemont", "", 1280},
    {Intel, 6, 0xBF, 0xBF, "Raptor Cove", "Intel 7", 0, 15, "Gracemont"},
    {Intel, 6, 0xC5, 0xC5, "Lion Cove", "TSMC N3B", 0, 15, "Skymont", "TSMC N6"}, // Arrow Lake H
    {Intel, 6, 0xC6, 0xC6, "Lion Cove", "TSMC N3B", 0, 15, "Skymont"}, // Arrow Lake S and HX
    {Intel, 6, 0xCC, 0xCC, "Cougar Cove", "Intel 18A", 0, 15, "Darkmont"}, // Panther Lake
    {Intel, 6, 0xCF, 0xCF, "Raptor Cove", "Intel 7"}, // Emerald Rapids
    {Intel, 6, 0xD5, 0xD5, "Cougar Cove", "Intel 18A", 0, 15, "Darkmont"}, // Wildcat Lake
    {Intel, 6, 0xD7, 0xD7, "Raptor Cove", "Intel 7"}, // Bartlett Lake
    {Intel, 6, 0xDD, 0xDD, "Darkmont", "Intel 18A"}, // Clearwater Forest
    {Intel, 15, 0x0, 0x1, "NetBurst", "180 nm"}, // Willamette
    {Intel, 15, 0x2, 0x2, "NetBurst", "130 nm"}, // Northwood
    {Intel, 15, 0x3, 0x4, "NetBurst", "90 nm"}, // Prescott
    {Intel, 15, 0x6, 0x6, "NetBurst", "65 nm"}, // Cedar Mill, Presler

  // ---- AMD ----
    {Amd, 4, 0x3, 0x3, "Am486", ""},
    {Amd, 4, 0x7, 0x9, "Am486", ""},
    {Amd, 4, 0xE, 0xF, "Am5x86", "350 nm"},
    {Amd, 5, 0x0, 0x3, "K5", "350 nm"},
    {Amd, 5, 0x6, 0x6, "K6", "350 nm"},
    {Amd, 5, 0x7, 0x9, "K6", "250 nm"}, // Little Foot, K6-2, K6-III
    {Amd, 5, 0xA, 0xA, "Geode LX", "130 nm"},
    {Amd, 5, 0xD, 0xD, "K6", "180 nm"}, // K6-2+, K6-III+
    {Amd, 6, 0x1, 0x1, "K7", "250 nm"},
    {Amd, 6, 0x2, 0x4, "K7", "180 nm"},
    {Amd, 6, 0x6, 0x7, "K7", "180 nm"},
    {Amd, 6, 0x8, 0x8, "K7", "130 nm"},
    {Amd, 6, 0xA, 0xA, "K7", "130 nm"},
    {Amd, 15, 0x00, 0x0F, "K8", "130 nm"}, // revisions B and C
    {Amd, 15, 0x10, 0x5F, "K8", "90 nm"}, // revisions D, E and F
    {Amd, 15, 0x60, 0x7F, "K8", "65 nm"}, // revision G
    {Amd, 0x10, 0x02, 0x02, "K10", "65 nm"}, // Barcelona, Agena
    {Amd, 0x10, 0x04, 0x06, "K10", "45 nm"},
    {Amd, 0x10, 0x08, 0x0A, "K10", "45 nm"},
    {Amd, 0x11, 0x03, 0x03, "K8", "65 nm"}, // Griffin
    {Amd, 0x12, 0x01, 0x01, "K10", "32 nm"}, // Llano
    {Amd, 0x14, 0x01, 0x02, "Bobcat", "40 nm"},
    {Amd, 0x15, 0x01, 0x01, "Bulldozer", "32 nm"},
    {Amd, 0x15, 0x02, 0x02, "Piledriver", "32 nm"}, // Vishera, Abu Dhabi
    {Amd, 0x15, 0x10, 0x10, "Piledriver", "32 nm"}, // Trinity
    {Amd, 0x15, 0x13, 0x13, "Piledriver", "32 nm"}, // Richland
    {Amd, 0x15, 0x30, 0x30, "Steamroller", "28 nm"}, // Kaveri
    {Amd, 0x15, 0x38, 0x38, "Steamroller", "28 nm"}, // Godavari
    {Amd, 0x15, 0x60, 0x60, "Excavator", "28 nm"}, // Carrizo
    {Amd, 0x15, 0x65, 0x65, "Excavator", "28 nm"}, // Bristol Ridge
    {Amd, 0x15, 0x70, 0x70, "Excavator", "28 nm"}, // Stoney Ridge
    {Amd, 0x16, 0x00, 0x00, "Jaguar", "28 nm"}, // Kabini
    {Amd, 0x16, 0x30, 0x30, "Puma", "28 nm"}, // Beema, Mullins
    {Amd, 0x17, 0x01, 0x01, "Zen", "GlobalFoundries 14LPP"}, // Summit Ridge, Naples
    {Amd, 0x17, 0x08, 0x08, "Zen+", "GlobalFoundries 12LP"}, // Pinnacle Ridge
    {Amd, 0x17, 0x11, 0x11, "Zen", "GlobalFoundries 14LPP"}, // Raven Ridge
    {Amd, 0x17, 0x18, 0x18, "Zen+", "GlobalFoundries 12LP"}, // Picasso
    {Amd, 0x17, 0x20, 0x20, "Zen", "GlobalFoundries 14LPP"}, // Dali
    {Amd, 0x17, 0x31, 0x31, "Zen 2", "TSMC N7"}, // Rome, Castle Peak
    {Amd, 0x17, 0x47, 0x47, "Zen 2", "TSMC N7"}, // the 4700S and 4800S desktop kits
    {Amd, 0x17, 0x60, 0x60, "Zen 2", "TSMC N7"}, // Renoir
    {Amd, 0x17, 0x68, 0x68, "Zen 2", "TSMC N7"}, // Lucienne
    {Amd, 0x17, 0x71, 0x71, "Zen 2", "TSMC N7"}, // Matisse
    {Amd, 0x17, 0x90, 0x90, "Zen 2", "TSMC N7"}, // Van Gogh
    {Amd, 0x17, 0x91, 0x91, "Zen 2", ""}, // Van Gogh's successor
    {Amd, 0x17, 0xA0, 0xA0, "Zen 2", "TSMC N6"}, // Mendocino
    {Amd, 0x19, 0x01, 0x01, "Zen 3", "TSMC N7"}, // Milan
    {Amd, 0x19, 0x08, 0x08, "Zen 3", "TSMC N7"}, // Chagall
    {Amd, 0x19, 0x11, 0x11, "Zen 4", "TSMC N5"}, // Genoa
    {Amd, 0x19, 0x18, 0x18, "Zen 4", "TSMC N5"}, // Storm Peak
    {Amd, 0x19, 0x21, 0x21, "Zen 3", "TSMC N7"}, // Vermeer
    {Amd, 0x19, 0x44, 0x44, "Zen 3+", "TSMC N6"}, // Rembrandt
    {Amd, 0x19, 0x50, 0x50, "Zen 3", "TSMC N7"}, // Cezanne
    {Amd, 0x19, 0x61, 0x61, "Zen 4", "TSMC N5"}, // Raphael
    {Amd, 0x19, 0x74, 0x75, "Zen 4", "TSMC N4"}, // Phoenix, Hawk Point
    {Amd, 0x19, 0x78, 0x78, "Zen 4", "TSMC N4", 0, 15, "Zen 4c"}, // Phoenix 2
    {Amd, 0x19, 0x7C, 0x7C, "Zen 4", "TSMC N4", 0, 15, "Zen 4c"}, // Hawk Point 2
    {Amd, 0x19, 0xA0, 0xAF, "Zen 4c", "TSMC N5"}, // Bergamo, Siena
    {Amd, 0x1A, 0x02, 0x02, "Zen 5", "TSMC N4P"}, // Turin
    {Amd, 0x1A, 0x08, 0x08, "Zen 5", "TSMC N4P"}, // Shimada Peak (Threadripper 9000)
    {Amd, 0x1A, 0x11, 0x11, "Zen 5c", "TSMC N3E"}, // Turin Dense
    {Amd, 0x1A, 0x24, 0x24, "Zen 5", "TSMC N4P", 0, 15, "Zen 5c"}, // Strix Point
    {Amd, 0x1A, 0x44, 0x44, "Zen 5", "TSMC N4P"}, // Granite Ridge
    {Amd, 0x1A, 0x60, 0x6F, "Zen 5", "TSMC N4P", 0, 15, "Zen 5c"}, // Krackan Point, Gorgon Point
    {Amd, 0x1A, 0x70, 0x70, "Zen 5", "TSMC N4P"}, // Strix Halo
    {Amd, 0x1A, 0x71, 0x7F, "Zen 5", ""},

 // ---- Hygon ----
    {Hygon, 0x18, 0x00, 0x00, "Dhyana", ""},
    {Hygon, 0x18, 0x01, 0x0F, "Dhyana", ""}, // the later C86 generations keep the family's name

  // ---- VIA, Centaur and IDT ----
    {Centaur, 5, 0x4, 0x4, "WinChip", "350 nm"}, // C6
    {Centaur, 5, 0x8, 0x8, "WinChip", ""}, // WinChip 2: 350 nm, the 2A 250 nm
    {Centaur, 5, 0x9, 0x9, "WinChip", "250 nm"}, // WinChip 3
    {Centaur, 6, 0x6, 0x6, "Samuel", "180 nm"},
    {Centaur, 6, 0x7, 0x7, "Samuel 2", "150 nm", 0, 7},
    {Centaur, 6, 0x7, 0x7, "Ezra", "130 nm", 8, 15},
    {Centaur, 6, 0x8, 0x8, "Ezra-T", "130 nm"},
    {Centaur, 6, 0x9, 0x9, "Nehemiah", "130 nm"},
    {Centaur, 6, 0xA, 0xA, "Esther", "90 nm"},
    {Centaur, 6, 0xD, 0xD, "Esther", "90 nm"},
    {Centaur, 6, 0xF, 0xF, "Nano", ""}, // Isaiah: 65 nm to 28 nm

  // ---- Zhaoxin (its family-7 processors may also answer CentaurHauls) ----
    {Zhaoxin, 6, 0x0F, 0x0F, "Zhangjiang", "28 nm", 14, 15}, // ZX-C
    {Zhaoxin, 6, 0x19, 0x19, "Zhangjiang", "28 nm"},
    {Zhaoxin, 7, 0x1B, 0x1B, "Wudaokou", "28 nm"}, // KX-5000
    {Zhaoxin, 7, 0x3B, 0x3B, "Lujiazui", "16 nm"}, // KX-6000
    {Zhaoxin, 7, 0x5B, 0x5B, "Yongfeng", ""}, // KX-7000

  // ---- Cyrix and National Semiconductor ----
    {Cyrix, 4, 0x9, 0x9, "5x86", "650 nm"},
    {Cyrix, 5, 0x2, 0x2, "6x86", ""},
    {Cyrix, 5, 0x4, 0x4, "MediaGX", ""},
    {Cyrix, 6, 0x0, 0x0, "6x86MX", ""},
    {Cyrix, 6, 0x5, 0x5, "Joshua", "180 nm"}, // VIA Cyrix III
    {Nsc, 5, 0x4, 0x4, "MediaGX", ""}, // Geode GX1
    {Nsc, 5, 0x5, 0x5, "Geode GX", "150 nm"},

 // ---- Others ----
    {Umc, 4, 0x1, 0x2, "U5", ""},
    {NexGen, 5, 0x0, 0x0, "Nx586", ""},
    {Rise, 5, 0x0, 0x0, "mP6", ""},
    {Rise, 5, 0x2, 0x2, "mP6", ""},
    {Transmeta, 5, 0x4, 0x4, "Crusoe", ""},
    {Transmeta, 15, 0x2, 0x3, "Efficeon", ""},
};

// The native model identifiers that name one design; Golden Cove and Raptor Cove share theirs
// (1), so the model's row names those.
constexpr NativeDesignRow kNativeDesigns[] = {
    {fields::leaf1A::kAtomCoreType, 1, "Gracemont"   },
    {fields::leaf1A::kAtomCoreType, 2, "Crestmont"   },
    {fields::leaf1A::kAtomCoreType, 3, "Skymont"     },
    {fields::leaf1A::kCoreCoreType, 2, "Redwood Cove"},
    {fields::leaf1A::kCoreCoreType, 3, "Lion Cove"   },
};

}  // namespace

std::span<const MicroarchitectureRow> MicroarchitectureTable() { return kRows; }

std::span<const NativeDesignRow> NativeDesignTable() { return kNativeDesigns; }

}  // namespace kv::modern
