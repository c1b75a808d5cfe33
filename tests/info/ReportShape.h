// The keys of the JSON report in their order, with the type of every value.
#pragma once

namespace info::test {

// One cache's description. kReportShapeTemplate holds six @CACHE@ placeholders (instruction, data,
// unified, level2, level3 and trace), so every one of those members must have these five keys in
// this order. A missing, extra or reordered key shows up as the path MatchShape returns.
inline constexpr const char* kCacheShape =
    R"({"available": "boolean", "size": "number", "lineSize": "number", "associativity": "string", "associativityCode": "number"})";
// Replaces each of the four @SET@ placeholders under "features". "present" is an array whose one
// element is "string", so under MatchShape's rule every item must be a string, and an empty list
// matches too.
inline constexpr const char* kFeatureSetShape = R"({"available": "boolean", "count": "number", "present": ["string"]})";
// Replaces the three @LEVEL@ placeholders under "cpuid" (standard, extended and transmeta), so all
// three levels share the same two keys.
inline constexpr const char* kLevelShape = R"({"available": "boolean", "maxLeaf": "number"})";

// Spans several lines because its text is pasted into the template and then parsed as a whole. The
// line breaks and indentation are JSON whitespace and don't matter to the shape. Its "caches"
// array holds one object, which is the shape every cache entry must have; that list is separate
// from the classic "caches" object that @CACHE@ fills.
inline constexpr const char* kModernShape = R"({
  "microarchitecture": "string", "process": "string", "isaLevel": "string", "coreType": "string", "hypervisor": "string",
  "apicId": "number", "packageId": "number", "coreId": "number", "threadId": "number",
  "threadsPerCore": "number", "coresPerPackage": "number", "logicalPerPackage": "number",
  "caches": [{"level": "number", "type": "string", "sizeKiB": "number", "ways": "number", "lineBytes": "number",
              "sets": "number", "sharedBy": "number", "instancesPerPackage": "number"}],
  "frequencyMHz": {"base": "number?", "max": "number?", "bus": "number?"}, "tscHz": "number?",
  "frequencySources": {"base": "string?", "max": "string?", "bus": "string?", "tsc": "string?"},
  "addressBits": {"physical": "number", "virtual": "number"},
  "flags": ["string"], "avx10Version": "number", "osEnabled": "array?", "osKeepsOff": ["string"]
})";

// @CACHE@, @SET@, @LEVEL@ and @MODERN@ stand for the shapes above; @SPEED@ and @CLOCKS@ for
// the speed and clocks members.
inline constexpr const char* kReportShapeTemplate = R"({
  "source": "string",
  "processorCount": "number",
  "logicalProcessorCount": "number",
  "classicLogicalProcessorSum": "number",
  "processors": [{
    "index": "number",
    "cpu": "number",
    "name": "string",
    "nameFromLookup": "boolean",
    "vendor": {"id": "number", "signature": "string", "company": "string", "featureStyle": "number", "cacheMethod": "number"},
    "signature": {"raw": "number", "type": "number", "family": "number", "model": "number", "stepping": "number",
                  "brandId": "number", "text": "string"},
    "cpuid": {"standard": @LEVEL@, "extended": @LEVEL@, "transmeta": @LEVEL@},
    "features": {"standard": @SET@, "standardExtended": @SET@, "extended": @SET@, "powerManagement": @SET@},
    "serial": {"available": "boolean", "text": "string", "hex": "string"},
    "caches": {"instruction": @CACHE@, "data": @CACHE@, "unified": @CACHE@, "level2": @CACHE@, "level3": @CACHE@,
               "trace": @CACHE@},
    "errata": {"fdivFlaw": "boolean", "amdFamily6Model3Stepping0": "boolean"},
    "usage": "number"@SPEED@,
    "modern": @MODERN@
  }],
  "machine": {
    "packages": "number", "cores": "number", "threads": "number",
    "coreTypes": [{"coreType": "string", "microarchitecture": "string", "process": "string", "cores": "number",
                   "threads": "number"}],
    "caches": [{"level": "number", "type": "string", "sizeKiB": "number", "ways": "number", "lineBytes": "number",
                "sharedBy": "number", "instances": "number"}],
    "isaLevel": "string", "process": "string",
    "frequencyMHz": "number?", "maxMHz": "number?", "busMHz": "number?", "tscMHz": "number?",
    "clockSources": {"base": "string?", "max": "string?", "bus": "string?", "tsc": "string?"},
    "hypervisor": "string",
    "flags": ["string"],
    "flagsByCoreType": [{"coreTypes": ["string"], "flags": ["string"]}],
    "vulnerabilities": "array?",
    "notes": ["string"]@CLOCKS@
  }
})";

// Starts with a comma because it is pasted right after "usage": "number", which is otherwise the
// last member of a processor. With speed off, the placeholder becomes "" and the object still
// parses. kClocksShape below follows the same rule after "notes".
inline constexpr const char* kSpeedShape =
    R"(, "speed": {"raw": "number", "normalized": "number", "frequency": "string", "modelRating": "string",
                 "effectiveMHz": "number", "effectiveMethod": "string", "effectiveWhy": "string"})";

// With the speed: the effective clocks by core type, after the processors.
inline constexpr const char* kClocksShape =
    R"(, "clocks": [{"coreType": "string", "processors": ["number"], "singleMHz": "number", "allMHz": "number",
                   "method": "string"}])";

}  // namespace info::test
