/*
 * Builds the expected shape of the report by pasting the fragments of ReportShape.h into
 * kReportShapeTemplate and then parsing the result with ParseJson, ready for MatchShape.
 */
#include "tests/info/Shapes.h"

#include "tests/info/ReportShape.h"

namespace info::test {

namespace {
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The next search starts past the inserted text, so text that contains the placeholder is not
    // replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}
}  // namespace

JsonValue ReportShape(bool speed) {
    std::string shape = kReportShapeTemplate;
    ReplaceAll(shape, "@CACHE@", kCacheShape);
    ReplaceAll(shape, "@SET@", kFeatureSetShape);
    ReplaceAll(shape, "@LEVEL@", kLevelShape);
    ReplaceAll(shape, "@MODERN@", kModernShape);
    // Any placeholder left unreplaced would make ParseJson throw JsonSyntaxError instead of
    // returning a shape.
    ReplaceAll(shape, "@SPEED@", speed ? kSpeedShape : "");
    ReplaceAll(shape, "@CLOCKS@", speed ? kClocksShape : "");
    return ParseJson(shape);
}

}  // namespace info::test
