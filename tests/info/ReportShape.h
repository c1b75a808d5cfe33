// The keys of the JSON report in their order, with the type of every value.
#pragma once

namespace info::test {

inline constexpr const char* kCacheShape =
    R"({"available": "boolean", "size": "number", "lineSize": "number", "associativity": "string", "associativityCode": "number"})";
inline constexpr const char* kFeatureSetShape = R"({"available": "boolean", "count": "number", "present": ["string"]})";
inline constexpr const char* kLevelShape = R"({"available": "boolean", "maxLeaf": "number"})";

// @CACHE@, @SET@ and @LEVEL@ stand for the shapes above; @SPEED@ for the speed member.
inline constexpr const char* kReportShapeTemplate = R"({
  "source": "string",
  "processorCount": "number",
  "logicalProcessorCount": "number",
  "processors": [{
    "index": "number",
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
    "usage": "number"@SPEED@
  }]
})";

inline constexpr const char* kSpeedShape =
    R"(, "speed": {"raw": "number", "normalized": "number", "frequency": "string", "modelRating": "string"})";

}  // namespace info::test
